/*
 * Loads XML from text, files and streams, and creates, walks, edits, formats and saves it through
 * the DOM handles. The loaders gather their whole input before parsing and return the document
 * element. Path lookups go through XmlWalkPath, which takes one step per segment with
 * XmlFirstChild. The attribute helpers convert between typed values and the DOM's wide text, and
 * nothing is kept between calls.
 */
#include "foundation/xml_utils.h"

#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/streams.h"
#include "platform/strfunc.h"
#include "platform/text.h"

namespace {

void CheckElement(const TXmlElement& e, const char* function) {
  if (!e) throw Exception(std::string(function) + ": the XML element is nil");
}

}  // namespace

TXmlElement XmlFromString(const std::u16string& Xml) {
  // The document handle is a temporary; the returned element keeps the document alive.
  return TXmlDocument::Parse(Xml).DocumentElement();
}

TXmlElement XmlFromFile(const std::string& FileName) {
  std::string bytes;
  try {
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    Int64 size = file.Size();
    bytes.resize(static_cast<size_t>(size));
    file.ReadBuffer(bytes.data(), size);
  } catch (const EStreamError& e) {
    // Read errors take the same three-part shape as parse errors, with an empty source line
    // because nothing was parsed. Parsing stays outside the try, so its own exceptions pass
    // unchanged.
    throw Exception(RU("Ошибка XML") + "\r\n" + e.Message() + "\r\nXML: \"\"");
  }
  return TXmlDocument::ParseBytes(bytes).DocumentElement();
}

TXmlElement XmlFromStream(TStream* Stream) {
  CheckStreamArgument(Stream);
  std::string bytes;
  char block[16384];
  // Read may return less than a full block; only 0 or a negative count ends the loop. With full
  // reads, 40000 bytes arrive as 16384, 16384 and 7232.
  for (Int64 n; (n = Stream->Read(block, sizeof block)) > 0;) bytes.append(block, static_cast<size_t>(n));
  return TXmlDocument::ParseBytes(bytes).DocumentElement();
}

TXmlElement XmlCreateRoot(const std::string& RootName) {
  return TXmlDocument::Create().CreateDocumentElement(RootName);
}

TXmlElement XmlCreateElement(const TXmlElement& Parent, const std::string& Name) {
  if (!Parent) return XmlCreateRoot(Name);
  return Parent.AppendElement(Name);
}

std::u16string FormatXmlDocument(const TXmlDocument& Doc, const std::string& Encoding, bool) {
  if (!Doc) throw Exception("FormatXmlDocument: the XML document is nil");
  return Doc.Format(Encoding, true);
}

std::u16string FormatXmlDocument(const TXmlElement& Node, const std::string& Encoding, bool) {
  CheckElement(Node, "FormatXmlDocument");
  return Node.Format(Encoding, true);
}

std::u16string FormatXmlString(const std::u16string& Xml, const std::string& Encoding, bool Standalone) {
  // The false drops the old white space, so earlier indentation does not mix with the new.
  return FormatXmlDocument(TXmlDocument::Parse(Xml, false), Encoding, Standalone);
}

void XmlSave(const std::string& FileName, const TXmlElement& Root, const std::string& Encoding) {
  CheckElement(Root, "XmlSave");
  // Serialised before the file is opened: if this raises, an existing file keeps its contents.
  std::string bytes = Root.OwnerDocument().Bytes(Encoding, true, false);
  TFileStream file(FileName, fmCreate);
  file.WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
}

TXmlElement XmlFirstChild(const TXmlElement& Element, const std::string& Name) {
  CheckElement(Element, "XmlFirstChild");
  for (TXmlElement e = Element.FirstChildElement(); e; e = e.NextSiblingElement())
    if (Name.empty() || e.BaseName() == Name || e.NodeName() == Name) return e;
  return {};
}

// The prefix is not compared here: for an element a:Item, "Item" matches, but "a:Item" does not,
// though XmlFirstChild accepts both. Loops over equal names need the base name.
TXmlElement XmlNextSibling(const TXmlElement& Element, const std::string& Name) {
  CheckElement(Element, "XmlNextSibling");
  for (TXmlElement e = Element.NextSiblingElement(); e; e = e.NextSiblingElement())
    if (Name.empty() || e.BaseName() == Name) return e;
  return {};
}

TXmlElement XmlWalkPath(const TXmlElement& Start, const std::string& Path, bool MatchRoot) {
  TXmlElement result = Start;
  size_t pos = Path.find_first_not_of("\t\n\r \\");
  // A blank path still runs the loop once with an empty segment, which fails the root match or
  // selects the first child.
  if (pos == std::string::npos) pos = Path.size();
  bool first = true;
  while (result) {
    size_t end = Path.find('\\', pos);
    if (end == std::string::npos) end = Path.size();
    std::string segment = Path.substr(pos, end - pos);
    if (first && MatchRoot) {
      if (result.BaseName() != segment && result.NodeName() != segment) result = {};
    } else {
      result = XmlFirstChild(result, segment);
    }
    // "A\B" (size 3) gives "A" with end 1, then "B" from pos 2 with end 3, and stops. "A\" stops
    // after "A", but "A\\" has an empty second segment and so goes on to the first child of A.
    first = false;
    // The segment ended at the last character: the path is done.
    if (end + 1 >= Path.size()) break;
    pos = end + 1;
  }
  return result;
}

TXmlElement XmlDocumentPath(const TXmlDocument& Document, const std::string& Path) {
  if (!Document) throw Exception("XmlDocumentPath: the XML document is nil");
  TXmlElement root = Document.DocumentElement();
  return root ? XmlWalkPath(root, Path, true) : TXmlElement();
}

TXmlElement XmlElementPath(const TXmlElement& Element, const std::string& Path) {
  CheckElement(Element, "XmlElementPath");
  return XmlWalkPath(Element, Path, false);
}

std::string XmlGetAttrString(const TXmlElement& Element, const std::string& Name, const std::string& Default) {
  CheckElement(Element, "XmlGetAttrString");
  std::u16string value;
  // An attribute that is present but empty gives an empty text, not Default.
  return Element.GetAttribute(Name, value) ? WideToAnsi(value) : Default;
}

void XmlSetAttrString(const TXmlElement& Element, const std::string& Name, const std::string& Value,
                      bool RemoveEmpty) {
  CheckElement(Element, "XmlSetAttrString");
  if (RemoveEmpty && Value.empty())
    Element.RemoveAttribute(Name);
  else
    Element.SetAttribute(Name, AnsiToWide(Value));
}

int32_t XmlGetAttrInteger(const TXmlElement& Element, const std::string& Name, int32_t Default) {
  CheckElement(Element, "XmlGetAttrInteger");
  std::u16string value;
  if (!Element.GetAttribute(Name, value)) return Default;
  return StrToIntDef(WideToAnsi(value), Default);
}

void XmlSetAttrInteger(const TXmlElement& Element, const std::string& Name, int32_t Value, bool RemoveZero) {
  CheckElement(Element, "XmlSetAttrInteger");
  // After removal a reader gets its own Default: a 0 removed here and read with Default 5 comes
  // back as 5.
  if (RemoveZero && Value == 0)
    Element.RemoveAttribute(Name);
  else
    Element.SetAttribute(Name, AnsiToWide(IntToStr(Value)));
}

bool XmlGetAttrBoolean(const TXmlElement& Element, const std::string& Name, bool Default) {
  CheckElement(Element, "XmlGetAttrBoolean");
  std::u16string value;
  if (!Element.GetAttribute(Name, value)) return Default;
  // " yes " becomes "YES" and is true; "2" matches neither list and gives Default.
  std::string s = UpperCase(Trim(WideToAnsi(value)));
  if (s == "-1" || s == "1" || s == "YES" || s == "TRUE") return true;
  if (s == "0" || s == "NO" || s == "FALSE") return false;
  return Default;
}

void XmlSetAttrBoolean(const TXmlElement& Element, const std::string& Name, bool Value, bool RemoveFalse) {
  CheckElement(Element, "XmlSetAttrBoolean");
  // As with RemoveZero, a removed false reads back as true when the reader's Default is true.
  if (RemoveFalse && !Value)
    Element.RemoveAttribute(Name);
  else
    Element.SetAttribute(Name, Value ? u"1" : u"0");
}
