/*
 * Exercises the small building blocks of the engine: base64, pointer lists and lazily created
 * lists, record headers, field copies, column infos and blob compression. Each test builds its own
 * data, calls the helpers directly and compares bytes or results, with attention to the edges:
 * zero or negative counts, null lists, sizes next to a limit and damaged input.
 */
#include "packet_engine/engine_helpers.h"

#include <gtest/gtest.h>

#include <vector>

#include "packet_engine/blob_codec.h"
#include "packet_engine/record_helpers.h"
#include "packet_engine/type_words.h"

TEST(EngineHelpers, Base64IsTheFoundationsCodec) {
  // The explicit length of 3 is needed because the data starts with a NUL, which would otherwise
  // end the string at once.
  EXPECT_EQ(EngineEncodeBase64(std::string("\0\xFF\x10", 3)), "AP8Q");
  // The line break inside the input is skipped: AP8Q gives three bytes and YQ== gives the fourth,
  // an 'a'. The literal is split because 'a' is a hex digit and would be taken into the \x10
  // escape.
  EXPECT_EQ(EngineDecodeBase64("AP8Q\r\nYQ=="), std::string("\0\xFF\x10"
                                                            "a",
                                                            4));
}

TEST(EngineHelpers, ListsAndMemory) {
  int a = 0, b = 0;
  const void* items[] = {&a, &b, &a};
  // With a count of 0 the array is not searched, although its first item would match.
  EXPECT_EQ(IndexOfPointer(&a, items, 0), -1);
  EXPECT_EQ(IndexOfPointer(&b, items, 3), 1);
  EXPECT_EQ(IndexOfPointer(&a, items + 1, 2), 1);  // in the last place: Count - 1

  char buf[4] = {'x', 'x', 'x', 'x'};
  // A negative count must write nothing; taken as an unsigned size it would run far past the
  // buffer.
  ZeroFill(buf, -3);
  EXPECT_EQ(buf[0], 'x');
  ZeroFill(buf, 2);
  EXPECT_EQ(std::string(buf, 4), std::string("\0\0xx", 4));

  std::string text;
  AppendWithSeparator(text, "ID", ";");
  EXPECT_EQ(text, "ID");
  AppendWithSeparator(text, "NAME", ";");
  EXPECT_EQ(text, "ID;NAME");

  TLazyList<int> lazy;
  EXPECT_EQ(ListCountOrZero(lazy), 0u);
  EXPECT_EQ(AddToLazyList(lazy, 7), 7);
  EXPECT_EQ(ListCountOrZero(lazy), 1u);

  auto blocks = std::make_unique<TBlockList>();
  blocks->push_back(std::make_unique<uint8_t[]>(16));
  // The flag decides what happens to the list object: false frees the blocks and keeps the list,
  // true drops the list as well.
  FreeBlocksInList(blocks, false);
  ASSERT_TRUE(blocks);  // an empty list that can be filled again
  EXPECT_TRUE(blocks->empty());
  blocks->push_back(std::make_unique<uint8_t[]>(8));
  FreeBlocksInList(blocks, true);
  EXPECT_FALSE(blocks);
  // The list is already null here, so a repeated release has to be harmless.
  FreeBlocksInList(blocks, true);

  TLazyList<std::unique_ptr<int>> owned;
  AddToLazyList(owned, std::make_unique<int>(1));
  FreeObjectsInList(owned);
  EXPECT_FALSE(owned);
}

TEST(RecordHelpers, RecordHeaderAndBlanks) {
  uint8_t record[8] = {};
  SetByte(record, 8);
  // The integer starts at byte 1, directly after the state byte, and so is unaligned. The low byte
  // comes first: -7 is 0xFFFFFFF9, hence 0xF9 in record[1].
  SetPackedInt(record, -7);
  EXPECT_EQ(GetRowStateByte(record), 8);
  EXPECT_EQ(GetPackedInt(record), -7);
  EXPECT_EQ(record[1], 0xF9);

  EXPECT_EQ(CompareIgnoringBlanks("LCID", " L C  I D "), 0);
  EXPECT_EQ(CompareIgnoringBlanks("NFDEFAULT_X2", "NFDEFAULT_X2"), 0);
  // The result is a sign of -1, 0 or 1, and a string that is a prefix of the other sorts first.
  EXPECT_EQ(CompareIgnoringBlanks("LCIE", "LCID"), 1);
  EXPECT_EQ(CompareIgnoringBlanks("LCI", "LCID"), -1);
  EXPECT_EQ(CompareIgnoringBlanks("\xC0", "a"), 1);  // bytes compare unsigned
}

// Every size the moves are chosen by, and the sizes around the limits
// between them: exactly the bytes asked for, nothing beside them.
TEST(RecordHelpers, FieldCopiesWriteExactlyTheirBytes) {
  std::vector<uint8_t> from(300);
  for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t size = 0; size <= 260; ++size) {
    // 16 guard bytes of 0xEE lie on each side of the target. For size 5, bytes 16 to 20 must hold
    // from[3] to from[7] and the other 32 must stay 0xEE.
    std::vector<uint8_t> to(size + 32, 0xEE);
    CopyFieldBytes(to.data() + 16, from.data() + 3, size);
    for (size_t i = 0; i < to.size(); ++i) {
      const bool inside = i >= 16 && i < 16 + size;
      ASSERT_EQ(to[i], inside ? from[3 + i - 16] : 0xEE) << "size " << size << ", byte " << i;
    }
  }
}

TEST(RecordHelpers, ColumnInfosOfALoad) {
  TFldInfos infos;
  TDSDataPacketFldDesc array{}, element{}, plain{};
  array.TypeWord = MakeTypeWord(pkArray, 3, twComposite | twCompositeArray);
  element.TypeWord = MakeTypeWord(pkInt, 4);
  plain.TypeWord = MakeTypeWord(pkInt, 4);
  // The order of the calls matters: a column appended right after an array becomes its element and
  // takes the count 3 from it, while the next column is ordinary again, though its type word is
  // the same.
  AppendFldInfo(infos, array);
  AppendFldInfo(infos, element);
  AppendFldInfo(infos, plain);
  EXPECT_FALSE(infos[0].ArrayElement);
  EXPECT_TRUE(infos[1].ArrayElement);
  EXPECT_EQ(infos[1].ElementCount, 3u);
  EXPECT_FALSE(infos[2].ArrayElement);
  infos[1].Counter = 2;
  infos[1].Datas.push_back(TFldData{4, 0});
  // Two steps clear the state of a load: the counters and the collected data. The test runs both
  // before it looks at either.
  ResetFldInfos(infos);
  ClearFldDatas(infos);
  EXPECT_EQ(infos[1].Counter, 0u);
  EXPECT_TRUE(infos[1].Datas.empty());
}

TEST(BlobCodec, ValuesRoundTripAndBadDataIsRefused) {
  const std::string abc = CompressBlob("abc");
  // The exact bytes are pinned because a round trip alone would not notice a change in the
  // compressed form.
  EXPECT_EQ(abc, std::string("\x78\x9C\x4B\x4C\x4A\x06\x00\x02\x4D\x01\x27", 11));
  EXPECT_EQ(DecompressBlob(abc), "abc");
  EXPECT_EQ(DecompressBlob(CompressBlob("")), "");
  const std::string big(100000, 'q');
  EXPECT_EQ(DecompressBlob(CompressBlob(big)), big);
  try {
    DecompressBlob("abc");
    FAIL();
  } catch (const EZlibError& e) {
    EXPECT_EQ(e.Message(), "zlib: incorrect header check");
  }
  EXPECT_THROW(DecompressBlob(abc.substr(0, 6)), EZlibError);  // cut short
  EXPECT_THROW(DecompressBlob(""), EZlibError);
  try {
    // The limit is inclusive: 100000 bytes pass with a limit of 100000 and are refused with 99999.
    DecompressBlob(CompressBlob(big), 99999);
    FAIL();
  } catch (const EZlibError& e) {
    EXPECT_EQ(e.Message(), "Blob value inflates to more than 99999 bytes");
  }
  EXPECT_EQ(DecompressBlob(CompressBlob(big), 100000), big);
}
