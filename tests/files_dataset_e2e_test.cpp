// The files dataset against a real zarvo-appserver: an object's stored
// files listed through IFiles, another folder through the data request, a
// table of the earlier layout brought to the current one.
#include <gtest/gtest.h>

#include "logged_in_session.h"
#include "platform/db/fields.h"
#include "session/files_dataset.h"
#include "session/session_unit.h"

namespace {

class FilesDatasetE2E : public LoggedInSession {
 protected:
  void SetUp() override {
    StartSessionUnit();
    LoggedInSession::SetUp();
  }
};

TEST_F(FilesDatasetE2E, AnObjectsFilesByFolder) {
  TJ3FilesDataset files(nullptr, Session.get());
  files.OpenFiles("DOC#5", "", "ATT");
  EXPECT_EQ(files.RecordCount(), 0);
  const std::string adm = Session->NewAdminProvider().AsString();
  ExecSql(adm, "insert into SS_FILES(OBJKEY, FOLDER, CATEGORY, NAME) values('DOC#5', '', 'ATT', 'a.txt'), "
               "('DOC#5', 'sub', 'ATT', 'b.txt'), ('DOC#5', 'sub', 'ATT', 'c.txt'), ('DOC#6', 'sub', 'ATT', 'd.txt'), "
               "('O''Brien', '', 'ATT', 'e.txt')");
  files.SetFolder("sub");
  files.Close();
  files.Open();
  EXPECT_EQ(files.RecordCount(), 2);
  // The texts are values, not SQL.
  files.OpenFiles("O'Brien", "", "ATT");
  EXPECT_EQ(files.RecordCount(), 1);
  files.OpenFiles("x' OR '1'='1", "", "ATT");
  EXPECT_EQ(files.RecordCount(), 0);
}

TEST_F(FilesDatasetE2E, AFilesTableOfTheEarlierLayoutKeepsItsRows) {
  const std::string adm = Session->NewAdminProvider().AsString();
  ExecSql(adm, "create table SS_FILES(OBJKEY VARCHAR(100), FOLDER VARCHAR(200), CATEGORY VARCHAR(40),"
               " FILENAME VARCHAR(200), FILESIZE INTEGER, DATA BLOB);"
               "insert into SS_FILES values('DOC#5', '', 'ATT', 'a.txt', 3, x'616263')");
  TJ3FilesDataset files(nullptr, Session.get());
  files.OpenFiles("DOC#5", "", "ATT");
  ASSERT_EQ(files.RecordCount(), 1);
  EXPECT_EQ(files.FieldByName("NAME")->AsString(), "a.txt");
  EXPECT_EQ(files.FieldByName("SIZE")->AsInteger(), 3);
  EXPECT_EQ(files.FieldByName("DATA")->AsString(), "abc");
  EXPECT_TRUE(files.FieldByName("DD")->IsNull());
}

}  // namespace
