# What the Linux backends share from POSIX: the wake-up pipe of a listener thread (a header),
# the environment, local time from the C library and shared libraries opened with dlopen.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/environment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runtime_library.cpp
)
target_link_libraries(platform PRIVATE ${CMAKE_DL_LIBS})
find_package(Threads REQUIRED)
target_link_libraries(platform PUBLIC Threads::Threads)
