// Views, procedures, functions, triggers and patches: the stored text of the
// server's dialect, stamped with the information comment; all in section 1.
#include "foundation/sql_parser.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "session/session.h"
#include "shell/ddl_script.h"
#include "shell/metadata_compare.h"

namespace {

// The default branch serves triggers: the one caller has already limited ScriptType to values up
// to stTrigger.
const char* TypeWord(Byte ScriptType) {
  switch (ScriptType) {
    case stView: return "view";
    case stProcedure: return "procedure";
    case stFunction: return "function";
    default: return "trigger";
  }
}

std::string StampOf(const TMDScript& S, const TDDLGeneration& Gen) {
  return InformationComment(Gen.Now, S.Session ? S.Session->UserFullName() : std::string(), S.Version);
}

std::string AddOrChange(const TMDScript& S) { return (S.ChangeKind == ckAdd ? "ADD " : "CHANGE ") + S.GetCaption(); }

}  // namespace

// Walks tokens instead of searching the raw text, so CREATE counts only as an identifier token
// directly followed by the type word, in any letter case. The first such pair is rewritten;
// without one the text comes back unchanged.
std::string ReplaceCreateWithAlter(const std::string& Text, const std::string& TypeWord) {
  TMSSqlParser parser;
  parser.SetSource(Text);
  while (!parser.Eof()) {
    parser.NextToken();
    if (parser.TokenKind() != stkIdentifier || UpperCase(parser.TokenSource()) != "CREATE") continue;
    const size_t at = parser.TokenStart();
    parser.NextToken();
    if (parser.TokenKind() == stkIdentifier && SameText(parser.TokenSource(), TypeWord)) {
      std::string result = Text;
      // TokenStart counts from 1, the string from 0. In "create view V" the token starts at 1, so
      // the six characters at offset 0 give way and "ALTER view V" results.
      result.replace(at - 1, 6, "ALTER");
      return result;
    }
  }
  return Text;
}

std::string InformationComment(TDateTime Now, const std::string& UserFullName, const std::string& Version) {
  // A "*/" inside would end the comment and let the rest run as SQL.
  auto safe = [](const std::string& s) { return StringReplace(s, "*/", "* /", {rfReplaceAll}); };
  return "/*ZARVO INFO: " + DateTimeToStr(Now) + ", " + safe(UserFullName) + RU("; Версия: ") + safe(Version) + "*/";
}

void TMDScript::WriteMSSQLScript(TDDLGeneration& Gen) {
  // ServerRestriction 0 lets both dialects through, 1 only this one and 2 only Oracle. Blank text
  // writes nothing, not even a header.
  if (IsBlank(MSSQLText) || (ServerRestriction != 0 && ServerRestriction != 1)) return;
  if (ScriptType <= stTrigger) {
    WriteHeader(Gen, AddOrChange(*this), 1);
    if (ChangeKind == ckModify) MSSQLText = ReplaceCreateWithAlter(MSSQLText, TypeWord(ScriptType));
    // SQL Server stores these two settings with a procedure, function or trigger when it is
    // created, so they must be in force before the text and are switched back on after its batch.
    Gen.AddStatement("SET QUOTED_IDENTIFIER OFF");
    Gen.AddStatement("SET ANSI_NULLS OFF");
    Gen.AddLine(MSSQLText);
    Gen.AddLine(StampOf(*this, Gen));
    Gen.AddGo();
    Gen.AddStatement("SET QUOTED_IDENTIFIER ON");
    Gen.AddStatement("SET ANSI_NULLS ON");
  } else if (ScriptType == stPatchBefore || ScriptType == stPatchAfter) {
    WriteHeader(Gen, GetCaption(), 1);
    Gen.AddStatement(ExpandMFMarkers(MSSQLText, false));
  }
}

void TMDScript::WriteOracleScript(TDDLGeneration& Gen) {
  if (IsBlank(OracleText) || (ServerRestriction != 0 && ServerRestriction != 2)) return;
  if (ScriptType <= stTrigger) {
    WriteHeader(Gen, AddOrChange(*this), 1);
    std::string body = OracleText;
    // The stored head up to the name is replaced. For Name "P" in Schema "S", "procedure P (a
    // number) is" becomes "create or replace procedure S.P", a line break and " (a number) is".
    // Views and triggers keep their stored head.
    if (ScriptType == stProcedure || ScriptType == stFunction)
      body = std::string(ScriptType == stProcedure ? "create or replace procedure " : "create or replace function ") +
             Schema + "." + Name + "\r\n" + TextAfterName(Name, OracleText);
    Gen.AddLine(body);
    Gen.AddLine(StampOf(*this, Gen));
  } else if (ScriptType == stPatchBefore || ScriptType == stPatchAfter) {
    WriteHeader(Gen, GetCaption(), 1);
    Gen.AddLine(ExpandMFMarkers(OracleText, false));
  } else {
    // Other script types leave here, so that no batch end is written without a batch.
    return;
  }
  Gen.AddGo();
}
