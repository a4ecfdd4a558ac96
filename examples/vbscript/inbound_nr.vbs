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

' Err.Description says what went wrong (the platform's text for the code), Err.Source
' which object said it ("RynAPI").
Sub Fail(what)
    WScript.Echo "error: " & what & ": 0x" & Right("0000000" & Hex(Err.Number), 8) & " " & Err.Description & _
        " (" & Err.Source & ")"
    WScript.Quit 1
End Sub
