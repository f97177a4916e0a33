#include "render/time_context.h"

#include <cmath>

#include "core/archive.h"
#include "core/class_registry.h"

namespace {

// A duration as the phase loop uses it: below 0 (or not a number) it takes no time.
float PhaseLength(float seconds) {
  return seconds > 0.0f ? seconds : 0.0f;
}

// Phase steps one evaluation may take before the remaining whole cycles are skipped at once. A
// frame normally crosses one or two phase ends; this only bounds controllers with durations that are
// tiny against the time, which would otherwise keep the frame busy for ever.
constexpr int kMaxPhaseSteps = 4096;

}  // namespace

void QVK_ChronoCtrl::ReadRootRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
}

void QVK_ChronoCtrl::WriteRootRecord(DS_IOF_Archive& archive) {
  archive.stream->WriteWString(u"QVK_ChronoCtrl");
  archive.stream->WriteULong(1);
}

float QVK_Chrono_Default::Evaluate(float time) {
  const float active = PhaseLength(activeDuration.value);
  const float pause = PhaseLength(pauseDuration.value);
  if (enable.value == 0 || (active == 0.0f && pause == 0.0f)) {
    switchTime = time;
    phase = kPause;
    return 1.0f;
  }
  int steps = 0;
  while (!(time < switchTime)) {
    if (++steps > kMaxPhaseSteps) {
      // Whole cycles end in the phase they start in; skip them, and if the durations are too small
      // to move the switch time at this magnitude at all, end the phase here.
      const double cycle = static_cast<double>(active) + pause;
      const double behind = static_cast<double>(time) - switchTime;
      if (behind >= cycle) switchTime = static_cast<float>(switchTime + std::floor(behind / cycle) * cycle);
      for (int i = 0; i < 2 && !(time < switchTime); ++i) {
        switchTime += phase == kActive ? pause : active;
        phase = phase == kActive ? kPause : kActive;
      }
      if (!(time < switchTime)) switchTime = time;
      break;
    }
    if (phase == kActive) {
      switchTime += pause;
      phase = kPause;
    } else {
      switchTime += active;
      phase = kActive;
    }
  }
  if (phase == kPause) return 0.0f;
  const float progress = 1.0f - (switchTime - time) / active;
  return amplitude.graph.Graph().ValueAt(progress) * amplitude.jitter.result * amplitude.value.result;
}

bool QVK_Chrono_Default::Write(DS_IOF_Archive& archive) const {
  archive.stream->WriteWString(u"QVK_Chrono_Default");
  archive.stream->WriteULong(1);
  archive.stream->WriteInt(enable.value);
  archive.stream->WriteFloat(activeDuration.value);
  archive.stream->WriteFloat(pauseDuration.value);
  WriteCustomGraph(archive, amplitude);
  WriteRootRecord(archive);
  return true;
}

void QVK_Chrono_Default::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadInt(enable.value);
  archive.stream->ReadFloat(activeDuration.value);
  archive.stream->ReadFloat(pauseDuration.value);
  ReadCustomGraph(archive, amplitude);
  ReadRootRecord(archive);
}

QVK_SmartChronoCtrl::QVK_SmartChronoCtrl() {
  SetChrono(DS_SafePtr<QVK_ChronoCtrl>(new QVK_Chrono_Default));
}

void QVK_SmartChronoCtrl::SetChrono(const DS_SafePtr<QVK_ChronoCtrl>& controller) {
  SetValue(controller);
  if (DS_TimeContext* context = CurrentTimeContext()) context->controllers.push_back(controller);
}

void DS_TimeContext::Advance(float clock) {
  speed.Tick(clock);
  const float time = speed.localTime;
  for (size_t i = 0; i < controllers.size();) {
    QVK_ChronoCtrl* controller = controllers[i].Get();
    if (controller == nullptr || controller->target == nullptr) {
      controllers.erase(controllers.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    controller->target->ApplyChrono(controller->Evaluate(time));
    ++i;
  }
}

void RegisterChronoClasses() {
  RegisterReader<QVK_Chrono_Default>(u"QVK_Chrono_Default");
}
