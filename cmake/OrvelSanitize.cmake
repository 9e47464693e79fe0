# ORVEL_SANITIZE: the one switch for the instrumented trees.
#   address  AddressSanitizer and UndefinedBehaviorSanitizer (ON means the same)
#   thread   ThreadSanitizer
#   fuzzer   clang only: address and undefined, with libFuzzer coverage, and the fuzz targets
# ORVEL_SANITIZER_FLAGS holds the -fsanitize flag for code built outside this tree against it.
set(ORVEL_SANITIZE "" CACHE STRING "Sanitizers to build with: address (or ON), thread, fuzzer, or empty")
set_property(CACHE ORVEL_SANITIZE PROPERTY STRINGS "" address thread fuzzer)

set(ORVEL_SANITIZER_FLAGS "")
set(orvel_sanitize_compile_extra "")
if(ORVEL_SANITIZE STREQUAL "ON" OR ORVEL_SANITIZE STREQUAL "address")
  set(ORVEL_SANITIZER_FLAGS -fsanitize=address,undefined)
  set(orvel_sanitize_compile_extra -fno-sanitize-recover=all)
elseif(ORVEL_SANITIZE STREQUAL "thread")
  set(ORVEL_SANITIZER_FLAGS -fsanitize=thread)
elseif(ORVEL_SANITIZE STREQUAL "fuzzer")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORVEL_SANITIZE=fuzzer needs clang (CC=clang CXX=clang++)")
  endif()
  set(ORVEL_SANITIZER_FLAGS -fsanitize=address,undefined)
  # Coverage for everything the fuzz targets reach; each target links libFuzzer's main itself.
  set(orvel_sanitize_compile_extra -fno-sanitize-recover=all -fsanitize=fuzzer-no-link)
elseif(ORVEL_SANITIZE AND NOT ORVEL_SANITIZE STREQUAL "OFF")
  message(FATAL_ERROR "ORVEL_SANITIZE: unknown value '${ORVEL_SANITIZE}' (address, thread or fuzzer)")
endif()

if(ORVEL_SANITIZER_FLAGS)
  add_compile_options(${ORVEL_SANITIZER_FLAGS} ${orvel_sanitize_compile_extra} -fno-omit-frame-pointer)
  add_link_options(${ORVEL_SANITIZER_FLAGS})
endif()
