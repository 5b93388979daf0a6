/*
 * Lets scripts drive the DOM through late-bound calls by wrapping node handles, node lists and
 * parse errors in IVarDispatch objects. A caller first turns a member name into an id with
 * GetIDsOfNames, then passes the id to Invoke, which checks it against one shared member table
 * before handing it to the object's Read or Write. Results that are nodes are wrapped again by
 * XmlNodeToVariant, and node arguments are unwrapped by VariantToXmlNode, so a script can chain
 * calls from node to node. A document value also holds the outcome of its latest load, which
 * parseError hands out.
 */
#include "foundation/xml_dom_dispatch.h"

#include <memory>
#include <vector>

#include "platform/dispatch.h"
#include "platform/streams.h"
#include "platform/strfunc.h"
#include "platform/text.h"

namespace {

// Which objects answer a member.
enum : uint8_t {
  // Single bits, so that a table row can name several kinds of object and an object can be several
  // at once. An element reports kNode | kElement = 6: getAttribute (4) matches it, while a text
  // node reporting 2 gets no match.
  kDocument = 1,
  kNode = 2,       // an element or another child node
  kElement = 4,    // an element, besides kNode
  kAttribute = 8,
  kList = 16,
  kParseError = 32,
  kAnyNode = kDocument | kNode | kAttribute,
};

enum TMemberKind : uint8_t { mkRead, mkReadWrite, mkMethod };

// The ids are shared by all the object kinds, so an id looked up on one object means the same
// member on another; whether that object answers it is decided by the Objects mask. Numbering
// starts at 1 because dispatch id 0 is by convention an object's default member.
enum TMemberId : TDispId {
  idNodeName = 1,
  idBaseName,
  idNodeType,
  idNodeValue,
  idText,
  idXml,
  idParentNode,
  idChildNodes,
  idFirstChild,
  idLastChild,
  idPreviousSibling,
  idNextSibling,
  idAttributes,
  idOwnerDocument,
  idAppendChild,
  idInsertBefore,
  idRemoveChild,
  idCloneNode,
  idSelectNodes,
  idSelectSingleNode,
  idGetAttribute,
  idSetAttribute,
  idRemoveAttribute,
  idDocumentElement,
  idCreateElement,
  idCreateTextNode,
  idLoadXML,
  idLoad,
  idSave,
  idParseError,
  idErrorCode,
  idReason,
  idLine,
  idLinePos,
  idSrcText,
  idLength,
  idItem,
};

// One row per member. Objects is tested by name lookup and again by Invoke, and the argument
// limits let Read index args without checking the size itself.
struct TMember {
  const char* Name;
  TMemberId Id;
  uint8_t Objects;
  TMemberKind Kind;
  uint8_t MinArgs, MaxArgs;  // of a read or call
};

// The one table of what scripts may call (see the header).
constexpr TMember kMembers[] = {
    {"nodeName", idNodeName, kAnyNode, mkRead, 0, 0},
    {"baseName", idBaseName, kAnyNode, mkRead, 0, 0},
    {"nodeType", idNodeType, kAnyNode, mkRead, 0, 0},
    {"nodeValue", idNodeValue, kAnyNode, mkReadWrite, 0, 0},
    {"text", idText, kAnyNode, mkReadWrite, 0, 0},
    {"xml", idXml, kAnyNode, mkRead, 0, 0},
    {"parentNode", idParentNode, kAnyNode, mkRead, 0, 0},
    {"childNodes", idChildNodes, kAnyNode, mkRead, 0, 0},
    {"firstChild", idFirstChild, kAnyNode, mkRead, 0, 0},
    {"lastChild", idLastChild, kAnyNode, mkRead, 0, 0},
    {"previousSibling", idPreviousSibling, kAnyNode, mkRead, 0, 0},
    {"nextSibling", idNextSibling, kAnyNode, mkRead, 0, 0},
    {"attributes", idAttributes, kAnyNode, mkRead, 0, 0},
    {"ownerDocument", idOwnerDocument, kAnyNode, mkRead, 0, 0},
    {"appendChild", idAppendChild, kAnyNode, mkMethod, 1, 1},
    {"insertBefore", idInsertBefore, kAnyNode, mkMethod, 1, 2},
    {"removeChild", idRemoveChild, kAnyNode, mkMethod, 1, 1},
    {"cloneNode", idCloneNode, kAnyNode, mkMethod, 1, 1},
    {"selectNodes", idSelectNodes, kAnyNode, mkMethod, 1, 1},
    {"selectSingleNode", idSelectSingleNode, kAnyNode, mkMethod, 1, 1},
    {"getAttribute", idGetAttribute, kElement, mkMethod, 1, 1},
    {"setAttribute", idSetAttribute, kElement, mkMethod, 2, 2},
    {"removeAttribute", idRemoveAttribute, kElement, mkMethod, 1, 1},
    {"documentElement", idDocumentElement, kDocument, mkRead, 0, 0},
    {"createElement", idCreateElement, kDocument, mkMethod, 1, 1},
    {"createTextNode", idCreateTextNode, kDocument, mkMethod, 1, 1},
    {"loadXML", idLoadXML, kDocument, mkMethod, 1, 1},
    {"load", idLoad, kDocument, mkMethod, 1, 1},
    {"save", idSave, kDocument, mkMethod, 1, 1},
    {"parseError", idParseError, kDocument, mkRead, 0, 0},
    {"errorCode", idErrorCode, kParseError, mkRead, 0, 0},
    {"reason", idReason, kParseError, mkRead, 0, 0},
    {"line", idLine, kParseError, mkRead, 0, 0},
    {"linepos", idLinePos, kParseError, mkRead, 0, 0},
    {"srcText", idSrcText, kParseError, mkRead, 0, 0},
    {"length", idLength, kList, mkRead, 0, 0},
    {"item", idItem, kList, mkMethod, 1, 1},
};

// Ids are unique in the table, so the first match settles it: a row that does not cover the object
// gives null at once. This second check matters because a caller may use an id it obtained from
// another kind of object.
const TMember* FindMember(TDispId id, uint8_t objects) {
  for (const TMember& m : kMembers)
    if (m.Id == id) return (m.Objects & objects) ? &m : nullptr;
  return nullptr;
}

// A node argument that is no node.
struct TNotANode {};

// Empty and Null come through as a nil handle without an error. Only a value of the wrong type
// throws, and TNotANode keeps that case apart from an Exception raised by the DOM operation
// itself, so Invoke can answer a type mismatch instead of a general failure.
TXmlNodeHandle NodeArgument(const Variant& v) {
  try {
    return VariantToXmlNode(v);
  } catch (const EIntfCastError&) {
    throw TNotANode();
  }
}

struct TParseErrorState {
  int32_t ErrorCode = 0;
  std::u16string Reason, SrcText;
  int32_t Line = 0, LinePos = 0;
};

// What every DOM value shares: the member lookup and the call frame.
class TXmlDispatchBase : public IVarDispatch {
 public:
  int32_t GetIDsOfNames(const std::vector<std::u16string>& names, std::vector<TDispId>& ids) override {
    // Every id starts as unknown, so the names after the first, which would be argument names,
    // stay marked as unresolved even when the member itself is found.
    ids.assign(names.size(), DISPID_UNKNOWN);
    if (names.empty()) return S_OK;
    const std::string name = WideToAnsi(names[0]);
    for (const TMember& m : kMembers) {
      // The comparison ignores case, so "NodeName" and "nodename" both find nodeName.
      if ((m.Objects & Objects()) && CompareText(name, m.Name) == 0) {
        ids[0] = m.Id;
        // Argument names are not known.
        return names.size() > 1 ? DISP_E_UNKNOWNNAME : S_OK;
      }
    }
    return DISP_E_UNKNOWNNAME;
  }

  // Runs one call: the member must exist for this object, a put needs a mkReadWrite member, and
  // the argument count must fit before Read or Write is reached. Flags other than the put ones are
  // not examined, so a property read and a method call take the same path. Exceptions of type
  // Exception become a dispatch result code with the message in excepInfo, when the caller gave
  // one.
  int32_t Invoke(TDispId dispId, uint16_t flags, std::vector<Variant>& args, const std::vector<TDispId>& namedArgs,
                 Variant* result, TDispExcepInfo* excepInfo) override {
    const TMember* member = FindMember(dispId, Objects());
    if (!member) return DISP_E_MEMBERNOTFOUND;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (put && member->Kind != mkReadWrite) return DISP_E_MEMBERNOTFOUND;
    // A put carries the new value as one extra argument, which may be the one named argument. For
    // text (0 to 0 arguments) a put therefore needs exactly 1 argument and a read exactly 0;
    // insertBefore accepts 1 or 2.
    const size_t valueCount = put ? 1 : 0;
    if (namedArgs.size() > valueCount) return DISP_E_PARAMNOTFOUND;
    if (args.size() < member->MinArgs + valueCount || args.size() > member->MaxArgs + valueCount)
      return DISP_E_BADPARAMCOUNT;
    try {
      if (put) {
        Write(member->Id, args.back());
        if (result) *result = Variant();
      } else {
        // The member runs even when the caller wants no result, since methods such as appendChild
        // are called for their effect. result is assigned only after Read has returned, so a
        // failed call leaves it as it was.
        Variant value = Read(member->Id, args);
        if (result) *result = std::move(value);
      }
      return S_OK;
    } catch (const TNotANode&) {
      return DISP_E_TYPEMISMATCH;
    } catch (const Exception& e) {
      if (excepInfo) {
        excepInfo->Code = E_FAIL;
        excepInfo->Description = AnsiToWide(e.Message());
      }
      return DISP_E_EXCEPTION;
    }
  }

 protected:
  // Asked anew on each lookup and call; the answer is the mask of k... bits for the object as it
  // is now.
  virtual uint8_t Objects() const = 0;
  // Called only with an id that passed the Objects mask and with args within that row's limits.
  virtual Variant Read(TMemberId id, std::vector<Variant>& args) = 0;
  // Does nothing by default, because the list and parse error rows have no mkReadWrite member and
  // so never get here.
  virtual void Write(TMemberId, const Variant&) {}
};

// Declared ahead because the node class returns lists, while the list class is defined further
// down.
Variant NodeList(std::vector<TXmlNodeHandle> nodes);

// Documents, elements, other nodes and attributes.
class TXmlNodeDispatch : public TXmlDispatchBase {
 public:
  // The handle must not be nil; XmlNodeToVariant keeps to this by giving a null object for nil.
  explicit TXmlNodeDispatch(TXmlNodeHandle node) : FNode(std::move(node)) {}
  const TXmlNodeHandle& Node() const { return FNode; }

 protected:
  uint8_t Objects() const override {
    return FNode.NodeType() == NODE_ELEMENT ? kNode | kElement : kNode;
  }

  Variant Read(TMemberId id, std::vector<Variant>& args) override {
    const TXmlNodeHandle& n = Node();
    switch (id) {
      case idNodeName: return n.NodeName();
      case idBaseName: return n.BaseName();
      case idNodeType: return Variant(int32_t(n.NodeType()));
      case idNodeValue: {
        std::u16string value;
        // A kind of node without a value gives Null, which a script can tell from an empty string.
        return n.NodeValue(value) ? Variant(value) : Null();
      }
      case idText: return n.Text();
      case idXml: return n.Xml();
      case idParentNode: return XmlNodeToVariant(n.ParentNode());
      case idChildNodes: return NodeList(n.ChildNodes());
      case idFirstChild: return XmlNodeToVariant(n.FirstChild());
      case idLastChild: return XmlNodeToVariant(n.LastChild());
      case idPreviousSibling: return XmlNodeToVariant(n.PreviousSibling());
      case idNextSibling: return XmlNodeToVariant(n.NextSibling());
      case idAttributes: return NodeList(n.Attributes());
      case idOwnerDocument:
        // A document has no owner.
        return n.NodeType() == NODE_DOCUMENT ? XmlNodeToVariant({}) : XmlDocumentToVariant(n.OwnerDocument());
      case idAppendChild: return XmlNodeToVariant(n.AppendChild(NodeArgument(args[0])));
      case idInsertBefore: {
        TXmlNodeHandle newChild = NodeArgument(args[0]);
        // A missing second argument, like an Empty or Null one, gives a nil refChild, and the new
        // node then goes at the end.
        TXmlNodeHandle refChild = args.size() > 1 ? NodeArgument(args[1]) : TXmlNodeHandle();
        return XmlNodeToVariant(n.InsertBefore(newChild, refChild));
      }
      case idRemoveChild: return XmlNodeToVariant(n.RemoveChild(NodeArgument(args[0])));
      case idCloneNode: return XmlNodeToVariant(n.CloneNode(args[0].AsBoolean()));
      case idSelectNodes: return NodeList(n.SelectNodes(VarToStr(args[0])));
      case idSelectSingleNode: return XmlNodeToVariant(n.SelectSingleNode(VarToStr(args[0])));
      case idGetAttribute: {
        std::u16string value;
        // AsElement is usable here because the table gives the attribute methods to kElement
        // alone.
        return n.AsElement().GetAttribute(VarToStr(args[0]), value) ? Variant(value) : Null();
      }
      case idSetAttribute: n.AsElement().SetAttribute(VarToStr(args[0]), VarToWideStr(args[1])); return {};
      case idRemoveAttribute: n.AsElement().RemoveAttribute(VarToStr(args[0])); return {};
      default: return {};
    }
  }

  void Write(TMemberId id, const Variant& value) override {
    if (id == idNodeValue)
      Node().SetNodeValue(VarToWideStr(value));
    else if (id == idText)
      Node().SetText(VarToWideStr(value));
  }

  TXmlNodeHandle FNode;
};

// Deriving from the node class lets VariantToXmlNode accept attributes too. The separate mask
// still keeps out the element-only methods.
class TXmlAttributeDispatch : public TXmlNodeDispatch {
 public:
  using TXmlNodeDispatch::TXmlNodeDispatch;

 protected:
  uint8_t Objects() const override { return kAttribute; }
};

class TXmlParseErrorDispatch : public TXmlDispatchBase {
 public:
  // Holds its own copy of the state, so a parseError object a script keeps does not change when
  // the document is loaded again.
  explicit TXmlParseErrorDispatch(TParseErrorState state) : FState(std::move(state)) {}

 protected:
  uint8_t Objects() const override { return kParseError; }
  Variant Read(TMemberId id, std::vector<Variant>&) override {
    switch (id) {
      case idErrorCode: return FState.ErrorCode;
      case idReason: return FState.Reason;
      case idLine: return FState.Line;
      case idLinePos: return FState.LinePos;
      case idSrcText: return FState.SrcText;
      default: return {};
    }
  }

 private:
  TParseErrorState FState;
};

// A document; loading replaces the document this value holds (nodes taken
// from the old one keep theirs).
class TXmlDocumentDispatch : public TXmlNodeDispatch {
 public:
  explicit TXmlDocumentDispatch(TXmlDocument document) : TXmlNodeDispatch(TXmlNodeHandle(document)) {}

 protected:
  uint8_t Objects() const override { return kDocument; }

  Variant Read(TMemberId id, std::vector<Variant>& args) override {
    switch (id) {
      case idDocumentElement: return XmlElementToVariant(Document().DocumentElement());
      case idCreateElement: return XmlNodeToVariant(TXmlNodeHandle::CreateElement(Document(), VarToStr(args[0])));
      case idCreateTextNode:
        return XmlNodeToVariant(TXmlNodeHandle::CreateTextNode(Document(), VarToWideStr(args[0])));
      case idLoadXML: {
        // Converted before Load is entered, so an argument that cannot be converted raises before
        // the previous parse error is cleared.
        std::u16string text = VarToWideStr(args[0]);
        return Load([&] { return TXmlDocument::Parse(text); });
      }
      case idLoad: {
        std::string fileName = VarToStr(args[0]);
        return Load([&] {
          std::string bytes;
          {
            // The inner block closes the file before parsing starts, so it is not held open while
            // the parser works.
            TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
            bytes.resize(static_cast<size_t>(file.Size()));
            file.ReadBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
          }
          return TXmlDocument::ParseBytes(bytes);
        });
      }
      case idSave: {
        // The bytes are made before the file is created, so a document that fails to serialize
        // does not cost the existing file its contents.
        std::string bytes = Document().Bytes("UTF-8", false, false);
        TFileStream file(VarToStr(args[0]), fmCreate);
        file.WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
        return {};
      }
      case idParseError: return Variant(std::make_shared<TXmlParseErrorDispatch>(FParseError));
      default: return TXmlNodeDispatch::Read(id, args);
    }
  }

 private:
  // Taken from FNode each time, so after a load it gives the new document.
  TXmlDocument Document() const { return FNode.AsDocument(); }

  // Runs parse and answers true or false to the script. A parse or stream error is recorded in
  // FParseError and leaves an empty document in place of the old one. Any other exception passes
  // on to Invoke's caller handling, with FNode still the old document, because the assignment
  // happens only after parse has returned.
  template <class F>
  Variant Load(F parse) {
    FParseError = {};
    try {
      FNode = TXmlNodeHandle(parse());
      return true;
    } catch (const EXmlParseError& e) {
      // A parser code of 0 is replaced by E_FAIL, so a failed load never reports errorCode 0, the
      // value that stands after a successful one.
      FParseError.ErrorCode = e.Code ? e.Code : E_FAIL;
      FParseError.Reason = AnsiToWide(e.Reason);
      FParseError.Line = e.Line;
      FParseError.LinePos = e.Column;
      FParseError.SrcText = e.SourceLine;
    } catch (const EStreamError& e) {
      // A file that cannot be opened or read has no position in the text, so line, linepos and
      // srcText keep their cleared values.
      FParseError.ErrorCode = E_FAIL;
      FParseError.Reason = AnsiToWide(e.Message());
    }
    FNode = TXmlNodeHandle(TXmlDocument::Create());
    return false;
  }

  TParseErrorState FParseError;
};

// A snapshot: the handles are collected when the list is made, so later edits to the tree change
// neither length nor the order of items. A script can therefore remove nodes while it walks the
// list.
class TXmlNodeListDispatch : public TXmlDispatchBase {
 public:
  explicit TXmlNodeListDispatch(std::vector<TXmlNodeHandle> nodes) : FNodes(std::move(nodes)) {}

 protected:
  uint8_t Objects() const override { return kList; }
  Variant Read(TMemberId id, std::vector<Variant>& args) override {
    if (id == idLength) return int32_t(FNodes.size());
    const int64_t index = args[0].AsInt64();
    // Indexes run from 0 to length - 1. With 3 nodes, item(2) is the last, and item(3) or item(-1)
    // gives a null object, not an error.
    if (index < 0 || index >= int64_t(FNodes.size())) return XmlNodeToVariant({});
    return XmlNodeToVariant(FNodes[size_t(index)]);
  }

 private:
  std::vector<TXmlNodeHandle> FNodes;
};

Variant NodeList(std::vector<TXmlNodeHandle> nodes) {
  return Variant(std::make_shared<TXmlNodeListDispatch>(std::move(nodes)));
}

// Marked noreturn because callers go on to use the value they have just checked. NodeArgument
// catches this exception type by name, so changing it would alter what scripts get for a bad
// argument.
[[noreturn]] void NotSupported() { throw EIntfCastError("Interface not supported"); }

}  // namespace

// Each call makes a new wrapper, even for the same node. Two document values obtained separately
// therefore load independently: loadXML on one replaces neither the other's document nor its
// parseError.
Variant XmlNodeToVariant(const TXmlNodeHandle& Node) {
  // A nil handle is mapped to NODE_INVALID here without asking it for its type, and becomes a null
  // object.
  switch (Node ? Node.NodeType() : NODE_INVALID) {
    case NODE_INVALID: return Variant(std::shared_ptr<IVarDispatch>());
    case NODE_DOCUMENT: return Variant(std::make_shared<TXmlDocumentDispatch>(Node.AsDocument()));
    case NODE_ATTRIBUTE: return Variant(std::make_shared<TXmlAttributeDispatch>(Node));
    default: return Variant(std::make_shared<TXmlNodeDispatch>(Node));
  }
}

Variant XmlElementToVariant(const TXmlElement& Element) { return XmlNodeToVariant(TXmlNodeHandle(Element)); }

Variant XmlDocumentToVariant(const TXmlDocument& Document) { return XmlNodeToVariant(TXmlNodeHandle(Document)); }

// Empty, Null and a null object all mean nil; any other value that is not one of this unit's node
// wrappers raises EIntfCastError. Lists and parse errors are refused as well, since they do not
// derive from TXmlNodeDispatch.
TXmlNodeHandle VariantToXmlNode(const Variant& Value) {
  TVarType type = VarType(Value) & varTypeMask;
  if (type == varEmpty || type == varNull) return {};
  if (type != varDispatch) NotSupported();
  std::shared_ptr<IVarDispatch> object = Value.AsDispatch();
  if (!object) return {};
  auto* node = dynamic_cast<TXmlNodeDispatch*>(object.get());
  if (!node) NotSupported();
  // Returns a copy of the handle, so the result stays usable after the wrapper is gone.
  return node->Node();
}

TXmlElement VariantToXmlElement(const Variant& Value) {
  TXmlNodeHandle node = VariantToXmlNode(Value);
  // The first test lets nil past the kind check, so an absent value is not reported as a wrong
  // type.
  if (node && node.NodeType() != NODE_ELEMENT) NotSupported();
  return node.AsElement();
}

TXmlDocument VariantToXmlDocument(const Variant& Value) {
  TXmlNodeHandle node = VariantToXmlNode(Value);
  if (node && node.NodeType() != NODE_DOCUMENT) NotSupported();
  return node.AsDocument();
}

// Answers false where VariantToXmlDocument would raise, and also for a null object, since the cast
// of a null pointer gives null.
bool VariantIsXmlDocument(const Variant& Value) {
  TVarType type = VarType(Value) & varTypeMask;
  if (type != varDispatch) return false;
  std::shared_ptr<IVarDispatch> object = Value.AsDispatch();
  auto* node = dynamic_cast<TXmlNodeDispatch*>(object.get());
  return node && node->Node().NodeType() == NODE_DOCUMENT;
}
