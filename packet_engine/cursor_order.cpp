/*
 * Holds a sequence as a binary tree in which a node's place follows from subtree sizes and is
 * stored nowhere. Insert, Erase and Append first give a flat order its links (Unflatten), then
 * reshape the tree with Split and Merge. FNodeOf leads from a storage index back to its node, from
 * where PlaceOf climbs the Parent links to count the entries before it, so a change of entries
 * must keep FNodeOf and the tree in step.
 */
#include "packet_engine/cursor_order.h"

#include <algorithm>

#include "packet_engine/engine_errors.h"

// The state must stay non-zero, as it does from a non-zero seed: zero would repeat for good, and
// Merge would then keep the left root each time.
uint64_t TCursorOrder::Random() {
  // xorshift64: the shape only needs joins that are not systematically one-sided.
  FSeed ^= FSeed << 13;
  FSeed ^= FSeed >> 7;
  FSeed ^= FSeed << 17;
  return FSeed;
}

// The children's sizes must be right before the call. The node's own Parent is not touched: the
// Pull of its parent sets it, or the caller when it becomes the root.
void TCursorOrder::Pull(int32_t node) {
  TNode& n = N(node);
  n.Size = 1 + SizeOf(n.Left) + SizeOf(n.Right);
  if (n.Left >= 0) N(n.Left).Parent = node;
  if (n.Right >= 0) N(n.Right).Parent = node;
}

// The first count entries go to left, the others to right. With 3 entries in the left subtree and
// count 5, the root and those 3 go left, and 5 - 3 - 1 = 1 more is cut from the right subtree.
void TCursorOrder::Split(int32_t tree, uint32_t count, int32_t& left, int32_t& right) {
  if (tree < 0) {
    left = right = -1;
    return;
  }
  const uint32_t before = SizeOf(N(tree).Left);
  if (before < count) {
    int32_t rest;
    Split(N(tree).Right, count - before - 1, rest, right);
    N(tree).Right = rest;
    left = tree;
  } else {
    int32_t first;
    Split(N(tree).Left, count, left, first);
    N(tree).Left = first;
    right = tree;
  }
  Pull(tree);
}

int32_t TCursorOrder::Merge(int32_t left, int32_t right) {
  if (left < 0) return right;
  if (right < 0) return left;
  // With sizes 3 and 1 the left root stays on top about three times in four. Either way the
  // entries of left come before those of right.
  if (Random() % (uint64_t(SizeOf(left)) + SizeOf(right)) < SizeOf(left)) {
    const int32_t joined = Merge(N(left).Right, right);
    N(left).Right = joined;
    Pull(left);
    return left;
  }
  const int32_t joined = Merge(left, N(right).Left);
  N(right).Left = joined;
  Pull(right);
  return right;
}

int32_t TCursorOrder::NewNode(uint32_t value) {
  int32_t node;
  if (!FFree.empty()) {
    node = FFree.back();
    FFree.pop_back();
  } else {
    node = static_cast<int32_t>(FNodes.size());
    FNodes.emplace_back();
  }
  N(node) = TNode{value, 1, -1, -1, -1};
  SetNodeOf(value, node);
  return node;
}

void TCursorOrder::SetNodeOf(uint32_t value, int32_t node) {
  if (value >= FNodeOf.size()) FNodeOf.resize(std::max(size_t(value) + 1, FNodeOf.size() * 2), -1);
  FNodeOf[value] = node;
  FBound = std::max(FBound, int64_t(value));
}

template <class Visit>
void TCursorOrder::ForEachNode(Visit visit) const {
  // A flat order has no freed nodes to skip: only Erase frees one, and it unflattens first.
  if (FFlat) {
    for (size_t node = 0; node < FNodes.size(); ++node) visit(static_cast<int32_t>(node));
    return;
  }
  std::vector<int32_t> stack;
  int32_t node = FRoot;
  while (node >= 0 || !stack.empty()) {
    while (node >= 0) {
      stack.push_back(node);
      node = N(node).Left;
    }
    node = stack.back();
    stack.pop_back();
    visit(node);
    node = N(node).Right;
  }
}

int32_t TCursorOrder::Next(int32_t node, bool forward) const {
  // The in-order neighbour: down the near side of the child on that side,
  // or up to the first ancestor reached from the other side.
  const auto child = [&](int32_t n, bool right) { return right ? N(n).Right : N(n).Left; };
  if (child(node, forward) >= 0) {
    node = child(node, forward);
    while (child(node, !forward) >= 0) node = child(node, !forward);
    return node;
  }
  while (node != FRoot) {
    const int32_t parent = N(node).Parent;
    if (child(parent, !forward) == node) return parent;
    node = parent;
  }
  return -1;
}

uint32_t TCursorOrder::At(size_t place) const {
  // operator[] answers a flat order's valid places itself, so a flat order gets here only for a
  // place past its end.
  if (FFlat) throw EEngineFault("Access violation: cursor order");
  // A walk reads neighbouring places: from the place read last, the next
  // or the previous entry costs O(1) on average instead of a descent.
  if (FLastNode >= 0) {
    if (place == FLastPlace) return N(FLastNode).Value;
    if (place == FLastPlace + 1 || place + 1 == FLastPlace) {
      const int32_t node = Next(FLastNode, place > FLastPlace);
      if (node >= 0) {
        FLastPlace = place;
        FLastNode = node;
        return N(node).Value;
      }
    }
  }
  int32_t node = FRoot;
  auto rank = static_cast<uint32_t>(place);
  while (node >= 0) {
    const uint32_t before = SizeOf(N(node).Left);
    if (rank < before) {
      node = N(node).Left;
    } else if (rank == before) {
      FLastPlace = place;
      FLastNode = node;
      return N(node).Value;
    } else {
      rank -= before + 1;
      node = N(node).Right;
    }
  }
  throw EEngineFault("Access violation: cursor order");
}

bool TCursorOrder::Contains(uint32_t index) const { return index < FNodeOf.size() && FNodeOf[index] >= 0; }

// Counts the entries to the left on the way up. A node with 2 on its left, being the right child
// of a root with 3 on its left, has place 2 + 3 + 1 = 6.
int32_t TCursorOrder::PlaceOf(uint32_t index) const {
  if (!Contains(index)) return -1;
  if (FFlat) return FNodeOf[index];
  int32_t node = FNodeOf[index];
  uint32_t place = SizeOf(N(node).Left);
  while (node != FRoot) {
    const int32_t parent = N(node).Parent;
    if (N(parent).Right == node) place += SizeOf(N(parent).Left) + 1;
    node = parent;
  }
  return static_cast<int32_t>(place);
}

void TCursorOrder::Insert(size_t place, uint32_t index) {
  if (Contains(index)) return;
  Unflatten();
  FLastNode = -1;
  const int32_t node = NewNode(index);
  int32_t left, right;
  Split(FRoot, static_cast<uint32_t>(place), left, right);
  FRoot = Merge(Merge(left, node), right);
  N(FRoot).Parent = -1;
}

bool TCursorOrder::Erase(uint32_t index) {
  const int32_t place = PlaceOf(index);
  if (place < 0) return false;
  Unflatten();
  FLastNode = -1;
  int32_t left, middle, right;
  Split(FRoot, static_cast<uint32_t>(place), left, middle);
  int32_t node;
  Split(middle, 1, node, right);
  FRoot = Merge(left, right);
  if (FRoot >= 0) N(FRoot).Parent = -1;
  FNodeOf[index] = -1;
  FFree.push_back(node);
  return true;
}

void TCursorOrder::Append(const std::vector<uint32_t>& indexes) {
  if (indexes.empty()) return;
  Unflatten();
  FLastNode = -1;
  // The new nodes go at the end of FNodes even when FFree has some, because LinkNodes needs
  // consecutive numbers in sequence order.
  const size_t first = AddNodes(indexes);
  const int32_t block = LinkNodes(first, FNodes.size());
  FRoot = Merge(FRoot, block);
  N(FRoot).Parent = -1;
}

void TCursorOrder::clear() {
  // This comes before the resets below, since the walk still reads FNodes, FRoot and FFlat.
  ForEachNode([&](int32_t node) { FNodeOf[N(node).Value] = -1; });
  FNodes.clear();
  FFree.clear();
  FBound = -1;
  FRoot = -1;
  FLastNode = -1;
  FFlat = true;
}

size_t TCursorOrder::AddNodes(const std::vector<uint32_t>& indexes) {
  // The nodes of the lot are made at once, the one of indexes[i] at
  // first + i, and the storage indexes' entries in FNodeOf in one pass.
  const size_t first = FNodes.size();
  // The links of the new nodes are zero here, which would name node 0, so LinkNodes must run
  // before the tree is walked; a flat order never reads them.
  FNodes.resize(first + indexes.size());
  uint32_t top = 0;
  for (uint32_t value : indexes) top = std::max(top, value);
  if (top >= FNodeOf.size()) FNodeOf.resize(std::max(size_t(top) + 1, FNodeOf.size() * 2), -1);
  for (size_t i = 0; i < indexes.size(); ++i) {
    FNodes[first + i].Value = indexes[i];
    FNodeOf[indexes[i]] = static_cast<int32_t>(first + i);
  }
  if (!indexes.empty()) FBound = std::max(FBound, int64_t(top));
  return first;
}

int32_t TCursorOrder::LinkNodes(size_t from, size_t to) {
  // Each run's middle node is the root of the run's subtree.
  if (from >= to) return -1;
  const size_t middle = from + (to - from) / 2;
  const auto node = static_cast<int32_t>(middle);
  const int32_t left = LinkNodes(from, middle);
  const int32_t right = LinkNodes(middle + 1, to);
  TNode& n = N(node);
  n.Size = static_cast<uint32_t>(to - from);
  n.Left = left;
  n.Right = right;
  n.Parent = -1;
  if (left >= 0) N(left).Parent = node;
  if (right >= 0) N(right).Parent = node;
  return node;
}

void TCursorOrder::Unflatten() {
  if (!FFlat) return;
  FFlat = false;
  FLastNode = -1;
  FRoot = LinkNodes(0, FNodes.size());
}

void TCursorOrder::Assign(const std::vector<uint32_t>& indexes) {
  clear();
  AddNodes(indexes);
}

std::vector<uint32_t> TCursorOrder::Values() const {
  std::vector<uint32_t> out;
  out.reserve(size());
  ForEachNode([&](int32_t node) { out.push_back(N(node).Value); });
  return out;
}

void TCursorOrder::ShiftFrom(uint32_t from, int32_t shift) {
  if (shift == 0) return;
  // The bound comes down over entries that went, so that the common case
  // (the last storage record went) costs nothing.
  while (FBound >= int64_t(from) && FNodeOf[static_cast<size_t>(FBound)] < 0) --FBound;
  if (FBound < int64_t(from)) return;
  std::vector<int32_t> moving;
  ForEachNode([&](int32_t node) {
    if (N(node).Value >= from) moving.push_back(node);
  });
  // Every target is checked before an entry is changed, so a throw leaves the entries as they
  // were. Only a clash with an entry below from counts, as the others move too.
  for (int32_t node : moving) {
    const int64_t target = int64_t(N(node).Value) + shift;
    const bool taken = target >= 0 && size_t(target) < FNodeOf.size() && FNodeOf[size_t(target)] >= 0 &&
                       N(FNodeOf[size_t(target)]).Value < from;
    if (target < 0 || taken) throw EEngineFault("Access violation: cursor order");
  }
  // All old slots are emptied before a new one is filled. With shift -1 and entries 6 and 5
  // handled one at a time, 6 would take slot 5, and emptying the old slot of 5 would then lose it.
  for (int32_t node : moving) FNodeOf[N(node).Value] = -1;
  for (int32_t node : moving) {
    N(node).Value = static_cast<uint32_t>(int64_t(N(node).Value) + shift);
    SetNodeOf(N(node).Value, node);
  }
  // Entries below from did not move, so the bound may not drop under from - 1: with from 5, bound
  // 9 and shift -8 it becomes 4, not 1.
  FBound = std::max(int64_t(from) - 1, FBound + shift);
}
