; The Windows installer: installs the folder that the zip holds for the current user, without
; administrator rights, adds a Start-menu entry, a desktop one if chosen, and an entry in Windows'
; list of installed programs; its uninstaller removes exactly the files it installed.
; Compiled by scripts/windows, which stages the zip's folder and writes the lists of its files:
;   makensis -INPUTCHARSET UTF8 -DBUILD_SETTINGS=<build folder>/packaging/windows/build_settings.nsh
;            -DFILE_LISTS=<folder of install.nsh, uninstall.nsh, size.nsh> -DOUTFILE=<setup.exe> trellion.nsi
;   and, for a signed build, -DSIGN_COMMAND=<command that signs the file named after it>
; Command line: /S installs silently; /DESKTOP adds the desktop shortcut (silent or not);
; /D=<folder> (last, unquoted) installs there instead of %LOCALAPPDATA%\Programs\Trellion.
; The uninstaller takes /S too.

Unicode true
; A 64-bit installer for the 64-bit program: it needs no 32-bit subsystem, on Windows as under Wine.
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS all
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "${BUILD_SETTINGS}"
; INSTALLED_BYTES: the size of the staged files, which the uninstaller's is added to.
!include "${FILE_LISTS}/size.nsh"
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Trellion"
; The name Windows shows: a Start-menu search for "归属地" finds it. The window's title stays "Trellion".
!define DISPLAY_NAME "Trellion 手机号码归属地批量查询"
!define DESCRIPTION "离线批量查询手机号码的归属地（省份、城市）和运营商"
!define START_LINK "${DISPLAY_NAME}.lnk"
!define SHORTCUT "Trellion.lnk"

; A signed build signs the installer and the uninstaller it carries, each once written.
!ifdef SIGN_COMMAND
    !finalize '${SIGN_COMMAND} "%1"' = 0
    !uninstfinalize '${SIGN_COMMAND} "%1"' = 0
!endif

Name "${DISPLAY_NAME}" "Trellion"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Trellion"
; Another version installed before goes to the same folder by default.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Trellion ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\trellion.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VERSION_DOTTED}"
VIFileVersion "${VERSION_DOTTED}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "Trellion"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${DISPLAY_NAME} ${VERSION} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "© ${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "Comments" "内置号段数据库日期 ${DATA_DATE}"

Section "Trellion 程序" SectionProgram
    SectionIn RO
    Call RemovePrevious
    !include "${FILE_LISTS}/install.nsh"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    ; The shortcuts start the program in the user's own folder, never the program's: a file chooser
    ; or a relative path then never lands among the program's files.
    SetOutPath "$PROFILE"
    CreateShortcut "$SMPROGRAMS\${START_LINK}" "$INSTDIR\trellion.exe" "" "$INSTDIR\trellion.exe" 0 \
        SW_SHOWNORMAL "" "${DESCRIPTION}"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${DISPLAY_NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Comments" "${DESCRIPTION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    !if "${PUBLISHER_URL}" != ""
        WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${PUBLISHER_URL}"
        WriteRegStr HKCU "${UNINSTALL_KEY}" "HelpLink" "${PUBLISHER_URL}"
    !endif
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\trellion.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ; The installed files in KB, rounded up: the staged files and the uninstaller just written.
    FileOpen $0 "$INSTDIR\Uninstall.exe" r
    FileSeek $0 0 END $1
    FileClose $0
    IntOp $1 $1 + ${INSTALLED_BYTES}
    IntOp $1 $1 + 1023
    IntOp $1 $1 / 1024
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $1
SectionEnd

Section /o "桌面快捷方式" SectionDesktop
    SetOutPath "$PROFILE"
    CreateShortcut "$DESKTOP\${SHORTCUT}" "$INSTDIR\trellion.exe" "" "$INSTDIR\trellion.exe" 0 SW_SHOWNORMAL "" \
        "${DESCRIPTION}"
SectionEnd

Function .onInit
    SetShellVarContext current
    ; The desktop shortcut is chosen when asked for on the command line, or when the version being
    ; replaced had one.
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/DESKTOP" $1
    ${IfNot} ${Errors}
    ${OrIf} ${FileExists} "$DESKTOP\${SHORTCUT}"
        !insertmacro SelectSection ${SectionDesktop}
    ${EndIf}
FunctionEnd

; A version installed before is uninstalled first, by its own uninstaller (which knows its own
; files), waiting for it to finish; the user's own files in its folder stay.
Function RemovePrevious
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\Uninstall.exe"
        ExecWait '"$0\Uninstall.exe" /S _?=$0'
        Delete "$0\Uninstall.exe"
        RMDir "$0"
    ${EndIf}
FunctionEnd

Function un.onInit
    SetShellVarContext current
FunctionEnd

; Only what the installer wrote goes: its files, then each folder it made if nothing else is left in
; it; never the folder with whatever a user put there.
Section "Uninstall"
    !include "${FILE_LISTS}/uninstall.nsh"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${START_LINK}"
    Delete "$DESKTOP\${SHORTCUT}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
