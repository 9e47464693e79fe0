# One CTest suite over every subsystem. Each test binary is GoogleTest; its cases are
# discovered when ctest runs, so `ctest -j` spreads them over the cores.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

set(ORVEL_TEST_ENV
    QT_QPA_PLATFORM=offscreen
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)

# orvel_add_gtest(NAME SOURCES a.cpp b.cpp LIBS x y)
function(orvel_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "${ORVEL_TEST_ENV}" TIMEOUT 120)
endfunction()
