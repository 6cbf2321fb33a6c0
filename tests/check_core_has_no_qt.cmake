file(GLOB_RECURSE core_files
  ${SOURCE_DIR}/src/common/* ${SOURCE_DIR}/src/model/* ${SOURCE_DIR}/src/solver/*
  ${SOURCE_DIR}/src/orchestration/* ${SOURCE_DIR}/src/analyses/* ${SOURCE_DIR}/src/app/*
  ${SOURCE_DIR}/src/cli/*)
foreach(f ${core_files})
  if(f MATCHES "_qt\\.(cpp|h)$")
    continue()
  endif()
  file(STRINGS ${f} hits REGEX "#include[ \t]*[<\"](Q[A-Za-z]|qcustomplot)")
  if(hits)
    message(FATAL_ERROR "core file includes Qt: ${f}: ${hits}")
  endif()
endforeach()
