# QENDRAL_SANITIZE picks one sanitizer build for every target of the project:
#   none     an ordinary build
#   address  AddressSanitizer with its leak checker, plus UndefinedBehaviorSanitizer
#   thread   ThreadSanitizer
# Any finding stops the process with a non-zero exit, so a test that trips one fails.
set(QENDRAL_SANITIZE "none" CACHE STRING "Sanitizer build: none, address (ASan+UBSan) or thread (TSan)")
set_property(CACHE QENDRAL_SANITIZE PROPERTY STRINGS none address thread)

# Run-time settings the test helpers hand to every test (and to the programs those tests start).
set(QENDRAL_SANITIZER_ENVIRONMENT "")
set(QENDRAL_SANITIZER_FULL_STACKS "")
set(_qendral_supp "${CMAKE_CURRENT_LIST_DIR}/sanitizers")

if(QENDRAL_SANITIZE STREQUAL "none")
  # nothing to add
elseif(QENDRAL_SANITIZE STREQUAL "address")
  set(_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${_flags})
  add_link_options(${_flags})
  set(QENDRAL_SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:check_initialization_order=1"
    "LSAN_OPTIONS=suppressions=${_qendral_supp}/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  # The same with the whole stack of each allocation, for the tests whose outside libraries keep
  # memory at exit (Mesa's EGL under Qt's Wayland plugin, libxkbcommon): those are built without
  # frame pointers, and a stack cut short at their first frame names no library a suppression
  # could match. Not for every test: the slow unwinding holds the sanitizer's locks long enough
  # that a fork from another thread (libdbus starting dbus-launch) leaves the child stuck.
  string(REPLACE "check_initialization_order=1" "check_initialization_order=1:fast_unwind_on_malloc=0"
    QENDRAL_SANITIZER_FULL_STACKS "${QENDRAL_SANITIZER_ENVIRONMENT}")
  # The same leak suppressions built into every program, so that a program started outside
  # CTest (an installed package under test, a run by hand) knows them too.
  file(STRINGS "${_qendral_supp}/lsan.supp" _lines REGEX "^leak:")
  list(JOIN _lines "\\n" _lines)
  set(_defaults "${CMAKE_BINARY_DIR}/sanitizer_defaults.cpp")
  file(WRITE "${_defaults}" "extern \"C\" const char* __lsan_default_suppressions() { return \"${_lines}\\n\"; }\n")
  add_library(qendral_sanitizer_defaults OBJECT "${_defaults}")
  link_libraries(qendral_sanitizer_defaults)
elseif(QENDRAL_SANITIZE STREQUAL "thread")
  set(_flags -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${_flags})
  add_link_options(${_flags})
  set(QENDRAL_SANITIZER_ENVIRONMENT
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${_qendral_supp}/tsan.supp")
else()
  message(FATAL_ERROR "QENDRAL_SANITIZE must be none, address or thread, not '${QENDRAL_SANITIZE}'")
endif()
