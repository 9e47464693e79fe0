# Checks of the installed and packaged forms, run by ctest like every other test.
set(orvel_packaging_tests ${CMAKE_CURRENT_LIST_DIR})
set(orvel_example_flags "")
if(ORVEL_SANITIZE)
  # The installed library is instrumented; its users must carry the same runtime.
  set(orvel_example_flags "-fsanitize=address,undefined")
endif()

if(TARGET qdx_ce)
  add_test(NAME packaging_qdx_ce_example
      COMMAND ${orvel_packaging_tests}/example_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
              ${CMAKE_INSTALL_LIBDIR} "${orvel_example_flags}")
  set_tests_properties(packaging_qdx_ce_example PROPERTIES
      LABELS packaging TIMEOUT 300 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
