# Cross-compiling for 64-bit Windows with Debian's mingw-w64 toolchain (posix threads variant,
# so that std::thread and std::mutex exist). Programs are linked statically, the C++ runtime
# and winpthread included, so that a built .exe runs on its own, also under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QENDRAL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QENDRAL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QENDRAL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QENDRAL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QENDRAL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine when it is there.
find_program(QENDRAL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QENDRAL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QENDRAL_WINE})
endif()
