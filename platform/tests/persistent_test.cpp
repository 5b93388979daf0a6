#include "platform/classes.h"

#include <gtest/gtest.h>

namespace {

// A pair of classes that know how to copy into each other one way only.
class TPoint : public TPersistent {
  ZARVO_CLASS(TPoint, TPersistent)
  int X = 0;
  void Assign(TPersistent* Source) override {
    if (auto* p = dynamic_cast<TPoint*>(Source)) {
      X = p->X;
      return;
    }
    TPersistent::Assign(Source);
  }
};

class TLabelled : public TPersistent {
  ZARVO_CLASS(TLabelled, TPersistent)
  int Value = 0;

 protected:
  // A TLabelled can copy itself into a TPoint that does not know it.
  void AssignTo(TPersistent* Dest) override {
    if (auto* p = dynamic_cast<TPoint*>(Dest)) {
      p->X = Value;
      return;
    }
    TPersistent::AssignTo(Dest);
  }
};

std::string AssignMessage(TPersistent* dest, TPersistent* source) {
  try {
    dest->Assign(source);
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return "no error";
}

}  // namespace

TEST(Persistent, AssignThroughEitherSide) {
  TPoint a, b;
  b.X = 5;
  a.Assign(&b);
  EXPECT_EQ(a.X, 5);

  TLabelled l;
  l.Value = 7;
  a.Assign(&l);  // TPoint does not know TLabelled; TLabelled::AssignTo does
  EXPECT_EQ(a.X, 7);
}

TEST(Persistent, AssignErrorTexts) {
  TPoint p;
  TLabelled l;
  TPersistent plain;
  EXPECT_EQ(AssignMessage(&l, &p), "Cannot assign a TPoint to a TLabelled");
  EXPECT_EQ(AssignMessage(&p, &plain), "Cannot assign a TPersistent to a TPoint");
  EXPECT_EQ(AssignMessage(&p, nullptr), "Cannot assign a nil to a TPoint");
}

TEST(Persistent, NamePathOfAnOwnerlessObjectIsItsClass) {
  TPoint p;
  EXPECT_EQ(p.GetNamePath(), "TPoint");
}
