#pragma once
// Digests as upper-case hexadecimal text, by algorithm number (scripts pass
// the number): 0 MD5 (32 digits), 1 GOST R 34.11-94 (64 digits); '' for any
// other number.
#include <string>

class TStream;

enum THashAlgorithm : int { haMD5 = 0, haGOSTa = 1 };

std::string HashString(THashAlgorithm Algorithm, const std::string& S);
std::string HashFile(THashAlgorithm Algorithm, const std::string& FileName);
// Over the whole stream; the position is kept.
std::string HashStream(THashAlgorithm Algorithm, TStream* Stream);
