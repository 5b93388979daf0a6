#pragma once
// The exception classes raised by Variant conversions, arithmetic and arrays,
// and the functions that raise them with the platform's texts.
#include <cstdint>

#include "platform/exceptions.h"

ZARVO_EXCEPTION(EVariantInvalidOpError, EVariantError)     // "Invalid variant operation"
ZARVO_EXCEPTION(EVariantTypeCastError, EVariantError)      // "Could not convert variant ..."
ZARVO_EXCEPTION(EVariantOverflowError, EVariantError)      // overflow in a conversion or operation
ZARVO_EXCEPTION(EVariantInvalidArgError, EVariantError)    // "Invalid argument"
ZARVO_EXCEPTION(EVariantBadVarTypeError, EVariantError)    // "Invalid variant type"
ZARVO_EXCEPTION(EVariantBadIndexError, EVariantError)      // "Variant or safe array index out of bounds"
ZARVO_EXCEPTION(EVariantArrayLockedError, EVariantError)   // "Variant or safe array is locked"
ZARVO_EXCEPTION(EVariantArrayCreateError, EVariantError)   // "Error creating variant or safe array"
ZARVO_EXCEPTION(EVariantNotAnArrayError, EVariantError)    // "Variant is not an array"
ZARVO_EXCEPTION(EVariantUnexpectedError, EVariantError)    // "Unexpected variant error"

// "Could not convert variant of type (%s) into type (%s)".
[[noreturn]] void VarCastError(uint16_t sourceType, uint16_t destType);
// "Overflow while converting variant of type (%s) into type (%s)".
[[noreturn]] void VarOverflowError(uint16_t sourceType, uint16_t destType);
// "Arithmetic overflow".
[[noreturn]] void VarOverflowError();
[[noreturn]] void VarInvalidOp();
[[noreturn]] void VarBadTypeError();
[[noreturn]] void VarBoundsError();
[[noreturn]] void VarInvalidArgError();
