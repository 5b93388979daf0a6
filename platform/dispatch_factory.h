#pragma once
// The registry of dispatch factories: automation objects made by class name
// ("Vendor.Object" style names) for late-bound calls. Empty unless a layer
// registers a factory; names ignore ASCII case.
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch.h"
#include "platform/exceptions.h"

ZARVO_EXCEPTION(EOleError, Exception)
ZARVO_EXCEPTION(EOleSysError, EOleError)

using TDispatchFactory = std::function<std::shared_ptr<IVarDispatch>()>;

// Files (or replaces) the factory of ClassName; an empty factory removes it.
void RegisterDispatchFactory(const std::string& ClassName, TDispatchFactory Factory);
// A new object of ClassName; EOleSysError "Invalid class string" when no
// factory is registered under it or the factory made none.
std::shared_ptr<IVarDispatch> CreateDispatchObject(const std::string& ClassName);
