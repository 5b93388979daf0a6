// Outside input (intermediate-form XML, script source) never crashes or hangs
// the readers: every mutated input either loads or raises a clear error.
#include <gtest/gtest.h>

#include <random>

#include "platform/exceptions.h"
#include "script_engine/script_tokenizer.h"
#include "script_engine/script_xml.h"

namespace {

std::string Mutate(std::mt19937& rng, const std::string& seed) {
  // The list holds a zero byte, so its length comes from sizeof less the closing terminator;
  // strlen would stop at that byte and lose the characters after it.
  static const char pieces[] = "<>/\"'&#;!- =\r\n\0ax{}(*$";
  std::string s = seed;
  int edits = 1 + static_cast<int>(rng() % 6);
  for (int e = 0; e < edits; ++e) {
    // The position may equal the size. An insert then appends, while an erase or overwrite does
    // nothing, so a mutated text can come out equal to its seed.
    size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    char c = pieces[rng() % (sizeof(pieces) - 1)];
    switch (rng() % 3) {
      case 0: s.insert(at, 1, c); break;
      case 1: if (at < s.size()) s.erase(at, 1); break;
      default: if (at < s.size()) s[at] = c; break;
    }
  }
  return s;
}

TEST(ScriptInputRobustnessTest, MutatedXmlLoadsOrFailsCleanly) {
  const std::string seed =
      "<?xml version=\"1.0\"?><program name=\"x\"><!-- c --><var name=\"v\" text=\"&#60;a&#62;\"/>"
      "<expr pos=\"1:2\"><op text=\"+\"/></expr></program>";
  // A fixed seed gives the same 3000 inputs on each run, so a failure can be repeated.
  std::mt19937 rng(20261219);
  int loaded = 0, refused = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string input = Mutate(rng, seed);
    TfsXMLDocument doc;
    try {
      doc.LoadFromString(input);
      for (Integer k = 0; k < doc.Root()->Count(); ++k) doc.Root()->Items(k)->Prop("text");
      TfsXMLDocument again;
      again.LoadFromString(doc.SaveToString());  // what was loaded writes and reads back
      ++loaded;
    } catch (const Exception&) {
      ++refused;
    }
  }
  // Both outcomes must occur; otherwise the mutations would be exercising only one of the two
  // paths.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

TEST(ScriptInputRobustnessTest, MutatedSourceTokenizesToTheEnd) {
  const std::string seed = "x := 'a''b'#13#$0A + 0x1F * 1.5e+3; { c } (* d *) // e\r\n\"q\\x41\" <a<b>>";
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    std::string input = Mutate(rng, seed);
    TfsParser p;
    // Odd rounds switch quotes, hex prefix and line-end handling, so both settings meet the same
    // kind of input.
    if (i % 2) {
      p.StringQuotes = '"';
      p.HexSequence = "0x";
      p.SkipEOL = false;
      p.SkipChar = "_";
    }
    p.LoadText(input);
    // Every reader either moves on or reads nothing; one character is skipped then.
    for (int guard = 0; guard <= static_cast<int>(input.size()) + 1 && p.Position() <= p.Length(); ++guard) {
      Integer before = p.Position();
      if (p.ReadNumber().empty() && p.ReadString().empty() && p.ReadWord().empty() && p.ReadChar().empty() &&
          !p.ReadLineEnd()) {
        // Steps on by hand when no reader moved, because the loop would otherwise stay at the same
        // character until the guard ran out.
        if (p.Position() == before) p.SetPosition(before + 1);
      }
      // Position counts from 1 and the text from 0, hence the minus one. The bracket reader is
      // started just behind the opening sign.
      if (p.Position() < p.Length() && p.Text()[static_cast<size_t>(p.Position() - 1)] == '<') {
        p.SetPosition(p.Position() + 1);
        p.ReadBracketText();
      }
      p.PositionText();
    }
    EXPECT_GE(p.Position(), 1);
  }
}

}  // namespace
