// Fuzz target for the SAX parser component: every input is parsed as the
// bytes of a stream with every event assigned; a parse either ends or
// raises ESAXParser, and the events stay balanced: each end element closes
// the start element before it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "documents/sax_parser.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  stream.WriteBuffer(data, Int64(size));
  stream.SetPosition(0);
  TSAXParser parser(nullptr);
  parser.XMLStream = &stream;
  parser.UpdateLocation = true;
  std::vector<std::string> open;
  size_t texts = 0;
  parser.OnStartElement = [&](const std::string&, const std::string&, const std::string& q, TSXPAttributeList* a) {
    for (Integer i = 0; i < a->Count(); ++i) (void)a->GetItem(a->Items(i)->LocalName);
    open.push_back(q);
  };
  parser.OnEndElement = [&](const std::string&, const std::string&, const std::string& q) {
    if (open.empty() || open.back() != q) std::abort();
    open.pop_back();
  };
  parser.OnCharacters = [&](const std::string& s) { texts += s.size(); };
  parser.OnSkippedEntity = [&](const std::string&) {};
  parser.OnError = parser.OnWarning = parser.OnFatalError = [](Integer, Integer, const std::string&) {};
  parser.OnComment = [&](const std::string&) {};
  parser.OnattributeDecl = [](const std::string&, const std::string&, const std::string&, const std::string&,
                              const std::string&) {};
  parser.OnelementDecl = [](const std::string&, const std::string&) {};
  parser.OnStartCDATA = parser.OnEndCDATA = parser.OnEndTDT = [] {};
  try {
    parser.Parse();
  } catch (const ESAXParser&) {
    return 0;
  }
  if (!open.empty()) std::abort();  // a document that parsed closed what it opened
  return 0;
}
