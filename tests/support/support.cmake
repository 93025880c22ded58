# Helpers shared by the test folders: the scripted stub HTTP server, the
# scripted service client, the loopback port helpers and the fuzz driver.
set(FAVORITE_TEST_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
if(NOT TARGET favorite_test_support)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
    add_library(favorite_test_support INTERFACE)
    target_include_directories(favorite_test_support INTERFACE ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(favorite_test_support INTERFACE PkgConfig::CPPHTTPLIB Threads::Threads)
endif()

# Fuzz targets. With a compiler that has libFuzzer they are real,
# coverage-guided fuzzers over instrumented code; otherwise the plain driver
# runs the corpus and random mutations of it. CTest runs either for a few
# seconds. The check is made once for every folder's targets.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
check_cxx_source_compiles(
    "#include <cstdint>
     #include <cstddef>
     extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }"
    FAVORITE_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)

# favorite_add_fuzz_target(NAME SOURCES… [INSTRUMENTED…] CORPUS DIR DICT FILE [MAX_LEN N])
# INSTRUMENTED sources are compiled into the fuzzer itself so libFuzzer sees
# their coverage; the plain driver links them from the core instead.
function(favorite_add_fuzz_target name)
    cmake_parse_arguments(F "" "CORPUS;DICT;MAX_LEN" "SOURCES;INSTRUMENTED" ${ARGN})
    if(NOT F_MAX_LEN)
        set(F_MAX_LEN 4096)
    endif()
    if(FAVORITE_HAVE_LIBFUZZER)
        add_executable(${name} ${F_SOURCES} ${F_INSTRUMENTED})
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        # New inputs go to a scratch folder, never into the source tree.
        set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${name}_found)
        file(MAKE_DIRECTORY ${scratch})
        add_test(NAME ${name}
                 COMMAND ${name} -max_total_time=3 -dict=${F_DICT} -max_len=${F_MAX_LEN}
                         ${scratch} ${F_CORPUS})
    else()
        add_executable(${name} ${F_SOURCES} ${FAVORITE_TEST_SUPPORT_DIR}/fuzz_driver_main.cpp)
        add_test(NAME ${name}
                 COMMAND ${name} --seconds 3 --dict ${F_DICT} --max-len ${F_MAX_LEN} ${F_CORPUS}
                 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE favorite_core)
    set_tests_properties(${name} PROPERTIES TIMEOUT 60 LABELS fuzz)
endfunction()
