#pragma once
// Published properties: for each class an ordered table of the properties
// and events that scripts, settings code and the script engine's
// published-member exposure read and write by name. A class's table is
// filled once at start-up with Publish<T>(); lookups take the ancestors'
// entries too (an ancestor's entry first, in its place, unless the class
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
#include <string>
#include <type_traits>
#include <utility>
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
  std::string TypeName;             // "Integer", "Boolean", "String", the enumeration, set, class or event type
  TClassRef Declarer = nullptr;     // the class whose table holds the entry
  const TEnumType* EnumType = nullptr;  // enumerations; the element type of a set
  TClassRef PropClass = nullptr;    // tkClass
  Int64 MinValue = 0, MaxValue = 0;  // ordinal range
  bool ReadOnly = true;
  TPropAccess<Int64> Ord;
  TPropAccess<double> Float;
  TPropAccess<std::string> Str;
  TPropAccess<std::u16string> WStr;
  TPropAccess<TObject*> Obj;
  TPropAccess<Variant> Var;
  TPropAccess<std::any> Method;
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
// class published before is replaced. Publish<T>() is the usual way in.
void RegisterPropInfo(TPropInfo Info);
// Raises "Invalid property value" (an event handler of another type).
[[noreturn]] void RaiseInvalidPropertyValue();

// Builds the table of class C. Getters are member functions of C (or
// callables taking C&) returning the value; setters take it; a missing
// setter (nullptr) makes the property read-only:
//   Publish<TComponent>().String("Name", &TComponent::Name, &TComponent::SetName)
//                        .Integer("Tag", &TComponent::Tag, &TComponent::SetTag);
template <class C>
class TPublisher {
 public:
  template <class G, class S = std::nullptr_t>
  TPublisher& Integer(const char* name, G get, S set = nullptr, const char* typeName = "Integer") {
    return Add(Ordinal(name, tkInteger, typeName, INT32_MIN, INT32_MAX, get, set));
  }
  template <class G, class S = std::nullptr_t>
  TPublisher& Int64(const char* name, G get, S set = nullptr, const char* typeName = "Int64") {
    return Add(Ordinal(name, tkInt64, typeName, INT64_MIN, INT64_MAX, get, set));
  }
  template <class G, class S = std::nullptr_t>
  TPublisher& Char(const char* name, G get, S set = nullptr) {
    return Add(Ordinal(name, tkChar, "Char", 0, 255, get, set));
  }
  template <class G, class S = std::nullptr_t>
  TPublisher& WideChar(const char* name, G get, S set = nullptr) {
    return Add(Ordinal(name, tkWChar, "WideChar", 0, 65535, get, set));
  }
  template <class G, class S = std::nullptr_t>
  TPublisher& Boolean(const char* name, G get, S set = nullptr) {
    return Enumeration(name, BooleanType(), get, set);
  }
  // get returns the enumeration (any enum or integer type).
  template <class G, class S = std::nullptr_t>
  TPublisher& Enumeration(const char* name, const TEnumType* type, G get, S set = nullptr) {
    TPropInfo info = Ordinal(name, tkEnumeration, type->Name.c_str(), 0,
                             static_cast<::Int64>(type->Names.size()) - 1, get, set);
    info.EnumType = type;
    return Add(std::move(info));
  }
  // get returns a TSet of the element enumeration (or its bits as an integer).
  template <class G, class S = std::nullptr_t>
  TPublisher& Set(const char* name, const char* typeName, const TEnumType* elementType, G get,
                  S set = nullptr) {
    TPropInfo info = Start(name, tkSet, typeName);
    info.EnumType = elementType;
    info.Ord.Get = [get](TObject* o) { return static_cast<::Int64>(BitsOf(Call(get, o))); };
    if constexpr (!IsNull<S>) {
      using V = std::remove_cvref_t<std::invoke_result_t<G, C&>>;
      info.Ord.Set = [set](TObject* o, ::Int64 v) { std::invoke(set, Self(o), FromBits<V>(v)); };
    }
    return Add(std::move(info));
  }
  template <class G, class S = std::nullptr_t>
  TPublisher& Float(const char* name, G get, S set = nullptr, const char* typeName = "Double") {
    return Typed<double>(name, tkFloat, typeName, &TPropInfo::Float, get, set);
  }
  template <class G, class S = std::nullptr_t>
  TPublisher& String(const char* name, G get, S set = nullptr, const char* typeName = "String") {
    return Typed<std::string>(name, tkLString, typeName, &TPropInfo::Str, get, set);
  }
  template <class G, class S = std::nullptr_t>
  TPublisher& Variant(const char* name, G get, S set = nullptr) {
    return Typed<::Variant>(name, tkVariant, "Variant", &TPropInfo::Var, get, set);
  }
  template <class G, class S = std::nullptr_t>
  TPublisher& WideString(const char* name, G get, S set = nullptr) {
    return Typed<std::u16string>(name, tkWString, "WideString", &TPropInfo::WStr, get, set);
  }
  // get returns a pointer to an object of class P (or a descendant).
  template <class P, class G, class S = std::nullptr_t>
  TPublisher& Class(const char* name, G get, S set = nullptr) {
    TPropInfo info = Start(name, tkClass, P::StaticClass()->Name);
    info.PropClass = P::StaticClass();
    info.Obj.Get = [get](TObject* o) -> TObject* { return Call(get, o); };
    if constexpr (!IsNull<S>)  // SetObjectProp has checked the class
      info.Obj.Set = [set](TObject* o, TObject* v) { std::invoke(set, Self(o), static_cast<P*>(v)); };
    return Add(std::move(info));
  }
  // An event of type F (a std::function), named typeName for the script
  // engine's adapters ("TNotifyEvent").
  template <class F, class G, class S = std::nullptr_t>
  TPublisher& Event(const char* name, const char* typeName, G get, S set = nullptr) {
    TPropInfo info = Start(name, tkMethod, typeName);
    info.Method.Get = [get](TObject* o) { return std::any(F(Call(get, o))); };
    if constexpr (!IsNull<S>)
      info.Method.Set = [set](TObject* o, std::any v) {
        if (!v.has_value()) return std::invoke(set, Self(o), F());
        const F* f = std::any_cast<F>(&v);
        if (!f) RaiseInvalidPropertyValue();
        std::invoke(set, Self(o), *f);
      };
    return Add(std::move(info));
  }

 private:
  template <class T>
  static constexpr bool IsNull = std::is_same_v<std::remove_cvref_t<T>, std::nullptr_t>;
  static C& Self(TObject* o) { return *static_cast<C*>(o); }
  template <class G>
  static decltype(auto) Call(const G& get, TObject* o) {
    return std::invoke(get, Self(o));
  }
  template <class E>
  static uint64_t BitsOf(const TSet<E>& s) { return s.Bits(); }
  template <class N, std::enable_if_t<std::is_integral_v<N>, int> = 0>
  static uint64_t BitsOf(N n) { return static_cast<uint64_t>(n); }
  template <class V>
  static V FromBits(::Int64 v) {
    if constexpr (std::is_integral_v<V>)
      return static_cast<V>(v);
    else
      return V::FromBits(static_cast<uint64_t>(v));
  }

  static TPropInfo Start(const char* name, TTypeKind kind, const char* typeName) {
    TPropInfo info;
    info.Name = name;
    info.Kind = kind;
    info.TypeName = typeName;
    info.Declarer = C::StaticClass();
    return info;
  }
  TPublisher& Add(TPropInfo info) {
    info.ReadOnly = !info.Ord.Set && !info.Float.Set && !info.Str.Set && !info.WStr.Set &&
                    !info.Obj.Set && !info.Var.Set && !info.Method.Set;
    RegisterPropInfo(std::move(info));
    return *this;
  }
  template <class G, class S>
  static TPropInfo Ordinal(const char* name, TTypeKind kind, const char* typeName, ::Int64 lo,
                           ::Int64 hi, G get, S set) {
    TPropInfo info = Start(name, kind, typeName);
    info.MinValue = lo;
    info.MaxValue = hi;
    info.Ord.Get = [get](TObject* o) { return static_cast<::Int64>(Call(get, o)); };
    if constexpr (!IsNull<S>) {
      using V = std::remove_cvref_t<std::invoke_result_t<G, C&>>;
      info.Ord.Set = [set](TObject* o, ::Int64 v) { std::invoke(set, Self(o), static_cast<V>(v)); };
    }
    return info;
  }
  template <class V, class G, class S>
  TPublisher& Typed(const char* name, TTypeKind kind, const char* typeName,
                    TPropAccess<V> TPropInfo::*access, G get, S set) {
    TPropInfo info = Start(name, kind, typeName);
    (info.*access).Get = [get](TObject* o) { return static_cast<V>(Call(get, o)); };
    if constexpr (!IsNull<S>)
      (info.*access).Set = [set](TObject* o, V v) { std::invoke(set, Self(o), std::move(v)); };
    return Add(std::move(info));
  }
};

template <class C>
TPublisher<C> Publish() {
  return TPublisher<C>();
}
