#include "platform/sound/device.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace platform::sound {
namespace {

constexpr Uint16 kDeviceFrames = 1024;

void SayNothing(const char*, int, const char*, int, const char*, ...) {}

// ALSA's library prints every step of an open that fails on stderr (eight lines a try on a machine without a
// sound card) unless the program sets an error handler of its own, which it lets a program do: the program hands
// it one that prints nothing, in the library SDL's ALSA driver loads (the same one, opened by its name), and
// says in one line of its own when there is no device. Where ALSA's library is not there, nothing is done.
void QuietAlsa() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&SayNothing);
  });
}

}  // namespace

std::unique_ptr<SoundDevice> SoundDevice::Open(std::shared_ptr<Mixer> mixer, std::string* error) {
  if (!mixer) return nullptr;
  QuietAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = std::string("SDL audio could not start: ") + SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<SoundDevice> device(new SoundDevice());
  device->mixer_ = std::move(mixer);
  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(device->mixer_->Rate());
  wanted.format = AUDIO_F32SYS;
  wanted.channels = 2;
  wanted.samples = kDeviceFrames;
  wanted.callback = &SoundDevice::Callback;
  wanted.userdata = device.get();
  SDL_AudioSpec obtained{};
  device->id_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device->id_ == 0) {
    if (error) *error = std::string("no audio device: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  SDL_PauseAudioDevice(device->id_, 0);
  return device;
}

SoundDevice::~SoundDevice() {
  if (id_ == 0) return;
  SDL_CloseAudioDevice(id_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SoundDevice::Callback(void* self, uint8_t* stream, int length) {
  auto* device = static_cast<SoundDevice*>(self);
  device->mixer_->Render(reinterpret_cast<float*>(stream), static_cast<size_t>(length) / (2 * sizeof(float)));
}

std::shared_ptr<Mixer> DefaultMixer() {
  static std::mutex mutex;
  static std::unique_ptr<SoundDevice> device;
  static bool told = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (!device) {
    std::string error;
    device = SoundDevice::Open(std::make_shared<Mixer>(), &error);
    if (!device && !told) {
      told = true;
      std::fprintf(stderr, "tessaroll: %s: the show plays silent\n", error.c_str());
    }
  }
  return device ? device->GetMixer() : nullptr;
}

}  // namespace platform::sound
