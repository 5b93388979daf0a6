/*
 * Free functions that cut, pad, split and clean up byte strings, plus one that empties an object
 * list. They keep no state between calls apart from a delimiter set built on first use, so they
 * can be called in any order. Character sets made by CharSet are tested through In, and the
 * padding functions and DupeString share Repeat. StringsToText and TextToStrings are a pair: the
 * first writes a delimiter after each line and the second reads only pieces that have one. The
 * functions that take a list do nothing to a null one.
 */
#include "foundation/text_utils.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "platform/exceptions.h"
#include "platform/lists.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/string_list.h"
#include "platform/text.h"

namespace {

// The cast matters where char is signed: byte 0xC0 would otherwise be -64, turn into a huge index
// and make bitset::test throw.
bool In(const TSysCharSet& set, char c) { return set.test(static_cast<unsigned char>(c)); }

// A zero or negative count gives an empty string; the padding functions rely on this when the text
// is already long enough.
std::string Repeat(std::string_view s, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += s;
  return out;
}

const TSysCharSet& WordDelimiters() {
  static const TSysCharSet set = [] {
    TSysCharSet s = CharSet("\n\r \"%'()*+,-./:;<=>[\\]{|}");
    // CharSet receives the literal as a string_view, which ends before its terminating zero, so #0
    // has to be added separately.
    s.set(0);
    return s;
  }();
  return set;
}

struct ColorName {
  const char* Name;
  TColor Value;
};

// The top bit marks a system colour, so as a signed TColor these values are negative. The index is
// or-ed into the low bits: index 5 gives 0x80000005.
constexpr TColor kSystemColor = static_cast<TColor>(0x80000000u);

// The platform's colour names: the fixed colours, then the system colours.
constexpr ColorName kColors[] = {
    {"clBlack", 0x000000}, {"clMaroon", 0x000080}, {"clGreen", 0x008000}, {"clOlive", 0x008080},
    {"clNavy", 0x800000}, {"clPurple", 0x800080}, {"clTeal", 0x808000}, {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF}, {"clLime", 0x00FF00}, {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000}, {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00}, {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
    {"clNone", 0x1FFFFFFF}, {"clDefault", 0x20000000},
    {"clScrollBar", kSystemColor | 0}, {"clBackground", kSystemColor | 1},
    {"clActiveCaption", kSystemColor | 2}, {"clInactiveCaption", kSystemColor | 3},
    {"clMenu", kSystemColor | 4}, {"clWindow", kSystemColor | 5}, {"clWindowFrame", kSystemColor | 6},
    {"clMenuText", kSystemColor | 7}, {"clWindowText", kSystemColor | 8},
    {"clCaptionText", kSystemColor | 9}, {"clActiveBorder", kSystemColor | 10},
    {"clInactiveBorder", kSystemColor | 11}, {"clAppWorkSpace", kSystemColor | 12},
    {"clHighlight", kSystemColor | 13}, {"clHighlightText", kSystemColor | 14},
    {"clBtnFace", kSystemColor | 15}, {"clBtnShadow", kSystemColor | 16},
    {"clGrayText", kSystemColor | 17}, {"clBtnText", kSystemColor | 18},
    {"clInactiveCaptionText", kSystemColor | 19}, {"clBtnHighlight", kSystemColor | 20},
    {"cl3DDkShadow", kSystemColor | 21}, {"cl3DLight", kSystemColor | 22},
    {"clInfoText", kSystemColor | 23}, {"clInfoBk", kSystemColor | 24},
    {"clHotLight", kSystemColor | 26}, {"clGradientActiveCaption", kSystemColor | 27},
    {"clGradientInactiveCaption", kSystemColor | 28}, {"clMenuHighlight", kSystemColor | 29},
    {"clMenuBar", kSystemColor | 30},
};

}  // namespace

TSysCharSet CharSet(std::string_view chars) {
  TSysCharSet s;
  for (char c : chars) s.set(static_cast<unsigned char>(c));
  return s;
}

// ---- characters and padding ---------------------------------------------------

int CharCount(char C, std::string_view S) { return static_cast<int>(std::count(S.begin(), S.end(), C)); }

bool HasCharInSet(std::string_view S, const TSysCharSet& Chars) {
  return std::any_of(S.begin(), S.end(), [&](char c) { return In(Chars, c); });
}

// The result keeps the order of the remaining characters; an empty set returns S unchanged.
std::string DeleteChars(std::string_view S, const TSysCharSet& Chars) {
  std::string out;
  for (char c : S)
    if (!In(Chars, c)) out += c;
  return out;
}

std::string DeleteSpaces(std::string_view S) { return DeleteChars(S, CharSet(" ")); }

std::string CopyUntilChars(std::string_view S, const TSysCharSet& Chars) {
  size_t i = 0;
  while (i < S.size() && !In(Chars, S[i])) ++i;
  return std::string(S.substr(0, i));
}

std::string StrRight(std::string_view S, int Count) {
  if (Count <= 0) return {};
  size_t n = static_cast<size_t>(Count);
  // The length test comes before the subtraction, which is unsigned and would wrap for a Count
  // above the size.
  return std::string(n >= S.size() ? S : S.substr(S.size() - n));
}

std::string TrimSetChars(std::string_view S, const TSysCharSet& Left, const TSysCharSet& Right) {
  // b and e delimit the part that stays, as a half-open range. The right scan stops at b, so a
  // text made up wholly of Left characters gives an empty result.
  size_t b = 0, e = S.size();
  while (b < e && In(Left, S[b])) ++b;
  while (e > b && In(Right, S[e - 1])) --e;
  return std::string(S.substr(b, e - b));
}

std::string PadLeft(std::string_view Text, int Len, std::string_view FillChar) {
  std::string t = Trim(Text);
  // The size is cast to int so that a text longer than Len gives a negative count, not a wrapped
  // one. Len counts repetitions, so a longer filler overshoots it: "7" with Len 3 and "ab" gives
  // "abab7".
  return Repeat(FillChar, Len - static_cast<int>(t.size())) + t;
}

std::string PadRight(std::string_view Text, int Len, std::string_view FillChar) {
  std::string t = Trim(Text);
  return t + Repeat(FillChar, Len - static_cast<int>(t.size()));
}

std::string PadCenter(std::string_view Text, int Len, std::string_view FillChar) {
  std::string t = Trim(Text);
  // The division drops an odd remainder, so the result can be one short of Len: "abc" with Len 8
  // gets (8 - 3) / 2 = 2 fillers on each side, 7 characters in all.
  int n = (Len - static_cast<int>(t.size())) / 2;
  if (n <= 0) return t;
  std::string fill = Repeat(FillChar, n);
  return fill + t + fill;
}

std::string DupeString(std::string_view Text, int Count) { return Repeat(Text, Count); }

std::string CutCharsNotInRange(std::string_view S, int AllowedStart, int AllowedEnd) {
  std::string out;
  for (char c : S) {
    // Codes run from 0 to 255 through the unsigned cast, and both bounds are inclusive. A start
    // above the end keeps nothing here, while CutCharsInRange then keeps everything.
    int code = static_cast<unsigned char>(c);
    if (code >= AllowedStart && code <= AllowedEnd) out += c;
  }
  return out;
}

std::string CutCharsInRange(std::string_view S, int RangeStart, int RangeEnd) {
  std::string out;
  for (char c : S) {
    int code = static_cast<unsigned char>(c);
    if (code < RangeStart || code > RangeEnd) out += c;
  }
  return out;
}

std::string Ansi2Oem(std::string_view Value) { return AnsiToOem(Value); }
std::string Oem2Ansi(std::string_view Value) { return OemToAnsi(Value); }

std::string FormatFloatEh(const std::string& Format, const std::string& DecimalSeparator,
                          const std::string& ThousandSeparator, double Value) {
  // A copy of the settings does what swapping the global ones would, and
  // cannot leave them changed.
  TFormatSettings fs = FormatSettings();
  if (DecimalSeparator.size() == 1) fs.DecimalSeparator = DecimalSeparator[0];
  if (ThousandSeparator.size() == 1) fs.ThousandSeparator = ThousandSeparator[0];
  return FormatFloat(Format, Value, fs);
}

std::string StrToXML(std::string_view S, bool) {
  std::string out;
  for (char c : S) {
    switch (c) {
      case '\n': case '\r': case '"': case '&': case '<': case '>':
        // Each source character is examined once and the output is not scanned again, so the '&'
        // written here is not escaped a second time: "<" becomes "&#60;".
        out += "&#" + std::to_string(static_cast<int>(c)) + ";";
        break;
      default: out += c;
    }
  }
  return out;
}

std::string GetWordAtPos(std::string_view Text, int Position) {
  // A position below 1 would index before the start of Text in the scans below.
  if (Position < 1) return {};
  const TSysCharSet& delims = WordDelimiters();
  const int len = static_cast<int>(Text.size());
  int last = Position;  // one past the word, 1-based
  while (last <= len && !In(delims, Text[last - 1])) ++last;
  // A position past the end starts from len + 1 and so finds a word that ends the text. With
  // "select name", position 9 gives first 8 and last 12, hence "name"; position 7, the blank,
  // gives "select" because the left scan starts one character before it.
  int first = std::min(Position, len + 1);  // the word's first character, 1-based
  while (first > 1 && !In(delims, Text[first - 2])) --first;
  return first < last ? std::string(Text.substr(first - 1, last - first)) : std::string();
}

std::string ExtractOraMessage(std::string_view S) {
  std::string s(S);
  if (s.starts_with("ORA-")) s = Copy(s, Pos(" ", s) + 1, static_cast<int>(s.size()));
  int p = Pos("ORA-", s);
  // A code at the very start is not cut, which would leave nothing: "ORA-20001: ORA-06512: x"
  // first becomes "ORA-06512: x", then p is 1 and that text is returned.
  if (p > 1) s = Copy(s, 1, p - 1);
  return s;
}

TColor StrToColorDef(const std::string& S, TColor Default) {
  std::string s = Trim(S);
  if (s.empty()) return Default;
  // Names are tried before numbers, in a linear search that ignores case.
  for (const ColorName& c : kColors)
    if (SameText(s, c.Name)) return c.Value;
  int32_t value;
  return TryStrToInt(s, value) ? value : Default;
}

// ---- lists and texts ----------------------------------------------------------

std::string StringsToText(const TStrings* Strings, const std::string& Delim) {
  std::string out;
  if (!Strings) return out;
  for (Integer i = 0; i < Strings->Count(); ++i) out += Strings->Strings(i) + Delim;
  return out;
}

void TextToStrings(const std::string& Text, TStrings* Strings, const std::string& Delimiter, bool Append) {
  if (!Strings) return;
  Strings->BeginUpdate();
  try {
    if (!Append) Strings->Clear();
    // An empty delimiter would be found at start each time without moving it on, so the loop would
    // not end. The list has still been cleared by then unless Append is set.
    if (!Delimiter.empty()) {
      size_t start = 0;
      // Two delimiters in a row give an empty piece: "a||b|c" adds "a", "" and "b", and "c" is
      // left out because no delimiter follows it.
      for (size_t p; (p = Text.find(Delimiter, start)) != std::string::npos; start = p + Delimiter.size())
        Strings->Add(Text.substr(start, p - start));
    }
  } catch (...) {
    // The bracket has to be closed on failure too, or the list would stay in its updating state.
    Strings->EndUpdate();
    throw;
  }
  Strings->EndUpdate();
}

// Lines are removed from the end until one has visible text, so blank lines between others stay. A
// wholly blank text ends up with no lines.
std::string DeleteTrailingBlankLines(const std::string& S) {
  TStringList lines;
  lines.SetText(S);
  while (lines.Count() > 0 && Trim(lines[lines.Count() - 1]).empty()) lines.Delete(lines.Count() - 1);
  return lines.Text();
}

void SplitTextAtSeparatorLines(const std::string& Text, const std::string& Separator, TStrings* List) {
  if (!List) return;
  TStringList lines;
  lines.SetText(Text);
  std::string block;
  for (Integer i = 0; i < lines.Count(); ++i) {
    const std::string line = lines[i];
    // The whole trimmed line has to match, so with "GO" the line " go " separates blocks while
    // "GOTO" does not.
    if (SameText(Trim(line), Separator)) {
      List->Add(block);
      block.clear();
    } else if (Trim(block).empty()) {
      // A block that is still blank is replaced, not extended, which is how leading blank lines
      // vanish. The lines "", "select 1", "GO", "GO" add "select 1" and then an empty block.
      block = line;
    } else {
      block += "\r\n" + line;
    }
  }
  if (!Trim(block).empty()) List->Add(block);
}

void SplitScriptOnGO(const std::string& Text, TStrings* List) { SplitTextAtSeparatorLines(Text, "GO", List); }

void ClearObjectList(TList* List, bool Careful) {
  if (!List) return;
  // Take every entry out first: an owning list would free its objects again,
  // and a component list drops dying components by itself.
  std::vector<TObject*> objects;
  objects.reserve(static_cast<size_t>(List->Count()));
  while (List->Count() > 0) {
    Pointer p = List->Items(List->Count() - 1);
    if (p) {
      // The list stores untyped pointers, so every entry has to be a TObject; deleting anything
      // else through this cast is undefined.
      objects.push_back(static_cast<TObject*>(p));
      List->Extract(p);
    } else {
      // A null entry has no object to free and is removed by its index.
      List->Delete(List->Count() - 1);
    }
  }
  // objects holds the last entry first, which is the careful order.
  if (!Careful) std::reverse(objects.begin(), objects.end());
  // The set holds addresses only and never reads through them. insert reports false for a repeated
  // pointer, so that object is not deleted twice.
  std::unordered_set<TObject*> freed;
  for (TObject* obj : objects)
    if (freed.insert(obj).second) delete obj;
}

Cardinal GetTickDiff(Cardinal Start, Cardinal Finish) {
  if (Finish >= Start) return Finish - Start;
  return (0xFFFFFFFFu - Start) + Finish;
}

// ---- templates ----------------------------------------------------------------

std::string ReplaceTemplateTags(const std::string& Text, const TTemplateLookup& Lookup) {
  // This early return also means that '>' is plain text when there is no '<' at all: "a > b" comes
  // back unchanged, while "<x> > b" raises at the second '>'.
  if (Text.find('<') == std::string::npos) return Text;
  std::string out, name;
  bool inside = false;
  for (char c : Text) {
    if (c == '<') {
      if (inside) throw Exception(Format(RU("Не закрытая вставка в строке \"%s\"."), {Text}));
      inside = true;
      name.clear();
    } else if (c == '>') {
      if (!inside) throw Exception(Format(RU("Не открытая вставка в строке \"%s\"."), {Text}));
      inside = false;
      // An empty Lookup counts as a failed search; calling it would throw bad_function_call
      // instead of the message below.
      std::string value;
      if (!Lookup || !Lookup(name, value))
        throw Exception(Format(RU("Не найдено значение вставки \"%s\" при обработке строки \"%s\"."), {name, Text}));
      // The value goes straight to the output and is not scanned, so a "<name>" inside it stays as
      // it is.
      out += value;
    } else if (inside) {
      name += c;
    } else {
      out += c;
    }
  }
  return out;
}
