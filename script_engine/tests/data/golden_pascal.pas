var s: String;
begin
  s := 'a"<' + #13;
end.
