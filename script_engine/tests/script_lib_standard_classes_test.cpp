// The standard classes, called through the engine's designators.
#include "script_engine/script_lib_standard_classes.h"

#include "platform/class_registry.h"
#include "platform/lists.h"
#include "platform/streams.h"
#include "platform/string_list.h"
#include "script_engine/script_xml.h"
#include "script_engine/tests/library_fixture.h"

using namespace testprog;

namespace {

// Has nothing of its own, so the constructor test can tell a TWidget from a TComponent by class
// name alone.
class TWidget : public TComponent {
  ZARVO_CLASS(TWidget, TComponent)
  using TComponent::TComponent;
};

class StandardClassTest : public LibraryTest {
 protected:
  TfsExpression* Int(int32_t v) { return Const(*s, Variant(v)); }
  TfsExpression* Str(const std::string& v) { return Const(*s, Variant(v)); }
};

TEST_F(StandardClassTest, StreamReadIsBoundedAndRefusesNegativeCounts) {
  TMemoryStream stream;
  stream.Write("abcdef", 6);
  stream.SetPosition(4);
  TfsVariable* sv = ObjVar("S", &stream, "TMemoryStream");
  TfsStringVariable* buffer = StrVar(*s, "Buf", "old");
  TfsCustomHelper* read = Member("TMemoryStream", "Read");
  // Read(Buf, 1000000000): two bytes remain; no buffer of the asked size is made.
  EXPECT_EQ(Eval({sv, read}, {{}, {Ref(*s, buffer), Int(1000000000)}}).AsInteger(), 2);
  EXPECT_EQ(buffer->Str, "ef");
  // The first read ended at position 6, the end of the stream. A read there returns 0 and empties
  // Buf instead of leaving "ef" in it.
  EXPECT_EQ(Eval({sv, read}, {{}, {Ref(*s, buffer), Int(5)}}).AsInteger(), 0);
  EXPECT_EQ(buffer->Str, "");
  buffer->Str = "kept";
  // A negative count has to fail before the buffer is touched, which is why Buf is filled with
  // "kept" first and compared afterwards.
  EXPECT_EQ(ErrorOf([&] { Eval({sv, read}, {{}, {Ref(*s, buffer), Int(-1)}}); }), "Stream read error");
  EXPECT_EQ(buffer->Str, "kept");
  // Write('xy', 100) writes the text only.
  TfsCustomHelper* write = Member("TStream", "Write");
  EXPECT_EQ(Eval({sv, write}, {{}, {Str("xy"), Int(100)}}).AsInteger(), 2);
  EXPECT_EQ(Eval({sv, write}, {{}, {Str(""), Int(3)}}).AsInteger(), 0);
  // The six original bytes plus "xy" written at the end make 8; the write of an empty text adds
  // nothing, whatever count it asks for.
  EXPECT_EQ(Eval({sv, Member("TStream", "Size")}).AsInt64(), 8);
  EXPECT_EQ(Eval({sv, Member("TStream", "Seek")}, {{}, {Int(0), Int(0)}}).AsInt64(), 0);
}

TEST_F(StandardClassTest, SortedStringListIgnoresDuplicates) {
  TStringList list;
  TfsVariable* lv = ObjVar("L", &list, "TStringList");
  Store({lv, Member("TStringList", "Sorted")}, Variant(true));
  Store({lv, Member("TStringList", "Duplicates")}, g->Find("dupIgnore")->GetValue());
  TfsCustomHelper* add = Member("TStringList", "Add");
  Eval({lv, add}, {{}, {Str("b")}});
  Eval({lv, add}, {{}, {Str("a")}});
  Eval({lv, add}, {{}, {Str("b")}});
  // After adding b, a, b the list holds a, b: the second "b" is dropped without an error.
  EXPECT_EQ(Eval({lv, Member("TStrings", "Count")}).AsInteger(), 2);
  EXPECT_EQ(VarToStr(Eval({lv, Member("TStrings", "Strings")}, {{}, {Int(0)}})), "a");
  TfsVariable* index = Var(*s, "Index");
  // Find answers twice: its result says whether the text is there, and the var argument receives
  // the position, here 1 because "a" sorts before "b".
  EXPECT_TRUE(Eval({lv, Member("TStringList", "Find")}, {{}, {Str("b"), Ref(*s, index)}}).AsBoolean());
  EXPECT_EQ(index->Value.AsInteger(), 1);
  // The argument lists run parallel to the designator's steps: the empty one belongs to the
  // variable L, the second holds the index of Values.
  Store({lv, Member("TStrings", "Values")}, Variant("1"), {{}, {Str("k")}});
  EXPECT_EQ(VarToStr(Eval({lv, Member("TStrings", "Values")}, {{}, {Str("k")}})), "1");
}

TEST_F(StandardClassTest, ListRemoveOfAnAbsentObjectIsMinusOne) {
  TList list;
  TObject a, b;
  list.Add(&a);
  TfsVariable* lv = ObjVar("L", &list, "TList");
  TfsVariable* bv = ObjVar("B", &b, "TObject");
  EXPECT_EQ(Eval({lv, Member("TList", "Remove")}, {{}, {Ref(*s, bv)}}).AsInteger(), -1);
  EXPECT_EQ(list.Count(), 1);
  // An object travels in a Variant as a number, so two Variants name the same object when their
  // integers are equal.
  EXPECT_EQ(Eval({lv, Member("TList", "Items")}, {{}, {Int(0)}}).AsInteger(), ObjectToVariant(&a).AsInteger());
  EXPECT_EQ(ErrorOf([&] { Eval({lv, Member("TList", "Items")}, {{}, {Int(5)}}); }),
            "List index out of bounds (5)");
}

TEST_F(StandardClassTest, ConstructorsMakeTheNamedClass) {
  // Two registrations are made: one in the platform's class registry, one in the global script
  // with TComponent as the parent. The first is taken back at the end of the test.
  RegisterClass<TWidget>();
  NewClass(*g, TWidget::StaticClass(), "TComponent");
  TComponent owner(nullptr);
  TfsVariable* ov = ObjVar("Owner", &owner, "TComponent");
  // TWidget.Create(Owner)
  const Variant made =
      Eval({g->FindClass("TWidget"), Member("TComponent", "Create")}, {{}, {Ref(*s, ov)}});
  TObject* widget = VariantToObject(made);
  ASSERT_NE(widget, nullptr);
  // Create is looked up on TComponent, yet the object must be of the class named before the dot.
  EXPECT_EQ(widget->ClassName(), "TWidget");
  // The count shows that the Owner argument reached the constructor.
  EXPECT_EQ(owner.ComponentCount(), 1);
  // TStringList.Create; ... .Free
  const Variant list = Eval({g->FindClass("TStringList"), Member("TObject", "Create")});
  TfsVariable* lv = Var(*s, "List", fvtClass, "TStringList", list);
  EXPECT_EQ(VarToStr(Eval({lv, Member("TObject", "ClassName")})), "TStringList");
  Eval({lv, Member("TObject", "Free")});
  // The Variant still holds its old value after Free. Turning it back into an object must raise an
  // error, not yield a pointer to freed memory.
  EXPECT_NE(ErrorOf([&] { VariantToObject(list); }), "(no error)");
  UnRegisterClass(TWidget::StaticClass());
}

TEST_F(StandardClassTest, XmlItemsOutOfRangeAreAnIndexError) {
  TfsXMLItem root;
  root.Add()->Name = "first";
  TfsVariable* rv = ObjVar("R", &root, "TfsXMLItem");
  TfsCustomHelper* items = Member("TfsXMLItem", "Items");
  const Variant child = Eval({rv, items}, {{}, {Int(0)}});
  EXPECT_EQ(static_cast<TfsXMLItem*>(VariantToObject(child))->Name, "first");
  // With one child the only valid index is 0, so -1 and 1 are the nearest wrong ones on either
  // side.
  for (int bad : {-1, 1})
    EXPECT_EQ(ErrorOf([&] { Eval({rv, items}, {{}, {Int(bad)}}); }),
              "List index out of bounds (" + std::to_string(bad) + ")");
  // The child is named "first"; finding it as "FIRST" at index 0 shows that the search ignores
  // case.
  EXPECT_EQ(Eval({rv, Member("TfsXMLItem", "Find")}, {{}, {Str("FIRST")}}).AsInteger(), 0);
  EXPECT_EQ(Eval({rv, Member("TfsXMLItem", "Count")}).AsInteger(), 1);
  EXPECT_EQ(g->Find("fmCreate")->GetValue().AsInteger(), 0xFFFF);
}

}  // namespace
