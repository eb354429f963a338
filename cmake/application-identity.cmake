# The application's identity as the program has it (the fields of
# build_application_context in src/core/context/application_context.cpp,
# and its kVersion), for the files the build writes beside the program: the
# Windows version block and the AppStream data of the Linux package. Read
# from the source, so that nothing is written twice.

set(TESSALY_IDENTITY_SOURCE ${PROJECT_SOURCE_DIR}/src/core/context/application_context.cpp)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${TESSALY_IDENTITY_SOURCE})

# Sets OUT to the text of the identity's field FIELD (`.FIELD = "..."`);
# FIELD version reads kVersion and checks that it is the project's version.
function(tessaly_read_identity field out)
  file(READ ${TESSALY_IDENTITY_SOURCE} text)
  if(field STREQUAL "version")
    if(NOT text MATCHES "kVersion = \"([^\"]*)\"")
      message(FATAL_ERROR "no kVersion in ${TESSALY_IDENTITY_SOURCE}")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
      message(FATAL_ERROR "the identity's version ${CMAKE_MATCH_1} differs from the project version ${PROJECT_VERSION}")
    endif()
  elseif(NOT text MATCHES "\\.${field} = \"([^\"]*)\"")
    message(FATAL_ERROR "no .${field} in ${TESSALY_IDENTITY_SOURCE}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
