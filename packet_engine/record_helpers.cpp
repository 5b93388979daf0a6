/*
 * Compares texts regardless of their blanks and maintains the column list of a packet being
 * loaded, from appending columns to releasing their values.
 */
#include "packet_engine/record_helpers.h"

#include <cstring>

#include "packet_engine/type_words.h"

int CompareIgnoringBlanks(const char* a, const char* b) {
  for (;;) {
    while (*a == ' ') ++a;
    while (*b == ' ') ++b;
    const unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x != y) return x > y ? 1 : -1;
    if (x == 0) return 0;
    ++a;
    ++b;
  }
}

void AppendFldInfo(TFldInfos& list, const TDSDataPacketFldDesc& columnDesc) {
  TFldInfo info;
  info.Desc = columnDesc;
  if (!list.empty() && KindOfTypeWord(list.back().Desc.TypeWord) == pkArray) {
    info.ArrayElement = true;
    // An array column's size part is its element count.
    info.ElementCount = SizeOfTypeWord(list.back().Desc.TypeWord);
  }
  list.push_back(std::move(info));
}

void ResetFldInfos(TFldInfos& list) {
  for (TFldInfo& info : list) info.Counter = 0;
}

void ClearFldDatas(TFldInfos& list) {
  // The swap releases the memory, which clear() would hold on to.
  for (TFldInfo& info : list) TFldDatas().swap(info.Datas);
}
