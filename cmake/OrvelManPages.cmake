# orvel_add_man_page(TARGET COMPONENT comp NAME "one-line description")
# Builds the program's section-1 man page at build time with help2man and installs it
# compressed, as Debian keeps man pages. OPTIONS (and headed lists such as commands) come from
# the program's --help through packaging/man/help-options; SYNOPSIS, DESCRIPTION, EXIT STATUS,
# ENVIRONMENT and EXAMPLES come from the hand-written packaging/man/TARGET.h2m.
find_program(ORVEL_HELP2MAN help2man)
find_program(ORVEL_GZIP gzip)
if(NOT TARGET orvel_man_pages)
  add_custom_target(orvel_man_pages ALL)
endif()

function(orvel_add_man_page target)
  cmake_parse_arguments(M "" "COMPONENT;NAME" "" ${ARGN})
  if(NOT ORVEL_HELP2MAN OR NOT ORVEL_GZIP)
    message(WARNING "help2man or gzip missing: no man page for ${target} (run scripts/install-deps)")
    return()
  endif()
  set(man_sources ${CMAKE_SOURCE_DIR}/packaging/man)
  set(include_file ${man_sources}/${target}.h2m)
  if(NOT EXISTS ${include_file})
    message(FATAL_ERROR "no ${include_file} for the man page of ${target}")
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${target}.1)
  # help2man names the page after the program it runs: a wrapper of the same name.
  set(wrapper ${CMAKE_BINARY_DIR}/man/help/${target})
  file(GENERATE OUTPUT ${wrapper}
      CONTENT "#!/bin/sh\nexec '${man_sources}/help-options' '$<TARGET_FILE:${target}>' \"$@\"\n"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                       WORLD_READ WORLD_EXECUTE)
  add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      # In a UTF-8 locale, or help2man turns every non-ASCII letter into "?".
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
              LC_ALL=C.UTF-8
              ${ORVEL_HELP2MAN} --locale=C.UTF-8 --no-info --section=1 --version-string=${PROJECT_VERSION}
              --name=${M_NAME} --include=${include_file} --output=${page} ${wrapper}
      COMMAND ${ORVEL_GZIP} -9nf ${page}
      DEPENDS ${target} ${include_file} ${man_sources}/help-options ${wrapper}
      COMMENT "Man page for ${target}"
      VERBATIM)
  add_custom_target(${target}_man DEPENDS ${page}.gz)
  add_dependencies(orvel_man_pages ${target}_man)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${M_COMPONENT})
endfunction()
