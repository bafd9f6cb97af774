# Checks that each layer of the source tree includes only the layers below
# it, and that the layers without windows include no header of Qt Gui or Qt
# Widgets.  Run as a script:
#
#   cmake -DROOT=<source tree> [-DQT_HEADER_DIRS=<dir;dir>] -P tests/layering/check.cmake
#
# QT_HEADER_DIRS are the include folders of Qt Gui and Qt Widgets (their
# file names are the headers refused below platform/).  Prints every
# offending include as file:line and fails when there is any.

if(NOT ROOT)
  message(FATAL_ERROR "layering: ROOT not given")
endif()

# What each folder may include besides itself.
set(allowed_text "")
set(allowed_puzzle text)
set(allowed_clock text)
set(allowed_platform clock text)
set(allowed_ui platform puzzle clock text)
set(layers text puzzle clock platform ui)
# Qt Core only: no window, so that they read and test on their own.
set(windowless text puzzle clock)

set(window_headers "")
foreach(dir IN LISTS QT_HEADER_DIRS)
  file(GLOB names RELATIVE ${dir} ${dir}/*)
  list(APPEND window_headers ${names})
endforeach()

set(offences "")
set(checked 0)
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${ROOT}/${source} lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z_]+)/")
        set(target ${CMAKE_MATCH_1})
        list(FIND layers ${target} is_layer)
        list(FIND allowed_${layer} ${target} is_allowed)
        if(NOT is_layer EQUAL -1 AND NOT target STREQUAL layer AND is_allowed EQUAL -1)
          string(STRIP "${line}" line)
          list(APPEND offences "${source}:${number}: ${line}: ${layer}/ may include only ${layer}/ ${allowed_${layer}}")
        endif()
      elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([A-Za-z0-9_]+)(/[A-Za-z0-9_]+)?>")
        # <QWidget> and <QtWidgets/QWidget> alike.
        if(CMAKE_MATCH_2)
          string(SUBSTRING "${CMAKE_MATCH_2}" 1 -1 header)
          set(module ${CMAKE_MATCH_1})
        else()
          set(header ${CMAKE_MATCH_1})
          set(module "")
        endif()
        list(FIND windowless ${layer} is_windowless)
        list(FIND window_headers ${header} is_window_header)
        if(NOT is_windowless EQUAL -1 AND (NOT is_window_header EQUAL -1 OR module MATCHES "^Qt(Gui|Widgets)$"))
          string(STRIP "${line}" line)
          list(APPEND offences "${source}:${number}: ${line}: ${layer}/ uses Qt Core alone")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "layering: no sources under ${ROOT}")
endif()
if(offences)
  list(JOIN offences "\n" text)
  message(FATAL_ERROR "Includes against the layering:\n${text}")
endif()
message(STATUS "Layering kept: ${checked} files")
