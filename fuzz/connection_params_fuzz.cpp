// Fuzz target for stored connection parameters in both file forms: the first
// byte picks the INI file or the XML element, the rest is the file. What
// loads is saved in both forms and loaded again; a form that saved it once
// must save and load it again without a change.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/xml_dom.h"
#include "fuzz/fuzz_files.h"
#include "platform/exceptions.h"
#include "platform/ini_files.h"
#include "session/connection_params.h"

namespace {

std::vector<std::string> Fields(const TJ3ConnectionParams& p) {
  return {p.AppCode,    p.Host,    p.HPassword, p.HttpPort,  p.IISPass,
          p.IISUser,    p.Intercept, p.Org,     p.Port,      p.Proxy,
          p.ProxyPass,  p.Url,     p.UserName,  std::to_string(int(p.ConnectionType)),
          p.WindowsUser ? "1" : "0"};
}

TJ3ConnectionParams ThroughIni(TJ3ConnectionParams& p, const std::string& file) {
  TMemIniFile out(file);
  out.Clear();
  p.SaveToIni(out, true);
  TJ3ConnectionParams back;
  back.LoadFromIni(out);
  return back;
}

TJ3ConnectionParams ThroughXml(TJ3ConnectionParams& p) {
  TXmlDocument doc = TXmlDocument::Create();
  p.SaveToXML(doc, true);
  TXmlDocument again = TXmlDocument::ParseBytes(doc.Bytes("UTF-8", false, false));
  TJ3ConnectionParams back;
  back.LoadFromXML(again);
  return back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string file = FuzzScratchDir() + "/connection.ini";
  const std::string saved = FuzzScratchDir() + "/saved.ini";
  TJ3ConnectionParams first;
  try {
    if (data[0] & 1) {
      first.LoadFromXML(TXmlDocument::ParseBytes(bytes));
    } else {
      WriteFuzzFile(file, bytes.data(), bytes.size());
      TMemIniFile ini(file);
      first.LoadFromIni(ini);
    }
  } catch (const Exception&) {
    return 0;  // not a file of that form: refused with a message, fine
  }
  // A value one form cannot hold (a line break in an INI value) is refused
  // by the first save; what was saved once must save and load again alike.
  bool saved1 = true;
  TJ3ConnectionParams viaIni, viaXml;
  try {
    viaIni = ThroughIni(first, saved);
  } catch (const Exception&) {
    saved1 = false;
  }
  try {
    if (saved1 && Fields(ThroughIni(viaIni, saved)) != Fields(viaIni)) std::abort();
  } catch (const Exception&) {
    std::abort();
  }
  bool saved2 = true;
  try {
    viaXml = ThroughXml(first);
  } catch (const Exception&) {
    saved2 = false;
  }
  try {
    if (saved2 && Fields(ThroughXml(viaXml)) != Fields(viaXml)) std::abort();
  } catch (const Exception&) {
    std::abort();
  }
  return 0;
}
