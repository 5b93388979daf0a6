// zarvo-xcf-build: assembles a configuration exchange file from XML data
// packets written by hand, without the packet engine, so that the shell's
// reader is checked against an independent writer.
//
//   zarvo-xcf-build MODULES.xml OUT.xcf
//
// MODULES.xml is the XML data packet of the module records. An attribute
// value "@name.xml" stands for a blob: the file name.xml beside it (itself
// expanded the same way) is deflated as the exchange file stores a table
// packet, deflated once more as every packet carries a blob value, and
// written in base64. Everything else is copied byte for byte.
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Deflate(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("deflate failed");
  out.resize(size);
  return out;
}

std::string Base64(const std::string& data) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8 | (unsigned char)data[i + 2];
    out += {digits[v >> 18], digits[v >> 12 & 63], digits[v >> 6 & 63], digits[v & 63]};
  }
  if (i + 1 == data.size()) {
    const unsigned v = (unsigned char)data[i] << 16;
    out += {digits[v >> 18], digits[v >> 12 & 63], '=', '='};
  } else if (i + 2 == data.size()) {
    const unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8;
    out += {digits[v >> 18], digits[v >> 12 & 63], digits[v >> 6 & 63], '='};
  }
  return out;
}

std::string Expand(const std::string& path, int depth) {
  if (depth > 8) throw std::runtime_error("blobs nested too deep at " + path);
  const std::string dir = path.rfind('/') == std::string::npos ? "" : path.substr(0, path.rfind('/') + 1);
  const std::string text = ReadAll(path);
  std::string out;
  size_t at = 0;
  for (;;) {
    const size_t mark = text.find("=\"@", at);
    if (mark == std::string::npos) break;
    const size_t end = text.find('"', mark + 3);
    if (end == std::string::npos) throw std::runtime_error("unterminated blob reference in " + path);
    out += text.substr(at, mark + 2 - at);
    const std::string packet = Expand(dir + text.substr(mark + 3, end - mark - 3), depth + 1);
    out += Base64(Deflate(Deflate(packet)));
    at = end;
  }
  return out + text.substr(at);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zarvo-xcf-build MODULES.xml OUT.xcf\n");
    return 2;
  }
  try {
    const std::string bytes = Expand(argv[1], 0);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zarvo-xcf-build: %s\n", e.what());
    return 1;
  }
  return 0;
}
