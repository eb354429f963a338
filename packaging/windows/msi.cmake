# tessaly_add_msi(TARGET APP ENGINE BUNDLE [NODE NODE_EXE] [FOLDER DIR] [VERSION X.Y.Z]):
# a target that makes the per-machine Windows Installer package of the
# executable target APP with wixl (Debian package wixl), as
# DIR/Tessaly-<version>.msi (DIR: ${CMAKE_CURRENT_BINARY_DIR} by default);
# its path is also the target property INSTALLER_FILE. The package puts the
# engine BUNDLE beside the program as tessaly.bundle.cjs, and NODE_EXE (a
# file or an executable target), when given, as node.exe. VERSION is the
# identity's version unless given (the tests build an older package to
# upgrade from). Without wixl or msibuild it says so and defines nothing.
#
# The WiX source (tessaly-desktop.wxs.in) is written when the build is
# configured, from the application identity (cmake/application-identity.cmake)
# and the registry key and value by which the app's own runtime loader finds
# the WebView2 runtime. Its codes:
# - the UpgradeCode, the one constant below, the same for every version, by
#   which a newer package finds and replaces an older one;
# - the ProductCode, one per version, and each component's code, one per
#   component, both made from the UpgradeCode (name-based UUIDs), so that
#   the same version always has the same codes;
# - the PackageCode, made when the package is built from its version and the
#   SHA-256 of the files it carries: another package, another code; the
#   same files, the same package.
#
# Run as a script (cmake -DWIXL=... -P msi.cmake), it makes the package: see
# the end of this file.

set(TESSALY_MSI_UPGRADE_CODE "9DF921D2-06A5-4B5A-A609-18177A5231D2")
set(TESSALY_MSI_SOURCE ${CMAKE_CURRENT_LIST_DIR}/tessaly-desktop.wxs.in)
set(TESSALY_MSI_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# Sets OUT to the name-based code of NAME under the UpgradeCode, in capitals
# as Windows Installer writes its codes.
function(tessaly_msi_code name out)
  string(UUID code NAMESPACE ${TESSALY_MSI_UPGRADE_CODE} NAME "${name}" TYPE SHA1 UPPER)
  set(${out} ${code} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  # -DWIXL= -DMSIBUILD= [-DFAKETIME=] -DSOURCE= (the written .wxs) -DOUTPUT=
  # -DVERSION= -DPRODUCT_NAME= -DMANUFACTURER= -DEXE= -DENGINE= -DICON=
  # [-DNODE_EXE=] [-DSOURCE_TREE=]: the package.
  #
  # wixl (0.101) writes three things of its own into a package: the time it
  # runs at (the summary's creation and save times), the carried files'
  # modification times (in the cabinet) and a random PackageCode (the
  # summary's revision number). So that the same files make the same bytes,
  # the files are copied into a folder of their own, dated at
  # SOURCE_DATE_EPOCH (the last commit's time, when the environment sets
  # none), wixl runs with its clock stopped at that time (faketime), and
  # msibuild then writes the PackageCode, made from the version and the
  # files' SHA-256. Without faketime or a date the package is made all the
  # same, with the time of the build.
  set(staging ${OUTPUT}.files)
  file(REMOVE_RECURSE ${staging})
  file(MAKE_DIRECTORY ${staging})
  set(fingerprint "${VERSION}")
  set(defines)
  foreach(entry IN ITEMS "Exe=tessaly-desktop.exe=${EXE}" "Engine=tessaly.bundle.cjs=${ENGINE}"
                         "Icon=icon.ico=${ICON}" "NodeExe=node.exe=${NODE_EXE}")
    string(REGEX MATCH "^([^=]*)=([^=]*)=(.*)$" _ "${entry}")
    set(variable ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    set(path "${CMAKE_MATCH_3}")
    if(path STREQUAL "")
      continue()
    endif()
    file(COPY_FILE ${path} ${staging}/${name})
    file(SHA256 ${path} hash)
    string(APPEND fingerprint ";${name};${hash}")
    list(APPEND defines -D ${variable}=${name})
  endforeach()
  tessaly_msi_code("package;${fingerprint}" package_code)

  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(epoch STREQUAL "" AND SOURCE_TREE)
    execute_process(COMMAND git -C ${SOURCE_TREE} log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  set(clock)
  if(epoch MATCHES "^[0-9]+$" AND FAKETIME)
    file(GLOB staged ${staging}/*)
    execute_process(COMMAND touch -m -d @${epoch} ${staged} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "could not date the files in ${staging}")
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
    string(TIMESTAMP date "%Y-%m-%d %H:%M:%S" UTC)
    set(clock ${CMAKE_COMMAND} -E env TZ=UTC ${FAKETIME} -f "${date}")
  else()
    message(STATUS "no faketime or no SOURCE_DATE_EPOCH: ${OUTPUT} carries the time it is made at")
  endif()
  execute_process(COMMAND ${clock} ${WIXL} --arch x64 ${defines} -o ${OUTPUT} ${SOURCE}
                  WORKING_DIRECTORY ${staging} RESULT_VARIABLE status)
  if(status EQUAL 0)
    execute_process(COMMAND ${MSIBUILD} ${OUTPUT} -s ${PRODUCT_NAME} ${MANUFACTURER} "x64;1033"
                            "{${package_code}}"
                    RESULT_VARIABLE status)
  endif()
  file(REMOVE_RECURSE ${staging})
  if(NOT status EQUAL 0)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "making ${OUTPUT} from ${SOURCE} failed (${status})")
  endif()
  return()
endif()

function(tessaly_add_msi target app)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "ENGINE;NODE;FOLDER;VERSION" "")
  if(NOT arg_FOLDER)
    set(arg_FOLDER ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT arg_ENGINE)
    message(FATAL_ERROR "tessaly_add_msi(${target}): no ENGINE bundle")
  endif()
  find_program(TESSALY_WIXL wixl)
  find_program(TESSALY_MSIBUILD msibuild)
  if(NOT TESSALY_WIXL OR NOT TESSALY_MSIBUILD)
    message(STATUS "${target}: no wixl or msibuild (Debian packages wixl, msitools), the MSI is not built")
    return()
  endif()
  find_program(TESSALY_FAKETIME faketime)

  tessaly_read_identity(product_name MSI_PRODUCT_NAME)
  tessaly_read_identity(author MSI_MANUFACTURER)
  tessaly_read_identity(identifier MSI_IDENTIFIER)
  tessaly_read_identity(version MSI_VERSION)
  if(arg_VERSION)
    set(MSI_VERSION ${arg_VERSION})
  endif()
  if(NOT MSI_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "tessaly_add_msi(${target}): ${MSI_VERSION} is not a version Windows Installer compares")
  endif()
  set(MSI_UPGRADE_CODE ${TESSALY_MSI_UPGRADE_CODE})
  tessaly_msi_code("product;${MSI_VERSION}" MSI_PRODUCT_CODE)
  foreach(component PROGRAM ENGINE NODE)
    tessaly_msi_code("component;${component}" MSI_${component}_COMPONENT)
  endforeach()
  set(MSI_RUNTIME_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/")

  set(loader_source ${PROJECT_SOURCE_DIR}/src/shell/win32/webview2_loader.cpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${loader_source})
  file(READ ${loader_source} loader_text)
  foreach(name ClientStateKey LocationValue)
    if(NOT loader_text MATCHES "k${name}\\[\\] =[ \n]*L\"([^\"]*)\"")
      message(FATAL_ERROR "no k${name} in ${loader_source}: the MSI's runtime check needs it")
    endif()
    string(REPLACE "\\\\" "\\" value "${CMAKE_MATCH_1}")
    set(webview2_${name} "${value}")
  endforeach()
  set(MSI_WEBVIEW2_KEY "${webview2_ClientStateKey}")
  set(MSI_WEBVIEW2_VALUE "${webview2_LocationValue}")

  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}.wxs)
  configure_file(${TESSALY_MSI_SOURCE} ${source} @ONLY)

  set(node_define "")
  if(arg_NODE)
    set(node_define "-DNODE_EXE=${arg_NODE}")
    if(TARGET ${arg_NODE})
      set(node_define "-DNODE_EXE=$<TARGET_FILE:${arg_NODE}>")
    endif()
  endif()
  set(package ${arg_FOLDER}/${MSI_PRODUCT_NAME}-${MSI_VERSION}.msi)
  add_custom_command(OUTPUT ${package}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${arg_FOLDER}
    COMMAND ${CMAKE_COMMAND} -DWIXL=${TESSALY_WIXL} -DMSIBUILD=${TESSALY_MSIBUILD}
            -DFAKETIME=${TESSALY_FAKETIME} -DSOURCE_TREE=${PROJECT_SOURCE_DIR}
            -DSOURCE=${source} -DOUTPUT=${package} -DVERSION=${MSI_VERSION}
            -DPRODUCT_NAME=${MSI_PRODUCT_NAME} -DMANUFACTURER=${MSI_MANUFACTURER}
            -DEXE=$<TARGET_FILE:${app}> -DENGINE=${arg_ENGINE}
            -DICON=${PROJECT_SOURCE_DIR}/icons/icon.ico ${node_define}
            -P ${TESSALY_MSI_SCRIPT}
    DEPENDS ${source} ${TESSALY_MSI_SCRIPT} ${app} ${arg_ENGINE} ${arg_NODE} ${PROJECT_SOURCE_DIR}/icons/icon.ico
    COMMENT "Making the MSI ${package}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${package})
  set_target_properties(${target} PROPERTIES INSTALLER_FILE ${package})
endfunction()
