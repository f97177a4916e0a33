/*
 * Holds the current-object pointers behind plain getters and setters that take and release no
 * reference. The three context slots are thread_local, so a thread starts with null and sees only
 * what it stored itself, while the device pointer is one for the whole process.
 */
#include "render/context_slots.h"

#include "render/device_values.h"

namespace {

thread_local DS_RenderContext* renderContextSlot = nullptr;
thread_local DS_TimeContext* timeContextSlot = nullptr;
thread_local QVK_DocResManager* documentSlot = nullptr;

IDirect3DDevice9* processDevice = nullptr;

}  // namespace

DS_RenderContext* CurrentRenderContext() {
  return renderContextSlot;
}
void SetCurrentRenderContext(DS_RenderContext* context) {
  renderContextSlot = context;
}

DS_TimeContext* CurrentTimeContext() {
  return timeContextSlot;
}
void SetCurrentTimeContext(DS_TimeContext* context) {
  timeContextSlot = context;
}

QVK_DocResManager* CurrentDocumentSlot() {
  return documentSlot;
}
void SetCurrentDocumentSlot(QVK_DocResManager* document) {
  documentSlot = document;
}

IDirect3DDevice9* CurrentDevice() {
  return processDevice;
}
void SetCurrentDevice(IDirect3DDevice9* device) {
  processDevice = device;
}
