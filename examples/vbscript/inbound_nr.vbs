' A VBScript client of rynapi.dll, late-bound through IDispatch, run by cscript:
'
'   cscript //nologo inbound_nr.vbs <endpoint-id>          prints on or off
'   cscript //nologo inbound_nr.vbs <endpoint-id> on|off   switches, reads back, prints
'
' <endpoint-id> as rynctl list shows it; rynctl id default prints the default
' microphone's.
'
' RynAPI has no ProgID; GetObject("new:<CLSID>") creates it by its class identifier.
' Exit code 0 on success, 1 when a call fails or the state reads back wrong, 2 for a
' wrong command line or a render endpoint (inbound noise reduction is a capture effect:
' rynapi would store the setting on a render endpoint, where nothing uses it).
Option Explicit

Dim args, endpointId, action, rynapi, enabled, isOn
Set args = WScript.Arguments
If args.Count < 1 Or args.Count > 2 Then Usage
endpointId = args(0)
action = ""
If args.Count = 2 Then action = LCase(args(1))
If action <> "" And action <> "on" And action <> "off" Then Usage
' The platform's identifiers name the data flow first: {0.0.0.*} render, {0.0.1.*} capture.
If LCase(Left(endpointId, 7)) = "{0.0.0." Then
    WScript.Echo "error: " & endpointId & " is a render endpoint (speakers, headphones): inbound noise " & _
        "reduction is a capture effect; give a capture endpoint, {0.0.1.*}, as rynctl list shows them"
    WScript.Quit 2
End If

On Error Resume Next
Set rynapi = GetObject("new:C355DB71-8941-4581-8E09-E1C650325549")
If Err.Number <> 0 Then
    Dim number, description, source
    number = Err.Number
    description = Err.Description
    source = Err.Source
    FailWith "cannot create RynAPI (" & CreationCause() & ")", number, description, source
End If

If action <> "" Then
    rynapi.EnableInboundNR endpointId, (action = "on")
    If Err.Number <> 0 Then Fail "EnableInboundNR failed"
End If

' An endpoint that was never switched has no stored value: on a desktop, rynapi's read
' shows its "NOT BBLOB" message box and fails with E_FAIL once someone presses OK; where
' there is no desktop to show it on (a service, a task run whether or not its user is
' signed in) it fails at once. rynctl status reports such an endpoint as unset (exit code
' 3), without a box. Switch an endpoint once (on or off) before its first read.
enabled = rynapi.IsInboundNREnabled(endpointId)
' E_FAIL: the stored value is not an 8-byte record (rynapi's message box said so).
If Err.Number = &H80004005 Then Fail "IsInboundNREnabled failed (switch the endpoint once with on or off, " & _
    "which stores a value; one that was never switched has none)"
If Err.Number <> 0 Then Fail "IsInboundNREnabled failed"
On Error GoTo 0

' The method answers 1 for on, not True (-1). "If enabled Then" works as it is; for a
' Boolean that Not and = True treat as expected, compare with 0. Not enabled would be -2
' (true) for on, enabled = True is False for on, and CBool(enabled) hands the 1 back
' unchanged.
isOn = (enabled <> 0)
If isOn Then WScript.Echo "on" Else WScript.Echo "off"
If action <> "" And isOn <> (action = "on") Then
    WScript.Echo "error: the state reads back differently from what was asked"
    WScript.Quit 1
End If
WScript.Quit 0

' Why RynAPI cannot be created in this script host, and what to do, from the class's
' registration in the host's own registry view and the installed packages of rynapi: a
' package's files and entries are repaired by that package (regsvr32 on them would leave
' entries that its removal does not take); a file of the ZIP is registered with the
' regsvr32 of the host's bitness.
Function CreationCause()
    Dim server, package
    On Error Resume Next
    server = RegisteredServer("HKCR\")
    If server = "" Then
        CreationCause = NotRegisteredCause()
        Exit Function
    End If
    Set package = PackageOf(server)
    If Not CreateObject("Scripting.FileSystemObject").FileExists(server) Then
        CreationCause = "rynapi.dll is registered as " & server & ", which is not there: "
        If package Is Nothing Then
            CreationCause = CreationCause & "register it again from where it is now, with " & OwnRegsvr32()
        Else
            CreationCause = CreationCause & RepairStep(package)
        End If
    Else
        CreationCause = "rynapi.dll is registered as " & server & ", which does not give the object to this " & _
            HostBitness() & " script host: "
        If package Is Nothing Then
            CreationCause = CreationCause & "register the " & OwnBuild() & " build in its place, with " & OwnRegsvr32()
        Else
            CreationCause = CreationCause & RepairStep(package)
        End If
    End If
End Function

' The class is not registered where this host looks.
Function NotRegisteredCause()
    Dim perUser, other, package, own
    perUser = RegisteredServer("HKCU\Software\Classes\")
    own = "rynapi.dll is not registered for this " & HostBitness() & " script host"
    If perUser <> "" Then
        own = "rynapi.dll is registered for the current user only (" & perUser & "), which serves no " & _
            "program run as administrator (and under Wine none at all)"
        Set package = PackageOf(perUser)
        If Not package Is Nothing Then
            If package.Item("scope") = "user" Then
                NotRegisteredCause = own & ": install the per-machine package in its place: remove " & _
                    PackageName(package) & " first (msiexec /x """ & package.Item("file") & """), then " & _
                    "msiexec /i rynapi-" & package.Item("version") & "-x64.msi as administrator"
                Exit Function
            End If
        End If
        NotRegisteredCause = own & ": register it machine-wide, with " & OwnRegsvr32() & " without /i:user /n, " & _
            "as administrator"
        Exit Function
    End If
    ' An installed package registers both builds: its entries went missing.
    Set package = InstalledPackage("machine")
    If package Is Nothing Then Set package = InstalledPackage("user")
    If Not package Is Nothing Then
        NotRegisteredCause = own & ", though " & PackageName(package) & " is installed: " & RepairStep(package)
        Exit Function
    End If
    ' The 64-bit view shows the 32-bit one below WOW6432Node; the 32-bit view cannot see the
    ' 64-bit one, and a 32-bit Windows has no other.
    If HostBitness() = "64-bit" Then other = RegisteredServer("HKLM\Software\Classes\WOW6432Node\")
    If other <> "" Then
        NotRegisteredCause = "only the x86 build of rynapi.dll is registered (" & other & "), which this " & _
            "64-bit script host does not load: run the script with the 32-bit one, " & SystemRoot() & _
            "\SysWOW64\cscript.exe, or register the " & OwnBuild() & " build with " & OwnRegsvr32()
        Exit Function
    End If
    NotRegisteredCause = own & ": register the " & OwnBuild() & " build of rynapi.dll with " & OwnRegsvr32() & _
        " (the README's ""Installing"" says how)"
End Function

' What to do when calls by name find no type library.
Function TypeLibraryNextStep()
    Dim package
    On Error Resume Next
    Set package = Nothing
    Set package = PackageOf(RegisteredServer("HKCR\"))
    If package Is Nothing Then
        TypeLibraryNextStep = "register rynapi.dll again with " & OwnRegsvr32() & ", which registers the type " & _
            "library with the class"
    Else
        TypeLibraryNextStep = RepairStep(package)
    End If
End Function

' The file that a class root ("HKCR\", "HKCU\Software\Classes\") names for RynAPI in this
' host's registry view; empty when it names none.
Function RegisteredServer(root)
    Dim shell
    On Error Resume Next
    Set shell = CreateObject("WScript.Shell")
    RegisteredServer = ""
    RegisteredServer = shell.RegRead(root & "CLSID\{C355DB71-8941-4581-8E09-E1C650325549}\InprocServer32\")
    If Err.Number <> 0 Then RegisteredServer = ""
    Err.Clear
    ' A REG_EXPAND_SZ path comes back as written.
    If InStr(RegisteredServer, "%") > 0 Then RegisteredServer = shell.ExpandEnvironmentStrings(RegisteredServer)
End Function

Function ProcessVariable(name)
    ProcessVariable = CreateObject("WScript.Shell").Environment("Process")(name)
End Function

Function SystemRoot()
    SystemRoot = ProcessVariable("SystemRoot")
End Function

Function HostBitness()
    HostBitness = "64-bit"
    If ProcessVariable("PROCESSOR_ARCHITECTURE") = "x86" Then HostBitness = "32-bit"
End Function

' The package folder of the build that this host loads: x86 for a 32-bit host, arm64 (the
' ARM64X build) for a 64-bit one on Windows on ARM, else x64.
Function OwnBuild()
    OwnBuild = "x64"
    If HostBitness() = "32-bit" Then
        OwnBuild = "x86"
    ElseIf ProcessVariable("PROCESSOR_ARCHITECTURE") = "ARM64" Then
        OwnBuild = "arm64"
    End If
End Function

' The regsvr32 of this host's bitness: System32's for a 64-bit host and on a 32-bit
' Windows (where a 32-bit process has no PROCESSOR_ARCHITEW6432), else SysWOW64's.
Function OwnRegsvr32()
    If HostBitness() = "32-bit" And ProcessVariable("PROCESSOR_ARCHITEW6432") <> "" Then
        OwnRegsvr32 = SystemRoot() & "\SysWOW64\regsvr32"
    Else
        OwnRegsvr32 = SystemRoot() & "\System32\regsvr32"
    End If
End Function

' The installed package of a scope ("machine" or "user") as Windows Installer knows it by
' the package's upgrade code, which every version keeps: a dictionary of its scope,
' version, package file ("file") and install folder ("folder"); Nothing when there is none.
Function InstalledPackage(scope)
    Dim installer, products, code, package, name, source
    On Error Resume Next
    Set InstalledPackage = Nothing
    Set installer = CreateObject("WindowsInstaller.Installer")
    If scope = "machine" Then
        Set products = installer.RelatedProducts("{A2853B53-513F-4554-82CF-E5535F9A5204}")
    Else
        Set products = installer.RelatedProducts("{B2D4E867-D79E-4E0C-9284-A1A743CD6357}")
    End If
    If Err.Number <> 0 Then Exit Function
    If products.Count = 0 Then Exit Function
    code = products.Item(0)
    Set package = CreateObject("Scripting.Dictionary")
    package.Add "scope", scope
    package.Add "version", installer.ProductInfo(code, "VersionString")
    name = "": name = installer.ProductInfo(code, "PackageName")
    source = "": source = installer.ProductInfo(code, "InstallSource")
    Err.Clear
    If name = "" Then
        name = "rynapi-" & package.Item("version") & "-x64.msi"
        If scope = "user" Then name = "rynapi-" & package.Item("version") & "-x64-user.msi"
    ElseIf source <> "" Then
        name = WithBackslash(source) & name
    End If
    package.Add "file", name
    package.Add "folder", WithBackslash(installer.ProductInfo(code, "InstallLocation"))
    Err.Clear
    Set InstalledPackage = package
End Function

' The installed package that put `path` where it is, or Nothing: one whose folder holds
' it, or for the per-machine package the 32-bit Program Files folder's rynapi (the x86
' build's).
Function PackageOf(path)
    Dim scope, package, x86Folder
    Set PackageOf = Nothing
    If path = "" Then Exit Function
    For Each scope In Array("machine", "user")
        Set package = InstalledPackage(scope)
        If Not package Is Nothing Then
            If InFolder(path, package.Item("folder")) Then
                Set PackageOf = package
                Exit Function
            End If
            x86Folder = ProcessVariable("ProgramFiles(x86)")
            If x86Folder = "" Then x86Folder = ProcessVariable("ProgramFiles")
            If scope = "machine" And InFolder(path, WithBackslash(x86Folder) & "rynapi\") Then
                Set PackageOf = package
                Exit Function
            End If
        End If
    Next
End Function

Function InFolder(path, folder)
    InFolder = folder <> "\" And folder <> "" And Len(path) > Len(folder) And _
        LCase(Left(path, Len(folder))) = LCase(folder)
End Function

Function WithBackslash(folder)
    WithBackslash = folder
    If folder <> "" And Right(folder, 1) <> "\" Then WithBackslash = folder & "\"
End Function

Function PackageName(package)
    If package.Item("scope") = "machine" Then
        PackageName = "the per-machine package rynapi " & package.Item("version")
    Else
        PackageName = "the per-user package rynapi " & package.Item("version")
    End If
End Function

' The package's own repair, as the README gives it; never regsvr32 on its files.
Function RepairStep(package)
    RepairStep = "repair " & PackageName(package) & ", which installed it: msiexec /i """ & _
        package.Item("file") & """ REINSTALL=ALL REINSTALLMODE=amus"
    If package.Item("scope") = "machine" Then RepairStep = RepairStep & " (as administrator)"
End Function

Sub Usage()
    WScript.Echo "usage: cscript //nologo inbound_nr.vbs <endpoint-id> [on|off]"
    WScript.Quit 2
End Sub

' A failing call of RynAPI gives its HRESULT in Err.Number (negative: 0x8...), the
' platform's text for it in Err.Description and "RynAPI" in Err.Source. The script host's
' own errors (429: the class cannot be created) are small positive numbers, printed as
' they are.
Sub Fail(what)
    Dim number, description, source
    number = Err.Number
    description = Err.Description
    source = Err.Source
    ' TYPE_E_LIBNOTREGISTERED: a call by name needs the type library's registration.
    If number = &H8002801D Then
        what = what & " (the type library of rynapi.dll is not registered: " & TypeLibraryNextStep() & ")"
        If description = "" Then description = "Library not registered."
    End If
    FailWith what, number, description, source
End Sub

Sub FailWith(what, number, description, source)
    Dim code
    If number < 0 Then
        code = "0x" & Right("0000000" & Hex(number), 8)
    Else
        code = "script host error " & number
    End If
    If source <> "" Then
        WScript.Echo "error: " & what & ": " & code & " " & description & " (" & source & ")"
    Else
        WScript.Echo "error: " & what & ": " & code & " " & description
    End If
    WScript.Quit 1
End Sub
