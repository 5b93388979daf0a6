// The cursor's order list against a plain vector doing the same edits.
#include "packet_engine/cursor_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "packet_engine/engine_errors.h"

namespace {

void ExpectSame(const TCursorOrder& order, const std::vector<uint32_t>& model) {
  ASSERT_EQ(order.size(), model.size());
  EXPECT_EQ(order.Values(), model);
  for (size_t i = 0; i < model.size(); ++i) {
    EXPECT_EQ(order[i], model[i]);
    EXPECT_EQ(order.PlaceOf(model[i]), static_cast<int32_t>(i));
  }
  for (size_t i = model.size(); i-- > 0;) EXPECT_EQ(order[i], model[i]);  // walking back
}

TEST(CursorOrder, FollowsRandomEditsLikeAVector) {
  std::mt19937 random(7);
  TCursorOrder order;
  std::vector<uint32_t> model;
  order.Assign({4, 0, 9, 2});
  model = {4, 0, 9, 2};
  ExpectSame(order, model);
  for (int step = 0; step < 3000; ++step) {
    const uint32_t value = random() % 400;
    // A place read just before an edit says nothing about its neighbours after it.
    const size_t read = model.empty() ? 0 : random() % model.size();
    if (!model.empty()) {
      EXPECT_EQ(order[read], model[read]);
    }
    const auto at = std::find(model.begin(), model.end(), value);
    EXPECT_EQ(order.Contains(value), at != model.end());
    if (at == model.end() && step % 7 == 0) {
      // A run of records appended at the end in one join.
      std::vector<uint32_t> run;
      for (uint32_t v = value; v < 400 && run.size() < size_t(1 + step % 9); ++v)
        if (std::find(model.begin(), model.end(), v) == model.end()) run.push_back(v);
      std::shuffle(run.begin(), run.end(), random);
      order.Append(run);
      model.insert(model.end(), run.begin(), run.end());
    } else if (at == model.end()) {
      const size_t place = random() % (model.size() + 1);
      order.Insert(place, value);
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(place), value);
    } else {
      EXPECT_TRUE(order.Erase(value));
      model.erase(at);
      EXPECT_FALSE(order.Erase(value));
      EXPECT_EQ(order.PlaceOf(value), -1);
    }
    for (size_t p : {read, read + 1}) {
      if (p < model.size()) {
        EXPECT_EQ(order[p], model[p]) << step;
      }
    }
    if (step % 100 == 0) {
      // A storage record that is not in the order leaves storage.
      uint32_t gone = random() % 400;
      while (std::find(model.begin(), model.end(), gone) != model.end()) gone = (gone + 1) % 400;
      order.ShiftFrom(gone, -1);
      for (uint32_t& v : model)
        if (v > gone) --v;
    }
    if (step == 1500) {
      order.clear();
      model.clear();
    }
    if (step % 500 == 0) ExpectSame(order, model);
  }
  ExpectSame(order, model);
  order.clear();
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(order.PlaceOf(model.front()), -1);
  EXPECT_THROW(order[0], EEngineFault);
}

// An order as assigned is read by place without its tree; each kind of
// first edit makes the tree from it, and the edits after it follow.
TEST(CursorOrder, AnAssignedOrderTakesEveryKindOfFirstEdit) {
  for (int kind = 0; kind < 4; ++kind) {
    std::vector<uint32_t> model;
    for (uint32_t v = 0; v < 200; ++v)
      if (v != 50) model.push_back(v);
    std::shuffle(model.begin(), model.end(), std::mt19937(static_cast<unsigned>(kind)));
    TCursorOrder order;
    order.Assign(model);
    ExpectSame(order, model);
    if (kind == 0) {
      order.Insert(37, 500);
      model.insert(model.begin() + 37, 500);
    } else if (kind == 1) {
      EXPECT_TRUE(order.Erase(model[42]));
      model.erase(model.begin() + 42);
    } else if (kind == 2) {
      order.Append({600, 601});
      model.insert(model.end(), {600, 601});
    } else {
      order.ShiftFrom(50, -1);
      for (uint32_t& v : model)
        if (v > 50) --v;
    }
    ExpectSame(order, model);
    order.Insert(0, 700);
    model.insert(model.begin(), 700);
    EXPECT_TRUE(order.Erase(model[100]));
    model.erase(model.begin() + 100);
    ExpectSame(order, model);
    EXPECT_THROW(order[model.size()], EEngineFault);
  }
}

TEST(CursorOrder, ShiftsTheEntriesAboveARemovedRecord) {
  TCursorOrder order;
  order.Assign({5, 1, 7, 3});
  order.ShiftFrom(4, -1);  // storage record 4 has gone
  ExpectSame(order, {4, 1, 6, 3});
  EXPECT_FALSE(order.Contains(7));
  order.ShiftFrom(10, -1);  // nothing above: nothing moves
  ExpectSame(order, {4, 1, 6, 3});
  // Entries that would meet ones that stay are refused, not merged.
  EXPECT_THROW(order.ShiftFrom(4, -1), EEngineFault);
  ExpectSame(order, {4, 1, 6, 3});
}

}  // namespace
