# Cross build for Windows x86-64 with Debian's mingw-w64 (the POSIX-threads compilers, so the
# standard library's threads work). Use: cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TALVANE_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALVANE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALVANE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TALVANE_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TALVANE_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained executable: the C++ runtime, libgcc and winpthreads linked in statically.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
