/*
 * Supplies the Base64, pointer search, zero fill, text joining and block list helpers that are not
 * templates.
 */
#include "packet_engine/engine_helpers.h"

#include "platform/base64.h"

std::string EngineEncodeBase64(std::string_view bytes) { return Base64Encode(bytes); }

std::string EngineDecodeBase64(std::string_view text) { return Base64Decode(text); }

int IndexOfPointer(const void* value, const void* const* items, int count) {
  for (int i = 0; i < count; ++i)
    if (items[i] == value) return i;
  return -1;
}

void ZeroFill(void* buffer, int64_t count) {
  if (count > 0) std::memset(buffer, 0, static_cast<size_t>(count));
}

void AppendWithSeparator(std::string& text, std::string_view item, std::string_view separator) {
  if (!text.empty()) text += separator;
  text += item;
}

// Without freeList the emptied list object stays, ready for new blocks; a list that was never
// created is left alone.
void FreeBlocksInList(std::unique_ptr<TBlockList>& list, bool freeList) {
  if (!list) return;
  list->clear();
  if (freeList) list.reset();
}
