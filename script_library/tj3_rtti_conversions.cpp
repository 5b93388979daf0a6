// TJ3RTTI's invariant conversions and checksums: the first functions it
// registers, so that what follows may rely on them.
#include <string>

#include "foundation/data_object.h"
#include "foundation/digests.h"
#include "foundation/invariant_format.h"
#include "platform/number_format.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "script_engine/script_object.h"
#include "script_library/tj3_rtti_args.h"
#include "script_library/tj3_rtti_functions.h"

using namespace tj3rtti;

namespace {

// CRC16 and CRC32 take the buffer a TDataObject's Data names and a count of
// its bytes: never an address, and never more bytes than it holds.
const void* BufferBytes(TfsMethodHelper* C, const char* Function) {
  const Variant data = Arg(C, 0);
  const int32_t size = Int(C, 1);
  const auto* buffer = static_cast<const TDataObject*>(VarToObject(data, TDataObject::StaticClass()));
  const int32_t held = buffer ? buffer->Size() : 0;
  if (size < 0 || size > held)
    throw ERangeError(Format(RU("%s: размер %d вне буфера (%d байт)."), {Function, size, held}));
  return buffer ? buffer->Data() : nullptr;
}

}  // namespace

void RegisterTJ3RTTIConversions(TfsScript& Script, TJ3Session*) {
  Script.AddMethod("function  ISOStrToDate(const S: string): TDateTime",
                   FS_METHOD { return DateResult(ISOStrToDate(Str(C, 0))); }, "ctConv");
  Script.AddMethod("function  ISOStrToTime(const S: string): TDateTime",
                   FS_METHOD { return DateResult(ISOStrToTime(Str(C, 0))); }, "ctConv");
  Script.AddMethod("function  ISOStrToDateTime(const S: string): TDateTime",
                   FS_METHOD { return DateResult(ISOStrToDateTime(Str(C, 0))); }, "ctConv");
  Script.AddMethod("function  ISODateToStr(const Value: TDateTime): string",
                   FS_METHOD { return Variant(ISODateToStr(Dbl(C, 0))); }, "ctConv");
  Script.AddMethod("function  ISOTimeToStr(const Value: TDateTime): string",
                   FS_METHOD { return Variant(ISOTimeToStr(Dbl(C, 0))); }, "ctConv");
  Script.AddMethod("function  ISODateTimeToStr(const Value: TDateTime): string",
                   FS_METHOD { return Variant(ISODateTimeToStr(Dbl(C, 0))); }, "ctConv");
  Script.AddMethod("function  ISOStrToFloat(const S: string): Double",
                   FS_METHOD { return Variant(ISOStrToFloat(Str(C, 0))); }, "ctConv");
  Script.AddMethod("function  ISOFloatToStr(const Value: Double): string",
                   FS_METHOD { return Variant(ISOFloatToStr(Dbl(C, 0))); }, "ctConv");

  Script.AddMethod("function CRC16(Data: Pointer; Size: Integer): Word", FS_METHOD {
    const void* bytes = BufferBytes(C, "CRC16");
    return Variant(CRC16(bytes, Int(C, 1)));
  });
  Script.AddMethod("function StringCRC16(const S: AnsiString): Word",
                   FS_METHOD { return Variant(StringCRC16(Str(C, 0))); });
  Script.AddMethod("function StreamCRC16(Stream: TStream): Word",
                   FS_METHOD { return Variant(StreamCRC16(NeededObj<TStream>(C, 0))); });
  Script.AddMethod("function FileCRC16(const FileName: string): Word",
                   FS_METHOD { return Variant(FileCRC16(Str(C, 0))); });
  Script.AddMethod("function CRC32(Data: Pointer; Size: Integer): Cardinal", FS_METHOD {
    const void* bytes = BufferBytes(C, "CRC32");
    return Variant(CRC32(bytes, Int(C, 1)));
  });
  Script.AddMethod("function StringCRC32(const S: AnsiString): Cardinal",
                   FS_METHOD { return Variant(StringCRC32(Str(C, 0))); });
  Script.AddMethod("function StreamCRC32(Stream: TStream): Cardinal",
                   FS_METHOD { return Variant(StreamCRC32(NeededObj<TStream>(C, 0))); });
  Script.AddMethod("function FileCRC32(const FileName: string): Cardinal",
                   FS_METHOD { return Variant(FileCRC32(Str(C, 0))); });
}
