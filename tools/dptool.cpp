// dptool: developer's tool for data packets.
//   dptool dump FILE   prints the packet in FILE as text
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "packet_engine/packet_dump.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: dptool dump FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "dump") != 0) return Usage();
  // The file name comes from the OS as it is and goes back to it unchanged.
  std::ifstream file(argv[2], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "dptool: cannot open %s\n", argv[2]);
    return 1;
  }
  std::string packet((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    std::fprintf(stderr, "dptool: cannot read %s\n", argv[2]);
    return 1;
  }
  std::string text;
  const bool ok = DumpPacket(packet, text);
  std::cout << text;
  return ok ? 0 : 1;
}
