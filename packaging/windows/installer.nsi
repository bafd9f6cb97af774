; The Windows installer: the portable folder under Program Files, a Start-menu
; entry, and an uninstaller registered under Add/Remove Programs.  /S installs
; and uninstalls silently.
;
; scripts/windows.sh passes:
;   VERSION   the game's version
;   STAGE     the portable folder to install
;   FILES     an include file of File commands for every file of STAGE
;   REMOVE    an include file that deletes every one of them again
;   OUTFILE   where the installer goes
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "x64.nsh"

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Numvella"
!define NAME "Numvella 算24点"

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Numvella"
InstallDirRegKey HKLM "${KEY}" "InstallLocation"
BrandingText "${NAME} ${VERSION}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=2052 "ProductName" "${NAME}"
VIAddVersionKey /LANG=2052 "FileDescription" "${NAME} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "MIT License"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\numvella.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Numvella"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\numvella.exe"

  WriteRegStr HKLM "${KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${KEY}" "Publisher" "Numvella"
  WriteRegStr HKLM "${KEY}" "DisplayIcon" "$INSTDIR\numvella.exe"
  WriteRegStr HKLM "${KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${NAME}.lnk"
  !include "${REMOVE}"
  ; The skin library the game wrote beside itself, if it ever could (an
  ; administrator's start), and the one it keeps per user otherwise.
  Delete "$INSTDIR\SkinH_EL.dll"
  Delete "$INSTDIR\SkinH_EL.dll.*.part"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  SetShellVarContext current
  Delete "$LOCALAPPDATA\Numvella\numvella\SkinH_EL.dll"
  Delete "$LOCALAPPDATA\Numvella\numvella\SkinH_EL.dll.*.part"
  RMDir "$LOCALAPPDATA\Numvella\numvella"
  RMDir "$LOCALAPPDATA\Numvella"
  DeleteRegKey HKLM "${KEY}"
SectionEnd
