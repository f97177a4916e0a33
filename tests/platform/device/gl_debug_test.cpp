// GL errors in test programs: a context made while an error handler is installed reports each error message
// of the driver to it, from within the call that caused it, and no other kind of message; a context made
// without one (the player's) has no debug output at all.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/device_fixture.h"
#include "platform/sys/diagnostics.h"
#include "platform/window/window.h"

namespace {

using platform::testing::CapturedGlErrors;
using GlDebugTest = platform::testing::DeviceTest;

TEST_F(GlDebugTest, ErrorMessagesReachTheHandlerAsTheyHappen) {
  CapturedGlErrors errors;
  const struct {
    const char* what;
    std::function<void()> call;
    size_t reports;
    const char* text;  // the message expected, when the test writes it
  } cases[] = {
      {"an unknown capability", [] { glEnable(0x1234); }, 1, nullptr},
      {"a texture name never made", [] { glBindTextureUnit(0, 0xFFFFFF); }, 1, nullptr},
      {"an error message the application inserts",
       [] {
         glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_ERROR, 1, GL_DEBUG_SEVERITY_HIGH, -1,
                              "inserted error");
       },
       1, "inserted error"},
      {"a message of another type",
       [] {
         glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_PERFORMANCE, 2, GL_DEBUG_SEVERITY_HIGH,
                              -1, "slow");
       },
       0, nullptr},
      {"a shader that does not compile (the device reports it)",
       [] {
         const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
         const char* text = "#version 450 core\nvoid main() { undefined(); }";
         glShaderSource(shader, 1, &text, nullptr);
         glCompileShader(shader);
         glDeleteShader(shader);
       },
       0, nullptr},
      {"valid calls",
       [] {
         glEnable(GL_BLEND);
         glDisable(GL_BLEND);
       },
       0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    errors.messages.clear();
    c.call();
    ASSERT_EQ(errors.messages.size(), c.reports);
    if (c.text) {
      EXPECT_EQ(errors.messages[0], c.text);
    }
    while (glGetError() != GL_NO_ERROR) {
    }
  }
}

TEST(GlDebugOutput, OnlyContextsMadeWithAHandlerHaveIt) {
  const platform::DiagnosticHandler harness = platform::GlErrorHandler();
  for (const bool withHandler : {false, true}) {
    SCOPED_TRACE(withHandler);
    platform::SetGlErrorHandler(withHandler ? platform::DiagnosticHandler([](const std::string&) {}) : nullptr);
    std::string error;
    auto window = platform::Window::Create(platform::WindowOptions{"debug output", {32, 32}}, &error);
    ASSERT_TRUE(window) << error;
    auto context = window->CreateGlContext(&error);
    ASSERT_TRUE(context) << error;
    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    EXPECT_EQ((flags & GL_CONTEXT_FLAG_DEBUG_BIT) != 0, withHandler);
    EXPECT_EQ(glIsEnabled(GL_DEBUG_OUTPUT) != GL_FALSE, withHandler);
    EXPECT_EQ(glIsEnabled(GL_DEBUG_OUTPUT_SYNCHRONOUS) != GL_FALSE, withHandler);
  }
  platform::SetGlErrorHandler(harness);
}

}  // namespace
