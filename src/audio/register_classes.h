#pragma once
// Registers the sound items (DS_MP3_Constructor, DS_WAV_Constructor) in the scene-object registry. Called
// once at start-up; calling it again changes nothing.
void RegisterAudioClasses();
