/*
 * Compares the metadata model of a file with that of the server and marks on the file's objects
 * what the script writers must add, change or drop. CompareWith drives it: server names are
 * loaded, then tables, scripts, sequences and foreign keys are compared in that order, as foreign
 * keys depend on the marks and names the tables have received. One shared set of server object
 * names decides whether a table goes by its plain name or by the "_MF" one. The comparison edits
 * the models as it goes: names, texts and lengths may change, and server-only objects that need a
 * statement are added to the file's side.
 */
#include "shell/metadata_compare.h"

#include <algorithm>

#include "foundation/text_utils.h"
#include "platform/strfunc.h"
#include "session/session.h"
#include "platform/text.h"
#include "session/operation_log.h"
#include "session/operation_manager.h"
#include "session/session_datasets.h"
#include "shell/ddl_script.h"

// ---- the server's names ------------------------------------------------------------

void TServerObjectNames::Assign(const std::vector<std::string>& ATables, const std::vector<std::string>& AViews) {
  // Names are stored in upper case, the form in which ServerObjectKind looks them up. Filled is
  // set even for two empty lists, so an empty server is not queried again at each lookup.
  Clear();
  for (const std::string& n : ATables) Tables.insert(AnsiUpperCase(n));
  for (const std::string& n : AViews) Views.insert(AnsiUpperCase(n));
  Filled = true;
}

void TServerObjectNames::Clear() {
  Tables.clear();
  Views.clear();
  Filled = false;
}

TServerObjectNames& ServerObjectNames() {
  static TServerObjectNames names;
  return names;
}

void LoadServerObjectNames(TJ3Session* Session) {
  TServerObjectNames& names = ServerObjectNames();
  // Cleared before the query: if the request fails, the set stays unfilled instead of keeping
  // another load's names, and the next lookup with a session tries again.
  names.Clear();
  std::vector<std::string> tables, views;
  TAdminCDS ds(nullptr, Session);
  ds.DataRequest(Variant("TABLESANDVIEWS"));
  ds.Open();
  TField* type = ds.FieldByName("TYPE");
  TField* name = ds.FieldByName("NAME");
  for (ds.First(); !ds.Eof(); ds.Next()) {
    const Integer t = type->AsInteger();
    if (t == 1) tables.push_back(name->AsString());
    else if (t == 2) views.push_back(name->AsString());
  }
  names.Assign(tables, views);
}

// Returns 1 for a table, 2 for a view and 0 for neither. An unfilled set is loaded only when a
// session is given; without one every name yields 0.
int ServerObjectKind(const std::string& Name, TJ3Session* FillFrom) {
  TServerObjectNames& names = ServerObjectNames();
  if (!names.Filled && FillFrom) LoadServerObjectNames(FillFrom);
  const std::string key = AnsiUpperCase(Name);
  if (names.Tables.count(key)) return 1;
  if (names.Views.count(key)) return 2;
  return 0;
}

std::string StripMFSuffix(const std::string& Name) {
  // The suffix is matched in upper case only: "ORDERS_MF" gives "ORDERS", while "orders_mf" stays
  // as it is.
  return Name.ends_with("_MF") ? Name.substr(0, Name.size() - 3) : Name;
}

// Picks the name a table has or will get on the server. An existing table keeps its name; if a
// view holds it, the table is the "_MF" one. An unknown name gets the suffix only if the table has
// an organisation column and DEF_VARS_V is a view on this server.
std::string ResolveNewTableName(const std::string& Name, bool HasOrg) {
  switch (ServerObjectKind(Name)) {
    case 1: return Name;
    case 2: return Name + "_MF";
    default:
      if (HasOrg && ServerObjectKind("DEF_VARS_V") == 2 && !Name.ends_with("_MF")) return Name + "_MF";
      return Name;
  }
}

bool ColumnInList(const std::string& Column, const std::string& List) {
  // Commas at both ends make the search match whole names, so "ID" is not found in "GID,OID".
  // Dropping the spaces turns "A, B DESC" into ",A,BDESC,", which is why the second search appends
  // DESC to the column.
  const std::string list = StringReplace("," + AnsiUpperCase(List) + ",", " ", "", {rfReplaceAll});
  const std::string col = AnsiUpperCase(Column);
  return list.find("," + col + ",") != std::string::npos || list.find("," + col + "DESC,") != std::string::npos;
}

// ---- texts ---------------------------------------------------------------------------

namespace {

// Characters that continue a name: a name found inside a longer word is not
// the name ("P" inside "PROCEDURE").
bool IsNameChar(unsigned char c) {
  // Bytes from 0x80 up count as part of a name, so letters outside ASCII do not end a word.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '#' || c == '@' || c >= 0x80;
}

bool IsTrailingBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

}  // namespace

std::string TextAfterName(const std::string& Name, const std::string& X) {
  const std::string u = AnsiUpperCase(X);
  const std::string n = AnsiUpperCase(Name);
  if (!n.empty()) {
    // For Name "P" in "create procedure P as" the P that opens "procedure" is passed over because
    // R follows it. The next one stands alone, and " as" is returned.
    for (size_t p = u.find(n); p != std::string::npos; p = u.find(n, p + 1)) {
      const bool startsWord = p == 0 || !IsNameChar(static_cast<unsigned char>(u[p - 1]));
      const size_t end = p + n.size();
      const bool endsWord = end >= u.size() || !IsNameChar(static_cast<unsigned char>(u[end]));
      // The offset was found in the upper-cased copy but cuts the original, which holds only while
      // upper-casing keeps the length of the text.
      if (startsWord && endsWord) return X.substr(end);
    }
  }
  // Without a whole-word match, as many characters as the name has are cut from the front. An
  // empty name thus returns the text whole.
  return Name.size() < X.size() ? X.substr(Name.size()) : std::string();
}

std::string NormaliseScriptText(const std::string& Text) {
  TStringList lines;
  lines.SetText(Text);
  // Runs from the bottom up, so deleting a line does not shift those still to be visited. Blank
  // lines and trailing blanks go, but leading ones stay, so a changed indentation counts as a
  // difference.
  for (Integer i = lines.Count() - 1; i >= 0; --i) {
    std::string s = lines.Strings(i);
    size_t end = s.size();
    while (end > 0 && IsTrailingBlank(s[end - 1])) --end;
    if (end == 0) {
      lines.Delete(i);
      continue;
    }
    lines.SetStrings(i, s.substr(0, end));
  }
  std::string result;
  for (Integer i = 0; i < lines.Count(); ++i) result += lines.Strings(i) + "\r\n";
  return result;
}

bool DefaultsDiffer(const std::string& FileDefault, const std::string& ServerDefault) {
  if (FileDefault.empty() && ServerDefault.empty()) return false;
  // The server returns defaults wrapped in parentheses, so the outer ones are cut from both sides:
  // "((0))" equals "0". A closing call bracket goes too, but on both sides alike: "(getdate())"
  // and "getdate()" both become "getdate(".
  auto strip = [](const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] == '(') ++b;
    while (e > b && s[e - 1] == ')') --e;
    return s.substr(b, e - b);
  };
  const std::string f = strip(FileDefault), s = strip(ServerDefault);
  if (f == s) return false;
  const std::string ft = Trim(f), st = Trim(s);
  // A default of NULL is the same as having none.
  if (st == "NULL" && ft.empty()) return false;
  if (st.empty() && ft == "NULL") return false;
  return true;
}

// Points a trigger at the "_MF" table when the name after ON is a view on the server. "on ORDERS
// for insert as" becomes "on ORDERS_MF for insert as". A second run changes nothing, since the
// longer name is no longer that of a view.
void FixTriggerTableName(std::string& Text, TDraskServerType ServerType) {
  std::string u = AnsiUpperCase(Text);
  // Each line break becomes exactly one space, so positions found in this copy are also valid in
  // Text.
  std::replace(u.begin(), u.end(), '\n', ' ');
  std::replace(u.begin(), u.end(), '\r', ' ');
  const int on = Pos(" ON ", u);
  if (on == 0) return;
  const int from = on + 4;
  int end = 0;
  if (ServerType == dstOracle) {
    // The earliest of the three words ends the table part, whichever of them the trigger uses.
    for (const char* word : {" BEGIN ", " FOR ", " DECLARE "}) {
      const int p = Pos(word, u);
      if (p > 0 && (end == 0 || p < end)) end = p;
    }
  } else {
    end = Pos(" AS ", u);
  }
  if (end == 0 || end < from) return;
  std::string n = Copy(Text, from, end - from);
  const int dot = Pos(".", n);
  // Cuts the schema, as the server's names are looked up without one.
  if (dot > 0) n = Copy(n, dot + 1, static_cast<int>(n.size()));
  // Quotes and brackets around the name would hide it from the word rule.
  for (const char* drop : {"\"", "[", "]"}) n = StringReplace(n, drop, "", {rfReplaceAll});
  n = GetWordAtPos(TrimLeft(n), 1);
  n = StringReplace(n, " ", "", {rfReplaceAll});
  if (n.empty() || ServerObjectKind(n) != 2) return;
  // The bare name is sought again in the untouched text, so brackets and schema survive:
  // "[dbo].[ORDERS]" becomes "[dbo].[ORDERS_MF]".
  const int at = PosEx(n, Text, from);
  if (at > 0) Insert("_MF", Text, at + static_cast<int>(n.size()));
}

std::string TMDScript::ExpandMFMarkers(const std::string& Text, bool Checking) const {
  static const std::string kMarker = "/*_MF*/";
  std::string text = Text;
  const bool mf = Session && Session->IsMF();
  for (int p = Pos(kMarker, text); p > 0; p = Pos(kMarker, text)) {
    const std::string word = GetWordAtPos(text, p);
    if ((mf && !Checking) || ServerObjectKind(word + "_MF", Session) == 1) {
      // The closing two characters go first: deleting the opening ones would shift the position p
      // + 5. The marker is gone either way, so the loop ends.
      Delete(text, p + 5, 2);
      Delete(text, p, 2);
    } else {
      Delete(text, p, static_cast<int>(kMarker.size()));
    }
  }
  return text;
}

bool ForeignKeyUsesChangedColumn(const TMDTable& Table, const TMDForeignKey& Key, bool OwnTable) {
  if (Table.ChangeKind != ckModify) return false;
  // The same key is seen from two tables: its own Fields apply in the table that holds it,
  // RefFields in the one it refers to.
  const std::string& fields = OwnTable ? Key.Fields : Key.RefFields;
  for (const auto& c : Table.ChangedColumns)
    if (c->ChangeKind == ckModify && ColumnInList(c->Name, fields)) return true;
  // A key dropped and created again takes every foreign key of the table
  // with it: the server drops no key that a foreign key references.
  for (Integer i = 0; i < Table.Constraints.Count(); ++i) {
    const Byte kind = Table.Constraints.Items(i)->ChangeKind;
    if (kind == ckModify || kind == ckRecreate) return true;
  }
  return false;
}

// ---- the comparison ----------------------------------------------------------------------

namespace {

void Progress(const std::string& Name) { OperationManager().Step(Name, true); }

// Not symmetric: C is the file's column, SC the server's. File type 1 matches server type 3 with
// length 12 and scale 0, but file type 3 against server type 1 is reported as a type change.
bool TypesMatch(const TMDColumn& C, const TMDColumn& SC) {
  if (C.DataType == SC.DataType) return true;
  if (C.DataType == 1 && SC.DataType == 3 && SC.Length == 12 && SC.Scale == 0) return true;
  if (C.DataType == 1 && SC.DataType == 3 && SC.Scale == 0 && SC.Length > C.Length) return true;
  if (C.DataType == 2 && (SC.DataType == 3 || SC.DataType == 1)) return true;
  if (C.DataType == 9 && SC.DataType == 4 && SC.Length == 38) return true;
  return false;
}

// What a warning shows of a column besides its type.
enum class TShown { Type, Identity, Nullability };

// The column's type as the warnings show it; with the property the warning
// is about.
std::string WarningTypeText(const TMDColumn& C, TDraskServerType ServerType, TShown Shown) {
  std::string text = Trim(C.TypeName(ServerType));
  if (Shown == TShown::Identity && C.Identity == 1) text += " identity";
  if (Shown == TShown::Nullability) text += C.NotNull == 1 ? " not null" : " null";
  return text;
}

void Alert(TJ3OperationLog* Log, const TMDColumn& C, const char* What, const std::string& Change) {
  // The log is optional; without one the alert is dropped and the comparison goes on.
  if (Log) Log->Add(C.TableName + "." + C.Name + "  " + RU(What) + Change, okAlert);
}

// A change the generator cannot write: reported, not marked.
void UnsupportedChange(TJ3OperationLog* Log, const TMDColumn& C, const TMDColumn& SC, const char* What,
                       TDraskServerType ServerType, TShown Shown = TShown::Type) {
  Alert(Log, C, What, WarningTypeText(SC, ServerType, Shown) + " -> " + WarningTypeText(C, ServerType, Shown));
}

void CompareColumns(TMDTable& T, const std::shared_ptr<TMDColumn>& CP, TMDColumn& SC, TDraskServerType ServerType,
                    TJ3OperationLog* Log, bool AllowShrink) {
  TMDColumn& C = *CP;
  Byte flags = 0;
  if (!TypesMatch(C, SC)) flags |= cfDataType;
  if (C.DataType == mdtNumber) {
    if (C.Length > SC.Length || C.Scale > SC.Scale) {
      flags |= cfDataLength;
    } else if (C.Length < SC.Length || C.Scale < SC.Scale) {
      // A smaller size could cut stored data, so it becomes a change only when the caller allows
      // it. Otherwise it is logged and sets no flag.
      if (AllowShrink) flags |= cfDataLength;
      else UnsupportedChange(Log, C, SC, "Уменьшение размерности поля не поддерживается: ", ServerType);
    }
  }
  if (C.DataType == mdtString) {
    if (C.Length > SC.Length) {
      flags |= cfDataLength;
    } else if (C.Length < SC.Length) {
      if (AllowShrink) flags |= cfDataLength;
      else UnsupportedChange(Log, C, SC, "Уменьшение длины поля не поддерживается: ", ServerType);
    }
  }
  if (C.NotNull != SC.NotNull && NotNullCannotBeFilled(C, ServerType)) {
    // Nothing fills its NULLs (image, text without a default): the server
    // would refuse NOT NULL, so the column stays nullable.
    UnsupportedChange(Log, C, SC, "Установка NOT NULL без значения по умолчанию не поддерживается: ", ServerType,
                      TShown::Nullability);
  } else if (C.NotNull != SC.NotNull) {
    flags |= cfNullable;
    // The statement that changes nullability may repeat the type, so the larger size is kept: a
    // file length of 50 against 100 on the server is written as 100. This alters the file's model
    // itself.
    C.Length = std::max(C.Length, SC.Length);
    C.Scale = std::max(C.Scale, SC.Scale);
  }
  // S_ORG is left out because column definitions give it a fixed default whatever DefaultValue
  // holds.
  if (C.Name != "S_ORG" && DefaultsDiffer(C.DefaultValue, SC.DefaultValue)) {
    flags |= cfDefault;
    // File "0" against server "1" sets both flags, so the old default is dropped and the new one
    // added. With no server default only cfSetDefault is set.
    if (!IsBlank(C.DefaultValue)) flags |= cfSetDefault;
    if (!IsBlank(SC.DefaultValue)) flags |= cfDropDefault;
  }
  // MS SQL alters no column's identity property (only a rebuilt table
  // could): the change is reported and left out.
  if (ServerType == dstMSSQL && C.Identity != SC.Identity)
    UnsupportedChange(Log, C, SC, "Изменение свойства identity не поддерживается: ", ServerType, TShown::Identity);
  // Changes that were only reported set no flag, so a column with nothing else to change stays out
  // of the script.
  if (flags) {
    C.ChangeKind = ckModify;
    C.ChangeFlags = flags;
    T.ChangeKind = ckModify;
    T.AddChangedColumn(CP);
  }
}

void CompareTable(TMDTable& T, TMetadata& Server, TDraskServerType ServerType, bool MarkMissingColumns,
                  TJ3OperationLog* Log, bool AllowShrink) {
  TMDTable* S = Server.FindTable(T.Name);
  if (!S && ServerObjectKind(T.Name + "_MF") == 1) {
    // Worked out while T still has its plain name: the view has to be created if nothing on the
    // server is called that.
    T.MultiOrgViewNeeded = ServerObjectKind(StripMFSuffix(T.Name)) == 0;
    T.SetName(T.Name + "_MF");
    S = Server.FindTable(T.Name);
  }
  T.Counterpart = S;
  Progress(T.Name);

  if (!S) {
    T.MarkAllColumnsNew();
    T.ChangeKind = ckAdd;
    // Must follow the failed lookups above: the new name is where the table will be created.
    // Temporary tables keep the name they have.
    if (!T.Temporary) T.SetName(ResolveNewTableName(T.Name, T.HasOrgColumn()));
    for (Integer i = 0; i < T.Columns.Count(); ++i) T.Columns.Items(i)->ChangeKind = ckAdd;
    for (Integer i = 0; i < T.Constraints.Count(); ++i) T.Constraints.Items(i)->ChangeKind = ckAdd;
    return;
  }

  for (Integer i = 0; i < T.Columns.Count(); ++i) {
    const auto& c = T.Columns.Shared(i);
    TMDColumn* sc = S->FindColumn(c->Name);
    c->Counterpart = sc;
    if (sc) {
      CompareColumns(T, c, *sc, ServerType, Log, AllowShrink);
    } else {
      c->ChangeKind = ckAdd;
      T.AddChangedColumn(c);
      // The writer adds it as null (ddl_script.h).
      if (NotNullCannotBeFilled(*c, ServerType))
        Alert(Log, *c, "Добавление поля NOT NULL без значения по умолчанию не поддерживается, поле добавлено как null: ",
              WarningTypeText(*c, ServerType, TShown::Nullability));
    }
  }

  for (Integer i = 0; i < S->Columns.Count(); ++i) {
    const auto& sc = S->Columns.Shared(i);
    if (sc->Excluded(ServerType) || T.FindColumn(sc->Name)) continue;
    // A server column missing from the file matters even without MarkMissingColumns if it is NOT
    // NULL, since inserts that do not know it would fail. The writers then make it nullable.
    if (MarkMissingColumns || sc->NotNull == 1) {
      T.ChangeKind = ckModify;
      sc->ChangeKind = ckDrop;
      T.AddChangedColumn(sc);
    }
  }

  for (Integer i = 0; i < T.Constraints.Count(); ++i) {
    TMDConstraint& K = *T.Constraints.Items(i);
    if (K.Excluded(ServerType)) continue;
    TMDConstraint* M = S->FindConstraint(K.Name);
    K.Counterpart = M;
    // A table has only one primary key, so one with another name on the server is still the same
    // key. Matched keeps the reverse pass below from dropping it as unknown.
    if (!M && K.PrimaryKey == 1) {
      M = S->FindPrimaryKey();
      if (M) {
        K.OldName = M->Name;
        M->Matched = true;
      }
    }
    if (M) {
      // Spaces do not count, but the order of the fields does.
      if (StringReplace(K.Fields, " ", "", {rfReplaceAll}) != StringReplace(M->Fields, " ", "", {rfReplaceAll})) {
        K.ChangeKind = ckModify;
        T.ChangeKind = ckModify;
      }
      if (ServerType == dstMSSQL && K.Clustered != M->Clustered) {
        // May replace the ckModify set just above; the writers drop and create the key for either
        // mark.
        K.ChangeKind = ckRecreate;
        T.ChangeKind = ckModify;
      }
    } else {
      K.ChangeKind = ckAdd;
      T.ChangeKind = ckModify;
    }
  }

  for (Integer i = 0; i < S->Constraints.Count(); ++i) {
    const auto& sk = S->Constraints.Shared(i);
    // Excluded keys and a primary key already paired under another name are not candidates for
    // dropping.
    if (sk->Excluded(ServerType) || sk->Matched) continue;
    TMDConstraint* M = T.FindConstraint(sk->Name);
    sk->Counterpart = M;
    if (!M) {
      sk->ChangeKind = ckDrop;
      T.ChangeKind = ckModify;
      // The server's key joins the file's table because the writer looks for keys to drop only in
      // that table's list.
      T.AddConstraint(sk);
    }
  }
}

void CompareScripts(TMetadata& File, TMetadata& Server, Integer Kind, TDraskServerType ServerType) {
  TMDList<TMetadataObject>& list = *File.GetList(Kind);
  for (Integer i = 0; i < list.Count(); ++i) {
    auto* O = dynamic_cast<TMDScript*>(list.Items(i));
    if (!O || O->Excluded(ServerType)) continue;
    Progress(O->Name);
    // A reference into the model: the trigger fix and the marker expansion below change the text
    // that is later written, not a copy.
    std::string& text = O->DialectText(ServerType);
    if (Kind == mkTrigger) FixTriggerTableName(text, ServerType);
    auto* SO = dynamic_cast<TMDScript*>(Server.FindObject(Kind, O->Name));
    O->Counterpart = SO;
    text = O->ExpandMFMarkers(text, true);
    if (SO) {
      // Only what follows the name is compared, so CREATE against ALTER, a schema prefix or the
      // case of the head makes no difference.
      const std::string mine = NormaliseScriptText(TextAfterName(O->Name, text));
      const std::string theirs = NormaliseScriptText(TextAfterName(SO->Name, SO->DialectText(ServerType)));
      if (mine != theirs) O->ChangeKind = ckModify;
    } else {
      O->ChangeKind = ckAdd;
    }
  }
}

bool SameKey(const TMDForeignKey& A, const TMDForeignKey& B) {
  // Spaces in the field lists are ignored. The tables' names are not compared here.
  auto bare = [](const std::string& s) { return StringReplace(s, " ", "", {rfReplaceAll}); };
  return bare(A.RefFields) == bare(B.RefFields) && bare(A.Fields) == bare(B.Fields) &&
         A.CascadeUpdate == B.CascadeUpdate && A.CascadeDelete == B.CascadeDelete;
}

void CompareForeignKeys(TMetadata& File, TMetadata& Server, TDraskServerType ServerType) {
  TMDList<TMetadataObject>& list = *File.GetList(mkForeignKey);
  for (Integer i = 0; i < list.Count(); ++i) {
    auto* F = dynamic_cast<TMDForeignKey*>(list.Items(i));
    if (!F || F->Excluded(ServerType)) continue;
    Progress(F->Name);
    auto* SF = dynamic_cast<TMDForeignKey*>(Server.FindObject(mkForeignKey, F->Name));
    F->Counterpart = SF;
    if (SF && SameKey(*F, *SF)) {
      if (TMDTable* R = File.FindTable(F->RefTableName)) {
        // CompareTable may have renamed the table to its "_MF" form, so the key takes over the
        // current name.
        F->RefTableName = R->Name;
        // The key itself is unchanged, but it stands in the way of altering the column or
        // rebuilding the key it refers to.
        if (ForeignKeyUsesChangedColumn(*R, *F, false)) F->ChangeKind = ckDispose;
      }
      if (TMDTable* L = File.FindTable(F->TableName)) {
        F->TableName = L->Name;
        if (ForeignKeyUsesChangedColumn(*L, *F, true)) F->ChangeKind = ckDispose;
      }
    } else {
      F->ChangeKind = SF ? ckModify : ckAdd;
      TMDTable* own = File.FindTable(F->TableName);
      // A new or changed key must name the tables as the server will know them. A table absent
      // from the file counts as having no organisation column.
      F->TableName = ResolveNewTableName(F->TableName, own && own->HasOrgColumn());
      TMDTable* ref = File.FindTable(F->RefTableName);
      F->RefTableName = ResolveNewTableName(F->RefTableName, ref && ref->HasOrgColumn());
    }
  }

  TMDList<TMetadataObject>& server = *Server.GetList(mkForeignKey);
  for (Integer i = 0; i < server.Count(); ++i) {
    auto SF = std::dynamic_pointer_cast<TMDForeignKey>(server.Shared(i));
    if (!SF || SF->Excluded(ServerType)) continue;
    TMetadataObject* F = File.FindObject(mkForeignKey, SF->Name);
    SF->Counterpart = F;
    if (F) continue;
    TMDTable* ref = File.FindTable(SF->RefTableName);
    TMDTable* own = File.FindTable(SF->TableName);
    // A foreign key known only to the server is left alone unless a table change is blocked by it.
    // Only then is it marked and added to the file's model, where the script generation can see
    // it.
    if ((ref && ForeignKeyUsesChangedColumn(*ref, *SF, false)) || (own && ForeignKeyUsesChangedColumn(*own, *SF, true))) {
      SF->ChangeKind = ckDispose;
      File.AddObject(mkForeignKey, SF);
    }
  }
}

}  // namespace

void TMetadata::CompareWith(TMetadata* Server, TDraskServerType ServerType, bool MarkMissingColumns,
                            TJ3OperationLog* Log, bool AllowShrink) {
  // A model without a session compares against the names already held.
  if (FSession) LoadServerObjectNames(FSession);

  for (Integer i = 0; i < TableCount(); ++i) {
    TMDTable& T = *Tables(i);
    // Reset for each run, so a second comparison does not inherit the answer of the first.
    T.MultiOrgViewNeeded = false;
    // Temporary tables are compared for Oracle only.
    if (T.Excluded(ServerType) || (T.Temporary && ServerType != dstOracle)) continue;
    CompareTable(T, *Server, ServerType, MarkMissingColumns, Log, AllowShrink);
  }

  for (Integer kind : {mkView, mkProcedure, mkFunction, mkTrigger}) CompareScripts(*this, *Server, kind, ServerType);

  TMDList<TMetadataObject>& sequences = FLists[mkSequence];
  for (Integer i = 0; i < sequences.Count(); ++i) {
    TMetadataObject* Q = sequences.Items(i);
    Progress(Q->Name);
    // Only the existence of a sequence is checked; no other property of it leads to a change.
    TMetadataObject* SQ = Server->FindObject(mkSequence, Q->Name);
    Q->Counterpart = SQ;
    if (!SQ) Q->ChangeKind = ckAdd;
  }

  // Has to come after the tables: it reads their ChangeKind, changed columns, key marks and final
  // names.
  CompareForeignKeys(*this, *Server, ServerType);
}
