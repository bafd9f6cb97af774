; The Windows installer: the portable folder (numvella.exe and its licence
; texts) in a Numvella folder of its own, a Start-menu entry, and an
; uninstaller registered under Add/Remove Programs.  /S installs and
; uninstalls silently; whatever it refuses then, it refuses with a non-zero
; status and changes nothing.
;
; scripts/windows.sh passes:
;   VERSION   the game's version
;   FILES     an include file that names every folder and file to install:
;             NUMVELLA_DIRECTORIES, NUMVELLA_DIRECTORIES_DEEPEST_FIRST and
;             NUMVELLA_FILES, each inserting a given macro once per entry
;   OUTFILE   where the installer goes
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "${FILES}"

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Numvella"
!define NAME "Numvella 算24点"
; Exit statuses besides NSIS's own (1 cancelled, 2 aborted).
!define STATUS_GAME_RUNNING 3
!define STATUS_FOREIGN_FILE 4
!define STATUS_FILES_LEFT 5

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
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartGame
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Var Foreign   ; a file in the way that this installer did not put there
Var Left      ; a file the uninstaller could not remove

; --- what the installer does with each entry of the file list --------------
!macro FindForeign NAME SOURCE
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    StrCpy $Foreign "$INSTDIR\${NAME}"
  ${EndIf}
!macroend
!macro MakeDirectory NAME
  CreateDirectory "$INSTDIR\${NAME}"
!macroend
!macro InstallFile NAME SOURCE
  File "/oname=$INSTDIR\${NAME}" "${SOURCE}"
!macroend
!macro RemoveFile NAME SOURCE
  Delete "$INSTDIR\${NAME}"
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    StrCpy $Left "$INSTDIR\${NAME}"
  ${EndIf}
!macroend
!macro RemoveDirectory NAME
  RMDir "$INSTDIR\${NAME}"
!macroend

; The game holds its program file open while it runs, so the file cannot be
; opened for writing: then say so and offer to retry.  Cancelling, or any
; silent run, leaves with a non-zero status before anything has changed.
!macro WAIT_UNTIL_GAME_CLOSED UN
Function ${UN}WaitUntilGameClosed
  retry:
  ${If} ${FileExists} "$INSTDIR\numvella.exe"
    ClearErrors
    FileOpen $0 "$INSTDIR\numvella.exe" a
    ${If} ${Errors}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "算24点正在运行。请先关闭游戏，再点“重试”。$\r$\n点“取消”则不做任何改动。" \
        /SD IDCANCEL IDRETRY retry
      SetErrorLevel ${STATUS_GAME_RUNNING}
      Quit
    ${EndIf}
    FileClose $0
  ${EndIf}
FunctionEnd
!macroend
!insertmacro WAIT_UNTIL_GAME_CLOSED ""
!insertmacro WAIT_UNTIL_GAME_CLOSED "un."

; A folder is a Numvella install when the registration names it and its
; uninstaller is there.
Function IsNumvellaInstall
  ReadRegStr $0 HKLM "${KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $0 == $INSTDIR
  ${AndIf} ${FileExists} "$INSTDIR\uninstall.exe"
    Push 1
  ${Else}
    Push 0
  ${EndIf}
FunctionEnd

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

; From the finish page, the game starts through the shell, as the player's
; own start would, not as a child of this elevated installer: elevated, it
; would write its skin library into the installed folder.
Function StartGame
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\numvella.exe"'
FunctionEnd

Section "Numvella"
  SetShellVarContext all

  ; The chosen folder gets a Numvella folder of its own, unless it is one
  ; already or is the registered install.
  Call IsNumvellaInstall
  Pop $1
  ${GetFileName} "$INSTDIR" $0
  ${If} $1 == 0
  ${AndIf} $0 != "Numvella"
    StrCpy $INSTDIR "$INSTDIR\Numvella"
    Call IsNumvellaInstall
    Pop $1
  ${EndIf}
  DetailPrint "安装到 $INSTDIR"

  ${If} $1 == 1
    ; An upgrade: the installed version's own uninstaller removes what it
    ; installed, the skin library the game wrote beside itself included.
    Call WaitUntilGameClosed
    ExecWait '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR' $0
    ${If} $0 != 0
      MessageBox MB_ICONSTOP "无法移除已安装的旧版本（状态 $0），安装已取消。" /SD IDOK
      SetErrorLevel ${STATUS_FILES_LEFT}
      Quit
    ${EndIf}
    Delete "$INSTDIR\SkinH_EL.dll"
    Delete "$INSTDIR\SkinH_EL.dll.*.part"
  ${Else}
    ; Never overwrite what another program put here.
    StrCpy $Foreign ""
    !insertmacro NUMVELLA_FILES FindForeign
    !insertmacro FindForeign "uninstall.exe" ""
    !insertmacro FindForeign "SkinH_EL.dll" ""
    ${If} $Foreign != ""
      MessageBox MB_ICONSTOP "文件夹里已有不是本安装程序放入的文件：$\r$\n$Foreign$\r$\n请另选一个文件夹。安装已取消，未做任何改动。" /SD IDOK
      SetErrorLevel ${STATUS_FOREIGN_FILE}
      Quit
    ${EndIf}
  ${EndIf}

  SetOutPath "$INSTDIR"
  !insertmacro NUMVELLA_DIRECTORIES MakeDirectory
  !insertmacro NUMVELLA_FILES InstallFile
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
  Call un.WaitUntilGameClosed

  StrCpy $Left ""
  !insertmacro NUMVELLA_FILES RemoveFile
  ; The skin library the game wrote beside itself, if it ever could (an
  ; administrator's start).
  !insertmacro RemoveFile "SkinH_EL.dll" ""
  Delete "$INSTDIR\SkinH_EL.dll.*.part"
  !insertmacro NUMVELLA_DIRECTORIES_DEEPEST_FIRST RemoveDirectory

  ; While any of the game's files is left, the uninstaller and its
  ; registration stay, so the player can run it again.
  ${If} $Left != ""
    MessageBox MB_ICONSTOP "无法删除：$\r$\n$Left$\r$\n请关闭游戏后再运行卸载程序。" /SD IDOK
    SetErrorLevel ${STATUS_FILES_LEFT}
    Quit
  ${EndIf}

  ; The copy of the skin library each player's start keeps for an installed
  ; game.
  SetShellVarContext current
  Delete "$LOCALAPPDATA\Numvella\numvella\SkinH_EL.dll"
  Delete "$LOCALAPPDATA\Numvella\numvella\SkinH_EL.dll.*.part"
  RMDir "$LOCALAPPDATA\Numvella\numvella"
  RMDir "$LOCALAPPDATA\Numvella"
  SetShellVarContext all

  Delete "$SMPROGRAMS\${NAME}.lnk"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${KEY}"
SectionEnd
