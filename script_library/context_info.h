#pragma once
// TJ3ContextInfo: what a host (a list view, a journal) tells a script about
// where it was started: the document class, the documents picked and the
// view. The host makes one, hands the script its handle and keeps it alive
// while the script runs; scripts read it with GetContextInfoItem.
#include <string>

#include "platform/object.h"
#include "platform/types.h"

class TJ3ContextInfo : public TObject {
  ZARVO_CLASS(TJ3ContextInfo, TObject)
  TJ3ContextInfo() = default;

  // The text of ItemType 0..7 (the order of TContexInfoItem); '' otherwise.
  std::string Item(Integer ItemType) const;

  std::string DocClassName, DocClassOID, DocClassLabel, DocIDList, DocFocusID, AllSelected, ViewOID, ViewLabel;
};

// The item of the context object whose handle Info holds; '' for a handle
// of anything else, 0, a dead object or a value that is no handle.
class Variant;
std::string GetContextInfoItem(Integer ItemType, const Variant& Info);
