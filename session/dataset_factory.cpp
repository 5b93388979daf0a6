/*
 * Maps upper-cased class names to factories and builds datasets from them, under a mutex.
 * Registration must come before creation, and lookup by class reference goes through the name too.
 */
#include "session/dataset_factory.h"

#include <map>
#include <mutex>

#include "platform/strfunc.h"
#include "session/dict_datasets.h"
#include "session/local_datasets.h"

namespace {

struct Registry {
  std::mutex Lock;
  std::map<std::string, std::pair<TClassRef, TSessionDataSetFactory>> ByName;  // upper-cased
};

Registry& Factories() {
  static Registry r;
  return r;
}

}  // namespace

void RegisterSessionDataSet(TClassRef Cls, TSessionDataSetFactory Factory) {
  // Copies Factory into the lambda, so the move below leaves this one intact.
  RegisterClass(Cls, [Factory](TComponent* AOwner) -> TObject* { return Factory(AOwner, nullptr); });
  Registry& r = Factories();
  std::lock_guard<std::mutex> guard(r.Lock);
  // Registering the same name again replaces the earlier factory.
  r.ByName[UpperCase(std::string(Cls->Name))] = {Cls, std::move(Factory)};
}

TJ3ClientDataset* CreateSessionDataSet(const std::string& ClassName, TComponent* AOwner, TJ3Session* Session) {
  TSessionDataSetFactory factory;
  {
    Registry& r = Factories();
    std::lock_guard<std::mutex> guard(r.Lock);
    auto it = r.ByName.find(UpperCase(ClassName));
    if (it == r.ByName.end()) throw EClassNotFound("Class " + ClassName + " not found");
    // Copied so that the factory runs after the lock is released; a constructor that creates
    // another session dataset would otherwise block on the same mutex.
    factory = it->second.second;
  }
  return factory(AOwner, Session);
}

TJ3ClientDataset* CreateSessionDataSet(TClassRef Cls, TComponent* AOwner, TJ3Session* Session) {
  return CreateSessionDataSet(std::string(Cls->Name), AOwner, Session);
}

void RegisterSessionDataSetClasses() {
  RegisterSessionDataSet<TCDS>();
  RegisterSessionDataSet<TDictDataSet>();
  RegisterSessionDataSet<TDocDataSet>();
}
