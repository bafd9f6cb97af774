# Checks that each layer of the source tree includes only itself and the
# layers below it, that the game's layers include no header of Qt Gui or Qt
# Widgets, and that the skin library the program ships includes nothing but
# its own headers and the standard library's: no Qt, no header of the
# program.  Run as a script:
#
#   cmake -DROOT=<source tree> [-DQT_HEADER_DIRS=<dir;dir>] -P tests/layering/check.cmake
#
# QT_HEADER_DIRS are the include folders of Qt Gui and Qt Widgets (their
# file names are the headers refused in the game's layers).  A quoted include
# is resolved the way the compiler would find it: beside the including file,
# from the top of the tree, or through an include folder inside the tree (a
# bare "skinh_export.h" is skin/library/<system>/skinh_export.h).  Prints
# every offending include as file:line and fails when there is any.

if(NOT ROOT)
  message(FATAL_ERROR "layering: ROOT not given")
endif()

# Each layer, and what it may include besides itself.  A layer's linux/ and
# win32/ folders are part of it.
set(layers text puzzle clock skin/library skin/loader skin/style platform ui)
set(allowed_text "")
set(allowed_puzzle text)
set(allowed_clock text)
set(allowed_skin/library "")
set(allowed_skin/loader skin/library text)
set(allowed_skin/style skin/library text)
set(allowed_platform clock text)
set(allowed_ui platform skin/loader skin/style puzzle clock text)
# The game and the loader: Qt Core only, no window, so that they read and
# test on their own.
set(windowless text puzzle clock skin/loader)
# Shipped on its own and loaded into the program: standard C++ only.
set(standalone skin/library)

set(window_headers "")
foreach(dir IN LISTS QT_HEADER_DIRS)
  file(GLOB names RELATIVE ${dir} ${dir}/*)
  list(APPEND window_headers ${names})
endforeach()

set(all_sources "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
  list(APPEND all_sources ${sources})
endforeach()
list(REMOVE_DUPLICATES all_sources)

# The layer a path of the tree belongs to (the longest layer folder it lies
# in), or "" outside every layer.
function(layer_of path result)
  set(found "")
  foreach(layer IN LISTS layers)
    string(LENGTH "${layer}" length)
    string(LENGTH "${found}" found_length)
    if(path MATCHES "^${layer}/" AND length GREATER found_length)
      set(found ${layer})
    endif()
  endforeach()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

# The files of the tree a quoted include can name.
function(resolve source included result)
  get_filename_component(dir ${source} DIRECTORY)
  set(paths "")
  if(EXISTS ${ROOT}/${dir}/${included})
    file(RELATIVE_PATH path ${ROOT} ${ROOT}/${dir}/${included})
    list(APPEND paths ${path})
  elseif(EXISTS ${ROOT}/${included})
    list(APPEND paths ${included})
  else()
    foreach(candidate IN LISTS all_sources)
      string(LENGTH "/${included}" tail_length)
      string(LENGTH "${candidate}" candidate_length)
      if(candidate_length GREATER tail_length)
        math(EXPR start "${candidate_length} - ${tail_length}")
        string(SUBSTRING "${candidate}" ${start} -1 tail)
        if(tail STREQUAL "/${included}")
          list(APPEND paths ${candidate})
        endif()
      endif()
    endforeach()
  endif()
  set(${result} "${paths}" PARENT_SCOPE)
endfunction()

set(offences "")
set(checked 0)
foreach(source IN LISTS all_sources)
  layer_of(${source} layer)
  math(EXPR checked "${checked} + 1")
  list(FIND windowless ${layer} is_windowless)
  list(FIND standalone ${layer} is_standalone)
  # One list entry a line: brackets and semicolons, which would join or
  # split CMake list entries, are neutralised first (no include has any).
  file(READ ${ROOT}/${source} content)
  string(REPLACE "[" "(" content "${content}")
  string(REPLACE "]" ")" content "${content}")
  string(REPLACE ";" "," content "${content}")
  string(REPLACE "\\" "/" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(STRIP "${line}" shown)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(included ${CMAKE_MATCH_1})
      resolve(${source} ${included} targets)
      if(NOT targets)
        # Generated headers (the forms' ui_*.h) lie outside the tree; the
        # shipped library has none.
        if(NOT is_standalone EQUAL -1)
          list(APPEND offences "${source}:${number}: ${shown}: ${layer}/ includes only its own headers")
        endif()
        continue()
      endif()
      foreach(target IN LISTS targets)
        layer_of(${target} target_layer)
        list(FIND allowed_${layer} "${target_layer}" is_allowed)
        if(NOT target_layer STREQUAL layer AND is_allowed EQUAL -1)
          if(NOT is_standalone EQUAL -1)
            list(APPEND offences "${source}:${number}: ${shown}: ${layer}/ includes only its own headers (${target})")
          else()
            list(APPEND offences
                 "${source}:${number}: ${shown}: ${layer}/ may include only ${layer}/ ${allowed_${layer}} (${target})")
          endif()
          break()
        endif()
      endforeach()
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([A-Za-z0-9_]+)(/[A-Za-z0-9_.]+)?(\\.h)?>")
      # <QWidget> and <QtWidgets/QWidget> alike; <qglobal.h> is Qt's too.
      set(dot_h "${CMAKE_MATCH_3}")
      if(CMAKE_MATCH_2)
        string(SUBSTRING "${CMAKE_MATCH_2}" 1 -1 header)
        set(module ${CMAKE_MATCH_1})
      else()
        set(header ${CMAKE_MATCH_1})
        set(module "")
      endif()
      if(NOT is_standalone EQUAL -1 AND (module MATCHES "^Qt" OR header MATCHES "^Q[A-Z]" OR
                                         (dot_h AND header MATCHES "^q[a-z0-9_]*$")))
        list(APPEND offences "${source}:${number}: ${shown}: ${layer}/ uses no Qt")
      endif()
      list(FIND window_headers ${header} is_window_header)
      if(NOT is_windowless EQUAL -1 AND (NOT is_window_header EQUAL -1 OR module MATCHES "^Qt(Gui|Widgets)$"))
        list(APPEND offences "${source}:${number}: ${shown}: ${layer}/ uses Qt Core alone")
      endif()
    endif()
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
