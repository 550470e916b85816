# Cross build for 32-bit Windows with the mingw-w64 toolchain (i686-w64-mingw32-*).
#   cmake -S . -B build/windows-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
# Programs are linked statically, so neither vorbel.svp nor the test programs need the gcc or
# C++ runtime DLLs; they run under Wine, which CTest uses as the emulator when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(VORBEL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
