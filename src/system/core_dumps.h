#pragma once

#include <string>

namespace fav {

// Keeps the process from ever writing a core dump and from being read by
// another process of the same user (a debugger attaching, /proc/PID/mem):
// the client's memory holds every site password of the category shown, in
// plain text. Called first thing at start. Returns "" on success, otherwise
// what could not be switched off (the program runs on regardless).
std::string DisableCoreDumps();

}  // namespace fav
