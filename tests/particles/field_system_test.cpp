// The field system: its target count, staggered ages after a reset, slots given back and taken again
// in the same step, the drift directions, and its record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "archive_writer/records_classic.h"
#include "classic_test_util.h"
#include "geometry/geometry_test_util.h"
#include "particles/classic/field_system.h"

namespace {

using geometry_test::ScriptedRand;

void AddSlots(QVK_FieldPtclSys& field, int n) {
  for (int i = 0; i < n; ++i) {
    field.emitter.freeSlots.push_back(static_cast<int>(field.emitter.slots.size()));
    field.emitter.slots.push_back({D3DXVECTOR3(10.0f * static_cast<float>(i), 0.0f, 0.0f), nullptr});
  }
}

TEST(FieldSystem, TargetCountOfSlotsAndFill) {
  struct Case {
    int slots;
    unsigned int fill;
    int count;
  } const cases[] = {{10, 35, 3}, {0, 50, 0}, {10, 0, 0}, {4, 100, 4}, {4, 250, 10}};
  for (const Case& c : cases) {
    QVK_FieldPtclSys field;
    AddSlots(field, c.slots);
    field.fill.SetValue(c.fill);
    EXPECT_EQ(field.TargetCount(), c.count) << c.slots << " slots at " << c.fill;
    // the field never holds more particles than slots
    field.EmitParticles(0.0f);
    EXPECT_EQ(static_cast<int>(field.particles.size()), std::min(c.count, c.slots));
  }
}

TEST(FieldSystem, ResetStaggersAgesAndDeathsRefillInTheSameStep) {
  ScriptedRand rand(5);
  QVK_FieldPtclSys field;
  AddSlots(field, 10);
  field.fill.SetValue(35);
  field.lifetime.SetValue(200);  // 2 s
  field.direction.value = 90;
  field.direction.Update();
  field.speedOfDrift.SetValue(10);
  field.Reset();
  ASSERT_EQ(field.particles.size(), 3u);
  std::set<float> ages;
  for (const RoutineParticleHandle& p : field.particles) {
    EXPECT_GE(p->age, 0.0f);
    EXPECT_LE(p->age, 2.0f);
    ages.insert(p->age);
    // spread 0: every particle drifts the same way at the drift speed
    EXPECT_NEAR(p->velocity.x, field.particles.front()->velocity.x, 1e-5f);
    EXPECT_NEAR(p->velocity.y, field.particles.front()->velocity.y, 1e-5f);
    EXPECT_NEAR(std::hypot(p->velocity.x, p->velocity.y), 10.0f, 1e-4f);
  }
  EXPECT_EQ(ages.size(), 3u);
  EXPECT_EQ(field.emitter.freeSlots.size(), 7u);
  // after 2 s every first particle has died; each step refills the field at once
  for (int i = 0; i < 21; ++i) {
    field.StepParticles(0.1f);
    EXPECT_EQ(field.particles.size(), 3u);
    EXPECT_EQ(field.emitter.freeSlots.size(), 7u);
  }
  for (const RoutineParticleHandle& p : field.particles) EXPECT_LE(p->age, 2.0f);
  // another time line empties the field
  field.timing.value = 1;
  field.Reset();
  EXPECT_TRUE(field.particles.empty());
  EXPECT_EQ(field.emitter.freeSlots.size(), 10u);
}

TEST(FieldSystem, Record) {
  auto field =
      classic_test::ReadItem<QVK_FieldPtclSys>(classic_test::Written([](archive_writer::ArchiveWriter& w) {
        w.ClassHeader(u"QVK_FieldPtclSys", 1);
        w.UInt(150).UInt(40);  // lifetime 1.5 s, fill 40 %
        w.ULong(2).Float(1.0f).Float(2.0f).Float(3.0f).Float(4.0f).Float(5.0f).Float(6.0f);
        w.UInt(45).UInt(10).UInt(30);  // direction, spread, speed
        archive_writer::WriteControllerBase(w, archive_writer::ControllerRecord{});
      }));
  ASSERT_NE(field, nullptr);
  EXPECT_FLOAT_EQ(field->lifetime.result, 1.5f);
  EXPECT_FLOAT_EQ(field->fill.result, 0.4f);
  ASSERT_EQ(field->emitter.slots.size(), 2u);
  EXPECT_EQ(field->emitter.slots[1].position, D3DXVECTOR3(4.0f, 5.0f, 6.0f));
  EXPECT_EQ(field->emitter.freeSlots, (std::vector<int>{0, 1}));
  EXPECT_EQ(field->direction.value, 45u);
  EXPECT_EQ(field->direction.spread.value, 10u);
  EXPECT_EQ(field->speedOfDrift.result, 30.0f);
}

}  // namespace
