# The part of the mingw-w64 cross builds that both Windows targets share; the toolchain files
# set CMAKE_SYSTEM_PROCESSOR and VORBEL_MINGW_TRIPLE, then include this file.
# The posix thread model: GoogleTest needs std::mutex, which the win32 model of gcc 12 lacks.
set(CMAKE_C_COMPILER ${VORBEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORBEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VORBEL_MINGW_TRIPLE}-windres)

# Libraries and headers come from the cross toolchain's root only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VORBEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The Debian googletest package ships sources only, so the tests build it with this compiler.
set(VORBEL_GTEST_FROM_SOURCE ON CACHE BOOL "Build GoogleTest from its sources")

find_program(VORBEL_WINE wine)
if(VORBEL_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VORBEL_WINE})
endif()
