#pragma once
// Values that the client and the application server must share and that the
// protocol leaves to us. The loopback server includes this header too.
// A built-in secret is only the default of a setting.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace wire {

// Default TCP port of the application server.
inline constexpr int kDefaultPort = 211;

// Character that pads the shared-secret text to the 56 bytes of the
// Blowfish key.
inline constexpr char kKeyFillerChar = '*';

// The Diffie-Hellman group of the key agreement: the 2048-bit safe-prime
// MODP group (p = 2^2048 - 2^1984 - 1 + 2^64 * (floor(2^1918 * pi) + 124476))
// with generator 2, in decimal.
inline constexpr const char* kDhModulus =
    "323170060713110073003389139264238282488179412411402391128420097514007417"
    "066343542226196894173635693471179017379097041917546058732091950288537589"
    "861856221532121754125149017745202702357960782362488842461894775876411059"
    "286460994117232454266225221932305409190376805242355191256797158701170010"
    "580558776510388618472802579760549035697325615261670813393617995413364765"
    "591603683178967290731783845896806396719009772021941686472258710314113364"
    "293195361934716365332097170774482279885885653692086452966360772502689555"
    "059283627511211740969729980684105543595848665832916421362182310789909994"
    "48652468262416972035911852507045361090559";
inline constexpr int kDhGenerator = 2;
// Bits of the random private value (well inside the modulus).
inline constexpr int kDhPrivateBits = 320;

// Class identifier of the application server's remote object: the client
// names it in its create request and the server registers its class under it.
inline constexpr const char* kServerGuid = "{6A3F0C52-94B1-4E7D-B2C8-1D5E9F70A3B4}";

// Check keys under which a server class may be created remotely, one per
// kind of connection.
inline constexpr const char* kSocketsCheckKey = "Sockets";
inline constexpr const char* kWebCheckKey = "Web";

// The client identifier the program passes as AppId at pre-login: a GUID
// text without braces (36 characters).
inline constexpr const char* kClientAppId = "8F14E45F-CEEA-467F-A1B2-3C4D5E6F7A81";

// The login response. The server's challenge is a text of
// kLoginChallengeLength decimal digits; the six digits at these 1-based
// positions, in this order, make the number N from which the response's
// key and step terms are derived with the five constants below.
inline constexpr int kLoginChallengeLength = 12;
inline constexpr int kLoginDigitPositions[6] = {7, 2, 11, 4, 9, 1};
inline constexpr float kLoginKeyDivisor = 3.7f;
inline constexpr float kLoginKeyFactor = 1291.0f;
inline constexpr float kLoginStepDivisor = 17.3f;
inline constexpr float kLoginStepFactor = 13.0f;
inline constexpr float kLoginStepSpread = 5.9f;

// The token that goes with every "METASCRIPTEXECUTE2" data request: twelve
// hexadecimal digits both ends agree on. The default is built in; the
// environment variable ZARVO_METASCRIPT_TOKEN replaces it on both ends when
// it holds twelve hexadecimal digits (any other value is ignored).
inline constexpr const char* kMetaScriptCommand = "METASCRIPTEXECUTE2";
inline constexpr const char* kMetaScriptTokenDefault = "5D2E8A41C07F";
inline std::string MetaScriptToken() {
  const char* value = std::getenv("ZARVO_METASCRIPT_TOKEN");
  if (!value) return kMetaScriptTokenDefault;
  const std::string text(value);
  if (text.size() != 12) return kMetaScriptTokenDefault;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return kMetaScriptTokenDefault;
  return text;
}

}  // namespace wire
