#pragma once
// What the two XML importers (xml_dataset_importer.h, mapped_xml_importer.h)
// share: the conversion of element and attribute texts into field values,
// and the wrapping of a parse run (progress, the message of a handler that
// raised and the texts of the errors the parser reported).
#include <functional>
#include <string>

#include "platform/format_settings.h"

class TClientDataSet;
class TDataSet;
class TField;
class TJ3Session;
class TSAXParser;

// The conversion settings a script gives an importer.
struct TXmlImportFormats {
  std::string DateFormat, TimeFormat, DateTimeFormat, DateSeparator, TimeSeparator;
  // The default settings with the date formats, the time format and the
  // separators replaced by those given (empty ones leave the default).
  // DateTimeFormat is kept for scripts; no conversion reads it.
  TFormatSettings Settings() const;
};

// Sets Field from Text by the field's type (putting its dataset into edit
// mode when it is browsing): strings, memos and wide strings take the text,
// or with Append add it to what the field holds; date and date-and-time
// fields read DateFormat ("yyyymmdd" in either case through
// DateFromYYYYMMDD), a date-and-time field also with a time after the date;
// time fields read TimeFormat; any other field converts the text itself.
void SetFieldFromXmlText(TField* Field, const std::string& Text, bool Append, const TXmlImportFormats& Formats,
                         const TFormatSettings& Settings);

// Posts DataSet's row when it is being inserted or edited.
void PostIfEditing(TDataSet* DataSet);

// Sends Rows to the server's temporary table Table ("SAVETOTEMPWITHTAG",
// parameters [Recreate, 0]) with AliasLines (XmlName=DbName each, ended by
// CR LF) as the packet's parameter "Aliases", then empties Rows.
void SendRowsToTempTable(TJ3Session* Session, TClientDataSet* Rows, const std::string& Table,
                         const std::string& AliasLines, bool Recreate);

// One run of an importer: the message of the last exception a handler
// raised, and the parser's error reports as "\r\nError Line:" L " Column:" C
// " " message ("Fatal Error Line:" for fatal ones).
class TXmlImportRun {
 public:
  void Reset();
  // Routes the parser's error events here.
  void WireErrors(TSAXParser& Parser);
  // Runs Handler, keeping the message of what it raises before passing it on.
  template <class F>
  void Guard(F&& Handler) {
    try {
      Handler();
    } catch (const std::exception& e) {
      FCaptured = e.what();
      throw;
    }
  }
  // Parse inside the "Обработка XML" operation when ShowProgress; a failure
  // is raised again with the captured message and the error texts added.
  void RunParse(bool ShowProgress, const std::function<void()>& Parse);

  std::string ErrorLocation;

 private:
  std::string FCaptured;
};
