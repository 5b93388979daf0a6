// XML schemas: adding texts, files and folders, validation and its error
// text, removal and indexes; XSLT over texts and files.
#include "documents/xsd_schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Builds a schema whose one global element holds an optional integer child "v". With an empty ns
// no targetNamespace is written, so the element belongs to no namespace. Otherwise "v" is
// qualified too, which is why the test documents put a default xmlns on their root: it covers the
// child as well.
std::u16string Schema(const std::string& ns, const std::string& element, bool declaration = false) {
  std::string s = declaration ? "<?xml version=\"1.0\"?>\n" : "";
  s += "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'";
  if (!ns.empty()) s += " targetNamespace='" + ns + "' xmlns='" + ns + "' elementFormDefault='qualified'";
  s += "><xs:element name='" + element +
       "'><xs:complexType><xs:sequence><xs:element name='v' type='xs:int' minOccurs='0'/></xs:sequence>"
       "</xs:complexType></xs:element></xs:schema>";
  return AnsiToWide(s);
}

// A scratch folder named after the process id, so test processes running side by side do not share
// files. Two objects alive at once in one process would share the path, and the second constructor
// would wipe the first one's files, so each test holds one at a time.
class TempDir {
 public:
  TempDir() : Path(fs::temp_directory_path() / ("xsd_" + std::to_string(::getpid()))) {
    // Clears what an earlier process with the same id may have left; a stale .xsd would change the
    // counts of the folder test.
    fs::remove_all(Path);
    fs::create_directories(Path);
  }
  // remove_all deletes a symbolic link itself and does not follow it, so the "loop" link made
  // below cannot lead it astray.
  ~TempDir() { fs::remove_all(Path); }
  std::string Write(const std::string& name, const std::u16string& text) const {
    const fs::path p = Path / name;
    // The name may hold subfolders, as in "inc/part.xsd", so the parent is created first.
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is returned. UTF-8 is what XML assumes when no encoding is declared.
    std::ofstream(p) << WideToUtf8(text);
    return p.string();
  }
  fs::path Path;
};

TEST(XSDSchema, ValidatesAgainstEveryNamespaceTogether) {
  TXSDSchema x;
  x.AddXSDText(Schema("", "doc", true));  // the empty namespace, also with a declaration
  x.AddXSDText(Schema("urn:b", "item"));
  ASSERT_EQ(x.Count(), 2);
  EXPECT_EQ(x.NamespaceURI(0), u"");
  EXPECT_EQ(x.NamespaceURI(1), u"urn:b");
  EXPECT_TRUE(x.IsXMLTextValid(u"<doc><v>1</v></doc>")) << x.LastError();
  EXPECT_EQ(x.LastError(), "");
  EXPECT_TRUE(x.IsXMLTextValid(u"<item xmlns='urn:b'><v>2</v></item>")) << x.LastError();
  EXPECT_FALSE(x.IsXMLTextValid(u"<doc>\n<bad/></doc>"));
  EXPECT_THAT(x.LastError(), StartsWith(RU("Ошибка в строке 2, позиция ")));
  // "x" breaks the xs:int type of "v", while the next text is not even well-formed; both must come
  // back as false and not as an exception.
  EXPECT_FALSE(x.IsXMLTextValid(u"<doc><v>x</v></doc>"));
  EXPECT_FALSE(x.IsXMLTextValid(u"<doc>"));
  EXPECT_THAT(x.LastError(), StartsWith(RU("Ошибка в строке 1, позиция ")));
  // A document type declaration fails; its entities are never expanded.
  EXPECT_FALSE(x.IsXMLTextValid(u"<!DOCTYPE doc [<!ENTITY e 'x'>]><doc/>"));
  EXPECT_THAT(x.LastError(), HasSubstr("DTD"));
  EXPECT_TRUE(x.IsXMLTextValid(u"<doc/>")) << "the last error goes with the next validation";
}

// The namespace is the key of the collection: the third text takes over index 0, the count stays
// 2, and the element "one" stops being valid because its schema is gone.
TEST(XSDSchema, ASecondSchemaOfANamespaceReplacesTheFirstInPlace) {
  TXSDSchema x;
  x.AddXSDText(Schema("urn:a", "one"));
  x.AddXSDText(Schema("urn:b", "two"));
  x.AddXSDText(Schema("urn:a", "three"));
  ASSERT_EQ(x.Count(), 2);
  EXPECT_EQ(x.NamespaceURI(0), u"urn:a");
  EXPECT_THAT(WideToAnsi(x.SchemaText(0)), HasSubstr("three"));
  EXPECT_THAT(WideToAnsi(x.SchemaText(1)), HasSubstr("two"));
  EXPECT_FALSE(x.IsXMLTextValid(u"<one xmlns='urn:a'/>"));
  EXPECT_TRUE(x.IsXMLTextValid(u"<three xmlns='urn:a'/>")) << x.LastError();
}

TEST(XSDSchema, RemovalIndexesAndRefusedTexts) {
  TXSDSchema x;
  for (const char* ns : {"urn:1", "urn:2", "urn:3"}) x.AddXSDText(Schema(ns, "e"));
  // Later schemas move down by one: "urn:2" goes from index 1 to 0 and "urn:3" from 2 to 1.
  // Validation must follow the removal too, as the two checks on "e" show.
  x.RemoveXSD(0);
  ASSERT_EQ(x.Count(), 2);
  EXPECT_EQ(x.NamespaceURI(0), u"urn:2");
  EXPECT_THAT(WideToAnsi(x.SchemaText(1)), HasSubstr("urn:3"));
  EXPECT_TRUE(x.IsXMLTextValid(u"<e xmlns='urn:3'/>")) << x.LastError();
  EXPECT_FALSE(x.IsXMLTextValid(u"<e xmlns='urn:1'/>"));
  // The two values just outside the valid range 0..1 for a count of 2.
  for (Integer bad : {-1, 2}) {
    try {
      x.SchemaText(bad);
      // Reached only when nothing was thrown; it records a failure and leaves the test.
      FAIL();
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), RU("Указан неверный индекс"));
    }
    EXPECT_THROW(x.RemoveXSD(bad), Exception);
  }
  EXPECT_THROW(x.AddXSDText(u"<xs:schema"), Exception) << "not well-formed";
  EXPECT_THROW(x.AddXSDText(u"<notaschema/>"), Exception);
  // Refused texts must leave the collection as it was.
  EXPECT_EQ(x.Count(), 2);
}

TEST(XSDSchema, FilesFoldersAndIncludes) {
  TempDir d;
  // Of these four files two may be loaded: the extension matches in either case, "c.xsd.bak" does
  // not end in it, and the one under ".svn" is left out.
  d.Write("a.xsd", Schema("urn:a", "a"));
  d.Write("B.XSD", Schema("urn:b", "b"));
  d.Write("c.xsd.bak", Schema("urn:c", "c"));
  d.Write(".svn/d.xsd", Schema("urn:d", "d"));
  fs::create_directory_symlink(d.Path, d.Path / "loop");  // a link back up: not followed
  TXSDSchema x;
  // A backslash is an ordinary name character on POSIX systems, so the folder is found only if the
  // method treats the trailing one as a separator.
  x.AddXSDDirectory(d.Path.string() + "\\");
  ASSERT_EQ(x.Count(), 2);
  EXPECT_EQ(x.NamespaceURI(0), u"urn:b");  // by name: "B.XSD" sorts before "a.xsd"
  EXPECT_EQ(x.NamespaceURI(1), u"urn:a");

  // An include is read from the schema file's own folder.
  d.Write("inc/part.xsd", AnsiToWide("<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:i'>"
                                     "<xs:element name='p' type='xs:int'/></xs:schema>"));
  // This schema declares no element itself, so "p" below validates only if the include was really
  // resolved.
  const std::string main = d.Write(
      "inc/main.xsd", AnsiToWide("<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:i'>"
                                 "<xs:include schemaLocation='part.xsd'/></xs:schema>"));
  x.AddXSDFile(main);
  EXPECT_TRUE(x.IsXMLTextValid(u"<p xmlns='urn:i'>5</p>")) << x.LastError();
  // Never a URL.
  EXPECT_THROW(x.AddXSDText(AnsiToWide("<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:n'>"
                                       "<xs:include schemaLocation='http://127.0.0.1:1/n.xsd'/></xs:schema>")),
               Exception);

  const std::string doc = d.Write("doc.xml", u"<a xmlns='urn:a'><v>1</v></a>");
  EXPECT_TRUE(x.IsXMLFileValid(doc)) << x.LastError();
  // A missing file is reported like an invalid one, by false and an error text naming it, not by
  // an exception.
  EXPECT_FALSE(x.IsXMLFileValid((d.Path / "missing.xml").string()));
  EXPECT_THAT(x.LastError(), HasSubstr("missing.xml"));
}

TEST(XSLT, TransformsTextsAndFilesAndRefusesWritesAndURLs) {
  const std::u16string style =
      u"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      u"<xsl:output method='text'/><xsl:template match='/'>"
      u"<xsl:for-each select='r/i'>[<xsl:value-of select='.'/>]</xsl:for-each></xsl:template></xsl:stylesheet>";
  // The template selects only the "i" elements, so the blanks and line breaks between them do not
  // reach the output. The Cyrillic letter checks that characters outside ASCII survive the way in
  // and out.
  EXPECT_EQ(TransformXMLText(u"<r>\n  <i>1</i>\n  <i>\u042f</i>\n</r>", style), u"[1][\u042f]");
  TempDir d;
  const std::string xml = d.Write("in.xml", u"<r><i>f</i></r>");
  const std::string xsl = d.Write("t.xsl", style);
  EXPECT_EQ(TransformXMLFile(xml, xsl), u"[f]");
  EXPECT_THROW(TransformXMLFile(xml, (d.Path / "none.xsl").string()), Exception);

  // The target lies in a folder that exists, so a missing file at the end cannot be put down to a
  // bad path.
  const std::string target = (d.Path / "written.txt").string();
  const std::u16string writer = AnsiToWide(
      "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' "
      "xmlns:exsl='http://exslt.org/common' extension-element-prefixes='exsl'><xsl:template match='/'>"
      "<exsl:document href='" + target + "'><x/></exsl:document></xsl:template></xsl:stylesheet>");
  EXPECT_THROW(TransformXMLText(u"<r/>", writer), Exception);
  EXPECT_FALSE(fs::exists(target));
  // Reading through document() must raise as well, not just yield an empty result.
  const std::u16string reader =
      u"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'><xsl:template match='/'>"
      u"<xsl:copy-of select=\"document('http://127.0.0.1:1/x.xml')\"/></xsl:template></xsl:stylesheet>";
  EXPECT_THROW(TransformXMLText(u"<r/>", reader), Exception);
}

}  // namespace
