#include "foundation/variant_xml.h"

#include "foundation/invariant_format.h"
#include "foundation/xml_utils.h"
#include "platform/bcd.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"

namespace {

// Deeper nesting could not be parsed back (the parser's own depth limit is
// 256 elements) and would only risk the stack.
constexpr int kMaxDepth = 250;

Variant ReadAt(const TXmlElement& e, int depth);

[[noreturn]] void ComObjectError() {
  throw Exception(Format(RU("Передача параметров типа \"%s\" не поддерживается"), {"COM Object"}));
}

// "Error parsing value" CR LF and the element's markup, cut when long.
[[noreturn]] void ParseError(const TXmlElement& e, const std::string& detail = {}) {
  constexpr size_t kMaxShown = 1024;
  std::string xml = detail.empty() ? WideToAnsi(e.Xml()) : detail;
  if (xml.size() > kMaxShown) xml = xml.substr(0, kMaxShown) + "...";
  throw Exception("Error parsing value\r\n" + xml);
}

void Write(const Variant& value, const TXmlElement& e, int depth) {
  if (depth > kMaxDepth) throw Exception("The value is nested too deeply to be written to XML");
  Variant v = VarDeref(value);
  TVarType type = v.VarType();
  XmlSetAttrInteger(e, "type", type);
  if (type & varArray) {
    if (VarArrayDimCount(v) != 1)
      throw Exception("Only one-dimensional arrays can be written to XML");
    int32_t lo = VarArrayLowBound(v, 1), hi = VarArrayHighBound(v, 1);
    XmlSetAttrString(e, "array", "1");
    XmlSetAttrInteger(e, "l-bound", lo);
    XmlSetAttrInteger(e, "h-bound", hi);
    for (int64_t i = lo; i <= hi; ++i) {
      int32_t index = static_cast<int32_t>(i);
      Write(VarArrayGet(v, {index}), XmlCreateElement(e, "A" + IntToStr(index)), depth + 1);
    }
    return;
  }
  std::string text;
  switch (type) {
    case varEmpty: case varNull: return;
    case varSingle: case varDouble: text = ISOFloatToStr(v.AsDouble()); break;
    // Exact decimal text: a double would change the last digits.
    case varCurrency: text = CurrToStr(v.AsCurrency(), InvariantSettings()); break;
    case varFMTBcd: text = BcdToStr(v.AsBcd(), '.'); break;
    case varDate: {
      // A date outside the calendar has no text that would read back.
      const TDateTime d = v.AsDateTime();
      // (0001-01-01 00:00 up to the last millisecond of 9999-12-31; a negative
      // value's time counts forward from its day.)
      const TDateTime firstDay = -693594.0, dayAfterLast = 2958466.0;
      if (!(d > firstDay && d < dayAfterLast - 0.5 / MSecsPerDay))
        throw EConvertError("The date value " + ISOFloatToStr(d) +
                            " lies outside 0001-01-01 .. 9999-12-31 and cannot be written to XML");
      text = ISODateTimeToStr(d);
      break;
    }
    case varBoolean: text = v.AsBoolean() ? "1" : "0"; break;
    case varDispatch: case varUnknown: ComObjectError();
    // The status code; an error value has no text conversion of its own.
    case varError: {
      int32_t code;
      VarToFixedBytes(v, varError, &code);
      text = IntToStr(code);
      break;
    }
    case varOleStr: e.SetText(v.AsWideString()); return;
    default: text = v.AsString(); break;
  }
  e.SetText(AnsiToWide(text));
}

Variant ReadArray(const TXmlElement& e, int type, int depth) {
  int32_t lo = XmlGetAttrInteger(e, "l-bound", 0), hi = XmlGetAttrInteger(e, "h-bound", -1);
  // Checked before anything is allocated: a few bytes of text must not be
  // able to ask for a huge array.
  int64_t children = 0;
  for (TXmlElement c = e.FirstChildElement(); c; c = c.NextSiblingElement())
    if (c.NodeName().starts_with('A')) ++children;
  int64_t count = int64_t{hi} - lo + 1;
  if (count < 0 || count > children)
    ParseError(e, Format("Array bounds %d..%d do not fit its %d elements",
                         {lo, hi, children}));
  const TVarType elemType = static_cast<TVarType>(type & varTypeMask);
  if (elemType == varDispatch || elemType == varUnknown) ComObjectError();
  // No element text converts to an error value: such an array could only be read empty.
  if (elemType == varError) ParseError(e, "An array of error values cannot be read");
  Variant a = VarArrayCreate({lo, hi}, elemType);
  for (TXmlElement c = e.FirstChildElement(); c; c = c.NextSiblingElement()) {
    std::string name = c.NodeName();
    if (!name.starts_with('A')) continue;
    int32_t i = StrToIntDef(name.substr(1), -1);
    if (i >= 0) VarArrayPut(a, ReadAt(c, depth + 1), {i});
  }
  return a;
}

int32_t ReadInteger(const std::string& text, int type, Variant& wide) {
  int32_t value;
  if (TryStrToInt(text, value)) return value;
  int64_t big;
  // A LongWord above the Integer range keeps its value as an Int64.
  if (type == varLongWord && TryStrToInt64(text, big) && big >= 0 && big <= UINT32_MAX) {
    wide = Variant(big);
    return 0;
  }
  return StrToInt(text);  // raises the conversion error
}

Variant ReadAt(const TXmlElement& e, int depth) {
  if (!e) throw Exception("ReadVariantFromXml: the XML element is nil");
  if (depth > kMaxDepth) ParseError(e, "The value is nested too deeply");
  int type = XmlGetAttrInteger(e, "type", -1);
  if (XmlGetAttrBoolean(e, "array", false)) return ReadArray(e, type, depth);
  if (type == -1) ParseError(e);
  switch (type) {
    case varEmpty: return Variant();
    case varNull: return Variant::Null();
    case varDispatch: case varUnknown: ComObjectError();
    default: break;
  }
  std::string text = WideToAnsi(e.Text());
  switch (type) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord: {
      Variant wide;
      int32_t value = ReadInteger(text, type, wide);
      return VarIsEmpty(wide) ? Variant(value) : wide;
    }
    case varInt64: return Variant(StrToInt64(text));
    case varSingle: case varDouble: return Variant(ISOStrToFloat(text));
    case varCurrency: return Variant(StrToCurr(text, InvariantSettings()));
    case varDate: return VarFromDateTime(ISOStrToDateTime(text));
    case varBoolean: return Variant(text == "1" || LowerCase(text) == "true");
    default: return Variant(text);
  }
}

}  // namespace

std::u16string VariantToXml(const Variant& Value, const std::string& RootName) {
  TXmlElement root = XmlCreateRoot(RootName);
  WriteVariantToXml(Value, root);
  return root.Xml();
}

void WriteVariantToXml(const Variant& Value, const TXmlElement& Element) {
  if (!Element) throw Exception("WriteVariantToXml: the XML element is nil");
  Write(Value, Element, 0);
}

Variant XmlToVariant(const std::u16string& Xml) { return ReadVariantFromXml(XmlFromString(Xml)); }

Variant ReadVariantFromXml(const TXmlElement& Element) { return ReadAt(Element, 0); }
