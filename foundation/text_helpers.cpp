/*
 * Small text helpers, mostly pure functions that return a new string and leave their input alone.
 * Tokenizing and splitting work on single bytes. The file conversion streams its input in blocks
 * and carries the unfinished end of one block over to the next, so a multi-byte character is
 * converted whole.
 */
#include "foundation/text_helpers.h"

#include "platform/streams.h"
#include "platform/string_list.h"
#include "platform/text.h"

std::string IfThenStr(bool Condition, const std::string& TrueText, const std::string& FalseText) {
  return Condition ? TrueText : FalseText;
}

bool IsEmptyOrSpaces(std::string_view S) {
  return S.find_first_not_of(' ') == std::string_view::npos;
}

// The cast maps a negative char to 128 to 255 before the set lookup; ReplaceCharsInSet needs it
// for the same reason.
bool ConsistsOfChars(std::string_view S, const TSysCharSet& Chars) {
  for (char c : S)
    if (!Chars.test(static_cast<uint8_t>(c))) return false;
  return true;
}

std::string DefaultIfBlank(const std::string& S, const std::string& Default) {
  return IsEmptyOrSpaces(S) ? Default : S;
}

Variant NullToDefault(const Variant& Value, const Variant& Default) {
  return VarIsNull(Value) ? Default : Value;
}

std::string ReplaceChar(std::string_view S, char OldChar, char NewChar) {
  std::string out(S);
  for (char& c : out)
    if (c == OldChar) c = NewChar;
  return out;
}

std::string ReplaceCharsInSet(std::string_view S, const TSysCharSet& Chars, char NewChar) {
  std::string out(S);
  for (char& c : out)
    if (Chars.test(static_cast<uint8_t>(c))) c = NewChar;
  return out;
}

// Skips Index separators, then reads up to the next one outside quotes. With ; as Sep and ' as
// Quote, token 1 of a;'b;c';d is 'b;c', quotes included. An unclosed quote hides the separators
// after it, so that token runs to the end.
std::string ExtractToken(Integer Index, std::string_view S, char Sep, char Quote) {
  if (S.empty()) return {};
  size_t pos = 0;
  bool inQuotes = false;
  if (Index > 0) {
    Integer count = 0;
    while (pos < S.size() && count < Index) {
      char c = S[pos++];
      if (Quote && c == Quote)
        inQuotes = !inQuotes;
      else if (c == Sep && !inQuotes)
        ++count;
    }
    if (count < Index) return {};
  }
  if (pos >= S.size()) return {};
  size_t end = pos;
  for (inQuotes = false; end < S.size(); ++end) {
    char c = S[end];
    if (Quote && c == Quote)
      inQuotes = !inQuotes;
    else if (c == Sep && !inQuotes)
      break;
  }
  return std::string(S.substr(pos, end - pos));
}

void SplitToStrings(TStrings* Strings, std::string_view S, char Sep, bool Clear) {
  if (!Strings) throw EInvalidPointer("Invalid pointer operation");
  Strings->BeginUpdate();
  try {
    if (Clear) Strings->Clear();
    size_t start = 0;
    for (size_t i = 0; i < S.size(); ++i) {
      // A piece ends at a separator or at the last character. For "a;;b" that is at i = 1, 2 and
      // 3; for "a;" only at i = 1, so a trailing separator adds no empty item.
      if (S[i] != Sep && i + 1 != S.size()) continue;
      std::string_view piece = S.substr(start, i + 1 - start);
      // The last piece may end without a separator, so the suffix is removed only if it is there.
      if (!piece.empty() && piece.back() == Sep) piece.remove_suffix(1);
      Strings->Add(std::string(piece));
      start = i + 1;
    }
  } catch (...) {
    // Pairs with BeginUpdate when Add or Clear throws, so the list is not left in its updating
    // state.
    Strings->EndUpdate();
    throw;
  }
  Strings->EndUpdate();
}

std::u16string JSONEncode(std::u16string_view Value) {
  std::u16string out;
  out.reserve(Value.size());
  for (char16_t c : Value) {
    // One pass over the input, so an added backslash is not escaped again.
    if (c == u'"' || c == u'\\') out += u'\\';
    out += c;
  }
  return out;
}

Integer StreamWriteString(TStream* Stream, std::string_view S) {
  // Comes before the empty test, so the stream is checked even when there is nothing to write.
  CheckStreamArgument(Stream);
  if (S.empty()) return 0;
  return static_cast<Integer>(Stream->Write(S.data(), static_cast<Int64>(S.size())));
}

void FileUtf8ToAnsi(const std::string& InFileName, const std::string& OutFileName) {
  constexpr size_t kBlock = 16384;
  // A file without line feeds is cut after an ASCII byte once the carry is
  // this long, which splits no character and keeps memory bounded.
  constexpr size_t kMaxCarry = 16 * kBlock;
  TFileStream in(InFileName, fmOpenRead);
  TFileStream out(OutFileName, fmCreate);
  bool atStart = true;
  auto write = [&](std::string_view utf8) {
    if (atStart && utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
    atStart = false;
    std::string ansi = Utf8ToAnsi(utf8);
    out.WriteBuffer(ansi.data(), static_cast<Int64>(ansi.size()));
  };
  std::string carry;
  char buffer[kBlock];
  for (;;) {
    Int64 n = in.Read(buffer, kBlock);
    if (n <= 0) break;
    std::string_view block(buffer, static_cast<size_t>(n));
    size_t lf = block.rfind('\n');
    if (lf == std::string_view::npos) {
      carry.append(block);
      if (carry.size() > kMaxCarry) {
        // Walks back over bytes from 0x80 up to just after the last ASCII byte. If the carry ends
        // in 'a' and 0xD0, 'a' is written and 0xD0 waits for the rest of its character.
        size_t cut = carry.size();
        while (cut > 0 && static_cast<uint8_t>(carry[cut - 1]) >= 0x80) --cut;
        if (cut > 0) {
          write(std::string_view(carry).substr(0, cut));
          carry.erase(0, cut);
        }
      }
      continue;
    }
    // Byte 0x0A never occurs inside a UTF-8 sequence, so the text up to the line feed holds whole
    // characters.
    carry.append(block.substr(0, lf + 1));
    write(carry);
    carry.assign(block.substr(lf + 1));
  }
  // Writes a last line that has no line feed.
  if (!carry.empty()) write(carry);
}
