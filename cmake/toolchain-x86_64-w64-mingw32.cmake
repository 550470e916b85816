# Cross build for 64-bit Windows with the mingw-w64 toolchain (x86_64-w64-mingw32-*).
#   cmake -S . -B build/windows-x86_64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake
# Programs are linked statically, so neither vorbel.svp nor the test programs need the gcc or
# C++ runtime DLLs; they run under Wine, which CTest uses as the emulator when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(VORBEL_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
