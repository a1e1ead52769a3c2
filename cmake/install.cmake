# What `cmake --install` puts under the prefix, and the Debian package each file goes to.
# Every install() names its package as its COMPONENT; `cmake --install` without --component
# installs them all.
#
# To add a package: declare it below with zervane_package() (name, section, summary, a
# description of lines under 80 characters, the packages of this project it depends on, and
# any Debian packages it recommends), give the install() commands of its files
# COMPONENT <name>, and list its files in the table of tests/package/package_test.sh. Its
# copyright file and changelog come with the declaration (cmake/packages.cmake).

# Debian's layout: the library and its pkg-config file in the multiarch folder
# (lib/x86_64-linux-gnu), where the system's linker and pkg-config look for them, under
# /usr/local as under /usr. -DCMAKE_INSTALL_LIBDIR=lib gives the plain one. A build folder
# configured before this took GNUInstallDirs' own default there, lib: it moves once too.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT ZERVANE_LIBDIR_CHOSEN)
  get_property(libdir_help CACHE CMAKE_INSTALL_LIBDIR PROPERTY HELPSTRING)
  if(NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR} OR libdir_help STREQUAL "Object code libraries (lib)")
    set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}
        CACHE PATH "Object code libraries (lib/${CMAKE_LIBRARY_ARCHITECTURE})" FORCE)
  endif()
  set(ZERVANE_LIBDIR_CHOSEN ON CACHE INTERNAL "CMAKE_INSTALL_LIBDIR has its multiarch default")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The man pages and the completion come from the plain build; the sanitizer and fuzzing
# builds' programs are not for installing.
set(ZERVANE_PACKAGED_BUILD OFF)
if(NOT ZERVANE_SANITIZE AND NOT ZERVANE_FUZZ)
  set(ZERVANE_PACKAGED_BUILD ON)
  find_program(ZERVANE_GZIP gzip REQUIRED)
  include(${PROJECT_SOURCE_DIR}/cmake/help_files.cmake)
endif()
include(${PROJECT_SOURCE_DIR}/cmake/packages.cmake)

zervane_package(libzervane0 SECTION libs
  SUMMARY "library that writes codeplug images into two-way radios"
  DESCRIPTION
    "libzervane writes the configuration image of a two-way radio (its codeplug)"
    "into the radio on a serial port over SBEP, and reads it back. Host programming"
    "applications call its C function WriteToRadio."
    ""
    "This package holds the shared library.")
zervane_package(libzervane-dev SECTION libdevel DEPENDS_ON libzervane0
  SUMMARY "library that writes codeplug images into two-way radios - development files"
  DESCRIPTION
    "libzervane writes the configuration image of a two-way radio (its codeplug)"
    "into the radio on a serial port over SBEP, and reads it back."
    ""
    "This package holds what a host program builds against: the header"
    "zervane/zervane.h, the link to the shared library, the pkg-config file and"
    "the CMake package (find_package(Zervane), target Zervane::zervane); and the"
    "toolkit, the C++ engine the zervane program is built on, as a static library"
    "with its headers zervane/toolkit/*.hpp (pkg-config zervane-toolkit, target"
    "Zervane::toolkit).")
zervane_package(zervane SECTION comm RECOMMENDS bash-completion
  SUMMARY "writes codeplug images into two-way radios over SBEP"
  DESCRIPTION
    "The zervane program writes, reads, verifies, inspects and edits the"
    "configuration image of a two-way radio (its codeplug) on a serial port."
    "radiosim is a simulated radio on a pseudo-terminal to try it against."
    ""
    "This package holds both programs, their man pages and zervane's bash"
    "completion.")

if(TARGET zervane_python)
  zervane_package(python3-zervane SECTION python DEPENDS_ON libzervane0
    DEPENDS ${ZERVANE_PYTHON_DEPENDS}
    SUMMARY "writes codeplug images into two-way radios - Python 3 module"
    DESCRIPTION
      "The Python module zervane writes the configuration image of a two-way radio"
      "(its codeplug) into the radio on a serial port over SBEP, reads it back,"
      "verifies it, and edits RDK codeplug images, with the exact transfers and"
      "refusals of the zervane program."
      ""
      "This package holds the module for the system's python3, with its type stubs.")
endif()

# libzervane0: the shared library with its version and SONAME.
set_target_properties(zervane PROPERTIES VERSION ${PROJECT_VERSION}
                                         SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(zervane INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS zervane EXPORT ZervaneTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libzervane0
                NAMELINK_COMPONENT libzervane-dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libzervane0)

# libzervane-dev: the public headers, a pkg-config file and a CMake package configuration.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zervane DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT libzervane-dev FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
# The toolkit, static, with the class library and the simulated radio it is built on.
target_include_directories(zervane_toolkit INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS zervane_toolkit zervane_core radiosim_lib EXPORT ZervaneTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libzervane-dev)
set(ZERVANE_TOOLKIT_REQUIRES "")
if(ZERVANE_TOOLKIT_YAML)
  set(ZERVANE_TOOLKIT_REQUIRES "yaml-cpp")
  set(CPACK_DEBIAN_LIBZERVANE-DEV_PACKAGE_DEPENDS "libyaml-cpp-dev")
endif()
# The prefix is found from the file's own place, so that it holds wherever --prefix puts it.
file(RELATIVE_PATH ZERVANE_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/zervane.pc.in ${PROJECT_BINARY_DIR}/zervane.pc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/zervane-toolkit.pc.in
               ${PROJECT_BINARY_DIR}/zervane-toolkit.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zervane.pc ${PROJECT_BINARY_DIR}/zervane-toolkit.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT libzervane-dev)
set(ZERVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zervane)
install(EXPORT ZervaneTargets NAMESPACE Zervane:: DESTINATION ${ZERVANE_CMAKE_DIR}
        COMPONENT libzervane-dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZervaneConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ZervaneConfig.cmake
                              INSTALL_DESTINATION ${ZERVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZervaneConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZervaneConfig.cmake
              ${PROJECT_BINARY_DIR}/ZervaneConfigVersion.cmake
        DESTINATION ${ZERVANE_CMAKE_DIR} COMPONENT libzervane-dev)

# zervane: the programs, their man pages and the completion.
install(TARGETS zervane-cli radiosim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT zervane)
if(ZERVANE_PACKAGED_BUILD)
  install(FILES ${ZERVANE_COMPLETION}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zervane
          COMPONENT zervane)
  install(FILES ${ZERVANE_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT zervane)
  zervane_make_packages()
endif()
