# The Debian packages (cpack --preset default: build/default/packages/NAME_VERSION_ARCH.deb),
# one a CMake install component of the same name. cmake/install.cmake declares them and
# says what each holds.
set(ZERVANE_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/cmake/debian)
set(ZERVANE_PACKAGE_CONTACT "Zervane developers <zervane@example.org>"
    CACHE STRING "The Maintainer of the Debian packages: a name and a mail address")

# The changelog that every package carries, compressed as Debian keeps it.
if(ZERVANE_PACKAGED_BUILD)
  set(ZERVANE_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog)
  add_custom_command(OUTPUT ${ZERVANE_CHANGELOG}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${ZERVANE_DEBIAN_DIR}/changelog
                             ${ZERVANE_CHANGELOG}
                     COMMAND ${ZERVANE_GZIP} -9nf ${ZERVANE_CHANGELOG}
                     DEPENDS ${ZERVANE_DEBIAN_DIR}/changelog VERBATIM)
  add_custom_target(zervane-changelog ALL DEPENDS ${ZERVANE_CHANGELOG}.gz)
endif()

# zervane_package(NAME SECTION SECTION SUMMARY TEXT DESCRIPTION LINE...
#                 [DEPENDS_ON PACKAGE...] [DEPENDS DEBIAN_RELATION...]
#                 [RECOMMENDS DEBIAN_PACKAGE...])
# Declares the package NAME, made from the install component NAME. DEPENDS_ON names
# packages of this project, needed at the same version; DEPENDS adds Debian relations that no
# linked library tells ("python3 (>= 3.11)"); the libraries its programs and libraries link
# against are found by dpkg-shlibdeps. An empty DESCRIPTION line parts two
# paragraphs. The package's copyright file, changelog and any lintian overrides
# (cmake/debian/NAME.lintian-overrides) go with it, and only with it: a plain
# `cmake --install` leaves them out.
function(zervane_package name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SECTION;SUMMARY" "DESCRIPTION;DEPENDS_ON;DEPENDS;RECOMMENDS")
  string(TOUPPER ${name} component)
  foreach(line IN LISTS arg_DESCRIPTION)
    string(LENGTH "${line}" length)
    if(length GREATER 79)
      message(FATAL_ERROR "The description of ${name} has a line longer than 79: ${line}")
    endif()
  endforeach()
  list(JOIN arg_DESCRIPTION "\n" description)
  set_property(GLOBAL APPEND PROPERTY ZERVANE_PACKAGES ${name})
  set(CPACK_DEBIAN_${component}_PACKAGE_NAME ${name} PARENT_SCOPE)
  set(CPACK_DEBIAN_${component}_PACKAGE_SECTION ${arg_SECTION} PARENT_SCOPE)
  set(CPACK_DEBIAN_${component}_DESCRIPTION "${arg_SUMMARY}\n${description}" PARENT_SCOPE)
  set(CPACK_COMPONENT_${component}_DEPENDS ${arg_DEPENDS_ON} PARENT_SCOPE)
  list(JOIN arg_DEPENDS ", " depends)
  set(CPACK_DEBIAN_${component}_PACKAGE_DEPENDS "${depends}" PARENT_SCOPE)
  list(JOIN arg_RECOMMENDS ", " recommends)
  set(CPACK_DEBIAN_${component}_PACKAGE_RECOMMENDS "${recommends}" PARENT_SCOPE)

  if(NOT ZERVANE_PACKAGED_BUILD)
    return()
  endif()
  set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name})
  install(FILES ${ZERVANE_DEBIAN_DIR}/copyright ${ZERVANE_CHANGELOG}.gz DESTINATION ${doc}
          COMPONENT ${name} EXCLUDE_FROM_ALL)
  set(overrides ${ZERVANE_DEBIAN_DIR}/${name}.lintian-overrides)
  if(EXISTS ${overrides})
    install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
            RENAME ${name} COMPONENT ${name} EXCLUDE_FROM_ALL)
  endif()
endfunction()

# The packages declared, for cpack; called once, after every zervane_package().
macro(zervane_make_packages)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  get_property(CPACK_COMPONENTS_ALL GLOBAL PROPERTY ZERVANE_PACKAGES)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  set(CPACK_PACKAGE_CONTACT ${ZERVANE_PACKAGE_CONTACT})
  set(CPACK_DEBIAN_PACKAGE_SOURCE zervane)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # A package with a shared library gets a shlibs file; the packages that link against it
  # then depend on it at this version or later.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_POST_BUILD_SCRIPTS ${ZERVANE_DEBIAN_DIR}/ldconfig_trigger.cmake)
  set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
  include(CPack)
endmacro()
