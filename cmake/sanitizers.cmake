# Instrumentation for the sanitizer and fuzzing build (scripts/test-sanitizers), applied to
# every target defined after this file is included.
#   LAMINODE_SANITIZE:   sanitizers for everything, e.g. "address,undefined"; every finding
#                        ends the process, so a test or fuzz run with one fails.
#   LAMINODE_BUILD_FUZZ: the libFuzzer targets under fuzz/ (clang only); the code they reach
#                        gets libFuzzer's coverage instrumentation.
if(LAMINODE_SANITIZE)
  add_compile_options(-fsanitize=${LAMINODE_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${LAMINODE_SANITIZE})
endif()
if(LAMINODE_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "LAMINODE_BUILD_FUZZ needs clang (configure with CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()
