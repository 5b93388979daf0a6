#pragma once
// Small services of the engine: Base64 for byte values in XML packets (the
// foundation's codec, no rules of its own) and list and memory helpers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

std::string EngineEncodeBase64(std::string_view bytes);
std::string EngineDecodeBase64(std::string_view text);

// The 0-based index of the first item equal to value, -1 when none.
int IndexOfPointer(const void* value, const void* const* items, int count);
// Sets count bytes to 0; nothing when count is negative.
void ZeroFill(void* buffer, int64_t count);
// Appends separator first when text is not empty, then item.
void AppendWithSeparator(std::string& text, std::string_view item, std::string_view separator);

// A value of type T read from bytes that need not be aligned for it.
template <class T>
T LoadUnaligned(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A list that exists only once something is put in it.
template <class T>
using TLazyList = std::unique_ptr<std::vector<T>>;

// Creates list when it does not exist yet, then adds item; returns item.
template <class T>
T& AddToLazyList(TLazyList<T>& list, T item) {
  if (!list) list = std::make_unique<std::vector<T>>();
  list->push_back(std::move(item));
  return list->back();
}

template <class T>
size_t ListCountOrZero(const TLazyList<T>& list) {
  return list ? list->size() : 0;
}

// Frees the objects in the list from the last to the first, then the list.
template <class T>
void FreeObjectsInList(TLazyList<std::unique_ptr<T>>& list) {
  if (!list) return;
  while (!list->empty()) list->pop_back();
  list.reset();
}

// Frees the object ref refers to, if any, and clears ref.
template <class T>
void FreeObjectRef(std::unique_ptr<T>& ref) {
  ref.reset();
}

// A list of memory blocks that it owns.
using TBlockList = std::vector<std::unique_ptr<uint8_t[]>>;

// Releases every block and empties the list; with freeList, the list goes too.
void FreeBlocksInList(std::unique_ptr<TBlockList>& list, bool freeList);
