#pragma once
// TfsILParser: the grammar interpreter. A grammar is an XML document (root
// language: a parser section with the tokenizer settings, keywords and
// error texts, a types section, then one rule per element, "program"
// first to run) and the interpreter walks it over the source text, writing
// the intermediate form through TfsILWriter. No language is known here: the
// four grammars are documents in grammars/ (script_grammars.h).
//
// Ownership: the parser owns its grammar document, the compiled rule tree,
// the tokenizer and the resulting intermediate document; the script (the
// error texts and OnGetUnit) is not owned.
//
// Rules chosen here where the grammar language leaves them open (tested in
// tests/script_compile_test.cpp):
//   | case                                          | behaviour                                     |
//   | lines of an optional whose later child fails  | removed, as for every failing element: what   |
//   |                                               | the position gave back leaves no output       |
//   | output that would nest deeper than the reader | the translation fails with "Program nested    |
//   | of the intermediate form takes (kMaxXMLDepth, | too deep" at the start of the element that    |
//   | one limit for both), or grammar elements      | would nest too deep (the reader's "Invalid    |
//   | running beyond kMaxParseDepth                 | file format" is never reached)                |
//   | a chain of else-ifs                           | the grammars read it as a loop, written flat: |
//   |                                               | one elseif element (pos, expr, thenstmt) per  |
//   |                                               | link after the ifstmt's thenstmt, so a chain  |
//   |                                               | of any length nests no deeper than one if     |
//   |                                               | (the builder takes the nested form as well)   |
//   | a reference to no rule                        | Exception "Invalid language definition"       |
//   | intermediate text the XML reader refuses      | the translation fails with the reader's text  |
//   | a used unit named twice (letter case ignored) | inserted once                                 |
//   | text left unread after a start rule that ends | "Statement expected" at that text (a list of   |
//   | in a loop (a program that is a statement list) | statements would else drop the rest silently)  |
#include <memory>
#include <string>
#include <vector>

#include "script_engine/script_il_writer.h"
#include "script_engine/script_tokenizer.h"
#include "script_engine/script_xml.h"

class TfsScript;

// Grammar elements running at once. Output nesting is limited by the reader
// of the intermediate form (kMaxXMLDepth levels); the four grammars take at
// most about ten elements per level of it, so this bound only stops a
// recursion that writes no levels (operators before an operand, a grammar
// that calls itself) before it exhausts the native stack.
constexpr int kMaxParseDepth = 12 * kMaxXMLDepth;

class TfsILParser {
 public:
  explicit TfsILParser(TfsScript* AScript);
  ~TfsILParser();
  TfsILParser(const TfsILParser&) = delete;
  TfsILParser& operator=(const TfsILParser&) = delete;

  // Loads the grammar registered under Name ("Language '%s' not found").
  void SelectGrammar(const std::string& Name);
  // Loads a grammar document text directly.
  void LoadGrammar(const std::string& GrammarText);
  // Translates Text into ILDocument(); the first error's message and
  // position go to the script. True when program matched without error.
  bool SourceToIL(const std::string& Text, bool InsertUnits);
  TfsXMLDocument* ILDocument() const { return FIL.get(); }
  // declarevars "0" in the grammar: undeclared names are no error.
  bool NeedDeclareVars() const { return FNeedDeclareVars; }
  bool RecordErrors = false;
  std::string ErrorMsg;
  std::string ErrorPos;

 private:
  struct TNode;
  enum TKind : uint8_t;
  TNode* CompileNode(const TfsXMLItem* Item, bool IsRule);
  void ResolveRefs(TNode* Node);
  bool Run(TNode* E);
  bool RunLoop(TNode* E, Integer S);
  [[gnu::noinline]] bool MatchToken(TNode* E);
  [[gnu::noinline]] void AddLeaf(TNode* E, const std::string& Token);
  [[noreturn, gnu::noinline, gnu::cold]] static void NoRule();
  [[gnu::noinline]] void ApplyNode(TNode* E, Integer S, const TfsILWriter::TMark& N, bool Matched);
  [[gnu::noinline]] void RecordError(TNode* E, Integer S);
  [[gnu::noinline]] void TooDeep(Integer S);
  bool EndsWithLoop(const TNode* E) const;
  void ProcessUses(const TfsILWriter::TMark& N);
  void InsertUnit(const std::string& Name);

  TfsScript* FScript;
  std::unique_ptr<TfsXMLDocument> FGrammar;
  std::unique_ptr<TfsXMLDocument> FIL;
  std::vector<std::unique_ptr<TNode>> FNodes;
  std::vector<std::pair<std::string, TNode*>> FRules;
  TNode* FProgram = nullptr;
  TfsParser FParser;
  TfsILWriter FOut;
  bool FNeedDeclareVars = true;
  bool FInsertUnits = true;
  bool FErrorTerm = false;
  bool FErrorRecorded = false;
  int FDepth = 0;     // grammar elements running
  int FWrappers = 0;  // of them, those that wrap their output (node)
  bool FTooDeep = false;
  std::vector<std::string> FUsedUnits;
};
