# Files made from the programs' own --help each time they are built, so that they cannot
# drift from them: bash completion for zervane (ZERVANE_COMPLETION), and man pages for
# zervane and radiosim (ZERVANE_MAN_PAGES; help2man makes them, without it there are none).
# cmake/install.cmake says which package each goes to.
set(ZERVANE_HELP_DIR ${PROJECT_BINARY_DIR}/help)
set(ZERVANE_HELP_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/help_files.sh)
set(ZERVANE_COMPLETION ${ZERVANE_HELP_DIR}/zervane.bash)
# Ninja makes an output's folder itself; the Makefile generators do not.
file(MAKE_DIRECTORY ${ZERVANE_HELP_DIR})

add_custom_command(OUTPUT ${ZERVANE_COMPLETION}
                   COMMAND bash ${ZERVANE_HELP_SCRIPT} completion $<TARGET_FILE:zervane-cli>
                           ${ZERVANE_COMPLETION}
                   DEPENDS zervane-cli ${ZERVANE_HELP_SCRIPT}
                   COMMENT "Making zervane's bash completion from its --help" VERBATIM)
set(ZERVANE_MAN_PAGES)

find_program(ZERVANE_HELP2MAN help2man)
find_program(ZERVANE_GZIP gzip)
if(ZERVANE_HELP2MAN AND ZERVANE_GZIP)
  set(commands_include ${ZERVANE_HELP_DIR}/zervane-commands.h2m)
  add_custom_command(OUTPUT ${commands_include}
                     COMMAND bash ${ZERVANE_HELP_SCRIPT} man-commands $<TARGET_FILE:zervane-cli>
                             ${commands_include}
                     DEPENDS zervane-cli ${ZERVANE_HELP_SCRIPT} VERBATIM)
  # zervane_man_page(TARGET [INCLUDE...]): NAME.1.gz from the --help of TARGET (whose file is
  # NAME) and the sections of cmake/NAME.h2m and the INCLUDE files.
  function(zervane_man_page target)
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
      set(name ${target})
    endif()
    set(page ${ZERVANE_HELP_DIR}/${name}.1)
    set(includes ${ARGN} ${PROJECT_SOURCE_DIR}/cmake/${name}.h2m)
    list(TRANSFORM includes PREPEND --include= OUTPUT_VARIABLE include_options)
    add_custom_command(OUTPUT ${page}.gz
                       COMMAND ${ZERVANE_HELP2MAN} --no-info --version-string=${PROJECT_VERSION}
                               ${include_options} --output=${page}
                               $<TARGET_FILE:${target}>
                       COMMAND ${ZERVANE_GZIP} -9nf ${page}
                       DEPENDS ${target} ${includes}
                       COMMENT "Making the man page of ${name} from its --help" VERBATIM)
    set(ZERVANE_MAN_PAGES ${ZERVANE_MAN_PAGES} ${page}.gz PARENT_SCOPE)
  endfunction()
  zervane_man_page(zervane-cli ${commands_include})
  zervane_man_page(radiosim)
else()
  message(WARNING "help2man or gzip not found: no man pages (tools/setup.sh tests installs them)")
endif()
add_custom_target(zervane-help-files ALL DEPENDS ${ZERVANE_COMPLETION} ${ZERVANE_MAN_PAGES})
