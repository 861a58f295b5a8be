# SPDX-License-Identifier: MIT
# What `cmake --install` puts where. The Debian packages are made from it by debian/.
include(GNUInstallDirs)

set(KV38_HOMEPAGE "https://kv38.example.org/" CACHE STRING "The project's web address")
set(KV38_RELEASE_DATE "" CACHE STRING
    "The release date (YYYY-MM-DD) of the man pages and the metainfo; empty: debian/changelog's")

# The release date is the one of the newest debian/changelog entry, so that a release is
# made in one place.
if(NOT KV38_RELEASE_DATE)
  file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog trailer REGEX "^ -- " LIMIT_COUNT 1)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  if(NOT trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "debian/changelog: no date in its first entry's trailer line")
  endif()
  set(year ${CMAKE_MATCH_3})
  list(FIND months "${CMAKE_MATCH_2}" month)
  math(EXPR month "${month} + 1")
  math(EXPR day "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "^(.)$" "0\\1" month "${month}")
  string(REGEX REPLACE "^(.)$" "0\\1" day "${day}")
  set(KV38_RELEASE_DATE "${year}-${month}-${day}")
endif()

# The README's picture of the window, as the web site shows it.
string(REGEX REPLACE "/+$" "" KV38_SCREENSHOT_URL "${KV38_HOMEPAGE}")
string(APPEND KV38_SCREENSHOT_URL /kv38-window.png)

# The AppStream id is for good, so it does not follow KV38_HOMEPAGE; the desktop file
# keeps its plain name and is named as the component's launchable.
set(KV38_APPSTREAM_ID org.example.kv38)

# The man pages share their album-script section, filled in at configure time.
set(KV38_EXAMPLES_DIR ${CMAKE_INSTALL_FULL_DOCDIR}/examples)
file(READ ${PROJECT_SOURCE_DIR}/man/album-script.roff ALBUM_SCRIPT_SECTION)
foreach(page kv38 kv38-cli)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/data/kv38.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/data/${KV38_APPSTREAM_ID}.metainfo.xml @ONLY)

install(TARGETS kv38-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/man/kv38-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KV38_COMPLETION_DIR}/kv38-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
if(TARGET kv38-photos)
  configure_file(${PROJECT_SOURCE_DIR}/man/kv38-photos.1.in ${PROJECT_BINARY_DIR}/man/kv38-photos.1
                 @ONLY)
  install(TARGETS kv38-photos RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/man/kv38-photos.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${KV38_COMPLETION_DIR}/kv38-photos
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()
if(TARGET kv38)
  install(TARGETS kv38 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/man/kv38.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES data/kv38.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES data/kv38.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${PROJECT_BINARY_DIR}/data/${KV38_APPSTREAM_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()
install(FILES examples/photo.txt examples/beach.jpg examples/mountains.jpg examples/sunset.jpg
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
