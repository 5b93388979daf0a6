/*
 * Checks component ownership, notification, naming, integer handles and creation by class name.
 * TLogged writes each notification and its own destruction to a log shared by the whole tree, so
 * the tests can compare the exact order in which owners, siblings and watchers act. A log has to
 * outlive the components that write to it, and it is cleared after the setup so that construction
 * does not count. The handle tests follow a handle past the death of its object, once from a
 * second thread. The ClassRegistry fixture fills the class registry for the tests that create
 * objects from a name or a class reference.
 */
#include "platform/classes.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Records its notifications and its death in a shared log.
class TLogged : public TComponent {
  ZARVO_CLASS(TLogged, TComponent)
  TLogged(TComponent* AOwner, const std::string& name, Log* log) : TComponent(AOwner), FLog(log) {
    // Runs after the base constructor has already inserted the component into its owner, so
    // siblings hear of the insertion while the name is still empty. That is one reason the tests
    // clear the log after setup.
    SetName(name);
  }
  ~TLogged() override {
    // The destructor body runs before that of TComponent, so the state seen here is the one left
    // by whoever started the deletion. A direct delete shows "not destroying"; a component freed
    // by its owner already carries csDestroying.
    FLog->push_back("free " + Name() +
                    (ComponentState().Contains(csDestroying) ? "" : " (not destroying)"));
  }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    // The base goes first so that its own bookkeeping, such as dropping free notification links,
    // is done before the entry is written.
    TComponent::Notification(AComponent, Operation);
    if (AComponent != this)
      FLog->push_back(Name() + (Operation == opInsert ? " +" : " -") + AComponent->Name());
  }

 private:
  // Not owned; it must stay valid until the last component that writes to it is gone.
  Log* FLog;
};

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.ClassName() + ": " + e.Message();
  }
  return "no error";
}

}  // namespace

TEST(Component, OwnerFreesItsSubtreeLastInsertedFirst) {
  Log log;
  auto* root = new TLogged(nullptr, "Root", &log);
  auto* a = new TLogged(root, "A", &log);
  new TLogged(a, "A1", &log);
  new TLogged(a, "A2", &log);
  new TLogged(root, "B", &log);
  log.clear();
  delete root;
  // Each destructor body runs before its owned components go.
  EXPECT_EQ(log, (Log{"free Root (not destroying)", "free B", "free A", "free A2", "free A1"}));
}

TEST(Component, DeletingAComponentTakesItOutOfItsOwner) {
  // Declared before the owner so that it is destroyed after it: the owner frees A and C at the end
  // of the test, and both still write here.
  Log log;
  TComponent owner(nullptr);
  auto* a = new TLogged(&owner, "A", &log);
  auto* b = new TLogged(&owner, "B", &log);
  auto* c = new TLogged(&owner, "C", &log);
  EXPECT_EQ(b->ComponentIndex(), 1);
  log.clear();
  delete b;
  ASSERT_EQ(owner.ComponentCount(), 2);
  EXPECT_EQ(owner.Components(0), a);
  EXPECT_EQ(owner.Components(1), c);
  // The siblings are told from the last to the first. The name B can still be read because the
  // base part is alive while they are told. The owner is a plain TComponent and logs nothing.
  EXPECT_EQ(log, (Log{"free B (not destroying)", "C -B", "A -B"}));
  EXPECT_EQ(ErrorOf([&] { owner.Components(2); }), "EListError: List index out of bounds (2)");
  EXPECT_EQ(ErrorOf([&] { owner.Components(-1); }), "EListError: List index out of bounds (-1)");
  EXPECT_EQ(TComponent(nullptr).ComponentIndex(), -1);

  c->SetComponentIndex(-5);  // clamped to the list
  EXPECT_EQ(owner.Components(0), c);
  c->SetComponentIndex(99);
  EXPECT_EQ(owner.Components(1), c);
}

TEST(Component, OwnerAndSiblingsHearOfInsertAndRemove) {
  Log log;
  TLogged owner(nullptr, "Owner", &log);
  auto* a = new TLogged(nullptr, "A", &log);
  auto* b = new TLogged(nullptr, "B", &log);
  owner.InsertComponent(a);
  owner.InsertComponent(b);
  // Components already in the list hear of the newcomer before the owner does. A says nothing
  // about itself because TLogged skips notifications about its own object.
  EXPECT_EQ(log, (Log{"Owner +A", "A +B", "Owner +B"}));
  log.clear();
  owner.RemoveComponent(a);
  EXPECT_EQ(a->Owner(), nullptr);
  EXPECT_EQ(log, (Log{"B -A", "Owner -A"}));
  // Removal ends the ownership without freeing the component, so the test deletes it. B still
  // belongs to the owner and goes with it.
  delete a;
  (void)b;
}

TEST(Component, FreeNotificationReachesTheComponentThatAsked) {
  Log log;
  TComponent form1(nullptr), form2(nullptr);
  auto* source = new TLogged(&form1, "Source", &log);
  auto* watcher = new TLogged(&form2, "Watcher", &log);
  auto* other = new TLogged(&form2, "Other", &log);
  // The two have different owners, so without this request the watcher would hear nothing of the
  // death of the source.
  source->FreeNotification(watcher);
  EXPECT_TRUE(watcher->ComponentState().Contains(csFreeNotification));
  log.clear();
  delete source;
  // Other shares a form with Watcher but did not ask, so it has no entry.
  EXPECT_EQ(log, (Log{"free Source (not destroying)", "Watcher -Source"}));

  // The link goes both ways, and can be dropped.
  auto* source2 = new TLogged(&form1, "Source2", &log);
  // Here the watcher is the receiver of the call and the link is dropped from the side of the
  // source. Both work because each end records the other.
  watcher->FreeNotification(source2);
  source2->RemoveFreeNotification(watcher);
  log.clear();
  delete source2;
  EXPECT_EQ(log, (Log{"free Source2 (not destroying)"}));
  (void)other;
}

TEST(Component, FreeNotificationWithoutTheBaseLeavesNoDanglingLink) {
  // A watcher whose override forgets the base: when the source dies the
  // watcher must not keep it, or the watcher's own death would touch it.
  struct TForgetful : TComponent {
    using TComponent::TComponent;
    int heard = 0;
    void Notification(TComponent*, TOperation) override { ++heard; }
  };
  auto* watcher = new TForgetful(nullptr);
  auto* source = new TComponent(nullptr);
  source->FreeNotification(watcher);
  // Has to clear the link in the watcher as well, without relying on the override to do it.
  delete source;
  EXPECT_EQ(watcher->heard, 1);
  delete watcher;  // AddressSanitizer reports a use of the dead source here
}

TEST(Component, OwnedComponentsWithFreeNotificationAreRemovedWithNotice) {
  Log log;
  auto* owner = new TComponent(nullptr);
  new TLogged(owner, "W", &log);
  auto* a = new TLogged(owner, "A", &log);
  new TLogged(owner, "B", &log);
  TComponent outside(nullptr);
  // The watcher itself logs nothing. What counts is that A now has a link, which makes the owner
  // take it out with notice before freeing it.
  a->FreeNotification(&outside);  // A now takes part in free notification
  log.clear();
  delete owner;
  // B goes without a word to its siblings; A is removed with notice.
  EXPECT_EQ(log, (Log{"free B", "W -A", "free A", "free W"}));
}

TEST(Component, NamesAreIdentifiersUniqueWithinTheOwner) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName("Button1");
  EXPECT_EQ(owner.FindComponent("BUTTON1"), a);
  EXPECT_EQ(owner.FindComponent("button1"), a);
  EXPECT_EQ(owner.FindComponent("Button2"), nullptr);
  EXPECT_EQ(owner.FindComponent(""), nullptr);  // unnamed components are not found

  // Each name is tried on the same component b in this order, while a holds Button1. The clash
  // ignores case, a digit may not lead, and a space or a dot is refused. The last row takes the
  // name away again, which is allowed.
  struct Case {
    std::string name;
    std::string error;
  } cases[] = {
      {"button1", "EComponentError: A component named button1 already exists"},
      {"1abc", "EComponentError: '1abc' is not a valid component name"},
      {"a b", "EComponentError: 'a b' is not a valid component name"},
      {"a.b", "EComponentError: 'a.b' is not a valid component name"},
      {"_ok_2", "no error"},
      {"", "no error"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { b->SetName(c.name); }), c.error) << c.name;

  a->SetName("BUTTON1");  // a change of case only is no clash with itself
  EXPECT_EQ(a->Name(), "BUTTON1");
  EXPECT_EQ(a->GetNamePath(), "BUTTON1");

  // Without owner any valid name goes; the same name may live in two owners.
  TComponent lone(nullptr);
  lone.SetName("Button1");
  TComponent owner2(nullptr);
  auto* c = new TComponent(&owner2);
  c->SetName("Button1");

  // Moving a named component into an owner that has the name is refused,
  // and the component stays where it was.
  EXPECT_EQ(ErrorOf([&] { owner.InsertComponent(c); }),
            "EComponentError: A component named Button1 already exists");
  // The clash must be found before the component leaves its old owner; a check made afterwards
  // would leave it with no owner at all.
  EXPECT_EQ(c->Owner(), &owner2);
}

TEST(Component, InsertMovesBetweenOwnersAndRefusesLoops) {
  TComponent first(nullptr), second(nullptr);
  auto* a = new TComponent(&first);
  auto* a1 = new TComponent(a);
  second.InsertComponent(a);
  EXPECT_EQ(a->Owner(), &second);
  EXPECT_EQ(first.ComponentCount(), 0);
  EXPECT_EQ(second.ComponentCount(), 1);
  // Here a owns a1, so accepting the call would close a ring in which each owns the other. Freeing
  // by owner needs a tree with a root.
  EXPECT_EQ(ErrorOf([&] { a1->InsertComponent(a); }),
            "EComponentError: A component cannot be inserted into itself or into a component it owns");
  EXPECT_EQ(ErrorOf([&] { a->InsertComponent(a); }),
            "EComponentError: A component cannot be inserted into itself or into a component it owns");
  EXPECT_EQ(a->Owner(), &second);
}

TEST(Component, HandleOfAFreedComponentIsRefused) {
  auto* owner = new TComponent(nullptr);
  auto* child = new TComponent(owner);
  int32_t hOwner = ObjectToHandle(owner);
  int32_t hChild = ObjectToHandle(child);
  EXPECT_NE(hOwner, hChild);
  EXPECT_EQ(HandleToObjectAs<TComponent>(hChild), child);
  // The lookup tests the class as well as the existence: any ancestor of the real class is
  // accepted, while an unrelated one is refused with a message naming both classes.
  EXPECT_EQ(HandleToObjectAs<TPersistent>(hChild), child);  // ancestors accepted
  EXPECT_EQ(ErrorOf([&] { HandleToObjectAs<Exception>(hChild); }),
            "EInvalidCast: Invalid class typecast: object handle " + std::to_string(hChild) +
                " is a TComponent, not a Exception");
  // The child is freed through its owner and not by a delete of its own, yet its handle must
  // become invalid just the same.
  delete owner;  // takes the child with it
  for (int32_t h : {hOwner, hChild})
    EXPECT_EQ(ErrorOf([&] { HandleToObject(h); }),
              "EInvalidCast: Invalid object handle " + std::to_string(h) + ": the object does not exist");
}

TEST(Component, AHandleFreedOnOneThreadIsRefusedOnAnotherThatLookedItUp) {
  auto* c = new TComponent(nullptr);
  const int32_t h = ObjectToHandle(c);
  std::string before, after;
  // The join comes before the result is read, so this string needs no lock.
  std::thread([&] { before = HandleToObject(h) == c ? "found" : "other"; }).join();
  std::thread other;
  {
    // The other thread looks the handle up, waits while it is freed here,
    // and looks it up again.
    std::mutex m;
    std::condition_variable cv;
    int step = 0;
    other = std::thread([&] {
      // A successful lookup on this thread comes first on purpose: a result remembered per thread
      // would be stale by the second lookup and has to be noticed.
      HandleToObject(h);
      std::unique_lock<std::mutex> lock(m);
      step = 1;
      cv.notify_all();
      // The predicate covers both a wakeup without cause and a notification sent before this wait
      // began.
      cv.wait(lock, [&] { return step == 2; });
      after = ErrorOf([&] { HandleToObject(h); });
    });
    {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return step == 1; });
      // Done under the lock and before step becomes 2, so the second lookup is certain to come
      // after the deletion.
      delete c;
      step = 2;
      cv.notify_all();
    }
    // Must happen inside this block, since the thread uses the mutex, the condition variable and
    // step, which end with it.
    other.join();
  }
  EXPECT_EQ(before, "found");
  EXPECT_EQ(after, "EInvalidCast: Invalid object handle " + std::to_string(h) + ": the object does not exist");
}

namespace {

class TBase : public TComponent {
  ZARVO_CLASS(TBase, TComponent)
  using TComponent::TComponent;
  // Virtual so that a test can tell from a TBase pointer which class was really built.
  virtual std::string Kind() const { return "base"; }
};

class TDerived : public TBase {
  ZARVO_CLASS(TDerived, TBase)
  using TBase::TBase;
  std::string Kind() const override { return "derived"; }
};

// Persistent but no component: it can be created as an object, while CreateComponent must refuse
// it.
class TPlain : public TPersistent {
  ZARVO_CLASS(TPlain, TPersistent)
};

// Registers the test classes for one test and forgets them afterwards.
class ClassRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterClass<TBase>();
    RegisterClass<TDerived>();
    RegisterClass<TPlain>();
  }
  // Runs even when a test has already unregistered one of the classes, so removing an absent class
  // must do no harm.
  void TearDown() override {
    UnRegisterClass(TBase::StaticClass());
    UnRegisterClass(TDerived::StaticClass());
    UnRegisterClass(TPlain::StaticClass());
  }
};

}  // namespace

TEST_F(ClassRegistry, CreateByNameBuildsTheRegisteredDescendantWithItsOwner) {
  TComponent owner(nullptr);
  // Lookup ignores case, so the lower case spelling leads to the same class reference.
  TClassRef cls = FindClass("tderived");
  EXPECT_EQ(cls, TDerived::StaticClass());
  TComponent* c = CreateComponent("TDerived", &owner);
  ASSERT_TRUE(c->Is<TDerived>());
  EXPECT_EQ(static_cast<TBase*>(c)->Kind(), "derived");
  EXPECT_EQ(c->Owner(), &owner);
  EXPECT_EQ(owner.Components(0), c);

  // Through the class reference, as a script constructor called on a class does.
  TComponent* b = CreateComponent(TBase::StaticClass(), nullptr);
  EXPECT_EQ(b->ClassName(), "TBase");
  // Created without an owner, so nothing else would free it.
  delete b;

  TObject* p = CreateObject(GetClass("TPlain"));
  EXPECT_EQ(p->ClassName(), "TPlain");
  delete p;
}

TEST_F(ClassRegistry, UnknownAndConflictingClasses) {
  EXPECT_EQ(GetClass("TNoSuch"), nullptr);
  EXPECT_EQ(ErrorOf([] { FindClass("TNoSuch"); }), "EClassNotFound: Class TNoSuch not found");
  EXPECT_EQ(ErrorOf([] { CreateComponent("TNoSuch", nullptr); }),
            "EClassNotFound: Class TNoSuch not found");
  EXPECT_EQ(ErrorOf([] { CreateComponent("TPlain", nullptr); }),
            "EInvalidCast: Class TPlain is not a component class");
  // The class reference itself is good, but creation needs a registered class and TComponent is
  // not registered here.
  EXPECT_EQ(ErrorOf([] { CreateObject(TComponent::StaticClass()); }),
            "EClassNotFound: Class TComponent not found");
  EXPECT_EQ(ErrorOf([] { RegisterClass<TDerived>(); }), "no error");  // same class again
  EXPECT_EQ(ErrorOf([] { CreateObject(nullptr); }), "EInvalidPointer: Invalid pointer operation");

  // Another class of a registered name (ASCII case ignored) is refused.
  static const TClass impostor{"TDERIVED", TComponent::StaticClass()};
  // TDERIVED matches the registered TDerived by name but is a different class object, which is
  // what separates this refusal from the harmless repeat above. The object is static, so the
  // lambda can use it without a capture.
  EXPECT_EQ(ErrorOf([] { RegisterClass(&impostor, nullptr); }),
            "EFilerError: A class named TDERIVED already exists");
  EXPECT_TRUE(EClassNotFound::StaticClass()->InheritsFrom(EFilerError::StaticClass()));

  UnRegisterClass(TDerived::StaticClass());
  EXPECT_EQ(GetClass("TDerived"), nullptr);
}

TEST(Component, AnOwnerThatRefusesANewComponentKeepsNoTraceOfIt) {
  struct TPicky : TComponent {
    using TComponent::TComponent;
    void Notification(TComponent* AComponent, TOperation Operation) override {
      TComponent::Notification(AComponent, Operation);
      // Throws after the base has accepted the insertion, from inside the constructor of the new
      // component. The memory is then released without a run of the destructor, so the owner must
      // already have taken the pointer out of its list.
      if (Operation == opInsert) throw EComponentError("no");
    }
  } owner(nullptr);
  EXPECT_THROW(new TComponent(&owner), EComponentError);
  EXPECT_EQ(owner.ComponentCount(), 0);
}
