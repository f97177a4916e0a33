#include "document/pictures_ahead.h"

#include <utility>

namespace {

thread_local PictureNotes* gOpenNotes = nullptr;

}  // namespace

PictureNotes::PictureNotes() : outer_(gOpenNotes) {
  gOpenNotes = this;
}

PictureNotes::~PictureNotes() {
  gOpenNotes = outer_;
}

PicturesAhead PictureNotes::TakeNoted() {
  return gOpenNotes != nullptr ? std::exchange(gOpenNotes->noted_, {}) : PicturesAhead{};
}

void NotePictureAhead(const DS_FileLink3& link, DWORD filter) {
  if (gOpenNotes == nullptr || link.path.empty()) return;
  gOpenNotes->noted_.push_back({link, filter});
}
