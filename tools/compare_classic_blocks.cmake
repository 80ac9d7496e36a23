# Runs GENERATOR into the folder FRESH and fails unless every file it makes
# equals the file of the same name in the folder LAID (the ClassicBlock files
# beside the program), so that those are what the renderers make now.
file(REMOVE_RECURSE ${FRESH})
execute_process(COMMAND ${GENERATOR} ${FRESH} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed: ${rc}")
endif()
file(GLOB made RELATIVE ${FRESH} ${FRESH}/*.bin)
list(LENGTH made count)
if(NOT count EQUAL 20)
  message(FATAL_ERROR "${GENERATOR} made ${count} files, not 20")
endif()
foreach(name ${made})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FRESH}/${name} ${LAID}/${name}
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${LAID}/${name} is not what ${GENERATOR} makes now")
  endif()
endforeach()
file(REMOVE_RECURSE ${FRESH})
