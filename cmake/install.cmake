# What `cmake --install` puts under the prefix: the zervane program and radiosim with their
# man pages and bash completion, the shared library with its version and SONAME, the public
# header, a pkg-config file and a CMake package configuration (Zervane::zervane).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(zervane PROPERTIES VERSION ${PROJECT_VERSION}
                                         SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(zervane INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS zervane EXPORT ZervaneTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zervane-cli radiosim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zervane/zervane.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zervane)

# The prefix is found from the file's own place, so that it holds wherever --prefix puts it.
file(RELATIVE_PATH ZERVANE_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/zervane.pc.in ${PROJECT_BINARY_DIR}/zervane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zervane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(ZERVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zervane)
install(EXPORT ZervaneTargets NAMESPACE Zervane:: DESTINATION ${ZERVANE_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZervaneConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ZervaneConfig.cmake
                              INSTALL_DESTINATION ${ZERVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZervaneConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZervaneConfig.cmake
              ${PROJECT_BINARY_DIR}/ZervaneConfigVersion.cmake
        DESTINATION ${ZERVANE_CMAKE_DIR})

# The man pages, the completion and the Debian package come from the plain build; the
# sanitizer and fuzzing builds' programs are not for installing.
if(NOT ZERVANE_SANITIZE AND NOT ZERVANE_FUZZ)
  include(${PROJECT_SOURCE_DIR}/cmake/help_files.cmake)
  include(${PROJECT_SOURCE_DIR}/cmake/package.cmake)
endif()
