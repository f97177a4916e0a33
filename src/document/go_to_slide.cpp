/*
 * Holds the one pointer to the playing document, through which slide jumps and kept-answer lookups
 * pass.
 */
#include "document/go_to_slide.h"

#include "document/slide_show.h"

namespace {

DS_SlideShow_Light* playingDocument = nullptr;

const TimeLineAnswer* KeptAnswerOfPlayingDocument(const GUID& guid) {
  return playingDocument != nullptr ? playingDocument->KeptAnswer(guid) : nullptr;
}

}  // namespace

void SetPlayingDocument(DS_SlideShow_Light* document) {
  playingDocument = document;
  // The callback reads the pointer at each call, so null needs no separate removal.
  SetKeptAnswerLookup(&KeptAnswerOfPlayingDocument);
}
DS_SlideShow_Light* PlayingDocument() {
  return playingDocument;
}

void GoToSlide(int index) {
  if (playingDocument) playingDocument->GoToSlide(index);
}
