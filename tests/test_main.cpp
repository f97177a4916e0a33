// The main of every test program: GoogleTest, with the checks that the player leaves off turned on. An error
// that the GL driver reports, or a technique or parameter name set on one of our own effects that the effect
// does not declare, fails the test during which it happened, with the driver's or the effect's message.
#include <gtest/gtest.h>

#include <string>

#include "platform/sys/diagnostics.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  platform::SetGlErrorHandler([](const std::string& message) { ADD_FAILURE() << "GL error: " << message; });
  platform::SetUndeclaredNameHandler([](const std::string& message) { ADD_FAILURE() << message; });
  return RUN_ALL_TESTS();
}
