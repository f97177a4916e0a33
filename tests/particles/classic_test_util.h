#pragma once
// Helpers for the tests of the classic particle systems: a system whose emission the test scripts, a
// routine that records the steps it is given, and reading scene items back from archive bytes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "archive_writer/archive_writer.h"
#include "core/archive.h"
#include "core/resource_buffer.h"
#include "document/register_classes.h"
#include "particles/kernel/routines.h"
#include "particles/classic/particle_system_ctrl.h"
#include "particles/classic/register_classic.h"

namespace classic_test {

// Records every dt it is applied with.
class StepRecorder : public InnerParticleRoutine {
 public:
  explicit StepRecorder(std::vector<float>* steps) : steps_(steps) {}
  bool Apply(float dt, QVK_RoutineParticle&) override {
    steps_->push_back(dt);
    return true;
  }

 private:
  std::vector<float>* steps_;
};

// A system that makes `perStep` particles per emission step at the origin; each new particle records
// its steps in its own list of `steps`.
class ScriptedSystem : public QVK_ParticleSystemCtrl {
 public:
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override {
    return std::make_unique<ScriptedSystem>(*this);
  }
  RoutineParticleList EmitParticles(float dt) override {
    emitSteps.push_back(dt);
    RoutineParticleList fresh;
    for (int i = 0; i < perStep; ++i) {
      steps.emplace_back(std::make_unique<std::vector<float>>());
      RoutineParticleHandle particle(new QVK_RoutineParticle(D3DXVECTOR3(0.0f, 0.0f, 0.0f)));
      particle->AddRoutine(RoutineHandle(new StepRecorder(steps.back().get())), false);
      fresh.push_back(particle);
      particles.push_back(particle);
    }
    return fresh;
  }
  float GetPrewarmTime() override { return prewarm; }

  int perStep = 0;
  float prewarm = 5.0f;
  std::vector<float> emitSteps;
  std::vector<std::shared_ptr<std::vector<float>>> steps;
};

// Runs `read` over an archive of `bytes`; true when the stream did not fail.
template <class Read>
bool ReadBytes(const std::vector<uint8_t>& bytes, Read&& read) {
  ResourceBuffer buffer;
  buffer.SetMemory(bytes);
  DS_IOF_Archive archive(&buffer);
  read(archive);
  return !archive.stream->Failed();
}

// The scene item stored in `bytes` (its class name first), read through the scene-object registry,
// cast to T; fails the test when it is not a T or bytes are left over.
template <class T>
std::unique_ptr<T> ReadItem(const std::vector<uint8_t>& bytes) {
  RegisterDocumentClasses();  // the time lines inside the item records
  RegisterClassicParticleSystems();
  ResourceBuffer buffer;
  buffer.SetMemory(bytes);
  DS_IOF_Archive archive(&buffer);
  std::unique_ptr<DS_ABObj_Constructor> item = archive.ReadSceneObject();
  EXPECT_FALSE(archive.stream->Failed());
  EXPECT_EQ(buffer.Remaining(), 0u) << "the reader left bytes of the record behind";
  auto* cast = dynamic_cast<T*>(item.get());
  EXPECT_NE(cast, nullptr);
  if (cast == nullptr) return nullptr;
  item.release();
  return std::unique_ptr<T>(cast);
}

inline std::vector<uint8_t> Written(const std::function<void(archive_writer::ArchiveWriter&)>& write) {
  archive_writer::ArchiveWriter w;
  write(w);
  return w.TakeData();
}

}  // namespace classic_test
