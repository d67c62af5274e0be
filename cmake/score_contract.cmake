# The score server's contract is written once, in the plugin's contract.json (the plugin's zip
# carries it, so it lives in the plugin's folder). Run as a script, this writes the C++ header
# the program reads it through: cmake -DCONTRACT=contract.json -DHEADER=score_contract.h -P ...
# Included, it defines the library score_contract: whatever links it can include
# "network/score_contract.h", written at build time, again whenever the contract changes.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
else()
  block()
    set(contract ${CMAKE_CURRENT_LIST_DIR}/../server/wordpress/qendral-scores/contract.json)
    set(folder ${CMAKE_BINARY_DIR}/generated)
    add_custom_command(
      OUTPUT ${folder}/network/score_contract.h
      COMMAND ${CMAKE_COMMAND} -DCONTRACT=${contract} -DHEADER=${folder}/network/score_contract.h
              -P ${CMAKE_CURRENT_LIST_FILE}
      DEPENDS ${contract} ${CMAKE_CURRENT_LIST_FILE}
      COMMENT "Writing the score server's contract as a C++ header"
      VERBATIM)
    add_library(score_contract INTERFACE ${folder}/network/score_contract.h)
    target_include_directories(score_contract INTERFACE ${folder})
  endblock()
endif()

# `value` of `path...` in the contract's JSON text, or a stop naming what is missing.
function(qendral_contract_get out)
  string(JSON value ERROR_VARIABLE error GET "${contract}" ${ARGN})
  if(error)
    message(FATAL_ERROR "${CONTRACT}: ${error}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(qendral_write_score_contract_header)
  file(READ "${CONTRACT}" contract)
  qendral_contract_get(version_path version_text path)
  foreach(part rest_prefix namespace route media_type max_bytes)
    qendral_contract_get(${part} upload ${part})
  endforeach()
  foreach(part header alphabet length)
    qendral_contract_get(key_${part} key ${part})
  endforeach()

  set(members "")
  string(JSON count LENGTH "${contract}" members)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    qendral_contract_get(name members ${index} name)
    string(TOUPPER "${name}" upper)
    string(APPEND members "inline constexpr char MEMBER_${upper}[] = \"${name}\";\n")
    list(APPEND member_names "MEMBER_${upper}")
    if(name STREQUAL "username")
      qendral_contract_get(username_min members ${index} min_length)
      qendral_contract_get(username_max members ${index} max_length)
      string(JSON ranges LENGTH "${contract}" members ${index} refused_characters)
      math(EXPR last_range "${ranges} - 1")
      set(refused "")
      foreach(range RANGE ${last_range})
        qendral_contract_get(first members ${index} refused_characters ${range} first)
        qendral_contract_get(final members ${index} refused_characters ${range} last)
        string(REPLACE "U+" "0x" first "${first}")
        string(REPLACE "U+" "0x" final "${final}")
        string(APPEND refused "    {${first}, ${final}},\n")
      endforeach()
    elseif(name STREQUAL "source")
      qendral_contract_get(source_value members ${index} enum 0)
    endif()
  endforeach()
  list(JOIN member_names ", " member_list)

  file(WRITE "${HEADER}.new" "\
// Written by cmake/score_contract.cmake from the score server's contract,
// server/wordpress/qendral-scores/contract.json: change that file, not this one.
#pragma once

#include <cstddef>

namespace qendral::score_contract {

inline constexpr char VERSION_PATH[] = \"${version_path}\";
inline constexpr char UPLOAD_PATH[] = \"${rest_prefix}/${namespace}${route}\";
inline constexpr char MEDIA_TYPE[] = \"${media_type}\";
inline constexpr std::size_t MAX_BODY_BYTES = ${max_bytes};

inline constexpr char KEY_HEADER[] = \"${key_header}\";
inline constexpr char KEY_ALPHABET[] = \"${key_alphabet}\";
inline constexpr std::size_t KEY_LENGTH = ${key_length};

// The upload body's members, in the order the body is written.
${members}inline constexpr const char* MEMBER_NAMES[] = {${member_list}};

// The operative id (`username`), in Unicode characters, and the code points it may not hold.
inline constexpr int USERNAME_MIN_LENGTH = ${username_min};
inline constexpr int USERNAME_MAX_LENGTH = ${username_max};
struct CodePointRange {
    char32_t first;
    char32_t last;
};
inline constexpr CodePointRange USERNAME_REFUSED[] = {
${refused}};

inline constexpr char SOURCE[] = \"${source_value}\";

} // namespace qendral::score_contract
")
  # Rewritten only when it changes, so that a touched contract does not rebuild everything.
  file(COPY_FILE "${HEADER}.new" "${HEADER}" ONLY_IF_DIFFERENT)
  file(REMOVE "${HEADER}.new")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  qendral_write_score_contract_header()
endif()
