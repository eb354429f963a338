# The engine bundle a production build's packages carry: the cache variable
# TESSALY_ENGINE_BUNDLE (the maker's tessaly.bundle.cjs; relative paths are
# relative to the project folder), and tessaly_engine_bundle(OUT_VAR), which
# sets OUT_VAR to its absolute path or fails the configuration, as a missing
# built UI folder does.

set(TESSALY_ENGINE_BUNDLE "" CACHE FILEPATH
    "The engine bundle (tessaly.bundle.cjs) a production build's packages carry")

function(tessaly_engine_bundle out_var)
  if(TESSALY_ENGINE_BUNDLE STREQUAL "")
    message(FATAL_ERROR
      "TESSALY_PRODUCTION is ON but no engine bundle is named: the packages carry the engine, so "
      "set TESSALY_ENGINE_BUNDLE to the engine's tessaly.bundle.cjs (to try the packages with the "
      "sample engine: -DTESSALY_ENGINE_BUNDLE=tools/sample-engine/tessaly.bundle.cjs).")
  endif()
  cmake_path(ABSOLUTE_PATH TESSALY_ENGINE_BUNDLE BASE_DIRECTORY ${PROJECT_SOURCE_DIR} NORMALIZE
             OUTPUT_VARIABLE bundle)
  if(NOT EXISTS "${bundle}" OR IS_DIRECTORY "${bundle}")
    message(FATAL_ERROR "TESSALY_ENGINE_BUNDLE names no file: ${bundle}")
  endif()
  set(${out_var} "${bundle}" PARENT_SCOPE)
endfunction()
