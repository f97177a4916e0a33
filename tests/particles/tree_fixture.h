// What the node-tree tests share: the registries and a time context, archives read back from the
// archive writer, and small test-only nodes, physics and steps that record what the tree does to them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_writer/records_particles.h"
#include "core/archive.h"
#include "core/archive_test_util.h"
#include "document/register_classes.h"
#include "geometry/area_shapes.h"
#include "geometry/register_classes.h"
#include "particles/nodes/ptcl_node.h"
#include "particles/register_classes.h"
#include "particles/sources/physics.h"
#include "platform/sys/crt_rand.h"
#include "record_fixture.h"
#include "render/time_context.h"

namespace tree_testing {

using archive_writer::ArchiveWriter;
using archive_writer::RecordWriter;

using record_testing::ReadBack;
using record_testing::RegisterEverything;

// An archive over what `write` writes.
inline std::unique_ptr<archive_test::ArchiveOver> Archive(const RecordWriter& write) {
  ArchiveWriter w;
  write(w);
  return std::make_unique<archive_test::ArchiveOver>(w.TakeData(), archive_test::SourceKind::Memory);
}

// A rectangle shape record of width x height about `centre`.
inline RecordWriter RectShape(uint32_t width, uint32_t height, D3DXVECTOR3 centre = {0.0f, 0.0f, 0.0f}) {
  return [=](ArchiveWriter& w) {
    QVK_VGeom2D_Rect rect;
    rect.width.value = width;
    rect.height.value = height;
    rect.centre.value = centre;
    rect.Write(w);
  };
}

// The registries and a time context current for the test, so that chrono controllers made by readers
// register with it; Tick advances it as the slide show does every frame.
class TreeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterEverything(); }
  void SetUp() override { platform::SRand(1); }

  void Tick(float clock) { timeContext_.Advance(clock); }

  DS_TimeContext timeContext_;
  ScopedTimeContext scopedTime_{&timeContext_};
};

// --- Test-only parts ---

// The log every recording part writes to.
inline std::vector<std::string>& Events() {
  static std::vector<std::string> events;
  return events;
}

// A node that writes down every walk that reaches it, and counts `records` draw records.
class LoggingNode : public QVK_PtclSys_Node {
 public:
  explicit LoggingNode(std::string tag, int records = 0) : tag(std::move(tag)), records(records) {}
  void Prepare(QVK_PtclSys_Constructor& system) override { Note("prepare"); }
  void Reset() override { Note("reset"); }
  void Spawn(const ParticleVector* parents) override {
    Note("spawn");
    spawnedWith.push_back(parents != nullptr ? *parents : ParticleVector{});
  }
  int Advance(float dt, const ParticleVector* parents) override {
    Note("advance");
    advancedWith.push_back(parents);
    return records;
  }
  void BuildGeometry(QVK_PtclSys_Obj&, int& index) override {
    Note("build " + std::to_string(index));
    index += records;
  }
  void Draw(QVK_PtclSys_Obj&, int& index, DS_2D_Light&, int&) override {
    Note("draw " + std::to_string(index));
    index += records;
  }
  int GetGlowPassCount() override {
    Note("glow");
    return 1;
  }
  void CollectControls(ControlList&, ControlNames& names) override {
    Note("controls");
    names.push_back(qvk_string(tag.begin(), tag.end()));
  }
  void Note(const std::string& what) { Events().push_back(tag + " " + what); }

  std::string tag;
  int records;
  std::vector<ParticleVector> spawnedWith;
  std::vector<const ParticleVector*> advancedWith;
};

// A step that writes down its Init and steps ("<tag> init", "<tag> step <dt>").
class LoggingTransform : public QVK_PtclTransform {
 public:
  explicit LoggingTransform(std::string tag) : tag(std::move(tag)) {}
  bool Step(float dt, QVK_Particle& particle) override {
    Events().push_back(tag + " step " + std::to_string(dt));
    return alive;
  }
  void Init(QVK_Particle& particle) override { Events().push_back(tag + " init"); }
  std::string tag;
  bool alive = true;
};

// A points physics that makes `perAdvance` particles (children of the first parent, if any) at every
// Advance and `perSpawn` per parent at every Spawn, each with a logging step and `flags`.
class ScriptedPhysics : public QVK_PtclSysPhys_Points {
 public:
  void Spawn(ParticleVector& created, const ParticleVector* parents) override {
    Events().push_back(tag + " physics spawn");
    if (parents == nullptr) return;
    for (const ParticleHandle& parent : *parents)
      for (int i = 0; i < perSpawn; ++i) Make(created, parent);
  }
  void Advance(ParticleVector& created, const ParticleVector* parents, float dt) override {
    QVK_PtclSysPhys_Points::Advance(created, parents, dt);
    const ParticleHandle parent = parents != nullptr && !parents->empty() ? parents->front() : ParticleHandle();
    for (int i = 0; i < perAdvance; ++i) Make(created, parent);
  }
  void Make(ParticleVector& created, const ParticleHandle& parent) {
    ParticleHandle particle = NewChildParticle(parent);
    particle->flags |= flags;
    AppendTransform(*particle, new LoggingTransform(tag + " physics step"));
    particles.push_back(particle);
    created.push_back(particle);
  }

  std::string tag = "physics";
  int perAdvance = 0;
  int perSpawn = 1;
  uint32_t flags = 0;
};

}  // namespace tree_testing
