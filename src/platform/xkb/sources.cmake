# Keymaps from libxkbcommon: the desktop's keyboard settings and the class of a looked-up key,
# for both the X Record and the input-device listener.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)

target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/keysym_classify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keyboard_settings.cpp
)
# libxkbcommon's headers are part of the platform headers the tests include.
target_link_libraries(platform PUBLIC PkgConfig::XKBCOMMON)
