// ICU is not linked: it is loaded at the first call of one of these
// functions (platform/shared_library.h), so that a run that compares,
// cases or names no text beyond ASCII never loads it. The headers give the
// functions their versioned names (ucol_open_72), which the forwarders take.
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/utypes.h>
#include <unicode/uvernum.h>

#include "platform/shared_library.h"

// Every function of libicuuc and libicui18n the programs call (the
// application server's collation folds case too); the second loads the
// first.
#define ICU_FUNCTIONS(F) \
  F(const char *, u_errorName, (UErrorCode a0), (a0)) \
  F(UChar32, u_foldCase, (UChar32 a0, uint32_t a1), (a0, a1)) \
  F(UChar32, u_tolower, (UChar32 a0), (a0)) \
  F(UChar32, u_toupper, (UChar32 a0), (a0)) \
  F(int32_t, uloc_getLocaleForLCID, (uint32_t a0, char *a1, int32_t a2, UErrorCode *a3), (a0, a1, a2, a3)) \
  F(void, ucol_close, (UCollator *a0), (a0)) \
  F(UCollator *, ucol_open, (const char *a0, UErrorCode *a1), (a0, a1)) \
  F(void, ucol_setReorderCodes, (UCollator *a0, const int32_t *a1, int32_t a2, UErrorCode *a3), (a0, a1, a2, a3)) \
  F(void, ucol_setStrength, (UCollator *a0, UCollationStrength a1), (a0, a1)) \
  F(UCollationResult, ucol_strcoll, (const UCollator *a0, const UChar *a1, int32_t a2, const UChar *a3, int32_t a4), (a0, a1, a2, a3, a4))

ZARVO_SHARED_LIBRARY(Icu, "the Unicode library", "libicui18n.so." ZARVO_SHARED_STR(U_ICU_VERSION_MAJOR_NUM),
                     ICU_FUNCTIONS)

#define ICU_FORWARDER(R, N, P, A) ZARVO_SHARED_FORWARDER(Icu, R, N, P, A)
ICU_FUNCTIONS(ICU_FORWARDER)
