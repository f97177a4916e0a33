// The main of every test program: GoogleTest, with the checks that the player leaves off turned on. An error
// that the GL driver reports, or a technique or parameter name set on one of our own effects that the effect
// does not declare, fails the test during which it happened, with the driver's or the effect's message. A run
// of skipped cases only ends with 77, the code ctest's entries take for skipped (see tessaroll_test).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/sys/diagnostics.h"

int main(int argc, char** argv) {
  // Headless, as scripts/test runs every test, unless the caller chose otherwise (the real-window test names its
  // X server): SDL draws offscreen through EGL on Mesa's software rasteriser and plays to a dummy audio device.
  for (const auto& [name, value] :
       {std::pair{"SDL_VIDEODRIVER", "offscreen"}, std::pair{"SDL_AUDIODRIVER", "dummy"},
        std::pair{"LIBGL_ALWAYS_SOFTWARE", "1"}, std::pair{"GALLIUM_DRIVER", "llvmpipe"}})
    setenv(name, value, 0);
  ::testing::InitGoogleTest(&argc, argv);
  platform::SetGlErrorHandler([](const std::string& message) { ADD_FAILURE() << "GL error: " << message; });
  platform::SetUndeclaredNameHandler([](const std::string& message) { ADD_FAILURE() << message; });
  const int result = RUN_ALL_TESTS();
  // Every case that ran was skipped (a real-window case with no X server): 77 tells ctest that nothing was tested.
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  if (result == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0) return 77;
  return result;
}
