# SHA256SUMS beside the packages: one line per package, "<sha-256>  <name>",
# sorted by name, in the form `sha256sum -c` reads. The file is written
# afresh with the packages, so it never names a package of an earlier build.
#
# Three ways in:
# - included by CPack as a post-build script (CPACK_POST_BUILD_SCRIPTS):
#   the packages it has just made, CPACK_PACKAGE_FILES;
# - run as a script, cmake -DSUMS=FILE -DPACKAGES=A;B -P package-sums.cmake;
# - tessaly_add_package_sums(TARGET PACKAGE_TARGET...) in a project: a target
#   that writes SHA256SUMS beside the files of the package targets (their
#   INSTALLER_FILE property), all of which lie in one folder.

set(TESSALY_PACKAGE_SUMS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# Writes SUMS for the files PACKAGES, each named by its file name.
function(tessaly_write_package_sums sums packages)
  set(lines)
  foreach(package IN LISTS packages)
    cmake_path(GET package FILENAME name)
    file(SHA256 ${package} hash)
    list(APPEND lines "${name}\n${hash}  ${name}")
  endforeach()
  list(SORT lines)
  set(text "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[^\n]*\n" "" line "${line}")
    string(APPEND text "${line}\n")
  endforeach()
  file(WRITE ${sums} "${text}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tessaly_write_package_sums("${SUMS}" "${PACKAGES}")
  return()
endif()
# CPack runs its post-build scripts on the packages where it made them,
# before it copies them into the package folder.
if(DEFINED CPACK_PACKAGE_FILES)
  tessaly_write_package_sums(${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS "${CPACK_PACKAGE_FILES}")
  return()
endif()

function(tessaly_add_package_sums target)
  set(packages)
  set(depends)
  foreach(package_target IN LISTS ARGN)
    get_target_property(file ${package_target} INSTALLER_FILE)
    if(NOT file)
      message(FATAL_ERROR "tessaly_add_package_sums(${target}): ${package_target} names no INSTALLER_FILE")
    endif()
    list(APPEND packages ${file})
    list(APPEND depends ${package_target} ${file})
  endforeach()
  list(GET packages 0 first)
  cmake_path(GET first PARENT_PATH folder)
  foreach(package IN LISTS packages)
    cmake_path(GET package PARENT_PATH package_folder)
    if(NOT package_folder STREQUAL folder)
      message(FATAL_ERROR "tessaly_add_package_sums(${target}): ${package} is not beside ${first}")
    endif()
  endforeach()
  set(sums ${folder}/SHA256SUMS)
  add_custom_command(OUTPUT ${sums}
    COMMAND ${CMAKE_COMMAND} -DSUMS=${sums} "-DPACKAGES=${packages}" -P ${TESSALY_PACKAGE_SUMS_SCRIPT}
    DEPENDS ${depends} ${TESSALY_PACKAGE_SUMS_SCRIPT}
    COMMENT "Writing ${sums}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${sums})
endfunction()
