#pragma once
// Local datasets: TCDS, the client dataset that scripts make for their own
// data, and the copies between datasets and dBase tables.
//
// A structure text is a run of items [name|type|size|prec|label]: every "["
// is dropped, the text trimmed and cut at "]"; within an item the parts
// are separated by "|" (missing parts are empty). For a client dataset the
// type letters are D date, L Boolean, N float (integer when the precision
// is blank or 0) and S string; for a dBase table C and S are character
// fields of the size, N numeric of size and precision, and D F L M their
// native kinds (the level-7 letters + @ B G I O are refused by the table).
// Size and precision parts are decimal integers (session/integer_text.h):
// any other text, hex included, raises EConvertError.
#include <string>

#include "platform/db/dbase_table.h"
#include "session/session_datasets.h"

class TField;

enum TLoadMode { lmAppend = 0, lmCopy = 1, lmCopyStructure = 2 };

class TCDS : public TCustomCDS {
  ZARVO_CLASS(TCDS, TCustomCDS)
  // A TCDS never sends changes to the server by the provider protocol.
  TCDS(TComponent* AOwner, TJ3Session* Session);

  // Gives the provider back and makes the dataset from Structure. True.
  bool CreateStructure(const std::string& Structure);
  Integer SaveToDBF(const std::string& FileName, const std::string& Structure = "");
  Integer AppendToDBF(const std::string& FileName, const std::string& Structure = "");
  Integer LoadFromDBF(const std::string& FileName, TLoadMode Mode);
  // Raises "TCDS: ApplyUpdates not allowed", however it is reached (also
  // through the client dataset, whatever its events are).
  Integer ApplyUpdates(Integer MaxErrors) override;
};

// Makes DataSet (a client dataset, or a dBase table whose file it creates)
// from Structure; its labels become display labels. True.
bool CreateCDSStructure(const std::string& Structure, TDataSet& DataSet);
// Creates and opens Table from Structure; the table's field count.
Integer CreateDbfStructure(TDbf& Table, const std::string& Structure);
// Writes every row of DataSet into the dBase file (a new one unless Append
// and the file exists); the rows written. Two dataset fields reaching one
// table field raise before a row is written.
Integer CopyDataSetToDbf(TDataSet& DataSet, const std::string& FileName, const std::string& Structure,
                         bool Append);
// Fills DataSet from the dBase file by Mode; the dataset's record count, or
// -1 for lmCopyStructure. Session may be null.
Integer LoadDataSetFromDbf(TJ3Session* Session, TDataSet& DataSet, const std::string& FileName, TLoadMode Mode);

// To := From's value: as a 64-bit integer into a 64-bit integer field,
// otherwise as a variant.
void CopyFieldValue(TField* From, TField* To);
