#include "foundation/text_files.h"

#include <string_view>

#include "platform/streams.h"
#include "platform/text.h"

void FileUtf8ToAnsi(const std::string& InFileName, const std::string& OutFileName) {
  TFileStream in(InFileName, fmOpenRead | fmShareDenyWrite);
  TFileStream out(OutFileName, fmCreate);
  bool atStart = true;
  // Text is converted up to the last line feed of each block, so a character
  // is never cut in two (a line feed is never part of a longer sequence).
  auto write = [&](std::string_view utf8) {
    if (atStart) {
      if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
      atStart = false;
    }
    const std::string ansi = Utf8ToAnsi(utf8);
    out.WriteBuffer(ansi.data(), static_cast<Int64>(ansi.size()));
  };
  std::string carry;
  char block[16384];
  for (Int64 n; (n = in.Read(block, sizeof block)) > 0;) {
    std::string_view data(block, static_cast<size_t>(n));
    size_t lf = data.rfind('\n');
    if (lf == std::string_view::npos) {
      carry.append(data);
      continue;
    }
    carry.append(data.substr(0, lf + 1));
    write(carry);
    carry.assign(data.substr(lf + 1));
  }
  if (!carry.empty()) write(carry);
}
