// dBase tables written and read by scripts, run by fsrun over the folder
// Dir that the check prepared: a table of every native letter and one of
// the plain letters through TDbf, a TCDS saved to a file and appended back
// into itself; Dump shows a table as the cross-check reads it.
function Hex(const S: string): string;
var i: Integer; digits: string;
begin
  digits := '0123456789ABCDEF';
  Result := '';
  for i := 1 to Length(S) do
    Result := Result + Copy(digits, Ord(S[i]) div 16 + 1, 1) + Copy(digits, Ord(S[i]) mod 16 + 1, 1);
end;

// A float with four decimals and '.' for the decimal point.
function Fixed(X: Double): string;
var p: Integer;
begin
  Result := FormatFloat('0.0000', X);
  p := Pos(',', Result);
  if p > 0 then Result := Copy(Result, 1, p - 1) + '.' + Copy(Result, p + 1, 100);
end;

function Shown(F: TField): string;
begin
  if F.IsNull then Result := 'null'
  else if (F.DataType = ftBlob) then Result := Hex(F.AsString)
  else if (F.DataType = ftFloat) then Result := Fixed(F.AsFloat)
  else if (F.DataType = ftDate) then Result := FormatDateTime('yyyy-mm-dd', F.AsDateTime)
  else if (F.DataType = ftDateTime) then Result := FormatDateTime('yyyy-mm-dd hh:nn:ss.zzz', F.AsDateTime)
  else if (F.DataType = ftBoolean) then begin
    if F.AsBoolean then Result := 'T' else Result := 'F';
  end
  else Result := F.AsString;
end;

function Dump(FileName: string): string;
var t: TDbf; i: Integer; row: string;
begin
  Result := '';
  t := TDbf.Create(nil);
  try
    t.FilePath := ExtractFilePath(FileName);
    t.TableName := ExtractFileName(FileName);
    t.Open;
    while not t.Eof do begin
      row := '';
      for i := 0 to t.FieldCount - 1 do begin
        if i > 0 then row := row + ';';
        row := row + t.Fields[i].FieldName + '=' + Shown(t.Fields[i]);
      end;
      if Result <> '' then Result := Result + '|';
      Result := Result + row;
      t.Next;
    end;
  finally
    t.Free;
  end;
end;

function Write(Dir: string): string;
var t: TDbf; ds: TCDS;
begin
  t := TDbf.Create(nil);
  try
    t.FilePath := Dir;
    t.TableName := 'every.dbf';
    if t.CreateStructure('[ID|+][AT|@][PIC|B][DAY|D][RATE|F][OLE|G][N|I][OK|L][NOTE|M][AMT|O][NAME|C|8][SUM|N|9|2]') then Result := 'every';
    t.Append;
    t.FieldByName('AT').AsDateTime := EncodeDate(2026, 12, 19) + EncodeTime(7, 30, 15, 125);
    t.FieldByName('PIC').AsString := #0#26#26#255;
    t.FieldByName('DAY').AsDateTime := EncodeDate(2026, 12, 19);
    t.FieldByName('RATE').AsFloat := 2.5;
    t.FieldByName('OLE').AsString := 'ole';
    t.FieldByName('N').AsInteger := -42;
    t.FieldByName('OK').AsBoolean := True;
    t.FieldByName('NOTE').AsString := 'Заметка';
    t.FieldByName('AMT').AsFloat := -0.125;
    t.FieldByName('NAME').AsString := 'Имя';
    t.FieldByName('SUM').AsFloat := 1234.56;
    t.Post;
    t.Append;
    t.FieldByName('NAME').AsString := 'x';
    t.Post;
    t.Close;

    t.TableName := 'plain.dbf';
    if t.CreateStructure('[NAME|C|12][SUM|N|10|2][CNT|N|5][DAY|D][OK|L][NOTE|M][RATE|F]') then
      Result := Result + ' plain';
    t.Append;
    t.FieldByName('NAME').AsString := 'Первый';
    t.FieldByName('SUM').AsFloat := -7.25;
    t.FieldByName('CNT').AsInteger := 12345;
    t.FieldByName('DAY').AsDateTime := EncodeDate(1999, 1, 31);
    t.FieldByName('OK').AsBoolean := False;
    t.FieldByName('NOTE').AsString := 'строка 1' + #13#10 + 'строка 2';
    t.FieldByName('RATE').AsFloat := 0.5;
    t.Post;
    t.Append;
    t.Post;
    t.Close;
  finally
    t.Free;
  end;

  ds := TCDS.Create(nil);
  try
    ds.CreateStructure('[NAME|S|20][QTY|N][PRICE|N|12|2][DAY|D][OK|L]');
    ds.Append;
    ds.FieldByName('NAME').AsString := 'one';
    ds.FieldByName('QTY').AsInteger := 2147483647;
    ds.FieldByName('PRICE').AsFloat := 1.25;
    ds.FieldByName('DAY').AsDateTime := EncodeDate(2026, 1, 2);
    ds.FieldByName('OK').AsBoolean := True;
    ds.Post;
    ds.Append;
    ds.FieldByName('NAME').AsString := 'two';
    ds.FieldByName('QTY').AsInteger := -5;
    ds.Post;
    Result := Result + ' ' + IntToStr(ds.SaveToDBF(Dir + 'cds.dbf'));
    Result := Result + ' ' + IntToStr(ds.LoadFromDBF(Dir + 'cds.dbf', lmAppend));
  finally
    ds.Free;
  end;
end;
begin
end.
