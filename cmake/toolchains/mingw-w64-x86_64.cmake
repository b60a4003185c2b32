# Cross build for 64-bit Windows (x86-64) with Debian's mingw-w64.
set(CORVALE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# The tests run these programs on the build machine through Wine (tests/windows/wine-run). The
# 32-bit build has none: this machine's Wine runs 64-bit programs only.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../tests/windows/wine-run)
