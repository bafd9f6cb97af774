# The DLLs the Windows program needs that are not on Windows' KnownDLLs
# list.  For those names Windows looks in the program's own folder first,
# before System32: whatever a stranger leaves beside numvella.exe under one
# of them would run as the player, before main.  So none is imported at
# start: each is linked through a delay-import library made here from the
# tool chain's own import library, and loaded on its first use, by which
# time the program has told Windows to look in System32 alone
# (platform/library_search.h).  docs/windows.md lists them; a test reads the
# built program's import table against that list.
set(NUMVELLA_DELAY_LOADED AUTHZ d3d9 d3d11 dxgi DWrite dwmapi NETAPI32 USERENV VERSION WINMM WTSAPI32)

function(numvella_delay_load target)
  find_program(NUMVELLA_DLLTOOL NAMES ${CMAKE_CXX_COMPILER_TARGET}-dlltool x86_64-w64-mingw32-dlltool REQUIRED)
  get_filename_component(compiler_dir "${CMAKE_CXX_COMPILER}" DIRECTORY)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/delay-load")
  file(MAKE_DIRECTORY "${out}")
  foreach(dll IN LISTS NUMVELLA_DELAY_LOADED)
    string(TOLOWER "${dll}" name)
    find_file(import_${name} lib${name}.a
              PATHS /usr/x86_64-w64-mingw32/lib "${compiler_dir}/../x86_64-w64-mingw32/lib"
              NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    execute_process(COMMAND "${CMAKE_NM}" -g --defined-only "${import_${name}}"
                    OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    # Every function the import library names (__imp_NAME); exports by
    # ordinal alone are left out: nothing here calls one.
    string(REGEX MATCHALL "__imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
    list(TRANSFORM imports REPLACE "^__imp_" "")
    list(FILTER imports EXCLUDE REGEX "^ord_[0-9]+$")
    list(REMOVE_DUPLICATES imports)
    list(SORT imports)
    list(JOIN imports "\n  " exports)
    file(WRITE "${out}/${name}.def.new" "LIBRARY ${dll}.dll\nEXPORTS\n  ${exports}\n")
    file(COPY_FILE "${out}/${name}.def.new" "${out}/${name}.def" ONLY_IF_DIFFERENT)
    file(REMOVE "${out}/${name}.def.new")
    if(NOT EXISTS "${out}/lib${name}.a" OR "${out}/${name}.def" IS_NEWER_THAN "${out}/lib${name}.a")
      execute_process(COMMAND "${NUMVELLA_DLLTOOL}" --input-def "${out}/${name}.def" --dllname "${dll}.dll"
                              --output-delaylib "${out}/lib${name}.a" --temp-prefix "${name}"
                      WORKING_DIRECTORY "${out}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()
  # Found before the tool chain's own import libraries of the same names,
  # which Qt's static libraries ask for (-ld3d9 and so on).
  target_link_directories(${target} BEFORE PRIVATE "${out}")
endfunction()
