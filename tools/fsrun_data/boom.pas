function Boom: Integer;
var a: Integer;
begin
  a := 0;
  Result := 1 div a;
end;
begin end.
