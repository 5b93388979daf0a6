// TfsScript's program building: source through the grammar interpreter to
// the intermediate form, and the intermediate form through the builder to
// the program; also expression evaluation, which compiles a tiny program.
#include <memory>

#include "platform/streams.h"
#include "platform/strfunc.h"
#include "script_engine/script_builder_program.h"
#include "script_engine/script_parser_grammar.h"

namespace {

// PascalScript texts written as a unit (declarations and "END." with no
// main block) get an empty main block: "BEGIN" before the last line that
// starts with "END.", the first line never examined. Returns false when
// no such line exists.
bool AddMainBlockToPascalScript(std::vector<std::string>& Lines) {
  for (size_t i = Lines.size(); i-- > 1;) {
    std::string t = UpperCase(Trim(Lines[i]));
    if (t.compare(0, 4, "END.") == 0) {
      Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(i), "BEGIN");
      return true;
    }
  }
  return false;
}

std::string JoinLines(const std::vector<std::string>& Lines) {
  std::string text;
  for (const std::string& line : Lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace

bool TfsScript::Compile(bool RecordErrors, TfsXMLDocument* ILDocument) {
  ErrorMsg.clear();
  ClearErrorInfo();
  std::vector<std::string> lines;
  for (Integer i = 0; i < Lines()->Count(); ++i) lines.push_back(Lines()->Strings(i));
  auto parser = std::make_unique<TfsILParser>(this);
  parser->RecordErrors = RecordErrors;
  parser->SelectGrammar(SyntaxType);
  bool ok = parser->SourceToIL(JoinLines(lines), true);
  // A text without a main block is translated again with an empty one; a
  // text that has one is taken as written, and its own error stands.
  if (!ok && SyntaxType == "PascalScript" && AddMainBlockToPascalScript(lines)) {
    std::string firstMsg = ErrorMsg, firstPos = ErrorPos;
    auto retry = std::make_unique<TfsILParser>(this);
    retry->RecordErrors = RecordErrors;
    retry->SelectGrammar(SyntaxType);
    if (retry->SourceToIL(JoinLines(lines), true)) {
      parser = std::move(retry);
      ok = true;
    } else {
      ErrorMsg = firstMsg;
      ErrorPos = firstPos;
    }
  }
  if (!ok && ErrorMsg.empty()) ErrorMsg = "Syntax error";
  if (ok) {
    TfsILBuilder builder(this);
    builder.NeedDeclareVars = parser->NeedDeclareVars();
    builder.RecordErrors = RecordErrors;
    builder.ILToProgram(parser->ILDocument()->Root());
  } else if (RecordErrors && !ErrorMsg.empty()) {
    AddErrorInfo(ErrorMsg, ErrorPos, ErrorUnit);
  }
  if (ILDocument) ILDocument->LoadFromString(parser->ILDocument()->SaveToString());
  if (ErrorMsg.empty()) {
    ErrorPos.clear();
    return true;
  }
  return false;
}

bool TfsScript::SetILCode(TStream* Stream) {
  ErrorMsg.clear();
  ClearErrorInfo();
  TfsXMLDocument doc;
  try {
    doc.LoadFromStream(Stream);
  } catch (const Exception& e) {
    ErrorMsg = e.Message();
    ErrorPos.clear();
    return false;
  }
  TfsILBuilder builder(this);
  builder.ILToProgram(doc.Root());
  if (ErrorMsg.empty()) {
    ErrorPos.clear();
    return true;
  }
  return false;
}

Variant TfsScript::Evaluate(const std::string& Expression, std::string& OutErrorUnit, std::string& OutErrorPos,
                            std::string& OutErrorMsg) {
  OutErrorUnit.clear();
  OutErrorPos.clear();
  OutErrorMsg.clear();
  TfsScript* running = ProgRunning();
  TfsScript* scope = running ? running : this;
  auto temp = std::make_unique<TfsScript>(nullptr);
  temp->Parent = scope;
  TfsRunLineEvent savedRunLine = std::move(OnRunLine);
  OnRunLine = nullptr;
  struct TRestore {
    TfsScript* Self;
    TfsRunLineEvent& Saved;
    ~TRestore() { Self->OnRunLine = std::move(Saved); }
  } restore{this, savedRunLine};
  temp->Lines()->Add("function __f__: Variant; begin Result := " + Expression + " end; begin end.");
  Variant result = Null();
  if (temp->Compile(false)) {
    TfsCustomVariable* f = temp->FindLocal("__f__");
    if (f) result = f->GetValue();
  }
  OutErrorMsg = temp->ErrorMsg;
  OutErrorPos = temp->ErrorPos;
  OutErrorUnit = temp->ErrorUnit;
  return result;
}
