/*
 * Compiles an XML grammar into a tree of nodes and runs that tree over source text by recursive
 * descent with backtracking, which yields an XML intermediate document. A "program" rule must be
 * loaded before translation; a "#language" first line can do that inside SourceToIL. Nested
 * elements share one tokenizer position and one output writer, and a failing element gives back
 * both. Errors are kept apart from the match result, so a program can match and still be reported
 * as failed. At the end the collected lines are parsed into the result document and the grammar's
 * types section is added.
 */
#include "script_engine/script_parser_grammar.h"

#include <map>

#include "platform/exceptions.h"
#include "platform/strfunc.h"
#include "script_engine/script_object.h"
#include "script_engine/script_tools.h"

// The underlying type is repeated because the class declares this enum ahead of its definition,
// and the two must agree.
enum TfsILParser::TKind : uint8_t {
  kRule, kChar, kKeyword, kIdent, kNumber, kString, kFrString, kEol, kSequence, kSwitch, kOptionalSwitch,
  kLoop, kOptionalLoop, kOptional, kRef
};

// One compiled grammar element. Kids and Rule point to nodes owned by FNodes, so a rule can refer
// to itself without an ownership cycle, and the pointers die with the next LoadGrammar.
struct TfsILParser::TNode {
  TKind Kind = kRef;
  std::string Name;  // the rule name of a reference
  bool HasText = false;
  std::string Text;
  std::string NodeName;  // lower-cased
  std::string Add;
  bool HasAddText = false;
  std::string AddText;
  bool HasErr = false;
  std::string ErrMsg;
  bool Term = false;
  bool NoSkip = false;    // skip="0" on a char
  bool ClearSkip = false;  // skip="1" on a loop
  char Sep = 0;
  std::vector<TNode*> Kids;
  TNode* Rule = nullptr;
};

namespace {

const char* const SInvalidLanguage = "Invalid language definition";
const char* const SNestedTooDeep = "Program nested too deep";
const char* const SStatementExpected = "Statement expected";
const std::string kNoToken;  // what a rule or sequence adds without addtext

// Adds Step for the life of a scope, so each return from Run, or an exception, restores the
// counter. A Step of 0 leaves it unchanged.
struct TDepthGuard {
  TDepthGuard(int& D, int Step) : FD(D), FStep(Step) { FD += FStep; }
  ~TDepthGuard() { FD -= FStep; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;
  int& FD;
  const int FStep;
};

// Below a wrapper the output goes at most this many levels deeper: a leaf,
// or the designator a bracket text writes (dsgn, expr, string).
constexpr int kLevelsBelowWrapper = 3;

}  // namespace

TfsILParser::TfsILParser(TfsScript* AScript)
    : FScript(AScript), FGrammar(std::make_unique<TfsXMLDocument>()), FIL(std::make_unique<TfsXMLDocument>()) {}

// Defined here, where TNode is complete, since destroying the unique_ptr elements of FNodes needs
// the full type.
TfsILParser::~TfsILParser() = default;

void TfsILParser::SelectGrammar(const std::string& Name) { LoadGrammar(GetLanguageText(Name)); }

// Turns one grammar element and its children into nodes, depth first. A name outside the table
// becomes a reference, whose Rule stays null until LoadGrammar has compiled the rules.
TfsILParser::TNode* TfsILParser::CompileNode(const TfsXMLItem* Item, bool IsRule) {
  static const std::map<std::string, TKind> kinds = {
      {"char", kChar},         {"keyword", kKeyword},   {"ident", kIdent},
      {"number", kNumber},     {"string", kString},     {"frstring", kFrString},
      {"eol", kEol},           {"sequence", kSequence}, {"switch", kSwitch},
      {"optionalswitch", kOptionalSwitch},              {"loop", kLoop},
      {"optionalloop", kOptionalLoop},                  {"optional", kOptional}};
  FNodes.push_back(std::make_unique<TNode>());
  // This pointer survives growth of FNodes in the recursive calls below: the vector moves its
  // unique_ptrs, not the nodes.
  TNode* node = FNodes.back().get();
  std::string name = LowerCase(Item->Name);
  // A top-level element is a rule whatever its name, so a rule called "loop" does not become a
  // kLoop.
  if (IsRule) {
    node->Kind = kRule;
  } else {
    auto it = kinds.find(name);
    node->Kind = it == kinds.end() ? kRef : it->second;
  }
  node->Name = name;
  node->HasText = Item->HasAttr("text");
  node->Text = Item->Attr("text");
  node->NodeName = LowerCase(Item->Attr("node"));
  node->Add = Item->Attr("add");
  node->HasAddText = Item->HasAttr("addtext");
  node->AddText = Item->Attr("addtext");
  if (Item->HasAttr("err")) {
    node->HasErr = true;
    TfsXMLItem* root = FGrammar->Root();
    Integer p = root->Find("parser");
    if (p >= 0) {
      TfsXMLItem* parser = root->Items(p);
      Integer e = parser->Find("errors");
      if (e >= 0) {
        TfsXMLItem* errors = parser->Items(e);
        Integer k = errors->Find(Item->Attr("err"));
        if (k >= 0) node->ErrMsg = errors->Items(k)->Attr("text");
      }
    }
  }
  node->Term = Item->Attr("term") == "1";
  std::string skip = Item->Attr("skip");
  node->NoSkip = skip == "0";
  node->ClearSkip = skip == "1";
  // Only the first character separates items. Without text Sep stays 0 and the passes follow each
  // other directly.
  if ((node->Kind == kLoop || node->Kind == kOptionalLoop) && !node->Text.empty()) node->Sep = node->Text[0];
  for (Integer i = 0; i < Item->Count(); ++i) node->Kids.push_back(CompileNode(Item->Items(i), false));
  return node;
}

// Replaces the grammar and the tokenizer, so settings of a previous grammar do not carry over.
// References are resolved after the rules are compiled, so a rule can name a later one or itself.
void TfsILParser::LoadGrammar(const std::string& GrammarText) {
  FGrammar->LoadFromString(GrammarText);
  FNodes.clear();
  FRules.clear();
  FProgram = nullptr;
  FParser = TfsParser();
  FNeedDeclareVars = true;
  TfsXMLItem* root = FGrammar->Root();
  std::map<std::string, TNode*> rules;
  for (Integer i = 0; i < root->Count(); ++i) {
    TfsXMLItem* item = root->Items(i);
    std::string name = LowerCase(item->Name);
    if (name == "types") continue;
    if (name == "parser") {
      for (Integer j = 0; j < item->Count(); ++j) {
        TfsXMLItem* set = item->Items(j);
        std::string key = LowerCase(set->Name);
        std::string value = set->Attr("text");
        if (key == "identchars")
          FParser.SetIdentifierChars(value);
        else if (key == "commentline1")
          FParser.CommentLine1 = value;
        else if (key == "commentline2")
          FParser.CommentLine2 = value;
        else if (key == "commentblock1")
          FParser.SetBlockComment1(value);
        else if (key == "commentblock2")
          FParser.SetBlockComment2(value);
        else if (key == "stringquotes")
          FParser.StringQuotes = value.empty() ? '\'' : value[0];
        else if (key == "hexsequence")
          FParser.HexSequence = value;
        else if (key == "skipchar")
          FParser.SkipChar = value;
        else if (key == "skipeol")
          FParser.SkipEOL = value != "0";
        else if (key == "declarevars")
          FNeedDeclareVars = value != "0";
        else if (key == "keywords")
          for (Integer k = 0; k < set->Count(); ++k) FParser.AddKeyword(set->Items(k)->Name);
      }
      continue;
    }
    rules[name] = CompileNode(item, true);  // the last rule of a name counts
  }
  FRules.assign(rules.begin(), rules.end());
  for (auto& node : FNodes)
    if (node->Kind == kRef) {
      auto it = rules.find(node->Name);
      // A missing rule is not refused here; Run throws if it reaches the reference.
      node->Rule = it == rules.end() ? nullptr : it->second;
    }
  auto it = rules.find("program");
  FProgram = it == rules.end() ? nullptr : it->second;
}

// Follows the last child through rules, sequences and references. The step limit ends the walk
// when last children refer back to each other; an unresolved reference gives false.
bool TfsILParser::EndsWithLoop(const TNode* E) const {
  for (int steps = 0; E && steps < 64; ++steps) {
    switch (E->Kind) {
      case kLoop:
      case kOptionalLoop:
        return true;
      case kRule:
      case kSequence:
        if (E->Kids.empty()) return false;
        E = E->Kids.back();
        break;
      case kRef:
        E = E->Rule;
        break;
      default:
        return false;
    }
  }
  return false;
}

// Keeps the first error only. Inner elements fail before outer ones, so the message comes from the
// innermost failing element that has err. Its position is that of the first token after S, found
// by moving the tokenizer and putting it back.
void TfsILParser::RecordError(TNode* E, Integer S) {
  if (!E->HasErr || !ErrorMsg.empty() || FErrorRecorded) return;
  FErrorRecorded = true;
  ErrorMsg = E->ErrMsg;
  Integer here = FParser.Position();
  FParser.SetPosition(S);
  FParser.SkipBlanks();
  ErrorPos = FParser.PositionText();
  FParser.SetPosition(here);
  FErrorTerm = E->Term;
}

// Settles the lines written since mark N: dropped on failure, wrapped in the node element on
// success. For "uses" they are consumed by ProcessUses, or left unwrapped when units are not to be
// inserted.
void TfsILParser::ApplyNode(TNode* E, Integer S, const TfsILWriter::TMark& N, bool Matched) {
  const std::string& V = E->NodeName;
  if (V.empty()) {
    if (!Matched) FOut.Truncate(N);
    return;
  }
  if (V == "uses") {
    if (!Matched)
      FOut.Truncate(N);
    else if (FInsertUnits)
      ProcessUses(N);
    return;
  }
  // With RecordErrors a failed procedure or function that wrote at least one line is wrapped here
  // instead of dropped, though Run still returns false for it.
  bool wrap = Matched || (RecordErrors && (V == "procedure" || V == "function") && FOut.Count() > FOut.IndexOf(N));
  if (!wrap) {
    FOut.Truncate(N);
    return;
  }
  Integer here = FParser.Position();
  FParser.SetPosition(S);
  FParser.SkipBlanks();
  std::string pos = FParser.PositionText();
  FParser.SetPosition(here);
  FOut.Wrap(N, V, pos);
}

// Replaces an error recorded earlier, unlike RecordError. FTooDeep then makes each further Run
// fail at once, so the recursion unwinds.
void TfsILParser::TooDeep(Integer S) {
  FTooDeep = true;
  ErrorMsg = SNestedTooDeep;
  FParser.SetPosition(S);
  FParser.SkipBlanks();
  ErrorPos = FParser.PositionText();
  FErrorRecorded = true;
}

// Reads the token of a token element, tests its text and writes what the
// element adds. Kept out of Run: its texts would else take room in every
// frame of the recursion.
bool TfsILParser::MatchToken(TNode* E) {
  if (E->Kind == kEol) {
    if (!FParser.ReadLineEnd()) return false;
    if (!E->Add.empty()) AddLeaf(E, kNoToken);
    return true;
  }
  // An empty token means no match. The position moved by reading is not put back here; Run does
  // that.
  const std::string token = [&]() -> std::string {
    switch (E->Kind) {
      case kChar:
        if (!E->NoSkip) FParser.SkipBlanks();
        return FParser.ReadChar();
      case kKeyword:
        return FParser.ReadWord();
      case kIdent:
        return FParser.ReadIdentifier();
      case kNumber:
        return FParser.ReadNumber();
      case kString:
        return FParser.ReadString();
      case kFrString:
        return FParser.ReadBracketText();
      default:
        return std::string();
    }
  }();
  if (token.empty() || (E->HasText && !SameText(token, E->Text))) return false;
  if (E->Kind == kFrString) {
    // The bracket text becomes a quoted string inside a designator: i+1 is written as the literal
    // 'i+1', escaped because it stands in an attribute.
    std::string p = FParser.PositionText();
    FOut.Append("<dsgn pos=\"" + p + "\">");
    FOut.Append("<node text=\"Get\" pos=\"" + p + "\"/>");
    FOut.Append("<expr pos=\"" + p + "\">");
    FOut.Append("<string text=\"'" + EscapeXMLChars(token) + "'\" pos=\"" + p + "\"/>");
    FOut.Append("</expr>");
    FOut.Append("</dsgn>");
  }
  if (!E->Add.empty()) AddLeaf(E, token);
  return true;
}

// For an element that has an add attribute.
void TfsILParser::AddLeaf(TNode* E, const std::string& Token) {
  // HasAddText tells an empty addtext, which writes an empty text, from a missing one, which
  // writes the token.
  FOut.Leaf(E->Add, E->HasAddText ? E->AddText : Token, FParser.PositionText());
}

// Recursive for nested elements: what its frame holds decides how deep
// nesting goes on the native stack (also under the sanitizers), so texts
// are made in the functions it calls.
bool TfsILParser::Run(TNode* E) {
  TDepthGuard guard(FDepth, 1);
  // The element's output would stand inside FWrappers elements under the
  // root: refused here, where the source position is known, before the
  // reader of the intermediate form would refuse it.
  TDepthGuard wrappers(FWrappers, E->NodeName.empty() ? 0 : 1);
  if (FTooDeep) return false;
  const Integer S = FParser.Position();
  if (FDepth > kMaxParseDepth || FWrappers + kLevelsBelowWrapper > kMaxXMLDepth) {
    TooDeep(S);
    return false;
  }
  // S and N are taken together: going back to one without the other would leave output for source
  // that is read again.
  const TfsILWriter::TMark N = FOut.Mark();
  bool ok = true;
  switch (E->Kind) {
    case kRule:
    case kSequence:
      // The leaf goes before the children's output here, while a reference writes its leaf after
      // the output of its rule.
      if (!E->Add.empty()) AddLeaf(E, kNoToken);
      for (TNode* kid : E->Kids)
        if (!Run(kid)) {
          ok = false;
          break;
        }
      break;
    case kSwitch:
    case kOptionalSwitch:
      // The first matching alternative wins, so in a grammar the longer of two alternatives with a
      // common start must come first. A failed one has already restored the position for the next.
      for (TNode* kid : E->Kids)
        if (Run(kid)) return true;
      if (E->Kind == kOptionalSwitch) return true;
      RecordError(E, S);
      FParser.SetPosition(S);
      FOut.Truncate(N);
      return false;
    case kLoop:
    case kOptionalLoop:
      if (RunLoop(E, S)) return true;
      FParser.SetPosition(S);
      FOut.Truncate(N);
      return false;
    case kOptional:
      // An error recorded by a failing child stays recorded although the optional itself succeeds,
      // so SourceToIL still reports it.
      for (TNode* kid : E->Kids)
        if (!Run(kid)) {
          FParser.SetPosition(S);
          FOut.Truncate(N);
          break;
        }
      return true;
    case kRef:
      if (!E->Rule) NoRule();
      ok = Run(E->Rule);
      if (ok && !E->Add.empty()) AddLeaf(E, kNoToken);
      break;
    default:
      ok = MatchToken(E);
      break;
  }
  if (!ok) {
    RecordError(E, S);
    FParser.SetPosition(S);
  }
  if (ok && E->NodeName.empty()) return true;  // nothing to wrap
  ApplyNode(E, S, N, ok);
  return ok;
}

void TfsILParser::NoRule() { throw Exception(SInvalidLanguage); }

// Repeats the children until a pass fails, the separator is missing or nothing is consumed. For
// "a, b" with a comma as separator, pass 1 reads a, pass 2 reads b, no comma follows, and the loop
// stops after b with passes at 2.
bool TfsILParser::RunLoop(TNode* E, Integer S) {
  int passes = 0;
  bool lastFailed = false;
  Integer lastStop = S;
  for (;;) {
    Integer R = FParser.Position();
    bool all = true;
    for (TNode* kid : E->Kids)
      if (!Run(kid)) {
        all = false;
        break;
      }
    ++passes;
    // After a failed pass this is the start of the failing child, since Run has put the position
    // back there.
    lastStop = FParser.Position();
    if (!all) {
      lastFailed = true;
      break;
    }
    if (E->Sep) {
      FParser.SkipBlanks();
      Integer before = FParser.Position();
      std::string c = FParser.ReadChar();
      if (c.empty() || c[0] != E->Sep) {
        FParser.SetPosition(before);
        break;
      }
    }
    // A pass that moved nothing would repeat forever.
    if (FParser.Position() == R || FTooDeep) break;
  }
  if (passes > 1) {
    // A list often ends by failing to read one more item, so after a first good pass an error
    // marked term, or any under a loop with skip="1", is forgiven. The depth error never is.
    if (FErrorRecorded && !FTooDeep && (FErrorTerm || E->ClearSkip)) {
      ErrorMsg.clear();
      ErrorPos.clear();
      FErrorRecorded = false;
      FErrorTerm = false;
    }
    FParser.SetPosition(lastStop);
    return true;
  }
  // Only the first pass was tried and it failed: a plain loop needs one full pass, an optional
  // loop accepts none.
  if (lastFailed) {
    if (E->Kind != kOptionalLoop) return false;
    FParser.SetPosition(S);
    return true;
  }
  FParser.SetPosition(lastStop);
  return true;
}

void TfsILParser::InsertUnit(const std::string& Name) {
  for (const std::string& used : FUsedUnits)
    if (SameText(used, Name)) return;
  // Noted before the unit is fetched, so units that name each other do not recurse without end.
  FUsedUnits.push_back(Name);
  if (!FScript || !FScript->OnGetUnit) return;
  std::string text;
  bool isIL = false;
  FScript->OnGetUnit(FScript, Name, text, isIL);
  if (!isIL) return;  // units given as source are not translated here
  // An XML declaration may stand only at the start of a document, and this text is placed inside
  // another.
  size_t header = text.find("?>");
  if (header != std::string::npos) text.erase(0, header + 2);
  // Units the unit itself names (left as file leaves) come next.
  std::vector<std::string> files;
  // The search resumes at the same offset because the erased leaf has closed the gap.
  for (size_t at = text.find("<file "); at != std::string::npos; at = text.find("<file ", at)) {
    size_t end = text.find("/>", at);
    if (end == std::string::npos) break;
    files.push_back(text.substr(at, end + 2 - at));
    text.erase(at, end + 2 - at);
  }
  FOut.InsertTop({"<uses unit=\"" + EscapeXMLChars(Name) + "\">", text, "</uses>"});
  for (std::string& f : files) FOut.Append(std::move(f));
}

// Takes the leaves from the end, so the last unit named is handled first. InsertUnit appends the
// file leaves of a unit, which this loop then takes next; it ends when the output is back at the
// mark.
void TfsILParser::ProcessUses(const TfsILWriter::TMark& N) {
  while (FOut.Count() > FOut.IndexOf(N)) {
    std::string name = ILLineAttr(FOut.PopLast(), "text");
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') name = name.substr(1, name.size() - 2);
    InsertUnit(name);
  }
}

bool TfsILParser::SourceToIL(const std::string& Text, bool InsertUnits) {
  ErrorMsg.clear();
  ErrorPos.clear();
  FErrorRecorded = false;
  FErrorTerm = false;
  FTooDeep = false;
  FDepth = 0;
  FWrappers = 0;
  FOut.Clear();
  FUsedUnits.clear();
  FInsertUnits = InsertUnits;
  // Tokenizer positions count from 1. For "#language X" and a line feed, end goes from 11 to 12
  // and start becomes 13, the first character of the next line.
  Integer start = 1;
  if (Text.size() >= 9 && Text[0] == '#' && SameText(Text.substr(1, 8), "language")) {
    size_t end = Text.find_first_of("\r\n");
    std::string name = Trim(Text.substr(9, end == std::string::npos ? std::string::npos : end - 9));
    SelectGrammar(name);
    if (end == std::string::npos) end = Text.size();
    if (end < Text.size() && Text[end] == '\r') ++end;
    if (end < Text.size() && Text[end] == '\n') ++end;
    start = static_cast<Integer>(end) + 1;
  }
  if (!FProgram) throw Exception(SInvalidLanguage);
  // Must follow SelectGrammar, which replaces the tokenizer. The whole text is loaded, directive
  // included, and only the start position skips it.
  FParser.LoadText(Text);
  FParser.SetPosition(start);
  bool ok = Run(FProgram);
  // A program that is a list of statements ends where a statement was not
  // understood: the rest would be dropped without a word, so it is an error.
  if (ok && !FErrorRecorded && EndsWithLoop(FProgram)) {
    // Trailing blanks and empty lines are not unread statements, so they are passed over first.
    FParser.SkipBlanks();
    while (FParser.ReadLineEnd()) FParser.SkipBlanks();
    if (FParser.Position() <= FParser.Length()) {
      ErrorMsg = SStatementExpected;
      ErrorPos = FParser.PositionText();
      FErrorRecorded = true;
    }
  }
  try {
    FIL->LoadFromString(FOut.DocumentText());
  } catch (const Exception& e) {
    // The result document is left as an empty program instead of a half-read one, and an error
    // found earlier keeps its message.
    FIL->Root()->Clear();
    FIL->Root()->Name = "program";
    if (ErrorMsg.empty()) {
      ErrorMsg = e.Message();
      ErrorPos = FParser.PositionText();
    }
    ok = false;
  }
  Integer types = FGrammar->Root()->Find("types");
  // A types element is added in each case, after a failed translation too, and is empty when the
  // grammar has none.
  TfsXMLItem* copy = FIL->Root()->Add();
  if (types >= 0)
    copy->CopyFrom(FGrammar->Root()->Items(types));
  else
    copy->Name = "types";
  // Also done on success, when the empty texts clear an error left in the script by an earlier
  // run.
  if (FScript) {
    FScript->ErrorMsg = ErrorMsg;
    FScript->ErrorPos = ErrorPos;
  }
  return ok && ErrorMsg.empty();
}
