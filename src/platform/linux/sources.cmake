# Linux desktop: X11 key listener, /proc load figures, POSIX local time.
find_package(X11 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)

target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/local_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executable_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../x11/key_classify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../x11/key_listener.cpp
)
target_link_libraries(platform PRIVATE X11::X11 X11::Xtst PkgConfig::XKBCOMMON)
find_package(Threads REQUIRED)
target_link_libraries(platform PUBLIC Threads::Threads)
