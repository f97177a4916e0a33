#pragma once
// The audio device: SDL2's output, pulling the stream of a Mixer on SDL's audio thread. The device runs
// at the mixer's rate in stereo floats; SDL converts to whatever the hardware takes. Under SDL's dummy
// driver the stream is consumed at real-time pace and dropped; under its disk driver it is written to the
// file that SDL_DISKAUDIOFILE names.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sound/sound.h"

namespace platform::sound {

class SoundDevice {
 public:
  // Opens the default output device for `mixer`, running. nullptr and a message in `error` on failure.
  static std::unique_ptr<SoundDevice> Open(std::shared_ptr<Mixer> mixer, std::string* error);
  // Stops the device (its thread ends before this returns).
  ~SoundDevice();
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  const std::shared_ptr<Mixer>& GetMixer() const { return mixer_; }

 private:
  SoundDevice() = default;
  static void Callback(void* self, uint8_t* stream, int length);

  std::shared_ptr<Mixer> mixer_;
  uint32_t id_ = 0;
};

// The process's mixer on the default output device, opened on first use and kept until the process ends;
// null while no device can be opened (asked again at the next call; the first time, one line on stderr says
// why and that the show plays silent). Playlist and scene sounds share it.
std::shared_ptr<Mixer> DefaultMixer();

}  // namespace platform::sound
