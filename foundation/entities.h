#pragma once
// Request and response entities: a body (bytes) with header lines, a content
// type and the text encoding that maps the body to text. Scripts receive them
// as the request and response of a server-side call.
#include <memory>
#include <string>

#include "foundation/data_object.h"
#include "foundation/text_stream.h"
#include "platform/persistent.h"
#include "platform/string_list.h"

class TQOREntity : public TPersistent {
  ZARVO_CLASS(TQOREntity, TPersistent)
  TQOREntity();
  ~TQOREntity() override;
  TQOREntity(const TQOREntity&) = delete;
  TQOREntity& operator=(const TQOREntity&) = delete;

  // The owned body and headers; the setters copy into them (Assign).
  TDataObject* Data() const { return FData.get(); }
  void SetData(TDataObject* Value);
  TStringList* Headers() const { return FHeaders.get(); }
  void SetHeaders(TStrings* Value);
  // 0 when not set.
  TStreamEncoding Encoding() const { return FEncoding; }
  void SetEncoding(TStreamEncoding Value) { FEncoding = Value; }
  const std::string& ContentType() const { return FContentType; }
  void SetContentType(const std::string& Value) { FContentType = Value; }

  // The body as text: UTF-8 for seUtf8, the ANSI code page for seAnsi,
  // UTF-16 big-endian for seUnicodeBE, otherwise UTF-16 little-endian.
  // Byte-order marks are kept as they are.
  std::u16string Text() const;
  void SetText(const std::u16string& Value);
  // Encoding := what the body's bytes look like (DetectStreamEncoding).
  void DetectEncoding();

 protected:
  // To an entity: Data, Headers and Encoding (not ContentType); to a
  // TDataObject: a copy of Data.
  void AssignTo(TPersistent* Dest) override;

 private:
  std::unique_ptr<TDataObject> FData;
  std::unique_ptr<TStringList> FHeaders;
  TStreamEncoding FEncoding{};
  std::string FContentType;
};

class TQORRequest : public TQOREntity {
  ZARVO_CLASS(TQORRequest, TQOREntity)
  TQORRequest();
  ~TQORRequest() override;

  TStringList* Params() const { return FParams.get(); }
  void SetParams(TStrings* Value);

 private:
  std::unique_ptr<TStringList> FParams;
};

class TQORResponse : public TQOREntity {
  ZARVO_CLASS(TQORResponse, TQOREntity)
};
