/*
 * Tests the operation log as a list of items with text, kind, caption and extra text. They cover
 * the bytes of the saved report, the captions made up for items without one, access by index, and
 * copying with Assign. The file tests each write into a scratch folder of their own.
 */
#include "session/operation_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/exceptions.h"
#include "platform/os.h"
#include "platform/tests/scratch_folder.h"
#include "platform/text.h"

namespace {

// One item of each reporting form, at indexes 0 to 3; the tests below rely on the alert being
// number 2.
void AddFourKinds(TJ3OperationLog& log) {
  log.Add("A", okText);
  log.Add("B", okError);
  log.Add("C", okAlert);
  log.Add("D", 0);
}

}  // namespace

TEST(OperationLog, ReportBytes) {
  TJ3OperationLog log;
  log.Add("A", okText);
  log.Add("B", okError, "caption is not written", "nor the extra text");
  log.Add("C", okAlert);
  log.Add("D", 0);
  log.Add(RU("Таблица DEF_X: удалено 3"), 7);
  ScratchFolder folder;
  const std::string file = FromSysPath(folder.Path()) + "import.rep";
  log.SaveToFile(file);
  // okText lines stand at the margin, the others are indented by two, and errors and alerts get a
  // prefix. Kinds 0 and 7 are treated alike. Cyrillic takes one byte a letter, so the seven
  // letters of the first word are seven bytes.
  EXPECT_EQ(folder.Get("import.rep"),
            "A\r\n  ERROR: B\r\n  ALERT: C\r\n  D\r\n"
            "  \xD2\xE0\xE1\xEB\xE8\xF6\xE0 DEF_X: \xF3\xE4\xE0\xEB\xE5\xED\xEE 3\r\n");
}

TEST(OperationLog, SaveReplacesAndEmptyLogLeavesEmptyFile) {
  ScratchFolder folder;
  // Longer than what is saved later, so leftover bytes would show if the file were not truncated.
  folder.Put("x.rep", "old content that is longer than the new one\r\n");
  const std::string file = FromSysPath(folder.Path()) + "x.rep";
  TJ3OperationLog log;
  log.SaveToFile(file);
  EXPECT_EQ(folder.Get("x.rep"), "");
  log.Add("new", okText);
  log.SaveToFile(file);
  EXPECT_EQ(folder.Get("x.rep"), "new\r\n");
}

TEST(OperationLog, FileThatCannotBeCreated) {
  ScratchFolder folder;
  TJ3OperationLog log;
  log.Add("A", okText);
  EXPECT_THROW(log.SaveToFile(FromSysPath(folder.Path()) + "missing/dir/x.rep"), EFCreateError);
  EXPECT_FALSE(FileExists(FromSysPath(folder.Path()) + "missing/dir/x.rep"));
}

TEST(OperationLog, GeneratedCaptions) {
  TJ3OperationLog log;
  for (int i = 0; i < 3; ++i) log.Add("x", okText);
  log.Add("fourth", okError);
  // A made-up caption is built from the item's index and kind when it is read: the fourth item has
  // index 3.
  EXPECT_EQ(log.GetCaption(3), RU("Ошибка 3"));
  TJ3OperationLog alerts;
  for (int i = 0; i < 3; ++i) alerts.Add("x", okText);
  alerts.Add("fourth", okAlert);
  EXPECT_EQ(alerts.GetCaption(3), RU("Предупреждение 3"));
  // Any kind but an alert reports as an error; a real caption stays.
  EXPECT_EQ(log.GetCaption(0), RU("Ошибка 0"));
  log.Add("y", 0, "Mine");
  EXPECT_EQ(log.GetCaption(4), "Mine");
}

TEST(OperationLog, ItemsReadAndReplaced) {
  TJ3OperationLog log;
  AddFourKinds(log);
  ASSERT_EQ(log.Count(), 4);
  // Add returns the index of the new item, so after four items it is 4.
  EXPECT_EQ(log.Add("E", okText, "", "more"), 4);
  EXPECT_EQ(log.GetExtra(4), "more");
  EXPECT_EQ(log.GetKind(2), okAlert);
  log.SetText(1, "B2");
  EXPECT_EQ(log.GetText(1), "B2");
  // There are five items now, so 5 is the first index past the end.
  EXPECT_THROW(log.GetText(5), EListError);
  EXPECT_THROW(log.SetText(-1, "x"), EListError);
  log.Clear();
  EXPECT_EQ(log.Count(), 0);
}

TEST(OperationLog, AssignCopiesGeneratedCaptionsAsReal) {
  TJ3OperationLog source;
  AddFourKinds(source);
  TJ3OperationLog target;
  target.Add("dropped", okText);
  target.Assign(&source);
  ASSERT_EQ(target.Count(), 4);
  EXPECT_EQ(target.GetText(2), "C");
  EXPECT_EQ(target.GetKind(2), okAlert);
  // The index is the same in both logs, so this alone cannot tell a copied caption from a made-up
  // one; the shifted log below can.
  EXPECT_EQ(target.GetCaption(2), RU("Предупреждение 2"));
  // The caption is now the item's own: moving the item does not renumber it.
  TJ3OperationLog shifted;
  shifted.Add("first", okText);
  for (Integer i = 0; i < target.Count(); ++i)
    shifted.Add(target.GetText(i), target.GetKind(i), target.GetCaption(i));
  // The alert has moved from index 2 to 3 and still says 2. A caption made up afresh would say 3.
  EXPECT_EQ(shifted.GetCaption(3), RU("Предупреждение 2"));
  EXPECT_EQ(target.ReportText(), source.ReportText());

  // Assigning by clearing first and copying afterwards would lose the items here.
  target.Assign(&target);  // itself: unchanged
  EXPECT_EQ(target.Count(), 4);
  TPersistent other;
  EXPECT_THROW(target.Assign(&other), EConvertError);
  EXPECT_THROW(target.Assign(nullptr), EConvertError);
}
