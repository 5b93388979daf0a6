// Fuzz target for the SQL tokenizer: any text is cut into tokens to its end,
// each call moves forward, and the blanks and source texts of the tokens put
// together give the text again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/sql_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (int dialect = 0; dialect < 2; ++dialect) {
    TSqlParser plain;
    TMSSqlParser ms;
    TSqlParser& parser = dialect == 0 ? plain : ms;
    parser.SetSource(text);
    std::string again;
    size_t calls = 0;
    while (!parser.Eof()) {
      const size_t before = parser.Position();
      (void)parser.NextToken();
      if (parser.Position() <= before && !parser.Eof()) std::abort();  // no progress
      if (++calls > size + 2) std::abort();
      again += parser.LeadingSpace() + parser.TokenSource();
    }
    if (again != text) std::abort();
  }
  return 0;
}
