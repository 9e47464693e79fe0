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

# Clang links its sanitizer runtime into programs alone: a shared library's references to it stay
# open until a program loads the library, so --no-undefined holds for the uninstrumented trees
# only. A program that replaces the allocation functions meets clang's own in its static runtime,
# which is linked first and so is the one kept: the program links, and must see for itself that
# its replacements are not called (GCC's runtime is a shared library, which they replace).
set(ORVEL_LINK_NO_UNDEFINED -Wl,--no-undefined)
if(ORVEL_SANITIZER_FLAGS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(ORVEL_LINK_NO_UNDEFINED "")
endif()
function(orvel_replaces_allocation target)
  if(ORVEL_SANITIZER_FLAGS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_link_options(${target} PRIVATE -Wl,--allow-multiple-definition)
  endif()
endfunction()
