#pragma once
// Small classes of the foundation that add little or nothing to their base:
// the program's base exception, its string list and a memory stream over a
// caller's buffer.
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/string_list.h"

// The base of the program's own exception classes outside the session.
ZARVO_EXCEPTION(EZarvoError, Exception)

// The program's string list; scripts know it under this name.
class TJ3StringList : public TStringList {
  ZARVO_CLASS(TJ3StringList, TStringList)
  using TStringList::TStringList;
};

// A memory stream whose storage is a caller's buffer of ASize bytes. A buffer
// it owns must come from std::malloc and is freed with the stream; a buffer
// it does not own must stay live while the stream is in use and is never
// freed (growing the stream copies the data into memory of its own).
class TJ3MemoryStream : public TMemoryStream {
  ZARVO_CLASS(TJ3MemoryStream, TMemoryStream)
  TJ3MemoryStream(void* ABuffer, Int64 ASize, bool AOwnsBuffer) {
    Adopt(ABuffer, ASize, AOwnsBuffer);
  }
};
