/*
 * Runs the console shell: it connects to the application server, then either processes the batch
 * list or reads commands until EXIT or the end of input. Arguments on the command line select
 * batch mode, and Connect takes its answers from them instead of prompting. All typed input goes
 * through Prompt, whose false result means the end of input and makes each caller back out.
 * Operations report progress through handlers that the constructor sets on the shared operation
 * manager. SQL results are printed page by page while further rows are fetched from the statement.
 */
#include "shell/command_processor.h"

#include <cctype>

#include "foundation/file_version_info.h"
#include "foundation/language_dictionary.h"
#include "foundation/system_info.h"
#include "foundation/text_utils.h"
#include "platform/console.h"
#include "platform/db/dataset.h"
#include "platform/exceptions.h"
#include "platform/db/fields.h"
#include "platform/os.h"
#include "platform/strfunc.h"
#include "platform/variant_array.h"
#include "session/connection_params.h"
#include "transport/login_response.h"
#include "session/operation_manager.h"
#include "session/session.h"
#include "transport/wire_constants.h"
#include "shell/tables_config.h"

namespace {

constexpr const char* kTitle = "KalvornZarvo DEZOzozo";
constexpr int kPageRows = 22;

std::string ProductVersion() {
  TFileVersionInfo info(nullptr);
  return info.ProductVersionNumberStr();
}

}  // namespace

std::string BatchArgument(const std::string& Arg) {
  // The first character is dropped whatever it is, so "-APP" gives "APP" and a lone "-" gives an
  // empty text. At most 100 characters are kept.
  if (Arg.size() <= 1) return {};
  return Trim(Arg.substr(1, 100));
}

// "srv:300" gives host "srv" and port "300". When either side of the last colon is empty or the
// port is not all digits, the whole answer stays the host and Params.Port keeps the caller's
// default.
void SplitHostPort(const std::string& Answer, TJ3ConnectionParams& Params) {
  Params.Host = Answer;
  const auto colon = Answer.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == Answer.size()) return;
  const std::string port = Answer.substr(colon + 1);
  for (char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return;
  Params.Host = Answer.substr(0, colon);
  Params.Port = port;
}

TJ3CommandProcessor::TJ3CommandProcessor()
    : FSession(std::make_unique<TJ3Session>(nullptr)), FStatements(NewSessionStatement) {
  // The handlers capture this, so the processor must stay at its address while they are set. A
  // second processor would take them over from the first.
  TJ3OperationManager& manager = OperationManager();
  manager.OnStart = [this](TObject* Sender, const std::string& Caption, Integer ProgressMax,
                           bool CanCancel, bool HideComment, Integer Level,
                           const std::string& Comment, const std::string& FormCaption) {
    OperationStarted(Sender, Caption, ProgressMax, CanCancel, HideComment, Level, Comment,
                     FormCaption);
  };
  manager.OnStep = [this](TObject* Sender, const std::string& Comment, bool StepIt) {
    OperationStep(Sender, Comment, StepIt);
  };
  manager.OnStop = [this](TObject* Sender, Integer Level) { OperationStopped(Sender, Level); };
}

TJ3CommandProcessor::~TJ3CommandProcessor() {
  // The handlers point here; the manager outlives the processor.
  TJ3OperationManager& manager = OperationManager();
  manager.OnStart = nullptr;
  manager.OnStep = nullptr;
  manager.OnStop = nullptr;
}

TConsole& TJ3CommandProcessor::Out() { return Console(); }

int TJ3CommandProcessor::Run() {
  // Set before Connect, which reads it to choose between arguments and prompts.
  BatchMode = !ParamStr(1).empty();
  Out().SetTitle(kTitle);
  Out().WriteLn(std::string(kTitle) + " Release " + ProductVersion());
  Out().WriteLn("type ? for help, Ctrl+C for break");
  Connect();
  if (BatchMode) {
    ProcessRdf();
    // BatchFailed is set while the list is processed; exit code 3 tells the calling script that
    // something in it failed.
    return BatchFailed ? 3 : 0;
  }
  CommandLoop();
  return 0;
}

void TJ3CommandProcessor::CommandLoop() {
  for (;;) {
    std::string line;
    if (!Prompt(">", false, line)) return;  // the end of input ends as EXIT does
    const std::string command = UpperCase(line);
    // The try is inside the loop, so a failed command prints its message and the shell goes on to
    // the next prompt.
    try {
      if (command == "SQL") {
        SqlMode();
      } else if (command == "CON") {
        Connect();
      } else if (command == "XCO") {
        Out().WriteLn("\"XCO\" command and file format is unsupported, use \"XCF\" instead");
      } else if (command == "XCF") {
        std::string name;
        LoadXcf(name, false);
      } else if (command == "RDF") {
        ProcessRdf();
      } else if (command == "EXIT") {
        return;
      } else if (command == "?" || command == "HELP") {
        ShowHelp();
      } else {
        // A typed escape sequence (an arrow key) is not sent back raw.
        Out().WriteLn("Unknown command: " + ShellPrintable(command, true));
      }
    } catch (const Exception& E) {
      WriteOem(E.Message(), true);
    }
  }
}

void TJ3CommandProcessor::WriteOem(const std::string& Text, bool NewLine) {
  // The console turns the program's code page into the terminal's.
  if (NewLine) {
    Out().WriteLn(Text);
  } else {
    Out().Write(Text);
    // Without a line end the text could stay in the buffer, so a prompt would not show before the
    // input is awaited.
    Out().Flush();
  }
}

// Returns true with an answer, or false with Value emptied at the end of input. "?", a missing
// required value and text that cannot be converted all ask again. Without Required an empty answer
// is valid and returns true.
bool TJ3CommandProcessor::Prompt(const std::string& Text, bool Required, std::string& Value,
                                 const std::string& Hint, bool Secret) {
  for (;;) {
    if (!Text.empty() && !Secret) {
      Out().Write(Text);
      Out().Flush();
    }
    bool got;
    try {
      // A secret's prompt is written once echo is off.
      got = Secret ? Out().ReadPassword(Value, Text) : Out().ReadLn(Value);
    } catch (const EConvertError& E) {
      // Typed text the program's code page cannot hold is refused, not changed.
      if (Secret) Out().WriteLn();
      WriteOem(E.Message(), true);
      continue;
    }
    if (!got) {
      Value.clear();
      Out().WriteLn();
      return false;
    }
    // A lone "?" is taken as a request for help in every prompt, the password's included, so
    // callers do not receive it as a value.
    if (Value == "?") {
      if (!Hint.empty())
        Out().WriteLn(Hint);
      else
        ShowHelp();
      continue;
    }
    if (Required && Value.empty()) {
      Out().WriteLn("value required");
      continue;
    }
    return true;
  }
}

void TJ3CommandProcessor::ShowHelp() {
  TConsole& out = Out();
  out.WriteLn("Process zarvo.rdf file:");
  out.WriteLn("  ridovar.exe -Host -Application -Login -Password [-OnlyLog (Y|N)]");
  out.WriteLn();
  out.WriteLn("Commands:");
  out.WriteLn("  con  - reconnect to server");
  out.WriteLn("  xcf  - load XCF file");
  out.WriteLn("  sql  - enter in SQL interactive mode, type \"exit\" to return");
  out.WriteLn("  exit - exit program");
  out.WriteLn();
}

bool TJ3CommandProcessor::Connect() {
  // Parameters are built anew for each attempt, so nothing from an earlier answer carries over and
  // the port starts at the default.
  auto params = std::make_unique<TJ3ConnectionParams>();
  params->ConnectionType = spcIP;
  params->Port = std::to_string(wire::kDefaultPort);
  if (BatchMode) {
    const std::string host = BatchArgument(ParamStr(1));
    SplitHostPort(host, *params);
    params->AppCode = BatchArgument(ParamStr(2));
    params->UserName = BatchArgument(ParamStr(3));
    params->Password = BatchArgument(ParamStr(4));
    Out().WriteLn("Host: " + host);
    Out().WriteLn("Application: " + params->AppCode);
    Out().WriteLn("User: " + params->UserName);
    Out().WriteLn("Password: ********");
  } else {
    std::string host;
    if (!Prompt("Host:", true, host) || !Prompt("Application:", true, params->AppCode) ||
        !Prompt("User:", true, params->UserName))
      return false;
    SplitHostPort(host, *params);
    const bool got = Prompt("Password:", true, params->Password, {}, true);
    if (!got) return false;
    // The typed line end is not echoed while the password is read, so the cursor is moved on here.
    Out().WriteLn();
  }
  try {
    Login(*params);
    Out().WriteLn("Connected to Zarvo Application Server " + FSession->SPVersion());
    // Loading needs the session that Login has just opened. The table configuration is cleared
    // before it is filled, so that a reconnect does not keep entries of the previous connection.
    LanguageDictionary().Load(FSession.get(), "EN");
    TablesConfig().Clear();
    TablesConfig().Fill();
    return true;
  } catch (const Exception& E) {
    WriteOem(E.Message(), true);
    return false;
  }
}

// The order matters: connect first, then PreLoginStep, whose reply is combined with the password
// into the response that LoginStep sends. Any failure leaves as an exception, which Connect turns
// into a message.
void TJ3CommandProcessor::Login(TJ3ConnectionParams& Params) {
  TJ3Session& session = *FSession;
  session.SetFixedWorkDate(false);
  session.Connect(Params, true);
  const std::string computer = GetComputerNameCached();
  Variant reply =
      session.PreLoginStep(Variant(Params.UserName), Variant(computer), Variant(Params.AppCode),
                           Params.WindowsUser, wire::kClientAppId);
  // The reply may come as an array; its first element, at whatever lower bound the array has, is
  // the part needed for the response.
  if (VarIsArray(reply)) reply = VarArrayGet(reply, {VarArrayLowBound(reply, 1)});
  const Variant response = MakeLoginResponse(VarToStr(reply), Params.Password, false);
  session.LoginStep(Variant(Params.UserName), response, Variant(computer),
                    Variant(ProductVersion()), Params.WindowsUser);
  // The login takes some failures for a missing server feature; a link lost
  // there must not pass for a login (nor leave the session's information
  // unread, as it would when not connected).
  session.CheckConnected();
  session.EnsureSessionInfo();
  session.CheckConnected();
  if (!Params.Org.empty()) {
    session.GetInfo("SETORG", Variant(Params.Org), Variant::Null(), Variant::Null());
    session.LoadOrgName();
  }
}

std::string TJ3CommandProcessor::GetServerExceptionStack() {
  // This runs while another error is being reported, so a failure here must not replace that
  // error; any exception becomes "n/a".
  try {
    return VarToStr(
        FSession->GetInfo("EXCEPTIONSTACK", Variant::Null(), Variant::Null(), Variant::Null()));
  } catch (...) {
    return "n/a";
  }
}

// Errors are not caught here. A failing statement leaves SQL mode, CommandLoop prints the message,
// and the user is back at ">".
void TJ3CommandProcessor::SqlMode() {
  for (;;) {
    std::string line;
    if (!Prompt("SQL>", false, line)) return;  // the end of input returns to ">"
    if (UpperCase(line) == "EXIT") return;
    // Control characters typed into the line (an arrow key's escape
    // sequence) go to the server as "?", never raw.
    ExecSQL(ShellPrintable(line, true));
  }
}

void TJ3CommandProcessor::ExecSQL(const std::string& Text) {
  // The statement must live until printing ends, because PrintDataSet fetches further rows through
  // it.
  std::unique_ptr<IShellStatement> statement = FStatements(*FSession);
  const Variant reply =
      statement->DataRequest(VarArrayOf({Variant("EXECSQL"), Variant(Text), Variant::Null()}));
  TDataSet* result = nullptr;
  // A reply that is no array goes straight to opening the result. In an array the first element is
  // a code: 1 opens the result, 0 and -1 print the text three places further on, and other codes,
  // null included, print nothing.
  if (!VarIsArray(reply)) {
    result = statement->Open();
  } else {
    const int32_t low = VarArrayLowBound(reply, 1);
    const Variant code = VarArrayGet(reply, {low});
    int64_t value = 2;  // a code that is no number is one of the "other" codes
    if (!VarIsNull(code) && !VarIsEmpty(code)) {
      try {
        value = code.AsInt64();
      } catch (const EVariantError&) {
      }
    }
    if (value == 1)
      result = statement->Open();
    else if (value == 0 || value == -1)
      WriteOem(VarToStr(VarArrayGet(reply, {low + 3})), true);
  }
  if (result) PrintDataSet(*result, statement.get());
}

void TJ3CommandProcessor::PrintDataSet(TDataSet& DataSet, IShellStatement* Statement) {
  TFields& fields = *DataSet.Fields();
  std::vector<int> widths;
  // Widths are worked out once from the fields, so the header and all rows line up, also when the
  // header is repeated on a later page.
  for (Integer i = 0; i < fields.Count(); ++i) widths.push_back(ShellColumnWidth(*fields[i]));
  auto printHeader = [&] {
    std::string header;
    for (Integer i = 0; i < fields.Count(); ++i)
      header += PadLeft(fields[i]->FieldName(), widths[size_t(i)], " ") + "  ";
    WriteOem(header, true);
    Out().WriteLn(std::string(header.size(), '-'));
  };
  // The rows the dataset holds, then the statement's next ones in their place.
  auto next = [&] {
    DataSet.Next();
    // A fetch may succeed and still bring no rows, so it is repeated until a row is there or
    // NextRows returns false.
    while (DataSet.Eof() && Statement && Statement->NextRows() && DataSet.Eof()) {
    }
  };
  DataSet.First();
  int64_t counter = 0;
  std::string line;  // one buffer for every row
  while (!DataSet.Eof()) {
    if (counter == 0) printHeader();
    line.clear();
    AppendShellRow(line, fields, widths);
    WriteOem(line, true);
    ++counter;
    next();
    // Leaving here avoids the page question after the last row, so a result of exactly 22 rows
    // ends without a pause. It also means that the header below the loop is reached only when
    // there was no first row.
    if (DataSet.Eof()) return;
    // N sets the counter to 0, which prints the header again and starts a new page. An answer
    // other than N, A or X leaves it at 22, so one more row is printed and the question returns at
    // 23.
    if (counter >= kPageRows) {
      Out().WriteLn("N - next; A - all; X - exit");
      std::string answer;
      if (!Prompt(">", false, answer)) return;  // the end of input acts as X
      answer = AnsiUpperCase(answer);
      if (answer == "N")
        counter = 0;
      else if (answer == "A") {
        // A value this far below zero keeps both the header and the page question away for the
        // next 99,999,999 rows.
        counter = -99999999;
        if (Statement) Statement->ReadAhead();  // every row will be read
      }
      else if (answer == "X")
        return;
    }
  }
  printHeader();  // a result without rows still shows its header
}

void TJ3CommandProcessor::OperationStarted(TObject*, const std::string& Caption, Integer, bool,
                                           bool, Integer, const std::string&, const std::string&) {
  WriteOem(Caption, false);
}

void TJ3CommandProcessor::OperationStep(TObject*, const std::string& Comment, bool StepIt) {
  // A comment equal to the last one shown is not repeated, so steps with the same comment only add
  // dots to its line. A new comment first ends the line that the caption or the dots left open.
  if (!Comment.empty() && Comment != LastComment) {
    Out().WriteLn();
    WriteOem(Comment, false);
    LastComment = Comment;
  }
  if (StepIt) {
    Out().Write(".");
    Out().Flush();
  }
}

// Ends the line left open by the caption, comment or dots, so that later output starts on its own
// line.
void TJ3CommandProcessor::OperationStopped(TObject*, Integer) { Out().WriteLn(); }
