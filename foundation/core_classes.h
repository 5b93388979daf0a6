#pragma once
// Small classes of the foundation that add little or nothing to their base:
// the program's base exception, its string list, a memory stream over a
// caller's buffer, the thread base class and the regular-expression parser.
#include "platform/exceptions.h"
#include "platform/regex.h"
#include "platform/streams.h"
#include "platform/string_list.h"
#include "platform/threads.h"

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

// The program's thread base class (downloads derive from it). It shares the
// platform class's name, so it lives in the namespace of its unit.
namespace ZarvoTypes {
class TThread : public ::TThread {
  ZARVO_CLASS(TThread, ::TThread)
  using ::TThread::TThread;
};
}  // namespace ZarvoTypes

// The regular-expression parser that scripts create.
class TRegExParser : public TPerlRegEx {
  ZARVO_CLASS(TRegExParser, TPerlRegEx)
  using TPerlRegEx::TPerlRegEx;
};
