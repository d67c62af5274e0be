# The kernel's input devices: the in-process listener, the program's end of the key counter
# helper, and the keyboard discovery both of those and the helper itself use.

# The keyboards among the kernel's input devices (discovery, hot-plug, the key class table) and
# the helper's protocol, on the C library alone: the in-process listener and the key counter
# helper share it.
add_library(keyboard_devices STATIC
  ${CMAKE_CURRENT_LIST_DIR}/keyboard_devices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_classes.cpp)
target_include_directories(keyboard_devices PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(keyboard_devices PUBLIC QENDRAL_KEY_COUNTER_NAME="${QENDRAL_KEY_COUNTER_NAME}")
target_compile_options(keyboard_devices PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra>)
# The helper runs it with the `input` group.
qendral_harden(keyboard_devices)

target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/input_device_listener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_counter_listener.cpp
)
target_link_libraries(platform PUBLIC keyboard_devices)
# Where the installed key counter helper lies relative to the installed executable.
file(RELATIVE_PATH QENDRAL_COUNTER_FROM_BIN
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/qendral-terminal)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/key_counter_listener.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS QENDRAL_COUNTER_FROM_BIN="${QENDRAL_COUNTER_FROM_BIN}")
