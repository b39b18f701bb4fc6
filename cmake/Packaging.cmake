# The Debian package: `make package` runs cpack with these settings.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dalvo)
set(CPACK_PACKAGE_VERSION 1.0.0.0)
set(CPACK_PACKAGE_CONTACT "Dalvo project <dalvo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drive and watch the pins of a PC parallel port")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "drive and watch the pins of a PC parallel port
 Dalvo drives the twelve output pins of a PC parallel (LPT) port from check
 boxes and samples its five status inputs, shown as check boxes and as a
 sweeping logic trace. It reaches the port through ppdev, direct port I/O or
 a simulated port, and can log every register access.
 .
 dalvoctl does the same from the shell, in the shape of the Linux pin tools:
 get, set, monitor, ports and capture. dalvoctl run serves unmodified ppdev
 programs (pyparallel, OpenOCD's parport driver, ...) a virtual parallel port
 without root, and records every pin they drive.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/dalvo")
# Shared libraries from dpkg-shlibdeps; the platform plugin and the Chinese
# face are loaded at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-arphic-uming | fonts-wqy-zenhei, fonts-dejavu-core")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
