/*
 * Holds the item tree, the reader that fills it from a stream and the writer that puts it back.
 * LoadFromStream empties the root, checks the header and lets ReadItem recurse: a child is
 * attached once it has been read whole, and an end tag closes the element that is waiting for it.
 * Attribute text travels unparsed both ways, so values must be escaped with EscapeXMLChars before
 * they go into Text; Attr, HasAttr and Prop decode them only when asked. Each item deletes its
 * children, so FItems and FParent have to change together. The file and string variants wrap their
 * data in a stream and share the same path.
 */
#include "script_engine/script_xml.h"

#include <algorithm>

#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/streams.h"
#include "platform/strfunc.h"

namespace {

const char* const SInvalidFileFormat = "Invalid file format";
constexpr size_t kBlockSize = 4096;

[[noreturn]] void InvalidFormat() { throw Exception(SInvalidFileFormat); }

// A quote would end a value and an angle bracket would end or break the tag in ReadTag, so neither
// may stand raw inside Text. The ampersand is included so that text that merely looks like a code
// is not decoded on reading.
bool NeedsEscape(char C) { return C == '\n' || C == '\r' || C == '"' || C == '<' || C == '>' || C == '&'; }


// Unescapes S from From on; S.substr(0, From) is kept as it is.
std::string UnescapeFrom(const std::string& S, size_t From) {
  // One pass, and decoded bytes are not scanned again: "&#38;#13;" gives "&", then "#13;" is
  // copied as plain text, so the result is "&#13;" and not a carriage return.
  std::string out = S.substr(0, From);
  size_t i = From;
  while (i < S.size()) {
    if (S[i] == '&' && i + 1 < S.size() && S[i + 1] == '#') {
      size_t semi = S.find(';', i + 2);
      if (semi == std::string::npos) {  // no closing ";": the rest stays as it is
        out.append(S, i, std::string::npos);
        break;
      }
      std::string digits = S.substr(i + 2, semi - i - 2);
      int32_t code = StrToInt(digits);  // not a number: the platform's conversion error
      // A code must fit one byte, so 0 to 255 pass; "&#256;" and "&#-1;" both raise.
      if (code < 0 || code > 255) throw EConvertError("Invalid character code &#" + digits + ";");
      out += static_cast<char>(code);
      i = semi + 1;
    } else {
      out += S[i++];
    }
  }
  return out;
}

}  // namespace

std::string EscapeXMLChars(const std::string& S) {
  std::string out;
  out.reserve(S.size());
  for (char c : S) {
    if (NeedsEscape(c)) {
      out += "&#";
      out += IntToStr(static_cast<unsigned char>(c));
      out += ';';
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeXMLChars(const std::string& S) {
  size_t amp = S.find("&#");
  // Most work is avoided when no code is present; otherwise the part before the first "&#" is
  // copied unchanged.
  if (amp == std::string::npos) return S;
  return UnescapeFrom(S, amp);
}

// ---- TfsXMLItem ---------------------------------------------------------------

TfsXMLItem::~TfsXMLItem() {
  // Leaving the parent's list first keeps the parent from deleting this item a second time later.
  Detach();
  Clear();
}

void TfsXMLItem::Detach() {
  if (!FParent) return;
  auto& list = FParent->FItems;
  auto it = std::find(list.begin(), list.end(), this);
  if (it != list.end()) list.erase(it);
  FParent = nullptr;
}

TfsXMLItem* TfsXMLItem::Add() {
  auto* item = new TfsXMLItem;
  item->FParent = this;
  FItems.push_back(item);
  return item;
}

void TfsXMLItem::AddItem(TfsXMLItem* Item) {
  if (!Item || Item == this) return;
  // Detach comes before the push: if Item is already a child here, it moves to the end instead of
  // being listed twice.
  Item->Detach();
  FItems.push_back(Item);
  Item->FParent = this;
}

void TfsXMLItem::InsertItem(Integer Index, TfsXMLItem* Item) {
  if (!Item || Item == this) return;
  Item->Detach();
  // Clamped after Detach, because a move within the same parent shortens the list. With three
  // children, moving one to Index 3 leaves a Count of 2, so the item goes in at 2, the new end.
  Index = std::clamp<Integer>(Index, 0, Count());
  FItems.insert(FItems.begin() + Index, Item);
  Item->FParent = this;
}

Integer TfsXMLItem::Find(const std::string& Name) const {
  // Runs backwards so that the last of several equal names wins; with no children the loop starts
  // at -1 and is skipped.
  for (Integer i = Count() - 1; i >= 0; --i)
    if (SameText(FItems[i]->Name, Name)) return i;
  return -1;
}

TfsXMLItem* TfsXMLItem::FindItem(const std::string& Name) {
  Integer i = Find(Name);
  if (i >= 0) return FItems[i];
  TfsXMLItem* item = Add();
  item->Name = Name;
  return item;
}

std::string TfsXMLItem::Prop(const std::string& Name) const {
  if (Name.empty()) return {};
  size_t pos = Text.find(Name);
  if (pos == std::string::npos) return {};
  // The first hit counts only at the start of Text or right after a blank; otherwise the result is
  // empty and the search stops.
  if (pos > 0 && Text[pos - 1] != ' ') return {};
  // For Text name="a" type="b" and Name type, pos is 9 and start is 9 + 4 + 2 = 15, the letter b;
  // the value ends before the next quote, or with Text if there is none.
  size_t start = pos + Name.size() + 2;  // past '=' and the opening quote
  if (start > Text.size()) return {};
  size_t end = Text.find('"', start);
  std::string value = Text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t amp = value.find('&');
  return amp == std::string::npos ? value : UnescapeFrom(value, amp);
}

namespace {

// Finds the attribute Name among the name="value" pairs of Text.
bool FindAttr(const std::string& Text, const std::string& Name, std::string& Value) {
  size_t i = 0, n = Text.size();
  while (i < n) {
    while (i < n && static_cast<unsigned char>(Text[i]) <= ' ') ++i;
    size_t nameStart = i;
    while (i < n && Text[i] != '=' && static_cast<unsigned char>(Text[i]) > ' ') ++i;
    std::string name = Text.substr(nameStart, i - nameStart);
    while (i < n && static_cast<unsigned char>(Text[i]) <= ' ') ++i;
    if (i >= n || Text[i] != '=') {
      // Blanks were skipped before the name, so an empty name without "=" can only mean that the
      // text has ended.
      if (name.empty()) return false;
      continue;  // a bare word: no value
    }
    ++i;
    while (i < n && static_cast<unsigned char>(Text[i]) <= ' ') ++i;
    std::string value;
    if (i < n && (Text[i] == '"' || Text[i] == '\'')) {
      char q = Text[i++];
      size_t end = Text.find(q, i);
      // A value without its closing quote runs to the end of the text.
      if (end == std::string::npos) end = n;
      value = Text.substr(i, end - i);
      i = end < n ? end + 1 : n;
    } else {
      size_t start = i;
      while (i < n && static_cast<unsigned char>(Text[i]) > ' ') ++i;
      value = Text.substr(start, i - start);
    }
    if (name == Name) {
      // Only the matching value is decoded, so a bad code in another attribute does not raise
      // here. The first match wins.
      Value = UnescapeXMLChars(value);
      return true;
    }
  }
  return false;
}

}  // namespace

std::string TfsXMLItem::Attr(const std::string& Name) const {
  std::string value;
  // An absent attribute leaves value empty, the same result as name=""; HasAttr tells the two
  // apart.
  FindAttr(Text, Name, value);
  return value;
}

bool TfsXMLItem::HasAttr(const std::string& Name) const {
  std::string value;
  return FindAttr(Text, Name, value);
}

TfsXMLItem* TfsXMLItem::Root() {
  TfsXMLItem* item = this;
  while (item->FParent) item = item->FParent;
  return item;
}

void TfsXMLItem::CopyFrom(const TfsXMLItem* Source) {
  if (!Source || Source == this) return;
  Clear();
  Name = Source->Name;
  Text = Source->Text;
  Data = Source->Data;
  // Add sets the new child's parent before the recursive copy fills it, so the copy is a separate
  // tree with the same order.
  for (const TfsXMLItem* child : Source->FItems) Add()->CopyFrom(child);
}

void TfsXMLItem::Clear() {
  std::vector<TfsXMLItem*> items;
  // The list is emptied before the deletes and each FParent is cleared, so the child's destructor
  // finds nothing to detach and does not alter a list that is being walked.
  items.swap(FItems);
  for (TfsXMLItem* item : items) {
    item->FParent = nullptr;
    delete item;
  }
}

TfsXMLItem* TfsXMLItem::Items(Integer Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
  return FItems[Index];
}

// ---- TfsXMLDocument -------------------------------------------------------------

TfsXMLDocument::TfsXMLDocument() : FRoot(new TfsXMLItem) {}

TfsXMLDocument::~TfsXMLDocument() { delete FRoot; }

void TfsXMLDocument::LoadFromStream(TStream* Stream) {
  CheckStreamArgument(Stream);
  // The root object itself is kept and refilled, so a pointer obtained from Root() stays valid
  // across loads.
  FRoot->Clear();
  FRoot->Name.clear();
  FRoot->Text.clear();
  TfsXMLReader reader(Stream);
  reader.ReadHeader();
  reader.ReadRootItem(FRoot);
}

void TfsXMLDocument::SaveToStream(TStream* Stream) const {
  CheckStreamArgument(Stream);
  TfsXMLWriter writer(Stream);
  writer.IndentOutput = IndentOutput;
  writer.WriteHeader();
  writer.WriteRootItem(FRoot);
  // Flushed here so that a failed write reaches the caller; the writer's destructor swallows
  // exceptions.
  writer.Flush();
}

void TfsXMLDocument::LoadFromFile(const std::string& FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

void TfsXMLDocument::SaveToFile(const std::string& FileName) const {
  TFileStream stream(FileName, fmCreate);
  SaveToStream(&stream);
}

void TfsXMLDocument::LoadFromString(const std::string& Text) {
  TStringStream stream(Text);
  LoadFromStream(&stream);
}

std::string TfsXMLDocument::SaveToString() const {
  TStringStream stream;
  SaveToStream(&stream);
  return stream.DataString();
}

// ---- TfsXMLReader ---------------------------------------------------------------

TfsXMLReader::TfsXMLReader(TStream* Stream) : FStream(Stream) {}

TfsXMLReader::~TfsXMLReader() {
  // Leave the stream just after the last character read.
  Int64 unread = static_cast<Int64>(FBuffer.size() - FBufPos);
  if (unread > 0) {
    try {
      // Blocks are read ahead, so after 100 characters of a full 4096-byte block the stream goes
      // back by 3996. Errors are swallowed because an exception leaving a destructor would end the
      // program.
      FStream->Seek(-unread, soCurrent);
    } catch (...) {
    }
  }
}

bool TfsXMLReader::ReadChar(char& C) {
  if (FBufPos >= FBuffer.size()) {
    FBuffer.resize(kBlockSize);
    Int64 n = FStream->Read(FBuffer.data(), static_cast<Int64>(kBlockSize));
    // A count of zero or less is taken as the end of input and leaves the buffer empty.
    FBuffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    FBufPos = 0;
    if (FBuffer.empty()) return false;
  }
  C = FBuffer[FBufPos++];
  return true;
}

void TfsXMLReader::ReadTag(std::string& Name, std::string& Text) {
  Name.clear();
  Text.clear();
  for (;;) {
    char c;
    do {
      // Text between tags is dropped here, as everything up to the next "<" is skipped.
      if (!ReadChar(c)) return;  // end of input: an empty name
    } while (c != '<');
    std::string tag;
    bool comment = false;
    for (;;) {
      if (!ReadChar(c)) InvalidFormat();
      if (c == '>') break;
      if (c == '<') InvalidFormat();
      tag += c;
      // Tested only at the third character, so "!--" later in a tag does not start a comment.
      if (tag.size() == 3 && tag == "!--") {
        comment = true;
        break;
      }
    }
    if (comment) {
      // Up to two dashes followed, later, by ">".
      int dashes = 0;
      for (;;) {
        if (!ReadChar(c)) InvalidFormat();
        if (c == '-') {
          ++dashes;
          if (dashes >= 2) break;
        } else {
          // Dashes must be adjacent: in "<!-- a - b -->" the blank after the single dash resets
          // the count, and only the final pair leads to the end.
          dashes = 0;
        }
      }
      do {
        if (!ReadChar(c)) InvalidFormat();
      } while (c != '>');
      continue;
    }
    if (!tag.empty() && tag.back() == ' ') tag.pop_back();
    // The first blank separates the name from the rest: item a="1" gives Name item and Text a="1".
    size_t blank = tag.find(' ');
    if (blank == std::string::npos) {
      Name = tag;
    } else {
      Name = tag.substr(0, blank);
      Text = tag.substr(blank + 1);
    }
    return;
  }
}

void TfsXMLReader::ReadHeader() {
  std::string name, text;
  ReadTag(name, text);
  if (name.compare(0, 4, "?xml") != 0) InvalidFormat();
}

namespace {

bool EndTagMatches(const std::string& EndName, const std::string& Name) {
  // At the end of input EndName is empty, so the length test fails and the caller refuses the
  // unfinished element. The same test guarantees a first character to look at.
  if (EndName.size() != Name.size() + 1 || EndName[0] != '/') return false;
  std::string_view end(EndName.data() + 1, Name.size());
  return SameText(end, Name) || AnsiSameText(end, Name);
}

}  // namespace

bool TfsXMLReader::ReadItem(TfsXMLItem* Item, int Depth) {
  // Checked before the tag is read, so an end tag counts as one level below the element it closes.
  if (Depth > kMaxXMLDepth) throw Exception(std::string(SInvalidFileFormat) + ": elements nested too deep");
  ReadTag(Item->Name, Item->Text);
  if (Item->Name.empty() || Item->Name[0] == '/') return true;
  if (Item->Name.back() == '/') {
    Item->Name.pop_back();
    return false;
  }
  // Covers a slash after attributes or a blank: in "<a />" the Text is just "/" and becomes empty.
  if (!Item->Text.empty() && Item->Text.back() == '/') {
    Item->Text.pop_back();
    return false;
  }
  for (;;) {
    auto* child = new TfsXMLItem;
    bool end;
    try {
      end = ReadItem(child, Depth + 1);
    } catch (...) {
      // The child is not attached yet, so nobody else would free it.
      delete child;
      throw;
    }
    if (end) {
      std::string endName = child->Name;
      delete child;
      // Input that stops inside an open element is refused, not half-loaded.
      if (!EndTagMatches(endName, Item->Name)) InvalidFormat();
      return false;
    }
    Item->AddItem(child);
  }
}

void TfsXMLReader::ReadRootItem(TfsXMLItem* Root) {
  if (ReadItem(Root, 0)) {
    // Nothing after the header: an empty root; a stray end tag is refused.
    if (!Root->Name.empty()) InvalidFormat();
    Root->Text.clear();
  }
}

// ---- TfsXMLWriter ---------------------------------------------------------------

TfsXMLWriter::~TfsXMLWriter() {
  try {
    Flush();
  } catch (...) {
  }
}

void TfsXMLWriter::Flush() {
  if (FBuffer.empty()) return;
  FStream->WriteBuffer(FBuffer.data(), static_cast<Int64>(FBuffer.size()));
  FBuffer.clear();
}

void TfsXMLWriter::WriteLine(const std::string& S) {
  FBuffer += S;
  if (IndentOutput) FBuffer += "\r\n";
  // Lines gather until the buffer exceeds one block; a line is not split, so a write can be larger
  // than 4096 bytes.
  if (FBuffer.size() > kBlockSize) Flush();
}

void TfsXMLWriter::WriteHeader() { WriteLine("<?xml version=\"1.0\"?>"); }

void TfsXMLWriter::WriteItem(const TfsXMLItem* Item, int Level) {
  std::string indent = IndentOutput ? std::string(static_cast<size_t>(Level) * 2, ' ') : std::string();
  std::string line = indent + "<" + Item->Name;
  if (!Item->Text.empty()) {
    // The blank is added only if Text does not bring its own.
    if (Item->Text[0] != ' ') line += ' ';
    line += Item->Text;
  }
  if (Item->Count() == 0) {
    WriteLine(line + "/>");
    return;
  }
  WriteLine(line + ">");
  for (Integer i = 0; i < Item->Count(); ++i) WriteItem(Item->Items(i), Level + 1);
  WriteLine(indent + "</" + Item->Name + ">");
}

void TfsXMLWriter::WriteRootItem(const TfsXMLItem* Root) { WriteItem(Root, 0); }
