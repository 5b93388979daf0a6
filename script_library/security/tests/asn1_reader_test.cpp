/*
 * Checks that TAsn1Parser turns DER bytes into the expected XML tree, and that the Asn1 functions
 * convert object identifiers both ways. Most tests are tables: each row's bytes are parsed by a
 * fresh parser, an element is picked by path, and one attribute is compared. The others cover the
 * line between errors that stop a parse and errors that are only recorded, the reuse of one
 * parser, reading from a stream, and a real time-stamp reply produced by the openssl command,
 * which must be installed.
 */
#include "script_library/security/asn1_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "platform/streams.h"
#include "platform/text.h"

namespace {

// Takes int because values such as 0xFF don't fit a signed char and would be rejected as narrowing
// inside braces. Appending one by one also keeps zero bytes, which a string literal converted to
// std::string would cut at.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += char(c);
  return s;
}

std::string Attr(const TXmlElement& e, const std::string& name) {
  std::u16string v;
  // A marker instead of an empty string lets a table row expect that an attribute is absent, as
  // distinct from present but empty.
  if (!e.GetAttribute(name, v)) return "(none)";
  return WideToAnsi(v);
}

struct TCase {
  const char* What;
  std::string Data;
  const char* Path;  // the element looked at
  const char* Attribute;
  std::string Expected;
};

TEST(Asn1Reader, ValuesAndPlaces) {
  // In 30 03 02 01 05 the integer's header starts at byte 2 and takes 2 bytes, leaving the content
  // 05, "BQ==" in base64. For 2.999, 88 37 is 8*128+55 = 1079, which is 2*40+999. In the bit
  // string 05 80, five bits are unused; the other three are 1, 0, 0 and print last first as "001".
  // The bmp row has five bytes, and the odd last one is dropped.
  const std::vector<TCase> cases = {
      {"integer", Bytes({0x30, 0x03, 0x02, 0x01, 0x05}), "/Asn1/Sequence/Integer", "Value", "5"},
      {"its offset", Bytes({0x30, 0x03, 0x02, 0x01, 0x05}), "/Asn1/Sequence/Integer", "Offset", "2"},
      {"its length", Bytes({0x30, 0x03, 0x02, 0x01, 0x05}), "/Asn1/Sequence/Integer", "Length", "1"},
      {"its header", Bytes({0x30, 0x03, 0x02, 0x01, 0x05}), "/Asn1/Sequence/Integer", "HeaderLength", "2"},
      {"its raw bytes", Bytes({0x30, 0x03, 0x02, 0x01, 0x05}), "/Asn1/Sequence/Integer", "Raw", "BQ=="},
      {"its class", Bytes({0x30, 0x03, 0x02, 0x01, 0x05}), "/Asn1/Sequence/Integer", "Class", "Universal"},
      {"a sequence has no value", Bytes({0x30, 0x03, 0x02, 0x01, 0x05}), "/Asn1/Sequence", "Value", "(none)"},
      {"negative integer", Bytes({0x02, 0x01, 0xFF}), "/Asn1/Integer", "Value", "-1"},
      {"integer 0x0080", Bytes({0x02, 0x02, 0x00, 0x80}), "/Asn1/Integer", "Value", "128"},
      {"empty integer", Bytes({0x02, 0x00}), "/Asn1/Integer", "Value", "0"},
      {"16-byte integer stays hex", Bytes({0x02, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
       "/Asn1/Integer", "Value", "0102030405060708090A0B0C0D0E0F10"},
      {"enumerated", Bytes({0x0A, 0x01, 0x02}), "/Asn1/Enumerated", "Value", "2"},
      {"boolean", Bytes({0x01, 0x01, 0xFF}), "/Asn1/Boolean", "Value", "True"},
      {"false", Bytes({0x01, 0x01, 0x00}), "/Asn1/Boolean", "Value", "False"},
      {"cut content keeps what is there", Bytes({0x04, 0x05, 0x41, 0x42}), "/Asn1/OctetString", "Value", "4142"},
      {"cut content's declared length", Bytes({0x04, 0x05, 0x41, 0x42}), "/Asn1/OctetString", "Length", "5"},
      {"encapsulating octet string", Bytes({0x04, 0x05, 0x04, 0x03, 0x41, 0x42, 0x43}), "/Asn1/OctetString",
       "Value", "0403414243"},
      {"its flag", Bytes({0x04, 0x05, 0x04, 0x03, 0x41, 0x42, 0x43}), "/Asn1/OctetString", "Encapsulates", "True"},
      {"the nested one", Bytes({0x04, 0x05, 0x04, 0x03, 0x41, 0x42, 0x43}), "/Asn1/OctetString/OctetString",
       "Value", "414243"},
      {"the nested one's offset", Bytes({0x04, 0x05, 0x04, 0x03, 0x41, 0x42, 0x43}),
       "/Asn1/OctetString/OctetString", "Offset", "2"},
      {"context text", Bytes({0x80, 0x03, 'A', 'B', 'C'}), "/Asn1/Context_0", "Value", "ABC"},
      {"context bytes", Bytes({0x80, 0x02, 0x01, 0x02}), "/Asn1/Context_0", "Value", "0102"},
      {"context class", Bytes({0xA1, 0x00}), "/Asn1/Context_1", "Class", "ContextSpecific"},
      {"application class is a context name", Bytes({0x43, 0x01, 0x01}), "/Asn1/Context_3", "Class",
       "Application"},
      {"high tag form", Bytes({0x1F, 0x00}), "/Asn1/Tag_31", "Length", "0"},
      {"oid", Bytes({0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02}), "/Asn1/Oid", "Value",
       "1.2.840.113549.1.7.2"},
      {"oid 2.999: the first subidentifier in two bytes", Bytes({0x06, 0x02, 0x88, 0x37}), "/Asn1/Oid", "Value",
       "2.999"},
      {"oid arc above 2^32", Bytes({0x06, 0x06, 0x2A, 0x90, 0x80, 0x80, 0x80, 0x00}), "/Asn1/Oid", "Value",
       "1.2.4294967296"},
      {"oid arc above 2^64",
       Bytes({0x06, 0x0B, 0x2A, 0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), "/Asn1/Oid", "Value",
       "1.2.18446744073709551616"},
      {"oid cut in a subidentifier", Bytes({0x06, 0x02, 0x2A, 0x86}), "/Asn1/Oid", "Error",
       "OID ends inside a subidentifier"},
      {"bit string bits, last bit first", Bytes({0x03, 0x02, 0x05, 0x80}), "/Asn1/BitString", "Value", "001"},
      {"its unused bits", Bytes({0x03, 0x02, 0x05, 0x80}), "/Asn1/BitString", "UnusedBits", "5"},
      {"unused bits out of range", Bytes({0x03, 0x02, 0x09, 0x80}), "/Asn1/BitString", "Value", "0980"},
      {"its error", Bytes({0x03, 0x02, 0x09, 0x80}), "/Asn1/BitString", "Error",
       "Unused bits of BitString out of range [1-7] (9)"},
      {"encapsulating bit string", Bytes({0x03, 0x04, 0x00, 0x02, 0x01, 0x07}), "/Asn1/BitString", "Value",
       "(none)"},
      {"its nested integer", Bytes({0x03, 0x04, 0x00, 0x02, 0x01, 0x07}), "/Asn1/BitString/Integer", "Value", "7"},
      {"counted after the unused-bits byte", Bytes({0x03, 0x04, 0x00, 0x02, 0x01, 0x07}),
       "/Asn1/BitString/Integer", "Offset", "3"},
      {"utf8", Bytes({0x0C, 0x04, 0xD0, 0x90, 0xD0, 0x91}), "/Asn1/Utf8String", "Value", RU("АБ")},
      {"printable", Bytes({0x13, 0x02, 'R', 'U'}), "/Asn1/PrintableString", "Value", "RU"},
      {"bmp", Bytes({0x1E, 0x05, 0x04, 0x10, 0x04, 0x11, 0x00}), "/Asn1/BmpString", "Value", RU("АБ")},
      {"universal", Bytes({0x1C, 0x04, 0x00, 0x00, 0x04, 0x10}), "/Asn1/UniversalString", "Value",
       RU("А")},
      {"utc time", Bytes({0x17, 0x0D, '2', '3', '0', '1', '0', '5', '1', '0', '2', '0', '3', '0', 'Z'}),
       "/Asn1/UtcTime", "Value", "2023-01-05T10:20:30Z"},
      {"utc time of the last century", Bytes({0x17, 0x0D, '9', '9', '1', '2', '3', '1', '2', '3', '5', '9', '5', '9', 'Z'}),
       "/Asn1/UtcTime", "Value", "1999-12-31T23:59:59Z"},
      {"short utc time", Bytes({0x17, 0x02, '2', '3'}), "/Asn1/UtcTime", "Error", "UTC time has to be 13 bytes long (2)"},
      {"its severity", Bytes({0x17, 0x02, '2', '3'}), "/Asn1/UtcTime", "Severity", "1"},
      {"generalized time with a fraction",
       Bytes({0x18, 0x11, '2', '0', '2', '3', '0', '1', '0', '5', '1', '0', '2', '0', '3', '0', '.', '5', 'Z'}),
       "/Asn1/GeneralizedTime", "Value", "2023-01-05T10:20:30.5Z"},
      {"short generalized time", Bytes({0x18, 0x01, '2'}), "/Asn1/GeneralizedTime", "Error",
       "Generalized time has to be at least 15 bytes long (1)"},
      {"unsupported tag", Bytes({0x09, 0x01, 0x00}), "/Asn1/Real", "Error", "Unsupported tag (9)"},
      {"unsupported tag keeps hex", Bytes({0x09, 0x01, 0x00}), "/Asn1/Real", "Value", "00"},
      {"a control byte in a string", Bytes({0x16, 0x02, 'A', 0x01}), "/Asn1/IA5String", "Value", "4101"},
      {"a sibling after an error has none", Bytes({0x17, 0x01, '2', 0x02, 0x01, 0x01}), "/Asn1/Integer", "Error",
       "(none)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // A new parser for each row, so that errors and settings can't carry over from one case to the
    // next.
    TAsn1Parser parser;
    parser.Parse(c.Data);
    TXmlElement e = parser.RootElement.SelectSingleNode(c.Path);
    // ASSERT leaves the whole test at the first path not found, since there is no element to read
    // from; a wrong value below only marks its row and the loop goes on.
    ASSERT_TRUE(e) << c.Path;
    EXPECT_EQ(Attr(e, c.Attribute), c.Expected);
  }
}

TEST(Asn1Reader, FatalErrorsRaiseAndKeepWhatWasBuilt) {
  struct TFatal {
    const char* What;
    std::string Data;
    const char* Message;
  };
  std::string deep;
  // Builds the nesting from the inside out. The first 64 headers take 2 bytes each; at a length of
  // 128 the short form no longer fits, so the last six use 0x82 with two length bytes. The result
  // is 152 bytes, 70 levels deep, past the limit of 64.
  for (int i = 0; i < 70; ++i) {
    int n = int(deep.size());
    deep = (n < 128 ? Bytes({0x30, n}) : Bytes({0x30, 0x82, n >> 8, n & 0xFF})) + deep;
  }
  // The offset in "Header cut at offset 3" is where the broken header begins, right after the
  // complete integer 02 01 01.
  const std::vector<TFatal> cases = {
      {"indefinite length", Bytes({0x02, 0x01, 0x01, 0x30, 0x80, 0x00, 0x00}), "Indefinite length not supported"},
      {"five length octets", Bytes({0x04, 0x85, 1, 2, 3, 4, 5}), "Bad length (5) encountered"},
      {"cut header", Bytes({0x02, 0x01, 0x01, 0x30, 0x82, 0x01}), "Header cut at offset 3"},
      {"deep nesting", deep, "Nesting deeper than 64 levels"},
      {"a universal tag without a name", Bytes({0x0D, 0x00}), "Invalid XML element name \"\""},
  };
  for (const TFatal& c : cases) {
    SCOPED_TRACE(c.What);
    TAsn1Parser parser;
    try {
      parser.Parse(c.Data);
      // Reached only if Parse returns normally, which would mean that the fault went unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const EAsn1Exception& e) {
      // A fatal fault carries severity 15 and is also recorded once in Errors, so a caller can
      // find it in either place.
      EXPECT_EQ(e.Message(), c.Message);
      EXPECT_EQ(e.Severity, 15);
      EXPECT_EQ(parser.Errors()->Count(), 1);
    } catch (const Exception& e) {
      // Catches faults that are no EAsn1Exception, such as the refusal of an empty XML element
      // name for tag 0x0D. Only the message is compared for these.
      EXPECT_EQ(e.Message(), c.Message);
    }
    // Even when the very first item fails, the root must exist so that callers can look at the
    // partial tree.
    ASSERT_TRUE(parser.RootElement);
  }
  // The items before the fault stay in the tree.
  TAsn1Parser parser;
  // The bytes are a complete integer 1 followed by a sequence of indefinite length, and the parse
  // stops at the second.
  EXPECT_THROW(parser.Parse(Bytes({0x02, 0x01, 0x01, 0x30, 0x80, 0x00, 0x00})), EAsn1Exception);
  EXPECT_EQ(Attr(parser.RootElement.SelectSingleNode("Integer"), "Value"), "1");
}

// Content that only looks like one nested item (its first bytes a header of
// exactly its length) stays a plain value: random digests and signatures do
// this now and then, and must not fail the whole document.
TEST(Asn1Reader, ContentThatOnlyLooksNestedStaysAValue) {
  struct TCase {
    const char* What;
    std::string Data;
    const char* Path;
  };
  // In the first row the content 30 04 30 85 01 02 looks like a sequence whose length of 4 matches
  // the rest exactly, but the 85 inside announces five length octets, which is fatal at the top
  // level. In the last row the outer string does hold a valid octet string and keeps its flag;
  // only the inner one falls back to a plain value.
  const std::vector<TCase> cases = {
      {"octet string, bad length inside", Bytes({0x04, 0x06, 0x30, 0x04, 0x30, 0x85, 0x01, 0x02}),
       "/Asn1/OctetString"},
      {"octet string, indefinite length inside", Bytes({0x04, 0x04, 0x30, 0x02, 0x30, 0x80}), "/Asn1/OctetString"},
      {"bit string, bad length inside", Bytes({0x03, 0x07, 0x00, 0x30, 0x04, 0x30, 0x85, 0x01, 0x02}),
       "/Asn1/BitString"},
      {"two levels, the inner bad", Bytes({0x04, 0x08, 0x04, 0x06, 0x30, 0x04, 0x30, 0x85, 0x01, 0x02}),
       "/Asn1/OctetString[@Encapsulates='True']/OctetString"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TAsn1Parser parser;
    ASSERT_NO_THROW(parser.Parse(c.Data));
    // An abandoned attempt at reading nested content must leave no trace in the error list.
    EXPECT_EQ(parser.Errors()->Count(), 0);
    TXmlElement e = parser.RootElement.SelectSingleNode(c.Path);
    ASSERT_TRUE(e);
    EXPECT_EQ(Attr(e, "Encapsulates"), "(none)");
    // No child element may remain either, or the tree would show items from the failed attempt
    // beside the plain value.
    EXPECT_FALSE(e.SelectSingleNode("*"));
  }
  // Octet strings nested 60 deep, each holding the next: every level is
  // tried once (trying it twice at each level would never end).
  std::string nested = Bytes({0x04, 0x00});
  // Each level adds a 2-byte header, so the data grows from 2 to 122 bytes and the short length
  // form is enough throughout.
  for (int i = 0; i < 60; ++i) {
    const int n = int(nested.size());
    nested = (n < 128 ? Bytes({0x04, n}) : Bytes({0x04, 0x81, n})) + nested;
  }
  TAsn1Parser parser;
  parser.Parse(nested);
  EXPECT_EQ(parser.Errors()->Count(), 0);
  // There are 61 octet strings, but the innermost is empty and encapsulates nothing, which leaves
  // 60 with the flag.
  EXPECT_EQ(parser.RootElement.SelectNodes("//OctetString[@Encapsulates='True']").size(), 60u);
}

TEST(Asn1Reader, ThresholdAndOptions) {
  TAsn1Parser parser;
  parser.ErrorThreshold = 1;
  // A UTC time that is too short has severity 1. With the threshold at 1 it raises; at 15, as set
  // next, the same error is only recorded and the parse goes on to the end.
  EXPECT_THROW(parser.Parse(Bytes({0x17, 0x01, '2'})), EAsn1Exception);
  parser.ErrorThreshold = 15;
  // With no options set, the place, length, class and raw bytes disappear from the tree, while
  // Value, Error and Severity stay.
  parser.AttributeOptions = 0;
  parser.Parse(Bytes({0x30, 0x03, 0x02, 0x01, 0x05, 0x17, 0x01, '2'}));
  EXPECT_EQ(parser.Errors()->Count(), 1);
  TXmlElement e = parser.RootElement.SelectSingleNode("//Integer");
  EXPECT_EQ(Attr(e, "Offset"), "(none)");
  EXPECT_EQ(Attr(e, "Raw"), "(none)");
  // The faulty time keeps its content as hexadecimal: the character '2' is byte 0x32.
  EXPECT_EQ(WideToAnsi(parser.RootElement.Xml()),
            "<Asn1><Sequence><Integer Value=\"5\"/></Sequence><UtcTime Error=\"UTC time has to be 13 bytes long (1)\" "
            "Severity=\"1\" Value=\"32\"/></Asn1>");
  // Each parse starts afresh.
  parser.Parse(Bytes({0x05, 0x00}));
  EXPECT_EQ(parser.Errors()->Count(), 0);
  // The tree and the error list are cleared by a new parse, but the settings are not:
  // AttributeOptions is still 0, so NullTag carries no attributes.
  EXPECT_EQ(WideToAnsi(parser.RootElement.Xml()), "<Asn1><NullTag/></Asn1>");
}

TEST(Asn1Reader, ParsesFromTheStreamPosition) {
  TMemoryStream stream;
  // The leading 0xFF lies before the start position and must not be read.
  std::string data = Bytes({0xFF, 0x02, 0x01, 0x05});
  stream.WriteBuffer(data.data(), Int64(data.size()));
  stream.SetPosition(1);
  TAsn1Parser parser;
  parser.Parse(&stream);
  // Offsets count from where the parse began, not from the start of the stream, so the integer at
  // stream position 1 is at 0.
  EXPECT_EQ(Attr(parser.RootElement.SelectSingleNode("Integer"), "Offset"), "0");
}

TEST(Asn1Oid, EncodeAndDecode) {
  // The first two arcs share one number, 1*40+2 = 42 = 0x2A, and 643 = 5*128+3 becomes 85 03. A
  // lone "2" below counts as 2.0 and gives 80 = 0x50.
  EXPECT_EQ(Asn1::EncodeOid("1.2.643.2.2.9"), Bytes({0x2A, 0x85, 0x03, 0x02, 0x02, 0x09}));
  EXPECT_EQ(Asn1::EncodeOid(""), "");
  EXPECT_EQ(Asn1::EncodeOid("2"), Bytes({0x50}));
  for (const char* oid : {"1.2.840.113549.1.7.2", "2.999", "1.2.4294967296", "0.0", "2.5.29.37"})
    EXPECT_EQ(Asn1::OidToText(Asn1::EncodeOid(oid)), oid) << oid;
  EXPECT_THROW(Asn1::EncodeOid("1.x"), EConvertError);
  EXPECT_THROW(Asn1::EncodeOid("1..2"), EConvertError);
  // Arcs must be plain decimal digits: signs, blanks and hexadecimal are refused, as is 2^64, one
  // more than the largest arc that can be encoded. The decoder has no such bound, as the table
  // above shows with 2^64.
  for (const char* bad : {"1.-2", "1.+2", "1. 2", "1.2 ", "1.18446744073709551616", "1.0x10"})
    EXPECT_THROW(Asn1::EncodeOid(bad), EConvertError) << bad;
  EXPECT_EQ(Asn1::OidToText(Asn1::EncodeOid("1.2.18446744073709551615")), "1.2.18446744073709551615");
  std::string longOid = "1.2";
  // Each of these arcs needs 32 bits, so five bytes of seven bits; forty of them plus the first
  // byte come to 201 bytes, too long for the encoder.
  for (int i = 0; i < 40; ++i) longOid += ".4294967295";
  EXPECT_THROW(Asn1::EncodeOid(longOid), Exception);
}

TEST(Asn1Reader, OverLongOidIsDecodedWithAnError) {
  std::string content = Asn1::EncodeOid("1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20.21.22.23.24.25.26.27.28.29.30.31.32.33.34.35.36.37.38.39.40");
  // Every arc here is below 128 and takes one byte, so the content is 39 bytes: over the limit of
  // 32, yet short enough for the one-byte length written below.
  ASSERT_GT(content.size(), 32u);
  TAsn1Parser parser;
  parser.Parse(Bytes({0x06, int(content.size())}) + content);
  TXmlElement e = parser.RootElement.SelectSingleNode("Oid");
  EXPECT_EQ(Attr(e, "Error"), "OID length (" + std::to_string(content.size()) + ") exceeds 32");
  EXPECT_EQ(Attr(e, "Value").substr(0, 9), "1.2.3.4.5");
}

}  // namespace

// A time-stamp reply made by the command-line TSA of openssl, read whole.
TEST(Asn1Reader, ReadsATimeStampReply) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  std::string dir = "/tmp/asn1_tsa_" + std::to_string(getpid());
  // The whole script is passed to sh -c in double quotes, so it may use only single quotes itself.
  // With set -e a failing step ends it with a nonzero status. printf writes hello without a line
  // break, which the hash expected below depends on.
  std::string script = "set -e; mkdir -p " + dir + "; cd " + dir +
                       "; openssl req -x509 -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.crt -days 2"
                       " -subj /CN=TestTSA -addext extendedKeyUsage=critical,timeStamping 2>/dev/null;"
                       " printf '[tsa]\\ndefault_tsa=t\\n[t]\\nserial=" + dir + "/serial\\nsigner_cert=" + dir +
                       "/tsa.crt\\nsigner_key=" + dir +
                       "/tsa.key\\nsigner_digest=sha256\\ndefault_policy=1.2.3.4.1\\ndigests=sha256\\n"
                       "ess_cert_id_alg=sha1\\n' > ts.cnf; echo 01 > serial; printf hello > data;"
                       " openssl ts -query -data data -sha256 -cert -out req.tsq 2>/dev/null;"
                       " openssl ts -reply -config ts.cnf -queryfile req.tsq -out reply.tsr 2>/dev/null";
  ASSERT_EQ(std::system(("sh -c \"" + script + "\"").c_str()), 0);
  TFileStream file(dir + "/reply.tsr", fmOpenRead);
  TAsn1Parser parser;
  parser.Parse(&file);
  // The file is still open; on POSIX systems its data stays readable after the name is removed, so
  // file.Size() below still works.
  std::system(("rm -rf " + dir).c_str());

  // Random bytes (a signature, a serial) may happen to read as nested DER
  // and give a minor error; nothing stops the parse.
  TXmlElement reply = parser.RootElement.SelectSingleNode("Sequence");
  // The outer sequence must span the file exactly, with nothing left over.
  EXPECT_EQ(std::stoll(Attr(reply, "HeaderLength")) + std::stoll(Attr(reply, "Length")), file.Size());
  // The status of the reply, where 0 means that the time stamp was granted.
  EXPECT_EQ(Attr(parser.RootElement.SelectSingleNode("/Asn1/Sequence/Sequence/Integer"), "Value"), "0");
  // This identifier marks CMS signed data, the wrapping of a time-stamp token.
  EXPECT_TRUE(parser.RootElement.SelectSingleNode("//Oid[@Value='1.2.840.113549.1.7.2']"));
  // The token's content, TSTInfo, is read inside its octet string: its
  // message imprint is the SHA-256 of "hello".
  TXmlElement info = parser.RootElement.SelectSingleNode("//OctetString[@Encapsulates='True']/Sequence");
  // The search takes the first match in document order. The certificate's extensions are octet
  // strings holding sequences too, but in signed data they come after the content.
  ASSERT_TRUE(info);
  // The query names no policy, so the reply carries default_policy from ts.cnf.
  EXPECT_EQ(Attr(info.SelectSingleNode("Oid"), "Value"), "1.2.3.4.1");
  EXPECT_EQ(Attr(info.SelectSingleNode("Sequence/OctetString"), "Value"),
            "2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824");
  EXPECT_TRUE(parser.RootElement.SelectSingleNode("//UtcTime[starts-with(@Value, '20')]"));
}
