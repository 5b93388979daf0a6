#include "packet_engine/cursor_order.h"

#include "packet_engine/engine_errors.h"

size_t TCursorOrder::size() const { return SizeOf(FRoot); }

uint64_t TCursorOrder::Random() {
  // xorshift64: the shape only needs joins that are not systematically one-sided.
  FSeed ^= FSeed << 13;
  FSeed ^= FSeed >> 7;
  FSeed ^= FSeed << 17;
  return FSeed;
}

void TCursorOrder::Pull(int32_t node) {
  TNode& n = N(node);
  n.Size = 1 + SizeOf(n.Left) + SizeOf(n.Right);
  if (n.Left >= 0) N(n.Left).Parent = node;
  if (n.Right >= 0) N(n.Right).Parent = node;
}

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
  if (value >= FNodeOf.size()) FNodeOf.resize(size_t(value) + 1, -1);
  FNodeOf[value] = node;
}

void TCursorOrder::ForgetNodeOf(uint32_t value) {
  FNodeOf[value] = -1;
  while (!FNodeOf.empty() && FNodeOf.back() < 0) FNodeOf.pop_back();
}

uint32_t TCursorOrder::operator[](size_t place) const {
  int32_t node = FRoot;
  auto rank = static_cast<uint32_t>(place);
  while (node >= 0) {
    const uint32_t before = SizeOf(N(node).Left);
    if (rank < before) {
      node = N(node).Left;
    } else if (rank == before) {
      return N(node).Value;
    } else {
      rank -= before + 1;
      node = N(node).Right;
    }
  }
  throw EEngineFault("Access violation: cursor order");
}

bool TCursorOrder::Contains(uint32_t index) const { return index < FNodeOf.size() && FNodeOf[index] >= 0; }

int32_t TCursorOrder::PlaceOf(uint32_t index) const {
  if (!Contains(index)) return -1;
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
  const int32_t node = NewNode(index);
  int32_t left, right;
  Split(FRoot, static_cast<uint32_t>(place), left, right);
  FRoot = Merge(Merge(left, node), right);
  N(FRoot).Parent = -1;
}

bool TCursorOrder::Erase(uint32_t index) {
  const int32_t place = PlaceOf(index);
  if (place < 0) return false;
  int32_t left, middle, right;
  Split(FRoot, static_cast<uint32_t>(place), left, middle);
  int32_t node;
  Split(middle, 1, node, right);
  FRoot = Merge(left, right);
  if (FRoot >= 0) N(FRoot).Parent = -1;
  ForgetNodeOf(index);
  FFree.push_back(node);
  return true;
}

void TCursorOrder::clear() {
  FNodes.clear();
  FFree.clear();
  FNodeOf.clear();
  FRoot = -1;
}

int32_t TCursorOrder::Build(const std::vector<uint32_t>& indexes, size_t from, size_t to) {
  if (from >= to) return -1;
  const size_t middle = from + (to - from) / 2;
  const int32_t node = NewNode(indexes[middle]);
  // Children first: NewNode may move the nodes, so no reference is held.
  const int32_t left = Build(indexes, from, middle);
  const int32_t right = Build(indexes, middle + 1, to);
  N(node).Left = left;
  N(node).Right = right;
  Pull(node);
  return node;
}

void TCursorOrder::Assign(const std::vector<uint32_t>& indexes) {
  clear();
  FNodes.reserve(indexes.size());
  FRoot = Build(indexes, 0, indexes.size());
  if (FRoot >= 0) N(FRoot).Parent = -1;
}

std::vector<uint32_t> TCursorOrder::Values() const {
  std::vector<uint32_t> out;
  out.reserve(size());
  // In-order walk without recursion.
  std::vector<int32_t> stack;
  int32_t node = FRoot;
  while (node >= 0 || !stack.empty()) {
    while (node >= 0) {
      stack.push_back(node);
      node = N(node).Left;
    }
    node = stack.back();
    stack.pop_back();
    out.push_back(N(node).Value);
    node = N(node).Right;
  }
  return out;
}

void TCursorOrder::ShiftFrom(uint32_t from, int32_t shift) {
  if (shift == 0 || from >= FNodeOf.size()) return;
  std::vector<int32_t> moved(FNodeOf.size() + (shift > 0 ? size_t(shift) : 0), -1);
  for (size_t value = 0; value < FNodeOf.size(); ++value) {
    const int32_t node = FNodeOf[value];
    if (node < 0) continue;
    const int64_t target = value >= from ? int64_t(value) + shift : int64_t(value);
    if (target < 0 || moved[static_cast<size_t>(target)] >= 0) throw EEngineFault("Access violation: cursor order");
    moved[static_cast<size_t>(target)] = node;
  }
  // Only now, so a refused shift leaves the order as it was.
  for (size_t value = 0; value < moved.size(); ++value)
    if (moved[value] >= 0) N(moved[value]).Value = static_cast<uint32_t>(value);
  while (!moved.empty() && moved.back() < 0) moved.pop_back();
  FNodeOf = std::move(moved);
}
