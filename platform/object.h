#pragma once
// TObject: the common base of the platform's classes. It carries the class
// information (name, parent) that scripts and "create by class name" read,
// and the one hook through which objects enter and leave the handle table.
#include <cstdint>
#include <string>

class TObject;

// Class information. One static instance per class, made by ZARVO_CLASS.
struct TClass {
  const char* Name;
  const TClass* Parent;
  bool InheritsFrom(const TClass* other) const {
    for (const TClass* c = this; c; c = c->Parent)
      if (c == other) return true;
    return false;
  }
};
using TClassRef = const TClass*;

// Declares class information for Cls, a descendant of Base. Put it first in
// the class body; it leaves the access at public.
#define ZARVO_CLASS(Cls, Base)                                                 \
 public:                                                                       \
  static TClassRef StaticClass() {                                             \
    static const TClass info{#Cls, Base::StaticClass()};                       \
    return &info;                                                              \
  }                                                                            \
  TClassRef ClassType() const override { return StaticClass(); }

class TObject {
 public:
  TObject() = default;
  // A copy is a new object: it has no handle of its own yet.
  TObject(const TObject&) {}
  TObject& operator=(const TObject&) { return *this; }
  virtual ~TObject();

  static TClassRef StaticClass() {
    static const TClass info{"TObject", nullptr};
    return &info;
  }
  virtual TClassRef ClassType() const { return StaticClass(); }
  std::string ClassName() const { return ClassType()->Name; }
  bool InheritsFrom(TClassRef cls) const { return ClassType()->InheritsFrom(cls); }
  template <class T>
  bool Is() const { return InheritsFrom(T::StaticClass()); }

 private:
  friend int32_t ObjectToHandle(TObject*);
  int32_t FHandle = 0;  // 0 until the object is first given a handle
};

// The process-wide object handle table. Objects travel in integer values
// only as handles: positive, never reused within the process, 0 for nil.
// A handle is forgotten when its object is destroyed.
int32_t ObjectToHandle(TObject* obj);
// The live object of that handle, checked to be of class cls or a descendant;
// 0 gives nullptr; a dead, unknown or mistyped handle raises EInvalidCast.
TObject* HandleToObject(int32_t handle, TClassRef cls = TObject::StaticClass());
template <class T>
T* HandleToObjectAs(int32_t handle) {
  return static_cast<T*>(HandleToObject(handle, T::StaticClass()));
}
