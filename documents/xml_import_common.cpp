/*
 * Turns XML texts into field values, sends gathered rows to a temporary table and wraps a parse so
 * that its failure tells what happened on the way. The formats and the settings built from them
 * travel together, since a date conversion looks at both. During a parse, the wired error handlers
 * and Guard gather texts, and RunParse adds them to the exception that leaves it. RunParse clears
 * the captured message itself but not ErrorLocation, which only Reset empties, so Reset belongs
 * before each new run.
 */
#include "documents/xml_import_common.h"

#include "client_dataset/client_dataset.h"
#include "documents/sax_parser.h"
#include "foundation/date_utils.h"
#include "platform/date_time.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant.h"
#include "platform/variant_array.h"
#include "session/server_args.h"
#include "session/session.h"
#include "session/operation_manager.h"

// Only the first character of a separator counts: "./" gives ".".
TFormatSettings TXmlImportFormats::Settings() const {
  TFormatSettings fs = FormatSettings();
  if (!DateFormat.empty()) fs.ShortDateFormat = fs.LongDateFormat = DateFormat;
  if (!TimeFormat.empty()) fs.ShortTimeFormat = TimeFormat;
  if (!DateSeparator.empty()) fs.DateSeparator = DateSeparator[0];
  if (!TimeSeparator.empty()) fs.TimeSeparator = TimeSeparator[0];
  return fs;
}

namespace {

bool IsYYYYMMDD(const std::string& format) { return UpperCase(format) == "YYYYMMDD"; }

// The compact format is cut by position: with time wanted, "20240315 10:30" gives the date plus
// StrToTime of "10:30", a day fraction of 0.4375. "20240315" alone gives midnight, and without
// withTime the rest after the eighth character is never converted.
TDateTime DateTimeFrom(const std::string& text, bool withTime, const TXmlImportFormats& f, const TFormatSettings& fs) {
  if (IsYYYYMMDD(f.DateFormat)) {
    const TDateTime d = DateFromYYYYMMDD(text);
    const std::string rest = text.size() > 8 ? Trim(text.substr(8)) : std::string();
    return withTime && !rest.empty() ? d + StrToTime(rest, fs) : d;
  }
  return withTime ? StrToDateTime(text, fs) : StrToDate(text, fs);
}

}  // namespace

void SetFieldFromXmlText(TField* Field, const std::string& Text, bool Append, const TXmlImportFormats& Formats,
                         const TFormatSettings& Settings) {
  TDataSet* ds = Field->DataSet();
  // Only a browsing dataset is switched to editing; a row being inserted stays in insertion.
  if (ds && ds->State() == dsBrowse) ds->Edit();
  switch (Field->DataType()) {
    case ftString:
    case ftFixedChar:
    case ftMemo:
    case ftFmtMemo:
    case ftWideString:
      // Appending lets a text that arrives in pieces build up: "ab" and then "cd" leave "abcd". A
      // null field takes the first piece as it is.
      Field->SetAsString(Append && !Field->IsNull() ? Field->AsString() + Text : Text);
      break;
    case ftDate:
      Field->SetAsDateTime(DateTimeFrom(Text, false, Formats, Settings));
      break;
    case ftDateTime:
    case ftTimeStamp:
      Field->SetAsDateTime(DateTimeFrom(Text, true, Formats, Settings));
      break;
    case ftTime:
      Field->SetAsDateTime(StrToTime(Text, Settings));
      break;
    default:
      Field->SetValue(Variant(Text));
  }
}

void PostIfEditing(TDataSet* DataSet) {
  if (DataSet && (DataSet->State() == dsInsert || DataSet->State() == dsEdit)) DataSet->Post();
}

void SendRowsToTempTable(TJ3Session* Session, TClientDataSet* Rows, const std::string& Table,
                         const std::string& AliasLines, bool Recreate) {
  Rows->SetOptionalParam("Aliases", Variant(AliasLines), false);
  Session->SaveData("SAVETOTEMPWITHTAG", Table, Rows->Data(), VarArrayOf({Variant(Recreate), server_args::B(0)}));
  // The rows are emptied only after SaveData has returned, so a send that raises leaves them in
  // Rows.
  Rows->EmptyDataSet();
}

void TXmlImportRun::Reset() {
  FCaptured.clear();
  ErrorLocation.clear();
}

void TXmlImportRun::WireErrors(TSAXParser& Parser) {
  // Both handlers hold this object's address, so it must outlive their use by the parser.
  Parser.OnError = [this](Integer line, Integer column, const std::string& message) {
    ErrorLocation += "\r\nError Line:" + std::to_string(line) + " Column:" + std::to_string(column) + " " + message;
  };
  Parser.OnFatalError = [this](Integer line, Integer column, const std::string& message) {
    ErrorLocation +=
        "\r\nFatal Error Line:" + std::to_string(line) + " Column:" + std::to_string(column) + " " + message;
  };
}

void TXmlImportRun::RunParse(bool ShowProgress, const std::function<void()>& Parse) {
  if (ShowProgress) OperationManager().Start(RU("Обработка XML"), 0, true, false, 0, "", "");
  try {
    Parse();
  } catch (Exception& e) {
    if (ShowProgress) OperationManager().Stop(0);
    // The caught object itself is changed and raised again, so its class is kept. The order is its
    // own message, the captured one, then the parser's reports.
    e.SetMessage(e.Message() + FCaptured + ErrorLocation);
    FCaptured.clear();
    throw;
  }
  if (ShowProgress) OperationManager().Stop(0);
  FCaptured.clear();
}
