# Cross-builds the program for 64-bit ARM Linux (a Raspberry Pi 3 or later
# running a 64-bit system) on Debian, with g++-aarch64-linux-gnu and the
# arm64 libraries of Debian's multiarch (dpkg --add-architecture arm64):
#   cmake -S . -B build/arm64 --toolchain cmake/aarch64-linux-gnu.cmake
# scripts/arm64-tests installs what it needs and runs the tests under
# qemu-aarch64.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and headers of the arm64 packages sit in the multiarch
# directories under /usr (lib/aarch64-linux-gnu); the host's own, for
# x86-64, must never be taken. Tools come from the build machine.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu
                      /usr/lib/x86_64-linux-gnu/cmake
                      /usr/include/x86_64-linux-gnu)

# Lets CTest run the cross-built tests, and GoogleTest list them, on the
# build machine. The dynamic loader and libraries of multiarch are where
# qemu looks for them.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
