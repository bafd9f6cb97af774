# The Windows program: a GUI executable (no console) with its icon and version
# information, and what a player's copy holds beside it.  `cmake --install`
# lays out the portable folder that scripts/windows.sh zips and packs into the
# installer: the executable, the Qt DLLs and the one platform plugin it uses,
# the MinGW runtime, and Qt's Chinese texts.  The skin library is not among
# them: the program carries it and writes it itself.

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/numvella.rc.in
               ${CMAKE_CURRENT_BINARY_DIR}/numvella.rc @ONLY)
target_sources(numvella PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/numvella.rc)
set_target_properties(numvella PROPERTIES WIN32_EXECUTABLE ON)

# The MinGW runtime DLLs that the program, the skin library and Qt link.
set(NUMVELLA_MINGW_RUNTIME)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}")
    find_file(found_${dll} ${dll} PATHS /usr/${NUMVELLA_MINGW_TRIPLE}/lib /usr/${NUMVELLA_MINGW_TRIPLE}/bin
              NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    set(found ${found_${dll}})
  endif()
  if(NOT EXISTS "${found}")
    message(FATAL_ERROR "MinGW runtime ${dll} not found")
  endif()
  list(APPEND NUMVELLA_MINGW_RUNTIME ${found})
endforeach()

# Qt's Chinese texts ("确定"): the same file as the host's, which is of the
# same version.  The program looks for it in translations/ beside itself.
find_file(NUMVELLA_QTBASE_ZH_CN qtbase_zh_CN.qm
          PATHS /usr/share/qt6/translations NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT NUMVELLA_QTBASE_ZH_CN)
  message(FATAL_ERROR "qtbase_zh_CN.qm not found (Debian package qt6-translations-l10n)")
endif()
# Programs run from the build tree (the tests) find it the same way.
file(COPY ${NUMVELLA_QTBASE_ZH_CN} DESTINATION ${CMAKE_BINARY_DIR}/translations)
file(COPY ${NUMVELLA_QTBASE_ZH_CN} DESTINATION ${CMAKE_BINARY_DIR}/tests/translations)

install(TARGETS numvella RUNTIME DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
              ${NUMVELLA_MINGW_RUNTIME}
        DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES ${NUMVELLA_QTBASE_ZH_CN} DESTINATION translations)
# Debian ships the C++ runtime with its debug information (over 20 MB).
install(CODE "
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded \"\${CMAKE_INSTALL_PREFIX}/\${dll}\")
  endforeach()
  execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded \"\${CMAKE_INSTALL_PREFIX}/numvella.exe\")
")
