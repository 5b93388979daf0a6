// Fuzz target for the ASN.1 reader: any bytes either parse into a tree or
// raise the reader's own errors; every element the tree holds must then
// account for its place in the input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/exceptions.h"
#include "platform/text.h"
#include "script_library/security/asn1_reader.h"

namespace {

void Walk(const TXmlElement& e, size_t size, int depth) {
  if (depth > kMaxAsn1Depth + 2) std::abort();  // the nesting cap must hold
  std::u16string offset;
  if (e.GetAttribute("Offset", offset) && std::stoll(WideToAnsi(offset)) >= int64_t(size)) std::abort();
  for (TXmlElement c = e.FirstChildElement(); c; c = c.NextSiblingElement()) Walk(c, size, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TAsn1Parser parser;
  try {
    parser.Parse(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const Exception&) {
  }
  if (parser.RootElement) Walk(parser.RootElement, size, 0);
  return 0;
}
