// dptool: developer's tool for data packets.
//   dptool dump FILE                      prints the packet in FILE as text
//                                         (a binary data stream or an XML data packet)
//   dptool convert --xml|--xml-utf8|--binary IN OUT
//                                         loads IN into a table and writes it to OUT as
//                                         an XML data packet (Windows-1251, or UTF-8) or a
//                                         binary data stream
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <string>

#include "packet_engine/engine_registration.h"
#include "packet_engine/packet_dump.h"
#include "packet_engine/packet_variant.h"
#include "packet_engine/table_store.h"
#include "platform/text.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: dptool dump FILE\n"
               "       dptool convert --xml|--xml-utf8|--binary IN OUT\n");
  return 2;
}

// The file name comes from the OS as it is and goes back to it unchanged.
bool ReadFile(const char* name, std::string& bytes) {
  std::ifstream file(name, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "dptool: cannot open %s\n", name);
    return false;
  }
  bytes.assign((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    std::fprintf(stderr, "dptool: cannot read %s\n", name);
    return false;
  }
  return true;
}

int Dump(const char* name) {
  std::string packet;
  if (!ReadFile(name, packet)) return 1;
  std::string text;
  const bool ok = DumpPacket(packet, text);
  if (!(std::cout << text).flush()) {
    std::fprintf(stderr, "dptool: cannot write the dump\n");
    return 1;
  }
  return ok ? 0 : 1;
}

int Convert(const std::string& form, const char* in, const char* out) {
  int32_t mode;
  if (form == "--binary")
    mode = 0;
  else if (form == "--xml")
    mode = 1;
  else if (form == "--xml-utf8")
    mode = 1 | 8;
  else
    return Usage();
  std::string packet;
  if (!ReadFile(in, packet)) return 1;
  InitPacketEngine();
  auto table = CreateEngineInterface<IDSBase>(DSBaseClassId3, IDSBaseId);
  Variant result;
  DSResult r = table->AppendData(BytesToPacket(packet), true);
  if (r == errNone) r = table->SetProp(tpXMLStreamMode, static_cast<uintptr_t>(mode));
  if (r == errNone) r = table->StreamDS(result);
  if (r != errNone) {
    std::string text;
    table->GetErrorString(r, text);
    std::fprintf(stderr, "dptool: %s: %u %s\n", in, r, AnsiToUtf8(text).c_str());
    return 1;
  }
  const std::string bytes = PacketToBytes(result);
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  if (!file || !file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !file.flush()) {
    std::fprintf(stderr, "dptool: cannot write %s\n", out);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "convert") == 0) return Convert(argv[2], argv[3], argv[4]);
    return Usage();
  } catch (const Exception& e) {
    std::fprintf(stderr, "dptool: %s\n", AnsiToUtf8(e.Message()).c_str());
    return 1;
  } catch (const std::bad_alloc&) {
    // Reading a file, converting or writing the result can each run out.
    std::fprintf(stderr, "dptool: not enough memory\n");
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dptool: %s\n", e.what());
    return 1;
  }
}
