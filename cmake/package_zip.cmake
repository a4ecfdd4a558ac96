# CPack's External generator runs this on the staged package (CPACK_TEMPORARY_DIRECTORY)
# and writes <CPACK_PACKAGE_FILE_NAME>.zip, the same bytes in every build of one commit:
# the entries in sorted order, no folder entries, every file with the same time
# (SOURCE_DATE_EPOCH when set, else 1980-01-01 00:00:00 UTC, the earliest a ZIP holds) and
# mode (0644), and none of the extra fields (owner, access and change times) that would
# differ from one build machine to the next. Info-ZIP's zip writes it.
cmake_minimum_required(VERSION 3.25)

find_program(RYNAPI_ZIP zip REQUIRED)
find_program(RYNAPI_TOUCH touch REQUIRED)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  set(epoch 315532800)
endif()

set(staging ${CPACK_TEMPORARY_DIRECTORY})
file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${staging} ${staging}/*)
list(SORT entries)
if(NOT entries)
  message(FATAL_ERROR "nothing staged in ${staging}")
endif()
foreach(entry IN LISTS entries)
  file(CHMOD ${staging}/${entry} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
execute_process(COMMAND ${RYNAPI_TOUCH} -d @${epoch} ${entries}
  WORKING_DIRECTORY ${staging} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot set the times of the staged files")
endif()

set(zip ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip)
file(REMOVE ${zip})
# -X no extra fields, -D no folder entries; TZ=UTC, since a ZIP's time is local time.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${RYNAPI_ZIP} -X -D -9 -q ${zip} ${entries}
  WORKING_DIRECTORY ${staging} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zip failed (${rc})")
endif()
# The package is the ZIP; CPack puts the description of it that the External generator
# writes first (<name>.json) beside it.
set(CPACK_EXTERNAL_BUILT_PACKAGES ${zip})
