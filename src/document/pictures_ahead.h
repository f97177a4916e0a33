#pragma once
// The pictures a scene item's record names, each with the filter its object will decode it with: noted while
// the record is read (NotePictureAhead, by each kind that decodes a picture when its object is made), kept with
// the item, and started on workers by its slide before it builds the item (DS_DocResManager::PrepareImageAhead),
// so that a large picture decodes beside the frames of the slide that shows rather than within one of them.
#include <vector>

#include "document/file_link.h"
#include "platform/device/d3d9_types.h"

struct PictureAhead {
  DS_FileLink3 link;
  DWORD filter = 0;
};
using PicturesAhead = std::vector<PictureAhead>;

// While one is open on the thread, NotePictureAhead appends to it (the innermost one); the reader of a scene
// item takes what its record noted (TakeNoted). Without one, nothing is noted: a record read for any other
// purpose starts nothing.
class PictureNotes {
 public:
  PictureNotes();
  ~PictureNotes();
  PictureNotes(const PictureNotes&) = delete;
  PictureNotes& operator=(const PictureNotes&) = delete;

  // What the open notes hold, which they then no longer hold; empty when none are open.
  static PicturesAhead TakeNoted();

 private:
  friend void NotePictureAhead(const DS_FileLink3& link, DWORD filter);
  PicturesAhead noted_;
  PictureNotes* outer_;
};

// Notes that the object made from the record being read decodes `link` with `filter` (GetImage). A link that
// names nothing (empty path) is not noted.
void NotePictureAhead(const DS_FileLink3& link, DWORD filter);
