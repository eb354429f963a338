# g++ 12 in C++23 mode emits std::type_info::operator== inline (a COMDAT
# copy in each object that calls it), while the static libstdc++ also defines
# it out of line, as an ordinary symbol, in tinfo.o (GCC bug 110572, fixed in
# 13.3). Both are the same function, but the linker sees two definitions.
#
# Rather than let the linker accept every duplicate (which would hide two
# definitions of one of our own symbols), the build links against a copy of
# libstdc++.a whose tinfo.o defines that one symbol weakly: the inline copy
# wins where there is one, and the library's serves where there is none.
# Included right after project() in the Windows cross build.

set(_tessaly_symbol _ZNKSt9type_infoeqERKS_)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.a
                OUTPUT_VARIABLE _tessaly_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT IS_ABSOLUTE "${_tessaly_libstdcxx}" OR NOT EXISTS "${_tessaly_libstdcxx}")
  message(FATAL_ERROR "the static libstdc++ of ${CMAKE_CXX_COMPILER} was not found")
endif()

set(_tessaly_work "${CMAKE_BINARY_DIR}/libstdcxx-weak-type-info")
file(REMOVE_RECURSE "${_tessaly_work}")
file(MAKE_DIRECTORY "${_tessaly_work}/objects")
execute_process(COMMAND ${CMAKE_AR} x "${_tessaly_libstdcxx}" tinfo.o
                WORKING_DIRECTORY "${_tessaly_work}/objects" RESULT_VARIABLE _tessaly_status)
execute_process(COMMAND ${CMAKE_NM} "${_tessaly_work}/objects/tinfo.o"
                OUTPUT_VARIABLE _tessaly_symbols RESULT_VARIABLE _tessaly_nm_status)
if(NOT _tessaly_status EQUAL 0 OR NOT _tessaly_nm_status EQUAL 0)
  message(FATAL_ERROR "cannot read tinfo.o of ${_tessaly_libstdcxx}")
endif()

if(_tessaly_symbols MATCHES " T ${_tessaly_symbol}\n")
  file(COPY_FILE "${_tessaly_libstdcxx}" "${_tessaly_work}/libstdc++.a")
  execute_process(COMMAND ${CMAKE_OBJCOPY} --weaken-symbol=${_tessaly_symbol} tinfo.o
                  WORKING_DIRECTORY "${_tessaly_work}/objects" RESULT_VARIABLE _tessaly_status)
  if(_tessaly_status EQUAL 0)
    execute_process(COMMAND ${CMAKE_AR} r "${_tessaly_work}/libstdc++.a" tinfo.o
                    WORKING_DIRECTORY "${_tessaly_work}/objects" RESULT_VARIABLE _tessaly_status)
  endif()
  if(NOT _tessaly_status EQUAL 0)
    message(FATAL_ERROR "cannot make the copy of libstdc++.a with a weak ${_tessaly_symbol}")
  endif()
  # -L paths given here come before the compiler's own: -lstdc++ finds the copy.
  add_link_options("-L${_tessaly_work}")
endif()
