# orvel_add_man_page(TARGET COMPONENT comp NAME "one-line description")
# Turns the program's --help text into a section-1 man page at build time (help2man) and
# installs it compressed, as Debian keeps man pages.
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
  set(page ${CMAKE_BINARY_DIR}/man/${target}.1)
  add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
              ${ORVEL_HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION}
              --name=${M_NAME} --output=${page} $<TARGET_FILE:${target}>
      COMMAND ${ORVEL_GZIP} -9nf ${page}
      DEPENDS ${target}
      COMMENT "Man page for ${target}"
      VERBATIM)
  add_custom_target(${target}_man DEPENDS ${page}.gz)
  add_dependencies(orvel_man_pages ${target}_man)
  include(GNUInstallDirs)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${M_COMPONENT})
endfunction()
