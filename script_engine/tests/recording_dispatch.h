#pragma once
// An automation object for late-bound call tests: knows "Run" (id 1) and
// "Cells" (id 2), answers 42, and records the last call it was given.
#include <string>
#include <vector>

#include "platform/dispatch.h"

namespace testprog {

class TRecorder : public IVarDispatch {
 public:
  int32_t GetIDsOfNames(const std::vector<std::u16string>& names, std::vector<TDispId>& ids) override {
    ids.clear();
    for (const auto& n : names) ids.push_back(n == u"Run" ? 1 : n == u"Cells" ? 2 : DISPID_UNKNOWN);
    return ids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
  }
  int32_t Invoke(TDispId id, uint16_t flags, std::vector<Variant>& args, const std::vector<TDispId>& named,
                 Variant* result, TDispExcepInfo* info) override {
    ++Calls;
    Flags = flags;
    Args = args;
    Named = named;
    WantedResult = result != nullptr;
    if (id == DISPID_UNKNOWN) {
      if (info) {
        info->Source = u"Recorder";
        info->Description = u"no such member";
      }
      return DISP_E_MEMBERNOTFOUND;
    }
    if (result) *result = Variant(int32_t{42});
    return S_OK;
  }
  int Calls = 0;
  uint16_t Flags = 0;
  std::vector<Variant> Args;
  std::vector<TDispId> Named;
  bool WantedResult = false;
};

}  // namespace testprog
