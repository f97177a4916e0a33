/*
 * Steps the player by one loop pass on a manual clock, by default after polling in wall time until
 * the device's translation queue is empty. One timeout sets a flag shared by the whole process,
 * which turns later waits off.
 */
#include "app/test_frames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "document/document_fixture.h"
#include "platform/device/warm_up.h"

namespace app_testing {

namespace {
// Set once a wait reached its limit.
std::atomic<bool> translationWaitGaveUp{false};
}  // namespace

bool AwaitTranslations(Program& program) {
  IDirect3DDevice9* device = program.Player().Framework().GetDevice();
  // After a timeout this returns true even with sources still pending, so true does not prove an
  // empty queue.
  if (device == nullptr || translationWaitGaveUp) return true;
  const platform::WarmUpService& warmUp = platform::WarmUpOf(*device);
  const auto start = std::chrono::steady_clock::now();
  while (warmUp.PendingTranslations() > 0) {
    if (std::chrono::steady_clock::now() - start > kTranslationWaitLimit) {
      translationWaitGaveUp = true;
      ADD_FAILURE() << "the translation worker still had " << warmUp.PendingTranslations() << " sources after "
                    << kTranslationWaitLimit.count() << " s";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::vector<D3DCOLOR> BackBuffer(Program& program) {
  // Unlike AwaitTranslations, this needs a device: the pointer is dereferenced unchecked.
  return document_testing::BackBufferPixels(*program.Player().Framework().GetDevice());
}

void TestFrame(Program& program, platform::ManualClock& clock, double seconds, bool awaitTranslations) {
  // The result is dropped: after a timeout the failure is already recorded and the frame still
  // runs.
  if (awaitTranslations) AwaitTranslations(program);
  clock.Advance(seconds);
  program.Player().Framework().IdlePass();
}

}  // namespace app_testing
