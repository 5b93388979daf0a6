#pragma once
// Shared pieces of the trigger tests: definitions built in code, texts
// written as lists of lines, and the structural check that every built
// trigger text must pass.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "documents/trigger_builder.h"
#include "documents/trigger_definitions.h"
#include "foundation/tests/sql_tokens.h"
#include "platform/strfunc.h"
#include "platform/text.h"

// Lines (UTF-8 in the source) as a Windows-1251 text, each ended by CR LF.
inline std::string Lines(std::initializer_list<const char*> L) {
  std::string text;
  for (const char* line : L) text += RU(line) + "\r\n";
  return text;
}

// A trigger TR_LOG on the table DOC with the key ID, OID 1000001.
inline void InitTrigger(TTrigger& T) {
  T.OID = "1000001";
  T.Caption = RU("Журнал");
  T.Name = "TR_LOG";
  T.TableName = "DOC";
  T.Enabled = true;
}

template <class Action>
Action* AddAction(TTrigger& T, TTriggerEvents Events, const std::string& Table = "LOG") {
  auto* a = new Action(&T);
  a->Events = Events;
  if constexpr (std::is_base_of_v<TTriggerLogAction, Action>) a->LogTableName = Table;
  return a;
}

inline TTriggerLogField* AddField(TTriggerLogAction* A, const std::string& Name, const std::string& Value,
                                  bool Ins = true, bool Upd = false) {
  auto* f = new TTriggerLogField(A);
  f->FieldName = Name;
  f->FieldValue = Value;
  f->UseInInsert = Ins;
  f->UseInUpdate = Upd;
  return f;
}

// What is wrong with the structure of a built trigger text: unbalanced
// parentheses, begin/end or (Oracle) if/end if; a "where", "and" or "or"
// without a condition after it; a condition (after "where", "if" or
// "when") that joins "and" and "or" at one bracket level, where the
// precedence of "and" decides what guards what; "and"/"or" right after a
// join line; "GO" in an Oracle text; a line break other than CR LF.
inline std::vector<std::string> StructureFaults(const std::string& Text, bool Oracle) {
  std::vector<std::string> faults;
  for (size_t i = 0; i < Text.size(); ++i)
    if (Text[i] == '\n' && (i == 0 || Text[i - 1] != '\r')) faults.push_back("a line break without CR");
  if (!Text.empty() && (Text.size() < 2 || Text.substr(Text.size() - 2) != "\r\n"))
    faults.push_back("the last line is not ended");

  // Tokens without comments.
  const auto tokens = SqlTokens(Text);
  auto word = [&](size_t i, const char* w) { return i < tokens.size() && tokens[i].first == stkIdentifier && tokens[i].second == w; };
  auto symbol = [&](size_t i, const char* s) { return i < tokens.size() && tokens[i].first == stkSymbol && tokens[i].second == s; };
  int parens = 0, blocks = 0, ifs = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (symbol(i, "(")) ++parens;
    if (symbol(i, ")") && --parens < 0) faults.push_back("a ')' without '('");
    if (word(i, "begin")) ++blocks;
    if (word(i, "end")) {
      if (Oracle && word(i + 1, "if")) {
        if (--ifs < 0) faults.push_back("an 'end if' without 'if'");
        ++i;
        continue;
      }
      if (--blocks < 0) faults.push_back("an 'end' without 'begin'");
    }
    if (Oracle && word(i, "if")) ++ifs;
    if (word(i, "where") || word(i, "and") || word(i, "or")) {
      const size_t n = i + 1;
      const bool none = n >= tokens.size() || symbol(n, ")") || symbol(n, ";") || symbol(n, ",");
      bool keyword = false;
      for (const char* k : {"where", "and", "or", "end", "go", "insert", "update", "select", "from", "else",
                            "begin", "left", "inner", "full", "then", "raiserror"})
        keyword = keyword || word(n, k);
      // The Oracle header lists its events joined by "or".
      const bool eventList = Oracle && word(i, "or") && (word(n, "update") || word(n, "delete"));
      if (none || (keyword && !eventList)) faults.push_back("'" + tokens[i].second + "' without a condition");
    }
  }
  // Each condition up to the keyword or ";" that ends it, or the bracket
  // that closes around it.
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!word(i, "where") && !word(i, "if") && !word(i, "when")) continue;
    std::vector<std::pair<bool, bool>> levels(1);  // "and", "or" seen at each open level
    auto close = [&] {
      if (levels.back().first && levels.back().second)
        faults.push_back("'and' and 'or' at one level after '" + tokens[i].second + "'");
      levels.pop_back();
    };
    for (size_t j = i + 1; j < tokens.size() && !levels.empty(); ++j) {
      if (symbol(j, "(")) levels.emplace_back();
      else if (symbol(j, ")")) close();
      else if (word(j, "and")) levels.back().first = true;
      else if (word(j, "or")) levels.back().second = true;
      else if (levels.size() == 1 && (symbol(j, ";") || word(j, "then") || word(j, "insert") || word(j, "update") ||
                                      word(j, "select") || word(j, "begin") || word(j, "end") || word(j, "declare")))
        break;
    }
    while (!levels.empty()) close();
  }
  if (parens != 0) faults.push_back("unbalanced parentheses");
  if (blocks != 0) faults.push_back("unbalanced begin/end");
  if (ifs != 0) faults.push_back("unbalanced if/end if");

  // Line rules.
  std::vector<std::string> lines;
  for (size_t from = 0; from < Text.size();) {
    size_t end = Text.find("\r\n", from);
    if (end == std::string::npos) end = Text.size();
    lines.push_back(Trim(Text.substr(from, end - from)));
    from = end + 2;
  }
  auto isComment = [](const std::string& l) { return l.size() >= 4 && l.rfind("/*", 0) == 0 && l.substr(l.size() - 2) == "*/"; };
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "GO" && Oracle) faults.push_back("GO in an Oracle text");
    const std::string l = LowerCase(lines[i]);
    if (l.rfind("left join ", 0) == 0 || l.rfind("inner join ", 0) == 0 || l.rfind("full join ", 0) == 0) {
      size_t n = i + 1;
      while (n < lines.size() && isComment(lines[n])) ++n;
      if (n < lines.size() && (LowerCase(lines[n]) == "and" || LowerCase(lines[n]) == "or"))
        faults.push_back("'" + lines[n] + "' right after a join line");
    }
  }
  return faults;
}

// The lines of a built text from the first action's comment to the end.
inline std::string Body(const std::string& Text) {
  const size_t from = Text.find(RU("    /*Действие №1*/"));
  return from == std::string::npos ? Text : Text.substr(from);
}

// Builds T with B, checks the structure of the text and answers it.
inline std::string BuildChecked(TTriggerBuilder& B, TTrigger& T, bool Oracle, const std::string& Header = "") {
  std::string text;
  B.Build(&T, Header, text);
  EXPECT_EQ(StructureFaults(text, Oracle), std::vector<std::string>{}) << text;
  return text;
}

// A trigger TR_LOG (InitTrigger) and the builder B of one dialect.
template <class Builder, bool Oracle>
struct TriggerFixture : ::testing::Test {
  TTrigger T;
  Builder B;
  TriggerFixture() { InitTrigger(T); }
  std::string Build(const std::string& Header = "") { return BuildChecked(B, T, Oracle, Header); }
};
