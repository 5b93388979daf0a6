/*
 * Drives the XML document objects the way a script does, by member name through the dispatch
 * interface. Invoke looks up the name and makes the call, Get adds a check for success, and Str
 * turns the result into text. The tests walk, query, edit, copy, load and save documents through
 * these helpers. Much of the checking concerns handles: a Variant that refers to a node must stay
 * usable after the node is removed, moved or replaced.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "foundation/xml_dom_dispatch.h"
#include "platform/dispatch.h"
#include "platform/text.h"

namespace {

// One late-bound call: the status, and the result or the failure's text.
struct TCall {
  int32_t Status = S_OK;
  Variant Result;
  std::string Error;
};

// Works in two steps, as late binding does: the name becomes an id, then the id is called. An
// unknown name can end the call after the first step, with its status and no error text.
TCall Invoke(const Variant& object, const std::string& name, std::vector<Variant> args = {}, bool put = false) {
  TCall call;
  std::shared_ptr<IVarDispatch> d = object.AsDispatch();
  std::vector<TDispId> ids;
  call.Status = d->GetIDsOfNames({AnsiToWide(name)}, ids);
  if (call.Status != S_OK) return call;
  TDispExcepInfo info;
  std::vector<TDispId> named;
  // A property put marks its value with this reserved id in the list of named arguments.
  if (put) named.push_back(DISPID_PROPERTYPUT);
  // A read passes both flags, since a caller by name cannot tell a method from a property.
  call.Status = d->Invoke(ids[0], put ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, named,
                          &call.Result, &info);
  call.Error = WideToAnsi(info.Description);
  return call;
}

Variant Get(const Variant& object, const std::string& name, std::vector<Variant> args = {}) {
  TCall call = Invoke(object, name, std::move(args));
  // A failed call is recorded with its name and reason, and the test goes on with whatever result
  // there is.
  EXPECT_EQ(call.Status, S_OK) << name << ": " << call.Error;
  return call.Result;
}

std::string Str(const Variant& object, const std::string& name) { return VarToStr(Get(object, name)); }

Variant Parse(const std::u16string& xml) { return XmlDocumentToVariant(TXmlDocument::Parse(xml)); }

TEST(XmlDomDispatch, WalksChildNodesOfEveryKind) {
  Variant doc = Parse(u"<r>t<!--c--><e a='1'/><![CDATA[x<y]]><?p d?></r>");
  EXPECT_EQ(Get(doc, "nodeType").AsInteger(), NODE_DOCUMENT);
  EXPECT_EQ(Str(doc, "nodeName"), "#document");
  // A document has no owner, which shows as a clear Variant, not as an error.
  EXPECT_TRUE(VarIsClear(Get(doc, "ownerDocument")));
  Variant root = Get(doc, "documentElement");
  EXPECT_EQ(Str(Get(root, "ownerDocument"), "nodeName"), "#document");
  Variant kids = Get(root, "childNodes");
  ASSERT_EQ(Get(kids, "length").AsInteger(), 5);
  struct {
    int type;
    const char *name, *value;
  } want[] = {{NODE_TEXT, "#text", "t"},
              {NODE_COMMENT, "#comment", "c"},
              {NODE_ELEMENT, "e", nullptr},
              {NODE_CDATA_SECTION, "#cdata-section", "x<y"},
              {NODE_PROCESSING_INSTRUCTION, "p", "d"}};
  for (int i = 0; i < 5; ++i) {
    Variant n = Get(kids, "item", {i});
    EXPECT_EQ(Get(n, "nodeType").AsInteger(), want[i].type) << i;
    EXPECT_EQ(Str(n, "nodeName"), want[i].name) << i;
    Variant v = Get(n, "nodeValue");
    // An element has no value of its own, and its nodeValue is Null, not an empty string.
    if (want[i].value)
      EXPECT_EQ(VarToStr(v), want[i].value) << i;
    else
      EXPECT_TRUE(VarIsNull(v)) << i;
    EXPECT_EQ(Str(Get(n, "parentNode"), "nodeName"), "r");
  }
  // Index 5 is one past the end and gives a clear Variant without raising.
  EXPECT_TRUE(VarIsClear(Get(kids, "item", {5})));
  EXPECT_EQ(Str(Get(Get(root, "firstChild"), "nextSibling"), "nodeName"), "#comment");
  EXPECT_EQ(Str(Get(Get(root, "lastChild"), "previousSibling"), "nodeName"), "#cdata-section");
  // The text joins t with the CDATA content x<y and leaves out the comment and the processing
  // instruction.
  EXPECT_EQ(Str(root, "text"), "tx<y");
  EXPECT_EQ(Str(root, "xml"), "<r>t<!--c--><e a=\"1\"/><![CDATA[x<y]]><?p d?></r>");
}

TEST(XmlDomDispatch, PathQueriesMatchNamesAsWritten) {
  Variant doc = Parse(u"<a:List xmlns:a='urn:x'><a:Item id='1'>one</a:Item><Item/><a:Item id='2'>two</a:Item></a:List>");
  Variant items = Get(doc, "selectNodes", {"//a:Item"});
  // The query finds the two prefixed elements and not the plain Item between them. The prefix
  // works without being declared for the query.
  ASSERT_EQ(Get(items, "length").AsInteger(), 2);
  EXPECT_EQ(Str(Get(items, "item", {1}), "text"), "two");
  EXPECT_EQ(Str(Get(items, "item", {0}), "baseName"), "Item");
  Variant attr = Get(Get(doc, "documentElement"), "selectSingleNode", {"a:Item/@id"});
  EXPECT_EQ(Get(attr, "nodeType").AsInteger(), NODE_ATTRIBUTE);
  EXPECT_EQ(Str(attr, "nodeValue"), "1");
  EXPECT_TRUE(VarIsClear(Get(doc, "selectSingleNode", {"//none"})));
  TCall bad = Invoke(doc, "selectNodes", {"//["});
  EXPECT_EQ(bad.Status, DISP_E_EXCEPTION);
  EXPECT_NE(bad.Error.find("Invalid path query"), std::string::npos);
}

TEST(XmlDomDispatch, EditsKeepEveryHandleValid) {
  Variant doc = Parse(u"<r><a/>x</r>");
  Variant root = Get(doc, "documentElement");
  Variant a = Get(root, "firstChild");
  Variant x = Get(root, "lastChild");
  // A text put beside a text stays a node of its own (no merge frees either).
  Variant y = Get(doc, "createTextNode", {u"y"});
  Get(root, "appendChild", {y});
  EXPECT_EQ(Str(x, "nodeValue"), "x");
  // The element a and the two separate texts x and y make three.
  EXPECT_EQ(Get(Get(root, "childNodes"), "length").AsInteger(), 3);
  Variant b = Get(doc, "createElement", {"b"});
  // The new node comes first and the node it goes in front of second.
  Get(root, "insertBefore", {b, a});
  Get(b, "setAttribute", {"k", u"v"});
  EXPECT_EQ(Str(root, "xml"), "<r><b k=\"v\"/><a/>xy</r>");
  Variant removed = Get(root, "removeChild", {x});
  EXPECT_TRUE(VarIsClear(Get(removed, "parentNode")));
  Get(a, "appendChild", {removed});  // put back elsewhere
  // Held before the attribute is removed, so that the handle can be tested afterwards.
  Variant k = Get(Get(b, "attributes"), "item", {0});
  Get(b, "removeAttribute", {"k"});
  EXPECT_EQ(Str(k, "nodeName"), "k");  // the removed attribute is still readable
  EXPECT_TRUE(VarIsNull(Get(b, "getAttribute", {"k"})));
  ASSERT_EQ(Invoke(a, "text", {u"new"}, true).Status, S_OK);  // drops the moved text node
  // The text was a child of a until its content was replaced, yet the handle still reads the old
  // value.
  EXPECT_EQ(Str(removed, "nodeValue"), "x");
  EXPECT_EQ(Str(root, "xml"), "<r><b/><a>new</a>y</r>");
  // Refused edits.
  EXPECT_EQ(Invoke(a, "appendChild", {root}).Status, DISP_E_EXCEPTION);  // below itself
  // The document already has its one root element and cannot take a second.
  EXPECT_EQ(Invoke(doc, "appendChild", {Get(doc, "createElement", {"second"})}).Status, DISP_E_EXCEPTION);
  EXPECT_EQ(Invoke(root, "removeChild", {Get(a, "firstChild")}).Status, DISP_E_EXCEPTION);  // not its child
  EXPECT_EQ(Invoke(root, "appendChild", {k}).Status, DISP_E_EXCEPTION);  // an attribute
}

TEST(XmlDomDispatch, ClonesAndNodesOfAnotherDocumentComeInAsCopies) {
  Variant one = Parse(u"<p:r xmlns:p='urn:p'><p:e v='1'><c/></p:e></p:r>");
  Variant two = Parse(u"<t/>");
  Variant e = Get(Get(one, "documentElement"), "firstChild");
  Variant shallow = Get(e, "cloneNode", {false});
  // The prefix p is declared on the parent, so the copy gets its own declaration; without it the
  // prefix would mean nothing outside that parent. A shallow copy keeps the attributes and drops
  // the child c.
  EXPECT_EQ(Str(shallow, "xml"), "<p:e xmlns:p=\"urn:p\" v=\"1\"/>");
  // The node belongs to another document, so a copy goes in and the returned handle refers to that
  // copy.
  Variant inserted = Get(Get(two, "documentElement"), "appendChild", {e});
  EXPECT_EQ(Str(two, "xml"), "<t><p:e xmlns:p=\"urn:p\" v=\"1\"><c/></p:e></t>");
  EXPECT_EQ(Str(one, "xml"), "<p:r xmlns:p=\"urn:p\"><p:e v=\"1\"><c/></p:e></p:r>");  // the original stays
  Get(inserted, "setAttribute", {"v", u"2"});
  // The change was made through the inserted copy and must not reach the original.
  EXPECT_EQ(Str(e, "xml").find("v=\"2\""), std::string::npos);
  Variant copy = Get(one, "cloneNode", {true});
  EXPECT_EQ(Str(copy, "xml"), Str(one, "xml"));
}

TEST(XmlDomDispatch, UnknownMembersArgumentsAndKinds) {
  Variant doc = Parse(u"<r>t</r>");
  Variant text = Get(Get(doc, "documentElement"), "firstChild");
  EXPECT_EQ(Invoke(doc, "noSuchMember").Status, DISP_E_UNKNOWNNAME);
  EXPECT_EQ(Invoke(text, "getAttribute", {"a"}).Status, DISP_E_UNKNOWNNAME);  // elements only
  EXPECT_EQ(Invoke(text, "documentElement").Status, DISP_E_UNKNOWNNAME);
  EXPECT_EQ(Invoke(doc, "nodeName", {u"x"}, true).Status, DISP_E_MEMBERNOTFOUND);  // read-only
  EXPECT_EQ(Invoke(doc, "appendChild").Status, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Invoke(doc, "appendChild", {5}).Status, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Str(doc, "NODENAME"), "#document");  // names ignore case
  // The conversions scripts' functions use.
  for (const Variant& v : {Variant(5), Variant("x"), text}) {
    try {
      VariantToXmlElement(v);
      ADD_FAILURE() << "converted";
    } catch (const EIntfCastError& e) {
      EXPECT_EQ(e.Message(), "Interface not supported");
    }
  }
  EXPECT_THROW(VariantToXmlDocument(Get(doc, "documentElement")), EIntfCastError);
  // An Empty Variant and an empty interface pointer are no error: they convert to an element that
  // refers to nothing.
  EXPECT_FALSE(VariantToXmlElement(Variant()));
  EXPECT_FALSE(VariantToXmlElement(Variant(std::shared_ptr<IVarDispatch>())));
  EXPECT_TRUE(VariantIsXmlDocument(doc));
  EXPECT_FALSE(VariantIsXmlDocument(text));
}

TEST(XmlDomDispatch, LoadsLocalFilesOnlyAndReportsParseErrors) {
  Variant doc = Parse(u"<old/>");
  EXPECT_FALSE(Get(doc, "loadXML", {u"<a>\n<b></a>"}).AsBoolean());
  Variant error = Get(doc, "parseError");
  EXPECT_NE(Get(error, "errorCode").AsInteger(), 0);
  // The mismatched closing tag stands on the second line, which srcText then quotes.
  EXPECT_EQ(Get(error, "line").AsInteger(), 2);
  EXPECT_FALSE(Str(error, "reason").empty());
  EXPECT_EQ(Str(error, "srcText"), "<b></a>");
  // A failed load also drops the earlier content, so old is gone.
  EXPECT_TRUE(VarIsClear(Get(doc, "documentElement")));
  EXPECT_TRUE(Get(doc, "loadXML", {u"<n>1</n>"}).AsBoolean());
  EXPECT_EQ(Get(Get(doc, "parseError"), "errorCode").AsInteger(), 0);

  // The process id keeps test runs at the same time from sharing a file.
  std::string file = testing::TempDir() + "dom_dispatch_" + std::to_string(getpid()) + ".xml";
  Get(doc, "save", {file});
  Variant other = Parse(u"<x/>");
  EXPECT_TRUE(Get(other, "load", {file}).AsBoolean());
  EXPECT_EQ(Str(Get(other, "documentElement"), "xml"), "<n>1</n>");
  {
    // The inner block closes the stream, so the text is on disk before load reads it.
    std::ofstream out(file, std::ios::binary);
    out << "<!DOCTYPE r [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><r>&e;</r>";
  }
  // The document names an external file through an entity. Loading must fail as a whole, with a
  // reason that mentions the entity, and not pull that file in.
  EXPECT_FALSE(Get(other, "load", {file}).AsBoolean());
  EXPECT_NE(Str(Get(other, "parseError"), "reason").find("Entity"), std::string::npos);
  std::remove(file.c_str());
  // The file is gone by now: a missing file gives False and no exception.
  EXPECT_FALSE(Get(other, "load", {file}).AsBoolean());
  // A web address is no local file and fails the same way, with an error code left in parseError.
  EXPECT_FALSE(Get(other, "load", {"http://127.0.0.1:1/x.xml"}).AsBoolean());
  EXPECT_NE(Get(Get(other, "parseError"), "errorCode").AsInteger(), 0);
}

}  // namespace
