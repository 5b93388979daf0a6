/*
 * Turns XML elements into text in two ways. WriteNode produces the canonical form, with sorted
 * attributes, no comments and explicit end tags; CanonicalizeText parses a text and passes its
 * document element to it. WriteText instead produces ordinary markup for an element taken out of
 * its document, adding the namespace declarations it inherits, so that the result can be parsed
 * and canonicalized alone. CanonicalizeInDocument uses neither and hands the work to the element's
 * own Canonical with a method chosen by URI.
 */
#include "script_library/security/xml_canonical.h"

#include <algorithm>
#include <vector>

#include "platform/text.h"
#include "script_library/security/xml_errors.h"

namespace {

// Line ends become a single LF: x CR LF y CR z gives x LF y LF z. Double quotes stay as they are,
// since they need no escape in text.
void AppendText(std::u16string& out, const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'\r':
        out += u'\n';
        if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        break;
      default: out += c;
    }
  }
}

// Values are written between double quotes, so the quote is escaped here, while a greater-than
// sign is not. TAB, LF and CR each become a space, but CR LF together gives only one.
std::u16string EscapeAttributeValue(const std::u16string& value) {
  std::u16string out;
  for (size_t i = 0; i < value.size(); ++i) {
    char16_t c = value[i];
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\t':
      case u'\n': out += u' '; break;
      case u'\r':
        out += u' ';
        if (i + 1 < value.size() && value[i + 1] == u'\n') ++i;
        break;
      default: out += c;
    }
  }
  return out;
}

// The default namespace in scope at the element ("" when none).
std::u16string DefaultNamespace(const TXmlElement& element) {
  // The search starts at the element itself and the nearest declaration wins. An explicit empty
  // default and no declaration at all both give "", which is why an empty default under no default
  // counts as a repetition.
  for (TXmlElement e = element; e; e = e.ParentElement())
    for (const TXmlAttr& a : e.Attributes())
      if (a.Name == u"xmlns") return a.Value;
  return {};
}

// Looks at the first five characters only, with ASCII letters folded to lower case, so xmlns and
// xmlns:p both match.
bool IsDeclaration(const std::u16string& name) {
  if (name.size() < 5) return false;
  std::u16string head = name.substr(0, 5);
  for (char16_t& c : head)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return head == u"xmlns";
}

// Items "name=\"value\"" ordered by their name part, code unit by code unit.
void SortByName(std::vector<TXmlAttr>& items) {
  // Names are compared as written, prefix included, so xmlns comes before xmlns:p.
  std::stable_sort(items.begin(), items.end(), [](const TXmlAttr& a, const TXmlAttr& b) { return a.Name < b.Name; });
}

void WriteAttributes(std::u16string& out, const TXmlElement& element) {
  std::vector<TXmlAttr> declarations, attributes;
  // Null for the document element, which therefore keeps its default declaration even when that is
  // empty.
  TXmlElement parent = element.ParentElement();
  for (const TXmlAttr& a : element.Attributes()) {
    // Only the copy is escaped. The comparison with the parent's default below needs the raw
    // value, because DefaultNamespace returns it unescaped.
    TXmlAttr item{a.Name, EscapeAttributeValue(a.Value)};
    if (!IsDeclaration(a.Name)) {
      attributes.push_back(item);
    } else if (a.Name == u"xmlns" && parent && a.Value == DefaultNamespace(parent)) {
      // the same default as the parent's: nothing changes
    } else {
      // A prefixed declaration lands here even when an ancestor already makes the same one; only a
      // repeated default is dropped.
      declarations.push_back(item);
    }
  }
  SortByName(declarations);
  SortByName(attributes);
  for (const auto* list : {&declarations, &attributes})
    for (const TXmlAttr& a : *list) out += u" " + a.Name + u"=\"" + a.Value + u"\"";
}

// Recurses through the children in document order, so the call depth follows the nesting of the
// elements. The end tag is written even for an element without children.
void WriteNode(std::u16string& out, const TXmlElement& element) {
  std::u16string name = element.WideNodeName();
  out += u"<" + name;
  WriteAttributes(out, element);
  out += u">";
  for (const TXmlNode& child : element.ChildNodes()) {
    switch (child.Kind) {
      case TXmlNodeKind::Element: WriteNode(out, child.Element); break;
      case TXmlNodeKind::Text:
      case TXmlNodeKind::CData: AppendText(out, child.Text); break;
      case TXmlNodeKind::ProcessingInstruction:
        // The space belongs to the data, so an instruction without data gets none.
        out += u"<?" + child.Name + (child.Text.empty() ? u"" : u" " + child.Text) + u"?>";
        break;
      case TXmlNodeKind::Comment:
      case TXmlNodeKind::Other: break;
    }
  }
  out += u"</" + name + u">";
}

}  // namespace

// Works on the element where it stands: declarations made only by its ancestors are not added. The
// text stays UTF-16 until the end, so names are sorted by UTF-16 code units and not by UTF-8
// bytes.
std::string TXmlCanonicalizer::CanonicalizeNode(const TXmlElement& node) {
  std::u16string out;
  WriteNode(out, node);
  return WideToUtf8(out);
}

// Starting from the document element leaves out the XML declaration and whatever stands before or
// after the root.
std::string TXmlCanonicalizer::CanonicalizeText(const std::string& utf8Xml) {
  TXmlDocument doc;
  try {
    doc = TXmlDocument::Parse(Utf8ToWide(utf8Xml), false);
  } catch (const EXmlParseError& e) {
    // The message has three parts divided by CR LF: the reason, "Position: line:column" and the
    // source line. The parser's code goes along unchanged.
    throw EXmlMessageError(e.Reason + "\r\nPosition: " + std::to_string(e.Line) + ":" + std::to_string(e.Column) +
                               "\r\n" + WideToAnsi(e.SourceLine),
                           e.Code);
  }
  TXmlElement root = doc.DocumentElement();
  // Keeps the same three-part layout, with position 0:0 and an empty source line.
  if (!root) throw EXmlMessageError("The document has no document element\r\nPosition: 0:0\r\n", 0);
  return CanonicalizeNode(root);
}

namespace {

using TScope = std::vector<TXmlAttr>;  // declarations in scope, nearest last

// Searches from the back because the nearest declaration is last. Null means not declared, which
// differs from a pointer to an empty value, as an empty default declaration gives.
const std::u16string* Lookup(const TScope& scope, const std::u16string& name) {
  for (auto it = scope.rbegin(); it != scope.rend(); ++it)
    if (it->Name == name) return &it->Value;
  return nullptr;
}

// Gives the attribute that would declare the name's prefix: soap:Body needs xmlns:soap, and order
// needs xmlns.
std::u16string DeclarationName(const std::u16string& qualifiedName) {
  size_t colon = qualifiedName.find(u':');
  return colon == std::u16string::npos ? u"xmlns" : u"xmlns:" + qualifiedName.substr(0, colon);
}

// XML markup of a value, with the characters that parsing would change as references.
std::u16string Markup(const std::u16string& text, bool attribute) {
  std::u16string out;
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += attribute ? u"&quot;" : u"\""; break;
      // A parser turns a literal CR into LF, and TAB or LF in an attribute value into a space. As
      // references they survive being parsed again.
      case u'\r': out += u"&#13;"; break;
      case u'\t': out += attribute ? u"&#9;" : u"\t"; break;
      case u'\n': out += attribute ? u"&#10;" : u"\n"; break;
      default: out += c;
    }
  }
  return out;
}

// Writes the element; a namespace it uses that is declared only outside the
// subtree is declared on the first element that uses it, as exclusive
// canonicalisation places it.
void WriteText(std::u16string& out, const TXmlElement& e, const TScope& inherited, TScope scope) {
  // The scope is passed by value, so what one element declares reaches its children but not its
  // siblings. It holds only what the output already declares, while inherited holds what the
  // ancestors outside it declare and never changes. The element's own declarations go in first, so
  // they win over inherited ones.
  std::vector<TXmlAttr> attrs = e.Attributes();
  for (const TXmlAttr& a : attrs)
    if (IsDeclaration(a.Name)) scope.push_back(a);
  std::u16string name = e.WideNodeName();
  std::vector<std::u16string> used{DeclarationName(name)};
  for (const TXmlAttr& a : attrs) {
    // An attribute without a prefix is in no namespace, not in the default one, and the xml prefix
    // is bound without a declaration. Neither needs anything added.
    if (IsDeclaration(a.Name) || a.Name.find(u':') == std::u16string::npos || a.Name.rfind(u"xml:", 0) == 0) continue;
    used.push_back(DeclarationName(a.Name));
  }
  out += u"<" + name;
  for (const TXmlAttr& a : attrs) out += u" " + a.Name + u"=\"" + Markup(a.Value, true) + u"\"";
  for (const std::u16string& decl : used) {
    // Also prevents a double declaration: if the element and an attribute share a prefix, the
    // first one adds it to scope and the second finds it here.
    if (Lookup(scope, decl)) continue;
    const std::u16string* value = Lookup(inherited, decl);
    // A prefix declared nowhere cannot be supplied. An empty inherited default needs no
    // declaration, because at this point the output has no default in scope.
    if (!value || (decl == u"xmlns" && value->empty())) continue;
    TXmlAttr added{decl, *value};
    scope.push_back(added);
    out += u" " + added.Name + u"=\"" + Markup(added.Value, true) + u"\"";
  }
  out += u">";
  for (const TXmlNode& child : e.ChildNodes()) {
    switch (child.Kind) {
      // The children receive the scope with the additions, so in the body of an envelope a default
      // namespace added on order is not repeated on the item inside it.
      case TXmlNodeKind::Element: WriteText(out, child.Element, inherited, scope); break;
      case TXmlNodeKind::Text:
      // CDATA is written as escaped text, which parses back to the same characters.
      case TXmlNodeKind::CData: out += Markup(child.Text, false); break;
      // Comments are kept here, unlike in WriteNode; canonicalizing the result drops them.
      case TXmlNodeKind::Comment: out += u"<!--" + child.Text + u"-->"; break;
      case TXmlNodeKind::ProcessingInstruction:
        out += u"<?" + child.Name + (child.Text.empty() ? u"" : u" " + child.Text) + u"?>";
        break;
      case TXmlNodeKind::Other: break;
    }
  }
  out += u"</" + name + u">";
}

}  // namespace

std::u16string XmlElementText(const TXmlElement& element) {
  // What the ancestors declare, outermost first.
  std::vector<TXmlElement> chain;
  // Inserting at the front puts the outermost ancestor first, so the nearest declaration ends up
  // last, as Lookup expects. The element itself is not in the chain, because WriteText collects
  // its declarations.
  for (TXmlElement e = element.ParentElement(); e; e = e.ParentElement()) chain.insert(chain.begin(), e);
  TScope inherited;
  for (const TXmlElement& e : chain)
    for (const TXmlAttr& a : e.Attributes())
      if (IsDeclaration(a.Name)) inherited.push_back(a);
  std::u16string out;
  // The empty scope says that the output declares nothing yet, so each inherited namespace that is
  // used gets written once it is needed.
  WriteText(out, element, inherited, {});
  return out;
}

std::string XmlNodeCanonicalize(const TXmlElement& node) { return TXmlCanonicalizer::CanonicalizeNode(node); }

std::string XmlWideCanonicalize(const std::u16string& xml) {
  return TXmlCanonicalizer::CanonicalizeText(WideToUtf8(xml));
}

// The URI must match exactly, including case and any fragment. When none matches, both output
// arguments keep the values the caller gave them.
bool CanonicalizationMethodOf(const std::string& uri, TXmlCanonicalMethod& method, bool& withComments) {
  static const struct {
    const char* Uri;
    TXmlCanonicalMethod Method;
    bool WithComments;
  } methods[] = {
      {"http://www.w3.org/2001/10/xml-exc-c14n#", TXmlCanonicalMethod::Exclusive10, false},
      {"http://www.w3.org/2001/10/xml-exc-c14n#WithComments", TXmlCanonicalMethod::Exclusive10, true},
      {"http://www.w3.org/TR/2001/REC-xml-c14n-20010315", TXmlCanonicalMethod::Inclusive10, false},
      {"http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments", TXmlCanonicalMethod::Inclusive10, true},
      {"http://www.w3.org/2006/12/xml-c14n11", TXmlCanonicalMethod::Inclusive11, false},
      {"http://www.w3.org/2006/12/xml-c14n11#WithComments", TXmlCanonicalMethod::Inclusive11, true},
  };
  for (const auto& m : methods) {
    if (uri != m.Uri) continue;
    method = m.Method;
    withComments = m.WithComments;
    return true;
  }
  return false;
}

std::string CanonicalizeInDocument(const TXmlElement& element, const std::string& methodUri) {
  // These values stand when the URI is not in the table, since the result of the lookup is not
  // used: such an element is canonicalized as exclusive 1.0 without comments.
  TXmlCanonicalMethod method = TXmlCanonicalMethod::Exclusive10;
  bool withComments = false;
  CanonicalizationMethodOf(methodUri, method, withComments);
  return element.Canonical(method, withComments);
}
