#pragma once
// The late-bound call interface carried by dispatch Variants. The wire
// protocol (objects living on the server) and the script engine (objects
// exposed to and from scripts) implement it; callers only see names, ids
// and Variant arguments. Status codes are the platform's 32-bit result codes.
#include <cstdint>
#include <string>
#include <vector>

class Variant;

using TDispId = int32_t;

// Call kinds, combinable (a method call that wants a result passes 1 | 2).
constexpr uint16_t DISPATCH_METHOD = 1;
constexpr uint16_t DISPATCH_PROPERTYGET = 2;
constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
constexpr uint16_t DISPATCH_PROPERTYPUTREF = 8;

// The named-argument id of the value of a property write.
constexpr TDispId DISPID_PROPERTYPUT = -3;
constexpr TDispId DISPID_UNKNOWN = -1;

// Result codes.
constexpr int32_t S_OK = 0;
constexpr int32_t E_NOTIMPL = static_cast<int32_t>(0x80004001u);
constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005u);
constexpr int32_t E_INVALIDARG = static_cast<int32_t>(0x80070057u);
constexpr int32_t DISP_E_MEMBERNOTFOUND = static_cast<int32_t>(0x80020003u);
constexpr int32_t DISP_E_PARAMNOTFOUND = static_cast<int32_t>(0x80020004u);
constexpr int32_t DISP_E_TYPEMISMATCH = static_cast<int32_t>(0x80020005u);
constexpr int32_t DISP_E_UNKNOWNNAME = static_cast<int32_t>(0x80020006u);
constexpr int32_t DISP_E_EXCEPTION = static_cast<int32_t>(0x80020009u);
constexpr int32_t DISP_E_BADINDEX = static_cast<int32_t>(0x8002000Bu);
constexpr int32_t DISP_E_ARRAYISLOCKED = static_cast<int32_t>(0x8002000Du);
constexpr int32_t DISP_E_BADPARAMCOUNT = static_cast<int32_t>(0x8002000Eu);

// What a failed call tells about itself (filled when Invoke returns
// DISP_E_EXCEPTION).
struct TDispExcepInfo {
  int32_t Code = 0;  // the error code (status) the object reports
  std::u16string Source;
  std::u16string Description;
  std::u16string HelpFile;
};

// An interface value without a call surface (varUnknown). Held by shared_ptr.
class IVarUnknown {
 public:
  virtual ~IVarUnknown() = default;
};

// A late-bound callable object (varDispatch). Held by shared_ptr.
class IVarDispatch : public IVarUnknown {
 public:
  // One id per name. A name the object does not know gives
  // DISP_E_UNKNOWNNAME and DISPID_UNKNOWN in its place.
  virtual int32_t GetIDsOfNames(const std::vector<std::u16string>& names,
                                std::vector<TDispId>& ids) = 0;

  // Calls member dispId. args are in call order (the first argument first);
  // the last namedArgs.size() of them are named, namedArgs[k] naming
  // args[args.size() - 1 - k] (so a property write passes the value last,
  // with DISPID_PROPERTYPUT). By-reference arguments are written through.
  // result may be null when no result is wanted; excepInfo may be null.
  virtual int32_t Invoke(TDispId dispId, uint16_t flags, std::vector<Variant>& args,
                         const std::vector<TDispId>& namedArgs, Variant* result,
                         TDispExcepInfo* excepInfo) = 0;
};
