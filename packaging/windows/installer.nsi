; The Windows installer: the portable folder (numvella.exe and its licence
; texts) in a Numvella folder of its own, a Start-menu entry, and an
; uninstaller registered under Add/Remove Programs.  /S installs and
; uninstalls silently; whatever it refuses then, it refuses with a non-zero
; status and changes nothing.
;
; There is one installed copy at a time, since there is one registration and
; one Start-menu entry to point at it: installing again upgrades the copy
; where it is, or, into another folder chosen on purpose, removes it first.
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
Var Installed ; the registered copy's folder, while its uninstaller is there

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
; Takes the installed folder from the stack.
!macro WAIT_UNTIL_GAME_CLOSED UN
Function ${UN}WaitUntilGameClosed
  Exch $R0
  retry:
  ${If} ${FileExists} "$R0\numvella.exe"
    ClearErrors
    FileOpen $0 "$R0\numvella.exe" a
    ${If} ${Errors}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "算24点正在运行。请先关闭游戏，再点“重试”。$\r$\n点“取消”则不做任何改动。" \
        /SD IDCANCEL IDRETRY retry
      SetErrorLevel ${STATUS_GAME_RUNNING}
      Quit
    ${EndIf}
    FileClose $0
  ${EndIf}
  Pop $R0
FunctionEnd
!macroend
!insertmacro WAIT_UNTIL_GAME_CLOSED ""
!insertmacro WAIT_UNTIL_GAME_CLOSED "un."

; The program the Start-menu entry starts, read from the shortcut itself, or
; "" when there is none.
Function un.ShortcutTarget
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $0 ""
  ${If} ${FileExists} "$SMPROGRAMS\${NAME}.lnk"
    ; IShellLinkW, loaded through its IPersistFile.
    System::Call "ole32::CoCreateInstance(g '{00021401-0000-0000-C000-000000000046}', p 0, i 1, \
      g '{000214F9-0000-0000-C000-000000000046}', *p .r1) i .r2"
    ${If} $2 = 0
      System::Call "$1->0(g '{0000010B-0000-0000-C000-000000000046}', *p .r3) i .r2"
      ${If} $2 = 0
        System::Call "$3->5(w '$SMPROGRAMS\${NAME}.lnk', i 0) i .r2"
        ${If} $2 = 0
          System::Call "$1->3(w .r0, i ${NSIS_MAX_STRLEN}, p 0, i 0) i .r2"
          ${If} $2 <> 0
            StrCpy $0 ""
          ${EndIf}
        ${EndIf}
        System::Call "$3->2()"
      ${EndIf}
      System::Call "$1->2()"
    ${EndIf}
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

Function .onInit
  SetRegView 64
  ReadRegStr $Installed HKLM "${KEY}" "InstallLocation"
  ${If} $Installed != ""
  ${AndIfNot} ${FileExists} "$Installed\uninstall.exe"
    StrCpy $Installed ""
  ${EndIf}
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
  ; already or is the installed copy's.
  ${GetFileName} "$INSTDIR" $0
  ${If} $INSTDIR != $Installed
  ${AndIf} $0 != "Numvella"
    StrCpy $INSTDIR "$INSTDIR\Numvella"
  ${EndIf}
  DetailPrint "安装到 $INSTDIR"

  ${If} $INSTDIR != $Installed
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

  ${If} $Installed != ""
    ; The installed copy goes first, in its folder or another: its own
    ; uninstaller removes what it installed, the skin library the game wrote
    ; beside itself included.
    Push $Installed
    Call WaitUntilGameClosed
    ExecWait '"$Installed\uninstall.exe" /S _?=$Installed' $0
    ${If} $0 != 0
      MessageBox MB_ICONSTOP "无法移除已安装的旧版本（状态 $0），安装已取消。" /SD IDOK
      SetErrorLevel ${STATUS_FILES_LEFT}
      Quit
    ${EndIf}
    Delete "$Installed\SkinH_EL.dll"
    Delete "$Installed\SkinH_EL.dll.*.part"
    ${If} $Installed != $INSTDIR
      ; Run in place, the uninstaller cannot remove itself and its folder.
      Delete "$Installed\uninstall.exe"
      RMDir "$Installed"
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
  Push $INSTDIR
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

  ; The registration and the Start-menu entry may be another copy's (one
  ; copied by hand, or left by an older installer): each goes only when it
  ; points here.
  ReadRegStr $0 HKLM "${KEY}" "InstallLocation"
  Call un.ShortcutTarget
  Pop $1

  ; The copy of the skin library each player's start keeps for an installed
  ; game, unless another copy is the installed game.
  ${If} $0 == ""
  ${OrIf} $0 == $INSTDIR
    SetShellVarContext current
    Delete "$LOCALAPPDATA\Numvella\numvella\SkinH_EL.dll"
    Delete "$LOCALAPPDATA\Numvella\numvella\SkinH_EL.dll.*.part"
    RMDir "$LOCALAPPDATA\Numvella\numvella"
    RMDir "$LOCALAPPDATA\Numvella"
    SetShellVarContext all
  ${EndIf}

  ${If} $1 == "$INSTDIR\numvella.exe"
    Delete "$SMPROGRAMS\${NAME}.lnk"
  ${EndIf}
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ${If} $0 == $INSTDIR
    DeleteRegKey HKLM "${KEY}"
  ${EndIf}
SectionEnd
