/*
 * Keeps two process-wide handlers, each a function-local static that starts empty on first use.
 * The getters return references, so a handler set later shows through one already obtained.
 */
#include "platform/sys/diagnostics.h"

#include <utility>

namespace platform {
namespace {

DiagnosticHandler& GlErrors() {
  static DiagnosticHandler handler;
  return handler;
}

DiagnosticHandler& UndeclaredNames() {
  static DiagnosticHandler handler;
  return handler;
}

}  // namespace

void SetGlErrorHandler(DiagnosticHandler handler) {
  GlErrors() = std::move(handler);
}

const DiagnosticHandler& GlErrorHandler() {
  return GlErrors();
}

void SetUndeclaredNameHandler(DiagnosticHandler handler) {
  UndeclaredNames() = std::move(handler);
}

const DiagnosticHandler& UndeclaredNameHandler() {
  return UndeclaredNames();
}

}  // namespace platform
