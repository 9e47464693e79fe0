# Checks of the installed and packaged forms, run by ctest like every other test.
set(orvel_packaging_tests ${CMAKE_CURRENT_LIST_DIR})
# An instrumented library needs its users built with the same compiler and runtime.
set(orvel_example_flags "${CMAKE_C_FLAGS}")
if(ORVEL_SANITIZER_FLAGS)
  string(APPEND orvel_example_flags " ${ORVEL_SANITIZER_FLAGS}")
endif()

if(TARGET qdx_ce)
  add_test(NAME packaging_qdx_ce_example
      COMMAND ${orvel_packaging_tests}/example_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
              ${CMAKE_INSTALL_LIBDIR} "${orvel_example_flags}")
  set_tests_properties(packaging_qdx_ce_example PROPERTIES
      LABELS packaging TIMEOUT 300
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;CC=${CMAKE_C_COMPILER}")
endif()

# No built or installed program or library searches the current folder for its libraries.
add_test(NAME packaging_run_paths COMMAND ${orvel_packaging_tests}/run_paths_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(packaging_run_paths PROPERTIES LABELS packaging TIMEOUT 300)

# orvel-rapi's maintainer scripts, run in a mount namespace (as root; skipped otherwise).
add_test(NAME packaging_rapi_maintainer_scripts
    COMMAND ${orvel_packaging_tests}/rapi_maintainer_scripts_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(packaging_rapi_maintainer_scripts PROPERTIES LABELS packaging SKIP_RETURN_CODE 77 TIMEOUT 60)

# The Debian packages take a while to build and carry no sanitizer runtime, so they are checked
# in the normal build only: one test builds them, three inspect, run and lint them.
if(NOT ORVEL_SANITIZER_FLAGS)
  set(orvel_debs ${CMAKE_BINARY_DIR}/packaging/debs)
  add_test(NAME packaging_debs_build
      COMMAND ${orvel_packaging_tests}/debs_build.sh ${CMAKE_BINARY_DIR} ${orvel_debs})
  set_tests_properties(packaging_debs_build PROPERTIES
      FIXTURES_SETUP orvel_debs LABELS "packaging;debs" TIMEOUT 600)
  add_test(NAME packaging_debs_contents
      COMMAND ${orvel_packaging_tests}/debs_contents_test.sh ${orvel_debs} ${CMAKE_INSTALL_LIBDIR})
  add_test(NAME packaging_debs_smoke
      COMMAND ${orvel_packaging_tests}/debs_smoke_test.sh ${CMAKE_SOURCE_DIR} ${orvel_debs}
              ${CMAKE_INSTALL_LIBDIR})
  add_test(NAME packaging_debs_lintian
      COMMAND ${orvel_packaging_tests}/debs_lintian_test.sh ${orvel_debs})
  set_tests_properties(packaging_debs_contents packaging_debs_smoke packaging_debs_lintian
      PROPERTIES FIXTURES_REQUIRED orvel_debs LABELS "packaging;debs" TIMEOUT 300)
  # lintian unpacks and checks all nine packages: a few minutes on a busy machine.
  set_tests_properties(packaging_debs_lintian PROPERTIES TIMEOUT 600)
endif()
