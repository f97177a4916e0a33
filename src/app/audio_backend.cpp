/*
 * Gives the playback a callback that posts application event 0.
 */
#include "app/audio_backend.h"

#include "platform/window/window.h"

AudioPlaylistBackend::AudioPlaylistBackend() : playback_([] { platform::PostAppEvent(0); }) {}
