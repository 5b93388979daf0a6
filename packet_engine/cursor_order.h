#pragma once
// TCursorOrder: the sequence of storage indexes a cursor shows. Reading the
// entry at a place, finding the place of a storage index, and inserting or
// taking out an entry anywhere each cost O(log n), so a change of the table
// costs every cursor the same on a table of any size. A storage index
// appears at most once.
//
// The entries are held in a tree of subtree sizes whose shape is kept
// balanced by random joins in proportion to the sizes of the joined parts.
// An order that was assigned and has not had an entry inserted or taken out
// since is flat: node i holds the entry at place i, and the tree's links
// are made only when the first such change comes, so that the order a
// cursor reads its table in costs one pass to make and O(1) per place read.
#include <cstddef>
#include <cstdint>
#include <vector>

class TCursorOrder {
 public:
  size_t size() const { return FFlat ? FNodes.size() : SizeOf(FRoot); }
  bool empty() const { return size() == 0; }
  // The entry at a place (0-based); the place must be below size().
  uint32_t operator[](size_t place) const {
    if (FFlat && place < FNodes.size()) return FNodes[place].Value;
    return At(place);
  }
  uint32_t back() const { return (*this)[size() - 1]; }

  bool Contains(uint32_t index) const;
  // The place of a storage index, or -1 when it is not in the order.
  int32_t PlaceOf(uint32_t index) const;
  // Inserts a storage index that is not in the order yet before the entry
  // at place (at the end for size()).
  void Insert(size_t place, uint32_t index);
  // Takes a storage index out; false when it was not in the order.
  bool Erase(uint32_t index);
  // Adds storage indexes that are not in the order yet (each once) at its
  // end, in the order given: one join for the lot.
  void Append(const std::vector<uint32_t>& indexes);

  void clear();
  // The order becomes exactly these storage indexes (each at most once).
  void Assign(const std::vector<uint32_t>& indexes);
  std::vector<uint32_t> Values() const;

  // Every entry at or above from gets shift added (records left storage
  // below them); the shifted entries must not meet entries that stay.
  void ShiftFrom(uint32_t from, int32_t shift);

 private:
  struct TNode {
    uint32_t Value;
    uint32_t Size;
    int32_t Left, Right, Parent;
  };
  uint32_t At(size_t place) const;
  // A flat order gets the tree's links.
  void Unflatten();
  // The nodes from..to-1, in order, as a balanced tree; its root.
  int32_t LinkNodes(size_t from, size_t to);
  uint32_t SizeOf(int32_t node) const { return node < 0 ? 0 : FNodes[static_cast<size_t>(node)].Size; }
  TNode& N(int32_t node) { return FNodes[static_cast<size_t>(node)]; }
  const TNode& N(int32_t node) const { return FNodes[static_cast<size_t>(node)]; }
  void Pull(int32_t node);
  void Split(int32_t tree, uint32_t count, int32_t& left, int32_t& right);
  int32_t Merge(int32_t left, int32_t right);
  // Fresh nodes for storage indexes not in the order yet, unlinked; the
  // first of them.
  size_t AddNodes(const std::vector<uint32_t>& indexes);
  int32_t NewNode(uint32_t value);
  void SetNodeOf(uint32_t value, int32_t node);
  // Calls visit(node) for every node of the order, in order.
  template <class Visit>
  void ForEachNode(Visit visit) const;
  uint64_t Random();
  // The node after (forward) or before node in order, -1 at the end.
  int32_t Next(int32_t node, bool forward) const;

  std::vector<TNode> FNodes;
  std::vector<int32_t> FFree;
  // The node of each storage index, -1 for none. It keeps its size, so that
  // a small order of high storage indexes (a detail's) is not paid for
  // with the size of the table at every re-read.
  std::vector<int32_t> FNodeOf;
  int64_t FBound = -1;  // no storage index above it is in the order
  int32_t FRoot = -1;  // of the tree; -1 while the order is flat
  bool FFlat = true;
  uint64_t FSeed = 0x9E3779B97F4A7C15ull;
  // The place read last and its node (-1: none); every change of the
  // tree's shape forgets it.
  mutable size_t FLastPlace = 0;
  mutable int32_t FLastNode = -1;
};
