// The SAX parser component: sources, the events and their texts, attribute
// lists, location, failures, and what it never reads.
#include "documents/sax_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "platform/streams.h"
#include "platform/text.h"

// Drives TSAXParser over strings, streams and files and checks what its callbacks report. Recorder
// turns the events into lines of text, so a whole parse can be compared as one list; tests about
// attribute lists, positions or errors set their own handlers on a bare parser. A source is
// assigned first, then Parse runs the callbacks before it returns or throws, so results are read
// straight after it. The last test feeds the corpus files to the fuzz entry point declared here.
extern "C" int SaxFuzzTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every event as one line of text.
struct Recorder {
  TSAXParser P{nullptr};
  std::vector<std::string> Log;
  // The handlers capture this, so a Recorder must stay where it was built: a copy's handlers would
  // still write to the first object's Log.
  Recorder() {
    P.OnStartDocument = [this] { Log.push_back("doc"); };
    P.OnEndDocument = [this] { Log.push_back("/doc"); };
    P.OnStartElement = [this](const std::string& ns, const std::string& local, const std::string& q,
                              TSXPAttributeList* a) {
      // The namespace is added only when there is one and the local name only when it differs from
      // the qualified one, so p:a in urn:x gives "<p:a{urn:x}(a)" and a plain a gives "<a".
      std::string s = "<" + q + (ns.empty() ? "" : "{" + ns + "}") + (local != q ? "(" + local + ")" : "");
      for (Integer i = 0; i < a->Count(); ++i)
        s += " " + a->Items(i)->QName + "=" + a->Items(i)->Value + ":" + a->Items(i)->AttType;
      Log.push_back(s + ">");
    };
    P.OnEndElement = [this](const std::string&, const std::string&, const std::string& q) { Log.push_back("</" + q); };
    P.OnCharacters = [this](const std::string& s) { Log.push_back("'" + s + "'"); };
    P.OnSkippedEntity = [this](const std::string& s) { Log.push_back("skip " + s); };
    P.OnComment = [this](const std::string& s) { Log.push_back("!" + s); };
    P.OnStartCDATA = [this] { Log.push_back("[["); };
    P.OnEndCDATA = [this] { Log.push_back("]]"); };
    P.OnStartDTD = [this](const std::string& n, const std::string& pub, const std::string& sys) {
      Log.push_back("dtd " + n + " " + pub + " " + sys);
    };
    P.OnEndTDT = [this] { Log.push_back("/dtd"); };
    P.OnFatalError = [this](Integer l, Integer c, const std::string& m) {
      // The message is reduced to a "+msg" mark, which keeps the tests free of the parser's exact
      // wording.
      Log.push_back("fatal " + std::to_string(l) + ":" + std::to_string(c) + (m.empty() ? "" : " +msg"));
    };
  }
  std::vector<std::string> Run(const std::string& xml) {
    // Log is not cleared here, so a second Run on the same Recorder appends to the first unless
    // the caller empties it.
    P.XMLString = xml;
    P.Parse();
    return Log;
  }
};

TEST(SAXParser, EventsOfAString) {
  Recorder r;
  EXPECT_THAT(r.Run("<?xml version='1.0' encoding='windows-1251'?><a x='1'><b>A&amp;B</b><!--c-->"
                    "<![CDATA[<i>]]></a>"),
              ElementsAre("doc", "<a x=1:CDATA>", "<b>", "'A&B'", "</b", "!c", "[[", "'<i>'", "]]", "</a", "/doc"));
}

TEST(SAXParser, NamesTextsAndDeclarations) {
  struct Case {
    const char* name;
    std::string xml;
    std::vector<std::string> log;
  };
  // In the entity case the value x&#38;#38;y is expanded twice: declaring e leaves x&#38;y, and
  // using it gives x&y. With &#65; as A, the whole content arrives as the single text 1x&y2A. The
  // namespace case also shows that xmlns declarations are not listed among the attributes.
  const std::vector<Case> cases = {
      {"prefixes and namespaces", "<p:a xmlns:p='urn:x' p:id='1'/>",
       {"doc", "<p:a{urn:x}(a) p:id=1:CDATA>", "</p:a", "/doc"}},
      {"Cyrillic stays", RU("<а б='в'>г</а>"),
       {"doc", RU("<а б=в:CDATA>"), RU("'г'"), RU("</а"), "/doc"}},
      {"types from declarations, references in one text",
       "<!DOCTYPE a [<!ATTLIST a id ID #IMPLIED><!ENTITY e 'x&#38;#38;y'>]><a id='k'>1&e;2&#65;</a>",
       {"doc", "dtd a  ", "/dtd", "<a id=k:ID>", "'1x&y2A'", "</a", "/doc"}},
      {"an entity with markup expands", "<!DOCTYPE a [<!ENTITY r '<b>in</b>'>]><a>&r;</a>",
       {"doc", "dtd a  ", "/dtd", "<a>", "<b>", "'in'", "</b", "</a", "/doc"}},
  };
  for (const Case& c : cases) {
    Recorder r;
    EXPECT_EQ(r.Run(c.xml), c.log) << c.name;
  }
}

TEST(SAXParser, TheStringWinsOverTheFileAndStreamsAndFilesParse) {
  // The process id in the directory name keeps test processes running at the same time from
  // sharing files.
  const fs::path dir = fs::temp_directory_path() / ("sax_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "doc.xml";
  // Byte C0 is the Cyrillic capital А in windows-1251, so the text expected below proves that the
  // declared encoding was used.
  std::ofstream(file) << "<?xml version='1.0' encoding='windows-1251'?><f>\xc0</f>";
  {
    Recorder r;
    r.P.XMLSource = file.string();
    EXPECT_THAT(r.Run("<s/>"), ElementsAre("doc", "<s>", "</s", "/doc"));
  }
  {
    Recorder r;
    r.P.XMLSource = file.string();
    r.P.Parse();
    EXPECT_THAT(r.Log, ElementsAre("doc", "<f>", "'" + RU("А") + "'", "</f", "/doc"));
    EXPECT_EQ(r.P.SystemID(), file.string());
  }
  {
    // A character beyond the page arrives as "?".
    Recorder r;
    // With no declaration the bytes are read as UTF-8: a check mark, which the page lacks, and
    // then Я, which it has.
    TStringStream s("<m>1\xe2\x9c\x93\xd0\xaf</m>");
    r.P.XMLStream = &s;
    r.P.Parse();
    EXPECT_THAT(r.Log, ElementsAre("doc", "<m>", "'1?" + RU("Я") + "'", "</m", "/doc"));
  }
  {
    TSAXParser p(nullptr);
    p.XMLSource = (dir / "missing.xml").string();
    EXPECT_THROW(p.Parse(), ESAXParser);
    // An address with a network scheme is refused with a different exception from the one for a
    // file that cannot be found.
    p.XMLSource = "http://127.0.0.1:1/x.xml";
    EXPECT_THROW(p.Parse(), ENotSupportedException);
  }
  fs::remove_all(dir);
}

TEST(SAXParser, AttributeLists) {
  TSAXParser p(nullptr);
  std::vector<std::string> seen;
  TSXPAttributeList* kept = nullptr;
  p.OnStartElement = [&](const std::string&, const std::string& local, const std::string&, TSXPAttributeList* a) {
    kept = a;
    // The lookup ignores letter case and goes by local name, so "ID" finds both id and n:id; it
    // returns null when the element has no such attribute.
    TSXPAttribute* id = a->GetItem("ID");
    seen.push_back(local + (id ? "=" + id->Value + "(" + id->QName + ")" : ":nil"));
  };
  p.XMLString = "<r><a/><b id='1'/><c xmlns:n='u' n:id='2'/></r>";
  p.Parse();
  EXPECT_THAT(seen, ElementsAre("r:nil", "a:nil", "b=1(id)", "c=2(n:id)"));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->Count(), 0) << "the list is emptied after its event";
  EXPECT_TRUE(kept->InheritsFrom(TList::StaticClass()));

  // A handler may rearrange the list or put in what it likes: GetItem
  // keeps to the list's order and to the parser's own attributes, and
  // the attributes are freed all the same.
  TObject foreign;
  // The list starts as k=1, n:k=2, m:k=3. The exchange puts n:k first, the deletion drops m:k, and
  // the foreign object brings the count back to 3. GetItem("k") now meets n:k first, so "2" and
  // "3" make "23". The foreign object lives on the stack, so the parser must not free it along
  // with its own attributes.
  p.OnStartElement = [&](const std::string&, const std::string&, const std::string&, TSXPAttributeList* a) {
    a->Exchange(0, 1);
    a->Delete(2);
    static_cast<TList*>(a)->Add(&foreign);
    seen.push_back(a->GetItem("k")->Value + std::to_string(a->Count()));
  };
  seen.clear();
  p.XMLString = "<r k='1' n:k='2' m:k='3' xmlns:n='u' xmlns:m='v'/>";
  p.Parse();
  EXPECT_THAT(seen, ElementsAre("23"));
}

TEST(SAXParser, LocationFollowsOnlyWhenAsked) {
  for (bool update : {false, true}) {
    TSAXParser p(nullptr);
    p.UpdateLocation = update;
    std::vector<std::string> at;
    p.OnStartElement = [&](const std::string&, const std::string& l, const std::string&, TSXPAttributeList*) {
      at.push_back(l + std::to_string(p.Line()) + "," + std::to_string(p.Column()));
    };
    p.XMLString = "<a>\n  <b/></a>";
    p.Parse();
    if (update) {
      ASSERT_EQ(at.size(), 2u);
      // Only the element and its line are compared; the column is left open.
      EXPECT_EQ(at[1].substr(0, 2), "b2");
    } else {
      EXPECT_THAT(at, ElementsAre("a0,0", "b0,0"));
    }
  }
}

// The error events carry their own position; Line and Column stay where
// the last content event left them (0 when there was none).
TEST(SAXParser, ErrorEventsDoNotMoveTheLocation) {
  TSAXParser p(nullptr);
  p.UpdateLocation = true;
  std::vector<std::string> seen;
  auto record = [&](const char* kind) {
    // The kind is captured by value because it is a parameter of the outer lambda and is gone once
    // record returns, while p and seen outlive both handlers.
    return [&, kind](Integer l, Integer c, const std::string&) {
      seen.push_back(std::string(kind) + " " + std::to_string(l) + ":" + std::to_string(c) + " at " +
                     std::to_string(p.Line()) + "," + std::to_string(p.Column()));
    };
  };
  p.OnError = record("error");
  p.OnFatalError = record("fatal");
  p.XMLString = "<a>\n\n<n:b/>\n</a>";  // an undeclared prefix: recoverable
  p.Parse();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].substr(0, 8), "error 3:") << seen[0];
  EXPECT_THAT(seen[0], ::testing::EndsWith(" at 0,0"));

  seen.clear();
  // An empty handler is enough to make the location move: the first parse had none and stayed at
  // 0,0 although <a> had been read.
  p.OnStartElement = [&](const std::string&, const std::string&, const std::string&, TSXPAttributeList*) {};
  p.XMLString = "<a>\n<b>\n\n</a>";
  EXPECT_THROW(p.Parse(), ESAXParser);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].substr(0, 8), "fatal 4:") << seen[0];
  EXPECT_THAT(seen[0], ::testing::HasSubstr(" at 2,")) << "where <b> was read";
}

TEST(SAXParser, FailuresRaiseESAXParser) {
  {
    TSAXParser p(nullptr);
    // An exception from a handler does not reach the caller as thrown: Parse ends with ESAXParser
    // and a general text in which "stop" does not appear.
    p.OnStartElement = [](const std::string&, const std::string&, const std::string&, TSXPAttributeList*) {
      throw Exception("stop");
    };
    p.XMLString = "<a><b/></a>";
    try {
      p.Parse();
      FAIL();
    } catch (const ESAXParser& e) {
      EXPECT_STREQ(e.what(), "Error <80004005> parsing string");
    }
  }
  {
    Recorder r;
    EXPECT_THROW(r.Run("<a><b></a>"), ESAXParser);
    ASSERT_GE(r.Log.size(), 3u);
    // The fatal event comes before the exception, so it is the last thing logged.
    EXPECT_EQ(r.Log.back().substr(0, 8), "fatal 1:") << r.Log.back();
    EXPECT_THAT(r.Log.back(), HasSubstr("+msg"));
  }
  {
    TSAXParser p(nullptr);
    TStringStream s("<a>");
    p.XMLStream = &s;
    try {
      p.Parse();
      FAIL();
    } catch (const ESAXParser& e) {
      EXPECT_STREQ(e.what(), "Error <80004005> parsing stream");
    }
  }
}

TEST(SAXParser, NeverReadsExternalEntitiesAndBoundsExpansion) {
  const fs::path secret = fs::temp_directory_path() / ("sax_secret_" + std::to_string(::getpid()));
  // The file really exists and is readable, so if the parser opened it the word would turn up in
  // the log.
  std::ofstream(secret) << "SECRET";
  Recorder r;
  const std::string uri = "file://" + secret.string();
  for (const std::string& ref : {secret.string(), uri}) {
    r.Log.clear();
    // Naming an external DTD matters for the second reference: with one present, an undeclared
    // entity need not be a fatal error, and here it is reported as skipped. Each skipped reference
    // also splits the text around it into separate events.
    r.Run("<!DOCTYPE a SYSTEM 'none.dtd' [<!ENTITY x SYSTEM '" + ref + "'>]><a>1&x;2&undeclared;</a>");
    EXPECT_THAT(r.Log, ElementsAre("doc", "dtd a  none.dtd", "/dtd", "<a>", "'1'", "skip x", "'2'", "skip undeclared",
                                   "</a", "/doc"));
  }
  // An external DTD stays unread, so are external parameter entities.
  r.Log.clear();
  r.Run("<!DOCTYPE a SYSTEM '" + secret.string() + "' [<!ENTITY % p SYSTEM '" + secret.string() + "'>%p;]><a/>");
  for (const std::string& line : r.Log) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
  fs::remove(secret);

  // Each level refers ten times to the one below, so a9 stands for 10^9 copies of a0. Full
  // expansion would pass well over a billion characters to the handler, and the parser has to stop
  // before a tenth of that.
  std::string bomb = "<!DOCTYPE a [<!ENTITY a0 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'>";
  for (int i = 1; i <= 9; ++i) {
    bomb += "<!ENTITY a" + std::to_string(i) + " '";
    for (int k = 0; k < 10; ++k) bomb += "&a" + std::to_string(i - 1) + ";";
    bomb += "'>";
  }
  bomb += "]><a>&a9;</a>";
  TSAXParser p(nullptr);
  size_t chars = 0;
  p.OnCharacters = [&](const std::string& s) { chars += s.size(); };
  p.XMLString = bomb;
  EXPECT_THROW(p.Parse(), ESAXParser);
  EXPECT_LT(chars, 100u * 1000 * 1000);
}

TEST(FuzzCorpus, SaxParser) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(ZARVO_SAX_FUZZ_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(SaxFuzzTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size()), 0);
    ++files;
  }
  // Without this check an empty corpus directory would let the test pass with nothing run.
  EXPECT_GT(files, 0);
}

}  // namespace
