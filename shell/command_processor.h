#pragma once
// TJ3CommandProcessor: the shell's front end. It owns the one session of the
// program, prints the banner, connects, then reads commands at ">" (or, in
// batch mode, works through the batch list) and shows the progress of long
// operations on the console. Everything runs on the main thread and goes
// through the console of platform/console.h.
#include <memory>
#include <string>

#include "platform/types.h"
#include "shell/sql_statement.h"

class TConsole;
class TDataSet;
class TJ3ConnectionParams;
class TJ3Session;
class TObject;

class TJ3CommandProcessor {
 public:
  // Creates the session and subscribes to the global operation manager.
  TJ3CommandProcessor();
  ~TJ3CommandProcessor();
  TJ3CommandProcessor(const TJ3CommandProcessor&) = delete;
  TJ3CommandProcessor& operator=(const TJ3CommandProcessor&) = delete;

  // The whole life of the shell; the program's exit code: 0, or in batch
  // mode 3 when a listed file or the list is missing, or an import counted
  // errors or was cancelled (an exception leaving the shell gives 1).
  int Run();
  // The ">" loop, until "EXIT" or the end of input.
  void CommandLoop();

  // Writes Text (Windows-1251) to the console, with a line end or flushed.
  void WriteOem(const std::string& Text, bool NewLine);
  // False at the end of input. "?" shows Hint (or the help) and asks again;
  // an empty answer to a required prompt asks again after "value required";
  // a line the program's code page cannot hold is refused and asked again.
  bool Prompt(const std::string& Text, bool Required, std::string& Value,
              const std::string& Hint = {}, bool Secret = false);
  void ShowHelp();
  // Gathers the connection data (from the arguments in batch mode), logs in
  // and prepares the session; true after a successful login.
  bool Connect();
  void Login(TJ3ConnectionParams& Params);
  std::string GetServerExceptionStack();

  void SqlMode();
  void ExecSQL(const std::string& Text);
  // Prints an open dataset from its first row, 22 rows to a page; with a
  // Statement, its next rows follow the dataset's until it has no more.
  void PrintDataSet(TDataSet& DataSet, IShellStatement* Statement = nullptr);

  // The batch list "zarvo.rdf" of the current directory (batch_list.cpp).
  void ProcessRdf();
  // One configuration file; Silent takes FileName and OnlyLog as they are,
  // else both are asked. The report is written beside the file in every
  // case; an import error is logged and raised again.
  void LoadXcf(std::string& FileName, bool Silent);
  // The older-build question of an import: Y goes on; N or the end of input stops.
  bool AskContinue(const std::string& Message);
  // A batch run found a missing file, an import with errors or a cancel.
  bool BatchFailed = false;

  // Handlers of the operation manager's events.
  void OperationStarted(TObject* Sender, const std::string& Caption, Integer ProgressMax,
                        bool CanCancel, bool HideComment, Integer Level, const std::string& Comment,
                        const std::string& FormCaption);
  void OperationStep(TObject* Sender, const std::string& Comment, bool StepIt);
  void OperationStopped(TObject* Sender, Integer Level);

  bool BatchMode = false;
  bool OnlyLog = false;
  TJ3Session& Session() { return *FSession; }
  // Where statements of the SQL mode get their dataset.
  void SetStatementFactory(TShellStatementFactory Factory) { FStatements = std::move(Factory); }

 private:
  TConsole& Out();

  std::unique_ptr<TJ3Session> FSession;
  std::string LastComment;
  TShellStatementFactory FStatements;
};

// One connection argument of batch mode: without its first character, at
// most 100 characters, trimmed.
std::string BatchArgument(const std::string& Arg);
// Splits a host answer "name:port" into Host and Port; without a port part
// the port stays as it is.
void SplitHostPort(const std::string& Answer, TJ3ConnectionParams& Params);
