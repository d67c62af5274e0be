# The Linux desktop: the session's key listener, which picks X Record on X11 and the kernel's
# input devices on Wayland or where X Record cannot start (in-process where this user may read
# the keyboards, through the key counter helper where not); /proc load figures, the program's
# own path from /proc and the XDG settings folders.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/executable_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_listener.cpp
)
