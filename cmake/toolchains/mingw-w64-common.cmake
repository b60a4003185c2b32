# Shared part of the mingw-w64 toolchain files; the including file sets CORVALE_MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)  # Windows 7 and later

# The posix threading model: std::thread and std::mutex exist with GCC 12 only there. Its
# winpthread is linked statically like everything else.
set(CMAKE_C_COMPILER ${CORVALE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVALE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CORVALE_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${CORVALE_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${CORVALE_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_ASM_NASM_COMPILER nasm CACHE FILEPATH "")

# Libraries and headers come from the mingw-w64 sysroot and from the folder of the imaging
# libraries built for this target (CORVALE_WINDOWS_DEPS, see scripts/windows-deps); programs
# from the build machine.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVALE_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${CORVALE_MINGW_TRIPLE})
if(CORVALE_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${CORVALE_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib is mingw-w64's static libz.a (libz-mingw-w64-dev), never its import library.
set(ZLIB_USE_STATIC_LIBS ON)
set(ZLIB_LIBRARY /usr/${CORVALE_MINGW_TRIPLE}/lib/libz.a CACHE FILEPATH "")
set(ZLIB_INCLUDE_DIR /usr/${CORVALE_MINGW_TRIPLE}/include CACHE PATH "")

# Every program is linked statically, the C++ and GCC runtimes and winpthread included, so
# that it imports only Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
