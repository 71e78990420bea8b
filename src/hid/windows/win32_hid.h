#pragma once

// The Win32 headers of the HID layer. mingw-w64's hidsdi.h and hidpi.h declare the HID class
// driver's functions without C linkage, so C++ would look for mangled names that hid.dll does
// not export. hidsdi.h brings hidusage.h and hidpi.h in the order they need.
#include <windows.h>

#include <dbt.h>
#include <setupapi.h>

extern "C" {
#include <hidsdi.h>
}
