#pragma once

#include <functional>
#include <string_view>

namespace fav {

// Runs `work` on a thread whose stack is large enough for an HTML parser that
// recurses once per open element of `html`, and waits for it. Small inputs
// run on the calling thread. False, with nothing run, when no such thread
// can be made.
bool RunWithStackFor(std::string_view html, const std::function<void()>& work);

}  // namespace fav
