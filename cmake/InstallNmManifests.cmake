# Runs at install time, when CMAKE_INSTALL_PREFIX is where this install puts the programs: writes
# the host manifests with "path" naming the installed vantrel-nm-host.
#   Firefox   /usr/lib/mozilla/native-messaging-hosts/org.vantrel.host.json
#   Chromium  <prefix>/share/vantrel/native-messaging-hosts/chromium/org.vantrel.host.json, and a
#             link to it at /etc/chromium/native-messaging-hosts/org.vantrel.host.json: a file
#             there would be a configuration file that removing the package leaves behind.
set(host "${CMAKE_INSTALL_PREFIX}/${VANTREL_BIN_DIR}/vantrel-nm-host")

function(install_manifest built browser destination)
  file(READ "${built}" text)
  string(JSON text SET "${text}" path "\"${host}\"")
  set(staged "${VANTREL_STAGED_MANIFESTS}/${browser}/org.vantrel.host.json")
  file(WRITE "${staged}" "${text}\n")
  file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${staged}")
endfunction()

install_manifest("${VANTREL_FIREFOX_MANIFEST}" firefox /usr/lib/mozilla/native-messaging-hosts)
set(chromium_dir "${CMAKE_INSTALL_PREFIX}/${VANTREL_DATA_DIR}/native-messaging-hosts/chromium")
install_manifest("${VANTREL_CHROMIUM_MANIFEST}" chromium "${chromium_dir}")

set(link "${VANTREL_STAGED_MANIFESTS}/chromium-link/org.vantrel.host.json")
file(MAKE_DIRECTORY "${VANTREL_STAGED_MANIFESTS}/chromium-link")
file(CREATE_LINK "${chromium_dir}/org.vantrel.host.json" "${link}" SYMBOLIC)
file(INSTALL DESTINATION /etc/chromium/native-messaging-hosts TYPE FILE FILES "${link}")
