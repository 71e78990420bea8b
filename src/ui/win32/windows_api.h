#pragma once

// <windows.h> for the dialog's files. COM's headers make `interface` a keyword for their own
// declarations; the core uses the word as a name (the emulated keyboard's interfaces), so the
// keyword is taken back once those headers are in. Include this before any header of the core.
#include <windows.h>

#include <objidl.h>

#ifdef interface
#undef interface
#endif
