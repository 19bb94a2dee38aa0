; The setup script as released in 2.2.0, kept unchanged below this note so
; that the tests can install what users have and upgrade from it.
;
; Setup of Zembrovast.dll, built by installer/make-packages, which passes:
;   VERSION       the product version (three numbers)
;   FILE_VERSION  the DLL's own version (four numbers)
;   SERVER_DLL    the x64 DLL to install (and, for removal, to carry along)
;   SERVER_DLL_ARM64  the ARM64 DLL, installed instead on ARM64 Windows, whose
;                 Explorer loads no x64 server; without it the setup refuses
;                 to run there
;   OUT_FILE      the setup to write
;   SIGN_COMMAND  optional: signs the file named by its last argument in place
;   TEST_ACCOUNT  tests only: "User" makes every run see an account without
;                 administrator rights, "UserUntilElevated" one that has them
;                 once the setup has asked for elevation
;   TEST_NATIVE_MACHINE  tests only: "ARM64" makes every run see an ARM64
;                 machine
;
; Per user by default: %LOCALAPPDATA%\Programs\Zembrovast, registered under
; HKCU with `regsvr32 /n /i:user`, no elevation. /AllUsers: Program Files,
; registered for the machine with `regsvr32`, elevation asked for. /S is
; silent; /D=DIR (last) chooses the folder.

Unicode true
Target amd64-unicode
ManifestSupportedOS all
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh

!define PRODUCT "Zembrovast"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zembrovast"
!define CLASS_KEY "Software\Classes\CLSID\{B03B2BE9-ED70-4A4B-870A-5E5F5AE091DF}"
!define NEEDS_ADMIN "Installing ${PRODUCT} for all users needs administrator rights, which this account did not get. Nothing was changed. Run the setup as an administrator, or without /AllUsers to install it for yourself only."
!define UN_NEEDS_ADMIN "Removing ${PRODUCT} for all users needs administrator rights, which this account did not get. Nothing was changed."

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${FILE_VERSION}"
VIFileVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${FILE_VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) Zembrovast authors"

!ifndef TEST_ACCOUNT
  !define TEST_ACCOUNT ""
!endif
!ifndef TEST_NATIVE_MACHINE
  !define TEST_NATIVE_MACHINE ""
!endif

!ifdef SIGN_COMMAND
  !uninstfinalize '${SIGN_COMMAND} "%1"' = 0
!endif

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var AllUsers  ; 1 for the machine, 0 for the current user

; ---- The machine ---------------------------------------------------------------

; $0: 1 on ARM64 Windows. This setup runs there as an x64 program under
; emulation, but the native machine is what Explorer is built for.
!macro NativeArm64 un
Function ${un}NativeArm64
  StrCpy $0 0
  ${If} ${IsNativeARM64}
    StrCpy $0 1
  ${EndIf}
  !if "${TEST_NATIVE_MACHINE}" == "ARM64"
    StrCpy $0 1
  !endif
FunctionEnd
!macroend
!insertmacro NativeArm64 ""
!insertmacro NativeArm64 "un."

; The DLL of the machine, written as the file named.
!macro ServerFile un target
  Call ${un}NativeArm64
  !ifdef SERVER_DLL_ARM64
    ${If} $0 == 1
      File "/oname=${target}" "${SERVER_DLL_ARM64}"
    ${Else}
      File "/oname=${target}" "${SERVER_DLL}"
    ${EndIf}
  !else
    File "/oname=${target}" "${SERVER_DLL}"
  !endif
!macroend

; ---- Mode and rights ------------------------------------------------------

; $0: "Admin" when this process may write HKLM and Program Files.
!macro AccountType un
Function ${un}AccountType
  UserInfo::GetAccountType
  Pop $0
  !if "${TEST_ACCOUNT}" != ""
    StrCpy $0 "${TEST_ACCOUNT}"
    ${If} $0 == "UserUntilElevated"
      ${GetParameters} $1
      ClearErrors
      ${GetOptions} $1 "/Elevated" $2
      ${IfNot} ${Errors}
        StrCpy $0 "Admin"
      ${EndIf}
    ${EndIf}
  !endif
FunctionEnd
!macroend
!insertmacro AccountType ""
!insertmacro AccountType "un."

; Per machine without the rights for it: run this program again elevated
; (the system asks the user), and end with its outcome; when elevation is
; refused or brings no rights either, say so and end with nothing changed.
; $R0 holds the command line's parameters, $R1 the message.
!macro EnsureMachineRights un
Function ${un}EnsureMachineRights
  Call ${un}AccountType
  ${If} $0 == "Admin"
    Return
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/Elevated" $1
  ${If} ${Errors}
    ClearErrors
    ; /D= (and an uninstaller's _?=) must stay last, so the mark goes first.
    !if "${un}" == ""
      StrCpy $1 "/Elevated $R0"
    !else
      StrCpy $1 "/Elevated $R0 _?=$INSTDIR"
    !endif
    !if "${TEST_ACCOUNT}" == "User"
      SetErrors  ; the user refused
    !else
      ExecShellWait "runas" "$EXEPATH" "$1"
    !endif
    ${IfNot} ${Errors}
      ; The elevated run wrote the outcome where the machine's programs are
      ; listed: present (setup) or absent (removal) means it succeeded.
      SetRegView 64
      ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
      !if "${un}" == ""
        ${If} $1 == "${VERSION}"
          SetErrorLevel 0
        ${Else}
          SetErrorLevel 1
        ${EndIf}
      !else
        ${If} $1 == ""
          SetErrorLevel 0
        ${Else}
          SetErrorLevel 1
        ${EndIf}
      !endif
      Quit
    ${EndIf}
  ${EndIf}
  MessageBox MB_OK|MB_ICONSTOP "$R1" /SD IDOK
  SetErrorLevel 5
  Quit
FunctionEnd
!macroend
!insertmacro EnsureMachineRights ""
!insertmacro EnsureMachineRights "un."

; /AllUsers or /CurrentUser from $R0 into $AllUsers; $AllUsers keeps its
; value when neither is given.
!macro ReadMode un
Function ${un}ReadMode
  ClearErrors
  ${GetOptions} $R0 "/AllUsers" $1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/CurrentUser" $1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
  ${EndIf}
FunctionEnd
!macroend
!insertmacro ReadMode ""
!insertmacro ReadMode "un."

Function .onInit
  ; The 64-bit view is the native one on x64 and on ARM64 alike.
  SetRegView 64
  !ifndef SERVER_DLL_ARM64
    Call NativeArm64
    ${If} $0 == 1
      MessageBox MB_OK|MB_ICONSTOP "This setup carries only the x64 build of Zembrovast.dll, which Explorer on ARM64 Windows does not load. Nothing was changed. Use a setup that carries the ARM64 build." /SD IDOK
      SetErrorLevel 216  ; ERROR_EXE_MACHINE_TYPE_MISMATCH
      Quit
    ${EndIf}
  !endif
  ${GetParameters} $R0
  StrCpy $AllUsers 0
  Call ReadMode
  ${If} $AllUsers == 1
    StrCpy $R1 "${NEEDS_ADMIN}"
    Call EnsureMachineRights
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
  ; /D= wins; else the folder of an earlier install in this mode; else the
  ; default of the mode.
  ${If} $INSTDIR == ""
    ReadRegStr $INSTDIR SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${EndIf}
  ${If} $INSTDIR == ""
    ${If} $AllUsers == 1
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${Else}
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
    ${EndIf}
  ${EndIf}
FunctionEnd

; ---- The DLL in place ---------------------------------------------------------

; Explorer may hold the old DLL loaded: such a file cannot be overwritten or
; deleted, but it can be renamed. The old one goes aside under a name of its
; own ($OldServer) until the new one is in; DeleteOldServer then deletes it
; now if nothing holds it, else at the next reboot.
Var OldServer
!macro MoveServerAside un
Function ${un}MoveServerAside
  StrCpy $OldServer ""
  Delete "$INSTDIR\Zembrovast.*.old"
  IfFileExists "$INSTDIR\Zembrovast.dll" 0 done
  System::Call "kernel32::GetTickCount() i .r1"
  ClearErrors
  Rename "$INSTDIR\Zembrovast.dll" "$INSTDIR\Zembrovast.$1.old"
  ${If} ${Errors}
    SetErrors
    Return
  ${EndIf}
  StrCpy $OldServer "$INSTDIR\Zembrovast.$1.old"
done:
  ClearErrors
FunctionEnd

Function ${un}DeleteOldServer
  ${If} $OldServer != ""
    Delete /REBOOTOK "$OldServer"
  ${EndIf}
FunctionEnd
!macroend
!insertmacro MoveServerAside ""
!insertmacro MoveServerAside "un."

; A failed install leaves the folder as it found it: an earlier install keeps
; its DLL, a new folder goes again.
Var Fresh
Function TakeBack
  Delete "$INSTDIR\Zembrovast.dll"
  ${If} $OldServer != ""
    Rename "$OldServer" "$INSTDIR\Zembrovast.dll"
  ${EndIf}
  ${If} $Fresh == 1
    Delete "$INSTDIR\uninstall.exe"
    ; No folder can go while it is a process's current one.
    SetOutPath "$TEMP"
    RMDir "$INSTDIR"
  ${EndIf}
FunctionEnd

Section "${PRODUCT}"
  StrCpy $Fresh 1
  IfFileExists "$INSTDIR\uninstall.exe" 0 +2
    StrCpy $Fresh 0
  SetOutPath "$INSTDIR"
  Call MoveServerAside
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "The Zembrovast.dll in $INSTDIR is in use and cannot be replaced. Close the programs that use it (or sign out) and run the setup again." /SD IDOK
    SetErrorLevel 32
    Quit
  ${EndIf}
  ClearErrors
  !insertmacro ServerFile "" "Zembrovast.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} ${Errors}
    Call TakeBack
    MessageBox MB_OK|MB_ICONSTOP "The files could not be written to $INSTDIR." /SD IDOK
    SetErrorLevel 82
    Quit
  ${EndIf}

  ; The DLL registers itself: the same rows as its own registry script, in
  ; the hive of the mode. It tells Explorer itself.
  ${If} $AllUsers == 1
    ExecWait '"$SYSDIR\regsvr32.exe" /s "$INSTDIR\Zembrovast.dll"' $0
  ${Else}
    ExecWait '"$SYSDIR\regsvr32.exe" /s /n /i:user "$INSTDIR\Zembrovast.dll"' $0
  ${EndIf}
  ${If} $0 != 0
    Call TakeBack
    MessageBox MB_OK|MB_ICONSTOP "Zembrovast.dll could not register itself (regsvr32 exit code $0). Nothing was installed." /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}
  Call DeleteOldServer

  ; The entry in Settings > Apps, in the hive of the mode.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Zembrovast.dll,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ${If} $AllUsers == 1
    StrCpy $1 " /AllUsers"
  ${Else}
    StrCpy $1 " /CurrentUser"
  ${EndIf}
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"$1'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe"$1 /S'
  ${GetSize} "$INSTDIR" "/S=0K" $2 $3 $4
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; ---- Removal ------------------------------------------------------------------

Function un.onInit
  SetRegView 64
  ${GetParameters} $R0
  ; Without a mode on the command line: the mode whose entry names this
  ; folder.
  StrCpy $AllUsers 0
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 == $INSTDIR
    StrCpy $AllUsers 1
  ${EndIf}
  Call un.ReadMode
  ${If} $AllUsers == 1
    StrCpy $R1 "${UN_NEEDS_ADMIN}"
    Call un.EnsureMachineRights
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; The DLL unregisters itself. One deleted by hand comes back from the copy
  ; the uninstaller carries: the system finds the type library to remove by
  ; the path it was registered from. Removal takes only our own rows; the
  ; extensions' keys keep whatever else they hold.
  ${IfNot} ${FileExists} "$INSTDIR\Zembrovast.dll"
    !insertmacro ServerFile "un." "$INSTDIR\Zembrovast.dll"
  ${EndIf}
  ${If} $AllUsers == 1
    ExecWait '"$SYSDIR\regsvr32.exe" /s /u "$INSTDIR\Zembrovast.dll"' $0
  ${Else}
    ExecWait '"$SYSDIR\regsvr32.exe" /s /u /n /i:user "$INSTDIR\Zembrovast.dll"' $0
  ${EndIf}
  ; Removing what is not (or no longer) registered reports a failure of
  ; the type library; what matters is that the class is gone.
  ReadRegStr $1 SHCTX "${CLASS_KEY}" ""
  ${If} $1 != ""
    MessageBox MB_OK|MB_ICONSTOP "Zembrovast.dll could not unregister itself (regsvr32 exit code $0). Nothing was removed." /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}

  Call un.MoveServerAside
  ${If} ${Errors}
    Delete /REBOOTOK "$INSTDIR\Zembrovast.dll"
  ${EndIf}
  Call un.DeleteOldServer
  Delete "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
