#pragma once
// Frames of a test's own clock that do not hang on the pace of the player's threads. Under a clock that stands
// still within a frame the player waits itself for the draws it handed to the draw-ahead worker, for a slide's
// picture decoding on its thread and for a light's part started on one; it does not wait for the translation
// worker: a frame's spare time does nothing while sources queued at the start are pending, so on a loaded machine
// the show's time could pass before the slides are built behind it. A test frame therefore waits for that worker
// first, in wall time and bounded.
#include <chrono>
#include <vector>

#include "app/program.h"
#include "platform/sys/clock.h"

namespace app_testing {

// The longest a frame waits for the translation worker: far more than the resource module's sources take on a
// loaded machine under the sanitizers, and short of the test's own time-out.
inline constexpr std::chrono::seconds kTranslationWaitLimit{600};

// Waits until the translation worker of `program`'s device has run every source queued so far, at most
// kTranslationWaitLimit of wall time. False, with a test failure, when the limit passed first (the frames of the
// process then wait no more, so that the test ends with that failure rather than its time-out). True without a
// device.
bool AwaitTranslations(Program& program);

// The back buffer of `program`'s device as it was last drawn.
std::vector<D3DCOLOR> BackBuffer(Program& program);

// One pass of the player's loop `seconds` after the clock's time, once the translation worker has run every
// source queued (not waited for when `awaitTranslations` is false: a test that holds the worker back).
void TestFrame(Program& program, platform::ManualClock& clock, double seconds, bool awaitTranslations = true);

}  // namespace app_testing
