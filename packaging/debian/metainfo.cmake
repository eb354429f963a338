# The package's AppStream data, /usr/share/metainfo/{identifier}.metainfo.xml,
# written at configure time from the application identity, the package's
# summary and description, and the changelog's newest entry (its version
# and date make the release).

set(TESSALY_SCREENSHOT_URL "https://tessaly.brenvik.invalid/screenshots/tessaly-demo.png" CACHE STRING
    "Where software centres fetch the app's screenshot: the picture scripts/demo.sh makes (build/demo/tessaly-demo.png), published by the maker")

tessaly_read_identity(identifier TESSALY_IDENTIFIER)
tessaly_read_identity(product_name TESSALY_PRODUCT_NAME)
tessaly_read_identity(author TESSALY_AUTHOR)
tessaly_read_identity(version TESSALY_VERSION)

set(changelog_source ${CMAKE_CURRENT_LIST_DIR}/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog_source})
file(STRINGS ${changelog_source} changelog_lines)
list(GET changelog_lines 0 newest)
if(NOT newest MATCHES "^${TESSALY_PACKAGE_NAME} \\(([^-)]+)-[^)]*\\)")
  message(FATAL_ERROR "the changelog's first line names no version of ${TESSALY_PACKAGE_NAME}: ${newest}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL TESSALY_VERSION)
  message(FATAL_ERROR "the changelog's newest entry is for ${CMAKE_MATCH_1}, the app is ${TESSALY_VERSION}")
endif()
# The newest entry's trailer: " -- name <address>  Mon, 14 Dec 2026 12:00:00 +0000".
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(day ${CMAKE_MATCH_1})
    set(month_name ${CMAKE_MATCH_2})
    set(year ${CMAKE_MATCH_3})
    break()
  endif()
endforeach()
if(NOT DEFINED year)
  message(FATAL_ERROR "no dated trailer line in ${changelog_source}")
endif()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${month_name} month)
if(month LESS 0)
  message(FATAL_ERROR "the changelog's date has no month named ${month_name}")
endif()
math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
if(month LESS 10)
  set(month 0${month})
endif()
string(REGEX REPLACE "^0" "" day ${day})
if(day LESS 10)
  set(day 0${day})
endif()
set(TESSALY_RELEASE_DATE ${year}-${month}-${day})

set(TESSALY_SUMMARY ${TESSALY_PACKAGE_SUMMARY})
# One paragraph: the package description's lines joined.
string(REPLACE "\n" " " TESSALY_DESCRIPTION "${TESSALY_PACKAGE_DESCRIPTION}")
foreach(text TESSALY_PRODUCT_NAME TESSALY_SUMMARY TESSALY_DESCRIPTION TESSALY_AUTHOR TESSALY_SCREENSHOT_URL)
  string(REPLACE "&" "&amp;" ${text} "${${text}}")
  string(REPLACE "<" "&lt;" ${text} "${${text}}")
  string(REPLACE ">" "&gt;" ${text} "${${text}}")
endforeach()

set(metainfo ${CMAKE_CURRENT_BINARY_DIR}/${TESSALY_IDENTIFIER}.metainfo.xml)
configure_file(${CMAKE_CURRENT_LIST_DIR}/metainfo.xml.in ${metainfo} @ONLY)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
