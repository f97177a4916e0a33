#include "render/losable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/guid.h"
#include "render/context_slots.h"

namespace {

// A losable object that records what the registry asks of it.
class Probe : public QVK_LosableObj {
 public:
  explicit Probe(std::vector<std::string>* log = nullptr, std::string tag = "")
      : log_(log), tag_(std::move(tag)) {}
  void OnLostDevice() override { Note("lost"); }
  void OnResetDevice() override {
    Note("reset");
    if (onReset) onReset();
  }
  void OnViewportChanged() override { Note("viewport"); }
  std::function<void()> onReset;

 private:
  void Note(const char* what) {
    if (log_) log_->push_back(tag_ + ":" + what);
  }
  std::vector<std::string>* log_;
  std::string tag_;
};

class LosableTest : public testing::Test {
 protected:
  void TearDown() override { SetCurrentDocumentSlot(nullptr); }
};

TEST_F(LosableTest, ObjectsAreNamedByFreshGuidsAndRegisterInTheCurrentDocument) {
  QVK_DocResManager document;
  SetCurrentDocumentSlot(&document);
  auto a = std::make_unique<Probe>();
  auto b = std::make_unique<Probe>();
  GUID parsed;
  EXPECT_TRUE(platform::GuidFromString(a->Name(), parsed));
  EXPECT_EQ(a->Name().size(), 38u);
  EXPECT_NE(a->Name(), b->Name());
  EXPECT_EQ(a->Number(), 0);
  EXPECT_EQ(document.LosableCount(), 2u);
  EXPECT_EQ(document.FindLosable({a->Name(), 0}), a.get());
  EXPECT_EQ(a->RegisteredIn(), &document);
  a.reset();
  EXPECT_EQ(document.LosableCount(), 1u);
  b.reset();
  EXPECT_EQ(document.LosableCount(), 0u);
}

TEST_F(LosableTest, WithoutADocumentNothingIsRegistered) {
  Probe loose;
  EXPECT_EQ(loose.RegisteredIn(), nullptr);
  QVK_DocResManager document;
  SetCurrentDocumentSlot(&document);
  {
    Probe other;
    EXPECT_EQ(document.LosableCount(), 1u);
  }
  EXPECT_EQ(document.LosableCount(), 0u);
}

// An object leaves the registry it joined, whatever document is current when it goes; a registry
// that goes first leaves its objects unregistered instead of dangling.
TEST_F(LosableTest, ObjectsAndRegistriesMayGoInEitherOrder) {
  auto first = std::make_unique<QVK_DocResManager>();
  SetCurrentDocumentSlot(first.get());
  auto probe = std::make_unique<Probe>();
  QVK_DocResManager second;
  SetCurrentDocumentSlot(&second);
  Probe other;
  probe.reset();  // while the second document is current
  EXPECT_EQ(first->LosableCount(), 0u);
  EXPECT_EQ(second.LosableCount(), 1u);

  SetCurrentDocumentSlot(first.get());
  auto survivor = std::make_unique<Probe>();
  first.reset();
  EXPECT_EQ(survivor->RegisteredIn(), nullptr);
  survivor.reset();  // nothing left to leave
  EXPECT_EQ(second.LosableCount(), 1u);
}

TEST_F(LosableTest, RegistryVisitsInKeyOrderAndKeepsExistingEntries) {
  QVK_DocResManager document;
  std::vector<std::string> log;
  // Built with no document current, entered by hand under chosen keys.
  Probe a(&log, "a"), b(&log, "b"), c(&log, "c"), d(&log, "d"), e(&log, "e");
  const QVK_DocResManager::LosableKey keys[] = {{u"b", 0}, {u"a", 5}, {u"a", -1}, {u"ab", 0}, {u"\u00e9", 0}};
  document.RegisterLosable(keys[0], &b);
  document.RegisterLosable(keys[1], &c);
  document.RegisterLosable(keys[2], &a);
  document.RegisterLosable(keys[3], &d);
  document.RegisterLosable(keys[4], &e);
  document.RegisterLosable(keys[1], &b);  // the key is taken: the first entry stays
  EXPECT_EQ(document.FindLosable(keys[1]), &c);

  document.ResetLosables();
  // Names by unsigned UTF-16 units (a proper prefix first), then numbers as signed values.
  EXPECT_EQ(log, (std::vector<std::string>{"a:reset", "c:reset", "d:reset", "b:reset", "e:reset"}));

  // A visit may remove an entry that is still to come: it is skipped, not visited after its end.
  log.clear();
  a.onReset = [&] { document.RegisterLosable(keys[3], nullptr); };
  document.ResetLosables();
  EXPECT_EQ(log, (std::vector<std::string>{"a:reset", "c:reset", "b:reset", "e:reset"}));
  log.clear();
  document.LoseLosables();
  document.ViewportChangedLosables();
  EXPECT_EQ(log.front(), "a:lost");
  EXPECT_EQ(log.back(), "e:viewport");
  for (const auto& key : keys) document.RegisterLosable(key, nullptr);
  EXPECT_EQ(document.LosableCount(), 0u);
}

// Objects built while a project is read join the read's scope, not the document that is current then
// (which the loader is about to delete), and reach the document installed for the project at hand-over.
// Objects that went before the hand-over, and objects still held when a failed read drops the scope,
// belong to no registry.
TEST_F(LosableTest, ObjectsBuiltDuringAReadReachTheDocumentInstalledForIt) {
  auto previous = std::make_unique<QVK_DocResManager>();
  SetCurrentDocumentSlot(previous.get());
  std::vector<std::string> log;
  auto kept = std::make_unique<Probe>(&log, "kept");
  std::unique_ptr<Probe> read, gone, inner, orphan;
  QVK_DocResManager installed;
  {
    LosableReadScope scope;
    read = std::make_unique<Probe>(&log, "read");
    gone = std::make_unique<Probe>(&log, "gone");
    {
      LosableReadScope nested;  // an embedded read: the innermost scope collects
      inner = std::make_unique<Probe>(&log, "inner");
      EXPECT_EQ(nested.CollectedCount(), 1u);
      nested.HandOver(installed);
    }
    EXPECT_EQ(previous->LosableCount(), 1u);  // only the object built before the read
    EXPECT_EQ(scope.CollectedCount(), 2u);
    gone.reset();
    previous.reset();  // the loader deletes the previous document ...
    SetCurrentDocumentSlot(&installed);
    scope.HandOver(installed);  // ... and installs the new one
    EXPECT_EQ(scope.CollectedCount(), 0u);
  }
  EXPECT_EQ(kept->RegisteredIn(), nullptr);
  EXPECT_EQ(read->RegisteredIn(), &installed);
  EXPECT_EQ(inner->RegisteredIn(), &installed);
  EXPECT_EQ(installed.LosableCount(), 2u);
  installed.LoseLosables();
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"inner:lost", "read:lost"}));
  // After the scope the current document collects again.
  auto later = std::make_unique<Probe>();
  EXPECT_EQ(later->RegisteredIn(), &installed);
  {
    LosableReadScope failed;
    orphan = std::make_unique<Probe>();
  }
  EXPECT_EQ(orphan->RegisteredIn(), nullptr);
  read.reset();
  EXPECT_EQ(installed.LosableCount(), 2u);  // inner and later
}

}  // namespace
