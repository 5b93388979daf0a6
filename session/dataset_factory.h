#pragma once
// The virtual constructor of the session datasets: each class registers a
// factory that makes it with an owner and a session, so that a class name
// (or class reference) builds the registered descendant bound to the
// session. The classes are also filed with the platform's class registry,
// where CreateComponent makes them without a session.
#include <functional>
#include <string>

#include "platform/class_registry.h"
#include "session/session_datasets.h"

using TSessionDataSetFactory = std::function<TJ3ClientDataset*(TComponent* AOwner, TJ3Session* Session)>;

void RegisterSessionDataSet(TClassRef Cls, TSessionDataSetFactory Factory);
template <class T>
void RegisterSessionDataSet() {
  RegisterSessionDataSet(T::StaticClass(),
                         [](TComponent* AOwner, TJ3Session* Session) -> TJ3ClientDataset* { return new T(AOwner, Session); });
}

// A new dataset of Cls (or of the class of that name, ASCII case ignored)
// with its owner and session. EClassNotFound "Class %s not found" for a
// class that is not registered as a session dataset. The caller owns a
// dataset without owner.
TJ3ClientDataset* CreateSessionDataSet(TClassRef Cls, TComponent* AOwner, TJ3Session* Session);
TJ3ClientDataset* CreateSessionDataSet(const std::string& ClassName, TComponent* AOwner, TJ3Session* Session);

// Files the session's dataset classes (TCDS, TDictDataSet, TDocDataSet);
// called by the session unit's start-up.
void RegisterSessionDataSetClasses();
