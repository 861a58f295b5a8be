# What `cmake --install` puts where, and the Debian package made of it.
include(GNUInstallDirs)

# The man pages share their album-script section, filled in at configure time.
file(READ ${PROJECT_SOURCE_DIR}/man/album-script.roff ALBUM_SCRIPT_SECTION)
foreach(page kv38 kv38-cli)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(TARGETS kv38-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KV38_COMPLETION_DIR}/kv38-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
if(TARGET kv38-photos)
  configure_file(${PROJECT_SOURCE_DIR}/man/kv38-photos.1.in ${PROJECT_BINARY_DIR}/man/kv38-photos.1
                 @ONLY)
  install(TARGETS kv38-photos RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/man/kv38-photos.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET kv38)
  install(TARGETS kv38 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES data/kv38.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES data/kv38.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
install(FILES examples/photo.txt examples/beach.jpg examples/mountains.jpg examples/sunset.jpg
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kv38)
set(CPACK_PACKAGE_VENDOR "kv38")
set(CPACK_PACKAGE_CONTACT "kv38 maintainers <kv38@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "build an HTML photo-album page from an album script")
set(CPACK_PACKAGE_DESCRIPTION
    "kv38 turns a plain-text album script into one HTML page: a rule, a sized picture and a\n"
    "caption paragraph for each picture block. It comes as a small Qt window and as a\n"
    "batch program, kv38-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# Depends are read off the installed programs, not written by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
