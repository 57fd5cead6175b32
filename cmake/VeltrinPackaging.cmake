# The Debian package: `cpack -G DEB` in a configured build folder makes
# veltrin_VERSION_ARCH.deb from what `cmake --install` installs.

set(CPACK_PACKAGE_NAME veltrin)
set(CPACK_PACKAGE_VENDOR "Veltrin developers")
set(CPACK_PACKAGE_CONTACT "${VELTRIN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "recreate each site's password from one master phrase")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Release binaries without their debugging sections.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELTRIN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The extended description, under the summary as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Veltrin derives a password for a web site from a master phrase that you
remember and the site's name. Nothing is stored: the same phrase and site
always give the same password, so you keep one phrase in mind and let Veltrin
recreate each site's password whenever you need it.

The package holds the desktop program, veltrin, and the command-line
program, veltrin-cli, which prints the password or puts it on the clipboard
for a limited time.")
# Library dependencies come from the binaries themselves, through dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
