# Included right after project() in the Windows cross build: makes the host's
# header-only nlohmann JSON and the GoogleTest sources available to the cross
# compiler without putting the host's /usr/include (glibc) on its path.
# find_package() looks in CMAKE_FIND_PACKAGE_REDIRECTS_DIR before anywhere else.

include("${CMAKE_CURRENT_LIST_DIR}/mingw-type-info-equality.cmake")

find_path(TESSALY_HOST_JSON_INCLUDE_DIR nlohmann/json.hpp
          PATHS /usr/include /usr/local/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
          DOC "Host include directory that holds nlohmann/json.hpp")
find_file(TESSALY_HOST_JSON_VERSION_FILE nlohmann_jsonConfigVersion.cmake
          PATHS /usr/share/cmake/nlohmann_json /usr/lib/cmake/nlohmann_json
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT TESSALY_HOST_JSON_INCLUDE_DIR OR NOT TESSALY_HOST_JSON_VERSION_FILE)
  message(FATAL_ERROR "nlohmann JSON not found on the host (Debian: nlohmann-json3-dev)")
endif()

# An include directory that holds the nlohmann folder and nothing else.
set(_tessaly_json_include "${CMAKE_BINARY_DIR}/cross-deps/include")
file(MAKE_DIRECTORY "${_tessaly_json_include}")
file(CREATE_LINK "${TESSALY_HOST_JSON_INCLUDE_DIR}/nlohmann"
     "${_tessaly_json_include}/nlohmann" SYMBOLIC)
configure_file("${TESSALY_HOST_JSON_VERSION_FILE}"
               "${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/nlohmann_json-config-version.cmake" COPYONLY)
file(WRITE "${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/nlohmann_json-config.cmake" "
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES \"${_tessaly_json_include}\")
endif()
")

if(NOT DEFINED TESSALY_BUILD_TESTS OR TESSALY_BUILD_TESTS)
  set(TESSALY_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest sources built for the cross build (Debian: googletest)")
  if(NOT EXISTS "${TESSALY_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "GoogleTest sources not found in ${TESSALY_GOOGLETEST_SOURCE_DIR}")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory("${TESSALY_GOOGLETEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  # The targets exist now (GTest::gtest, GTest::gtest_main); find_package only
  # has to say so.
  file(WRITE "${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake" "set(GTest_FOUND TRUE)\n")
endif()
