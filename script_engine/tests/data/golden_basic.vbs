Dim s
s = "x" & "y"
