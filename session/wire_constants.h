#pragma once
// Values that the client and the application server must share and that the
// protocol leaves to us. The loopback server includes this header too.
// A built-in secret is only the default of a setting.
#include <cstdint>

namespace wire {

// Default TCP port of the application server.
inline constexpr int kDefaultPort = 211;

// Character that pads the shared-secret text to the 56 bytes of the
// Blowfish key.
inline constexpr char kKeyFillerChar = '*';

}  // namespace wire
