/*
 * Routes a string, file or stream to the MD5 or GOST routine chosen by the algorithm number.
 */
#include "foundation/hash_text.h"

#include "foundation/digests.h"

std::string HashString(THashAlgorithm Algorithm, const std::string& S) {
  switch (Algorithm) {
    case haMD5: return MD5ToHex(MD5OfString(S));
    case haGOSTa: return GostHashString(S);
  }
  // Reached when a caller's number, converted to the enumeration, matches neither case.
  return {};
}

std::string HashFile(THashAlgorithm Algorithm, const std::string& FileName) {
  switch (Algorithm) {
    case haMD5: return MD5ToHex(MD5OfFile(FileName));
    case haGOSTa: return GostHashFile(FileName);
  }
  return {};
}

std::string HashStream(THashAlgorithm Algorithm, TStream* Stream) {
  switch (Algorithm) {
    case haMD5: return MD5ToHex(MD5OfStream(Stream));
    case haGOSTa: return GostHashStream(Stream);
  }
  return {};
}
