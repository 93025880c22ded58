#pragma once

#include <string_view>

namespace fav::server {

// A line of its own on standard error that is dropped, not waited for, when
// standard error does not take it at once (for failures noticed while
// serving a request).
void WriteDiagnostic(std::string_view line);

}  // namespace fav::server
