# Desktop integration and the Debian package: a launcher entry, an icon theme entry made from
# the logo, and CPack's DEB generator. `cpack -G DEB` in a build directory (or ./scripts/package)
# writes qendral-terminal_<version>_<arch>.deb.

if(NOT UNIX OR APPLE)
  return()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/qendral-terminal.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The licence, where Debian keeps every package's: GPL-3.0-or-later.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qendral-terminal)

# The icon is the logo itself, scaled for the icon theme at build time.
find_program(QENDRAL_IMAGEMAGICK NAMES magick convert
  DOC "ImageMagick, to scale the logo into the desktop icon")
if(QENDRAL_IMAGEMAGICK)
  set(icon_outputs "")
  foreach(size 48 64 128 256)
    set(icon ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/qendral-terminal.png)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}
      # No metadata and no time stamps, so the same logo always gives the same file.
      COMMAND ${QENDRAL_IMAGEMAGICK} ${PROJECT_SOURCE_DIR}/resources/logo.jpg
              -resize ${size}x${size} -strip -define png:exclude-chunks=date,time ${icon}
      DEPENDS ${PROJECT_SOURCE_DIR}/resources/logo.jpg
      COMMENT "Scaling the logo into a ${size}x${size} icon"
      VERBATIM)
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    list(APPEND icon_outputs ${icon})
  endforeach()
  add_custom_target(desktop_icons ALL DEPENDS ${icon_outputs})
else()
  message(STATUS "ImageMagick not found: the desktop icon is not built or installed")
endif()

set(QENDRAL_PACKAGE_MAINTAINER "Qendral Terminal maintainers <maintainers@qendral.invalid>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qendral-terminal)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QENDRAL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${QENDRAL_SUMMARY}")
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Qendral Terminal records a typing mission: it counts the key presses made\n\
anywhere on the desktop and shows words per minute, accuracy and a live\n\
chart, with the system load beside them. It keeps only counts, never which\n\
keys were pressed.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries (Qt, X11, ...) come from dpkg-shlibdeps. The font is loaded by name, Qt
# loads its Wayland platform plugin (qt6-wayland) on a Wayland desktop, and libcurl, SDL and
# SDL_mixer are opened at run time, so dpkg-shlibdeps does not see them:
# libcurl 7.85 is the first with CURLOPT_PROTOCOLS_STR; the SDL versions are those the Debian
# symbol files give for the functions the program calls.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "fonts-liberation, qt6-wayland, libcurl4 (>= 7.85.0), libsdl2-2.0-0 (>= 2.0.12), libsdl2-mixer-2.0-0 (>= 2.0.4)")
set(CPACK_STRIP_FILES ON)
# postinst gives the key counter helper root:input 2755, unless dpkg-statoverride says otherwise.
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/postinst.in
  ${CMAKE_CURRENT_BINARY_DIR}/debian/postinst @ONLY USE_SOURCE_PERMISSIONS)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
