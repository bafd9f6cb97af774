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
; Nothing is trusted in a folder the installer did not make: the folder may
; be one that others can write (C:\Games rather than Program Files), and the
; installer runs as an administrator.  So it never runs a program from the
; installed folder (not even the old uninstaller), and it touches only files
; it can show are its own: the registration lists each installed file with
; its size (under Files), as it wrote them, and a file counts as the
; installer's only where its size is that.  A registration whose folder holds
; no copy of ours (its numvella.exe and uninstall.exe not as listed) is
; ignored, and said so.
;
; scripts/windows.sh passes:
;   VERSION   the game's version
;   FILES     an include file that names every folder and file to install:
;             NUMVELLA_DIRECTORIES, NUMVELLA_DIRECTORIES_DEEPEST_FIRST and
;             NUMVELLA_FILES, each inserting a given macro once per entry
;             (a file with its source and its size in bytes)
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
; Each installed file by its name in the folder, with its size.
!define FILES_KEY "${KEY}\Files"
!define NAME "Numvella 算24点"
; Exit statuses besides NSIS's own (1 cancelled, 2 aborted).
!define STATUS_GAME_RUNNING 3
!define STATUS_FOREIGN_FILE 4
!define STATUS_FILES_LEFT 5

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Numvella"
; Unless /D= names another; a record that leads to no copy of ours is set
; aside in .onInit.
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
Var Installed ; the registered copy's folder, where it holds a copy of ours
Var Ignored   ; a registered folder that holds none

; --- what the installer does with each entry of the file list --------------
; The size of a file in bytes on the stack, or -1 where there is none.
!macro FILE_SIZE UN
Function ${UN}FileSize
  Exch $R0
  Push $R1
  ClearErrors
  FileOpen $R1 "$R0" r
  ${If} ${Errors}
    StrCpy $R0 -1
  ${Else}
    FileSeek $R1 0 END $R0
    FileClose $R1
  ${EndIf}
  Pop $R1
  Exch $R0
FunctionEnd
!macroend
!insertmacro FILE_SIZE ""
!insertmacro FILE_SIZE "un."

; Whether the file NAME in FOLDER is one this installer's registration lists,
; at the size it lists: "1" or "0" on the stack.
Function IsOurs
  Exch $R0 ; name
  Exch
  Exch $R1 ; folder
  Push $R2
  ClearErrors
  ReadRegDWORD $R2 HKLM "${FILES_KEY}" "$R0"
  ${If} ${Errors}
    StrCpy $R0 0
  ${Else}
    Push "$R1\$R0"
    Call FileSize
    Pop $R1
    ${If} $R1 == $R2
      StrCpy $R0 1
    ${Else}
      StrCpy $R0 0
    ${EndIf}
  ${EndIf}
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

!macro FindForeign NAME SOURCE SIZE
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    Push "$INSTDIR"
    Push "${NAME}"
    Call IsOurs
    Pop $0
    ${If} $0 != 1
      StrCpy $Foreign "$INSTDIR\${NAME}"
    ${EndIf}
  ${EndIf}
!macroend

!macro MakeDirectory NAME
  CreateDirectory "$INSTDIR\${NAME}"
!macroend

!macro InstallFile NAME SOURCE SIZE
  File "/oname=$INSTDIR\${NAME}" "${SOURCE}"
  WriteRegDWORD HKLM "${FILES_KEY}" "${NAME}" ${SIZE}
!macroend

; The uninstaller removes a file only at the size it was installed with:
; anything else at that name is not its own and stays.
!macro RemoveFile NAME SOURCE SIZE
  Push "$INSTDIR\${NAME}"
  Call un.FileSize
  Pop $0
  ${If} $0 == ${SIZE}
    Delete "$INSTDIR\${NAME}"
    ${If} ${FileExists} "$INSTDIR\${NAME}"
      StrCpy $Left "$INSTDIR\${NAME}"
    ${EndIf}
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
    ; Ours only where its program and its uninstaller are as listed.
    Push $Installed
    Push "numvella.exe"
    Call IsOurs
    Pop $0
    Push $Installed
    Push "uninstall.exe"
    Call IsOurs
    Pop $1
    ${If} $0 != 1
    ${OrIf} $1 != 1
      StrCpy $Ignored $Installed
      StrCpy $Installed ""
      ${If} $INSTDIR == $Ignored
        StrCpy $INSTDIR "$PROGRAMFILES64\Numvella"
      ${EndIf}
    ${EndIf}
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
  ${If} $Ignored != ""
    DetailPrint "登记的安装位置 $Ignored 里没有本游戏，已忽略。"
    MessageBox MB_ICONINFORMATION "登记的安装位置里没有本游戏，已忽略：$\r$\n$Ignored$\r$\n那里的文件一概不动。" /SD IDOK
  ${EndIf}
  ; A copy of ours where the record does not lead (a record pointed
  ; elsewhere): upgraded where it is, as the installed copy.
  ${If} $Installed == ""
    Push $INSTDIR
    Push "numvella.exe"
    Call IsOurs
    Pop $0
    Push $INSTDIR
    Push "uninstall.exe"
    Call IsOurs
    Pop $1
    ${If} $0 == 1
    ${AndIf} $1 == 1
      StrCpy $Installed $INSTDIR
    ${EndIf}
  ${EndIf}
  ; Never overwrite what another program (or anybody else) put here, in an
  ; upgrade in place too: a file at one of the names counts only where the
  ; registration lists it at its size.
  StrCpy $Foreign ""
  !insertmacro NUMVELLA_FILES FindForeign
  !insertmacro FindForeign "uninstall.exe" "" ""
  ${If} $INSTDIR != $Installed
    !insertmacro FindForeign "SkinH_EL.dll" "" ""
  ${EndIf}
  ${If} $Foreign != ""
    MessageBox MB_ICONSTOP "文件夹里已有不是本安装程序放入的文件：$\r$\n$Foreign$\r$\n请另选一个文件夹。安装已取消，未做任何改动。" /SD IDOK
    SetErrorLevel ${STATUS_FOREIGN_FILE}
    Quit
  ${EndIf}

  ${If} $Installed != ""
    ; The installed copy goes first, in its folder or another, removed by
    ; this installer itself: each file the registration lists, at its size;
    ; and the skin library the game wrote beside itself (an administrator's
    ; start), in a folder that holds our copy.
    Push $Installed
    Call WaitUntilGameClosed
    StrCpy $1 0
    StrCpy $Left ""
    ${Do}
      EnumRegValue $2 HKLM "${FILES_KEY}" $1
      ${If} $2 == ""
        ${Break}
      ${EndIf}
      IntOp $1 $1 + 1
      Push $Installed
      Push $2
      Call IsOurs
      Pop $0
      ${If} $0 == 1
        Delete "$Installed\$2"
        ${If} ${FileExists} "$Installed\$2"
          StrCpy $Left "$Installed\$2"
        ${EndIf}
      ${EndIf}
    ${Loop}
    ${If} $Left != ""
      MessageBox MB_ICONSTOP "无法移除已安装的旧版本：$\r$\n$Left$\r$\n安装已取消。" /SD IDOK
      SetErrorLevel ${STATUS_FILES_LEFT}
      Quit
    ${EndIf}
    Delete "$Installed\SkinH_EL.dll"
    Delete "$Installed\SkinH_EL.dll.*.part"
    ${If} $Installed != $INSTDIR
      Push $INSTDIR
      StrCpy $INSTDIR $Installed
      !insertmacro NUMVELLA_DIRECTORIES_DEEPEST_FIRST RemoveDirectory
      Pop $INSTDIR
      RMDir "$Installed"
    ${EndIf}
  ${EndIf}
  DeleteRegKey HKLM "${FILES_KEY}"

  SetOutPath "$INSTDIR"
  !insertmacro NUMVELLA_DIRECTORIES MakeDirectory
  !insertmacro NUMVELLA_FILES InstallFile
  WriteUninstaller "$INSTDIR\uninstall.exe"
  Push "$INSTDIR\uninstall.exe"
  Call FileSize
  Pop $0
  WriteRegDWORD HKLM "${FILES_KEY}" "uninstall.exe" $0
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
  ; administrator's start): at whatever size, as the game's own.
  Delete "$INSTDIR\SkinH_EL.dll"
  ${If} ${FileExists} "$INSTDIR\SkinH_EL.dll"
    StrCpy $Left "$INSTDIR\SkinH_EL.dll"
  ${EndIf}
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
