#pragma once
// The class registry: classes known by name, so that an object can be made
// from a class name or class reference. Creating a component this way gives
// it its owner and builds the registered class itself, not its ancestor:
// this is what stands in for the platform's virtual constructors.
#include <functional>
#include <string>
#include <type_traits>

#include "platform/component.h"
#include "platform/exceptions.h"
#include "platform/object.h"

ZARVO_EXCEPTION(EClassNotFound, EFilerError)

// Makes a new instance; a component gets AOwner, other classes ignore it.
using TObjectFactory = std::function<TObject*(TComponent* AOwner)>;

// Files cls under its class name (ASCII case ignored). Registering the same
// class again changes nothing; another class of the same name raises
// EFilerError "A class named %s already exists".
void RegisterClass(TClassRef cls, TObjectFactory factory);
// Registers T with a factory calling T(AOwner) for components, T() otherwise.
template <class T>
void RegisterClass() {
  RegisterClass(T::StaticClass(), [](TComponent* AOwner) -> TObject* {
    if constexpr (std::is_base_of_v<TComponent, T>)
      return new T(AOwner);
    else
      return new T();
  });
}
void UnRegisterClass(TClassRef cls);

// The registered class of that name; null when there is none.
TClassRef GetClass(const std::string& className);
// The same, raising EClassNotFound "Class %s not found" when there is none.
TClassRef FindClass(const std::string& className);

// A new instance of the registered class cls (EClassNotFound when cls is not
// registered). The caller owns an object without owner.
TObject* CreateObject(TClassRef cls, TComponent* AOwner = nullptr);
// A new component of cls or of the class of that name; EInvalidCast when the
// class is not a component class.
TComponent* CreateComponent(TClassRef cls, TComponent* AOwner);
TComponent* CreateComponent(const std::string& className, TComponent* AOwner);
