' How VBScript treats IsInboundNREnabled's 1 for on, for the idioms the README recommends
' and those it warns about: switches the endpoint (argument 0) on and then off and prints,
' for each state, whether each test is taken, one "<state> <test>: taken|not taken" a line.
Option Explicit

Dim rynapi, endpointId, state, enabled
Set rynapi = GetObject("new:C355DB71-8941-4581-8E09-E1C650325549")
endpointId = WScript.Arguments(0)

For Each state In Array("on", "off")
    rynapi.EnableInboundNR endpointId, (state = "on")
    enabled = rynapi.IsInboundNREnabled(endpointId)
    Report state, "If value", enabled
    Report state, "If value <> 0", (enabled <> 0)
    Report state, "If Not (value <> 0)", Not (enabled <> 0)
    Report state, "If Not value", Not enabled
    Report state, "If value = True", (enabled = True)
    Report state, "If CBool(value) = True", (CBool(enabled) = True)
    Report state, "If Not CBool(value)", Not CBool(enabled)
Next

Sub Report(state, test, value)
    If value Then
        WScript.Echo state & " " & test & ": taken"
    Else
        WScript.Echo state & " " & test & ": not taken"
    End If
End Sub
