#pragma once
// Conversions between identifiers, object references, file times and
// values. Objects travel in Variants only as handles of the process-wide
// object table (platform/object.h), never as addresses.
#include <string>

#include "platform/object.h"
#include "platform/types.h"
#include "platform/variant.h"

std::string IdToStr(Integer Id);
// Default for '', else the text as an integer (EConvertError when it is none).
Integer StrToIdDef(const std::string& S, Integer Default);

// An Integer Variant holding the object's handle (0 for nil).
Variant ObjectToVar(TObject* Object);
// Nil for Null, Unassigned and 0; else the live object of the handle, which
// must be of class Cls or a descendant (EInvalidCast otherwise).
TObject* VarToObject(const Variant& Value, TClassRef Cls = TObject::StaticClass());
TObject* VarToObjectOrNil(const Variant& Value, TClassRef Cls = TObject::StaticClass());

// A UTC file time (100-nanosecond steps since 1601-01-01) as a local
// date-time; 0 when it has no local time this system can give.
TDateTime FileTimeToDateTime(UInt64 FileTime);
