/*
 * Makes both sound item classes known to the registry under their own names.
 */
#include "audio/register_classes.h"

#include "audio/sound_items.h"
#include "core/class_registry.h"

void RegisterAudioClasses() {
  RegisterReader<DS_MP3_Constructor>(u"DS_MP3_Constructor");
  RegisterReader<DS_WAV_Constructor>(u"DS_WAV_Constructor");
}
