# A Debian package of the installed tree: `cpack -G DEB` in a build folder. Its dependencies
# are the Debian packages of the shared libraries that the library, the modules, their codec
# objects and the tools link, with the bounds those libraries' shlibs files give (found by
# dpkg-shlibdeps over every installed object; nothing is named by hand).
set(CPACK_PACKAGE_NAME vandaro)
set(CPACK_PACKAGE_VENDOR "Vandaro developers")
set(CPACK_PACKAGE_CONTACT "Vandaro developers <devel@vandaro.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Publishes photos to an on-line album service")
# Debian packages install under /usr; the tree is the same as any other prefix gets.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)
