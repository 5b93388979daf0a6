// The files dataset against the fake server: providers from IFiles, given
// back when a second list is opened, and folder changes as data requests.
#include "session/files_dataset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/db/field_kinds.h"
#include "platform/variant_array.h"
#include "session/session_unit.h"
#include "session_fixture.h"

namespace {

// Plays the server side of a file list: IFiles hands out a provider name, AS_GetRecords delivers
// the rows and FreeProvider takes the name back.
struct FilesDataset : SessionFixture {
  FilesDataset() {
    StartSessionUnit();
    LogIn();
    TClientDataSet source(nullptr);
    source.FieldDefs()->Add("FILENAME", ftString, 40);
    source.CreateDataSet();
    source.AppendRecord({"a.txt"});
    // The handler below keeps its own copy of the packet, because source is gone once the
    // constructor ends.
    const Variant packet = source.Data();
    Server().On("FreeProvider", [](std::vector<Variant>&) { return Variant(); });
    // Numbered names, files1 and then files2, let a test see which provider was given back.
    Server().On("IFiles", [this](std::vector<Variant>&) { return Variant("files" + std::to_string(++handed)); });
    Server().On("AS_GetRecords", [packet](std::vector<Variant>& args) {
      // The third argument is passed by reference and carries the record count back to the caller.
      VarRefAssign(args[2], Variant(int32_t(1)));
      return packet;
    });
    Server().On("AS_DataRequest", [](std::vector<Variant>&) { return Variant::Null(); });
  }
  int handed = 0;
};

TEST_F(FilesDataset, OpeningAgainGivesTheFirstProviderBack) {
  TJ3FilesDataset files(nullptr, session.get());
  files.OpenFiles("DOC#5", "", "ATT");
  EXPECT_EQ(files.ProviderName(), "files1");
  EXPECT_EQ(files.RecordCount(), 1);
  const auto calls = Server().CallsOf("IFiles");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Types[0], varByte);
  EXPECT_EQ(VarToStr(calls[0].Values[1]), "DOC#5");
  EXPECT_EQ(VarToStr(calls[0].Values[3]), "ATT");
  EXPECT_TRUE(calls[0].Values[4].AsBoolean());

  // The second opening has to release files1, the provider it replaces, and not the new files2.
  files.OpenFiles("DOC#6", "sub", "ATT");
  EXPECT_EQ(files.ProviderName(), "files2");
  const auto freed = Server().CallsOf("FreeProvider");
  ASSERT_EQ(freed.size(), 1u);
  EXPECT_EQ(VarToStr(freed[0].Values[0]), "files1");
}

TEST_F(FilesDataset, AnotherFolderIsOneDataRequestTheCurrentOneNone) {
  TJ3FilesDataset files(nullptr, session.get());
  files.OpenFiles("DOC#5", "top", "ATT");
  // Forgets the calls made by opening, so that what follows counts folder changes alone.
  Server().Calls.clear();
  files.SetFolder("top");
  EXPECT_TRUE(Server().Calls.empty());
  files.SetFolder("inner");
  const auto calls = Server().CallsOf("AS_DataRequest");
  ASSERT_EQ(calls.size(), 1u);
  // Counting all calls shows that the folder change fetched no records and asked for no new
  // provider.
  EXPECT_EQ(Server().Calls.size(), 1u);
  const Variant request = calls[0].Values[1];
  ASSERT_TRUE(VarIsArray(request));
  // Bounds 3 apart mean four elements: a byte 1, the document, the folder and "ATT". Reading from
  // lo keeps the checks independent of where the array starts.
  EXPECT_EQ(VarArrayHighBound(request, 1) - VarArrayLowBound(request, 1), 3);
  const int32_t lo = VarArrayLowBound(request, 1);
  EXPECT_EQ(VarArrayGet(request, {lo}).VarType(), varByte);
  EXPECT_EQ(VarArrayGet(request, {lo}).AsInteger(), 1);
  EXPECT_EQ(VarToStr(VarArrayGet(request, {lo + 1})), "DOC#5");
  EXPECT_EQ(VarToStr(VarArrayGet(request, {lo + 2})), "inner");
  EXPECT_EQ(VarToStr(VarArrayGet(request, {lo + 3})), "ATT");
  EXPECT_EQ(files.Folder(), "inner");
}

}  // namespace
