/*
 * Checks the XML tree and its document class: loading and refusing input, reading attributes,
 * escaping, saving, and moving items between parents. Trees are compared through Outline, which
 * reduces them to names and nesting. The saving tests feed written text back into a second
 * document, so that reader and writer are checked against each other.
 */
#include "script_engine/script_xml.h"

#include <gtest/gtest.h>

#include "platform/streams.h"
#include "platform/tests/error_of.h"

namespace {

// Loading refuses input that lacks this header and saving writes it, so both the inputs and the
// expected outputs are built from it.
const std::string kHeader = "<?xml version=\"1.0\"?>";

struct LoadCase {
  const char* Name;
  std::string Input;
  std::string Error;     // empty: loads
  std::string Outline;   // name(children...) of the loaded tree
};

// Walks the tree depth first, so p holding a (with b and c) and d gives "p(a(b,c),d)". Attributes
// are left out, so equal outlines say nothing about Text.
std::string Outline(const TfsXMLItem* Item) {
  std::string s = Item->Name;
  if (Item->Count() > 0) {
    s += "(";
    for (Integer i = 0; i < Item->Count(); ++i) s += (i ? "," : "") + Outline(Item->Items(i));
    s += ")";
  }
  return s;
}

TEST(ScriptXmlTest, LoadingTable) {
  // Loading stops when the root element closes. That is why the <b/> after the empty a raises no
  // error and is missing from the outline.
  const LoadCase cases[] = {
      {"empty root", kHeader, "", ""},
      {"end tag in capitals closes a", kHeader + "<a><b/></A>", "", "a(b)"},
      {"end tag of a closing b", kHeader + "<a><b></a>", "Invalid file format", ""},
      {"text between tags is lost", kHeader + "<a>word</a>", "", "a"},
      {"comment skipped", kHeader + "<!-- a <b> -- x --><a/>", "", "a"},
      {"missing header", "<a/>", "Invalid file format", ""},
      {"< inside a tag", kHeader + "<a <b/>", "Invalid file format", ""},
      {"input ends inside a tag", kHeader + "<a x=\"1\"", "Invalid file format", ""},
      {"input ends inside an open element", kHeader + "<a><b/>", "Invalid file format", ""},
      {"stray end tag as root", kHeader + "</a>", "Invalid file format", ""},
      {"empty element by text slash", kHeader + "<a x=\"1\" /><b/>", "", "a"},
      {"nested", kHeader + "<p><a><b/><c/></a><d/></p>", "", "p(a(b,c),d)"},
      {"too deep", kHeader + std::string(600 * 3, ' '), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TfsXMLDocument doc;
    std::string input = c.Input;
    std::string error = c.Error;
    // This row's own input and error are replaced here. None of the 600 elements is closed, so the
    // expected message also shows that the depth limit is reported before the missing end tags.
    if (std::string(c.Name) == "too deep") {
      input = kHeader;
      for (int i = 0; i < 600; ++i) input += "<a>";
      error = "Invalid file format: elements nested too deep";
    }
    std::string got = ErrorOf([&] { doc.LoadFromString(input); });
    if (error.empty()) {
      EXPECT_EQ(got, "(no error)");
      EXPECT_EQ(Outline(doc.Root()), c.Outline);
    } else {
      EXPECT_EQ(got, error);
    }
  }
}

TEST(ScriptXmlTest, AttributeText) {
  TfsXMLDocument doc;
  doc.LoadFromString(kHeader + "<a addtext=\"x\" text=\"y\" v=\"&#60;b&#62;\" t=\"1\"/>");
  TfsXMLItem* a = doc.Root();
  // Text keeps the attributes as written, without the closing slash. Escapes are decoded only when
  // a value is asked for.
  EXPECT_EQ(a->Text, "addtext=\"x\" text=\"y\" v=\"&#60;b&#62;\" t=\"1\"");
  // Prop takes the first occurrence only: inside "addtext", not after a blank.
  EXPECT_EQ(a->Prop("text"), "");
  EXPECT_EQ(a->Prop("v"), "<b>");
  EXPECT_EQ(a->Prop("addtext"), "x");
  // Attr reads name="value" pairs.
  EXPECT_EQ(a->Attr("text"), "y");
  EXPECT_EQ(a->Attr("t"), "1");
  EXPECT_EQ(a->Attr("missing"), "");
  EXPECT_TRUE(a->HasAttr("v"));
  // x occurs only as the value of addtext, and a value does not count as an attribute name.
  EXPECT_FALSE(a->HasAttr("x"));
}

TEST(ScriptXmlTest, AStringValueHoldingPosDoesNotConfuseAttr) {
  // A literal " pos" inside a value would be found by the first-occurrence rule.
  TfsXMLItem item;
  item.Text = "text=\"'a pos=1'\" pos=\"3:7\"";
  EXPECT_EQ(item.Attr("pos"), "3:7");
  EXPECT_EQ(item.Attr("text"), "'a pos=1'");
  // The first pos= lies inside the value of text and is followed by 1, an apostrophe and a double
  // quote. The apostrophe between the 1 and that quote is what comes back.
  EXPECT_EQ(item.Prop("pos"), "'");  // what the script-visible rule sees
}

TEST(ScriptXmlTest, EscapesTable) {
  struct Case {
    std::string Plain, Escaped;
  };
  const Case cases[] = {
      {"a<b>c", "a&#60;b&#62;c"},
      {"\"q\"", "&#34;q&#34;"},
      {"l\r\nm", "l&#13;&#10;m"},
      {"&#13;", "&#38;#13;"},  // the ampersand too, so the literal survives
      {"plain 'x' \xC0", "plain 'x' \xC0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeXMLChars(c.Plain), c.Escaped);
    EXPECT_EQ(UnescapeXMLChars(c.Escaped), c.Plain);
  }
  // Open rules: "&#" without ";" stays; a code past a byte or no number raises.
  EXPECT_EQ(UnescapeXMLChars("a&#65"), "a&#65");
  // A complete code is decoded even when an unfinished one follows, which stays as it is.
  EXPECT_EQ(UnescapeXMLChars("&#65;&#"), "A&#");
  EXPECT_EQ(UnescapeXMLChars("x & y"), "x & y");
  EXPECT_EQ(ErrorOf([] { UnescapeXMLChars("&#300;"); }), "Invalid character code &#300;");
  EXPECT_EQ(ErrorOf([] { UnescapeXMLChars("&#a;"); }), "'a' is not a valid integer value");
}

TEST(ScriptXmlTest, WriteReadWriteIsByteIdentical) {
  for (bool indent : {false, true}) {
    SCOPED_TRACE(indent);
    TfsXMLDocument doc;
    doc.IndentOutput = indent;
    TfsXMLItem* root = doc.Root();
    root->Name = "program";
    TfsXMLItem* a = root->Add();
    a->Name = "var";
    // The value contains the five characters &#13; as plain text. Their ampersand is escaped to
    // &#38;, otherwise loading would turn them into a carriage return.
    a->Text = "name=\"x\" text=\"" + EscapeXMLChars("'<&#13;>'") + "\"";
    TfsXMLItem* b = a->Add();
    b->Name = "expr";
    root->Add()->Name = "end";
    std::string first = doc.SaveToString();
    TfsXMLDocument again;
    // The setting belongs to the document and does not come with the text. Without it the second
    // save of the indented round would lack the line breaks and differ.
    again.IndentOutput = indent;
    again.LoadFromString(first);
    EXPECT_EQ(again.SaveToString(), first);
    EXPECT_EQ(again.Root()->Items(0)->Attr("text"), "'<&#13;>'");
    if (indent)
      EXPECT_EQ(first, kHeader + "\r\n<program>\r\n  <var " + a->Text +
                           ">\r\n    <expr/>\r\n  </var>\r\n  <end/>\r\n</program>\r\n");
    else
      EXPECT_EQ(first, kHeader + "<program><var " + a->Text + "><expr/></var><end/></program>");
  }
}

TEST(ScriptXmlTest, LargeDocumentCrossesBufferBlocks) {
  TfsXMLDocument doc;
  doc.Root()->Name = "r";
  for (int i = 0; i < 2000; ++i) {
    TfsXMLItem* item = doc.Root()->Add();
    item->Name = "item";
    item->Text = "n=\"" + std::to_string(i) + "\"";
  }
  std::string text = doc.SaveToString();
  // The extra tag behind the root lets the position check tell a loader that stops at the root's
  // end from one that leaves the stream further on.
  TStringStream stream(text + "<tail/>");
  TfsXMLDocument loaded;
  loaded.LoadFromStream(&stream);
  ASSERT_EQ(loaded.Root()->Count(), 2000);
  EXPECT_EQ(loaded.Root()->Items(1999)->Attr("n"), "1999");
  // The stream is left just after the last character read.
  EXPECT_EQ(stream.Position(), static_cast<Int64>(text.size()));
}

TEST(ScriptXmlTest, ItemTree) {
  TfsXMLItem a, b;
  TfsXMLItem* child = a.Add();
  child->Name = "c";
  b.AddItem(child);  // moves
  EXPECT_EQ(a.Count(), 0);
  ASSERT_EQ(b.Count(), 1);
  EXPECT_EQ(child->Parent(), &b);
  TfsXMLItem* first = b.Add();
  first->Name = "C";
  // The item is already in the list, so this moves it to the front and adds no second entry. The
  // order is now C, c, which is why Find gives 1 below.
  b.InsertItem(0, first);
  EXPECT_EQ(b.Items(0), first);
  EXPECT_EQ(b.Find("c"), 1);  // the last of that name, case ignored
  // No item has this name yet, so FindItem adds one and the count rises from 2 to 3.
  EXPECT_EQ(b.FindItem("new")->Name, "new");
  EXPECT_EQ(b.Count(), 3);
  EXPECT_EQ(first->Root(), &b);
  delete child;  // leaves its parent's list
  EXPECT_EQ(b.Count(), 2);
  TfsXMLItem copy;
  copy.CopyFrom(&b);
  EXPECT_EQ(Outline(&copy), Outline(&b));
  b.Clear();
  EXPECT_EQ(b.Count(), 0);
  EXPECT_EQ(ErrorOf([&] { b.Items(0); }), "List index out of bounds (0)");
}

}  // namespace
