#pragma once
// The challenge response of the login. The client proves that it knows the
// password without sending it; the application server computes the same
// function from the password digest it keeps, so this one function serves
// both sides.
#include <string>

#include "platform/variant.h"

// A Variant array of Variants (32-bit integers), bounds 1 .. Length(Text),
// where Text is the password's MD5 digest as 32 upper-case hexadecimal
// digits, or Secret itself when UseRawText (empty bounds for an empty
// Text). A challenge too short for the digit positions, or with a
// character there that is no decimal digit, raises EConvertError.
Variant MakeLoginResponse(const std::string& Challenge, const std::string& Secret, bool UseRawText);

// The password digest that the server keeps: the Text above for a password.
std::string LoginPasswordDigest(const std::string& Password);
