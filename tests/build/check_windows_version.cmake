cmake_minimum_required(VERSION 3.25)
# A module declares the oldest Windows it runs on, VERSION (major.minor), as its subsystem
# and OS version, and the subsystem of its kind, SUBSYSTEM: "Windows GUI" for a DLL,
# "Windows CUI" for a console program.
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${MODULE}")
endif()

string(REPLACE "." ";" version "${VERSION}")
list(GET version 0 major)
list(GET version 1 minor)
foreach(check MajorSubsystemVersion=${major} MinorSubsystemVersion=${minor}
              MajorOSystemVersion=${major} MinorOSystemVersion=${minor})
  string(REPLACE "=" ";" check "${check}")
  list(GET check 0 name)
  list(GET check 1 expected)
  if(NOT dump MATCHES "${name}[ \t]+([0-9]+)")
    message(SEND_ERROR "${MODULE}: no ${name}")
  elseif(NOT CMAKE_MATCH_1 EQUAL expected)
    message(SEND_ERROR "${MODULE}: ${name} is ${CMAKE_MATCH_1}, not ${expected}")
  endif()
endforeach()
if(NOT dump MATCHES "Subsystem[ \t]+[0-9a-f]+[ \t]+\\(([^)]+)\\)")
  message(SEND_ERROR "${MODULE}: no subsystem")
elseif(NOT CMAKE_MATCH_1 STREQUAL SUBSYSTEM)
  message(SEND_ERROR "${MODULE}: subsystem ${CMAKE_MATCH_1}, not ${SUBSYSTEM}")
endif()
message(STATUS "${MODULE}: ${SUBSYSTEM}, Windows ${VERSION}")
