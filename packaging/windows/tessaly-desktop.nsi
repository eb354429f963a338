; The Windows installer of tessaly-desktop: the single executable and a
; Start-menu shortcut for the current user, no administrator rights, and an
; uninstaller that removes both. Built by packaging/CMakeLists.txt with
; makensis, which defines VERSION, EXE, ICON, OUTFILE and the WebView2
; runtime's registry key, value and client library (WEBVIEW2_KEY,
; WEBVIEW2_VALUE, WEBVIEW2_CLIENT) as the app's own loader reads them.

; A 64-bit installer for the 64-bit app (it also runs where only 64-bit
; programs run, as under a 64-bit-only Wine).
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define PRODUCT "Tessaly"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\tessaly-desktop"
!define RUNTIME_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; $R0 is the runtime's folder when the WebView2 runtime is installed for
; this user or for the machine, as the app's loader finds it; empty otherwise.
Function FindWebView2
  SetRegView 32
  StrCpy $R0 ""
  ReadRegStr $R1 HKCU "${WEBVIEW2_KEY}" "${WEBVIEW2_VALUE}"
  StrCmp $R1 "" machine
  IfFileExists "$R1\${WEBVIEW2_CLIENT}" 0 machine
  StrCpy $R0 $R1
  Goto done
machine:
  ReadRegStr $R1 HKLM "${WEBVIEW2_KEY}" "${WEBVIEW2_VALUE}"
  StrCmp $R1 "" done
  IfFileExists "$R1\${WEBVIEW2_CLIENT}" 0 done
  StrCpy $R0 $R1
done:
  SetRegView lastused
FunctionEnd

Section "Tessaly"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=tessaly-desktop.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tessaly-desktop.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "brenvik"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tessaly-desktop.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  Call FindWebView2
  StrCmp $R0 "" 0 runtime_found
  DetailPrint "The Microsoft Edge WebView2 runtime is not installed: get the Evergreen runtime from ${RUNTIME_PAGE}"
  MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} needs the Microsoft Edge WebView2 runtime, which is not installed.$\r$\n$\r$\nGet the Evergreen runtime from Microsoft's WebView2 page:$\r$\n${RUNTIME_PAGE}" /SD IDOK
  Goto runtime_done
runtime_found:
  DetailPrint "WebView2 runtime: $R0"
runtime_done:
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\tessaly-desktop.exe"
  ; The web view's data folder, which the runtime makes beside the executable.
  RMDir /r "$INSTDIR\tessaly-desktop.exe.WebView2"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
