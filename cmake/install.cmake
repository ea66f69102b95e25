# Installs the program as a desktop program (`cmake --install`, any prefix,
# DESTDIR honoured), with names and texts from cmake/identity.cmake:
#   bin/torvek-desktop
#   share/applications/<identifier>.desktop                the desktop entry
#   share/metainfo/<identifier>.metainfo.xml               the AppStream metadata
#   share/icons/hicolor/scalable/apps/<identifier>.svg     the window's icon,
#   share/icons/hicolor/<N>x<N>/apps/<identifier>.png      also rendered per size
# and packs the same tree into a Debian package with CPack (scripts/package).
if(NOT TARGET torvek-desktop)
  return()
endif()
include(GNUInstallDirs)

set(TORVEK_PROGRAM torvek-desktop)
set(packaging ${CMAKE_BINARY_DIR}/packaging)

# The identity's texts go into the desktop entry and the XML as they are;
# only the long description spans lines.
foreach(name TORVEK_PRODUCT_NAME TORVEK_DESCRIPTION TORVEK_AUTHORS TORVEK_LONG_DESCRIPTION)
  if("${${name}}" MATCHES "[<>&]" OR ("${${name}}" MATCHES "\n" AND NOT name MATCHES "_LONG_"))
    message(FATAL_ERROR "${name} holds a character that the desktop files cannot take as it is")
  endif()
endforeach()

set(desktop_entry ${packaging}/${TORVEK_IDENTIFIER}.desktop)
set(metainfo ${packaging}/${TORVEK_IDENTIFIER}.metainfo.xml)
configure_file(${CMAKE_SOURCE_DIR}/packaging/desktop-entry.desktop.in ${desktop_entry} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/metainfo.xml.in ${metainfo} @ONLY)

# The icon is the favicon's drawing (square, unlike the monogram): the SVG
# itself for scalable/, and a PNG per fixed size rendered by rsvg-convert.
find_program(TORVEK_RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_svg ${CMAKE_SOURCE_DIR}/ui/art/favicon.svg)
set(icon_pngs)
foreach(size 16 22 24 32 48 64 128 256)
  set(folder ${packaging}/icons/${size}x${size})
  file(MAKE_DIRECTORY ${folder})
  add_custom_command(
    OUTPUT ${folder}/${TORVEK_IDENTIFIER}.png
    COMMAND ${TORVEK_RSVG_CONVERT} --width=${size} --height=${size}
            --output=${folder}/${TORVEK_IDENTIFIER}.png ${icon_svg}
    DEPENDS ${icon_svg}
    COMMENT "Rendering the ${size}x${size} icon"
    VERBATIM)
  list(APPEND icon_pngs ${folder}/${TORVEK_IDENTIFIER}.png)
  install(FILES ${folder}/${TORVEK_IDENTIFIER}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(torvek_icons ALL DEPENDS ${icon_pngs})
add_dependencies(not_sanitized torvek_icons)

install(TARGETS ${TORVEK_PROGRAM} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${desktop_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${TORVEK_IDENTIFIER}.svg)

# The Debian package torvek-desktop_<version>_<arch>.deb. Its dependencies
# are those dpkg-shlibdeps finds for the program; recommended are the keyring
# daemon that keeps the tokens and a font with Korean letters, the language of
# every text of the interface (a new Debian 12 has none: the text would show
# as boxes). Nothing runs at install or removal: the data folder and the
# keyring items stay as the user left them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TORVEK_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${TORVEK_VERSION})
set(CPACK_PACKAGE_VENDOR ${TORVEK_AUTHORS})
set(CPACK_PACKAGE_CONTACT ${TORVEK_AUTHORS})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${TORVEK_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION ${TORVEK_LONG_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, fonts-noto-cjk")
include(CPack)

# The install tree and the package against the validators (run by ctest; not
# in a sanitizer build, whose program is not one to ship).
if(TORVEK_BUILD_TESTS AND NOT TORVEK_SANITIZE)
  add_test(NAME package
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/package_test.sh ${CMAKE_BINARY_DIR})
  set(package_test_env
    TORVEK_PRODUCT_NAME=${TORVEK_PRODUCT_NAME}
    TORVEK_DESCRIPTION=${TORVEK_DESCRIPTION}
    TORVEK_IDENTIFIER=${TORVEK_IDENTIFIER}
    TORVEK_PACKAGE_NAME=${TORVEK_PACKAGE_NAME}
    TORVEK_VERSION=${TORVEK_VERSION}
    TORVEK_PROGRAM=${TORVEK_PROGRAM})
  # About 100 s on a quiet machine (cpack and lintian): the limit is for a hang.
  set_tests_properties(package PROPERTIES ENVIRONMENT "${package_test_env}" TIMEOUT 900
    LABELS not_sanitized)
endif()
