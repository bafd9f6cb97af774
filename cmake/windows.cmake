# The Windows program: one GUI executable (no console) with its icon and
# version information, Qt and the C++ runtime linked in, so that a player's
# copy is numvella.exe and nothing else it needs.  `cmake --install` lays out
# what scripts/windows.sh zips and packs into the installer: the executable and
# the licence texts of what it carries.  The skin library is not among them:
# the program carries it and writes it itself.
#
# The static link itself (-static, section garbage collection) is set for
# every Windows target at the top of CMakeLists.txt, before the first target.

# No DLL outside KnownDLLs is imported at start (cmake/delay_load.cmake).
include(cmake/delay_load.cmake)
numvella_delay_load(numvella)

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/numvella.rc.in
               ${CMAKE_CURRENT_BINARY_DIR}/numvella.rc @ONLY)
target_sources(numvella PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/numvella.rc)
set_target_properties(numvella PROPERTIES WIN32_EXECUTABLE ON)
# Its own entry, found before Qt's (ui/win32/entry.cpp).
target_sources(numvella PRIVATE ui/win32/entry.cpp)

# From a static Qt the program takes only the Windows platform plugin: it
# draws with its own style over Fusion (part of Qt Widgets) and reads no
# picture format but PNG (part of Qt Gui), so Qt's default style and image
# format plugins would be dead weight.
qt_import_plugins(numvella
  INCLUDE_BY_TYPE platforms Qt6::QWindowsIntegrationPlugin
  EXCLUDE_BY_TYPE styles imageformats)
# Stripped, and with a map of what the link kept, where the size goes.
target_link_options(numvella PRIVATE $<$<NOT:$<CONFIG:Debug>>:-s>
                    -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/numvella.map)

# Qt's Chinese texts ("确定"), inside the program: the same file as the
# host's, which is of the same version.
find_file(NUMVELLA_QTBASE_ZH_CN qtbase_zh_CN.qm
          PATHS /usr/share/qt6/translations NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT NUMVELLA_QTBASE_ZH_CN)
  message(FATAL_ERROR "qtbase_zh_CN.qm not found (Debian package qt6-translations-l10n)")
endif()
set_source_files_properties(${NUMVELLA_QTBASE_ZH_CN} PROPERTIES QT_RESOURCE_ALIAS qtbase_zh_CN.qm)
qt_add_resources(numvella_platform numvella_qt_translations
  PREFIX /translations
  BASE /usr/share/qt6/translations
  FILES ${NUMVELLA_QTBASE_ZH_CN})

# Every text file the player gets is written for Notepad on every Windows 10:
# without a byte-order mark older ones read UTF-8 as the ANSI code page, and
# before 1809 it breaks lines only at CR LF.  The mark and the line ends are
# set here, whatever the source's own, so that the bytes do not depend on the
# build machine or the checkout.
function(numvella_windows_text content name)
  string(REPLACE "\r\n" "\n" content "${content}")
  if(NOT content MATCHES "\n$")
    string(APPEND content "\n")
  endif()
  string(REPLACE "\n" "\r\n" content "${content}")
  string(ASCII 239 187 191 bom)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/licenses/${name}")
  file(WRITE "${output}.new" "${bom}${content}")
  # Rewritten only when it changed, so that a build again installs nothing new.
  file(COPY_FILE "${output}.new" "${output}" ONLY_IF_DIFFERENT)
  file(REMOVE "${output}.new")
  install(FILES "${output}" DESTINATION licenses)
endfunction()

# The licences of what the program carries, each taken from the Debian
# package the build used, and a notice of what is included and where its
# source is.
set(NUMVELLA_LICENSES
  "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE|Numvella-MIT.txt"
  "/usr/share/doc/qt6-base-dev/copyright|Qt-copyright.txt"
  "/usr/share/common-licenses/LGPL-3|LGPL-3.0.txt"
  "/usr/share/common-licenses/GPL-3|GPL-3.0.txt"
  "/usr/share/doc/mingw-w64-x86-64-dev/copyright|MinGW-w64-runtime-and-winpthreads.txt"
  "/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright|GCC-runtime-library-exception.txt")
foreach(entry IN LISTS NUMVELLA_LICENSES)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 source)
  list(GET entry 1 name)
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "Licence text ${source} not found: the package that holds it is part of the tool chain")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  file(READ "${source}" text)
  numvella_windows_text("${text}" "${name}")
endforeach()
# The source packages (and their versions) the notice points to.
set(NUMVELLA_SOURCE_PACKAGES)
foreach(package qt6-base-dev mingw-w64-x86-64-dev gcc-mingw-w64-x86-64-posix-runtime)
  execute_process(COMMAND dpkg-query -W "-f=\${source:Package} \${source:Version}" ${package}
                  OUTPUT_VARIABLE source RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT status EQUAL 0 OR source STREQUAL "")
    message(FATAL_ERROR "Debian package ${package} is not installed: the notice cannot name its source")
  endif()
  list(APPEND NUMVELLA_SOURCE_PACKAGES "${source}")
endforeach()
list(JOIN NUMVELLA_SOURCE_PACKAGES ", " NUMVELLA_SOURCE_PACKAGES)
set(NUMVELLA_LICENSE_NOTICE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/README-licenses.txt.in)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NUMVELLA_LICENSE_NOTICE})
file(READ ${NUMVELLA_LICENSE_NOTICE} notice)
string(CONFIGURE "${notice}" notice @ONLY)
numvella_windows_text("${notice}" README.txt)

install(TARGETS numvella RUNTIME DESTINATION .)
