# One CTest suite over every subsystem. Each test binary is GoogleTest; its cases are
# discovered when ctest runs, so `ctest -j` spreads them over the cores.
#
# With BUILD_TESTING off nothing here needs GoogleTest: orvel_add_gtest still declares its
# program, so that a room's later lines about it hold, but leaves it out of the build. The same
# holds for the Qt windows' test programs when ORVEL_QT_TESTS is off: they are the slowest to
# compile, and `make check` runs them in its ASan+UBSan tree only.
option(ORVEL_QT_TESTS "Build and run the test programs of the Qt windows" ON)
if(BUILD_TESTING)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

set(ORVEL_TEST_ENV
    QT_QPA_PLATFORM=offscreen
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)

# The test programs that run threads of their own (or drive our threaded programs), with what
# they need: the ThreadSanitizer tree builds this target and runs `ctest -L threads`.
add_custom_target(orvel_threaded_tests)

# orvel_add_gtest(NAME [THREADS] [QT] SOURCES a.cpp b.cpp LIBS x y)
# THREADS labels the program's cases "threads" for the ThreadSanitizer run; QT marks a program
# that drives Qt windows.
function(orvel_add_gtest name)
  cmake_parse_arguments(T "THREADS;QT" "" "SOURCES;LIBS" ${ARGN})
  if(NOT BUILD_TESTING OR (T_QT AND NOT ORVEL_QT_TESTS))
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  # Built even where its folder is left out of the build (bench/ without ORVEL_BENCHMARKS).
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL OFF)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set(labels "")
  if(T_THREADS)
    set(labels LABELS threads)
    add_dependencies(orvel_threaded_tests ${name})
  endif()
  gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "${ORVEL_TEST_ENV}" TIMEOUT 120 ${labels})
endfunction()
