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
'
' Unattended scripts: reading an endpoint that was never switched (it has no stored
' value yet) makes rynapi show a message box, and the read waits until someone presses
' OK; where nobody can, the script hangs. Switch such an endpoint once (on or off) before
' the first read, or ask rynctl status, which closes the box itself and says why.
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

' Why RynAPI cannot be created in this script host, from the class's registration in the
' host's own registry view: not registered, registered from a file that is gone, or
' registered from a file that does not load here.
Function CreationCause()
    Dim shell, server, bitness
    On Error Resume Next
    Set shell = CreateObject("WScript.Shell")
    bitness = "64-bit"
    If shell.Environment("Process")("PROCESSOR_ARCHITECTURE") = "x86" Then bitness = "32-bit"
    server = ""
    server = shell.RegRead("HKCR\CLSID\{C355DB71-8941-4581-8E09-E1C650325549}\InprocServer32\")
    If Err.Number <> 0 Then server = ""
    Err.Clear
    If server = "" Then
        CreationCause = "rynapi.dll is not registered for this " & bitness & " script host: register the build " & _
            "of its bitness, or use the script host of the other bitness"
    ElseIf Not CreateObject("Scripting.FileSystemObject").FileExists(server) Then
        CreationCause = "rynapi.dll is registered as " & server & ", which is not there: register it again " & _
            "from where it is now, or repair the package that installed it"
    Else
        CreationCause = "rynapi.dll is registered as " & server & ", which does not give the object to this " & _
            bitness & " script host (a file of the other bitness, or one that cannot load)"
    End If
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
    FailWith what, Err.Number, Err.Description, Err.Source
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
