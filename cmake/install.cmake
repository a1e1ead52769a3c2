# What `cmake --install` puts under the prefix: the zervane program and radiosim, the shared
# library with its version and SONAME, the public header, a pkg-config file and a CMake
# package configuration (Zervane::zervane).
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
