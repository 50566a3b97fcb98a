# Installation layout and the Debian package.
#
#   cmake --install build --prefix /usr/local     installs bin/vorn, the manual page, the notes
#   (cd build && cpack -G DEB)                    builds vorn_<version>_<arch>.deb for /usr
include(GNUInstallDirs)

# The manual page and the changelog go out compressed as Debian wants them: gzip -9 for the
# smallest file, -n so that no name or time stamp makes two builds of the same sources differ.
find_program(VORN_GZIP gzip REQUIRED)
set(docs_dir ${CMAKE_CURRENT_BINARY_DIR}/docs)
set(compressed_docs)
foreach(doc docs/vorn.1 packaging/changelog)
  get_filename_component(name ${doc} NAME)
  add_custom_command(
    OUTPUT ${docs_dir}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${docs_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${doc} ${docs_dir}/${name}
    COMMAND ${VORN_GZIP} -9nf ${docs_dir}/${name}
    DEPENDS ${PROJECT_SOURCE_DIR}/${doc}
    VERBATIM)
  list(APPEND compressed_docs ${docs_dir}/${name}.gz)
endforeach()
add_custom_target(vorn_docs DEPENDS ${compressed_docs})
# Installing the program installs these too, so building it builds them.
add_dependencies(vorn vorn_docs)

install(TARGETS vorn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${docs_dir}/vorn.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${docs_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A contact that lintian accepts; whoever distributes the package names themselves here.
set(VORN_PACKAGE_MAINTAINER "VORN maintainers <maintainers@vorn.invalid>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VORN")
set(CPACK_PACKAGE_CONTACT ${VORN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "search a file for a byte string and copy a stretch from every hit")
# Debian shows each line indented by one blank; lintian wants them at most 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "VORN searches one file for a byte string of 1 to 255 bytes, given\n\
literally or loaded from a file, with a ? wildcard, ASCII case folding,\n\
a byte range or backwards, and copies a stretch of bytes from every hit\n\
into an output file. It runs on an 80x25 text console with Italian\n\
messages and handles files of any size.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VORN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The run-time libraries come from dpkg-shlibdeps where it is installed; without it, the three
# libraries a C++ program built by g++ links.
find_program(VORN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VORN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
