/*
 * Exercises parameters paired with a jitter amount, the archive readers that fill them, and a sign
 * picked at random. Each reader test builds a record, reads it into a parameter or shared handle,
 * then checks both the values and how often listeners were told, because the readers differ in
 * that respect. Counters declared after the parameter they watch are removed before the scope
 * ends, since they are destroyed first.
 */
#include "core/jitter_param.h"

#include <gtest/gtest.h>

#include "archive_writer/archive_writer.h"
#include "core/archive_test_util.h"
#include "core/param_test_util.h"
#include "platform/sys/crt_rand.h"

namespace {

using archive_test::ArchiveOver;
using archive_test::SourceKind;
using archive_writer::ArchiveWriter;

using Counter = param_test::ChangeCounter;

TEST(JitterParam, DefaultsAndFactors) {
  QVK_JitterParam param;
  EXPECT_EQ(param.result, 0.0f);
  EXPECT_EQ(param.jitter.result, 1.0f);
  JitterPair pair;
  EXPECT_EQ(pair.value.result, 0.0f);
  EXPECT_EQ(pair.jitter.result, 1.0f);

  // value × (f + (1 − f) × w): no jitter keeps the value, full jitter scales it by the weight.
  pair.value.SetValue(8);
  EXPECT_FLOAT_EQ(pair.At(0.0f), 8.0f);
  // A jitter of 25 percent leaves the factor f = 0.75, so weight 0 gives 8 × 0.75 = 6 and weight 1
  // gives the full 8. At 100 percent f is 0, and weight 0.5 gives 4.
  pair.jitter.SetValue(25);
  EXPECT_FLOAT_EQ(pair.jitter.result, 0.75f);
  EXPECT_FLOAT_EQ(pair.At(0.0f), 6.0f);
  EXPECT_FLOAT_EQ(pair.At(1.0f), 8.0f);
  pair.jitter.SetValue(100);
  EXPECT_FLOAT_EQ(pair.At(0.5f), 4.0f);

  // In the angle form both members turn degrees into radians, so a jitter of 90 gives about 1.5708
  // and not a factor of 0.1.
  AngleJitterPair angles;
  angles.value.SetValue(180);
  angles.jitter.SetValue(90);
  EXPECT_NEAR(angles.value.result, 3.1415925f, 1e-6f);
  EXPECT_NEAR(angles.jitter.result, 1.5707963f, 1e-6f);
}

TEST(JitterParam, ReadJitterParamAnnouncesEachMemberEvenWhenUnchanged) {
  struct Case {
    unsigned int value, jitter;
    int valueChanges, jitterChanges;
  };
  // The parameter starts at value 5, jitter 10.
  const Case cases[] = {{5, 10, 1, 1}, {6, 10, 2, 1}, {6, 11, 2, 2}};
  // The reader announces each member once regardless, and a changed value adds one more call.
  // Reading 6 over 5 therefore counts 2, while reading 10 over 10 counts 1.
  for (const Case& c : cases) {
    Counter onValue, onJitter;
    QVK_JitterParam param;
    param.SetValue(5);
    param.jitter.SetValue(10);
    param.AddListener(&onValue);
    param.jitter.AddListener(&onJitter);
    ArchiveWriter w;
    w.UInt(c.value).UInt(c.jitter);
    ArchiveOver in(w.Data(), SourceKind::Memory);
    ReadJitterParam(in.archive(), param);
    EXPECT_EQ(param.value, c.value);
    EXPECT_EQ(param.jitter.value, c.jitter);
    EXPECT_EQ(onValue.changes, c.valueChanges) << c.value << "/" << c.jitter;
    EXPECT_EQ(onJitter.changes, c.jitterChanges) << c.value << "/" << c.jitter;
    param.RemoveListener(&onValue);
    param.jitter.RemoveListener(&onJitter);
  }
}

TEST(JitterParam, SharedPairsAreCreatedOnceAndReused) {
  ArchiveWriter w;
  w.UInt(40).UInt(20);  // plain pair into an empty handle
  w.UInt(50).UInt(20);  // the same handle again: the pair and its listeners stay
  w.UInt(180).UInt(0);  // angle pair into an empty handle
  ArchiveOver in(w.Data(), SourceKind::Memory);

  // An empty handle makes the reader create the pair. A filled one is updated in place, so
  // pointers and listeners held elsewhere stay valid.
  DS_SafePtr<JitterPair> pair;
  ReadJitterPair(in.archive(), pair);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->value.result, 40.0f);
  EXPECT_FLOAT_EQ(pair->jitter.result, 0.8f);

  Counter counter;
  JitterPair* first = pair.Get();
  pair->value.AddListener(&counter);
  ReadJitterPair(in.archive(), pair);
  EXPECT_EQ(pair.Get(), first);
  EXPECT_EQ(counter.changes, 1);  // 40 → 50 told; 20 → 20 not
  pair->value.RemoveListener(&counter);

  DS_SafePtr<AngleJitterPair> angle;
  ReadAngleJitterPair(in.archive(), angle);
  ASSERT_TRUE(angle);
  EXPECT_NEAR(angle->value.result, 3.1415925f, 1e-6f);
  EXPECT_EQ(angle->jitter.result, 0.0f);  // angle form: no jitter factor, radians
}

TEST(JitterParam, ShortRecordsLeaveTheRestUnchangedAndUntold) {
  Counter counter;
  JitterPair pair;
  // The jitter is set before the counter is attached, so this change is not counted and any later
  // count would come from the reader.
  pair.jitter.SetValue(30);
  pair.jitter.AddListener(&counter);
  ArchiveWriter w;
  w.UInt(9);  // the jitter raw is missing
  ArchiveOver in(w.Data(), SourceKind::Memory);
  ReadJitterPair(in.archive(), pair);
  EXPECT_EQ(pair.value.value, 9u);
  EXPECT_EQ(pair.jitter.value, 30u);
  EXPECT_EQ(counter.changes, 0);
  pair.jitter.RemoveListener(&counter);
}

TEST(JitterParam, SharedIntIsStoredSilently) {
  ArchiveWriter w;
  w.Int(-3).Int(7);
  ArchiveOver in(w.Data(), SourceKind::Memory);
  // The first read creates the parameter, so the counter can only be attached for the second one,
  // which changes -3 to 7 without telling it.
  DS_SafePtr<MediaParamT<int>> shared;
  ReadSharedIntParam(in.archive(), shared);
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->value, -3);
  Counter counter;
  shared->AddListener(&counter);
  ReadSharedIntParam(in.archive(), shared);
  EXPECT_EQ(shared->value, 7);
  EXPECT_EQ(counter.changes, 0);
  shared->RemoveListener(&counter);
}

TEST(JitterParam, RandomSignFollowsTheParityOfOneDraw) {
  // The generator is shared state, so it must be seeded right before the objects are built. They
  // draw in declaration order: 41 and 18467 are odd and give -1, 6334 is even and gives +1.
  platform::SRand(1);  // the sequence runs 41, 18467, 6334, 26500
  RandomSignParam a;
  RandomSignParam b;
  RandomSignParam c;
  EXPECT_EQ(a.sign, -1.0f);
  EXPECT_EQ(b.sign, -1.0f);
  EXPECT_EQ(c.sign, 1.0f);
  EXPECT_EQ(a.param->value, 0);
  EXPECT_NE(a.param.Get(), b.param.Get());

  RandomSignParam copy(c);  // shares the mode, draws its own sign (26500: even)
  EXPECT_EQ(copy.param.Get(), c.param.Get());
  EXPECT_EQ(copy.sign, 1.0f);
  // This is the next number after 26500, which shows that each object, the copy included, used
  // exactly one draw. An extra draw in a constructor would shift it.
  EXPECT_EQ(platform::Rand(), 19169);
}

}  // namespace
