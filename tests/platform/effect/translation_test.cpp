// The effect runtime's translation of HLSL sources: the process-wide cache of translated sources (each source
// translated once, under each name its failures are reported by) and the worker thread that translates queued
// sources ahead of the effects made from them. These tests run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/warm_up.h"
#include "platform/effect/effect.h"
#include "platform/effect/effect_fixture.h"
#include "platform/effect/fx_compiler.h"

namespace platform {
namespace {

using namespace effect_testing;

TEST_F(EffectRenderTest, ASourceCompilesOncePerProcess) {
  const std::string source = ReadConformanceFile("initial_values.fx") + "\n// a text no other test uses\n";
  const uint64_t before = fx::StageCompileCount();
  auto first = Make(source);
  ASSERT_TRUE(first);
  EXPECT_EQ(fx::StageCompileCount() - before, 1u);
  auto second = Make(source);
  ASSERT_TRUE(second);
  EXPECT_EQ(fx::StageCompileCount() - before, 1u);
  // The two objects share the program and keep their own values.
  first->SetFloat("Gain", 0);
  ClearTo(kBlack);
  DrawPasses(*first, 0, 0, 8, 8);
  DrawPasses(*second, 8, 0, 16, 8);
  const Image image = Read();
  EXPECT_TRUE(ColorNear(Opaque(image.at(3, 3)), kBlack, 1));
  EXPECT_TRUE(ColorNear(image.at(11, 3), 0xFF4080BF, 1));
}

TEST_F(EffectRenderTest, ASourceTranslatedAheadIsOnlyLinked) {
  // Queued twice under two names, the source is translated once, on the worker; the effects made from it
  // afterwards, under either name or another, translate nothing on this thread and draw as any other.
  const std::string source = ReadConformanceFile("initial_values.fx") + "\n// translated ahead on the worker\n";
  const uint64_t ahead = EffectsTranslatedAhead();
  PrepareEffectSource(device(), source, "ahead.fx");
  PrepareEffectSource(device(), source, "initial_values.fx");
  WarmUpOf(device()).FinishTranslations();
  EXPECT_EQ(WarmUpOf(device()).PendingTranslations(), 0u);
  EXPECT_EQ(EffectsTranslatedAhead() - ahead, 1u);
  const uint64_t before = fx::StageCompileCount();
  auto first = Make(source, "initial_values.fx");
  auto second = Make(source, "another.fx");
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(fx::StageCompileCount(), before);
  ClearTo(kBlack);
  DrawPasses(*first, 8, 0, 16, 8);
  EXPECT_TRUE(ColorNear(Read().at(11, 3), 0xFF4080BF, 1));
}

TEST_F(EffectRenderTest, SourcesAskedForWhileTheWorkerHasThemAreTranslatedOnce) {
  // Queued and then asked for at once: each source is translated once, by the worker or by this thread, and
  // whichever asks second waits for the first.
  std::vector<std::string> sources;
  for (int i = 0; i < 4; ++i) {
    sources.push_back(ReadConformanceFile("initial_values.fx") + "\n// asked for at once, " + std::to_string(i) +
                      "\n");
  }
  const uint64_t stages = fx::StageCompileCount();
  const uint64_t translations = EffectsTranslatedAhead() + EffectsTranslatedByCallers();
  for (const std::string& source : sources) {
    PrepareEffectSource(device(), source);
  }
  std::vector<ComPtr<Effect>> effects;
  for (const std::string& source : sources) {
    effects.push_back(Make(source));
    ASSERT_TRUE(effects.back());
  }
  WarmUpOf(device()).FinishTranslations();
  EXPECT_EQ(fx::StageCompileCount() - stages, sources.size());
  EXPECT_EQ(EffectsTranslatedAhead() + EffectsTranslatedByCallers() - translations, sources.size());
  ClearTo(kBlack);
  DrawPasses(*effects.back(), 8, 0, 16, 8);
  EXPECT_TRUE(ColorNear(Read().at(11, 3), 0xFF4080BF, 1));
}

TEST_F(EffectRenderTest, AFailureSharedByTextKeepsEachNamesMessages) {
  // A source that fails is translated once per name, so that each caller's messages name its own file.
  const std::string source = "technique T { pass { PixelShader = compile ps_2_0 Nowhere(); } }";
  PrepareEffectSource(device(), source, "queued.fx");
  WarmUpOf(device()).FinishTranslations();
  ComPtr<Effect> effect;
  std::string errors;
  EXPECT_EQ(CreateEffect(&device(), source.data(), source.size(), &effect, &errors, {}, "mine.fx"), E_FAIL);
  EXPECT_NE(errors.find("mine.fx(1): error: no function 'Nowhere'"), std::string::npos) << errors;
}

// A job under way on the translation worker that holds it until Release (at most a minute, so that a test whose
// worker is never let go fails instead of hanging); made once the worker runs it, and gone only once the job has
// ended.
class WorkerHold {
 public:
  explicit WorkerHold(WarmUpService& warmUp) {
    warmUp.QueueTranslation("a job that holds the worker", [this] {
      std::unique_lock<std::mutex> lock(mutex_);
      running_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
      running_ = false;
      changed_.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return running_; });
  }
  ~WorkerHold() {
    Release();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !running_; });
  }
  WorkerHold(const WorkerHold&) = delete;
  WorkerHold& operator=(const WorkerHold&) = delete;

  void Release() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false, released_ = false;
};

// Runs `done` when it goes.
class OnRelease {
 public:
  explicit OnRelease(std::function<void()> done) : done_(std::move(done)) {}
  ~OnRelease() { done_(); }
  OnRelease(const OnRelease&) = delete;
  OnRelease& operator=(const OnRelease&) = delete;

 private:
  std::function<void()> done_;
};

// The translation worker belongs to the device's warm-up service, which the device stops first when it goes: with
// sources still queued, the device goes while the worker runs a job; the worker drops the rest and has ended by
// then (it translates nothing after), so that nothing it reads can go before it stops. The job under way holds the
// worker until the queue behind it is dropped, which the last job queued tells as it is let go unrun: the sources
// are still queued when the device goes, however long this thread is held up before.
TEST_F(EffectRenderTest, TheDeviceGoesWhileItsTranslationWorkerHasSourcesQueued) {
  WarmUpService& warmUp = WarmUpOf(device());
  WorkerHold hold(warmUp);
  const uint64_t ahead = EffectsTranslatedAhead();
  for (int i = 0; i < 8; ++i) {
    PrepareEffectSource(
        device(), ReadConformanceFile("initial_values.fx") + "\n// left queued, " + std::to_string(i) + "\n");
  }
  auto tells = std::make_shared<OnRelease>([&hold] { hold.Release(); });
  warmUp.QueueTranslation("the last job, which tells when it is let go", [tells] {});
  tells.reset();
  EXPECT_EQ(warmUp.PendingTranslations(), 10u);
  device_.reset();
  EXPECT_EQ(EffectsTranslatedAhead() - ahead, 0u) << "the device waited for the sources queued";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(EffectsTranslatedAhead() - ahead, 0u) << "the worker translated after its device went";
}

// On a loaded machine the translation worker may not reach a source for a long time. An effect whose source waits
// in its queue is not left undrawn meanwhile: with the worker held back by a job under way, the effect is made at
// once (its caller translates it, the worker's turn then finds it done) and draws.
TEST_F(EffectRenderTest, AnEffectWhoseSourceWaitsOnAHeldBackWorkerIsMadeAtOnceAndDraws) {
  WarmUpService& warmUp = WarmUpOf(device());
  WorkerHold hold(warmUp);
  const std::string source = ReadConformanceFile("two_techniques.fx") + "\n// behind a held-back worker\n";
  PrepareEffectSource(device(), source);
  EXPECT_EQ(warmUp.PendingTranslations(), 2u);
  const uint64_t byCallers = EffectsTranslatedByCallers(), ahead = EffectsTranslatedAhead();
  const ComPtr<Effect> fx = Make(source);
  ASSERT_TRUE(fx);
  EXPECT_EQ(EffectsTranslatedByCallers() - byCallers, 1u);
  for (const char* technique : {"Red", "Green"}) {
    ASSERT_EQ(fx->SetTechnique(technique), S_OK);
    ClearTo(kBlack);
    DrawPasses(*fx, 0, 0, 8, 8);
    EXPECT_TRUE(ColorNear(Opaque(Read().at(3, 3)), technique[0] == 'R' ? kRed : kGreen, 1)) << technique;
  }
  hold.Release();
  warmUp.FinishTranslations();
  EXPECT_EQ(EffectsTranslatedAhead(), ahead) << "the worker translated the source again";
}

}  // namespace
}  // namespace platform
