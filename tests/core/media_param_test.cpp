#include "core/media_param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/media_callback.h"

namespace {

// Records every call it receives, with the sender, into a shared log.
struct Event {
  int id;
  MediaControl* sender;
  bool operator==(const Event&) const = default;
};

class LogSpy : public MediaControl {
 public:
  LogSpy(int id, std::vector<Event>* log) : id_(id), log_(log) {}
  void OnParamChanged(MediaControl* sender) override { log_->push_back({id_, sender}); }
  void OnParamDestroyed() override { ++destroyedCalls; }
  int destroyedCalls = 0;

 private:
  int id_;
  std::vector<Event>* log_;
};

// A value type with its own notion of a change: only `key` counts, `note` rides along.
struct Tagged {
  int key = 0;
  std::string note;
};

}  // namespace

template <>
struct MediaValueTraits<Tagged> {
  static bool Equal(const Tagged& a, const Tagged& b) { return a.key == b.key; }
};

namespace {

TEST(MediaParam, NotifiesInAttachOrderSkippingOnlyTheSender) {
  std::vector<Event> log;
  LogSpy a(1, &log), b(2, &log);  // plain spies do not detach: they must outlive the parameter
  MediaParamT<int> param(1);
  param.AddListener(&a);
  param.AddListener(&b);
  param.AddListener(&a);  // attached twice: told twice

  // A null sender reaches everyone, the undo control first (it refreshes its snapshot).
  param.value = 7;
  param.NotifyListeners(nullptr);
  EXPECT_EQ(param.undo.Snapshot(), 7);
  EXPECT_EQ(log, (std::vector<Event>{{1, nullptr}, {2, nullptr}, {1, nullptr}}));
  ASSERT_EQ(param.Listeners().front(), &param.undo);

  log.clear();
  param.NotifyListeners(&a);
  EXPECT_EQ(log, (std::vector<Event>{{2, &a}}));

  log.clear();
  param.NotifyListeners(&b);
  EXPECT_EQ(log, (std::vector<Event>{{1, &b}, {1, &b}}));
}

TEST(MediaParam, RemoveListenerDropsEveryCopyAndIgnoresStrangers) {
  std::vector<Event> log;
  LogSpy a(1, &log), b(2, &log), stranger(3, &log);
  MediaParamTB<int> param;
  param.AddListener(&a);
  param.AddListener(&b);
  param.AddListener(&a);
  param.RemoveListener(&stranger);
  EXPECT_EQ(param.ListenerCount(), 3u);
  param.RemoveListener(&a);
  EXPECT_EQ(param.Listeners(), (std::vector<MediaControl*>{&b}));
}

TEST(MediaParam, SetValueNotifiesOnlyRealChanges) {
  std::vector<Event> log;
  LogSpy spy(1, &log);

  MediaParamT<float> f(1.5f);
  f.AddListener(&spy);
  EXPECT_FALSE(f.SetValue(1.5f));
  EXPECT_TRUE(f.SetValue(-0.0f));
  EXPECT_FALSE(f.SetValue(0.0f));  // floats compare as floats: -0 == 0
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(f.SetValue(nan));
  EXPECT_TRUE(f.SetValue(nan));  // a NaN is never equal, so it always counts as a change
  EXPECT_EQ(log.size(), 3u);

  log.clear();
  MediaParamT<std::u16string> s(u"Abc");
  s.AddListener(&spy);
  EXPECT_FALSE(s.SetValue(u"Abc"));
  EXPECT_TRUE(s.SetValue(u"abc"));  // case-sensitive
  EXPECT_EQ(s.undo.Snapshot(), u"abc");
  EXPECT_EQ(log.size(), 1u);

  // A value type's own equality decides: a change of the ignored field is no change at all.
  log.clear();
  MediaParamT<Tagged> t(Tagged{1, "first"});
  t.AddListener(&spy);
  EXPECT_FALSE(t.SetValue(Tagged{1, "second"}));
  EXPECT_EQ(t.value.note, "first");
  EXPECT_TRUE(t.SetValue(Tagged{2, "third"}));
  EXPECT_EQ(t.undo.Snapshot().note, "third");
  EXPECT_EQ(log.size(), 1u);
}

TEST(MediaParam, DefaultValuesStartAtZeroOrEmpty) {
  EXPECT_EQ(MediaParamT<int>().value, 0);
  EXPECT_EQ(MediaParamT<unsigned int>().value, 0u);
  EXPECT_EQ(MediaParamT<float>().value, 0.0f);
  EXPECT_EQ(MediaParamT<unsigned char>().value, 0);
  EXPECT_TRUE(MediaParamT<std::u16string>().value.empty());
  EXPECT_EQ(MediaParamTB<int>().value, 0);
  MediaParamT<int> fresh(5);
  EXPECT_EQ(fresh.undo.Snapshot(), 5);
  EXPECT_EQ(fresh.undo.Param(), &fresh);
}

TEST(MediaParam, CopyTakesTheValueOnlyAndAssignmentIsSilent) {
  std::vector<Event> log;
  LogSpy spy(1, &log);
  MediaParamT<int> source(3);
  source.AddListener(&spy);

  MediaParamT<int> copy(source);
  EXPECT_EQ(copy.value, 3);
  EXPECT_EQ(copy.Listeners(), (std::vector<MediaControl*>{&copy.undo}));
  EXPECT_EQ(copy.undo.Param(), &copy);
  EXPECT_TRUE(copy.undo.History().Empty());

  MediaParamT<int> target(9);
  target.AddListener(&spy);
  target = MediaParamT<int>(4);
  EXPECT_EQ(target.value, 4);
  EXPECT_EQ(target.undo.Snapshot(), 4);
  EXPECT_EQ(target.ListenerCount(), 2u);
  EXPECT_TRUE(log.empty());

  MediaParamTB<int> plain(8);
  plain.AddListener(&spy);
  MediaParamTB<int> plainCopy(plain);
  EXPECT_EQ(plainCopy.value, 8);
  EXPECT_EQ(plainCopy.ListenerCount(), 0u);
}

TEST(MediaParam, MediaFloatSteps) {
  struct Case {
    float start;
    int action;
    float expected;
    bool notified;
  };
  const Case cases[] = {
      {1.0f, 0, 2.0f, true},  {1.0f, 1, 0.0f, true},  {1e9f, 0, 1e9f, false},
      {1e9f, 1, 1e9f, false}, {1.0f, 5, 1.0f, false}, {1.0f, -1, 1.0f, false},
  };
  for (const Case& c : cases) {
    std::vector<Event> log;
    LogSpy sender(1, &log), other(2, &log);
    QVK_MediaFloat param(c.start);
    param.AddListener(&sender);
    param.AddListener(&other);
    param.PerformAction(c.action, &sender);
    EXPECT_EQ(param.value, c.expected) << c.start << " action " << c.action;
    const std::vector<Event> expected = c.notified ? std::vector<Event>{{2, &sender}} : std::vector<Event>{};
    EXPECT_EQ(log, expected) << c.start << " action " << c.action;
    EXPECT_EQ(param.undo.Snapshot(), c.expected);
  }
}

struct Recorder {
  std::vector<unsigned int> seen;
  void Take(unsigned int v) { seen.push_back(v); }
  int calls = 0;
  void Poke() { ++calls; }
  std::vector<MediaControl*> senders;
  void PokeFrom(MediaControl* sender) { senders.push_back(sender); }
};

TEST(MediaCallbacks, ControlsReceiveTheStoredValueAndTheSender) {
  Recorder recorder;
  MediaParamT<unsigned int> param(1);
  DS_FunLightCtrl<unsigned int, Recorder> fun(&param, &recorder, &Recorder::Take);
  SmartCalbackCtrl<Recorder> plain(&recorder, &Recorder::Poke, &param);
  QVK_SmartCalbackCtrl<Recorder> withSender(&recorder, &Recorder::PokeFrom, &param);
  EXPECT_EQ(param.Listeners(), (std::vector<MediaControl*>{&param.undo, &fun, &plain, &withSender}));

  param.SetValue(2);
  param.SetValue(3, &plain);  // the sender is skipped itself, but the others see it
  EXPECT_EQ(recorder.seen, (std::vector<unsigned int>{2, 3}));
  EXPECT_EQ(recorder.calls, 1);
  EXPECT_EQ(recorder.senders, (std::vector<MediaControl*>{nullptr, &plain}));

  // Re-attaching leaves the old parameter first.
  MediaParamT<unsigned int> other;
  plain.Attach(&recorder, &Recorder::Poke, &other);
  EXPECT_EQ(param.ListenerCount(), 3u);
  EXPECT_EQ(other.ListenerCount(), 2u);
}

TEST(MediaCallbacks, WhicheverGoesFirstTheOtherIsNotTouched) {
  Recorder recorder;
  std::vector<Event> log;
  // The parameter dies first: its listeners forget it, and their later destruction must not reach
  // the freed parameter (AddressSanitizer checks).
  auto param = std::make_unique<MediaParamT<unsigned int>>(1);
  auto fun = std::make_unique<DS_FunLightCtrl<unsigned int, Recorder>>(param.get(), &recorder, &Recorder::Take);
  auto plain = std::make_unique<SmartCalbackCtrl<Recorder>>(&recorder, &Recorder::Poke, param.get());
  LogSpy spy(1, &log);
  param->AddListener(&spy);
  param.reset();
  EXPECT_EQ(fun->Param(), nullptr);
  EXPECT_EQ(plain->Watched(), nullptr);
  EXPECT_EQ(spy.destroyedCalls, 1);
  fun.reset();
  plain.reset();

  // The listener dies first: it detaches, and the parameter never calls it again.
  MediaParamT<unsigned int> survivor(1);
  { SmartCalbackCtrl<Recorder> shortLived(&recorder, &Recorder::Poke, &survivor); }
  EXPECT_EQ(survivor.ListenerCount(), 1u);
  survivor.SetValue(5);
  EXPECT_EQ(recorder.calls, 0);
}

TEST(MediaCallbacks, ListenersMayDetachOrAttachDuringAWalk) {
  std::vector<Event> log;
  auto victim = std::make_unique<LogSpy>(3, &log);
  LogSpy late(4, &log);

  // The first listener destroys a later one and attaches a new one while being told.
  struct Killer : MediaControl {
    MediaParam* param;
    std::unique_ptr<LogSpy>* victim;
    MediaControl* late;
    void OnParamChanged(MediaControl*) override {
      if (*victim) {
        param->RemoveListener(victim->get());
        victim->reset();
        param->AddListener(late);
      }
    }
  } killer;
  MediaParamT<int> param;
  killer.param = &param;
  killer.victim = &victim;
  killer.late = &late;
  param.AddListener(&killer);
  param.AddListener(victim.get());
  param.SetValue(1);
  EXPECT_TRUE(log.empty());  // the destroyed listener was skipped, the new one waits for the next change
  EXPECT_EQ(param.Listeners(), (std::vector<MediaControl*>{&param.undo, &killer, &late}));
  param.SetValue(2);
  EXPECT_EQ(log, (std::vector<Event>{{4, nullptr}}));
}

TEST(MediaCallbacks, NestedChangesRunBeforeTheOuterWalkGoesOn) {
  std::vector<Event> log;
  struct Chain : MediaControl {
    MediaParamT<int>* inner;
    std::vector<Event>* log;
    void OnParamChanged(MediaControl*) override {
      log->push_back({10, nullptr});
      inner->SetValue(inner->value + 1);
    }
  } chain;
  LogSpy innerSpy(20, &log), outerSpy(30, &log);
  MediaParamT<int> outer, inner;
  chain.inner = &inner;
  chain.log = &log;
  outer.AddListener(&chain);
  outer.AddListener(&outerSpy);
  inner.AddListener(&innerSpy);
  outer.SetValue(1);
  EXPECT_EQ(log, (std::vector<Event>{{10, nullptr}, {20, nullptr}, {30, nullptr}}));
}

TEST(MediaCallbacks, CallbackSetOwnsItsControls) {
  Recorder recorder;
  MediaParamT<int> a, b;
  {
    MediaCallbackSet set(&recorder, false);
    set.Connect(&recorder, &Recorder::Poke, a);
    set.Connect([&recorder] { recorder.calls += 10; }, b);
    EXPECT_EQ(set.Count(), 2u);
    a.SetValue(1);
    b.SetValue(1);
    EXPECT_EQ(recorder.calls, 11);
    set.Clear();
    EXPECT_EQ(a.ListenerCount(), 1u);
    set.Connect(&recorder, &Recorder::Poke, a);
  }
  EXPECT_EQ(a.ListenerCount(), 1u);
  EXPECT_EQ(b.ListenerCount(), 1u);

  // The set may outlive a watched parameter, and may own (and delete) its owner.
  auto gone = std::make_unique<MediaParamT<int>>();
  auto* owned = new Recorder;
  {
    MediaCallbackSet set(owned, true);
    set.Connect(owned, &Recorder::Poke, *gone);
    gone->SetValue(4);
    EXPECT_EQ(owned->calls, 1);
    gone.reset();
  }  // LeakSanitizer reports `owned` if the set did not delete it
}

}  // namespace
