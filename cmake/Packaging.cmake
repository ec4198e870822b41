# What `cmake --install` and `cpack -G DEB` put on a system beside the
# programs (cli/ and desktop/ install those): the manual page, the shell
# completions, the licence, and with the window its desktop entry, icons,
# MIME type and AppStream metadata. Then the Debian package itself.

set(RAVLIN_RESOURCES ${CMAKE_SOURCE_DIR}/resources)

# Manual pages are installed compressed, as Debian's policy asks.
set(man_page ${CMAKE_SOURCE_DIR}/doc/ravlin.1)
set(man_page_gz ${CMAKE_BINARY_DIR}/doc/ravlin.1.gz)
add_custom_command(
  OUTPUT ${man_page_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${man_page} ${man_page_gz}
  DEPENDS ${man_page}
  VERBATIM)
add_custom_target(ravlin_man_page ALL DEPENDS ${man_page_gz})
install(FILES ${man_page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${RAVLIN_RESOURCES}/completions/ravlin.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ravlin)
install(FILES ${RAVLIN_RESOURCES}/completions/_ravlin
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${RAVLIN_RESOURCES}/completions/ravlin.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ravlin
        RENAME copyright)

if(RAVLIN_GUI)
  install(FILES ${RAVLIN_RESOURCES}/ravlin.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${RAVLIN_RESOURCES}/icons/ravlin.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${RAVLIN_RESOURCES}/icons/ravlin.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
  install(FILES ${RAVLIN_RESOURCES}/icons/ravlin-128.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps RENAME ravlin.png)
  install(FILES ${RAVLIN_RESOURCES}/ravlin-mime.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME ravlin.xml)
  install(FILES ${RAVLIN_RESOURCES}/org.example.ravlin.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# cpack -G DEB (from the build directory): one package "ravlin" installed
# under /usr, its dependencies taken from the shared libraries the programs
# link (dpkg-shlibdeps, from dpkg-dev), the programs stripped.
set(CPACK_PACKAGE_NAME ravlin)
set(CPACK_PACKAGE_VENDOR "The Ravlin developers")
set(CPACK_PACKAGE_CONTACT "The Ravlin developers <developers@ravlin.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fast disk-catalog browser")
set(CPACK_PACKAGE_DESCRIPTION
    "Ravlin scans a drive, a directory tree, a USB stick or a CD into a catalog:
a small file that records every directory and file (name, size, last-write
date) and the volume's label, type, size and free space. Catalogs stay
browsable and searchable when the medium is gone, in a desktop window and
on the command line.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://ravlin.example.org/")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)

# Tests of what is installed: the manual page renders without warnings and
# names every option; the completions load and offer the commands, options
# and catalogs; the desktop files pass their validators; the package holds
# every file above. They run the tools Debian ships (scripts/deps.sh).
if(RAVLIN_TESTS)
  set(packaging_tests ${RAVLIN_RESOURCES}/tests)
  add_test(NAME packaging.man_page
           COMMAND bash ${packaging_tests}/man_page_test.sh ${man_page} $<TARGET_FILE:ravlin>)
  add_test(NAME packaging.completions
           COMMAND bash ${packaging_tests}/completions_test.sh ${RAVLIN_RESOURCES}/completions
                   $<TARGET_FILE:ravlin>)
  if(RAVLIN_GUI)
    add_test(NAME packaging.desktop_files
             COMMAND bash ${packaging_tests}/desktop_files_test.sh ${RAVLIN_RESOURCES})
  endif()
  # Building the package strips and copies every program: done once, in the
  # default build (not in the sanitizer builds, whose programs are not
  # shipped).
  if(NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
    add_test(NAME packaging.deb
             COMMAND bash ${packaging_tests}/deb_test.sh ${CMAKE_BINARY_DIR}
                     $<IF:$<BOOL:${RAVLIN_GUI}>,gui,nogui>)
    set_tests_properties(packaging.deb PROPERTIES TIMEOUT 600)
  endif()
endif()
