// Children, lifetime and the document error: which child FindOrCreateChild
// reuses, the parent link, freeing children and a document held by an
// operation, OpenFromTable's list, and what a script error leaves in
// EDocException.
#include <gmock/gmock.h>

#include "documents/tests/document_fixture.h"
#include "platform/db/memory_dataset.h"
#include "script_engine/script_interpreter_statements.h"

namespace {

using ::testing::ElementsAre;

// Adds nothing to DocumentFixture; the type gives these tests a suite name of their own.
struct DocumentChildren : DocumentFixture {};

}  // namespace

TEST_F(DocumentChildren, FindOrCreateChildMatchesClassAndWholeDay) {
  auto root = NewDoc();
  TDocument* a = root->FindOrCreateChild("ls_doc", 46000, root.get());
  EXPECT_EQ(a->Parent(), root.get());
  EXPECT_EQ(root->FindOrCreateChild("ls_doc", 46000, root.get()), a);
  // Label and OID name the same class, so both spellings have to lead to the one child.
  EXPECT_EQ(root->FindOrCreateChild("#1000200", 46000, root.get()), a) << "by OID";
  TDocument* b = root->FindOrCreateChild("ls_doc", 46001, root.get());
  EXPECT_NE(b, a) << "another date";
  TDocument* c = root->FindOrCreateChild("ls_doc", 46000.5, root.get());
  EXPECT_NE(c, a) << "a date with a time of day matches no whole-day child";
  EXPECT_THAT(root->Children(), ElementsAre(a, b, c));

  // Until now the children were told apart by class and date; once a has opened row 12, FindChild
  // can reach it by document ID, again under either class name.
  a->OpenByID("12");
  EXPECT_EQ(root->FindChild("ls_doc", "12"), a);
  EXPECT_EQ(root->FindChild("1000200", "12"), a);
  EXPECT_EQ(root->FindChild("ls_doc", "15"), nullptr);

  // From here the server answers with no rows, so the added rows are the only ones and their
  // temporary identifiers can be read directly.
  Rows = [this](const Variant&) { return DocPacket({}, Shape); };
  c->AddNew(root.get());
  b->AddNew(nullptr);
  EXPECT_EQ(c->A("ID").AsInteger(), -1);
  EXPECT_EQ(b->A("ID").AsInteger(), -3) << "temporary identifiers count on across the root's tree";
  delete b;
  EXPECT_THAT(root->Children(), ElementsAre(a, c)) << "a child leaves its parent's list";
  root->FreeChildDocuments();
  EXPECT_TRUE(root->Children().empty());
  // The pointer a is stale by now and serves only as an address to look up; it must not be
  // dereferenced.
  EXPECT_FALSE(TDocument::IsLiveDocument(a));
}

TEST_F(DocumentChildren, AHeldDocumentIsFreedAfterItsLastRelease) {
  // The smart pointer gives the document up because FreeWhenIdle deletes it; keeping both would
  // free it twice.
  TDocument* doc = NewDoc().release();
  doc->AddRef();
  doc->FreeWhenIdle();
  EXPECT_TRUE(TDocument::IsLiveDocument(doc)) << "held";
  doc->Release();
  EXPECT_FALSE(TDocument::IsLiveDocument(doc));
  // Without a hold the same call frees at once, with no Release needed.
  TDocument* idle = NewDoc().release();
  idle->FreeWhenIdle();
  EXPECT_FALSE(TDocument::IsLiveDocument(idle));
}

TEST_F(DocumentChildren, OpenFromTableJoinsTheValuesSkippingLeadingBlanks) {
  TMemDataSet ids(nullptr);
  ids.AddColumn("K", ftString, 10);
  ids.Open();
  // The empty and the blank value come first and must leave no stray comma: the expected list is
  // exactly "12,15".
  for (const char* v : {"", " ", "12", "15"}) ids.AppendRecord({Variant(v)});
  ids.First();
  // Moving to row 2 makes the last check meaningful, since a cursor left on the first or the last
  // row would show up as 1 or 4.
  ids.Next();
  auto doc = NewDoc();
  doc->OpenFromTable(&ids, "K");
  EXPECT_THAT(Commands(), ElementsAre("OPENIDS 12,15"));
  EXPECT_EQ(ids.RecNo(), 2) << "the current row is restored";
}

TEST_F(DocumentChildren, ADocumentErrorKeepsAScriptErrorsPlace) {
  auto doc = NewDoc();
  doc->OpenByID("12");
  // The arguments are message, class name, place and stack text. All but the class name are looked
  // for in the document error, while DocID comes from the open document.
  const EFSError script("bad", "Exception", "u:1(x)v1 3:7", "stack");
  const EDocException e = EDocException::CreateFromError(script, doc.get());
  EXPECT_EQ(e.Message(), "bad");
  EXPECT_EQ(e.Location, "u:1(x)v1 3:7");
  EXPECT_EQ(e.StackText, "stack");
  EXPECT_EQ(e.DocID, "12");
  EXPECT_EQ(RequireDocumentServices().GetExceptionStackText(e), "stack");
}
