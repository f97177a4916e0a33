#pragma once
// DS_DocResManager: the per-document owner of the media that file links name and of the Direct3D
// objects made from them. The loader reads its record right after the document root and makes it the
// thread's current document (CurrentDocumentSlot); from then on scene objects resolve their links
// through it: decoded images with frames, link textures and texture lists, compiled effects, and the
// textures and render-target sets of GUID-named images. It also holds the losable registry (its
// QVK_DocResManager part), the scene fit record and its own resource cache.
//
// Tables are keyed by a link's (path, id) and looked up get-or-create. Nothing in resolution throws: a
// missing module, resource or file, or a failed creation, leaves an entry without a usable object.
// What is retried:
//   GetImage            an entry without frames is decoded again; bytes are fetched again only while
//                       the image-bytes entry is empty;
//   GetLinkTextures,
//   GetTextureList      entries receive their texture slots even when creation failed; not retried;
//   GetEffect           a failed creation leaves the slot empty, so the next request compiles again;
//   GetTextureByGuid    retried while the slot is empty.
//
// Record body (after the class name "DS_DocResManager" and its version; versions 1 to 4):
//   1. file table A: u32 n, n x (path, i64 id, u32 k, k FileBlob records);
//   2. frame durations: u32 n, n x (path, i64 id, u32 k, k f32);
//   3. (table A applied: its files become the files of their keys, made into textures when first asked for, or
//      ahead of the slide that asks, PrepareAhead);
//   4. v >= 2: file table B, as A (added to the files table; an existing key keeps its list);
//   5. v >= 3: GUID images: u32 n, n x (GUID text, name, u8 flag, ByteBlob) (made into textures when first
//      asked for, or ahead of the slide that asks);
//   6. v >= 4: image table: u32 n, n x (path, i64 id, u32 m, m frame records of an image package).
//
// What the document keeps for its whole life is what it read: its tables' keys and names, small blobs, and for
// every large blob of a project file where its bytes lie in the file (StoredBytes), which stays open; a module's
// resources are borrowed where the module holds them, and what is made of them (effects, the resource cache's
// textures and meshes) is kept, bounded by the module. What is made of the project's bytes (decoded pictures,
// textures of links and GUID images, GUID render targets, meshes, effects of stored sources) is held by the slides
// that asked for it while they were built or drawn (their texels counted in each such slide's, SlideHolders) and
// let go once none holds it any more (LetGoOf): the next slide that asks makes it again from the bytes, read from
// the project file again. A picture started ahead
// on workers (PrepareImage) is held as a decoded one is; let go of while its workers are at it, it goes once they
// are done, the main thread never waiting for them (DropFinishedDecodes). Bytes read for a picture go once it is
// made; bytes read from a file named by a link go with the picture. What was asked for with no slide open is held
// for good. Bytes the project file no longer holds (it was cut short or written over while the show played) give
// no picture, and one line says so (BytesLost, ReportLostBytes). The links an old record makes for its own
// pictures are made anew whenever its slide reads it again; they and what the tables store under them go when that
// slide lets go (MakeImageLinkFromEntry).
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "core/byte_blob.h"
#include "core/iof_item.h"
#include "document/file_link.h"
#include "document/image_package.h"
#include "document/loaded_image.h"
#include "document/pictures_ahead.h"
#include "document/resource_cache.h"
#include "document/slide_budgets.h"
#include "platform/effect/effect.h"
#include "platform/module/kept_file.h"
#include "platform/sys/guid.h"
#include "render/losable.h"
#include "render/quad_corners.h"
#include "render/render_target_set.h"

class DS_IOF_Archive;

using EffectRef = platform::ComPtr<ID3DXEffect>;

// How the slide renderer fitted the current slide's picture into the window: window-to-scene factors,
// the fitted screen quad (corner 0 x left, corner 3 x right, corner 1 y top, corner 2 y bottom) and
// the picture's size in pixels.
struct DS_SceneFit {
  float xScale = 1.0f;
  float yScale = 1.0f;
  QuadCorners fitted;
  uint32_t imageWidth = 0;
  uint32_t imageHeight = 0;
};

// What a caller asks of an effect beyond its link: the class that asks, whose name is also the name
// of the program's own source for that class in "common_res.dll", and the techniques the effect must
// offer to serve that class (none: any effect serves; null entries are skipped). An entry may name
// alternatives joined by '|' ("BlurPassOver|FinalPass"): the effect serves when it offers one of them, and a
// fallback's line names the last. A caller that readies
// the techniques it will draw with itself (Effect::ReadyTechnique, before it draws) says so; every other
// caller gets an effect whose techniques are all ready.
// The class of the object itself goes into the line of a fallback, when it is another than the class
// whose own effect stands in (empty: the same).
struct EffectRequest {
  std::u16string_view className;
  std::vector<const char*> techniques;
  bool readiesOwnTechniques = false;
  std::u16string objectClass{};
};

// The name of an object's own class as its record names it (the C++ class names are the record's).
std::u16string RecordClassName(const std::type_info& type);

class QVK_DocResManagerTmp : public QVK_DocResManager {
 public:
  // Fetches the bytes of an image link into `frames` (left empty when nothing is found):
  //   module link   the "DDS" resource with the link's id, from the module or, when the module is
  //                 missing, from the program's own resources;
  //   ".gif" file   nothing (such images come only from the document's image table);
  //   other file    the whole file, when it holds more than 5 bytes.
  // Data that begins with ":QVK:" is an image package; other bytes are one frame of duration 0.
  virtual void LoadImageResource(const DS_FileLink3& link, ImageFrameList& frames);
};

class DS_DocResManager : public DS_IOF_Item, public QVK_DocResManagerTmp {
 public:
  // Empty tables; a new resource cache, which becomes the current one.
  DS_DocResManager();
  // Device objects released first (OnLostDevice), then the resource cache, then the tables. The thread
  // no longer has a current document if it was this one.
  ~DS_DocResManager() override;

  // Reads the record body for `version`. Counts that the data cannot hold stop the read with the
  // archive failed (the loader reports the format error).
  void Read(DS_IOF_Archive& archive, uint32_t version);

  // The decoded image of an image link, decoded on first use with `filter` (DXT1 textures when the
  // link's extension is ".gif").
  LoadedImage GetImage(const DS_FileLink3& link, DWORD filter);
  // The same for an object of `className` (none: the line begins with "Picture") that draws the picture: one line
  // says so when the project file no longer holds its bytes (ReportLostPicture).
  LoadedImage GetImage(const DS_FileLink3& link, DWORD filter, std::u16string_view className);
  // The textures of a link: for a module link (or an empty path) its "DDS" resource, made once
  // through the resource cache; for another link only what the record or MakeImageLink stored. Stored bytes the
  // project file no longer holds give no texture in their slot, and the line of ReportLostPicture for the object
  // of `className` (when given) that asked.
  LinkTextures GetLinkTextures(const DS_FileLink3& link, std::u16string_view className = {});
  // The one place where an object that shows a picture gets its class's own: the textures of `link`,
  // or, when they hold no texture (a module or an id we do not have, a file the project does not hold,
  // bytes that are no picture, bytes the project file no longer holds), those of `own`, the link the class has by
  // default, with the line of ReportFallback for the class `className`; when `own` gives none either, bytes the
  // project file no longer holds are still said (ReportLostPicture).
  LinkTextures GetLinkTextures(const DS_FileLink3& link, const DS_FileLink3& own, std::u16string_view className);
  // The frames of a texture-list resource of a module ("DDS" resource: u32 k, k f32 durations, u32 n,
  // n FileBlob records), one texture per record.
  LinkTextures GetTextureList(const DS_FileLink3& link);
  // The effect an effect link names, with a reference added for the caller; null when it cannot be
  // made. The module's raw-data resource with the link's id wins over bytes the project stored under
  // the link's key. This is the one place where an object that draws through an effect gets its
  // class's own: when the link gives no effect that serves the request (a module we do not have, an
  // id it lacks, a source that does not compile, or one without a technique the request names, which
  // are those the object draws with in its mode) and the request names a class, the effect is the
  // raw-data resource of "common_res.dll" named after the class, made once per document, with the line
  // of ReportFallback; without such a resource, whatever the link gave. A source that does not compile
  // gives its compiler's messages to stderr only when no class stands in.
  EffectRef GetEffect(const DS_HLSLEffectFile& effectFile, const EffectRequest& request = {});
  // The one line that says an object of `className` draws with its class's own `kind` ("effect",
  // "picture", "mesh") because `link` gives none that serves, and why: printed to stderr once per
  // document for each class, link and reason. Nothing for a link that names nothing (empty path, id 0).
  // With `objectClass`, the line names the object's own class, and `className` as the one whose own
  // stands in.
  void ReportFallback(std::u16string_view className, std::string_view kind, const DS_FileLink3& link,
                      const std::string& reason, std::u16string_view objectClass = {});
  // The one line that says an object of `className` goes without the picture `link` names, which GetImage
  // gave no texture, and why (NoPictureReason), and what the object does without it (`without`): printed to
  // stderr once per document for each class, link and reason. Nothing for a link that names nothing.
  // Without a class, the line begins with "Picture".
  void ReportMissingPicture(std::u16string_view className, const DS_FileLink3& link, std::string_view without);
  // The line of ReportMissingPicture when the bytes stored for `link` could not be read from the project file
  // (BytesLost): what every object that draws a stored picture says when it goes without it.
  void ReportLostPicture(std::u16string_view className, const DS_FileLink3& link,
                         std::string_view without = "drawn without it");
  // The one line of ReportLostBytes for bytes an object's record stores for it alone (a picture or a mesh that no
  // table holds) when the project file no longer holds them; nothing for bytes it still holds or that lie in
  // memory.
  void ReportLostOwnBytes(std::u16string_view className, std::string_view kind, const StoredBytes& bytes,
                          std::u16string_view name);
  // Why `link` gives no `kind` at all: no module of its name, no such resource in the module, or (a file
  // link) no such file in the project.
  static std::string MissingReason(const DS_FileLink3& link, std::string_view kind);
  // Why the bytes found for `link` gave no `kind` ("picture", "mesh"): the project file no longer holds them
  // (BytesLost), they are bytes of no such kind it can read (`found`: there were bytes), or MissingReason.
  std::string NoKindReason(const DS_FileLink3& link, std::string_view kind, bool found) const;
  // Whether bytes stored for `link` (in its image or files entry) could not be read from the project file: the
  // file was cut short or changed while the show played.
  bool BytesLost(const DS_FileLink3& link) const { return lost_.contains(link.Key()); }
  // The one line that says `what` (a picture, a sound, a track) cannot be read because the project file no longer
  // holds its bytes, and what is done instead: printed to stderr once per document.
  void ReportLostBytes(const std::string& what, std::string_view instead);
  // A link as the lines on stderr name it: the module and the id, or the stored file's path, in quotes.
  static std::string LinkText(const DS_FileLink3& link);
  // Queues every effect source of the program's own resource module ("common_res.dll") for translation on the
  // translation worker of `device`'s warm-up service (platform::PrepareEffectSource): whatever module effect or
  // class's own effect a later slide asks GetEffect for is then only linked on the GL thread. Nothing when the
  // module is missing.
  static void PrepareOwnEffects(IDirect3DDevice9& device);
  // The texture of a GUID image (no reference added); null when the document has none.
  IDirect3DTexture9* GetTextureByGuid(const GUID& guid);
  // The render-target set of a GUID image, made at 512 x 512 from the GUID's texture on first use.
  RenderTargetSet& GetRenderTargetByGuid(const GUID& guid);
  // A link for a file record, its file stored, made into one texture when a slide first asks for it
  // (GetLinkTextures), as a file of table A.
  DS_ImageFileLink MakeImageLink(const FileBlob& blob);
  // A link for an image stored inline in an old record: named after the first record; its files and durations
  // are stored when the link has no files yet, made into textures when a slide first asks for them
  // (GetLinkTextures), as the files of table A. A link of a first record without a resource id is a new one at
  // every call, its key one no table of the document holds (the record's picture is its own, never that of a table
  // entry of the same name and number), and a slide reads its records again each time it is built again: what is
  // stored under such a link is held by the slide open when it was made, and goes when that slide lets go of what
  // it holds (LetGoOf), so that the tables hold an entry for each picture the slides being shown store, not one
  // for each build.
  DS_ImageFileLink MakeImageLinkFromEntry(const std::vector<FileBlob>& blobs, const std::vector<float>& durations);

  // The bytes of a stored file, not read yet (StoredBytes::Load reads them): the first blob with bytes in the
  // files entry of the link's (path, id); for a module link whose entry is empty, a copy of the module's resource
  // with the link's id, which the entry does not keep. Empty when there are none.
  StoredBytes GetFileBytes(const DS_FileLink3& link);
  // GetFileBytes read: nothing when there are no bytes or they cannot be read (then BytesLost says so).
  std::optional<SharedBytes> LoadFileBytes(const DS_FileLink3& link);

  // `slide` lets go of what it holds: each decoded picture, texture of a link or a GUID image, render-target set
  // of a GUID, mesh (MeshEntry) and effect of the project's own source (GetEffect) that no other slide holds (nor
  // was asked for with no slide open) goes, with the bytes read for it from a file or module, and so does a
  // picture started ahead for it (PrepareImage). The links its old records made for their own pictures
  // (MakeImageLinkFromEntry) go with every entry stored under them. The resource cache then lets go of the
  // textures of records' own bytes and of files that nothing else holds (DS_ResourceCache::LetGoOfUnused).
  void LetGoOf(const SlideCounts& slide);

  // Device loss: every registered losable object, every effect, every render-target set (released),
  // in that order.
  void OnLostDevice();
  // Reset: every registered losable object, every effect, every render-target set (restored from its
  // GUID's texture at its size), in that order. Slide renderers call it when their slide starts.
  void OnResetDevice();

  // The document's mesh table: the mesh record of a mesh link's (path, id), created empty (vertex
  // count 0) by the first lookup of the key. Mesh pieces fill an empty record once and share it. The slide open
  // at a lookup holds the record (with no slide open it is held for good), which goes when every slide that holds
  // it lets go (LetGoOf): the next slide that asks fills it again from the same bytes.
  DS_MeshBuffers& MeshEntry(const FileLinkKey& key);
  const std::map<FileLinkKey, DS_MeshBuffers>& MeshTable() const { return meshes_; }

  // The project file the document was read from: kept open by whatever keeps bytes that lie in it (the slides'
  // records, the blobs of the tables and items), and null once nothing does, or for a project read from memory.
  void NoteProjectFile(std::weak_ptr<const platform::KeptFile> file) { projectFile_ = std::move(file); }
  std::shared_ptr<const platform::KeptFile> ProjectFile() const { return projectFile_.lock(); }

  DS_SceneFit& SceneFit() { return sceneFit_; }
  DS_ResourceCache& ResourceCache() { return *cache_; }

  // The most texels the frames of one image hold together: one picture at the largest side (8192 x 8192,
  // 256 MB of 32-bit texels), or an animation of 16 frames of 2048 x 2048. Each frame is bounded by that
  // side, but an image table may store any number of them, and every frame is decoded into a texture
  // before the image first shows: 16 frames at the largest side took 1.3 GB and never showed.
  static constexpr uint64_t kMaxImageTexels = uint64_t{1} << 26;

  // Decodes frames into `image`: one texture per frame (managed, one level, D3DX_DEFAULT sizes, the
  // caller's filter, DXT1 when asked), the picture size of the last frame that decoded, the texture
  // size and u/v scales of the first frame that has a texture (scales 1 unless the filter is
  // D3DX_FILTER_NONE), aspect = height / width (1 for no width).
  // `firstFrame`, when given, is frame 0's texture started ahead from the same bytes and filter
  // (StartManagedTexture), finished here in its place, and so is each of `laterFrames` (frames 1 on, null where
  // none was started) in its frame's place. Bytes that lie in the project file are read here, a frame
  // at a time, and let go once its texture is made; with `lost`, it tells whether any could not be read (no
  // texture for those).
  // The frames from the first whose picture would take the image past kMaxImageTexels, or the open slide
  // past its texels (TakeSlideTexels), are not decoded and not kept (a first frame keeps its slot, without
  // a texture): the answer is how many were dropped.
  static size_t DecodeFrames(LoadedImage& image, const ImageFrameList& frames, bool dxt1, DWORD filter,
                             TextureAhead* firstFrame = nullptr, bool* lost = nullptr,
                             std::span<const std::unique_ptr<TextureAhead>> laterFrames = {});
  // Starts the decoding that GetImage(link, filter) will ask for on a worker thread (its first frame, from the
  // bytes the document holds for the link, or those GetImage would read from its module or file), so that the GL
  // thread does other work meanwhile: that GetImage then finishes it and decodes the picture no second time.
  // Nothing for a link without bytes, a ".gif" link or an image decoded or started already. True when it started.
  bool PrepareImage(const DS_FileLink3& link, DWORD filter);
  // Whether the image PrepareImage started for `link` is still being decoded by its worker (false when none was
  // started, or its worker is done), after waiting at most `wait` for the worker.
  bool IsImageDecoding(const DS_FileLink3& link,
                       std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const;
  // A picture an item's record names (PictureAhead), started as PrepareImage does before its slide builds the
  // item: GetImage then finishes it instead of decoding it on the GL thread. Never lent (LendStandInImages). True
  // when it started; false when PrepareImage starts nothing for it.
  bool PrepareImageAhead(const DS_FileLink3& link, DWORD filter);
  // Makes the texture of the picture PrepareImage or PrepareImageAhead started for `link` a part at a time
  // (platform::TextureFromFileAhead::MakePart), waiting for what each part needs, until `enough` answers true
  // after a part or while it waits: true once GetImage has only to take it (or nothing was started for the link,
  // or the picture will be lent, LendStandInImages). A slide built while another shows thus makes a large
  // picture's texture over some frames rather than in one.
  bool MakePreparedImage(const DS_FileLink3& link, const std::function<bool()>& enough);
  // Whether any picture started ahead (PrepareImage, PrepareAhead) is still being decoded by its worker, after
  // waiting at most `wait`.
  bool IsAnyImageDecoding(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const;
  // Drops the pictures started ahead that no request has taken (each waits for its workers first).
  void DropPreparedImages();
  // A decoder started ahead for a picture that no slide holds any more (LetGoOf), or that was asked for with
  // another filter, goes without the GL thread waiting for it: while its workers are still at it, it is kept here
  // and goes with whatever they made once they are done. The show calls this every frame: what is done by now
  // goes, after waiting at most `wait` for the workers (a test's; the show waits for none).
  void DropFinishedDecodes(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // The decoders let go of whose workers were not done yet when last looked at.
  size_t DecodesBeingDropped() const { return dropping_.size(); }
  // Whether the document holds anything made or started for the picture of `link`: its decoded frames, a decoding
  // started ahead or lent, a slide's hold on it, or bytes read for it from a file or module.
  bool HoldsPicture(const DS_FileLink3& link) const;

  // A picture an item's record names (PictureAhead), started before its slide builds the item, so that the
  // object's own request finds it made, as it would have made it: an image as PrepareImageAhead starts it; the
  // textures GetLinkTextures or GetTextureList would make of stored bytes (file table A, an old record's own
  // pictures, a module's picture or texture list), a frame at a time, and a GUID image's texture, each frame's
  // bytes read on a worker (when they lie in the project file) and decoded by another. Nothing for what is made
  // already or has no bytes. True when it started something.
  bool PrepareAhead(const PictureAhead& picture);
  // Makes what PrepareAhead started for `picture` into its textures a part at a time (MakePreparedImage), frame
  // after frame, until `enough` answers true after a part or while it waits: true once all is made (or nothing
  // was started).
  bool MakePreparedAhead(const PictureAhead& picture, const std::function<bool()>& enough);
  // Asks for `picture` as its object will (GetImage, GetLinkTextures, GetTextureList, GetTextureByGuid): what was
  // made ahead is taken, and the open slide holds it. Bytes the project file no longer holds are left for the
  // object's own request to say, naming its class: one line for the picture, not one more without the class.
  void TakePreparedAhead(const PictureAhead& picture);
  // While on, GetImage answers an image started by PrepareImage whose worker decodes it at once, without waiting
  // for the worker, with the sizes the finished image will have when the worker succeeds and a small stand-in
  // texture sampled as its texture will be (platform::TextureFromFileAhead::MakeStandIn): a slide can be built
  // and drawn once while the picture decodes. FinishLentImages then puts the finished images in their place.
  void LendStandInImages(bool lend) { lendStandIns_ = lend; }
  bool HasLentImages() const { return !lentImages_.empty(); }
  // Waits for the pictures lent and finishes them as GetImage would have; whoever holds a lent image asks
  // again. False when any came out of other sizes than lent (its worker failed, and the picture read the
  // ordinary way is another or none): what was built with the lent sizes no longer fits.
  bool FinishLentImages();

  // The tables, for the writer side of the tools and for tests.
  const std::map<FileLinkKey, ImageFrameList>& ImageBytes() const { return imageBytes_; }
  const std::map<FileLinkKey, LoadedImage>& DecodedImages() const { return decodedImages_; }
  const std::map<FileLinkKey, std::vector<FileBlob>>& Files() const { return files_; }
  const std::map<FileLinkKey, LinkTextures>& LinkTextureTable() const { return linkTextures_; }
  const std::map<FileLinkKey, std::vector<float>>& FrameDurations() const { return frameDurations_; }
  const std::map<GUID, TextureRef>& TexturesByGuid() const { return texturesByGuid_; }
  // How many entries each table of the document and of its resource cache holds, by the table's name: what a
  // show keeps should be bounded by what its file holds, not by the slides it has shown.
  std::map<std::string, size_t> TableSizes() const;

 private:
  using FileTable = std::map<FileLinkKey, std::vector<FileBlob>>;

  void ReadFileTable(DS_IOF_Archive& archive, FileTable& table);
  // Whether any table of pictures or files holds an entry under `key`.
  bool TablesHoldKey(const FileLinkKey& key) const;
  void ApplyFileTableA(FileTable& table);
  // GetLinkTextures without a line: whether bytes were lost is left in lost_.
  LinkTextures LinkTexturesOf(const DS_FileLink3& link);
  void ReadGuidImages(DS_IOF_Archive& archive);
  void ReadImageTable(DS_IOF_Archive& archive);
  // Textures of `blobs` made through the current resource cache into `entry`: one per blob, the size of
  // the last. Answers the texels taken from the open slide's; with `lost`, tells whether a blob's bytes could not
  // be read from the project file. With `ahead` (one slot a blob), a blob whose slot holds a texture made ahead of
  // its bytes takes that one instead.
  static uint64_t AppendTextures(LinkTextures& entry, const std::vector<FileBlob>& blobs, bool* lost = nullptr,
                                 const std::vector<std::optional<TextureInfo>>* ahead = nullptr);
  // One line on stderr: `dropped` of the `frames` frames of `image` were not made (DecodeFrames, AppendTextures).
  static void ReportDroppedFrames(const std::string& image, size_t dropped, size_t frames);

  // The slides holding what was made of an entry, and the texels a slide that holds it too takes.
  struct Held {
    SlideHolders holders;
    uint64_t texels = 0;
  };
  // Whether the open slide holds `key`'s entry of `table` (see SlideHolders::Hold): after making it (`made` the
  // texels it took), or when it was made before.
  template <class Key>
  static bool Hold(std::map<Key, Held>& table, const Key& key, std::optional<uint64_t> made = std::nullopt);

  std::unique_ptr<DS_ResourceCache> cache_;
  std::map<FileLinkKey, ImageFrameList> imageBytes_;
  std::set<FileLinkKey> bytesLoaded_;  // image bytes read from a file or module, not the document's
  std::set<FileLinkKey> lost_;         // keys whose stored bytes the project file no longer held (BytesLost)
  std::map<FileLinkKey, LoadedImage> decodedImages_;
  struct PreparedImage {
    DWORD filter = 0;
    std::unique_ptr<TextureAhead> firstFrame;
    std::weak_ptr<SlideCounts> slide;  // the slide it is made for, whose texels it takes
    // An item's picture is never lent (LendStandInImages): only the slide's renderer asks again for the finished
    // one.
    bool lendable = true;
    // An animation's later frames, 1 on, each started once the one before is made (MakePreparedImage); how many
    // frames are made, and their texels.
    std::vector<std::unique_ptr<TextureAhead>> laterFrames{};
    size_t framesMade = 0;
    uint64_t texelsMade = 0;
  };
  std::map<FileLinkKey, PreparedImage> preparedImages_;  // started by PrepareImage, taken by GetImage
  std::map<FileLinkKey, PreparedImage> lentImages_;      // answered by a stand-in, see LendStandInImages
  // Decoders let go of while their workers were at work (see DropFinishedDecodes).
  std::vector<std::unique_ptr<TextureAhead>> dropping_;
  // Lets go of `decoder`: now when its workers are done, else once they are (dropping_).
  void DropDecoder(std::unique_ptr<TextureAhead> decoder);
  // Lets go of the frames started for `image` (DropDecoder).
  void DropStarted(PreparedImage& image);
  bool lendStandIns_ = false;
  // The textures of a link or a texture list made ahead (PrepareAhead), a frame at a time, until the request for
  // them takes them.
  struct PreparedTextures {
    std::vector<FileBlob> blobs;                   // the frames the request makes, in its order
    std::vector<std::optional<TextureInfo>> made;  // a slot a frame: its texture made ahead of its own bytes
    std::unique_ptr<TextureAhead> making;          // frame `next`, started
    size_t next = 0;
    uint64_t texels = 0;  // of the frames made so far
  };
  // Starts the first frame from `prepared.next` on that can be made ahead, `next` then at it; false when none is
  // left.
  static bool StartPreparedFrame(PreparedTextures& prepared);
  // The filter a GUID image's texture is made with: the record's GUID images are stretched over their textures,
  // other bytes under a GUID's name are not.
  DWORD GuidImageFilter(const GUID& guid) const {
    return guidImages_.contains(guid) ? D3DX_FILTER_TRIANGLE : D3DX_FILTER_NONE;
  }
  std::map<FileLinkKey, PreparedTextures> preparedTextures_;
  std::map<GUID, std::unique_ptr<TextureAhead>> preparedGuidImages_;
  std::map<FileLinkKey, Held> imagesHeld_;  // decoded, prepared and lent images
  FileTable files_;
  std::map<FileLinkKey, LinkTextures> linkTextures_;
  std::map<FileLinkKey, Held> linkTexturesHeld_;
  std::set<FileLinkKey> filesMadeIntoTextures_;  // keys whose link textures are made of their files when asked
  // The links made for an old record's own pictures under a number of their own (MakeImageLinkFromEntry), held by
  // the slide whose build read the record: made anew at each build, they go with it.
  std::map<FileLinkKey, Held> ownPicturesHeld_;
  std::map<FileLinkKey, std::vector<float>> frameDurations_;
  std::map<FileLinkKey, EffectRef> effects_;
  // The effects not made of a module's resource (the project's stored sources, and links that gave none), held by
  // the slides that asked for them; a module's effects are kept for the document's life (bounded by the module).
  std::map<FileLinkKey, Held> effectsHeld_;
  std::map<qvk_string, EffectRef, std::less<>> classEffects_;
  std::set<std::string> reportedFallbacks_;  // the lines of ReportFallback printed so far
  std::map<GUID, TextureRef> texturesByGuid_;
  std::map<GUID, Held> texturesByGuidHeld_;
  std::set<GUID> guidImages_;  // the GUIDs of the record's GUID images
  std::map<GUID, std::unique_ptr<RenderTargetSet>> renderTargetSets_;
  std::map<GUID, Held> renderTargetSetsHeld_;
  std::map<FileLinkKey, DS_MeshBuffers> meshes_;
  std::map<FileLinkKey, Held> meshesHeld_;
  DS_SceneFit sceneFit_;
  std::weak_ptr<const platform::KeptFile> projectFile_;
};

// The thread's current document: the manager in CurrentDocumentSlot; null when there is none.
DS_DocResManager* CurrentDocument();
// The current document's scene fit; with no document, a process-wide default record.
DS_SceneFit& GetCurrentSceneFit();

// The scene point under the back-buffer point (x, y), z kept: what drawing does to a scene point undone,
// through the current render context: its screen to view (the canvas fitted, scaled or letterboxed,
// into the screen), then the inverse of the camera's matrix while the camera is on, else of the scene
// matrix (neither in the direct fit mode). Without a render context, the point's place in the current
// scene fit's fitted quad scaled to the scene picture's size; a fitted quad of no width or height maps
// every point to the quad's left or top edge.
D3DXVECTOR3 MapWindowToScene(float x, float y, float z);
