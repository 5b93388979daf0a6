#pragma once
// The text writer of trigger DDL and the builder base that both dialects
// share: translation of trigger expressions ("NEW."/"OLD." row references
// and {$...} directives), the log table's name, the numbered action bodies
// and the check of every name the text will carry. The dialects are in
// trigger_mssql_builder.h and trigger_oracle_builder.h.
//
// Layout of a text: lines joined by CR LF, each line led by its level's
// indentation (four blanks a level); texts are Windows-1251.
#include <string>
#include <utility>
#include <vector>

#include "documents/trigger_definitions.h"
#include "platform/object.h"

class TScriptWriter : public TObject {
  ZARVO_CLASS(TScriptWriter, TObject)
  TScriptWriter() = default;

  std::vector<std::string> Lines;
  Integer Level = 0;
  std::string IndentUnit = "    ";

  // Indentation of Level (Level + 1 when Indented) and Text; an empty Text
  // gives the indentation alone.
  void AddLine(const std::string& Text = "", bool Indented = false);
  // Text added to the last line (a new line when there is none).
  void Append(const std::string& Text);
  void Indent() { ++Level; }
  void Outdent() { --Level; }
  // A header line (such as "where") written only if the lines after it turn
  // out not to be empty: PushMark remembers where it would stand; PopMark
  // inserts it there at the current level when Emit, then adds Closing when
  // that is not empty. Marks pair up within one operation.
  void PushMark(const std::string& Text);
  void PopMark(bool Emit, const std::string& Closing = "");
  // Every line followed by CR LF.
  std::string Text() const;

 private:
  std::vector<std::pair<std::string, size_t>> FMarks;
};

class TTriggerBuilder : public TObject {
  ZARVO_CLASS(TTriggerBuilder, TObject)
  TTriggerBuilder() = default;

  // Text := the trigger's DDL with Header in its comment, or empty when no
  // action is enabled. Every name pasted into the text is checked first; a
  // bad one, like any failure, raises and leaves Text as it was.
  void Build(TTrigger* Trigger, const std::string& Header, std::string& Text);

  // The dialect's text of a {$...} directive's keyword (trimmed, upper case).
  virtual std::string KeywordToSql(const std::string& Keyword) = 0;
  virtual std::string FieldValueSql(TTriggerLogField* Field);
  virtual std::string LogTableName(TTriggerLogAction* Action);
  // The expression with NEW./OLD. row references and directives replaced;
  // every other token as written.
  virtual std::string TranslateExpression(const std::string& Expression);
  virtual std::string NewRowName() { return "NEW"; }
  virtual std::string OldRowName() { return "OLD"; }

  // "INSERT", "UPDATE", "DELETE" of the events, in that order.
  static std::string EventListText(TTriggerEvents Events, const std::string& Separator);

 protected:
  // The numbered bodies of the enabled actions; true when there was one.
  virtual bool BuildTrigger(TTrigger* Trigger, const std::string& Header);
  virtual bool WriteActionCondition(TTriggerAction* Action) = 0;
  virtual void WriteErrorAction(TTriggerErrorAction* Action) = 0;
  virtual void WriteLogInsert(TTriggerLogAction* Action) = 0;
  virtual void WriteLogMerge(TTriggerLogMergeAction* Action) = 0;
  void WriteAction(TTriggerAction* Action);

  // "/*", OID and caption, an empty line and Header when given, "*/".
  void WriteComment(TTrigger* Trigger, const std::string& Header);
  // A name checked as the builders check every name they paste.
  static void CheckName(const std::string& Value, const char* Attribute, bool Dotted);

  TScriptWriter* Writer = nullptr;  // only during Build

 private:
  void CheckNames(TTrigger* Trigger);
};

// The keyword table of the directives: the text of Keyword (trimmed and
// upper-cased) in Microsoft SQL Server or, with Oracle, in Oracle; an
// unknown keyword reads a context value.
std::string TriggerKeywordSql(const std::string& Keyword, bool Oracle);

// Text inside '...': every "'" doubled.
std::string QuotedSqlText(const std::string& Text);
