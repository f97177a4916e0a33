#pragma once
// The pictures a scene item's record names, each as its object will ask the resource manager for it: noted while
// the record is read (NotePictureAhead and its kin, by each kind that makes a picture when its object is made or
// first draws), kept with the item, and started on workers by its slide before it builds the item
// (DS_DocResManager::PrepareAhead), so that a large picture decodes beside the frames of the slide that shows, and
// is made into its texture a band at a time, rather than within one frame.
#include <vector>

#include "document/file_link.h"
#include "platform/device/d3d9_types.h"
#include "platform/sys/guid.h"

struct PictureAhead {
  // Which of the resource manager's requests the object makes for the picture.
  enum class Kind {
    kImage,         // GetImage(link, filter): the image table, a module's or a file's picture, decoded
    kLinkTextures,  // GetLinkTextures(link): file table A, an old record's own pictures, a module's picture
    kTextureList,   // GetTextureList(link): the frames of a module's texture list
    kGuidImage,     // GetTextureByGuid(guid): a GUID image
  };
  DS_FileLink3 link;
  DWORD filter = 0;  // kImage only
  Kind kind = Kind::kImage;
  GUID guid{};  // kGuidImage only
};
using PicturesAhead = std::vector<PictureAhead>;

// While one is open on the thread, the notes append to it (the innermost one); the reader of a scene item takes
// what its record noted (TakeNoted). Without one, nothing is noted: a record read for any other purpose starts
// nothing.
class PictureNotes {
 public:
  PictureNotes();
  ~PictureNotes();
  PictureNotes(const PictureNotes&) = delete;
  PictureNotes& operator=(const PictureNotes&) = delete;

  // What the open notes hold, which they then no longer hold; empty when none are open.
  static PicturesAhead TakeNoted();

 private:
  friend void NotePicture(PictureAhead picture);
  PicturesAhead noted_;
  PictureNotes* outer_;
};

// Notes `picture` in the open notes, if any.
void NotePicture(PictureAhead picture);
// Notes that the object made from the record being read decodes `link` with `filter` (GetImage). A link that
// names nothing (empty path) is not noted.
void NotePictureAhead(const DS_FileLink3& link, DWORD filter);
// The same for an object that asks for the textures of `link` (GetLinkTextures) or the frames of the texture
// list it names (GetTextureList); not for a link of empty path.
void NoteLinkTexturesAhead(const DS_FileLink3& link);
void NoteTextureListAhead(const DS_FileLink3& link);
// The same for an object that asks for the texture of the GUID image `guid` (GetTextureByGuid); not for the null
// GUID.
void NoteGuidImageAhead(const GUID& guid);
