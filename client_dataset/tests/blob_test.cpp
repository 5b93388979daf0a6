// Blob and memo values through the blob stream: held compressed in the
// engine, whole again in the field.
#include "cds_fixture.h"
#include "platform/db/blob_fields.h"
#include "platform/streams.h"

namespace {

std::unique_ptr<TClientDataSet> Docs() {
  auto ds = std::make_unique<TClientDataSet>(nullptr);
  ds->FieldDefs()->Add("ID", ftInteger);
  ds->FieldDefs()->Add("BODY", ftBlob);
  ds->FieldDefs()->Add("NOTE", ftMemo);
  ds->CreateDataSet();
  return ds;
}

}  // namespace

TEST_F(CdsTest, BlobValuesAreCompressedInsideAndWholeOutside) {
  auto ds = Docs();
  const std::string big(100000, 'z');
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(1);
  ds->FieldByName("BODY")->SetAsString(big);
  ds->FieldByName("NOTE")->SetAsString(RU("Заметка"));
  ds->Post();
  EXPECT_EQ(ds->FieldByName("BODY")->AsString(), big);
  EXPECT_EQ(static_cast<TBlobField*>(ds->FieldByName("BODY"))->BlobSize(), 100000);
  EXPECT_EQ(ds->FieldByName("NOTE")->AsVariant().AsString(), RU("Заметка"));
  // The packet carries the compressed form: far smaller than the value.
  EXPECT_LT(ds->DataSize(), 5000);
  // Base64 both ways.
  auto* note = static_cast<TBlobField*>(ds->FieldByName("NOTE"));
  const std::string b64 = note->AsBase64();
  ds->Edit();
  note->SetAsBase64(b64);
  ds->FieldByName("BODY")->Clear();
  ds->Post();
  EXPECT_EQ(note->AsString(), RU("Заметка"));
  EXPECT_TRUE(ds->FieldByName("BODY")->IsNull());
  // An edit that is cancelled leaves the stored value.
  ds->Edit();
  note->SetAsString("changed");
  ds->Cancel();
  EXPECT_EQ(note->AsString(), RU("Заметка"));
  // Streams in read-write mode keep the old bytes and add.
  ds->Edit();
  {
    std::unique_ptr<TStream> s = ds->CreateBlobStream(note, bmReadWrite);
    s->Seek(0, soEnd);
    s->WriteBuffer("!", 1);
  }
  ds->Post();
  EXPECT_EQ(note->AsString(), RU("Заметка") + "!");
}

TEST_F(CdsTest, BlobStreamRefusals) {
  auto ds = Docs();
  ds->AppendRecord({1});
  EXPECT_THROW(ds->CreateBlobStream(ds->FieldByName("NOTE"), bmWrite), EDatabaseError);
  ds->FieldByName("NOTE")->SetReadOnly(true);
  ds->Edit();
  try {
    ds->CreateBlobStream(ds->FieldByName("NOTE"), bmWrite);
    FAIL() << "a read-only blob was opened for writing";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.Message()), RU("#EЗначение атрибута 'NOTE' нельзя изменить"));
  }
  ds->Cancel();
}

// Datasets sharing one table hold their unposted blob values apart: one
// that cancels its edit, or closes, leaves the other's in place.
TEST_F(CdsTest, ClonesKeepEachOthersUnpostedBlobs) {
  auto ds = Docs();
  ds->AppendRecord({1, "one", "first"});
  ds->AppendRecord({2, "two", "second"});
  for (bool closeClone : {false, true}) {
    SCOPED_TRACE(closeClone);
    TClientDataSet clone(nullptr);
    clone.CloneCursor(ds.get(), false);
    ds->First();
    ds->Edit();
    ds->FieldByName("BODY")->SetAsString("kept");
    ds->FieldByName("NOTE")->SetAsString(closeClone ? "closed" : "cancelled");
    clone.Last();
    clone.Edit();
    clone.FieldByName("BODY")->SetAsString("dropped");
    clone.Cancel();
    EXPECT_EQ(clone.FieldByName("BODY")->AsString(), "two");
    if (closeClone) clone.Close();
    EXPECT_EQ(ds->FieldByName("BODY")->AsString(), "kept");
    ds->Post();
    EXPECT_EQ(ds->FieldByName("BODY")->AsString(), "kept");
    EXPECT_EQ(ds->FieldByName("NOTE")->AsString(), closeClone ? "closed" : "cancelled");
    ds->Last();
    EXPECT_EQ(ds->FieldByName("BODY")->AsString(), "two");
  }
}
