// PCRE2 is not linked: it is loaded at the first call of one of these
// functions (platform/shared_library.h), so that a run that matches no
// regular expression never loads it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "platform/shared_library.h"

// Every function of the 8-bit library this program calls.
#define PCRE2_FUNCTIONS(F) \
  F(void, pcre2_code_free, (pcre2_code_8 *a0), (a0)) \
  F(pcre2_code_8 *, pcre2_compile, (PCRE2_SPTR8 a0, size_t a1, uint32_t a2, int *a3, size_t *a4, pcre2_compile_context_8 *a5), (a0, a1, a2, a3, a4, a5)) \
  F(pcre2_compile_context_8 *, pcre2_compile_context_create, (pcre2_general_context_8 *a0), (a0)) \
  F(void, pcre2_compile_context_free, (pcre2_compile_context_8 *a0), (a0)) \
  F(int, pcre2_get_error_message, (int a0, PCRE2_UCHAR8 *a1, size_t a2), (a0, a1, a2)) \
  F(size_t *, pcre2_get_ovector_pointer, (pcre2_match_data_8 *a0), (a0)) \
  F(int, pcre2_jit_compile, (pcre2_code_8 *a0, uint32_t a1), (a0, a1)) \
  F(const uint8_t *, pcre2_maketables, (pcre2_general_context_8 *a0), (a0)) \
  F(void, pcre2_maketables_free, (pcre2_general_context_8 *a0, const uint8_t *a1), (a0, a1)) \
  F(int, pcre2_match, (const pcre2_code_8 *a0, PCRE2_SPTR8 a1, size_t a2, size_t a3, uint32_t a4, pcre2_match_data_8 *a5, pcre2_match_context_8 *a6), (a0, a1, a2, a3, a4, a5, a6)) \
  F(pcre2_match_context_8 *, pcre2_match_context_create, (pcre2_general_context_8 *a0), (a0)) \
  F(void, pcre2_match_context_free, (pcre2_match_context_8 *a0), (a0)) \
  F(pcre2_match_data_8 *, pcre2_match_data_create_from_pattern, (const pcre2_code_8 *a0, pcre2_general_context_8 *a1), (a0, a1)) \
  F(void, pcre2_match_data_free, (pcre2_match_data_8 *a0), (a0)) \
  F(int, pcre2_set_character_tables, (pcre2_compile_context_8 *a0, const uint8_t *a1), (a0, a1)) \
  F(int, pcre2_set_compile_extra_options, (pcre2_compile_context_8 *a0, uint32_t a1), (a0, a1)) \
  F(int, pcre2_set_depth_limit, (pcre2_match_context_8 *a0, uint32_t a1), (a0, a1)) \
  F(int, pcre2_set_match_limit, (pcre2_match_context_8 *a0, uint32_t a1), (a0, a1))

// Each row of the list gives a return type, a name, the parameters and the same parameters as call
// arguments: pcre2_jit_compile, for example, has int, its name, (pcre2_code_8 *a0, uint32_t a1)
// and (a0, a1). The list is expanded twice, here to describe the library to load and below to make
// one forwarder per row, so the two cannot drift apart. A PCRE2 function newly called elsewhere
// needs a row here, since nothing is linked that would supply it, and its types must agree with
// pcre2.h. The file name is that of the 8-bit library and has to stay in step with
// PCRE2_CODE_UNIT_WIDTH.
ZARVO_SHARED_LIBRARY(Pcre2, "the regular expression library", "libpcre2-8.so.0", PCRE2_FUNCTIONS)

#define PCRE2_FORWARDER(R, N, P, A) ZARVO_SHARED_FORWARDER(Pcre2, R, N, P, A)
PCRE2_FUNCTIONS(PCRE2_FORWARDER)
