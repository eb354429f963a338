# One place for the warning set every target of ours uses.
add_library(tessaly_warnings INTERFACE)
target_compile_options(tessaly_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
  -Wimplicit-fallthrough)
if(TESSALY_WARNINGS_AS_ERRORS)
  target_compile_options(tessaly_warnings INTERFACE -Werror)
endif()
