# A yardstick built for Windows is linked as the game is: everything static,
# unused sections dropped, stripped, and the same one plugin from Qt, so the
# two differ only in what the programs themselves do.
function(numvella_link_like_the_game target)
  if(NOT WIN32)
    return()
  endif()
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  target_link_options(${target} PRIVATE -static -Wl,--gc-sections -s)
  qt_import_plugins(${target}
    INCLUDE_BY_TYPE platforms Qt6::QWindowsIntegrationPlugin
    EXCLUDE_BY_TYPE styles imageformats)
endfunction()
