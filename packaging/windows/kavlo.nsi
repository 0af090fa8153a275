; The Windows installer: per user, without administrator rights. Run again over an installed
; Kavlo it is the update: it asks the running program to end, replaces the program's files and
; leaves the user's data (%APPDATA%\Kavlo, %LOCALAPPDATA%\Kavlo) and the stored session alone.
;
; makensis -DVERSION=.. -DSCHEME=kavlo -DSTAGE=<folder> -DFILES=<install.nsh>
;          -DUNFILES=<uninstall.nsh> -DSIZE_KB=.. -DOUTFILE=<setup.exe> kavlo.nsi
Unicode true
; Debian's makensis makes a 32-bit stub by default, which a 64-bit-only Wine cannot start.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define APP "Kavlo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
!define SCHEME_KEY "Software\Classes\${SCHEME}"

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "Software\${APP}" "InstallDir"
BrandingText "${APP} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${APP}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${APP} - instaluesi"
VIAddVersionKey /LANG=0 "LegalCopyright" "${APP}"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\kavlo.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Albanian"

; Asks a Kavlo started from $INSTDIR to end (over its single-instance channel), then waits
; until Windows lets its program file be written.
!macro QuitRunning un
Function ${un}QuitRunning
    ${If} ${FileExists} "$INSTDIR\kavlo.exe"
        ExecWait '"$INSTDIR\kavlo.exe" --quit'
        StrCpy $0 0
        ${Do}
            ClearErrors
            FileOpen $1 "$INSTDIR\kavlo.exe" a
            ${IfNot} ${Errors}
                FileClose $1
                ${Break}
            ${EndIf}
            IntOp $0 $0 + 1
            ${If} $0 >= 50
                ${Break}
            ${EndIf}
            Sleep 200
        ${Loop}
    ${EndIf}
FunctionEnd
!macroend
!insertmacro QuitRunning ""
!insertmacro QuitRunning "un."

Section "${APP}" SecProgram
    SectionIn RO
    SetShellVarContext current
    Call QuitRunning
    SetOverwrite on
    !include "${FILES}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortCut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\kavlo.exe"

    ; Sign-up and recovery mails open the program through its link scheme.
    WriteRegStr HKCU "${SCHEME_KEY}" "" "URL:${APP}"
    WriteRegStr HKCU "${SCHEME_KEY}" "URL Protocol" ""
    WriteRegStr HKCU "${SCHEME_KEY}\DefaultIcon" "" '"$INSTDIR\kavlo.exe",0'
    WriteRegStr HKCU "${SCHEME_KEY}\shell\open\command" "" '"$INSTDIR\kavlo.exe" "%1"'

    WriteRegStr HKCU "Software\${APP}" "InstallDir" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${APP}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\kavlo.exe",0'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The uninstaller's sections run in this order: end the program, then (when ticked) the data
; and the stored session, which the program itself forgets, then the program's files.
Section "un.${APP}" UnSecProgram
    SectionIn RO
    SetShellVarContext current
    Call un.QuitRunning
SectionEnd

Section /o "un.Fshi edhe të dhënat dhe hyrjen e ruajtur" UnSecData
    SetShellVarContext current
    ${If} ${FileExists} "$INSTDIR\kavlo.exe"
        ExecWait '"$INSTDIR\kavlo.exe" --forget-session'
    ${EndIf}
    RMDir /r "$APPDATA\${APP}"
    RMDir /r "$LOCALAPPDATA\${APP}"
SectionEnd

Section "-un.Files"
    SetShellVarContext current
    ; Only the files this installer put there: the folder may hold what the user added.
    !include "${UNFILES}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"

    Delete "$SMPROGRAMS\${APP}.lnk"
    DeleteRegKey HKCU "${SCHEME_KEY}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DeleteRegKey HKCU "Software\${APP}"
SectionEnd
