#pragma once
// Published properties: for each class an ordered table of the properties
// and events that scripts, settings code and the script engine's
// published-member exposure read and write by name. A class's table is
// filled once with Publish<T>() (rtti_publish.h), at start-up or just
// before the first lookup (PublishBeforeFirstLookup); TComponent's
// (Name, Tag) is built in. Lookups take the ancestors' entries too (an ancestor's entry first, in its place, unless the class
// publishes the same name again). Accessors are callbacks on TObject*,
// typed by the kind of the property, as the platform's Get...Prop /
// Set...Prop functions are.
//
// Kinds and their accessors:
//   tkInteger, tkInt64, tkChar, tkWChar, tkEnumeration (Boolean is the
//   enumeration "Boolean": False 0, True 1), tkSet (bit n for element n):
//     GetOrdProp / SetOrdProp (tkInteger and tkInt64 also Get/SetInt64Prop)
//   tkClass: GetObjectProp / SetObjectProp; GetOrdProp gives the object's
//     handle (0 for nil) and SetOrdProp takes one, checked to be of the
//     property's class
//   tkFloat: GetFloatProp / SetFloatProp
//   tkLString (single-byte string): GetStrProp / SetStrProp
//   tkWString: GetWideStrProp / SetWideStrProp
//   tkVariant: GetVariantProp / SetVariantProp
//   tkMethod (an event): GetMethodProp / SetMethodProp carry the handler as
//     std::any holding the event type's std::function; an empty std::any
//     clears the event
// GetPropValue / SetPropValue reach every kind but events through a Variant:
//   tkInteger, tkChar, tkWChar: Integer (a char as its code)
//   tkInt64: Int64; tkFloat: Double (Date for the types TDateTime, TDate,
//     TTime); tkLString: String (VarToStr); tkWString: OleStr; tkVariant: as is
//   tkEnumeration: Boolean for Boolean; otherwise the value's name, or with
//     PreferStrings false its ordinal; a text is set by name, else an ordinal
//   tkSet: the element names joined by "," (SetToString), or with
//     PreferStrings false the bits; a text is set through StringToSet
//   tkClass: the object's handle (Integer), set from a handle
//   tkMethod: "Invalid property type: %s"
// Errors: a nil instance, an instance of a class without the property
// (EInvalidCast "Invalid class typecast"), a read-only property
// ("Property %s is read-only"), an accessor of another kind ("Invalid
// property type: %s"), an ordinal out of the property's range (ERangeError
// "Range check error", or "Invalid property value" for enumerations, sets
// and events of another type) all raise; EPropertyError unless noted.
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/object.h"
#include "platform/sets.h"
#include "platform/types.h"
#include "platform/variant.h"

enum TTypeKind {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkArray,
  tkRecord,
  tkInterface,
  tkInt64,
  tkDynArray
};

// An enumeration type: its name and the names of its values 0, 1, ...
struct TEnumType {
  std::string Name;
  std::vector<std::string> Names;
};
const TEnumType* BooleanType();
// The name of Value; its decimal text when Value is out of the type's range.
std::string GetEnumName(const TEnumType* type, Integer Value);
// The value of Name (ASCII case ignored); -1 when the type has no such name.
Integer GetEnumValue(const TEnumType* type, const std::string& Name);
// A set of elements of type as text: names joined by "," ("[a,b]" with
// Brackets), and back (brackets and blanks around names allowed; an unknown
// name raises EPropertyError "Invalid property element: %s").
std::string SetToString(const TEnumType* type, uint64_t Bits, bool Brackets = false);
uint64_t StringToSet(const TEnumType* type, const std::string& Value);

template <class V>
struct TPropAccess {
  std::function<V(TObject*)> Get;
  std::function<void(TObject*, V)> Set;  // empty for a read-only property
};

struct TPropInfo {
  std::string Name;
  TTypeKind Kind = tkUnknown;
  // "Integer", "Boolean", "String", ... or the enumeration, set, class or
  // event type's name.
  std::string TypeName;
  TClassRef Declarer = nullptr;         // the class whose table holds the entry
  const TEnumType* EnumType = nullptr;  // enumerations; a set's element type
  TClassRef PropClass = nullptr;        // tkClass
  Int64 MinValue = 0, MaxValue = 0;     // the range of other ordinals
  bool ReadOnly = true;
  // The accessors of the property's kind are set (Set only when writable);
  // those of every other kind read as empty. An entry holds one kind's
  // accessors only: the tables of every class are built at each start-up.
  const TPropAccess<Int64>& Ord() const { return Read<Int64>(); }
  const TPropAccess<double>& Float() const { return Read<double>(); }
  const TPropAccess<std::string>& Str() const { return Read<std::string>(); }
  const TPropAccess<std::u16string>& WStr() const { return Read<std::u16string>(); }
  const TPropAccess<TObject*>& Obj() const { return Read<TObject*>(); }
  const TPropAccess<Variant>& Var() const { return Read<Variant>(); }
  const TPropAccess<std::any>& Method() const { return Read<std::any>(); }
  // The accessors of kind V, made the entry's own (those of another kind
  // are dropped).
  template <class V>
  TPropAccess<V>& Accessors() {
    if (auto* a = std::get_if<TPropAccess<V>>(&FAccess)) return *a;
    return FAccess.template emplace<TPropAccess<V>>();
  }
  bool HasSetter() const {
    return std::visit(
        [](const auto& a) {
          if constexpr (std::is_same_v<std::decay_t<decltype(a)>, std::monostate>)
            return false;
          else
            return static_cast<bool>(a.Set);
        },
        FAccess);
  }

 private:
  template <class V>
  const TPropAccess<V>& Read() const {
    static const TPropAccess<V> kNone;
    const auto* a = std::get_if<TPropAccess<V>>(&FAccess);
    return a ? *a : kNone;
  }
  std::variant<std::monostate, TPropAccess<Int64>, TPropAccess<double>, TPropAccess<std::string>,
               TPropAccess<std::u16string>, TPropAccess<TObject*>, TPropAccess<Variant>, TPropAccess<std::any>>
      FAccess;
};

// The entry of that name (ASCII case ignored) in cls or its ancestors; null
// when there is none.
const TPropInfo* GetPropInfo(TClassRef cls, const std::string& PropName);
// The same for an object's class, raising EPropertyError "Property %s does
// not exist" when there is none.
const TPropInfo* FindPropInfo(TObject* Instance, const std::string& PropName);
// Every entry of cls with its ancestors': the eldest ancestor's first, in
// the order published, or sorted by name (ASCII case ignored).
std::vector<const TPropInfo*> GetPropList(TClassRef cls, bool Sorted = false);

Int64 GetOrdProp(TObject* Instance, const TPropInfo* Prop);
void SetOrdProp(TObject* Instance, const TPropInfo* Prop, Int64 Value);
Int64 GetInt64Prop(TObject* Instance, const TPropInfo* Prop);
void SetInt64Prop(TObject* Instance, const TPropInfo* Prop, Int64 Value);
double GetFloatProp(TObject* Instance, const TPropInfo* Prop);
void SetFloatProp(TObject* Instance, const TPropInfo* Prop, double Value);
std::string GetStrProp(TObject* Instance, const TPropInfo* Prop);
void SetStrProp(TObject* Instance, const TPropInfo* Prop, const std::string& Value);
std::u16string GetWideStrProp(TObject* Instance, const TPropInfo* Prop);
void SetWideStrProp(TObject* Instance, const TPropInfo* Prop, const std::u16string& Value);
TObject* GetObjectProp(TObject* Instance, const TPropInfo* Prop);
void SetObjectProp(TObject* Instance, const TPropInfo* Prop, TObject* Value);
Variant GetVariantProp(TObject* Instance, const TPropInfo* Prop);
void SetVariantProp(TObject* Instance, const TPropInfo* Prop, const Variant& Value);
std::any GetMethodProp(TObject* Instance, const TPropInfo* Prop);
void SetMethodProp(TObject* Instance, const TPropInfo* Prop, const std::any& Value);
// An enumeration property's value by name; setting an unknown name raises
// "Invalid property value".
std::string GetEnumProp(TObject* Instance, const TPropInfo* Prop);
void SetEnumProp(TObject* Instance, const TPropInfo* Prop, const std::string& Value);

// Any kind but events, as a Variant (see the table above).
Variant GetPropValue(TObject* Instance, const TPropInfo* Prop, bool PreferStrings = true);
Variant GetPropValue(TObject* Instance, const std::string& PropName, bool PreferStrings = true);
void SetPropValue(TObject* Instance, const TPropInfo* Prop, const Variant& Value);
void SetPropValue(TObject* Instance, const std::string& PropName, const Variant& Value);

// Files an entry in its class's table; an entry of the same name that the
// class published before is replaced (in place). Publish<T>() is the usual
// way in.
void RegisterPropInfo(std::unique_ptr<TPropInfo> Info);
// Runs Publisher, a function that only publishes (Publish<T>() chains),
// when the tables are first needed rather than now: before the first
// lookup (GetPropInfo, FindPropInfo, GetPropList) or before an entry filed
// later, whichever comes first, so every table reads as if it had run now.
// The publishers left waiting run in the order they came; one already
// waiting is not queued again. A program that never looks a property up
// (the shell started and left) never builds the tables.
void PublishBeforeFirstLookup(void (*Publisher)());
// Raises "Invalid property value" (an event handler of another type).
[[noreturn]] void RaiseInvalidPropertyValue();
