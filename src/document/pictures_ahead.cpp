/*
 * Collects picture requests into the innermost open PictureNotes of the thread. Open collectors
 * form a chain through outer_, so they must close in reverse order of opening, on the thread that
 * opened them.
 */
#include "document/pictures_ahead.h"

#include <utility>

namespace {

thread_local PictureNotes* gOpenNotes = nullptr;

}  // namespace

PictureNotes::PictureNotes() : outer_(gOpenNotes) {
  gOpenNotes = this;
}

PictureNotes::~PictureNotes() {
  // Notes not taken by now are dropped, not passed to the outer collector.
  gOpenNotes = outer_;
}

PicturesAhead PictureNotes::TakeNoted() {
  // The exchange empties the list, so the next record starts without these.
  return gOpenNotes != nullptr ? std::exchange(gOpenNotes->noted_, {}) : PicturesAhead{};
}

void NotePicture(PictureAhead picture) {
  if (gOpenNotes != nullptr) gOpenNotes->noted_.push_back(std::move(picture));
}

void NotePictureAhead(const DS_FileLink3& link, DWORD filter) {
  if (link.path.empty()) return;
  NotePicture({link, filter, PictureAhead::Kind::kImage});
}

void NoteLinkTexturesAhead(const DS_FileLink3& link) {
  if (link.path.empty()) return;
  NotePicture({link, 0, PictureAhead::Kind::kLinkTextures});
}

void NoteTextureListAhead(const DS_FileLink3& link) {
  if (link.path.empty()) return;
  NotePicture({link, 0, PictureAhead::Kind::kTextureList});
}

void NoteGuidImageAhead(const GUID& guid) {
  if (guid == GUID_NULL) return;
  NotePicture({DS_FileLink3(), 0, PictureAhead::Kind::kGuidImage, guid});
}
