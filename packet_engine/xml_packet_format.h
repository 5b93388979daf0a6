#pragma once
// The XML data packet: its vocabulary and the texts of its values, shared by
// the writer (xml_packet_writer.h) and the reader (xml_packet_reader.h).
//
// Document shape (CR LF before every element start, two blanks per level):
//   <?xml version="1.0" standalone="yes"?>
//   <DATAPACKET Version="2.0">
//     <METADATA>
//       <FIELDS>
//         <FIELD attrname="ID" fieldtype="i4"/>
//         <FIELD attrname="D" fieldtype="nested"><FIELDS>...</FIELDS></FIELD>
//       </FIELDS>
//       <PARAMS LCID="1024"/>
//     </METADATA>
//     <ROWDATA>
//       <ROW ID="1"><D><ROW .../></D></ROW>
//     </ROWDATA>
//   </DATAPACKET>
// Text is Windows-1251, or UTF-8 when the declaration says so.
//
// Rules chosen where a plain reading of the format's description would do
// otherwise:
//   case                       | here                                   | not
//   a row's state              | a ROW whose state is not 0 carries it  | rows written without their
//                              |   as RowState="N", read back as such   |   state (all read back as 0)
//   a blob column of width 0   | written without WIDTH, and reloads     | 11521 for the missing WIDTH
//                              |   without it (width 0)                 |
#include <cstdint>
#include <string>
#include <string_view>

namespace xmlpacket {

inline constexpr std::string_view kDataPacket = "DATAPACKET";
inline constexpr std::string_view kMetadata = "METADATA";
inline constexpr std::string_view kFields = "FIELDS";
inline constexpr std::string_view kField = "FIELD";
inline constexpr std::string_view kParams = "PARAMS";
inline constexpr std::string_view kRowData = "ROWDATA";
inline constexpr std::string_view kRow = "ROW";
inline constexpr std::string_view kRowState = "RowState";
inline constexpr std::string_view kAttrName = "attrname";
inline constexpr std::string_view kFieldType = "fieldtype";
// Field attribute bits a document may carry; they are read, never written.
inline constexpr std::string_view kReadOnly = "readonly";
inline constexpr std::string_view kRequired = "required";
inline constexpr std::string_view kHidden = "hidden";

// Writer mode bits (TDSWriter.SetXMLMode): either of 1 and 4 selects XML,
// 8 adds the UTF-8 encoding.
constexpr int32_t kModeXML = 5;
constexpr int32_t kModeUTF8 = 8;

// Attribute value escaping: the quote, ampersand and angle brackets as the
// four entities; control characters (line ends and tabs among them) as
// numeric references, so that a value stays on its line.
std::string EscapeText(std::string_view ansi);
// A wide text: characters the code page holds as themselves (escaped as
// above), the others as numeric references, so nothing is lost.
std::string EscapeWide(std::u16string_view wide);
// The reverse, for a value read from a document (already in the code page):
// the four entities and numeric references; an "&" that begins neither is
// dropped.
std::string UnescapeText(std::string_view text);
// The same into wide text; utf8 says the value is UTF-8, not the code page.
std::u16string UnescapeWide(std::string_view text, bool utf8);

// Column names as XML names (the attributes of a ROW, the elements of
// nested rows): letters, digits (not first), "_" and "." (not first) stand
// as they are, every other character as "_xHHHH_" (its UTF-16 code). A name
// that could be read as RowState is encoded too.
std::string EncodeName(std::string_view ansi);

// The same name read back: "_xHHHH_" becomes its character.
std::string DecodeName(std::string_view xmlName);

// Table parameters. The engine's own (DATASET_DELTA, READ_ONLY, CONSTRAINTS,
// AUTOINCVALUE, MD_SEMANTICS, LCID, CHANGE_LOG) stand as plain attributes
// of PARAMS. Every other one carries its type word in a companion
// attribute, its name followed by kParamTypeSuffix: eight hex digits, then
// kParamRawMark when the value is the Base64 of its stored bytes (a kind
// whose text would not give the same bytes back), so that each comes back
// with the type and bytes it had.
inline constexpr std::string_view kParamTypeSuffix = ".type";
inline constexpr std::string_view kParamRawMark = " bytes";
bool IsEngineParam(std::string_view name);
// EncodeName, and a name that would read as a companion keeps its "." encoded.
std::string EncodeParamName(std::string_view ansi);
// The stored bytes of a parameter of that type word from its attribute
// text as it stands in the document; false when the text does not convert.
bool ParamBytesOfText(uint32_t type, std::string_view raw, bool utf8, std::string& bytes);

// Dates are day numbers (day 1 is 0001-01-01), times milliseconds since
// midnight, timestamps milliseconds on the day-number scale.
// "20010203", "04:05:06007" (seconds and milliseconds as five digits),
// "20010203T04:05:06007". A text that is only a time is that time on
// 1899-12-30, day 0 of the date-time scale. False when the value has no text.
inline constexpr int64_t kDayOfDateTimeZero = 693594;  // 1899-12-30
bool DateText(int64_t day, std::string& text);
bool TimeText(int64_t ms, std::string& text);
// The date alone at midnight, the time alone on 1899-12-30; a value before
// day 1 has no text.
bool TimestampText(double ms, std::string& text);
// Reads any of the three forms (trimmed, any case) into a day number and a
// time (a time alone on 1899-12-30); false when the text is none of them.
// hasDate, when given, tells whether the text had a date.
bool ParseDateTimeText(std::string_view text, int64_t& day, int64_t& ms, bool* hasDate = nullptr);

// The calendar date of a day number.
void DayToCivil(int64_t day, int64_t& year, int64_t& month, int64_t& dayOfMonth);

// A double in the general format with the process's decimal separator, in
// as few digits as give the same double back; NaN and the infinities as
// NAN, INF and -INF, which the parser takes back.
bool FloatText(double value, std::string& text);
bool ParseFloatText(const std::string& text, double& value);

}  // namespace xmlpacket
