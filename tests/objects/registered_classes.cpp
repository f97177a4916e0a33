// The scene objects make their time lines and read their nested records by class name, so every test of
// this program runs with the classes registered, as the player registers them at start-up (a test that
// ctest runs alone in its own process gets them too).
#include <gtest/gtest.h>

#include "document/register_classes.h"
#include "geometry/register_classes.h"
#include "objects/register_classes.h"
#include "render/time_context.h"

namespace {

class RegisteredClasses : public ::testing::Environment {
 public:
  void SetUp() override {
    RegisterGeometryClasses();
    RegisterChronoClasses();
    RegisterDocumentClasses();
    RegisterObjectsClasses();
  }
};

[[maybe_unused]] ::testing::Environment* const kRegisteredClasses =
    ::testing::AddGlobalTestEnvironment(new RegisteredClasses);

}  // namespace
