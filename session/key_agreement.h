#pragma once
// Diffie-Hellman key agreement of the socket transport. The private value of
// the last key pair is process-wide: a key pair must be completed (the
// server's answer read and the secret computed) before another one is made.
#include <string>
#include <string_view>

// Draws a fresh private value and returns the public value in decimal.
std::string MakeKeyPair();
// The shared secret, in decimal, from the peer's public value. A peer value
// outside 2 .. p-2, or a call without a key pair, raises an error.
std::string ComputeSharedSecret(std::string_view peerPublic);
