#include "foundation/text_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

std::string Temp(const std::string& stem) { return testing::TempDir() + "u8_" + stem + "_" + std::to_string(getpid()); }

std::string Convert(const std::string& utf8) {
  const std::string in = Temp("in"), out = Temp("out");
  std::ofstream(in, std::ios::binary) << utf8;
  FileUtf8ToAnsi(in, out);
  std::ifstream f(out, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  std::remove(in.c_str());
  std::remove(out.c_str());
  return s.str();
}

}  // namespace

TEST(FileUtf8ToAnsi, ConvertsLinesBlocksAndDropsTheByteOrderMark) {
  EXPECT_EQ(Convert("\xEF\xBB\xBFПривет\r\nмир\n"), RU("Привет\r\nмир\n"));  // the mark is no "?"
  EXPECT_EQ(Convert("Ёж"), RU("Ёж"));                                    // no line feed at all
  EXPECT_EQ(Convert("a\xEF\xBB\xBF" "b"), "a?b");                            // inside the text it is a character
  EXPECT_EQ(Convert("中 \xFF!"), "? ?!");
  EXPECT_EQ(Convert(""), "");
  // Two-byte letters across the block boundary, with and without line feeds near it.
  for (size_t pad : {16383u, 16384u, 16385u}) {
    std::string text = std::string(pad, 'a') + "ж\n" + std::string(20000, 'b') + "ё";
    EXPECT_EQ(Convert(text), std::string(pad, 'a') + RU("ж\n") + std::string(20000, 'b') + RU("ё")) << pad;
  }
  const std::string out = Temp("never");
  EXPECT_THROW(FileUtf8ToAnsi(Temp("missing"), out), EFOpenError);
  EXPECT_FALSE(std::ifstream(out).good());  // nothing created
}
