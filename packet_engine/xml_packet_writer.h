#pragma once
// Writing XML data packets. TXMLWriter is a minimal XML writer with an
// element stack; TXMLPacketWriter is what TDSWriter does in XML mode: the
// same sequence of writer calls that makes a binary data stream makes the
// document (xml_packet_format.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "packet_engine/engine_errors.h"
#include "packet_engine/field_descriptors.h"
#include "platform/streams.h"

class TXMLWriter {
 public:
  // *out must remain live while this writer is in use.
  TXMLWriter(TStream& out, bool utf8) : FOut(out), FUtf8(utf8) {}

  void WriteDeclaration();
  // Closes the open start tag if needed, then CR LF, two blanks per open
  // element, "<" and the name. A held element is written only when it is
  // closed, with every attribute it was given, also after its children.
  void OpenElement(std::string_view name, bool hold = false);
  // Name="value", the value escaped (xmlpacket::EscapeText) by the caller.
  void AddAttribute(std::string_view name, std::string_view escapedValue);
  // "/>" for an element without children, else the indented end tag.
  void CloseElement();
  void CloseTo(size_t level);
  void CloseAll() { CloseTo(0); }
  std::string_view CurrentElement() const;
  std::string_view ElementBelowTop() const;
  size_t Depth() const { return FStack.size(); }
  void ClearElements() { FStack.clear(); }

 private:
  void Write(std::string_view text);

  struct Element {
    std::string Name;
    bool Closed = false;  // its start tag is closed by ">" (it has children)
    bool Held = false;
    std::string Attributes;  // of a held element
    std::string Content;     // of a held element
  };
  TStream& FOut;
  bool FUtf8;
  std::vector<Element> FStack;
};

class TXMLPacketWriter {
 public:
  // *out must remain live while this writer is in use.
  TXMLPacketWriter(TStream& out, bool utf8) : FXML(out, utf8) {}

  // The declaration and the open DATAPACKET element.
  void Start();
  // 12289 for a column kind without a type, 16416 for ADT and array
  // columns, 12290 for references, 10009 for a second column of the same
  // XML name in one table.
  DSResult AddColumnDesc(const TDSDataPacketFldDesc& column);
  // A column's attribute (area 0) goes on its FIELD only where a reader
  // takes its text back, since an XML attribute carries no type:
  //   name       written when its value is       else
  //   WIDTH      an integer of 32 bits           left out
  //   DECIMALS   an integer of 32 bits           left out
  //   READ_ONLY  a Boolean                       left out
  //   SUBTYPE    any value with a text           left out
  //   any other  -                               left out
  // A table attribute (area 1 and over) goes to PARAMS with its type.
  void AddAttribute(uint32_t area, const char* name, uint32_t type, uint32_t len, const void* value);
  void PutFieldWithDesc(const DSFLDDesc* desc, uint32_t status, uint32_t len, const void* data);
  void NotifyStructure(int32_t code);
  // Closes every open element: the document is complete.
  void Finish() { FXML.CloseAll(); }

 private:
  void OpenPendingFields();

  TXMLWriter FXML;
  bool FMetadataOpen = false;
  bool FNestedFieldsPending = false;  // a nested column's FIELDS is due
  uint8_t FRowState = 0;
  std::vector<std::unordered_set<std::string>> FColumnNames;  // XML names, per table being described
};

// The text of an attribute value of that type word, escaped; false when the
// value has none.
bool XMLAttributeText(uint32_t type, uint32_t len, const void* value, std::string& text);
// The text of a row value of a field of that engine type code, escaped.
bool XMLValueText(int32_t typeCode, uint32_t len, const void* value, std::string& text);
