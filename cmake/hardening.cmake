# qendral_harden(TARGET): the hardening Debian's dpkg-buildflags gives a package's programs, for
# code that runs with a privilege its caller lacks (the set-group-id key counter helper and the
# keyboard discovery it links): the stack protector on every function with an array or an
# address taken, the C library's checked calls where a buffer's size is known, a
# position-independent executable, and relocations made read-only and bound before main().
# _FORTIFY_SOURCE takes an optimised build, and is left to the sanitizers in theirs: they
# intercept the same calls.
if(NOT WIN32)
  include(CheckPIESupported)
  check_pie_supported()
endif()

function(qendral_harden target)
  target_compile_options(${target} PRIVATE -fstack-protector-strong)
  if(QENDRAL_SANITIZE STREQUAL "none")
    target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  endif()
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now)
  endif()
endfunction()
