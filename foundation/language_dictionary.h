#pragma once
// Message translation. Messages are written in Russian and may carry their
// own translations ("Документ: [EN=Document: ") or a dictionary label
// ("Ошибка [L=err_label param"). LocalizeMessage turns such a raw message into
// the text to show in the current language, with the one process-wide
// dictionary of label captions.
//
// Message markers used everywhere: "#E", "#W", "#I" as the first two
// characters make a message an error, a warning or information; "[" code "="
// starts its text in that language, up to the next "[" or the end; "[L="
// label names a dictionary entry, blank-separated words after the label being
// parameters kept on the result.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/dictionaries.h"
#include "platform/component.h"

class TDataSet;
class TStrings;

// (label, caption) rows, as the server's dictionary query gives them.
using TDictionaryRows = std::vector<std::pair<std::string, std::string>>;

// Reads the captions of Language through Session. Returns false when Session
// is not connected (the dictionary file is read then); a failure throws, and
// leaves the dictionary as it was. The session registers it at start-up.
using TDictionaryServerLoader =
    std::function<bool(TObject* Session, const std::string& Language, TDictionaryRows& Rows)>;
// An empty loader unregisters.
void SetDictionaryServerLoader(TDictionaryServerLoader Loader);

// Appends the fields LABEL and CAPTION of the records from the current one
// to the end (the dataset is left at its end). False, with nothing read,
// for a nil or closed dataset or one without either field.
bool ReadDictionaryRows(TDataSet* DataSet, TDictionaryRows& Rows);

// Label -> caption, labels compared without regard to case.
class TLanguageDictionary : public TComponent {
  ZARVO_CLASS(TLanguageDictionary, TComponent)
  explicit TLanguageDictionary(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

  // The current language code; empty until Load sets it.
  const std::string& Language() const { return FLanguage; }

  void Clear();
  // An existing label gets the new caption.
  void Add(const std::string& Label, const std::string& Caption);
  bool Find(const std::string& Label, std::string& Caption) const;
  Integer Count() const { return FItems.Count(); }

  // Replaces the contents: one entry per row.
  void LoadFromRows(const TDictionaryRows& Rows);
  // Replaces the contents with the fields LABEL and CAPTION of the records
  // from the current one to the end (the dataset is left at its end). A nil
  // or closed dataset, one without either field, or a read that fails
  // leaves the dictionary as it was.
  void LoadFromDataSet(TDataSet* DataSet);
  // Replaces the contents: for each line the text before the first "=" is
  // the label, the rest the caption (a line without "=" is a label with an
  // empty caption).
  void LoadFromStrings(const TStrings* Lines);
  // Sets Language when Lang is not empty, then reads the captions from the
  // server through the registered loader when Session is connected (errors
  // ignored), otherwise from "locale/" + Language + ".lng" beside the program
  // when that file exists. The contents change only when the source delivers.
  void Load(TObject* Session, const std::string& Lang);

 private:
  std::string FLanguage;
  TStringDictionary FItems{false, 1523};
};

// The one dictionary of the process.
TLanguageDictionary& LanguageDictionary();

// The text to show for a raw message (see the markers above): the text after
// "[" + Language + "=" up to the next "[" when that marker occurs; else for a
// "[L=" label the dictionary's caption alone, or on a miss the text before
// the first "[" followed by up to 100 characters that follow the label's
// first word in the marker; else the text before the first "[".
std::string LocalizeMessage(const std::string& Msg);
// The same with another dictionary.
std::string LocalizeMessage(const std::string& Msg, const TLanguageDictionary& Dictionary);
