// The XML and CryptoAPI constants and a few XML functions of scripts, run
// by fsrun under a session's global script; one "name=value" per entry.
function Flag(X: Boolean): string;
begin
  if X then Result := '1' else Result := '0';
end;

function Table: string;
var
  e, kids, n: Variant;
  s: string;
  i: Integer;
begin
  s := 'NODE_NOTATION=' + IntToStr(NODE_NOTATION);
  s := s + ';NODE_INVALID=' + IntToStr(NODE_INVALID);
  s := s + ';dsNameSpace=' + dsNameSpace;
  s := s + ';XmlC14nUrl=' + XmlC14nUrl;
  s := s + ';XAdES_A=' + IntToStr(XAdES_A);
  s := s + ';ktSignature=' + IntToStr(ktSignature);
  s := s + ';tsaRevocationNotification=' + IntToStr(tsaRevocationNotification);
  s := s + ';XmlGost3411CPAlgorithm=' + XmlGost3411CPAlgorithm;
  e := XmlCreateRoot('r');
  XmlSetAttrFloat(e, 'f', 0);
  XmlSetAttrDate(e, 'd', 0);
  s := s + ';XmlGetAttrFloat=' + FloatToStr(XmlGetAttrFloat(e, 'absent', 1.5));
  try
    XmlSetAttrString(e, 'c', '1,5');
    XmlGetAttrFloat(e, 'c');
    s := s + ';comma=read';
  except
    s := s + ';comma=refused';
  end;
  s := s + ';xml=' + e.xml;
  e := XmlFromString('<a:List xmlns:a="urn:x"><a:Item>1</a:Item><!--c--><a:Item>2</a:Item></a:List>');
  kids := e.childNodes;
  for i := 0 to kids.length - 1 do
  begin
    n := kids.item(i);
    s := s + ';' + n.nodeName;
  end;
  kids := e.selectNodes('//a:Item');
  s := s + ';items=' + IntToStr(kids.length);
  try
    XmlFirstChild(5);
  except
    s := s + ';' + ExceptionMessage;
  end;
  Result := s;
end;

begin
end.
