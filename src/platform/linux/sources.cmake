# Linux desktop: the session's key listener (X Record on X11, the kernel's input devices on
# Wayland or where X Record cannot start), /proc load figures, POSIX local time.
find_package(X11 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)

target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/local_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executable_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runtime_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_listener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../xkb/keysym_classify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../x11/key_listener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../evdev/input_device_listener.cpp
)
# libxkbcommon's headers are part of the platform headers the tests include.
target_link_libraries(platform PRIVATE X11::X11 X11::Xtst ${CMAKE_DL_LIBS})
target_link_libraries(platform PUBLIC PkgConfig::XKBCOMMON)
find_package(Threads REQUIRED)
target_link_libraries(platform PUBLIC Threads::Threads)
