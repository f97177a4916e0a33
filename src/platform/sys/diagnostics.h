#pragma once
// Checks that a test harness turns on and the player never does: errors the GL driver reports through its
// debug output, and names that a caller gives one of the program's own effects and the effect lacks. Each
// check reports to a handler; with no handler installed (the player) nothing is checked or reported.
#include <functional>
#include <string>

namespace platform {

using DiagnosticHandler = std::function<void(const std::string& message)>;

// GL contexts made after this call enable the driver's debug output, synchronously, and hand every message of
// type error to `handler`, from within the GL call that caused it. An empty handler turns the check off for
// contexts made afterwards.
void SetGlErrorHandler(DiagnosticHandler handler);
const DiagnosticHandler& GlErrorHandler();

// Receives each technique or parameter name that a caller sets on one of the program's own effects (those of
// its resource module) and that the effect does not declare.
void SetUndeclaredNameHandler(DiagnosticHandler handler);
const DiagnosticHandler& UndeclaredNameHandler();

}  // namespace platform
