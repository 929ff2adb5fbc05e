# Cross-builds the Windows program on Debian with mingw-w64:
#   cmake -S . -B build/windows --toolchain cmake/mingw-w64.cmake
# scripts/windows-tests builds the libraries it needs into
# build/windows-deps and runs the tests under wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The -posix thread model: the default -win32 one has no std::mutex, which
# GoogleTest needs.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries come from the mingw sysroot and from VEXLOR_WINDOWS_DEPS, where
# scripts/windows-tests installs GoogleTest, utf8proc and SimpleIni; tools from
# the build machine.
set(VEXLOR_WINDOWS_DEPS "" CACHE PATH
    "Prefix of the libraries cross-built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${VEXLOR_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Statically linked: the .exe needs only the DLLs that come with Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Lets CTest run the cross-built tests.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
