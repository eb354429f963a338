# tessaly_add_installer(TARGET APP ENGINE BUNDLE [NODE NODE_EXE] [FOLDER DIR]):
# a target that makes the per-user NSIS installer of the executable target
# APP with makensis (Debian package nsis), as DIR/Tessaly-<version>-setup.exe
# (DIR: ${CMAKE_CURRENT_BINARY_DIR} by default); its path is also the target
# property INSTALLER_FILE. The installer puts the engine BUNDLE beside the
# program as tessaly.bundle.cjs, and NODE_EXE (a file or an executable
# target), when given, as node.exe. Without makensis it says so and defines
# nothing.
#
# The registry key, value and client library by which the installer looks
# for the WebView2 runtime are read from the app's own runtime loader, so
# that both look in the same places.

set(TESSALY_INSTALLER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/tessaly-desktop.nsi)

function(tessaly_add_installer target app)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "ENGINE;NODE;FOLDER" "")
  if(NOT arg_FOLDER)
    set(arg_FOLDER ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT arg_ENGINE)
    message(FATAL_ERROR "tessaly_add_installer(${target}): no ENGINE bundle")
  endif()
  set(node_define "")
  if(arg_NODE)
    set(node_define "-DNODE_EXE=${arg_NODE}")
    if(TARGET ${arg_NODE})
      set(node_define "-DNODE_EXE=$<TARGET_FILE:${arg_NODE}>")
    endif()
  endif()
  find_program(TESSALY_MAKENSIS makensis)
  if(NOT TESSALY_MAKENSIS)
    message(STATUS "${target}: no makensis (Debian package nsis), the installer is not built")
    return()
  endif()
  set(loader_source ${PROJECT_SOURCE_DIR}/src/shell/win32/webview2_loader.cpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${loader_source})
  file(READ ${loader_source} loader_text)
  foreach(name ClientStateKey LocationValue ClientLibrary)
    if(NOT loader_text MATCHES "k${name}\\[\\] =[ \n]*L\"([^\"]*)\"")
      message(FATAL_ERROR "no k${name} in ${loader_source}: the installer's runtime check needs it")
    endif()
    string(REPLACE "\\\\" "\\" value "${CMAKE_MATCH_1}")
    set(webview2_${name} "${value}")
  endforeach()

  tessaly_read_identity(identifier identifier)
  set(installer ${arg_FOLDER}/Tessaly-${PROJECT_VERSION}-setup.exe)
  add_custom_command(OUTPUT ${installer}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${arg_FOLDER}
    COMMAND ${TESSALY_MAKENSIS} -V2 -INPUTCHARSET UTF8
      -DVERSION=${PROJECT_VERSION}
      -DIDENTIFIER=${identifier}
      -DEXE=$<TARGET_FILE:${app}>
      -DENGINE=${arg_ENGINE}
      ${node_define}
      -DICON=${PROJECT_SOURCE_DIR}/icons/icon.ico
      -DOUTFILE=${installer}
      "-DWEBVIEW2_KEY=${webview2_ClientStateKey}"
      "-DWEBVIEW2_VALUE=${webview2_LocationValue}"
      "-DWEBVIEW2_CLIENT=${webview2_ClientLibrary}"
      ${TESSALY_INSTALLER_SCRIPT}
    DEPENDS ${TESSALY_INSTALLER_SCRIPT} ${app} ${arg_ENGINE} ${arg_NODE}
    COMMENT "Making the installer ${installer}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${installer})
  set_target_properties(${target} PROPERTIES INSTALLER_FILE ${installer})
endfunction()
