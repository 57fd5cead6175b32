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
for a limited time.

It also holds Veltrin's browser extension for Chromium and Firefox, unpacked
in /usr/share/veltrin/browser-extension, and the manifests that let those
browsers start veltrin to fill a page's password field: the master phrase is
typed into Veltrin's own window, never into the browser.")
# Library dependencies come from the binaries themselves, through dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ... but for the one veltrin loads by name when it first needs it (libpsl,
# see nativemessaging/): the package that holds it here.
if(VELTRIN_PSL_SONAME)
    execute_process(COMMAND dpkg-query -S "*/${VELTRIN_PSL_SONAME}" OUTPUT_VARIABLE psl_owner
                    RESULT_VARIABLE psl_query ERROR_QUIET)
    if(psl_query EQUAL 0 AND psl_owner MATCHES "^([^:,]+)")
        set(CPACK_DEBIAN_PACKAGE_DEPENDS ${CMAKE_MATCH_1})
    endif()
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The host manifests under /etc are the administrator's to change.
if(VELTRIN_SYSTEM_HOST_MANIFESTS)
    set(conffiles)
    foreach(folder /etc/chromium/native-messaging-hosts /etc/opt/chrome/native-messaging-hosts)
        string(APPEND conffiles "${folder}/${VELTRIN_HOST_NAME}.json\n")
    endforeach()
    file(WRITE ${CMAKE_BINARY_DIR}/debian-control/conffiles "${conffiles}")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian-control/conffiles)
endif()

include(CPack)
