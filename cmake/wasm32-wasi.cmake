# WebAssembly for WASI with Debian's clang 19, lld 19, wasi-libc and libc++ for
# wasm32: `cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-wasi.cmake`.
# The core and its unit tests build for it, with the web page's export layer.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_VERSION 1)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
# CMake 3.25 knows no WASI platform: ours is in Platform/ beside this file.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

set(triple wasm32-wasi)
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_AR /usr/bin/llvm-ar-19)
set(CMAKE_RANLIB /usr/bin/llvm-ranlib-19)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})
set(CMAKE_SYSROOT /usr)
# SIMD: the pictures' 16-pixel loops run a byte at a time without it. Bulk
# memory turns copies and fills into single instructions. Every browser of
# the last years, and node, has both.
set(wasm_features "-msimd128 -mbulk-memory -mnontrapping-fptoint")
set(CMAKE_C_FLAGS_INIT "${wasm_features}")
set(CMAKE_CXX_FLAGS_INIT "${wasm_features} -fno-exceptions")
# The stack first in memory, so that an overflow traps instead of writing over
# data, and 1 MiB of it: the default 64 KiB is too small for the machines'
# larger locals.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -Wl,--stack-first -Wl,-z,stack-size=1048576")

set(CMAKE_FIND_ROOT_PATH /usr/lib/${triple} /usr/include/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
