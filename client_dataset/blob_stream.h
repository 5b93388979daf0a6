#pragma once
// The stream of a blob or memo field of a client dataset. The engine keeps
// blob values zlib-compressed: the stream inflates the value when it opens
// and a modified stream deflates it back into the record when it closes.
#include "client_dataset/client_dataset.h"
#include "platform/streams.h"

class TClientBlobStream : public TMemoryStream {
  ZARVO_CLASS(TClientBlobStream, TMemoryStream)
  TClientBlobStream(TField* Field, TBlobStreamMode Mode);
  ~TClientBlobStream() override;
  Int64 Write(const void* Buffer, Int64 Count) override;

 private:
  void Store();
  TField* FField;
  TClientDataSet* FDataSet;
  TRecordBuffer FBuffer = nullptr;
  uint32_t FFieldNo = 0;
  bool FModified = false;
};
