// TJ3RTTI's invariant conversions and checksums (step 2): the first
// functions it registers, so that what follows may rely on them.
#include <string>

#include "documents/script_binding.h"
#include "foundation/digests.h"
#include "foundation/invariant_format.h"
#include "platform/number_format.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "script_library/tj3_rtti.h"
#include "script_library/tj3_rtti_args.h"

using namespace tj3rtti;

namespace {

// CRC16 and CRC32 read Size bytes of the buffer a TDataObject's Data named,
// never an address; a Size beyond it is refused by name before anything is
// read.
const uint8_t* BufferBytes(const TJ3Call& C, const char* Function) {
  // Only a range error is caught and given the calling function's name; other exceptions pass
  // through as they are. When DataObjectBytes refuses a Size of 8 passed to CRC16, the script sees
  // "CRC16: размер 8 вне буфера."
  try {
    return DataObjectBytes(C.Var(0), C.Int(1));
  } catch (const ERangeError&) {
    throw ERangeError(Format(RU("%s: размер %d вне буфера."), {Function, C.Int(1)}));
  }
}

}  // namespace

// The conversions come first, in ctConv, then the checksums, which give no category. No lambda
// captures anything: each reads its arguments from the call by their index in the declaration. The
// index and the declaration text must therefore change together, since nothing here checks one
// against the other.
void TJ3RTTI::RegisterConversionsAndChecksums(TJ3Binding& B) {
  B.Function(
      "function  ISOStrToDate(const S: string): TDateTime",
      [](const TJ3Call& c) { return FloatResult(ISOStrToDate(c.Str(0))); }, "ctConv");
  B.Function(
      "function  ISOStrToTime(const S: string): TDateTime",
      [](const TJ3Call& c) { return FloatResult(ISOStrToTime(c.Str(0))); }, "ctConv");
  B.Function(
      "function  ISOStrToDateTime(const S: string): TDateTime",
      [](const TJ3Call& c) { return FloatResult(ISOStrToDateTime(c.Str(0))); }, "ctConv");
  B.Function(
      "function  ISODateToStr(const Value: TDateTime): string",
      [](const TJ3Call& c) { return Variant(ISODateToStr(c.Float(0))); }, "ctConv");
  B.Function(
      "function  ISOTimeToStr(const Value: TDateTime): string",
      [](const TJ3Call& c) { return Variant(ISOTimeToStr(c.Float(0))); }, "ctConv");
  B.Function(
      "function  ISODateTimeToStr(const Value: TDateTime): string",
      [](const TJ3Call& c) { return Variant(ISODateTimeToStr(c.Float(0))); }, "ctConv");
  B.Function(
      "function  ISOStrToFloat(const S: string): Double",
      [](const TJ3Call& c) { return Variant(ISOStrToFloat(c.Str(0))); }, "ctConv");
  B.Function(
      "function  ISOFloatToStr(const Value: Double): string",
      [](const TJ3Call& c) { return Variant(ISOFloatToStr(c.Float(0))); }, "ctConv");

  // Size is used twice: BufferBytes checks it against the buffer, then the same argument tells
  // CRC16 how many bytes to read. Both must name argument 1, or the check would cover a different
  // length from the one read.
  B.Function("function CRC16(Data: Pointer; Size: Integer): Word",
             [](const TJ3Call& c) { return WordResult(CRC16(BufferBytes(c, "CRC16"), c.Int(1))); });
  B.Function("function StringCRC16(const S: AnsiString): Word",
             [](const TJ3Call& c) { return Variant(StringCRC16(c.Str(0))); });
  // A nil stream stops in Needed with EInvalidPointer, before the checksum routine is entered.
  B.Function("function StreamCRC16(Stream: TStream): Word",
             [](const TJ3Call& c) { return Variant(StreamCRC16(Needed(c.Obj<TStream>(0)))); });
  B.Function("function FileCRC16(const FileName: string): Word",
             [](const TJ3Call& c) { return Variant(FileCRC16(c.Str(0))); });
  // This follows CRC16 above, with its own name passed to BufferBytes so that a refused Size is
  // reported under the function the script called.
  B.Function("function CRC32(Data: Pointer; Size: Integer): Cardinal",
             [](const TJ3Call& c) { return CardinalResult(CRC32(BufferBytes(c, "CRC32"), c.Int(1))); });
  B.Function("function StringCRC32(const S: AnsiString): Cardinal",
             [](const TJ3Call& c) { return Variant(StringCRC32(c.Str(0))); });
  B.Function("function StreamCRC32(Stream: TStream): Cardinal",
             [](const TJ3Call& c) { return Variant(StreamCRC32(Needed(c.Obj<TStream>(0)))); });
  B.Function("function FileCRC32(const FileName: string): Cardinal",
             [](const TJ3Call& c) { return Variant(FileCRC32(c.Str(0))); });
}
