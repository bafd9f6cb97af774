# What the Windows program imports on its first use rather than at start,
# for two reasons:
# - DLLs that are not on Windows' KnownDLLs list.  For those names Windows
#   looks in the program's own folder first, before System32: whatever a
#   stranger leaves beside numvella.exe under one of them would run as the
#   player, before main.
# - The window system's DLLs (USER32 and what brings it in: the shell's,
#   COM's, the WinRT API sets).  The skin library's helper is this same
#   program and never uses them, and setting them up is most of what a
#   start costs under Wine.
# Each is linked through a delay-import library made here from the tool
# chain's own import library, and loaded on its first use, by which time
# the program has told Windows to look in System32 alone
# (platform/library_search.h).  docs/windows.md lists them; a test reads the
# built program's import table against that list.
set(NUMVELLA_DELAY_LOADED AUTHZ comdlg32 d3d9 d3d11 dxgi DWrite dwmapi GDI32 IMM32 NETAPI32 ole32 OLEAUT32 SHCORE
    SHELL32 SHLWAPI USER32 USERENV VERSION WINMM WS2_32 WTSAPI32)
# Import libraries for several DLLs each (API sets), which take their
# DLLs' names from their members'.
set(NUMVELLA_DELAY_LOADED_SETS runtimeobject)

# A delay-import library lib<name>.a in out for dll, from its exports.
function(numvella_delay_library out name dll exports)
  list(REMOVE_DUPLICATES exports)
  list(SORT exports)
  list(JOIN exports "\n  " lines)
  file(WRITE "${out}/${name}.def.new" "LIBRARY ${dll}.dll\nEXPORTS\n  ${lines}\n")
  file(COPY_FILE "${out}/${name}.def.new" "${out}/${name}.def" ONLY_IF_DIFFERENT)
  file(REMOVE "${out}/${name}.def.new")
  if(NOT EXISTS "${out}/lib${name}.a" OR "${out}/${name}.def" IS_NEWER_THAN "${out}/lib${name}.a")
    execute_process(COMMAND "${NUMVELLA_DLLTOOL}" --input-def "${out}/${name}.def" --dllname "${dll}.dll"
                            --output-delaylib "${out}/lib${name}.a" --temp-prefix "${name}"
                    WORKING_DIRECTORY "${out}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endfunction()

# What nm, with `options`, lists of the symbols that the tool chain's import
# library lib<name>.a defines.
function(numvella_import_symbols name options out)
  get_filename_component(compiler_dir "${CMAKE_CXX_COMPILER}" DIRECTORY)
  find_file(import_${name} lib${name}.a
            PATHS /usr/x86_64-w64-mingw32/lib "${compiler_dir}/../x86_64-w64-mingw32/lib"
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  execute_process(COMMAND "${CMAKE_NM}" ${options} --defined-only "${import_${name}}"
                  OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${symbols}" PARENT_SCOPE)
endfunction()

function(numvella_delay_load target)
  find_program(NUMVELLA_DLLTOOL NAMES ${CMAKE_CXX_COMPILER_TARGET}-dlltool x86_64-w64-mingw32-dlltool REQUIRED)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/delay-load")
  file(MAKE_DIRECTORY "${out}")
  foreach(dll IN LISTS NUMVELLA_DELAY_LOADED)
    string(TOLOWER "${dll}" name)
    numvella_import_symbols("${name}" -g symbols)
    # Every function the import library names (__imp_NAME); exports by
    # ordinal alone are left out: nothing here calls one.
    string(REGEX MATCHALL "__imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
    list(TRANSFORM imports REPLACE "^__imp_" "")
    list(FILTER imports EXCLUDE REGEX "^ord_[0-9]+$")
    numvella_delay_library("${out}" "${name}" "${dll}" "${imports}")
    list(APPEND delay_libraries "${name}")
  endforeach()
  foreach(set IN LISTS NUMVELLA_DELAY_LOADED_SETS)
    numvella_import_symbols("${set}" -A symbols)
    # "...:lib<dll>s00012.o:0000000000000000 I __imp_<function>"
    string(REGEX MATCHALL "lib[A-Za-z0-9-]+s[0-9]+\\.o:[0-9a-f]+ I __imp_[A-Za-z0-9_]+" entries "${symbols}")
    set(dlls)
    foreach(entry IN LISTS entries)
      string(REGEX MATCH "^lib([A-Za-z0-9-]+)s[0-9]+\\.o:[0-9a-f]+ I __imp_([A-Za-z0-9_]+)$" _ "${entry}")
      list(APPEND dlls "${CMAKE_MATCH_1}")
      list(APPEND exports_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endforeach()
    list(REMOVE_DUPLICATES dlls)
    list(SORT dlls)
    # One archive of them all, under the import library's name; made again
    # only when one of them is.
    set(script "CREATE lib${set}.a\n")
    set(stale NOT EXISTS "${out}/lib${set}.a")
    foreach(dll IN LISTS dlls)
      numvella_delay_library("${out}" "${set}-${dll}" "${dll}" "${exports_${dll}}")
      string(APPEND script "ADDLIB lib${set}-${dll}.a\n")
      if("${out}/lib${set}-${dll}.a" IS_NEWER_THAN "${out}/lib${set}.a")
        set(stale TRUE)
      endif()
    endforeach()
    string(APPEND script "SAVE\nEND\n")
    if(${stale})
      file(REMOVE "${out}/lib${set}.a")
      file(WRITE "${out}/${set}.mri" "${script}")
      execute_process(COMMAND "${CMAKE_AR}" -M INPUT_FILE "${out}/${set}.mri" WORKING_DIRECTORY "${out}"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
    list(APPEND delay_libraries "${set}")
  endforeach()
  # Found before the tool chain's own import libraries of the same names,
  # which Qt's static libraries ask for (-ld3d9 and so on); a changed list
  # links again.
  target_link_directories(${target} BEFORE PRIVATE "${out}")
  foreach(name IN LISTS delay_libraries)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${out}/lib${name}.a")
  endforeach()
endfunction()
