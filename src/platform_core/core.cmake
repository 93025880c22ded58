# Adapters to this OS for the client's core rules that need no Qt: the
# browsers installed on the PATH. The X11 input probe and the Chromium
# adapter beside it are libraries of their own (x11_input.cmake,
# chromium/chromium.cmake), so the core links neither X11 nor a browser.
target_sources(favorite_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/browser_locator.cpp)
