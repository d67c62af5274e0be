# The X11 session's key listener, through the X Record extension.
find_package(X11 REQUIRED)

target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/record_listener.cpp)
target_link_libraries(platform PRIVATE X11::X11 X11::Xtst)
