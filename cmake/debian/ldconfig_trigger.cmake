# Run by cpack on the packages it made (CPACK_PACKAGE_FILES). CPack makes a package that
# holds a shared library call ldconfig from a postinst and a postrm of its own; Debian
# activates dpkg's ldconfig trigger instead, once for every package that a run installs.
# The two scripts give way to the trigger; a script that does more than that stops the build.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  set(calls_ldconfig FALSE)
  foreach(script postinst postrm)
    set(path ${tree}/DEBIAN/${script})
    if(NOT EXISTS ${path})
      continue()
    endif()
    file(STRINGS ${path} lines)
    list(FILTER lines EXCLUDE REGEX "^(#!.*|set -e|if \\[ \"\\$1\" = \"[a-z]+\" \\]; then|[ \t]*ldconfig|fi|)$")
    if(lines)
      message(FATAL_ERROR "${deb}: its ${script} does more than call ldconfig: ${lines}")
    endif()
    file(REMOVE ${path})
    set(calls_ldconfig TRUE)
  endforeach()
  if(calls_ldconfig)
    file(WRITE ${tree}/DEBIAN/triggers "activate-noawait ldconfig\n")
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -b ${tree} ${deb}
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
