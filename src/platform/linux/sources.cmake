# Linux desktop: the session's key listener (X Record on X11, the kernel's input devices on
# Wayland or where X Record cannot start), /proc load figures, POSIX local time, the XDG
# settings folders.
find_package(X11 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)

target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/local_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executable_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_listener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runtime_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../xkb/keysym_classify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../xkb/keyboard_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../x11/record_listener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../evdev/input_device_listener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../evdev/key_counter_listener.cpp
)
# Where the installed key counter helper lies relative to the installed executable.
file(RELATIVE_PATH QENDRAL_COUNTER_FROM_BIN
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/qendral-terminal)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/../evdev/key_counter_listener.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS QENDRAL_COUNTER_FROM_BIN="${QENDRAL_COUNTER_FROM_BIN}")
# The keyboards among the kernel's input devices (discovery, hot-plug, the key class table), on
# the C library alone:
# the in-process listener and the key counter helper share it.
add_library(keyboard_devices STATIC
  ${CMAKE_CURRENT_LIST_DIR}/../evdev/keyboard_devices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../evdev/key_classes.cpp)
target_include_directories(keyboard_devices PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(keyboard_devices PUBLIC QENDRAL_KEY_COUNTER_NAME="${QENDRAL_KEY_COUNTER_NAME}")
target_compile_options(keyboard_devices PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra>)
# The helper runs it with the `input` group.
qendral_harden(keyboard_devices)
target_link_libraries(platform PUBLIC keyboard_devices)

# libxkbcommon's headers are part of the platform headers the tests include.
target_link_libraries(platform PRIVATE X11::X11 X11::Xtst ${CMAKE_DL_LIBS})
target_link_libraries(platform PUBLIC PkgConfig::XKBCOMMON)
find_package(Threads REQUIRED)
target_link_libraries(platform PUBLIC Threads::Threads)
