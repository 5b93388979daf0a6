// Late-bound calls by name: the names lookup and what it decides.
#include "session/late_call.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/dispatch.h"
#include "session/session_errors.h"

namespace {

// An object whose naming is a function of the test's: it sees the names
// list and the ids it is handed, and its one method echoes its arguments.
struct TNamed : IVarDispatch {
  std::function<int32_t(const std::vector<std::u16string>&, std::vector<TDispId>&)> Name;
  std::vector<TDispId> InvokedIds;
  int32_t GetIDsOfNames(const std::vector<std::u16string>& names, std::vector<TDispId>& ids) override {
    return Name(names, ids);
  }
  int32_t Invoke(TDispId id, uint16_t, std::vector<Variant>& args, const std::vector<TDispId>&, Variant* result,
                 TDispExcepInfo*) override {
    InvokedIds.push_back(id);
    if (result) *result = Variant(std::to_string(id) + ":" + std::to_string(args.size()));
    return S_OK;
  }
};

std::shared_ptr<TNamed> Object(int32_t status, std::vector<TDispId> give) {
  auto o = std::make_shared<TNamed>();
  o->Name = [status, give](const std::vector<std::u16string>& names, std::vector<TDispId>& ids) {
    EXPECT_EQ(names.size(), 1u);
    EXPECT_TRUE(ids.empty());  // every lookup starts with no ids, whatever the last one left
    ids = give;
    return status;
  };
  return o;
}

std::pair<std::string, int32_t> Failure(const Variant& object, const std::string& method) {
  std::vector<Variant> args;
  try {
    DispatchCall(object, method, args);
  } catch (const EServerCallError& e) {
    return {e.Message(), e.ErrorCode};
  }
  return {"(no error)", 0};
}

}  // namespace

// What the names lookup answers decides the call: an id, a refusal with its
// status, or no id at all (refused with the status as it came).
TEST(DispatchCallByName, TheLookupDecidesTheCall) {
  std::vector<Variant> args{Variant(1), Variant(2)};
  auto found = Object(S_OK, {7, 8});
  EXPECT_EQ(VarToStr(DispatchCall(Variant(std::shared_ptr<IVarDispatch>(found)), "Go", args)), "7:2");
  EXPECT_EQ(Failure(Variant(std::shared_ptr<IVarDispatch>(Object(DISP_E_UNKNOWNNAME, {-1}))), "Nope"),
            (std::pair<std::string, int32_t>{"Method 'Nope' not supported by automation object",
                                             DISP_E_UNKNOWNNAME}));
  EXPECT_EQ(Failure(Variant(std::shared_ptr<IVarDispatch>(Object(S_OK, {}))), "Empty"),
            (std::pair<std::string, int32_t>{"Method 'Empty' not supported by automation object", S_OK}));
  EXPECT_THROW(DispatchCall(Variant(3), "Go", args), EInvalidOperation);
  // The same object again, after the refusals: its lookup starts afresh.
  EXPECT_EQ(VarToStr(DispatchCall(Variant(std::shared_ptr<IVarDispatch>(found)), "Go", args)), "7:2");
}

// A lookup that makes a call of its own (and one that fails) leaves the
// outer lookup's names and ids as they were.
TEST(DispatchCallByName, ACallInsideALookupHasItsOwnNames) {
  auto inner = Object(S_OK, {5});
  auto outer = std::make_shared<TNamed>();
  std::u16string seen;
  outer->Name = [&](const std::vector<std::u16string>& names, std::vector<TDispId>& ids) {
    std::vector<Variant> none;
    EXPECT_EQ(VarToStr(DispatchCall(Variant(std::shared_ptr<IVarDispatch>(inner)), "Inner", none)), "5:0");
    seen = names.at(0);
    ids.assign(1, 9);
    return S_OK;
  };
  std::vector<Variant> args{Variant(1)};
  EXPECT_EQ(VarToStr(DispatchCall(Variant(std::shared_ptr<IVarDispatch>(outer)), "Outer", args)), "9:1");
  EXPECT_EQ(seen, u"Outer");

  auto throwing = std::make_shared<TNamed>();
  throwing->Name = [](const std::vector<std::u16string>&, std::vector<TDispId>&) -> int32_t {
    throw Exception("lookup failed");
  };
  EXPECT_THROW(DispatchCall(Variant(std::shared_ptr<IVarDispatch>(throwing)), "X", args), Exception);
  EXPECT_EQ(VarToStr(DispatchCall(Variant(std::shared_ptr<IVarDispatch>(outer)), "Outer", args)), "9:1");
  EXPECT_EQ(inner->InvokedIds, (std::vector<TDispId>{5, 5}));
}
