#pragma once
// DS_SlideContainer: one slide. It owns its renderer (a DS_2D_Light or a light kind) and two lists of
// scene items read from the file, which the build turns into two lists of render objects: the first
// is drawn, hit-tested, restarted with the slide and told of device loss; the second is only advanced
// and switched active.
//
// Record body (the writer stores "DS_SlideContainer" version 6; every version is read):
//   v >= 5: i32 mode, f32 fade-in, f32 fade-out, f32 show (seconds)
//   v <= 4: u32 fade-in, u32 fade-out, u32 show (whole seconds; the mode stays 0)
//   i32 integer setting; name (archive string)
//   v 3..5: u32 period (default 1000; a version-3 value is multiplied by 100)
//   renderer (object record of the light family)
//   u32 n + n scene items; v >= 2: u32 n + n second scene items
// For versions before 6 the period is handed to the time line of every item of the first list.
// Every field is stored with notification when it differs.
//
// A slide read from a project keeps its record: where it lies in the project file (or, read from memory, its
// bytes). It can let go of everything its build made (LetGo) and be built again later from its record read anew,
// as it was built the first time; the blobs inside stay where they lie in the file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/iof_item.h"
#include "core/media_param.h"
#include "core/safe_ptr.h"
#include "core/stored_bytes.h"
#include "document/render_object.h"
#include "document/scene_item.h"
#include "document/slide_budgets.h"
#include "document/slide_renderer.h"
#include "platform/sys/strings.h"

class DS_IOF_Archive;

class DS_SlideContainer : public DS_IOF_Item {
 public:
  // Mode 1: the slide stays (no fade-out, no automatic advance); any other value advances.
  static constexpr int kModeStay = 1;
  static constexpr uint32_t kDefaultPeriod = 1000;

  DS_SlideContainer();
  // Items and render objects go before the renderer they draw through.
  ~DS_SlideContainer() override;

  // Releases the device objects of the first list's items, then the renderer's.
  virtual void OnLostDevice();

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // Once per slide, before it first shows: prepares the renderer, turns the items into render objects
  // (items of the first list with one GUID share one object, and every program they draw with is
  // compiled and readied), lets their time lines resolve their links, drops the items, and applies the
  // play mode given before. Does nothing when the slide is built already. Items that could not be read
  // are skipped.
  void Build();
  // The build in parts: from where the last part stopped, one item after another until `enough` answers true
  // after one (it is asked after each item), so that a slide built while another shows costs each frame only
  // a part. True once the slide is built. Items built in one part keep the objects they share with items of a
  // later part.
  bool BuildPart(const std::function<bool()>& enough);
  bool IsBuilt() const { return built_; }
  // Whether a build in parts has begun (the renderer prepared, its picture loaded).
  bool IsBuildStarted() const { return buildStarted_; }
  // Whether the slide is letting go of what it held, a part at a time (LetGo answered false).
  bool IsLettingGo() const { return lettingGo_; }
  // Whether the slide holds anything made or started for it: built, its build begun, letting go, or work begun
  // ahead of its build (its record read again, its picture started, PreparePicture).
  bool IsHeld() const { return built_ || buildStarted_ || lettingGo_ || startedAhead_; }
  // Before its build begins: reads the record again (after LetGo) and starts the decoding of the renderer's
  // picture on a worker (DS_DocResManager::PrepareImage), the slide holding it (its budgets open), so that the
  // build's first part finds it decoded. The slide holds it from here (IsHeld) until it lets go. Nothing once the
  // build has begun or while the slide lets go.
  void PreparePicture();

  // Keeps `record`, the bytes this slide was read from (its class name and version first), so that it can let go
  // of what it builds and be built again from them, and `number`, the slide's place in the show (the first 1), by
  // which its lines tell it from a slide of the same name or of none.
  void KeepRecord(StoredBytes record, size_t number);
  // Whether the slide can be built again once it has let go (it kept its record).
  bool CanLetGo() const { return record_.has_value(); }
  // Lets go of everything the build made or began ahead: the render objects, the renderer (its picture, targets
  // and buffers), the record read again, and what the document's resource manager made or started for the slide
  // alone (DS_DocResManager::LetGoOf: decoded pictures, textures, decodings started ahead). The objects go a part
  // at a time: until `enough` answers true after one, and the next call goes on (the slide is not built
  // meanwhile); true once all is let go. The stored settings (mode, durations, name) and the record stay: the next
  // build reads the renderer and the items from the record again, as the loader read them, so that it starts the
  // slide as the first did. A slide that kept no record (nothing could build it again) lets go only of a picture
  // started ahead of a build that has not begun; one that holds nothing, of nothing (true).
  bool LetGo(const std::function<bool()>& enough = [] { return false; });
  // After LetGo, reads the slide's renderer from its record again, and opens its items, which the build reads
  // one at a time as it makes them. Nothing otherwise. The build does it first; the show does it before, to learn
  // the renderer's picture.
  void ReadAgain();
  // Draws the slide: opens an off-screen pass when an object or the renderer needs the scene drawn so
  // far, lets the renderer draw the background and composite `objects`.
  void Render(RenderObjectList& objects, int arg);
  // The renderer's fit mode; a slide not built yet takes it at the end of its build.
  void SetPlayMode(int fitMode);
  // SetActive(flag) on the second list, then the first.
  void SetObjectsActive(int flag);

  // The slide's renderer. A slide whose record named no known renderer class gets a default one.
  DS_2D_Light& Renderer();
  // The live particles of the slide's objects and the texels of its pictures, opened (SlideBudgetScope) while
  // they are built, started and stepped, so that they keep no more than the slide's budgets together.
  const std::shared_ptr<SlideCounts>& Budgets() const { return budgets_; }

  MediaParamT<int> mode{0};
  MediaParamT<float> fadeIn{1.0f};
  MediaParamT<float> fadeOut{1.0f};
  MediaParamT<float> show{10.0f};
  MediaParamT<int> setting{0};
  MediaParamTB<qvk_string> name;
  DS_SafePtr<DS_2D_Light> renderer;
  RenderObjectList objects;
  RenderObjectList secondObjects;
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> items;
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> secondItems;

 private:
  std::shared_ptr<SlideCounts> budgets_ = std::make_shared<SlideCounts>();
  bool built_ = false;
  // Where a build in parts stands.
  bool buildStarted_ = false;
  int preparedParts_ = 0;  // the renderer's parts prepared so far; -1 once all are
  bool linksResolved_ = false;
  size_t buildNext_ = 0;
  size_t buildNextSecond_ = 0;
  SharedRenderObjectMap buildShared_;
  // The pictures of the item being built still to start, and those started (see PicturesDecoded).
  PicturesAhead picturesAhead_;
  PicturesAhead picturesStarted_;
  bool rendererPicturesNoted_ = false;
  // The most pictures started at once: each is a whole decoded picture (up to DS_DocResManager::kMaxImageTexels)
  // held beside what the slide holds until it is made into its texture.
  static constexpr size_t kPicturesAheadAtOnce = 2;
  // The play mode given before the build, if any, and the last one given (which a build after LetGo applies).
  std::optional<int> pendingPlayMode_;
  std::optional<int> playMode_;
  // The fields of the record up to the renderer (the item lists follow); the period that older records hand
  // to their items' time lines.
  uint32_t ReadHead(DS_IOF_Archive& archive, uint32_t version);
  // Reads the next item of list `list` (0 the first, 1 the second) of the record read again into that list;
  // false when the list has no more (the first list's end opens the second).
  bool ReadNextItem(int list);
  // Starts the pictures `item`'s record named on workers, once, waits for them and makes each into its texture,
  // while `enough` lets it: true once all are made.
  bool PicturesDecoded(DS_ABObj_Constructor* item, const std::function<bool()>& enough);
  // The same for the pictures the renderer's parts after the first ask for (DS_2D_Light::NotePictures), noted once
  // a build.
  bool RendererPicturesDecoded(const std::function<bool()>& enough);
  // The line that says the slide's record can no longer be read whole, when the project file no longer holds it:
  // one for each slide, named by its number in the show and its name, if it has one.
  void NoteRecordLost() const;

  // The slide's record, and where reading it again stands.
  std::optional<StoredBytes> record_;
  size_t number_ = 0;
  struct ReadingAgain;
  std::unique_ptr<ReadingAgain> readingAgain_;
  bool readAgain_ = false;
  bool lettingGo_ = false;
  bool startedAhead_ = false;  // see IsHeld
};

// Registers DS_SlideContainer in the slide-container registry.
void RegisterSlideClasses();
