#include "document/go_to_slide.h"

#include "document/slide_show.h"

namespace {
DS_SlideShow_Light* playingDocument = nullptr;
}  // namespace

void SetPlayingDocument(DS_SlideShow_Light* document) {
  playingDocument = document;
}
DS_SlideShow_Light* PlayingDocument() {
  return playingDocument;
}

void GoToSlide(int index) {
  if (playingDocument) playingDocument->GoToSlide(index);
}
