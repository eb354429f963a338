cmake_policy(VERSION 3.25)
# Fails when one of EXECUTABLES imports a DLL that Windows does not ship
# (a C++ runtime, libgcc, winpthreads): those must be linked in statically.
set(system_dlls
  kernel32.dll msvcrt.dll ucrtbase.dll user32.dll advapi32.dll shell32.dll
  ole32.dll oleaut32.dll ws2_32.dll gdi32.dll comdlg32.dll bcrypt.dll)

foreach(executable IN LISTS EXECUTABLES)
  execute_process(COMMAND ${OBJDUMP} -p ${executable}
                  OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read the imports of ${executable}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
  if(NOT imports)
    message(FATAL_ERROR "no imports found in ${executable}: the check reads nothing")
  endif()
  foreach(line IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${line}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll IN_LIST system_dlls AND NOT dll MATCHES "^api-ms-win-")
      message(FATAL_ERROR "${executable} imports ${dll}, which Windows does not provide")
    endif()
    message(STATUS "${executable}: ${dll}")
  endforeach()
endforeach()
