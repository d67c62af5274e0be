# Cross-compiling for 64-bit Windows with Debian's mingw-w64 toolchain (posix threads variant,
# so that std::thread and std::mutex exist).
#
# By default programs are linked statically, the C++ runtime and winpthread included, so that a
# built .exe runs on its own, also under Wine. The whole program and the libraries it is built
# on (Qt, SDL, libcurl) pass -DQENDRAL_MINGW_STATIC_RUNTIME=OFF instead: its DLLs then share one
# C++ runtime, shipped beside them (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll),
# so that exceptions and allocations cross DLL boundaries safely.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QENDRAL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QENDRAL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QENDRAL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QENDRAL_MINGW_TRIPLE}-windres)

# Libraries are looked for in the cross compiler's own folder and, for the whole program, in the
# prefix the Windows libraries were built into (scripts/windows-deps).
set(QENDRAL_WINDOWS_PREFIX "" CACHE PATH "Prefix holding the Windows builds of Qt, SDL2 and libcurl")
set(CMAKE_FIND_ROOT_PATH ${QENDRAL_WINDOWS_PREFIX} /usr/${QENDRAL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# try_compile projects see the choice too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QENDRAL_MINGW_STATIC_RUNTIME QENDRAL_WINDOWS_PREFIX)
if(NOT DEFINED QENDRAL_MINGW_STATIC_RUNTIME OR QENDRAL_MINGW_STATIC_RUNTIME)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endif()

# Test programs run under Wine when it is there.
find_program(QENDRAL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QENDRAL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QENDRAL_WINE})
endif()
