#include "script_library/context_info.h"

#include "platform/exceptions.h"
#include "platform/variant.h"

std::string TJ3ContextInfo::Item(Integer ItemType) const {
  switch (ItemType) {
    case 0: return DocClassName;
    case 1: return DocClassOID;
    case 2: return DocClassLabel;
    case 3: return DocIDList;
    case 4: return DocFocusID;
    case 5: return AllSelected;
    case 6: return ViewOID;
    case 7: return ViewLabel;
    default: return std::string();
  }
}

std::string GetContextInfoItem(Integer ItemType, const Variant& Info) {
  // Scripts name the record by a value of their own making: only a live
  // context object of the handle table is read, never an address.
  if (!VarIsOrdinal(Info) || Info.VarType() == varBoolean) return std::string();
  const int64_t handle = Info.AsInt64();
  if (handle <= 0 || handle > INT32_MAX) return std::string();
  try {
    auto* info = HandleToObjectAs<TJ3ContextInfo>(static_cast<int32_t>(handle));
    return info ? info->Item(ItemType) : std::string();
  } catch (const EInvalidCast&) {
    return std::string();
  }
}
