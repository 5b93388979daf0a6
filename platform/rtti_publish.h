/*
 * Turns the getters and setters of a class into TPropInfo entries whose callbacks take a plain
 * TObject*. Publish returns a TPublisher with no state of its own; each chained call makes an
 * entry with Start, fills in the accessors of its kind and passes it to Add, which registers it at
 * once. The callbacks cast the object to C unchecked, so they rely on the accessor functions of
 * rtti.h to test its class and the value's range first.
 */
#pragma once
// Publish<C>(): fills the published-property table of class C (rtti.h) from
// C's getters and setters, once at start-up.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/rtti.h"
#include "platform/sets.h"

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
  // Within this class Int64 and Variant name these methods, so the types are written ::Int64 and
  // ::Variant.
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
  // Passes the shared BooleanType() pointer, by which GetPropValue tells a Boolean from other
  // enumerations.
  template <class G, class S = std::nullptr_t>
  TPublisher& Boolean(const char* name, G get, S set = nullptr) {
    return Enumeration(name, BooleanType(), get, set);
  }
  // get returns the enumeration (any enum or integer type).
  template <class G, class S = std::nullptr_t>
  TPublisher& Enumeration(const char* name, const TEnumType* type, G get, S set = nullptr) {
    // The highest ordinal is the last name's index: three names allow 0 to 2. The entry keeps the
    // type pointer itself, so the type must live as long as the tables.
    Entry info = Ordinal(name, tkEnumeration, type->Name.c_str(), 0,
                         static_cast<::Int64>(type->Names.size()) - 1, get, set);
    info->EnumType = type;
    return Add(std::move(info));
  }
  // get returns a TSet of the element enumeration (or its bits as an integer).
  template <class G, class S = std::nullptr_t>
  TPublisher& Set(const char* name, const char* typeName, const TEnumType* elementType, G get,
                  S set = nullptr) {
    // MinValue and MaxValue stay 0 for a set; SetOrdProp checks the bits against the element
    // type's names instead.
    Entry info = Start(name, tkSet, typeName);
    info->EnumType = elementType;
    info->Accessors<::Int64>().Get = [get](TObject* o) { return static_cast<::Int64>(BitsOf(Call(get, o))); };
    if constexpr (!IsNull<S>) {
      using V = std::remove_cvref_t<std::invoke_result_t<G, C&>>;
      info->Accessors<::Int64>().Set = [set](TObject* o, ::Int64 v) {
        std::invoke(set, Self(o), FromBits<V>(v));
      };
    }
    return Add(std::move(info));
  }
  // The type name matters here: with "TDateTime", "TDate" or "TTime", GetPropValue returns a date
  // instead of a double.
  template <class G, class S = std::nullptr_t>
  TPublisher& Float(const char* name, G get, S set = nullptr, const char* typeName = "Double") {
    return Typed<double>(name, tkFloat, typeName, get, set);
  }
  template <class G, class S = std::nullptr_t>
  TPublisher& String(const char* name, G get, S set = nullptr, const char* typeName = "String") {
    return Typed<std::string>(name, tkLString, typeName, get, set);
  }
  template <class G, class S = std::nullptr_t>
  TPublisher& Variant(const char* name, G get, S set = nullptr) {
    return Typed<::Variant>(name, tkVariant, "Variant", get, set);
  }
  template <class G, class S = std::nullptr_t>
  TPublisher& WideString(const char* name, G get, S set = nullptr) {
    return Typed<std::u16string>(name, tkWString, "WideString", get, set);
  }
  // get returns a pointer to an object of class P (or a descendant).
  template <class P, class G, class S = std::nullptr_t>
  TPublisher& Class(const char* name, G get, S set = nullptr) {
    Entry info = Start(name, tkClass, P::StaticClass()->Name);
    info->PropClass = P::StaticClass();
    info->Accessors<TObject*>().Get = [get](TObject* o) -> TObject* { return Call(get, o); };
    if constexpr (!IsNull<S>)  // SetObjectProp has checked the class
      info->Accessors<TObject*>().Set = [set](TObject* o, TObject* v) {
        std::invoke(set, Self(o), static_cast<P*>(v));
      };
    return Add(std::move(info));
  }
  // An event of type F (a std::function), named typeName for the script
  // engine's adapters ("TNotifyEvent").
  template <class F, class G, class S = std::nullptr_t>
  TPublisher& Event(const char* name, const char* typeName, G get, S set = nullptr) {
    Entry info = Start(name, tkMethod, typeName);
    // Wrapped as exactly F, so that a handler read from one property passes the any_cast of
    // another event of that type.
    info->Accessors<std::any>().Get = [get](TObject* o) { return std::any(F(Call(get, o))); };
    if constexpr (!IsNull<S>)
      info->Accessors<std::any>().Set = [set](TObject* o, std::any v) {
        if (!v.has_value()) return std::invoke(set, Self(o), F());
        // The pointer form of any_cast gives null for another type instead of throwing
        // std::bad_any_cast, so the error raised is the property one.
        const F* f = std::any_cast<F>(&v);
        if (!f) RaiseInvalidPropertyValue();
        std::invoke(set, Self(o), *f);
      };
    return Add(std::move(info));
  }

 private:
  // Tested with if constexpr, so that for a missing setter the code invoking it is not compiled
  // and Set stays empty.
  template <class T>
  static constexpr bool IsNull = std::is_same_v<std::remove_cvref_t<T>, std::nullptr_t>;
  static C& Self(TObject* o) { return *static_cast<C*>(o); }
  // decltype(auto) keeps a reference returned by the getter, so nothing is copied before the
  // caller converts the value.
  template <class G>
  static decltype(auto) Call(const G& get, TObject* o) {
    return std::invoke(get, Self(o));
  }
  template <class E>
  static uint64_t BitsOf(const TSet<E>& s) { return s.Bits(); }
  template <class N, std::enable_if_t<std::is_integral_v<N>, int> = 0>
  static uint64_t BitsOf(N n) { return static_cast<uint64_t>(n); }
  // The inverse of BitsOf: V is the getter's return type without const and reference, either an
  // integer or a set type with its own FromBits.
  template <class V>
  static V FromBits(::Int64 v) {
    if constexpr (std::is_integral_v<V>)
      return static_cast<V>(v);
    else
      return V::FromBits(static_cast<uint64_t>(v));
  }

  // An entry is made where it stays, and filed as it is.
  using Entry = std::unique_ptr<TPropInfo>;
  static Entry Start(const char* name, TTypeKind kind, const char* typeName) {
    Entry info = std::make_unique<TPropInfo>();
    info->Name = name;
    info->Kind = kind;
    info->TypeName = typeName;
    info->Declarer = C::StaticClass();
    return info;
  }
  // Must come last: ReadOnly is derived from whether a Set callback is present, and the entry
  // belongs to the table afterwards.
  TPublisher& Add(Entry info) {
    info->ReadOnly = !info->HasSetter();
    RegisterPropInfo(std::move(info));
    return *this;
  }
  // Returns the entry unfiled, so that Enumeration can still add its EnumType before Add.
  template <class G, class S>
  static Entry Ordinal(const char* name, TTypeKind kind, const char* typeName, ::Int64 lo,
                       ::Int64 hi, G get, S set) {
    Entry info = Start(name, kind, typeName);
    info->MinValue = lo;
    info->MaxValue = hi;
    info->Accessors<::Int64>().Get = [get](TObject* o) { return static_cast<::Int64>(Call(get, o)); };
    if constexpr (!IsNull<S>) {
      using V = std::remove_cvref_t<std::invoke_result_t<G, C&>>;
      // The value is cast to the getter's type, not the setter's parameter type; SetOrdProp has
      // already held it between lo and hi.
      info->Accessors<::Int64>().Set = [set](TObject* o, ::Int64 v) {
        std::invoke(set, Self(o), static_cast<V>(v));
      };
    }
    return info;
  }
  // The getter's result is converted to V, so one returning float can serve a double property.
  template <class V, class G, class S>
  TPublisher& Typed(const char* name, TTypeKind kind, const char* typeName,
                    G get, S set) {
    Entry info = Start(name, kind, typeName);
    info->Accessors<V>().Get = [get](TObject* o) { return static_cast<V>(Call(get, o)); };
    if constexpr (!IsNull<S>)
      info->Accessors<V>().Set = [set](TObject* o, V v) { std::invoke(set, Self(o), std::move(v)); };
    return Add(std::move(info));
  }
};

// The temporary publisher lives until the end of the full expression, long enough for the whole
// chain; without a chained call nothing is filed.
template <class C>
TPublisher<C> Publish() {
  return TPublisher<C>();
}
