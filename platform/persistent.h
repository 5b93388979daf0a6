#pragma once
// TPersistent: the base of objects that can copy their state from another
// object (Assign) and name themselves in a path of owners (GetNamePath).
#include <functional>
#include <string>

#include "platform/exceptions.h"
#include "platform/object.h"

// The plain event of the platform: a handler that gets the object raising it.
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TPersistent : public TObject {
  ZARVO_CLASS(TPersistent, TObject)
  TPersistent() = default;

  // Copies Source into this object. The base asks Source to AssignTo this
  // object; when neither side knows the other, raises EConvertError
  // "Cannot assign a <source class or nil> to a <this class>".
  virtual void Assign(TPersistent* Source);
  // The object's name as a path through its owners ("Owner.Class").
  virtual std::string GetNamePath();

 protected:
  // Copies this object into Dest; the base refuses (see Assign).
  virtual void AssignTo(TPersistent* Dest);
  // The object that owns this one in the sense of GetNamePath; none in the base.
  virtual TPersistent* GetOwner();

 private:
  [[noreturn]] void AssignError(TPersistent* Source);
};
