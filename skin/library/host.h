// Finding the program's side of the skin library (skinh_look.h): the C
// function the program exports from its own executable.  Each system looks
// it up its own way, in a file of its own that the build picks
// (linux/host.cpp, win32/host.cpp).
#pragma once

#include "skinh_look.h"

namespace skinh {

// The program's SKINH_HOST_APPLY_NAME, or null when the program that loaded
// the library exports none.
SkinhHostApply FindHost();

}  // namespace skinh
