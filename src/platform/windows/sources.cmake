# Windows desktop: low-level keyboard hook, GetSystemTimes load figures, C runtime local time,
# the settings folders from the shell's known folders, DLLs opened with LoadLibraryExW.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/environment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_classify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_listener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_figures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executable_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runtime_library.cpp
)
# The wide-character API throughout; no min/max macros from windows.h.
target_compile_definitions(platform PRIVATE
  UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
find_package(Threads REQUIRED)
# SHGetKnownFolderPath (shell32) and CoTaskMemFree (ole32); the folder ids' GUIDs (uuid).
target_link_libraries(platform PUBLIC Threads::Threads PRIVATE user32 shell32 ole32 uuid)
