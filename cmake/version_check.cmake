# The version is written once, in project() of CMakeLists.txt; vcpkg.json must carry the same
# one for vcpkg. qendral_check_manifest_version(MANIFEST VERSION) stops with an error when the
# manifest's "version" differs. Run as a script it checks -DMANIFEST=... against -DVERSION=...
function(qendral_check_manifest_version manifest version)
  file(READ "${manifest}" text)
  string(JSON manifest_version ERROR_VARIABLE error GET "${text}" version)
  if(error)
    message(FATAL_ERROR "${manifest}: no \"version\" (${error})")
  endif()
  if(NOT manifest_version STREQUAL version)
    message(FATAL_ERROR "${manifest} gives version ${manifest_version}, CMakeLists.txt gives ${version}: "
                        "make them agree")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  qendral_check_manifest_version("${MANIFEST}" "${VERSION}")
endif()
