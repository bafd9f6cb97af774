# What differs between the systems is written once per system, in a folder
# named after it beside the header that declares it:
#   platform/ticks.h  platform/linux/ticks.cpp  platform/win32/ticks.cpp
# NUMVELLA_SYSTEM names that folder for this build, and
#   numvella_system_sources(<target> <dir>/<name>.cpp ...)
# adds <dir>/${NUMVELLA_SYSTEM}/<name>.cpp for each (paths relative to the
# calling folder).
if(WIN32)
  set(NUMVELLA_SYSTEM win32)
else()
  set(NUMVELLA_SYSTEM linux)
endif()

function(numvella_system_sources target)
  foreach(file IN LISTS ARGN)
    get_filename_component(dir "${file}" DIRECTORY)
    get_filename_component(name "${file}" NAME)
    if(dir)
      set(dir "${dir}/")
    endif()
    set(path "${CMAKE_CURRENT_SOURCE_DIR}/${dir}${NUMVELLA_SYSTEM}/${name}")
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "${file}: no ${NUMVELLA_SYSTEM} version (${path})")
    endif()
    target_sources(${target} PRIVATE "${path}")
  endforeach()
endfunction()
