# Cross-compiles for 64-bit Arm (arm64) with Debian's aarch64-linux-gnu
# compilers against an arm64 sysroot (cross/sysroot.sh makes one).
# Usage: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake
#              -DKESTRUM_SYSROOT=build/sysroot-arm64-KEY ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

if(NOT KESTRUM_SYSROOT)
  set(KESTRUM_SYSROOT "$ENV{KESTRUM_SYSROOT}")
endif()
if(NOT KESTRUM_SYSROOT OR NOT EXISTS "${KESTRUM_SYSROOT}/usr/include")
  message(FATAL_ERROR "KESTRUM_SYSROOT must name an arm64 sysroot (cross/sysroot.sh prints one)")
endif()
get_filename_component(KESTRUM_SYSROOT "${KESTRUM_SYSROOT}" ABSOLUTE)
# Try-compiles run in their own projects; they need the sysroot too.
set(ENV{KESTRUM_SYSROOT} "${KESTRUM_SYSROOT}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTRUM_SYSROOT)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_SYSROOT "${KESTRUM_SYSROOT}")
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Libraries, headers and package configurations from the sysroot only;
# programs (npm, glib-compile-resources) from this machine.
set(CMAKE_FIND_ROOT_PATH "${KESTRUM_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_SYSROOT_DIR} "${KESTRUM_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${KESTRUM_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${KESTRUM_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
