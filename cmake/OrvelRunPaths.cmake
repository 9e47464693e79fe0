# orvel_origin_run_path(TARGET TO_LIBDIR [LIBRARIES lib...])
# Gives a program the one run path it has when installed, "$ORIGIN/TO_LIBDIR", in the build
# tree as well. CMake's own install-time rewrite would pad the build tree's run path with empty
# entries, and the loader reads an empty entry as the current folder: a program started from a
# folder holding a planted library would load it. So the build tree mirrors the installed
# layout instead: links to LIBRARIES (the program's shared libraries, linked or loaded by name)
# are made where the run path points.
function(orvel_origin_run_path target to_libdir)
  cmake_parse_arguments(R "" "" "LIBRARIES" ${ARGN})
  set_target_properties(${target} PROPERTIES
      BUILD_WITH_INSTALL_RPATH ON
      INSTALL_RPATH "$ORIGIN/${to_libdir}")
  if(NOT R_LIBRARIES)
    return()
  endif()
  get_target_property(home ${target} BINARY_DIR)
  set(staged ${home}/${to_libdir})
  set(commands COMMAND ${CMAKE_COMMAND} -E make_directory ${staged})
  foreach(lib IN LISTS R_LIBRARIES)
    list(APPEND commands
        COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${lib}> ${staged}/$<TARGET_SONAME_FILE_NAME:${lib}>
        COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${lib}> ${staged}/$<TARGET_LINKER_FILE_NAME:${lib}>)
  endforeach()
  add_custom_target(${target}_run_path_links ${commands} VERBATIM)
  add_dependencies(${target}_run_path_links ${R_LIBRARIES})
  add_dependencies(${target} ${target}_run_path_links)
endfunction()
