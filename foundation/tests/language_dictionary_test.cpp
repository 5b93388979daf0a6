/*
 * Checks how LocalizeMessage picks a text out of a message with language and label markers, how
 * TLanguageDictionary is filled, and how the helpers of TJ3Log end in Write. Captions come from
 * Add, from lines, from a registered server loader or from a .lng file beside the program. Given a
 * session, Load asks the loader first and turns to the file when there is no loader or it returns
 * false. The loading test works with real files and the process-wide loader, and clears both away
 * at its end.
 */
#include "foundation/language_dictionary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <stdexcept>

#include "foundation/log_sink.h"
#include "platform/string_list.h"
#include "platform/text.h"

namespace {

// A dictionary of the language, without a dictionary file.
std::unique_ptr<TLanguageDictionary> Dictionary(const std::string& language) {
  auto d = std::make_unique<TLanguageDictionary>();
  // Loading a name that has no file sets Language and adds no captions. The suffix remains part of
  // the language until another Load replaces it. An empty argument skips the load, so Language
  // stays empty.
  if (!language.empty()) d->Load(nullptr, language + "-no-file");
  return d;
}

// Returns the folder of the running executable with its closing slash. readlink adds no
// terminator, so the string is built from the returned length. If it fails, the path is empty,
// rfind gives npos, and npos + 1 wraps to 0, which yields an empty string.
std::string ProgramDir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path(buf, static_cast<size_t>(n > 0 ? n : 0));
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

TEST(LocalizeMessage, MarkersLabelsAndLanguages) {
  auto en = Dictionary("EN");
  auto de = Dictionary("DE");
  auto none = Dictionary("");
  en->Load(nullptr, "EN");  // Language is "EN" again (no file for it either)
  // All three dictionaries get the same captions, so the cases differ only by language.
  for (auto* d : {en.get(), de.get(), none.get()}) {
    d->Add("ERR_SAVE", RU("Ошибка сохранения"));
    d->Add("lbl p1", "whole label");
  }
  const std::string doc = RU("Документ: [EN=Document: ");
  // The blank after the label belongs to the tail: 1 + 101 characters are cut to 100, which leaves
  // the blank and 99 x's.
  const std::string tail101 = std::string(101, 'x');
  // The order of choice is the marker of the dictionary's language, then the whole label text,
  // then the label up to its first blank with the rest appended, and last the text before the
  // first marker. A label ends at the next bracket, as in "[L=ERR_SAVE[EN=". The "#E" prefix
  // vanishes when a caption or translation replaces the text, but "#W" stays when the label is
  // empty.
  struct { const TLanguageDictionary* dict; std::string msg, want; } cases[] = {
      {en.get(), doc, "Document: "},
      {de.get(), doc, RU("Документ: ")},  // no marker of this language: the Russian part
      {none.get(), RU("Без скобок"), RU("Без скобок")},
      {none.get(), doc, RU("Документ: ")},
      {none.get(), RU("Текст [=Other [EN=x"), "Other "},  // an empty language's marker is "[="
      {en.get(), RU("Рус [DE=Deu [EN=Eng [L=ERR_SAVE"), "Eng "},  // the language marker comes first
      {en.get(), RU("#EОшибка [L=err_save"), RU("Ошибка сохранения")},  // the caption alone, case ignored
      {en.get(), RU("#EОшибка [L=ERR_SAVE[EN=Save error"), "Save error"},
      {de.get(), RU("#EОшибка [L=ERR_SAVE[EN=Save error"), RU("Ошибка сохранения")},
      {en.get(), RU("Текст [L=lbl p1"), "whole label"},  // label and parameters together
      {en.get(), RU("Текст [L=lbl p2 p3"), RU("Текст ") + " p2 p3"},
      {en.get(), RU("Текст [L=unknown"), RU("Текст ")},
      {en.get(), "Error in lbl [L=lbl 5", "Error in lbl  5"},  // the parameters follow the label in its marker
      {en.get(), "T [L=lbl " + tail101, "T  " + std::string(99, 'x')},  // the tail is cut to 100
      {en.get(), "#W [L=", "#W "},
      {en.get(), "", ""},
  };
  for (auto& c : cases) EXPECT_EQ(LocalizeMessage(c.msg, *c.dict), c.want) << c.msg;
}

// Holds only as long as nothing in this process has loaded the global dictionary earlier; the
// other tests here use instances of their own.
TEST(LanguageDictionary, GlobalInstanceStartsEmpty) {
  EXPECT_EQ(LanguageDictionary().Language(), "");
  EXPECT_EQ(LocalizeMessage(RU("Документ: [EN=Document: ")), RU("Документ: "));
  EXPECT_EQ(&LanguageDictionary(), &LanguageDictionary());
}

TEST(LanguageDictionary, AddFindAndLines) {
  TLanguageDictionary d;
  d.Add("A", "1");
  d.Add("a", "2");  // the same label
  std::string caption;
  ASSERT_TRUE(d.Find(RU("a"), caption));
  EXPECT_EQ(caption, "2");
  EXPECT_EQ(d.Count(), 1);
  d.Add(RU("Ярлык"), "3");
  // Case is ignored for Cyrillic labels as well as for Latin ones.
  EXPECT_TRUE(d.Find(RU("ЯРЛЫК"), caption));

  TStringList lines;
  // A line is split at its first "=", so the caption of "two" keeps the second one. A line without
  // "=" is a label with an empty caption, and "=empty" counts as an entry too, which makes four.
  lines.SetText("one=1\r\ntwo=2=b\r\nbare\r\n=empty\r\n");
  d.LoadFromStrings(&lines);
  EXPECT_EQ(d.Count(), 4);
  EXPECT_TRUE(d.Find("two", caption));
  EXPECT_EQ(caption, "2=b");
  EXPECT_TRUE(d.Find("bare", caption));
  EXPECT_EQ(caption, "");
  EXPECT_FALSE(d.Find("A", caption));  // loading replaces the contents
}

TEST(LanguageDictionary, LoadsFromServerOrFileBesideTheProgram) {
  const std::string dir = ProgramDir() + "locale/";
  // The process id keeps test runs that go on at the same time from sharing a file.
  const std::string lang = "t" + std::to_string(getpid());
  mkdir(dir.c_str(), 0755);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before Load reads it.
  std::ofstream(dir + lang + ".lng", std::ios::binary) << "hello=" << RU("Привет") << "\r\nbare\r\n";

  TLanguageDictionary d;
  TObject session;
  std::string caption;
  d.Load(&session, lang);  // no loader registered: the file
  EXPECT_EQ(d.Language(), lang);
  ASSERT_TRUE(d.Find("HELLO", caption));
  EXPECT_EQ(caption, RU("Привет"));
  EXPECT_TRUE(d.Find("bare", caption));

  std::string askedFor;
  int mode = 0;  // 0 connected, 1 failing, 2 not connected
  // The lambda refers to locals of this test, so it has to be unregistered before the test
  // returns.
  SetDictionaryServerLoader([&](TObject* s, const std::string& language, TDictionaryRows& rows) {
    EXPECT_EQ(s, &session);
    askedFor = language;
    if (mode == 1) throw std::runtime_error("query failed");
    if (mode == 2) return false;
    rows = {{"server", "S"}};
    return true;
  });
  // The rows replace the earlier contents, which is why "hello" is gone afterwards.
  d.Load(&session, "");  // keeps the language
  EXPECT_EQ(askedFor, lang);
  EXPECT_TRUE(d.Find("server", caption));
  EXPECT_FALSE(d.Find("hello", caption));
  // A loader that throws does not lead to the file: "server" would be missing if the file had been
  // read.
  mode = 1;
  d.Load(&session, "");  // errors are swallowed and change nothing
  EXPECT_TRUE(d.Find("server", caption));
  mode = 2;
  d.Load(&session, "");  // not connected: the file again
  EXPECT_TRUE(d.Find("hello", caption));
  mode = 0;
  d.Load(nullptr, "");  // no session: the file
  EXPECT_TRUE(d.Find("hello", caption));
  SetDictionaryServerLoader(nullptr);

  // A language without a file, or one that would lead out of the folder, leaves the contents.
  std::ofstream(ProgramDir() + "escape.lng") << "escaped=1\r\n";
  for (const char* other : {"zz-none", "../escape"}) {
    d.Load(nullptr, other);
    EXPECT_EQ(d.Language(), other);
    EXPECT_TRUE(d.Find("hello", caption)) << other;
  }
  std::remove((ProgramDir() + "escape.lng").c_str());
  std::remove((dir + lang + ".lng").c_str());
  rmdir(dir.c_str());
}

TEST(J3Log, BaseWritesNothingAndWrappersPassTheirKind) {
  TJ3Log base;
  base.Error("m", "s");
  base.Info("m", "s", "d");
  base.Warning("m", "s");
  base.Success("m", "s");

  // Overriding Write alone is enough to receive all four kinds. A detail that is left out arrives
  // as an empty string.
  struct Recorder : TJ3Log {
    std::vector<std::tuple<TLogEventType, std::string, std::string, std::string>> got;
    void Write(TLogEventType t, const std::string& m, const std::string& s, const std::string& d) override {
      got.emplace_back(t, m, s, d);
    }
  } log;
  log.Info("i", "src");
  log.Warning("w", "src", "why");
  log.Error("e", "src");
  log.Success("ok", "");
  ASSERT_EQ(log.got.size(), 4u);
  EXPECT_EQ(log.got[0], std::make_tuple(evtInformation, std::string("i"), std::string("src"), std::string()));
  EXPECT_EQ(std::get<0>(log.got[1]), evtWarning);
  EXPECT_EQ(std::get<3>(log.got[1]), "why");
  EXPECT_EQ(std::get<0>(log.got[2]), evtError);
  EXPECT_EQ(std::get<0>(log.got[3]), evtSuccess);
}
