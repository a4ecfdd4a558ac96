cmake_minimum_required(VERSION 3.25)
# A DLL built without exceptions links no unwinder: it imports no semaphore function.
# GCC's x86 start-up code registers the module's unwind tables at every load when the
# image holds an unwinder, and the unwinder's lock, a semaphore, then stays open for the
# life of the process; nothing else in these DLLs makes a semaphore.
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[ \t]CreateSemaphore[A-Za-z]*" imports "${dump}")
if(imports)
  list(REMOVE_DUPLICATES imports)
  string(STRIP "${imports}" imports)
  message(SEND_ERROR "${MODULE} imports ${imports}: it links an unwinder (something in it throws)")
endif()
