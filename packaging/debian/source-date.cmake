# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): the times in the
# .deb are the last commit's (SOURCE_DATE_EPOCH, which cpack honours), so
# that the same commit packed at another time gives the same bytes. A
# SOURCE_DATE_EPOCH of the environment wins; outside a git checkout, without
# one, the files keep the times they were built at.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_TESSALY_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0 AND epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  endif()
endif()
