/*
 * Keeps an entity's body as raw bytes and converts to or from text on each call, with FEncoding
 * choosing the conversion. Text and SetText must therefore run under the same encoding to give
 * back the same text, and changing the encoding leaves the bytes as they are. Setters and AssignTo
 * go through Assign, so the owned objects stay in place.
 */
#include "foundation/entities.h"

#include "foundation/core_classes.h"
#include "platform/text.h"

namespace {

// Combines byte pairs high byte first: 04 10 becomes U+0410. Halving the size drops an odd last
// byte.
std::u16string BigEndianUnits(const TDataObject& data) {
  std::u16string out(static_cast<size_t>(data.Size() / 2), u'\0');
  const Byte* p = data.Data();
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>((p[2 * i] << 8) | p[2 * i + 1]);
  // One closing zero unit counts as a terminator and is dropped; further zeros stay.
  if (!out.empty() && out.back() == 0) out.pop_back();
  return out;
}

}  // namespace

TQOREntity::TQOREntity()
    : FData(std::make_unique<TDataObject>()), FHeaders(std::make_unique<TStringList>()) {}

TQOREntity::~TQOREntity() = default;

void TQOREntity::SetData(TDataObject* Value) { FData->Assign(Value); }

void TQOREntity::SetHeaders(TStrings* Value) { FHeaders->Assign(Value); }

std::u16string TQOREntity::Text() const {
  switch (FEncoding) {
    case seUtf8:
      return Utf8ToWide(FData->AsAnsiString());
    case seAnsi:
      return AnsiToWide(FData->AsAnsiString());
    case seUnicodeBE:
      return BigEndianUnits(*FData);
    default:
      return FData->AsWideString();
  }
}

void TQOREntity::SetText(const std::u16string& Value) {
  switch (FEncoding) {
    case seUtf8:
      FData->SetAsAnsiString(WideToUtf8(Value));
      return;
    case seAnsi:
      FData->SetAsAnsiString(WideToAnsi(Value));
      return;
    case seUnicodeBE: {
      FData->SetAsWideString(Value);
      Byte* p = FData->Data();
      // The units were stored low byte first, so swapping each pair in place gives big-endian
      // order.
      for (Integer i = 0; i + 1 < FData->Size(); i += 2) std::swap(p[i], p[i + 1]);
      return;
    }
    default:
      FData->SetAsWideString(Value);
  }
}

void TQOREntity::DetectEncoding() {
  TJ3MemoryStream stream(FData->Data(), FData->Size(), false);
  FEncoding = DetectStreamEncoding(&stream);
}

void TQOREntity::AssignTo(TPersistent* Dest) {
  if (auto* entity = dynamic_cast<TQOREntity*>(Dest)) {
    // Stops before the setters would assign the body and headers to themselves.
    if (entity == this) return;
    entity->SetData(FData.get());
    entity->SetHeaders(FHeaders.get());
    entity->SetEncoding(FEncoding);
    return;
  }
  if (auto* data = dynamic_cast<TDataObject*>(Dest)) {
    data->Assign(FData.get());
    return;
  }
  TPersistent::AssignTo(Dest);
}

TQORRequest::TQORRequest() : FParams(std::make_unique<TStringList>()) {}

TQORRequest::~TQORRequest() = default;

void TQORRequest::SetParams(TStrings* Value) { FParams->Assign(Value); }
