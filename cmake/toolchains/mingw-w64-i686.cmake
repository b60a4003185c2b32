# Cross build for 32-bit Windows (x86) with Debian's mingw-w64. Floating-point work uses SSE2
# rather than the x87 unit, so that it rounds as on x86-64 (every processor that runs a
# current Windows has SSE2).
set(CORVALE_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR X86)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
