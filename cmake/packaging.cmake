# Installation layout and the Debian package.
#
#   cmake --install build --prefix /usr/local     installs bin/vorn and share/man/man1/vorn.1
#   (cd build && cpack -G DEB)                    builds vorn_<version>_<arch>.deb for /usr
include(GNUInstallDirs)

install(TARGETS vorn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/vorn.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(VORN_PACKAGE_MAINTAINER "VORN maintainers <vorn@localhost>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VORN")
set(CPACK_PACKAGE_CONTACT ${VORN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "search a file for a byte string and copy a stretch from every hit")
set(CPACK_PACKAGE_DESCRIPTION
    "VORN searches one file for a byte string of 1 to 255 bytes, given literally or loaded\n\
from a file, with a ? wildcard, ASCII case folding, a byte range or backwards, and copies\n\
a stretch of bytes from every hit into an output file. It runs on an 80x25 text console\n\
with Italian messages and handles files of any size.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VORN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The run-time libraries come from dpkg-shlibdeps where it is installed; without it, the three
# libraries a C++ program built by g++ links.
find_program(VORN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VORN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
