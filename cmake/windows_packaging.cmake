# The Windows installation: the program with every DLL and Qt plugin it loads, the logo and the
# licence, laid out as `cmake --install` and the installers put them:
#
#   bin\qendral-terminal.exe, the Qt, SDL2, SDL2_mixer, libcurl and C++ runtime DLLs,
#   bin\platforms\qwindows.dll, bin\styles\qwindowsvistastyle.dll, bin\imageformats\qjpeg.dll
#   share\qendral-terminal\logo.jpg   (where the resource lookup finds it from bin\)
#   share\qendral-terminal\fonts\    Liberation Mono and its licence, for a Windows without
#                                     Courier New
#   LICENSE.txt, README.txt
#
# `cpack` in the build directory writes the NSIS installer qendral-terminal-<version>-win64.exe
# and a zip of the same files.

if(NOT WIN32)
  return()
endif()

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Charts)
find_package(SDL2 REQUIRED)
find_package(SDL2_mixer REQUIRED)
find_package(CURL REQUIRED)

# The DLLs installed, by their paths in the installation: stripped with the executable (below).
set(QENDRAL_INSTALLED_DLLS "")

# The DLL of an imported library target, installed beside the executable (or in the folder
# given). SDL2, SDL2_mixer and libcurl are not linked (they are opened at run time), so only this
# puts them there.
function(qendral_install_dll target)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "${target} is not known: cannot install its DLL")
  endif()
  set(folder ${CMAKE_INSTALL_BINDIR}${ARGN})
  install(FILES $<TARGET_FILE:${target}> DESTINATION ${folder})
  set(QENDRAL_INSTALLED_DLLS ${QENDRAL_INSTALLED_DLLS} "${folder}/$<TARGET_FILE_NAME:${target}>" PARENT_SCOPE)
endfunction()

foreach(target Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Charts SDL2::SDL2 SDL2_mixer::SDL2_mixer CURL::libcurl)
  qendral_install_dll(${target})
endforeach()

# Qt finds its plugins in these folders beside the executable.
qendral_install_dll(Qt6::QWindowsIntegrationPlugin /platforms)
qendral_install_dll(Qt6::QWindowsVistaStylePlugin /styles)
qendral_install_dll(Qt6::QJpegPlugin /imageformats)

# The C++ runtime the MinGW builds share (the compiler's own DLLs).
if(MINGW)
  get_filename_component(compiler_dir ${CMAKE_CXX_COMPILER} DIRECTORY)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
    OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(libgcc_dir ${libgcc} DIRECTORY)
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    find_file(QENDRAL_RUNTIME_${dll} ${dll}
      PATHS ${libgcc_dir} ${QENDRAL_WINDOWS_PREFIX}/bin /usr/${QENDRAL_MINGW_TRIPLE}/lib
      NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT QENDRAL_RUNTIME_${dll})
      message(FATAL_ERROR "${dll} of the MinGW runtime not found")
    endif()
    install(FILES ${QENDRAL_RUNTIME_${dll}} DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND QENDRAL_INSTALLED_DLLS ${CMAKE_INSTALL_BINDIR}/${dll})
  endforeach()
else()
  include(InstallRequiredSystemLibraries)
endif()

# `cmake --install --strip` and the packages (CPACK_STRIP_FILES) strip these DLLs as well as the
# executable: their debug information is more than half of the installation (libstdc++-6.dll
# alone is 22.6 MiB with it, 1.9 MiB without). The build tree keeps them whole for a debugger.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(dll ${QENDRAL_INSTALLED_DLLS})
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dll}\"
          COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
# The uninstall entry's help link opens it.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt)

# The window's face is Courier New, which every Windows has; where it is missing (Wine, a
# trimmed-down system) the program loads Liberation Mono from here instead: the same metrics,
# free (SIL Open Font License, its text beside the files). Version 2, from Debian's
# fonts-liberation2: version 1 draws "L" without its stem at the labels' 10 px under Wine.
# Regular and bold are the two the window draws.
set(QENDRAL_FONTS_LIBERATION2 "/" CACHE PATH
  "Where the files of Debian's fonts-liberation2 are: / with the package installed, or the folder scripts/lib/windows-font prints")
set(font_dir ${QENDRAL_FONTS_LIBERATION2}/usr/share/fonts/truetype/liberation2)
set(font_licence ${QENDRAL_FONTS_LIBERATION2}/usr/share/doc/fonts-liberation2/copyright)
set(font_files ${font_dir}/LiberationMono-Regular.ttf ${font_dir}/LiberationMono-Bold.ttf)
if(EXISTS ${font_licence} AND EXISTS ${font_dir}/LiberationMono-Regular.ttf AND EXISTS ${font_dir}/LiberationMono-Bold.ttf)
  set(font_folder ${CMAKE_INSTALL_DATADIR}/qendral-terminal/fonts)
  install(FILES ${font_files} DESTINATION ${font_folder})
  install(FILES ${font_licence} DESTINATION ${font_folder} RENAME LiberationMono-LICENSE.txt)
elseif(MINGW)
  message(FATAL_ERROR "Liberation Mono 2 not found in ${font_dir}: install fonts-liberation2, or set "
    "QENDRAL_FONTS_LIBERATION2 to the folder scripts/lib/windows-font prints.")
else()
  message(STATUS "Liberation Mono 2 not found: the installation brings no face for a Windows without Courier New")
endif()

# The test programs of a cross build load the same DLLs from the folder they are built in.
set(QENDRAL_WINDOWS_RUNTIME_DLLS
  $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets> $<TARGET_FILE:Qt6::Charts>
  $<TARGET_FILE:SDL2::SDL2> $<TARGET_FILE:SDL2_mixer::SDL2_mixer> $<TARGET_FILE:CURL::libcurl>)
if(MINGW)
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    list(APPEND QENDRAL_WINDOWS_RUNTIME_DLLS ${QENDRAL_RUNTIME_${dll}})
  endforeach()
endif()
add_custom_target(windows_runtime_dlls ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QENDRAL_WINDOWS_RUNTIME_DLLS} $<TARGET_FILE_DIR:qendral-terminal>
  COMMENT "Copying the DLLs beside the built programs"
  VERBATIM)
add_dependencies(windows_runtime_dlls qendral-terminal)

# --- the installer and the zip ---------------------------------------------------------------
set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_NAME qendral-terminal)
set(CPACK_PACKAGE_VENDOR "${QENDRAL_VENDOR}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME qendral-terminal-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${QENDRAL_SUMMARY}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Qendral Terminal")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Qendral Terminal")
# The Start menu entry: bin\qendral-terminal.exe as "Qendral Terminal".
set(CPACK_PACKAGE_EXECUTABLES qendral-terminal "Qendral Terminal")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

# A 64-bit installer (makensis defaults to a 32-bit one) into "Program Files", listed among the
# installed apps with its uninstaller (a version already installed is removed first), with file
# details of its own (GetSize, for the uninstall entry, comes from FileFunc.nsh).
list(JOIN QENDRAL_VERSION_NUMBERS "." version_numbers)
set(CPACK_NSIS_DEFINES "
  Target amd64-unicode
  !include FileFunc.nsh
  VIProductVersion ${version_numbers}
  VIAddVersionKey /LANG=1033 ProductName 'Qendral Terminal'
  VIAddVersionKey /LANG=1033 ProductVersion ${PROJECT_VERSION}
  VIAddVersionKey /LANG=1033 FileVersion ${PROJECT_VERSION}
  VIAddVersionKey /LANG=1033 FileDescription 'Qendral Terminal ${PROJECT_VERSION} Setup'
  VIAddVersionKey /LANG=1033 CompanyName '${QENDRAL_VENDOR}'
  VIAddVersionKey /LANG=1033 LegalCopyright '${QENDRAL_COPYRIGHT}'")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "Qendral Terminal")
set(CPACK_NSIS_DISPLAY_NAME "Qendral Terminal ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\qendral-terminal.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# The program's icon on the installer and the uninstaller, and the logo on the dark side panel
# of the welcome and finish pages in place of NSIS's own picture (164 x 314, the size those
# pages show, as a plain BMP, the kind NSIS takes).
if(QENDRAL_WINDOWS_ICON)
  set(CPACK_NSIS_MUI_ICON ${QENDRAL_WINDOWS_ICON})
  set(CPACK_NSIS_MUI_UNIICON ${QENDRAL_WINDOWS_ICON})
  set(welcome_picture ${CMAKE_CURRENT_BINARY_DIR}/installer-welcome.bmp)
  add_custom_command(OUTPUT ${welcome_picture}
    COMMAND ${QENDRAL_IMAGEMAGICK} -size 164x314 xc:#050505
            ( ${PROJECT_SOURCE_DIR}/resources/logo.jpg -resize 120x120 ) -gravity north -geometry +0+60 -composite
            -strip BMP3:${welcome_picture}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/logo.jpg
    COMMENT "Making the installer's welcome picture from the logo"
    VERBATIM)
  add_custom_target(installer_pictures ALL DEPENDS ${welcome_picture})
  set(CPACK_NSIS_MUI_WELCOMEFINISHPAGE_BITMAP ${welcome_picture})
endif()
# The finish page offers "Run Qendral Terminal" (a silent installation shows no page, and so
# starts nothing). The installer runs with an administrator's rights, often another account's
# when a standard user typed its password: the program is started through the shell instead,
# so that it runs as the user at the desktop, with their settings, not elevated.
set(CPACK_NSIS_MUI_FINISHPAGE_RUN qendral-terminal.exe)
string(APPEND CPACK_NSIS_DEFINES "
  !define MUI_FINISHPAGE_RUN_FUNCTION qendral_run_as_desktop_user
  Function qendral_run_as_desktop_user
    Exec '\\\"$WINDIR\\\\explorer.exe\\\" \\\"$INSTDIR\\\\bin\\\\qendral-terminal.exe\\\"'
  FunctionEnd")
# The uninstall entry: the help link opens the README; the size is what the installation takes
# on disk, in KiB, as Windows lists it.
set(CPACK_NSIS_HELP_LINK "$INSTDIR\\\\README.txt")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  \\\${GetSize} '$INSTDIR' '/S=0K' $0 $1 $2
  IntFmt $0 '0x%08X' $0
  WriteRegDWORD SHCTX 'Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}' EstimatedSize $0")

# The zip unpacks into a folder of the same name (CPack's default for archives).
include(CPack)
