/*
 * Turns a trigger's in-memory model into script text. Build checks the names, points Writer at a
 * local line buffer and calls BuildTrigger, which numbers the enabled actions and passes each
 * through WriteAction to a virtual method of the dialect. Expressions go through
 * TranslateExpression, which rewrites row references and directives token by token and copies the
 * rest. Writer is set only while Build runs, so the methods that write lines must be called from
 * within it.
 */
#include "documents/trigger_builder.h"

#include "foundation/core_classes.h"
#include "foundation/sql_parser.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "session/trigger_services.h"

// ---- TScriptWriter

void TScriptWriter::AddLine(const std::string& Text, bool Indented) {
  std::string line;
  // With Level 1 and Indented the line starts with two units, eight blanks by default.
  for (Integer i = 0; i < Level + (Indented ? 1 : 0); ++i) line += IndentUnit;
  Lines.push_back(line + Text);
}

void TScriptWriter::Append(const std::string& Text) {
  // Only a newly started line gets indentation; text added to an existing line is joined as it is.
  if (Lines.empty())
    AddLine(Text);
  else
    Lines.back() += Text;
}

// The stored index is the place the next line will take, so a later insertion there lands just
// before everything written since.
void TScriptWriter::PushMark(const std::string& Text) { FMarks.emplace_back(Text, Lines.size()); }

// Marks form a stack, so the latest is closed first and each call needs an earlier PushMark. With
// three lines written, PushMark stores 3; two conditions then take indexes 3 and 4, and inserting
// "where" at 3 moves them to 4 and 5. Outer marks stay correct because their indexes are not
// greater than the inner one's.
void TScriptWriter::PopMark(bool Emit, const std::string& Closing) {
  // The pair is copied, so it outlives the pop_back that follows.
  auto [text, index] = FMarks.back();
  FMarks.pop_back();
  if (!Emit) return;
  std::string line;
  // The level that counts is the one at closing time, so callers must have undone their Indent by
  // then.
  for (Integer i = 0; i < Level; ++i) line += IndentUnit;
  Lines.insert(Lines.begin() + std::ptrdiff_t(index), line + text);
  if (!Closing.empty()) AddLine(Closing);
}

std::string TScriptWriter::Text() const {
  std::string text;
  for (const std::string& line : Lines) text += line + "\r\n";
  return text;
}

// ---- TTriggerBuilder

namespace {

// A comment's text must neither close the comment early nor open a nested
// one (Microsoft SQL Server nests them): "*/" and "/*" get a blank inside.
std::string CommentSafe(const std::string& Text) {
  std::string safe;
  for (char c : Text) {
    if (!safe.empty() && ((safe.back() == '*' && c == '/') || (safe.back() == '/' && c == '*'))) safe += ' ';
    safe += c;
  }
  return safe;
}

struct TKeywordSql {
  const char* Keyword;
  const char* MSSql;
  const char* Oracle;
};

// Keywords are stored in upper case because the lookup compares exactly after upper-casing. In the
// SQL Server column, entries ending in a parenthesis are complete calls, while bare names such as
// ISNULL or dbo.S_GETVAR need their arguments from the text after the keyword. ISNULL and NVL are
// both listed, so either spelling works for both dialects.
const TKeywordSql KeywordTable[] = {
    {"NOW", "GETDATE()", "SYSDATE"},
    {"WORKDATE", "dbo.S_WORKDATE()", "S_WORKDATE"},
    {"S_ORG", "dbo.S_GET_ORG()", "sys_context('zarvo', 's_org')"},
    {"ORGID", "dbo.S_GET_CONTEXT('ORGID')", "S_GET_CONTEXT('ORGID')"},
    {"S_USER", "dbo.S_CONTEXT(1)", "S_CONTEXT(1)"},
    {"USERID", "dbo.S_GET_CONTEXT('USERID')", "S_GET_CONTEXT('USERID')"},
    {"ISNULL", "ISNULL", "NVL"},
    {"NVL", "ISNULL", "NVL"},
    {"VAR", "dbo.S_GETVAR", "S_GETVAR"},
    {"VARD", "dbo.S_GETVARD", "S_GETVARD"},
    {"VARDATE", "dbo.S_GETVARD", "S_GETVARD"},
    {"CONTEXT", "dbo.S_GET_CONTEXT", "S_GET_CONTEXT"},
    {"CONTEXTDATE", "dbo.S_GET_CONTEXT_DATE", "S_GET_CONTEXT_DATE"},
    {"CONTEXTNUM", "dbo.S_GET_CONTEXT_NUM", "S_GET_CONTEXT_NUM"},
};

}  // namespace

std::string TriggerKeywordSql(const std::string& Keyword, bool Oracle) {
  // " now " is looked up as "NOW" and gives GETDATE() or SYSDATE.
  const std::string key = UpperCase(Trim(Keyword));
  for (const TKeywordSql& k : KeywordTable)
    if (key == k.Keyword) return Oracle ? k.Oracle : k.MSSql;
  return Oracle ? "S_GET_CONTEXT" : "dbo.S_GET_CONTEXT";
}

std::string QuotedSqlText(const std::string& Text) {
  std::string quoted;
  for (char c : Text) {
    quoted += c;
    // "it's" becomes "it''s"; the enclosing quotes are left to the caller.
    if (c == '\'') quoted += c;
  }
  return quoted;
}

void TTriggerBuilder::Build(TTrigger* Trigger, const std::string& Header, std::string& Text) {
  CheckNames(Trigger);
  TScriptWriter writer;
  Writer = &writer;
  // Resets Writer on every way out, an exception included, since it points at a local object.
  // Declared after that object, the guard runs before the buffer is destroyed.
  struct Reset {
    TScriptWriter*& W;
    ~Reset() { W = nullptr; }
  } reset{Writer};
  if (BuildTrigger(Trigger, Header))
    Text = writer.Text();
  else
    Text.clear();
}

void TTriggerBuilder::CheckName(const std::string& Value, const char* Attribute, bool Dotted) {
  if (!IsSqlName(Value, Dotted))
    throw EZarvoError(Format(RU("Недопустимое имя в атрибуте %s триггера: \"%s\"."), {std::string(Attribute), Value}));
}

// Disabled actions are passed over because BuildTrigger writes nothing for them, so a bad name
// there does not block the build. The key is taken through GetKeyName, so an empty KEY_NAME is
// checked as "ID".
void TTriggerBuilder::CheckNames(TTrigger* Trigger) {
  CheckName(Trigger->Name, "NAME", true);
  CheckName(Trigger->TableName, "TABLE_NAME", true);
  CheckName(Trigger->GetKeyName(), "KEY_NAME", false);
  for (Integer i = 0; i < Trigger->ActionCount(); ++i) {
    TTriggerAction* action = Trigger->Actions(i);
    if (!action->Enabled) continue;
    for (const std::string& column : action->UpdatedColumns()) CheckName(column, "COND_UPDATE_COLS", false);
    // The cast also succeeds for merge actions, which derive from the log action; error actions
    // have no further names to check.
    auto* log = dynamic_cast<TTriggerLogAction*>(action);
    if (!log) continue;
    // Schema, link and sequence are optional and checked only when given; the table name and field
    // names are checked in any case.
    if (!log->LogTableSchema.empty()) CheckName(log->LogTableSchema, "LOG_TABLE_SCHEMA", false);
    CheckName(log->LogTableName, "LOG_TABLE_NAME", false);
    // A database link may carry its domain (LINK.DOMAIN).
    if (!log->LogTableLink.empty()) CheckName(log->LogTableLink, "LOG_TABLE_LINK", true);
    for (Integer f = 0; f < log->FieldCount(); ++f) {
      TTriggerLogField* field = log->Fields(f);
      CheckName(field->FieldName, "FIELD_NAME", false);
      if (!field->SeqName.empty()) CheckName(field->SeqName, "SEQ_NAME", true);
    }
  }
}

std::string TTriggerBuilder::FieldValueSql(TTriggerLogField* Field) { return TranslateExpression(Field->FieldValue); }

// With link L, schema S and table T the results are "L.S.T", "S.T", "L..T" and "T"; the double dot
// keeps the place of the absent schema.
std::string TTriggerBuilder::LogTableName(TTriggerLogAction* Action) {
  const std::string& link = Action->LogTableLink;
  if (!Action->LogTableSchema.empty())
    return (link.empty() ? "" : link + ".") + Action->LogTableSchema + "." + Action->LogTableName;
  return link.empty() ? Action->LogTableName : link + ".." + Action->LogTableName;
}

// Each token is put back behind its own leading space, so the layout of the expression survives.
// In "NEW.ID = {$NOW}" the token NEW is followed by a dot at index 3 and becomes NewRowName(),
// ".ID =" is copied, and the directive is handed to KeywordToSql as "NOW".
std::string TTriggerBuilder::TranslateExpression(const std::string& Expression) {
  TSqlParser parser;
  parser.SetSource(Expression);
  std::string result;
  while (!parser.Eof()) {
    parser.NextToken();
    result += parser.LeadingSpace();
    const std::string& value = parser.Token();
    const size_t after = parser.Position() - 1;  // index of the character after the token
    // NEW. and OLD. exactly: NEWS.ID, NEW_ID and A.NEW stay as written.
    const bool rowReference = parser.TokenKind() == stkIdentifier && value.size() == 3 &&
                              after < Expression.size() && Expression[after] == '.';
    if (parser.TokenKind() == stkDirective) {
      result += KeywordToSql(UpperCase(Trim(value)));
    } else if (rowReference && SameText(value, "NEW")) {
      result += NewRowName();
    } else if (rowReference && SameText(value, "OLD")) {
      result += OldRowName();
    } else if (parser.TokenKind() == stkComment && parser.TokenSource().rfind("--", 0) == 0 && parser.Eof()) {
      // A closing line comment would swallow what the builder writes after
      // the expression on the same line; as a block comment it cannot.
      result += "/*" + CommentSafe(value) + "*/";
    } else {
      result += parser.TokenSource();
    }
  }
  return result;
}

// Insert and delete together are 1 + 4 = 5, which with the separator " or " gives "INSERT or
// DELETE"; no events give an empty text.
std::string TTriggerBuilder::EventListText(TTriggerEvents Events, const std::string& Separator) {
  std::string text;
  for (auto [bit, name] : {std::pair{teInsert, "INSERT"}, {teUpdate, "UPDATE"}, {teDelete, "DELETE"}})
    if (Events & bit) text += (text.empty() ? "" : Separator) + name;
  return text;
}

bool TTriggerBuilder::BuildTrigger(TTrigger* Trigger, const std::string&) {
  Integer number = 0;
  // Counts disabled actions as well, so a single enabled action out of two is still wrapped in
  // begin and end.
  const bool pairs = Trigger->ActionCount() > 1;
  for (Integer i = 0; i < Trigger->ActionCount(); ++i) {
    TTriggerAction* action = Trigger->Actions(i);
    if (!action->Enabled) continue;
    // Numbers only the enabled actions, so the comments run 1, 2, 3 without gaps.
    ++number;
    Writer->AddLine();
    Writer->AddLine(RU("/*Действие №") + IntToStr(number) + "*/");
    if (pairs) {
      Writer->AddLine("begin");
      Writer->Indent();
    }
    WriteAction(action);
    if (pairs) {
      Writer->Outdent();
      Writer->AddLine("end;");
    }
    Writer->AddLine();
  }
  // False makes Build return an empty text.
  return number > 0;
}

void TTriggerBuilder::WriteAction(TTriggerAction* Action) {
  // The merge action must be tested first: it is also a log action and would otherwise be written
  // as a plain insert.
  if (auto* merge = dynamic_cast<TTriggerLogMergeAction*>(Action))
    WriteLogMerge(merge);
  else if (auto* log = dynamic_cast<TTriggerLogAction*>(Action))
    WriteLogInsert(log);
  else if (auto* error = dynamic_cast<TTriggerErrorAction*>(Action))
    WriteErrorAction(error);
}

void TTriggerBuilder::WriteComment(TTrigger* Trigger, const std::string& Header) {
  Writer->AddLine("/*");
  Writer->AddLine(CommentSafe(Trigger->OID + " " + Trigger->Caption));
  if (!Header.empty()) {
    Writer->AddLine();
    Writer->AddLine(CommentSafe(Header));
  }
  Writer->AddLine("*/");
}
