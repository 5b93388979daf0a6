#pragma once
// Late-bound calls of a dispatch object by name, as the session calls the
// application server's methods: the name is resolved, then the method is
// invoked with the arguments in call order. By-reference arguments are
// updated from the answer.
#include <string>
#include <vector>

#include "platform/variant.h"

// Raises EInvalidOperation when Object holds no dispatch interface, and
// EServerCallError when the name is unknown ("Method '%s' not supported by
// automation object") or the call fails (the server's text for a failure
// inside the method, the status's text otherwise). WantResult false calls
// the method as a procedure and answers Empty.
Variant DispatchCall(const Variant& Object, const std::string& Method, std::vector<Variant>& Args,
                     bool WantResult = true);
