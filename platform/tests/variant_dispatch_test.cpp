// Dispatch Variants: late-bound calls through a small counter object.
#include "platform/dispatch.h"
#include "platform/variant.h"

#include <gtest/gtest.h>

namespace {

// Members: Add(a, b, ...) adds to the total and returns it; Total, a
// property; Twice(var x) doubles x in place; Fail raises.
class TCounter : public IVarDispatch {
 public:
  // GetIDsOfNames hands out these ids and Invoke switches on them, so both sides must share the
  // one list.
  enum : TDispId { idAdd = 1, idTotal = 2, idTwice = 3, idFail = 4 };

  // Gives one id per name, in the order asked. An unknown name gets DISPID_UNKNOWN and sets the
  // returned status, but the loop goes on so that positions still match. Names match by exact
  // case.
  int32_t GetIDsOfNames(const std::vector<std::u16string>& names,
                        std::vector<TDispId>& ids) override {
    int32_t status = S_OK;
    ids.clear();
    for (const auto& n : names) {
      TDispId id = n == u"Add" ? idAdd : n == u"Total" ? idTotal : n == u"Twice" ? idTwice
                 : n == u"Fail" ? idFail : DISPID_UNKNOWN;
      if (id == DISPID_UNKNOWN) status = DISP_E_UNKNOWNNAME;
      ids.push_back(id);
    }
    return status;
  }

  // Usage errors come back as status codes. Exceptions from VarOp or VarRefAssign, such as a
  // failed conversion, are not caught here and reach the caller.
  int32_t Invoke(TDispId id, uint16_t flags, std::vector<Variant>& args,
                 const std::vector<TDispId>& named, Variant* result,
                 TDispExcepInfo* info) override {
    switch (id) {
      case idAdd:
        // A bit test, because a caller may combine the method and property-get flags in one call.
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        // VarOp picks the type as it goes: from 0, adding 2 gives Integer 2, and adding "3" then
        // gives Double 5.
        for (const Variant& a : args) Total = VarOp(Total, a, opAdd);
        if (result) *result = Total;
        return S_OK;
      case idTotal:
        if (flags & DISPATCH_PROPERTYPUT) {
          // A property write must carry exactly one named argument, DISPID_PROPERTYPUT, and at
          // least one value; the empty check also guards args.back() below.
          if (named.size() != 1 || named[0] != DISPID_PROPERTYPUT || args.empty())
            return DISP_E_PARAMNOTFOUND;
          // Dereferenced so that Total keeps the value itself and not a link to the caller's
          // variable.
          Total = VarDeref(args.back());
          return S_OK;
        }
        if (result) *result = Total;
        return S_OK;
      case idTwice:
        if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
        // Without a reference there would be nowhere to store the doubled value.
        if (!VarIsByRef(args[0])) return DISP_E_TYPEMISMATCH;
        VarRefAssign(args[0], VarOp(args[0], Variant(2), opMultiply));
        return S_OK;
      case idFail:
        if (info) {
          info->Code = 17;
          info->Source = u"Counter";
          info->Description = u"it failed";
        }
        return DISP_E_EXCEPTION;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

  Variant Total = Variant(0);
};

// Looks a name up and calls it, as a late-bound caller does.
int32_t Call(const Variant& obj, const std::u16string& name, uint16_t flags,
             std::vector<Variant> args, Variant* result, std::vector<TDispId> named = {},
             TDispExcepInfo* info = nullptr) {
  // obj must hold an object: an Empty Variant yields a null pointer here, and an Integer raises.
  std::shared_ptr<IVarDispatch> d = obj.AsDispatch();
  std::vector<TDispId> ids;
  int32_t status = d->GetIDsOfNames({name}, ids);
  // Stops before ids[0] is used, since a failed lookup has put DISPID_UNKNOWN there.
  if (status != S_OK) return status;
  return d->Invoke(ids[0], flags, args, named, result, info);
}

}  // namespace

TEST(VariantDispatch, CallsThroughTheInterface) {
  auto counter = std::make_shared<TCounter>();
  Variant obj = counter;  // any IVarDispatch class is held as varDispatch
  EXPECT_EQ(VarType(obj), varDispatch);
  EXPECT_FALSE(VarIsClear(obj));

  Variant result;
  EXPECT_EQ(Call(obj, u"Add", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Variant(2), Variant("3")},
                 &result),
            S_OK);
  EXPECT_EQ(result.AsInteger(), 5);

  // Replaces the total of 5 with 40; the named id marks the argument as the new value.
  EXPECT_EQ(Call(obj, u"Total", DISPATCH_PROPERTYPUT, {Variant(40)}, nullptr, {DISPID_PROPERTYPUT}),
            S_OK);
  EXPECT_EQ(Call(obj, u"Total", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(result.AsInteger(), 40);

  Variant x(21);  // a by-reference argument is written back
  EXPECT_EQ(Call(obj, u"Twice", DISPATCH_METHOD, {VarByRef(x)}, nullptr), S_OK);
  EXPECT_EQ(x.AsInteger(), 42);
  int32_t typed = 4;
  // The storage here is a plain int32_t, so the product 8 is written back as an Integer.
  EXPECT_EQ(Call(obj, u"Twice", DISPATCH_METHOD, {VarByRef(typed)}, nullptr), S_OK);
  EXPECT_EQ(typed, 8);

  EXPECT_EQ(Call(obj, u"Nope", DISPATCH_METHOD, {}, nullptr), DISP_E_UNKNOWNNAME);
  TDispExcepInfo info;
  EXPECT_EQ(Call(obj, u"Fail", DISPATCH_METHOD, {}, nullptr, {}, &info), DISP_E_EXCEPTION);
  EXPECT_EQ(info.Code, 17);
  EXPECT_EQ(info.Description, u"it failed");

  Variant copy = obj;  // the object is shared, not copied
  EXPECT_EQ(copy.AsDispatch().get(), counter.get());
}

TEST(VariantDispatch, ConversionsOfInterfaces) {
  auto counter = std::make_shared<TCounter>();
  Variant obj{std::shared_ptr<IVarDispatch>(counter)};
  Variant unk = VarAsType(obj, varUnknown);
  EXPECT_EQ(unk.VarType(), varUnknown);
  EXPECT_EQ(unk.AsDispatch().get(), counter.get());  // it still has its calls

  // TPlain has no dispatch interface, so it is held as varUnknown and cannot be turned into a
  // Dispatch value.
  struct TPlain : IVarUnknown {};
  Variant plain = std::make_shared<TPlain>();
  EXPECT_EQ(plain.VarType(), varUnknown);
  EXPECT_THROW(plain.AsDispatch(), EVariantTypeCastError);
  try {
    obj.AsInteger();
    ADD_FAILURE();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.Message(), "Could not convert variant of type (Dispatch) into type (Integer)");
  }
  EXPECT_THROW(Variant(1).AsDispatch(), EVariantTypeCastError);
  EXPECT_EQ(Variant().AsDispatch(), nullptr);
  // A Dispatch value is taken as it is held, however it was made; the other
  // kinds go through the checked conversion.
  EXPECT_EQ(VarAsType(unk, varDispatch).AsDispatch().get(), counter.get());
  EXPECT_EQ(Variant(std::shared_ptr<IVarDispatch>()).AsDispatch(), nullptr);
  EXPECT_EQ(VarByRef(obj).AsDispatch().get(), counter.get());
  EXPECT_THROW(VarAsType(plain, varDispatch), EVariantTypeCastError);
  EXPECT_THROW(VarCompare(obj, obj, opCmpEq), EVariantInvalidOpError);

  Variant arr = VarArrayCreate({0, 1}, varDispatch);
  // New elements of a Dispatch array start clear; putting a value converts it to the element type,
  // which is why Integer 1 is refused below.
  EXPECT_TRUE(VarIsClear(VarArrayGet(arr, {0})));
  VarArrayPut(arr, obj, {1});
  EXPECT_EQ(VarArrayGet(arr, {1}).AsDispatch().get(), counter.get());
  EXPECT_THROW(VarArrayPut(arr, Variant(1), {0}), EVariantTypeCastError);
}
