# widl writes the header of an imported IDL file as a system include
# (#include <automation_base.h>), which only an extra -I finds. The generated header
# includes it as a header of its own folder instead, as a header beside it is included:
# then a client compiles with the header's folder on the include path, or with none.
#   cmake -DHEADER=<rynapi.h> -DIMPORT=automation_base.h -P quoted_import.cmake
cmake_minimum_required(VERSION 3.25)

file(READ ${HEADER} text)
string(FIND "${text}" "#include <${IMPORT}>" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${HEADER} does not include <${IMPORT}>; widl's way of writing imports has changed")
endif()
string(REPLACE "#include <${IMPORT}>" "#include \"${IMPORT}\"" text "${text}")
file(WRITE ${HEADER} "${text}")
