#pragma once
// The standard classes for scripts: TObject, TPersistent, TList, TStrings,
// TStringList, the streams, TComponent and the engine's XML item and
// document, with the file-mode and seek-origin constants and TDuplicates,
// registered once in the global script before the database classes and the
// program's own bindings (which name these classes as ancestors). The
// module object owns the items it registered and takes them back when it
// is freed.
//
// Objects travel as handles (integer Variants, nil 0). Objects a script
// creates are the script's to free; TObject.Free first frees the event
// adapters attached to the object.
//
// Rules chosen here (tested in tests/script_lib_standard_classes_test.cpp):
//   | case                                        | behaviour                                  |
//   | TStream.Read with a negative Count          | EReadError "Stream read error"; nothing    |
//   |                                             | read, Buffer unchanged                     |
//   | TStream.Read past the end                   | reads what remains (no buffer of Count     |
//   |                                             | made first)                                |
//   | TStream.Write with Count beyond the text    | writes the text                            |
//   | TStream.Write with a negative Count         | EWriteError "Stream write error"           |
//   | a member called on nil                      | EInvalidPointer "Invalid pointer operation"|
//   | Create on a class no factory knows          | EClassNotFound "Class %s not found"        |
//   | TfsXMLItem.Items out of range               | EListError "List index out of bounds (%d)" |
#include "platform/object.h"

class TfsStandardClasses : public TObject {
  ZARVO_CLASS(TfsStandardClasses, TObject)
  TfsStandardClasses();
  ~TfsStandardClasses() override;
  TfsStandardClasses(const TfsStandardClasses&) = delete;
  TfsStandardClasses& operator=(const TfsStandardClasses&) = delete;
};
