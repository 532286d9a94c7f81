# What `cmake --install` puts where (prefix /usr/local unless told; the package uses /usr):
#   bin/                          vantrel-host, vantrel-nm-host, vantrel-regsvr
#   lib/vantrel/module/           the module, loaded by path through the class registry
#   share/vantrel/                the page library, the demo page, the built extension packages,
#                                 the Chromium host manifest
#   share/man/man1/               the manual pages, compressed
#   share/doc/vantrel/            the README, the copyright and the changelog
#   /etc/chromium/native-messaging-hosts/   a link to the Chromium host manifest
#   /usr/lib/mozilla/native-messaging-hosts/ the Firefox host manifest
# The host manifests name the installed vantrel-nm-host.
# The target vantrel_dist, part of the default build, builds everything installed. Installing and
# packing (scripts/package.sh) build nothing themselves, so that a package made from a build
# folder with the tests does not wait for them all.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(GNUInstallDirs)
set(VANTREL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/vantrel)
set(VANTREL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/vantrel)
add_custom_target(vantrel_dist ALL)
add_dependencies(vantrel_dist vantrel-host vantrel-nm-host vantrel-regsvr vantrel_module)

install(TARGETS vantrel-host vantrel-nm-host vantrel-regsvr
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A module nothing links against: no soname, not executable, in a folder of its own one level
# down, since CPack adds ldconfig calls to the package for a shared object right in a folder of
# /usr/lib, which ldconfig never reads.
install(TARGETS vantrel_module LIBRARY DESTINATION lib/vantrel/module
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The extension packages and the page library carry the project's version and the shared names of
# web/protocol.js; web/build.mjs builds them with node, the demo page beside the library.
find_program(VANTREL_NODE node)
if(VANTREL_NODE)
  set(built ${CMAKE_BINARY_DIR}/web)
  file(GLOB web_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.js
       ${CMAKE_SOURCE_DIR}/web/extension/* ${CMAKE_SOURCE_DIR}/web/demo/*)
  set(web_outputs ${built}/chromium/manifest.json ${built}/firefox/manifest.json
      ${built}/page/vantrel.js)
  add_custom_command(
    OUTPUT ${web_outputs}
    COMMAND ${VANTREL_NODE} ${CMAKE_SOURCE_DIR}/web/build.mjs ${built} ${PROJECT_VERSION}
    DEPENDS ${CMAKE_SOURCE_DIR}/web/build.mjs ${web_sources} ${CMAKE_SOURCE_DIR}/CMakeLists.txt
    COMMENT "Building the browser extension and the page library ${PROJECT_VERSION}" VERBATIM)
  add_custom_target(vantrel_extension DEPENDS ${web_outputs})
  add_dependencies(vantrel_dist vantrel_extension)
  install(DIRECTORY ${built}/chromium ${built}/firefox DESTINATION ${VANTREL_DATA_DIR}/extension)
  install(DIRECTORY ${built}/page/ DESTINATION ${VANTREL_DATA_DIR})
else()
  message(WARNING "node was not found: the browser extension and the page library are neither "
                  "built nor installed")
endif()

# Compresses a text the way Debian keeps documentation: gzip -9, no name or time inside.
function(vantrel_gzip source target)
  add_custom_command(OUTPUT ${target}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${target}
    COMMAND gzip -9nf ${target}
    DEPENDS ${source} VERBATIM)
endfunction()

set(pages)
foreach(program vantrel-host vantrel-nm-host vantrel-regsvr)
  vantrel_gzip(${CMAKE_SOURCE_DIR}/man/${program}.1 ${CMAKE_BINARY_DIR}/man/${program}.1)
  list(APPEND pages ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
endforeach()
install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The changelog's entry for this version, dated by SOURCE_DATE_EPOCH when set.
string(TIMESTAMP VANTREL_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
vantrel_gzip(${CMAKE_BINARY_DIR}/doc/changelog ${CMAKE_BINARY_DIR}/doc/packed/changelog)
add_custom_target(vantrel_docs DEPENDS ${pages} ${CMAKE_BINARY_DIR}/doc/packed/changelog.gz)
add_dependencies(vantrel_dist vantrel_docs)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/cmake/debian/copyright
              ${CMAKE_BINARY_DIR}/doc/packed/changelog.gz
        DESTINATION ${VANTREL_DOC_DIR})

# The host manifests come from vantrel-nm-host --install itself, written into the build folder;
# installing them changes only the host's path (cmake/InstallNmManifests.cmake).
set(manifests ${CMAKE_BINARY_DIR}/nm-manifests)
set(chromium_manifest ${manifests}/chromium/NativeMessagingHosts/org.vantrel.host.json)
set(firefox_manifest ${manifests}/firefox/.mozilla/native-messaging-hosts/org.vantrel.host.json)
add_custom_command(OUTPUT ${chromium_manifest} ${firefox_manifest}
  COMMAND $<TARGET_FILE:vantrel-nm-host> --install chromium --user-data-dir ${manifests}/chromium
  COMMAND ${CMAKE_COMMAND} -E env HOME=${manifests}/firefox
          $<TARGET_FILE:vantrel-nm-host> --install firefox
  DEPENDS vantrel-nm-host VERBATIM)
add_custom_target(vantrel_nm_manifests DEPENDS ${chromium_manifest} ${firefox_manifest})
add_dependencies(vantrel_dist vantrel_nm_manifests)
install(CODE "
  set(VANTREL_CHROMIUM_MANIFEST \"${chromium_manifest}\")
  set(VANTREL_FIREFOX_MANIFEST \"${firefox_manifest}\")
  set(VANTREL_STAGED_MANIFESTS \"${manifests}/installed\")
  set(VANTREL_BIN_DIR \"${CMAKE_INSTALL_BINDIR}\")
  set(VANTREL_DATA_DIR \"${VANTREL_DATA_DIR}\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/InstallNmManifests.cmake)
