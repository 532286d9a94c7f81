# The Debian package, vantrel_<version>_<arch>.deb, from what `cmake --install` puts under /usr
# (cmake/VantrelInstall.cmake). dpkg-shlibdeps computes the dependencies from the binaries.
# scripts/package.sh builds what is installed and runs cpack.
set(VANTREL_PACKAGE_MAINTAINER "Vantrel developers <dev@vantrel.invalid>"
    CACHE STRING "The package's Maintainer: a name and a mail address")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download control for web pages and the shell")
set(CPACK_PACKAGE_DESCRIPTION [[Vantrel downloads files and whole folders over HTTP and HTTPS,
resumes where a file stopped and runs up to five downloads at once.
.
vantrel-host downloads addresses from a shell with progress and resume,
or plays a page of the control over standard input and output.
vantrel-nm-host lets web pages that the user allows drive the control
through the Vantrel browser extension for Chromium and Firefox, which
this package holds with the page library and a demo page.]])
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANTREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# zenity is the default folder dialog of "open_folder".
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "chromium | firefox-esr, zenity")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_STRIP_FILES ON)
# The manifests have absolute destinations (/etc, /usr/lib/mozilla): they go under DESTDIR with
# the rest, and the install prefix the manifests name is /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
