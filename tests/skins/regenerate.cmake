# The committed skin files are what their script writes today: a colour
# changed in the script and not in the files (or in one file and not in the
# script) fails here.
#
#   cmake -DPYTHON=<python3> -DSKINS=<skin/skins> -DWORK=<scratch folder> -P regenerate.cmake

file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${PYTHON} ${SKINS}/make_skins.py ${WORK}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_skins.py failed:\n${error}")
endif()
file(GLOB written RELATIVE ${WORK} ${WORK}/*.she)
file(GLOB committed RELATIVE ${SKINS} ${SKINS}/*.she)
list(SORT written)
list(SORT committed)
if(NOT written STREQUAL committed)
  message(FATAL_ERROR "the script writes ${written}\nbut the tree holds ${committed}")
endif()
set(differ "")
foreach(name IN LISTS written)
  file(SHA256 ${WORK}/${name} made)
  file(SHA256 ${SKINS}/${name} kept)
  if(NOT made STREQUAL kept)
    list(APPEND differ ${name})
  endif()
endforeach()
if(differ)
  message(FATAL_ERROR "skin files that differ from what skin/skins/make_skins.py writes: ${differ}\n"
                      "(run it and commit the result, or mend the script)")
endif()
list(LENGTH written count)
message(STATUS "${count} skin files, each as its script writes it")
