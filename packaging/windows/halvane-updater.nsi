; The Windows installer: a per-user install (no administrator rights) of the programs into
; %LOCALAPPDATA%\Programs\Halvane Firmware Updater, a Start-menu folder and an uninstaller
; registered for the user under HKCU, all under the one name the programs' version records and
; the window's title give. Built by scripts/package-windows.sh, which passes:
;   VERSION     the program version (1.2.3)
;   STAGE_DIR   the folder holding the programs to install (the portable zip's content)
;   OUT_FILE    the installer to write
;   WITH_DIALOG defined when STAGE_DIR has halvane-updater.exe
; Silent use: "setup.exe /S" installs, "uninstall.exe /S" removes; /D=FOLDER (last) picks the
; folder.

; A 64-bit installer (Unicode): the programs are 64-bit, and Wine's 64-bit loader, which the
; package check runs it under, runs no 32-bit code.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define PRODUCT "Halvane Firmware Updater"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\HalvaneUpdater"
!define START_MENU "$SMPROGRAMS\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; A later install goes where the first one went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "CompanyName" "Halvane"
VIAddVersionKey "LegalCopyright" "Halvane"

!include "MUI2.nsh"

; The programs' own icon on the installer, the uninstaller and their windows.
!define MUI_ICON "${__FILEDIR__}/../../src/ui/res/app_icon.ico"
!define MUI_UNICON "${__FILEDIR__}/../../src/ui/res/app_icon.ico"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!ifdef WITH_DIALOG
  !define MUI_FINISHPAGE_RUN "$INSTDIR\halvane-updater.exe"
!endif
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGE_DIR}\halvane-flash.exe"
!ifdef WITH_DIALOG
  File "${STAGE_DIR}\halvane-updater.exe"
!endif
  File "${STAGE_DIR}\README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "${START_MENU}"
!ifdef WITH_DIALOG
  CreateShortcut "${START_MENU}\${PRODUCT}.lnk" "$INSTDIR\halvane-updater.exe"
!endif
  ; The command-line tool in a console that stays open, in the install folder.
  CreateShortcut "${START_MENU}\Halvane Flash (command line).lnk" "$SYSDIR\cmd.exe" \
    '/k ""$INSTDIR\halvane-flash.exe" --help"'
  CreateShortcut "${START_MENU}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Halvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
!ifdef WITH_DIALOG
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\halvane-updater.exe"
!else
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\halvane-flash.exe"
!endif
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "${SIZE_KB}"
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$INSTDIR\halvane-flash.exe"
  Delete "$INSTDIR\halvane-updater.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Not /r: a setting.ini the user put here for portable use stays, and with it the folder.
  RMDir "$INSTDIR"

  Delete "${START_MENU}\${PRODUCT}.lnk"
  Delete "${START_MENU}\Halvane Flash (command line).lnk"
  Delete "${START_MENU}\Uninstall ${PRODUCT}.lnk"
  RMDir "${START_MENU}"

  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
