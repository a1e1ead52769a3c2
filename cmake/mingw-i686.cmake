# Cross build for 32-bit Windows. Test programs run under wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZERVANE_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)

# Floating point in SSE2 registers, as on x86-64: x87 extended precision would round
# differently (0.015 s times 1000 would truncate to 14 ms).
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
