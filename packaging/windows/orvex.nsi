; The client's installer (Debian's nsis), made by scripts/package-windows from
; the package folder. A per-user install without administrator rights into
; the user's own programs folder, a Start-menu entry and an uninstaller.
;
;   orvex-setup-<version>.exe              shows its progress, starts nothing
;   orvex-setup-<version>.exe /S           silent (what the updater runs); it
;                                          waits until a running client it
;                                          replaces has exited
;   uninstall.exe [/S]                     removes what the installer put
;       there, the client's Run value and its Internet-settings values, each
;       only where it points at this installation
;
; Defined by the script: VERSION, FILES (the install list), UNFILES (the
; removal list), ICON, OUTFILE; WITH_CORE when the package has sing-box.exe;
; COMPRESSOR (lzma unless given).
; 64-bit like the client (and so it runs under a 64-bit-only Wine).
Target amd64-unicode
!ifndef COMPRESSOR
  !define COMPRESSOR lzma
!endif
SetCompressor /SOLID ${COMPRESSOR}
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS Win10

!include LogicLib.nsh
!include FileFunc.nsh
!include MUI2.nsh

!define PRODUCT "Velmora"
!define EXE "orvex.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "Orvex"
!define INET_KEY "Software\Microsoft\Windows\CurrentVersion\Internet Settings"
; What the client sets: its HTTP proxy and its PAC address.
!define OUR_PROXY "127.0.0.1:10808"
!define OUR_PAC "http://127.0.0.1:17890/proxy.pac"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
Icon "${ICON}"
UninstallIcon "${ICON}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "© 2026 ${PRODUCT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

!macro InstallFile NAME SOURCE
  File "/oname=$INSTDIR\${NAME}" "${SOURCE}"
!macroend

; Waits (bounded) until FILE can be removed: on Windows a running program's
; file cannot, so an update waits here for the client it replaces to exit.
!macro WaitRemovable FILE
  Push $0
  StrCpy $0 0
  ${Do}
    ClearErrors
    Delete "${FILE}"
    ${IfNot} ${FileExists} "${FILE}"
      ${Break}
    ${EndIf}
    IntOp $0 $0 + 1
    ${If} $0 > 120
      Pop $0
      MessageBox MB_ICONSTOP "${PRODUCT} 仍在运行，请退出后重新安装。" /SD IDOK
      Abort
    ${EndIf}
    Sleep 500
  ${Loop}
  Pop $0
!macroend

Section "Install"
  SetShellVarContext current
  CreateDirectory "$INSTDIR"
  !insertmacro WaitRemovable "$INSTDIR\${EXE}"
  !ifdef WITH_CORE
    !insertmacro WaitRemovable "$INSTDIR\sing-box.exe"
  !endif
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ; A running client keeps its files: it has to exit first.
  !insertmacro WaitRemovable "$INSTDIR\${EXE}"
  !include "${UNFILES}"
  ; What the client or the user put beside it: the core (when the package
  ; had none) and the core's configuration.
  Delete "$INSTDIR\sing-box.exe"
  Delete "$INSTDIR\orvex_singbox_debug.json"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  ; Start at log-on: only a value that starts this installation.
  ReadRegStr $0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${If} $0 == '"$INSTDIR\${EXE}"'
  ${OrIf} $0 == "$INSTDIR\${EXE}"
    DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${EndIf}

  ; The system proxy: only what points at the client, which is gone now; a
  ; proxy of the user's own stays.
  ReadRegStr $0 HKCU "${INET_KEY}" "ProxyServer"
  ${If} $0 == "${OUR_PROXY}"
    WriteRegDWORD HKCU "${INET_KEY}" "ProxyEnable" 0
    DeleteRegValue HKCU "${INET_KEY}" "ProxyServer"
  ${EndIf}
  ReadRegStr $0 HKCU "${INET_KEY}" "AutoConfigURL"
  ${If} $0 == "${OUR_PAC}"
    DeleteRegValue HKCU "${INET_KEY}" "AutoConfigURL"
  ${EndIf}

  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
