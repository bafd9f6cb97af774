# The layering check itself: on a copy of the source tree that it passes,
# each kind of include it refuses (one running upward or sideways, by path or
# by bare name; a window header in the game; Qt or a program header in the
# shipped skin library) must make it fail and be named in its report.
#
#   cmake -DROOT=<source tree> -DWORK=<scratch folder> -DQT_HEADER_DIRS=... -P upward_include.cmake

set(check ${CMAKE_CURRENT_LIST_DIR}/check.cmake)
file(REMOVE_RECURSE ${WORK})
foreach(layer text puzzle clock skin platform ui)
  file(COPY ${ROOT}/${layer} DESTINATION ${WORK}/tree FILES_MATCHING PATTERN "*.h" PATTERN "*.cpp")
endforeach()

function(run_check tree result output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} "-DQT_HEADER_DIRS=${QT_HEADER_DIRS}" -P ${check}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${status} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

run_check(${WORK}/tree status output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the unchanged copy fails the check:\n${output}")
endif()

# Each case: a file, the line added to its end, what the report must name.
set(cases
  "puzzle/check.h|#include \"ui/program.h\"|puzzle/check.h"
  "clock/countdown.cpp|#include \"platform/ticks.h\"|clock/countdown.cpp"
  "platform/linux/ticks.cpp|#  include \"puzzle/deal.h\"|platform/linux/ticks.cpp"
  "text/text.h|#include \"clock/countdown.h\"|text/text.h"
  "puzzle/deal.cpp|#include <QWidget>|puzzle/deal.cpp"
  "clock/countdown.h|#include <QtGui/QColor>|clock/countdown.h"
  "skin/loader/loader.cpp|#include <QImage>|skin/loader/loader.cpp"
  "platform/fonts.cpp|#include \"skin/style/skin_style.h\"|platform/fonts.cpp"
  "skin/style/skin_style.cpp|#include \"skin/loader/skin_library.h\"|skin/style/skin_style.cpp"
  # By bare name, found the way the compiler finds it.
  "clock/countdown.cpp|#include \"window_system.h\"|clock/countdown.cpp"
  "skin/library/host.h|#include \"skin_style.h\"|skin/library/host.h"
  # The shipped library: standard C++ and its own headers, nothing else.
  "skin/library/skinh_el.cpp|#include <QString>|skin/library/skinh_el.cpp"
  "skin/library/skin_format.h|#include <QtCore/qglobal.h>|skin/library/skin_format.h"
  "skin/library/linux/host.cpp|#include <qglobal.h>|skin/library/linux/host.cpp"
  "skin/library/skin_format.cpp|#include \"text/text.h\"|skin/library/skin_format.cpp"
  "skin/library/win32/host.cpp|#include \"generated_elsewhere.h\"|skin/library/win32/host.cpp")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 line)
  list(GET parts 2 named)
  file(REMOVE_RECURSE ${WORK}/changed)
  file(COPY ${WORK}/tree/ DESTINATION ${WORK}/changed)
  file(APPEND ${WORK}/changed/${file} "\n${line}\n")
  run_check(${WORK}/changed status output)
  if(status EQUAL 0)
    message(FATAL_ERROR "the check let through ${line} in ${file}")
  endif()
  string(FIND "${output}" "${named}:" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check failed for ${line} in ${file} without naming it:\n${output}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
message(STATUS "The layering check refuses every upward include it was shown")
