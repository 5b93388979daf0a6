/*
 * Tests how the operation manager passes progress on to whatever handlers are set. Start, Step and
 * Stop forward their arguments, with captions and comments localized on the way, and Step and
 * CheckCancel also let the front end process messages. Cancelling works through a shared flag that
 * a handler sets and CheckCancel reads.
 */
#include "session/operation_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/text.h"

TEST(OperationManager, WithoutHandlersNothingHappens) {
  TJ3OperationManager manager(nullptr);
  manager.Start("c", 10, true, false, 1, "x", "f");
  manager.Step("s", true);
  manager.Stop(1);
  manager.CheckCancel(false);
  manager.CheckCancel(true);
  manager.ProcessMessages();
}

TEST(OperationManager, EventsGetLocalizedTextsInOrder) {
  TJ3OperationManager manager(nullptr);
  std::vector<std::string> events;
  manager.OnStart = [&](TObject* sender, const std::string& caption, Integer max, bool canCancel,
                        bool hideComment, Integer level, const std::string& comment,
                        const std::string& formCaption) {
    EXPECT_EQ(sender, &manager);
    events.push_back("start " + caption + "|" + std::to_string(max) + "|" +
                     std::to_string(canCancel) + std::to_string(hideComment) + "|" +
                     std::to_string(level) + "|" + comment + "|" + formCaption);
  };
  manager.OnStep = [&](TObject*, const std::string& comment, bool stepIt) {
    events.push_back("step " + comment + (stepIt ? "+" : ""));
  };
  manager.OnStop = [&](TObject*, Integer level) {
    events.push_back("stop " + std::to_string(level));
  };
  manager.OnProcessMessages = [&](TObject* sender) {
    EXPECT_EQ(sender, &manager);
    events.push_back("messages");
  };
  // Before a dictionary is loaded a message keeps its Russian part.
  manager.Start(RU("Загрузка[EN=Loading"), 5, true, false, 2, RU("Пакет[EN=Packet"), "Form");
  manager.Step(RU("Шаг[EN=Step"), true);
  manager.Step("plain", false);
  manager.Stop(2);
  manager.CheckCancel(false);
  // Each Step is followed by message processing, while Start and Stop are not; the last "messages"
  // comes from CheckCancel, which raises nothing as the flag is not set.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "start " + RU("Загрузка") + "|5|10|2|" + RU("Пакет") + "|Form",
                        "step " + RU("Шаг") + "+", "messages", "step plain", "messages", "stop 2",
                        "messages"}));
}

TEST(OperationManager, CheckCancel) {
  TJ3OperationManager manager(nullptr);
  int processed = 0;
  // The front end sets the flag while it processes input.
  manager.OnProcessMessages = [&](TObject*) {
    ++processed;
    // The flag is still false when CheckCancel is entered, so the error below proves that it is
    // tested after the messages are processed.
    manager.Cancelled = true;
  };
  // EAbort is caught first because it is itself an Exception and would otherwise land in the
  // general handler. False asks for an error with a message, true for the silent abort.
  try {
    manager.CheckCancel(false);
    FAIL() << "no error";
  } catch (const EAbort&) {
    FAIL() << "not silent";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), RU("#IПрервано пользователем."));
  }
  EXPECT_THROW(manager.CheckCancel(true), EAbort);
  EXPECT_EQ(processed, 2);
  EXPECT_TRUE(manager.Cancelled);  // not cleared by the check
}

TEST(OperationManager, OneGlobalInstance) {
  TJ3OperationManager& a = OperationManager();
  // Both calls must give the same object, since the cancel flag is of use only if it is shared.
  EXPECT_EQ(&a, &OperationManager());
  EXPECT_FALSE(a.Cancelled);
  EXPECT_EQ(a.Owner(), nullptr);
}
