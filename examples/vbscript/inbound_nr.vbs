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
' wrong command line.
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

On Error Resume Next
Set rynapi = GetObject("new:C355DB71-8941-4581-8E09-E1C650325549")
If Err.Number <> 0 Then Fail "cannot create RynAPI (is the rynapi.dll of this script host's bitness registered?)"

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

Sub Usage()
    WScript.Echo "usage: cscript //nologo inbound_nr.vbs <endpoint-id> [on|off]"
    WScript.Quit 2
End Sub

' A failing call of RynAPI gives its HRESULT in Err.Number (negative: 0x8...), the
' platform's text for it in Err.Description and "RynAPI" in Err.Source. The script host's
' own errors (429: the class cannot be created) are small positive numbers, printed as
' they are.
Sub Fail(what)
    Dim code
    If Err.Number < 0 Then
        code = "0x" & Right("0000000" & Hex(Err.Number), 8)
    Else
        code = "script host error " & Err.Number
    End If
    If Err.Source <> "" Then
        WScript.Echo "error: " & what & ": " & code & " " & Err.Description & " (" & Err.Source & ")"
    Else
        WScript.Echo "error: " & what & ": " & code & " " & Err.Description
    End If
    WScript.Quit 1
End Sub
