// The file and process functions of scripts, run by fsrun under
// a session's global script over the folder Dir that the check prepared.
function Check(Dir: string): string;
var
  L: TStringList;
  s: string;
begin
  s := IntToStr(faAnyFile) + ' ' + IntToStr(faSymLink);
  s := s + ';' + VarToStr(GetFileSize(Dir + 'sub')) + ' ' + VarToStr(GetFileSize(Dir + 'sparse.bin'));
  if FileDateTime(Dir + 'missing.txt') = 0 then
    s := s + ';no date';
  L := TStringList.Create;
  try
    ListDir(Dir, '*', 0, L);
    L.Sort;
    s := s + ';' + L.CommaText;
    ListDir(Dir, '*', faDirectory, L);
    L.Sort;
    s := s + ';' + L.CommaText;
  finally
    L.Free;
  end;
  if RenameFile(Dir + 'a.txt', Dir + 'b.txt') then
    s := s + ';renamed'
  else
    s := s + ';not renamed';
  if FileExists(Dir + 'a.txt') and FileExists(Dir + 'b.txt') then
    s := s + ' both there';
  FindAndRegisterDLL('only_in_plugins.tlb');
  s := s + ';found in Plugins';
  try
    FindAndRegisterDLL('x.dll');
  except
    s := s + ';' + ExceptionMessage;
  end;
  s := s + ';' + IntToStr(FileExecuteWait('/bin/sh', '-c "exit 3"', '', esHidden));
  try
    FileExecuteWait('/bin/sh', '-c "echo > started"', Dir, 7);
  except
    s := s + ';' + ExceptionMessage;
  end;
  if not FileExists(Dir + 'started') then
    s := s + ' (nothing started)';
  Result := s;
end;

begin
end.
