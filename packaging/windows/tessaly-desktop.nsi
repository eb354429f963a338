; The Windows installer of tessaly-desktop: the executable with the engine
; bundle beside it (and node.exe, when the build carries one), a Start-menu
; shortcut for the current user, no administrator rights, and an
; uninstaller that removes them all. Built by packaging/CMakeLists.txt with
; makensis, which defines VERSION, IDENTIFIER (the application identifier),
; EXE, ENGINE (the bundle), ICON, OUTFILE,
; NODE_EXE when a node.exe is carried, and the WebView2 runtime's registry
; key, value and client library (WEBVIEW2_KEY, WEBVIEW2_VALUE,
; WEBVIEW2_CLIENT) as the app's own loader reads them.

; A 64-bit installer for the 64-bit app (it also runs where only 64-bit
; programs run, as under a 64-bit-only Wine).
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user
; The files carry no time of their own into the installer (they get the time
; they are installed at), so that the same files make the same installer.
SetDateSave off

!define PRODUCT "Tessaly"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\tessaly-desktop"
!define RUNTIME_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"
!define NODE_PAGE "https://nodejs.org/en/download"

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

; $R0 is the node.exe the app will start, looked for where the app looks:
; beside the executable, in the system folder and the Windows folder, then
; in the absolute entries of PATH (never the current folder); empty when
; there is none.
Function FindNode
  StrCpy $R0 ""
  IfFileExists "$INSTDIR\node.exe" 0 +3
  StrCpy $R0 "$INSTDIR\node.exe"
  Return
  IfFileExists "$SYSDIR\node.exe" 0 +3
  StrCpy $R0 "$SYSDIR\node.exe"
  Return
  IfFileExists "$WINDIR\node.exe" 0 +3
  StrCpy $R0 "$WINDIR\node.exe"
  Return
  ReadEnvStr $R1 PATH
next_entry:
  StrCmp $R1 "" done
  ; $R2: the entry up to the next ';', $R1: the rest after it.
  StrCpy $R3 0
find_separator:
  StrCpy $R4 $R1 1 $R3
  StrCmp $R4 "" separator_found
  StrCmp $R4 ";" separator_found
  IntOp $R3 $R3 + 1
  Goto find_separator
separator_found:
  StrCpy $R2 $R1 $R3
  IntOp $R3 $R3 + 1
  StrCpy $R1 $R1 "" $R3
  ; Absolute: "X:\..." or "\\server\...".
  StrCpy $R4 $R2 2
  StrCmp $R4 "\\" absolute
  StrCpy $R4 $R2 2 1
  StrCmp $R4 ":\" absolute
  StrCmp $R4 ":/" absolute next_entry
absolute:
  IfFileExists "$R2\node.exe" 0 next_entry
  StrCpy $R0 "$R2\node.exe"
done:
FunctionEnd

Section "Tessaly"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=tessaly-desktop.exe" "${EXE}"
  ; Found from the program's own folder, whatever the working directory.
  File "/oname=tessaly.bundle.cjs" "${ENGINE}"
!ifdef NODE_EXE
  File "/oname=node.exe" "${NODE_EXE}"
!endif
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

  Call FindNode
  StrCmp $R0 "" 0 node_found
  DetailPrint "Node.js (node.exe), which runs the engine, was not found beside ${PRODUCT}, in the system folders or on PATH: get it from ${NODE_PAGE}"
  MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} runs its engine with Node.js, which was not found (node.exe beside ${PRODUCT}, in the system folders or on PATH).$\r$\n$\r$\nGet it from the Node.js download page:$\r$\n${NODE_PAGE}" /SD IDOK
  Goto node_done
node_found:
  DetailPrint "Node.js: $R0"
node_done:
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\tessaly-desktop.exe"
  Delete "$INSTDIR\tessaly.bundle.cjs"
!ifdef NODE_EXE
  Delete "$INSTDIR\node.exe"
!endif
  ; The web view's data, which the app keeps in this user's local
  ; application data under its identifier: its caches and site storage,
  ; nothing the user made. The user who installed removes it; a per-machine
  ; install's uninstall (the MSI) leaves every user's alone.
  RMDir /r "$LOCALAPPDATA\${IDENTIFIER}\EBWebView"
  RMDir "$LOCALAPPDATA\${IDENTIFIER}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
