# Cross-builds for 64-bit Windows with Debian's mingw-w64 GCC (package g++-mingw-w64-x86-64-posix).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The posix-thread flavour of GCC is the one whose libstdc++ has std::thread, std::mutex and
# std::condition_variable (over winpthreads); the win32 flavour lacks them in GCC 12.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HALVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HALVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HALVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${HALVANE_MINGW_TRIPLE}-windres)

# Libraries and headers come from the mingw-w64 sysroot only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${HALVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wide Win32 APIs only, and nothing newer than Windows 10 (0x0A00).
set(HALVANE_WINDOWS_DEFINES "-DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_C_FLAGS_INIT "${HALVANE_WINDOWS_DEFINES}")
set(CMAKE_CXX_FLAGS_INIT "${HALVANE_WINDOWS_DEFINES}")

# Everything static (libstdc++, libgcc, winpthreads): the .exe runs with no DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

