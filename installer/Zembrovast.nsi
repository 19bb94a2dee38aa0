; Setup of Zembrovast.dll, built by installer/make-packages, which passes:
;   VERSION       the product version (three numbers)
;   FILE_VERSION  the DLL's own version (four numbers)
;   SERVER_DLL    the x64 DLL to install (and, for removal, to carry along)
;   SERVER_DLL_ARM64  the ARM64 DLL, installed instead on ARM64 Windows, whose
;                 Explorer loads no x64 server; without it the setup refuses
;                 to run there
;   PLUGIN_DIR    the NSIS plug-ins to carry (signed copies when signing)
;   OUT_FILE      the setup to write
;   ZEMBROVAST_*  the server's identity, from cmake/identity.cmake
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
; silent; /D=DIR (last) chooses the folder, which must be new, empty, or the
; one of the earlier installation. README lists the exit codes.

Unicode true
Target amd64-unicode
ManifestSupportedOS all
RequestExecutionLevel user
SetCompressor /SOLID lzma
; The files carry no dates of their own: the same sources build the same setup.
SetDateSave off

!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include x64.nsh

; Found before the system's own copies: a signed setup unpacks only signed code.
!ifdef PLUGIN_DIR
  !addplugindir /amd64-unicode "${PLUGIN_DIR}"
!endif

!define PRODUCT "Zembrovast"
; Never a generic name such as uninstall.exe, which another program in a
; shared folder may own.
!define UNINSTALLER "Zembrovast-uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zembrovast"
!define CLASS_KEY "Software\Classes\CLSID\{${ZEMBROVAST_CLSID_PLAYLISTSHELL}}"
; The upgrade codes of the Windows Installer packages, which install the same
; files and rows in the same scope.
!define MSI_MACHINE "{${ZEMBROVAST_UPGRADE_CODE_MACHINE}}"
!define MSI_USER "{${ZEMBROVAST_UPGRADE_CODE_USER}}"
!define NEEDS_ADMIN "Installing ${PRODUCT} for all users needs administrator rights, which this account did not get. Nothing was changed. Run the setup as an administrator, or without /AllUsers to install it for yourself only."
!define UN_NEEDS_ADMIN "Removing ${PRODUCT} for all users needs administrator rights, which this account did not get. Nothing was changed."
!define UNCHANGED "Nothing was changed."

; Exit codes, Win32 error numbers where one fits (README lists them).
!define EXIT_REGISTRATION 3       ; the DLL could not (un)register itself
!define EXIT_NO_RIGHTS 5          ; ERROR_ACCESS_DENIED
!define EXIT_IN_USE 32            ; ERROR_SHARING_VIOLATION
!define EXIT_CANNOT_WRITE 82      ; ERROR_CANNOT_MAKE
!define EXIT_NOT_OUR_FOLDER 145   ; ERROR_DIR_NOT_EMPTY
!define EXIT_BAD_FOLDER 161       ; ERROR_BAD_PATHNAME
!define EXIT_BUSY 170             ; ERROR_BUSY
!define EXIT_OTHER_INSTALLER 183  ; ERROR_ALREADY_EXISTS
!define EXIT_PATH_TOO_LONG 206    ; ERROR_FILENAME_EXCED_RANGE
!define EXIT_WRONG_MACHINE 216    ; ERROR_EXE_MACHINE_TYPE_MISMATCH
!define EXIT_NEWER_INSTALLED 1638 ; ERROR_PRODUCT_VERSION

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

Page directory "" "" DirectoryLeave
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var AllUsers  ; 1 for the machine, 0 for the current user
; The earlier installation of this scope, from its Apps entry.
Var EarlierDir
Var EarlierVersion
Var EarlierUninstaller  ; its UninstallString
Var EarlierCreated      ; the outermost folder its setup created
; The outermost folder this run creates for $INSTDIR ("" when it exists).
Var Creates
; A folder's name on its way to $INSTDIR.
Var Folder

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

; Ends the run with a message (silent runs only log it) and an exit code.
!macro Fail code message
  MessageBox MB_OK|MB_ICONSTOP "${message}" /SD IDOK
  SetErrorLevel ${code}
  Quit
!macroend

; Explorer's Length column for an extension comes from the one handler the
; machine's list names. The DLL writes itself there only where no other
; program's handler is named; such a handler is kept, and said so here.
!define PROPERTY_HANDLERS "SOFTWARE\Microsoft\Windows\CurrentVersion\PropertySystem\PropertyHandlers"
!define M3U_PROPERTIES "{${ZEMBROVAST_CLSID_M3UPROPERTIES}}"
!define PLS_PROPERTIES "{${ZEMBROVAST_CLSID_PLSPROPERTIES}}"
!macro ReportOtherPropertyHandler extension ours
  ClearErrors
  ReadRegStr $1 HKLM "${PROPERTY_HANDLERS}\${extension}" ""
  ${IfNot} ${Errors}
  ${AndIf} $1 != "${ours}"
    DetailPrint "Another program's property handler ($1) is kept for ${extension} files: Explorer's Length column for them comes from it."
  ${EndIf}
  ClearErrors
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

; Runs this program again elevated with the parameters $1 and waits for it:
; $2 is 1 when it ran, $3 its exit code. ExecShellWait would give no code.
!macro RunElevated un
Function ${un}RunElevated
  StrCpy $2 0
  StrCpy $4 "$EXEPATH"
  ; SHELLEXECUTEINFOW as x64 lays it out, SEE_MASK_NOCLOSEPROCESS |
  ; SEE_MASK_NOASYNC: the process handle comes back.
  System::Call '*(i 112, i 0x140, p $HWNDPARENT, w "runas", w r4, w r1, p 0, i 1, i 0, p 0, p 0, p 0, p 0, i 0, i 0, p 0, p 0) p .r5'
  ${If} $5 == 0
    Return
  ${EndIf}
  System::Call 'shell32::ShellExecuteExW(p r5) i .r6'
  System::Call '*$5(i, i, p, p, p, p, p, i, i, p, p, p, p, i, i, p, p .r7)'
  System::Free $5
  ${If} $6 == 0
  ${OrIf} $7 == 0
    Return
  ${EndIf}
  System::Call 'kernel32::WaitForSingleObject(p r7, i -1)'
  StrCpy $3 1
  System::Call 'kernel32::GetExitCodeProcess(p r7, *i .r3)'
  System::Call 'kernel32::CloseHandle(p r7)'
  StrCpy $2 1
FunctionEnd
!macroend
!insertmacro RunElevated ""
!insertmacro RunElevated "un."

; Per machine without the rights for it: run this program again elevated
; (the system asks the user), and end with that run's own exit code; when
; elevation is refused or brings no rights either, say so and end with
; nothing changed. $R0 holds the command line's parameters, $R1 the message.
!macro EnsureMachineRights un
Function ${un}EnsureMachineRights
  Call ${un}AccountType
  ${If} $0 == "Admin"
    Return
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/Elevated" $1
  ${If} ${Errors}
    ; /D= (and an uninstaller's _?=) must stay last, so the mark goes first.
    !if "${un}" == ""
      StrCpy $1 "/Elevated $R0"
      ${If} $INSTDIR != ""
        StrCpy $1 "$1 /D=$INSTDIR"
      ${EndIf}
    !else
      StrCpy $1 "/Elevated $R0 _?=$INSTDIR"
    !endif
    !if "${TEST_ACCOUNT}" == "User"
      StrCpy $2 0  ; the user refused
    !else
      Call ${un}RunElevated
    !endif
    ${If} $2 == 1
      SetErrorLevel $3
      Quit
    ${EndIf}
  ${EndIf}
  !insertmacro Fail ${EXIT_NO_RIGHTS} "$R1"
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

; One setup or removal at a time: a second one would find the first's files
; half written. Held until the process ends. Per machine across sessions.
!macro OneAtATime un
Function ${un}OneAtATime
  ${If} $AllUsers == 1
    StrCpy $1 "Global\Zembrovast.Setup"
  ${Else}
    StrCpy $1 "Local\Zembrovast.Setup"
  ${EndIf}
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w r1) p .r2 ?e'
  Pop $3
  ${If} $2 == 0
  ${OrIf} $3 == 183  ; ERROR_ALREADY_EXISTS: another run holds it
    !insertmacro Fail ${EXIT_BUSY} "Another setup or removal of ${PRODUCT} is running. ${UNCHANGED} Let it finish, then try again."
  ${EndIf}
FunctionEnd
!macroend
!insertmacro OneAtATime ""
!insertmacro OneAtATime "un."

; ---- Folders --------------------------------------------------------------------

; $1: 1 when $0 contains $2 (any letter case).
Function Contains
  StrLen $3 $2
  StrLen $4 $0
  StrCpy $5 0
  StrCpy $1 0
  ${DoWhile} $5 < $4
    StrCpy $6 $0 $3 $5
    ${If} $6 == $2
      StrCpy $1 1
      Return
    ${EndIf}
    IntOp $5 $5 + 1
  ${Loop}
FunctionEnd

; Removes the folder $R5 and then each parent up to $R6 ("" for none), each
; only while it is empty: the folders a setup created, never one it found.
; With $R9 "atRestart", what cannot go now goes at the next restart, when
; the file that keeps it has gone (and only if it is empty then).
!macro RemoveFolders un
Function ${un}RemoveFolders
  ${If} $R6 == ""
    Return
  ${EndIf}
  ; No folder can go while it is a process's current one.
  SetOutPath "$TEMP"
  StrCpy $0 $R5
  ${Do}
    ${If} $R9 == "atRestart"
      RMDir /REBOOTOK $0
    ${Else}
      RMDir $0
      ${If} ${FileExists} "$0\*.*"
        ${ExitDo}
      ${EndIf}
    ${EndIf}
    ${If} $0 == $R6
      ${ExitDo}
    ${EndIf}
    ${GetParent} $0 $0
  ${LoopUntil} $0 == ""
FunctionEnd
!macroend
!insertmacro RemoveFolders ""
!insertmacro RemoveFolders "un."

; $Folder as Windows names a folder: no trailing backslash but a root's.
Function TrimFolder
  ${Do}
    StrLen $0 $Folder
    StrCpy $1 $Folder 1 -1
    ${If} $0 <= 3
    ${OrIf} $1 != "\"
      ${ExitDo}
    ${EndIf}
    StrCpy $Folder $Folder -1
  ${Loop}
FunctionEnd

; In CheckFolderName: ends it with 161 when the text contains the needle.
!macro RefuseIfContains text needle
  StrCpy $0 ${text}
  StrCpy $2 '${needle}'
  Call Contains
  ${If} $1 == 1
    StrCpy $0 ${EXIT_BAD_FOLDER}
    StrCpy $1 $R2
    Return
  ${EndIf}
!macroend

; Whether $Folder is a folder's full name that Explorer can load a server
; from: $0 the exit code (0 when it is), $1 the message. Not checked in
; $INSTDIR, which the system repairs as it is set.
Function CheckFolderName
  Call TrimFolder
  StrCpy $R2 "$Folder is not a folder that ${PRODUCT} can be installed in: give a full path such as C:\Tools\Zembrovast, on a drive that exists. ${UNCHANGED}"
  ; A drive letter and a backslash (a folder below the root), or a server
  ; share.
  StrCpy $0 "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
  StrCpy $2 $Folder 1
  Call Contains
  StrCpy $3 $Folder 2 1
  StrCpy $4 $Folder 2
  StrLen $5 $Folder
  ${If} $1 == 0
  ${OrIf} $2 == ""
  ${OrIf} $3 != ":\"
  ${OrIf} $5 <= 3
    ${If} $4 != "\\"
      StrCpy $0 ${EXIT_BAD_FOLDER}
      StrCpy $1 $R2
      Return
    ${EndIf}
  ${EndIf}
  ; No character Windows forbids in names, no "." or ".." step, no empty
  ; step (past the first two units, which a share's name begins with).
  StrCpy $R3 $Folder "" 2
  StrCpy $R4 "$Folder\"
  !insertmacro RefuseIfContains $R3 ":"
  !insertmacro RefuseIfContains $R3 "*"
  !insertmacro RefuseIfContains $R3 "?"
  !insertmacro RefuseIfContains $R3 '"'
  !insertmacro RefuseIfContains $R3 "<"
  !insertmacro RefuseIfContains $R3 ">"
  !insertmacro RefuseIfContains $R3 "|"
  !insertmacro RefuseIfContains $R3 "/"
  !insertmacro RefuseIfContains $R3 "\\"
  !insertmacro RefuseIfContains $R4 "\.\"
  !insertmacro RefuseIfContains $R4 "\..\"
  ; Explorer loads no server from a path of MAX_PATH units or more.
  StrLen $0 "$Folder\${UNINSTALLER}"
  ${If} $0 >= 260
    StrCpy $0 ${EXIT_PATH_TOO_LONG}
    StrCpy $1 "The folder's path is too long: Windows loads shell extensions only from paths of fewer than 260 characters. ${UNCHANGED}"
    Return
  ${EndIf}
  StrCpy $0 0
FunctionEnd

; Whether $INSTDIR may be installed into: $0 the exit code (0 when it may),
; $1 the message; $Creates the outermost folder the install will create.
; Only a new or empty folder, or the earlier installation's, is taken: a
; folder of another program's files is never written into.
Function CheckFolder
  StrCpy $Creates ""
  StrCpy $Folder $INSTDIR
  Call CheckFolderName
  ${If} $0 != 0
    Return
  ${EndIf}
  StrCpy $INSTDIR $Folder
  ; The folders that do not exist yet, up to one that does.
  StrCpy $2 $INSTDIR
  ${Do}
    ${If} ${FileExists} "$2\*.*"
      ${ExitDo}
    ${EndIf}
    ${GetParent} $2 $3
    ${If} ${FileExists} $2
    ${OrIf} $3 == ""
      ; A file where a folder should be, or no such drive or share.
      StrCpy $Creates ""
      StrCpy $0 ${EXIT_BAD_FOLDER}
      StrCpy $1 $R2
      Return
    ${EndIf}
    StrCpy $Creates $2
    StrCpy $2 $3
  ${Loop}
  StrCpy $0 0
  ${If} $Creates != ""
  ${OrIf} $INSTDIR == $EarlierDir
    Return
  ${EndIf}
  ; An existing folder other than ours: only while it holds nothing but
  ; files of our names.
  FindFirst $2 $3 "$INSTDIR\*.*"
  ${DoWhile} $3 != ""
    ${If} $3 != "."
    ${AndIf} $3 != ".."
    ${AndIf} $3 != "Zembrovast.dll"
    ${AndIf} $3 != "${UNINSTALLER}"
      StrCpy $0 ${EXIT_NOT_OUR_FOLDER}
      StrCpy $1 "$INSTDIR already holds files of another program (such as $3). ${PRODUCT} installs only into a new or empty folder of its own. ${UNCHANGED}"
      ${ExitDo}
    ${EndIf}
    FindNext $2 $3
  ${Loop}
  FindClose $2
FunctionEnd

; $0: the folder after " /D=" exactly as the command line gives it, $1: 1
; when there is one. The system's own parse drops a folder it finds invalid
; (and strips characters it forbids), after which the setup would install
; into another folder than the one asked for.
Function FolderAsGiven
  System::Call 'kernel32::GetCommandLineW() w .r2'
  StrLen $3 $2
  StrCpy $4 0
  StrCpy $1 0
  StrCpy $0 ""
  ${DoWhile} $4 < $3
    StrCpy $5 $2 4 $4
    ${If} $5 S== " /D="
      IntOp $4 $4 + 4
      StrCpy $0 $2 "" $4
      StrCpy $1 1
      Return
    ${EndIf}
    IntOp $4 $4 + 1
  ${Loop}
FunctionEnd

Function DirectoryLeave
  Call CheckFolder
  ${If} $0 != 0
    MessageBox MB_OK|MB_ICONEXCLAMATION "$1"
    Abort
  ${EndIf}
FunctionEnd

; ---- Before anything is written ------------------------------------------------

Function .onInit
  ; The 64-bit view is the native one on x64 and on ARM64 alike.
  SetRegView 64
  !ifndef SERVER_DLL_ARM64
    Call NativeArm64
    ${If} $0 == 1
      !insertmacro Fail ${EXIT_WRONG_MACHINE} "This setup carries only the x64 build of Zembrovast.dll, which Explorer on ARM64 Windows does not load. ${UNCHANGED} Use a setup that carries the ARM64 build."
    ${EndIf}
  !endif
  ${GetParameters} $R0
  ; The system repairs the folder of /D= after this function too: a name it
  ; would change is refused here.
  Call FolderAsGiven
  ${If} $1 == 1
    StrCpy $Folder $0
    Call CheckFolderName
    ${If} $0 != 0
      !insertmacro Fail $0 "$1"
    ${EndIf}
    StrCpy $INSTDIR $Folder
  ${EndIf}
  StrCpy $AllUsers 0
  Call ReadMode
  ${If} $AllUsers == 1
    StrCpy $R1 "${NEEDS_ADMIN}"
    Call EnsureMachineRights
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
  Call OneAtATime

  ; The earlier installation of this scope.
  ReadRegStr $EarlierDir SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $EarlierVersion SHCTX "${UNINSTALL_KEY}" "DisplayVersion"
  ReadRegStr $EarlierUninstaller SHCTX "${UNINSTALL_KEY}" "UninstallString"
  ReadRegStr $EarlierCreated SHCTX "${UNINSTALL_KEY}" "CreatedFolder"

  ; The Windows Installer package of this scope installs the same files and
  ; rows; two installations would remove each other's.
  ${If} $AllUsers == 1
    StrCpy $1 "${MSI_MACHINE}"
    StrCpy $2 "all users"
  ${Else}
    StrCpy $1 "${MSI_USER}"
    StrCpy $2 "you"
  ${EndIf}
  System::Call 'msi::MsiEnumRelatedProductsW(w r1, i 0, i 0, w .r3) i .r0'
  ${If} $0 == 0
    !insertmacro Fail ${EXIT_OTHER_INSTALLER} "${PRODUCT} is installed for $2 by its Windows Installer package. ${UNCHANGED} Remove that installation in Settings > Apps first, or update it with a newer package."
  ${EndIf}

  ${If} $EarlierVersion != ""
    ${VersionCompare} $EarlierVersion "${VERSION}" $0
    ${If} $0 == 1
      !insertmacro Fail ${EXIT_NEWER_INSTALLED} "${PRODUCT} $EarlierVersion, newer than this setup's ${VERSION}, is installed. ${UNCHANGED}"
    ${EndIf}
  ${EndIf}

  ; /D= wins; else the folder of the earlier installation; else the default
  ; of the mode.
  ${If} $INSTDIR == ""
    StrCpy $INSTDIR $EarlierDir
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
; now if nothing holds it, else at the next reboot. The folder is $R5.
Var OldServer
!macro MoveServerAside un
Function ${un}MoveServerAside
  StrCpy $OldServer ""
  ClearErrors
  IfFileExists "$R5\Zembrovast.dll" 0 done
  System::Call "kernel32::GetTickCount() i .r1"
  ${While} ${FileExists} "$R5\Zembrovast.$1.old"
    IntOp $1 $1 + 1
  ${EndWhile}
  Rename "$R5\Zembrovast.dll" "$R5\Zembrovast.$1.old"
  ${If} ${Errors}
    SetErrors
    Return
  ${EndIf}
  StrCpy $OldServer "$R5\Zembrovast.$1.old"
done:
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
; its DLL and uninstaller, folders this run created go again.
Var HadUninstaller
Function TakeBack
  Delete "$INSTDIR\Zembrovast.dll"
  ${If} $OldServer != ""
    Rename "$OldServer" "$INSTDIR\Zembrovast.dll"
  ${EndIf}
  ${If} $HadUninstaller == 0
    Delete "$INSTDIR\${UNINSTALLER}"
  ${EndIf}
  StrCpy $R5 $INSTDIR
  StrCpy $R6 $Creates
  Call RemoveFolders
FunctionEnd

; The files of an installation that moved to another folder ($R5, its
; uninstaller $R7, the folder it created $R6), as removal takes them.
Function RemoveMovedInstall
  Delete "$R5\Zembrovast.dll"
  ${If} ${FileExists} "$R5\Zembrovast.dll"
    Call MoveServerAside
    Call DeleteOldServer
  ${EndIf}
  Delete "$R5\$R7"
  Call RemoveFolders
FunctionEnd

Section "${PRODUCT}"
  Call CheckFolder
  ${If} $0 != 0
    !insertmacro Fail $0 "$1"
  ${EndIf}
  StrCpy $HadUninstaller 0
  ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    StrCpy $HadUninstaller 1
  ${EndIf}
  ClearErrors
  SetOutPath "$INSTDIR"
  StrCpy $R5 $INSTDIR
  Call MoveServerAside
  ${If} ${Errors}
    ; The folder and its files were there before: nothing to take back.
    !insertmacro Fail ${EXIT_IN_USE} "The Zembrovast.dll in $INSTDIR is in use and cannot be replaced. ${UNCHANGED} Close the programs that use it (or sign out) and run the setup again."
  ${EndIf}
  ClearErrors
  !insertmacro ServerFile "" "Zembrovast.dll"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ${If} ${Errors}
    Call TakeBack
    !insertmacro Fail ${EXIT_CANNOT_WRITE} "The files could not be written to $INSTDIR. ${UNCHANGED}"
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
    !insertmacro Fail ${EXIT_REGISTRATION} "Zembrovast.dll could not register itself (regsvr32 exit code $0). Nothing was installed."
  ${EndIf}
  Call DeleteOldServer
  ${If} $AllUsers == 1
    !insertmacro ReportOtherPropertyHandler ".m3u" "${M3U_PROPERTIES}"
    !insertmacro ReportOtherPropertyHandler ".m3u8" "${M3U_PROPERTIES}"
    !insertmacro ReportOtherPropertyHandler ".pls" "${PLS_PROPERTIES}"
  ${EndIf}

  ; What removal may take away: the folders created for this installation,
  ; since the first one in this folder. An earlier setup that kept no record
  ; made the default folder.
  ${If} $INSTDIR == $EarlierDir
  ${AndIf} $Creates == ""
    StrCpy $Creates $EarlierCreated
    ${If} $Creates == ""
      ${If} $AllUsers == 1
        StrCpy $0 "$PROGRAMFILES64\${PRODUCT}"
      ${Else}
        StrCpy $0 "$LOCALAPPDATA\Programs\${PRODUCT}"
      ${EndIf}
      ${If} $INSTDIR == $0
        StrCpy $Creates $INSTDIR
      ${EndIf}
    ${EndIf}
  ${EndIf}

  ; The entry in Settings > Apps, in the hive of the mode. The uninstaller
  ; runs in place (_?=) so that its caller gets the removal's own exit code.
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
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"$1 _?=$INSTDIR'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}"$1 /S _?=$INSTDIR'
  ${If} $Creates != ""
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "CreatedFolder" "$Creates"
  ${Else}
    DeleteRegValue SHCTX "${UNINSTALL_KEY}" "CreatedFolder"
  ${EndIf}
  ; Our two files alone, in KiB: the folder may hold the user's own.
  StrCpy $2 0
  ${ForEach} $3 0 1 + 1
    ${If} $3 == 0
      FileOpen $4 "$INSTDIR\Zembrovast.dll" r
    ${Else}
      FileOpen $4 "$INSTDIR\${UNINSTALLER}" r
    ${EndIf}
    FileSeek $4 0 END $5
    FileClose $4
    IntOp $2 $2 + $5
  ${Next}
  IntOp $2 $2 + 1023
  IntOp $2 $2 / 1024
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1

  ; The earlier installation's files, once this one is in: of another
  ; folder, as removal takes them; here, the uninstaller of the generic name
  ; that the setups of 2.2.0 wrote, which the entry named as ours.
  ${If} $EarlierDir != ""
    StrCpy $R7 "${UNINSTALLER}"
    StrLen $0 '"$EarlierDir\uninstall.exe"'
    StrCpy $1 $EarlierUninstaller $0
    ${If} $1 == '"$EarlierDir\uninstall.exe"'
      StrCpy $R7 "uninstall.exe"
    ${EndIf}
    ${If} $EarlierDir != $INSTDIR
      StrCpy $R5 $EarlierDir
      StrCpy $R6 $EarlierCreated
      Call RemoveMovedInstall
    ${ElseIf} $R7 != "${UNINSTALLER}"
      Delete "$INSTDIR\$R7"
    ${EndIf}
  ${EndIf}
SectionEnd

; ---- Removal ------------------------------------------------------------------

Function un.onInit
  SetRegView 64
  ${GetParameters} $R0
  ; Run in place (the entry's commands give _?=): Windows keeps a running
  ; program's file, so the removal runs from another, and this run waits for
  ; it and ends with its exit code. That file is this one, moved out of the
  ; folder to be emptied, where the system lets a running program's file
  ; move (the same volume, the rights); else a copy, and the removal moves
  ; or marks the original.
  ${If} $EXEDIR == $INSTDIR
    InitPluginsDir
    StrCpy $R8 "$PLUGINSDIR\${UNINSTALLER}"
    StrCpy $R9 1
    ClearErrors
    Rename "$EXEPATH" $R8
    ${If} ${Errors}
      StrCpy $R9 0
      ClearErrors
      CopyFiles /SILENT "$EXEPATH" $R8
      ${If} ${Errors}
        !insertmacro Fail ${EXIT_CANNOT_WRITE} "The uninstaller could not copy itself to $PLUGINSDIR. ${UNCHANGED}"
      ${EndIf}
    ${EndIf}
    ClearErrors
    ExecWait '"$R8" $R0 _?=$INSTDIR' $0
    ${If} ${Errors}
      StrCpy $0 ${EXIT_CANNOT_WRITE}
    ${EndIf}
    ; Every failure leaves the installation whole, its uninstaller too.
    ${If} $0 != 0
    ${AndIf} $R9 == 1
      ClearErrors
      Rename $R8 "$EXEPATH"
      ${If} ${Errors}
        CopyFiles /SILENT $R8 "$EXEPATH"
      ${EndIf}
    ${EndIf}
    SetErrorLevel $0
    Quit
  ${EndIf}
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
  Call un.OneAtATime
  ; The folders the setup created, when its entry is of this folder.
  StrCpy $Creates ""
  ReadRegStr $1 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 == $INSTDIR
    ReadRegStr $Creates SHCTX "${UNINSTALL_KEY}" "CreatedFolder"
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; A DLL that cannot even be renamed (opened by a program that shares no
  ; deletion) could not go: nothing is touched. One that Explorer merely
  ; has loaded can be renamed, and goes at the next reboot.
  StrCpy $2 0
  ${If} ${FileExists} "$INSTDIR\Zembrovast.dll"
    StrCpy $R5 $INSTDIR
    Call un.MoveServerAside
    ${If} ${Errors}
      !insertmacro Fail ${EXIT_IN_USE} "The Zembrovast.dll in $INSTDIR is in use by a program that keeps it from being removed. ${UNCHANGED} Close that program and try again."
    ${EndIf}
    ; Back under its own name: the system finds the type library to remove
    ; by the path it was registered from.
    Rename "$OldServer" "$INSTDIR\Zembrovast.dll"
  ${Else}
    ; One deleted by hand comes back from the copy the uninstaller carries.
    StrCpy $2 1
    SetOutPath "$INSTDIR"
    !insertmacro ServerFile "un." "$INSTDIR\Zembrovast.dll"
  ${EndIf}
  ; The DLL unregisters itself. Removal takes only our own rows; the
  ; extensions' keys keep whatever else they hold.
  ${If} $AllUsers == 1
    ExecWait '"$SYSDIR\regsvr32.exe" /s /u "$INSTDIR\Zembrovast.dll"' $0
  ${Else}
    ExecWait '"$SYSDIR\regsvr32.exe" /s /u /n /i:user "$INSTDIR\Zembrovast.dll"' $0
  ${EndIf}
  ; Removing what is not (or no longer) registered reports a failure of
  ; the type library; what matters is that the class is gone.
  ReadRegStr $1 SHCTX "${CLASS_KEY}" ""
  ${If} $1 != ""
    ${If} $2 == 1
      Delete "$INSTDIR\Zembrovast.dll"
    ${EndIf}
    !insertmacro Fail ${EXIT_REGISTRATION} "Zembrovast.dll could not unregister itself (regsvr32 exit code $0). Nothing was removed."
  ${EndIf}

  StrCpy $R5 $INSTDIR
  Call un.MoveServerAside
  ${If} ${Errors}
    Delete /REBOOTOK "$INSTDIR\Zembrovast.dll"
  ${EndIf}
  Call un.DeleteOldServer
  ; The uninstaller's own file is gone when the waiting run moved itself
  ; out. Else that run still holds it: it moves to this run's temporary
  ; folder; where the system keeps a running program's file from moving
  ; (another volume, Wine), it and the folders the setup made go at the
  ; next restart, in that order.
  StrCpy $R9 ""
  Delete "$INSTDIR\${UNINSTALLER}"
  ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    ClearErrors
    Rename "$INSTDIR\${UNINSTALLER}" "$EXEDIR\${PRODUCT}-uninstall-in-place.exe"
    ${If} ${Errors}
      Delete /REBOOTOK "$INSTDIR\${UNINSTALLER}"
      StrCpy $R9 "atRestart"
    ${Else}
      Delete /REBOOTOK "$EXEDIR\${PRODUCT}-uninstall-in-place.exe"
    ${EndIf}
  ${EndIf}
  StrCpy $R5 $INSTDIR
  StrCpy $R6 $Creates
  Call un.RemoveFolders
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
