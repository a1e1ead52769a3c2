# The Debian package, zervane_<version>_<arch>.deb (cpack --preset default): what
# cmake --install puts under /usr, stripped, with the dependencies that dpkg-shlibdeps finds
# from the libraries its programs and library link against, and a shlibs file and ldconfig
# trigger for libzervane.so.<major>.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zervane)
set(CPACK_PACKAGE_CONTACT "Zervane developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "writes codeplug images into two-way radios over SBEP")
set(CPACK_PACKAGE_DESCRIPTION
    "The zervane program writes, reads, verifies, inspects and edits the configuration image \
of a two-way radio (its codeplug) on a serial port; radiosim is a simulated radio on a \
pseudo-terminal to try it against. libzervane is the library with the C function \
WriteToRadio for host programming applications, with its header, pkg-config file and CMake \
package.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)
