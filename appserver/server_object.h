#pragma once
// The application server's remote object as one connection's client sees
// it: late-bound calls are looked up in the method table. In classic mode a
// names request gets the method's own identifier; in name mode it gets 2,
// which makes the client send the name with every call from then on.
#include <string>
#include <vector>

#include "platform/dispatch.h"

class TServerSession;

class TAppServerObject : public IVarDispatch {
 public:
  // *session must outlive the object.
  explicit TAppServerObject(TServerSession& session) : FSession(session) {}

  // The programmatic identifier a client may name instead of the class GUID.
  static constexpr const char* kProgId = "Zarvo.AppServer";
  // The identifier that tells a client to call by name.
  static constexpr TDispId kNameModeDispId = 2;

  int32_t GetIDsOfNames(const std::vector<std::u16string>& names,
                        std::vector<TDispId>& ids) override;
  int32_t Invoke(TDispId dispId, uint16_t flags, std::vector<Variant>& args,
                 const std::vector<TDispId>& namedArgs, Variant* result,
                 TDispExcepInfo* excepInfo) override;

 private:
  TServerSession& FSession;
  std::string FLastName;  // name mode: the method the next call by name means
  // The answer to the last name looked up: a client asks for the same one
  // over and over. It holds while the table has as many methods (a later
  // one could take the name).
  struct TLookup {
    std::u16string Wide;
    size_t Methods = 0;
    std::string Name;  // in Windows-1251
    int32_t Id = -1;   // the table's identifier; -1: not there
    std::string Result;
  };
  TLookup FLookup;
  bool FLookedUp = false;
};
