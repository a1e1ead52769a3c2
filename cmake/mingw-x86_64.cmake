# Cross build for 64-bit Windows. Test programs run under 64-bit wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZERVANE_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)

# Debian's wine64 loader itself (not on the PATH): the wine command would start a 64-bit
# program through start.exe.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
