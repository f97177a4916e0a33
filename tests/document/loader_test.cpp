// Reading projects: the envelope and its errors, every version of the root and slide records, data that
// ends early or lies about its counts, and the hand-over of the resource manager.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "document/document_fixture.h"
#include "document/go_to_slide.h"
#include "document/timing.h"
#include "platform/sys/clock.h"

namespace {

using namespace document_testing;
namespace fs = std::filesystem;
using archive_writer::SlideShowRecord;

// What a load ended with: a document, a DS_Error message, or the plain "cannot open" value.
struct Outcome {
  bool loaded = false;
  std::u16string error;
  std::optional<uint32_t> code;
};

template <class Load>
Outcome Try(Load load) {
  Outcome outcome;
  try {
    outcome.loaded = load() != nullptr;
  } catch (const DS_Error& e) {
    outcome.error = e.message;
  } catch (uint32_t code) {
    outcome.code = code;
  }
  return outcome;
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

// A small valid project: two slides with a test item each, no playlist, an empty resource manager.
std::vector<uint8_t> SmallProject() {
  SlideShowRecord root;
  root.slides = {Slide(1, 10, 1), Slide(1, 10, 1)};
  root.slides[0].items = {Item(u"a")};
  root.slides[1].items = {Item(u"b")};
  root.slides[1].renderer = Renderer({u"common_res.dll", 5});
  archive_writer::AudioFileRecord track;
  track.file.name = u"C:\\music\\t.ogg";
  track.file.data = {1, 2, 3};
  root.audio = {track};
  return ProjectBytes(root);
}

class LoaderTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    folder_ = fs::temp_directory_path() / ("tessaroll_loader_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    fs::remove_all(folder_);
    DocumentTest::TearDown();
  }
  std::u16string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return platform::WideFromPath(path);
  }
  std::u16string Missing(const std::string& name) { return platform::WideFromPath(folder_ / name); }

  fs::path folder_;
};

TEST_F(LoaderTest, FileErrorsAndRefusalsCloseTheFile) {
  const std::vector<uint8_t> good = SmallProject();
  auto withVersion = [](std::u16string version) {
    archive_writer::ProjectRecord project;
    project.versionString = std::move(version);
    return archive_writer::MakeProject(project);
  };
  struct Case {
    std::u16string path;
    Outcome expected;
  };
  const Case cases[] = {
      {Missing("missing.qtz"), {false, u"", kCannotOpenSource}},
      {Missing("missing.qyz"), {false, u"", kCannotOpenSource}},
      {Write("project.qyz", good), {false, kUnsupportedFormatMessage, {}}},
      {Write("PROJECT.QYZ", good), {false, kUnsupportedFormatMessage, {}}},
      {Write("project.qyza", good), {true, u"", {}}},
      {Write("no_extension", good), {true, u"", {}}},
      {Write("a.qtz", withVersion(u"QTZ v 5.0.1")), {false, kOutdatedFormatMessage, {}}},
      {Write("b.qtz", withVersion(u"QTZ v 5.0.0 ")), {false, kOutdatedFormatMessage, {}}},
      {Write("c.qtz", withVersion(u"QTZ v 5.0")), {false, kOutdatedFormatMessage, {}}},
      {Write("empty.qtz", {}), {false, kOutdatedFormatMessage, {}}},
      {platform::WideFromPath(folder_), {false, kOutdatedFormatMessage, {}}},
  };
  EXPECT_EQ(std::u16string(kOutdatedFormatMessage),
            u"Cannot open file: Outdated file format.\nPlease resave the project file with Lumivane 3.4.21");
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf8FromUtf16(c.path));
    const int before = OpenDescriptors();
    const Outcome outcome = Try([&] { return LoadProjectFile(c.path, documentResources_); });
    EXPECT_EQ(outcome.loaded, c.expected.loaded);
    EXPECT_EQ(outcome.error, c.expected.error);
    EXPECT_EQ(outcome.code, c.expected.code);
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

TEST_F(LoaderTest, AFailedLoadSaysWhereAndWhy) {
  const std::vector<uint8_t> good = SmallProject();
  archive_writer::ProjectRecord outdated;
  outdated.versionString = u"QTZ v 4.9.0";
  // The root (from byte 30: a version string of 26 bytes and the reserved value) and its slide count
  // (bytes 74 to 78), then what the case puts there.
  auto project = [](auto&& slides) {
    ArchiveWriter w;
    w.WString(kProjectVersionString).ULong(0).ClassHeader(u"DS_SlideShow_Light", 2);
    slides(w);
    return w.TakeData();
  };
  // A count the remaining bytes cannot hold fails as soon as it is read.
  const std::vector<uint8_t> hugeCount = project([](ArchiveWriter& w) { w.ULong(0x7FFFFFFF); });
  // A slide (from byte 78: a 38-byte class name and the version) cut after its first field.
  const std::vector<uint8_t> cutSlide =
      project([](ArchiveWriter& w) { w.ULong(1).ClassHeader(u"DS_SlideContainer", 6).Int(0); });
  // A slide of a class nobody knows, whose fields are then taken for what follows.
  const std::vector<uint8_t> unknown = project([](ArchiveWriter& w) {
    w.ULong(1).ClassHeader(u"DS_NoSuchSlide", 6).Int(0).Float(1).Float(1).Float(10).Int(0).WString(u"s");
  });
  // A picture renamed: its signature's length byte (0x47) promises a long string, whose units stop at the
  // first two zero bytes; they are no text and show as the file's bytes.
  std::vector<uint8_t> picture = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'};
  picture.resize(200, 0);
  const std::string folder = folder_.string();
  struct Case {
    std::u16string path;
    std::string expected;  // LastLoadFailure after the path
  };
  const Case cases[] = {
      {Missing("missing.qtz"), "/missing.qtz: cannot be opened: No such file or directory"},
      {platform::WideFromPath(folder_), ": cannot be read: it is a directory"},
      {Write("P.QyZ", good), "/P.QyZ: files with the extension \".QyZ\" are refused"},
      {Write("old.qtz", archive_writer::MakeProject(outdated)),
       "/old.qtz: version \"QTZ v 4.9.0\" found where \"QTZ v 5.0.0\" was expected"},
      {Write("picture.qtz", picture),
       "/picture.qtz: version (bytes 0D 0A 1A 0A) found where \"QTZ v 5.0.0\" was expected"},
      {Write("empty.qtz", {}), "/empty.qtz: the file is empty or too short for a version string"},
      {Write("short.qtz", {0xFF, 0xFE, 0xFF, 11, 'Q', 0}),
       "/short.qtz: the data ends at byte 4, inside the version"},
      {Write("count.qtz", hugeCount),
       "/count.qtz: reading failed at byte 78 in record \"DS_SlideShow_Light\" (from byte 30)"},
      {Write("cut.qtz", cutSlide),
       "/cut.qtz: reading failed at byte 124 in record \"DS_SlideContainer\" (from byte 78)"},
      {Write("unknown.qtz", unknown),
       "/unknown.qtz: unknown class name \"DS_NoSuchSlide\" in the record at byte 78; then reading failed at "
       "byte "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_FALSE(Try([&] { return LoadProjectFile(c.path, documentResources_); }).loaded);
    const std::string& failure = LastLoadFailure();
    EXPECT_EQ(failure.rfind(folder, 0), 0u) << failure;  // the path as given comes first
    EXPECT_NE(failure.find(c.expected), std::string::npos) << failure;
    EXPECT_EQ(failure.find('\n'), std::string::npos) << failure;
  }
  // The embedded project names itself; a load that succeeds leaves nothing behind.
  EXPECT_FALSE(Try([&] { return LoadProjectFromMemory({}, documentResources_); }).loaded);
  EXPECT_EQ(LastLoadFailure(), "the program's embedded project: it is missing or empty");
  EXPECT_TRUE(Try([&] { return LoadProjectFile(Write("good.qtz", good), documentResources_); }).loaded);
  EXPECT_EQ(LastLoadFailure(), "");
}

TEST_F(LoaderTest, EmbeddedProjectsSkipTheVersionButNotTheirSource) {
  archive_writer::ProjectRecord project;
  project.versionString = u"anything";
  EXPECT_TRUE(
      Try([&] { return LoadProjectFromMemory(archive_writer::MakeProject(project), documentResources_); }).loaded);
  EXPECT_EQ(Try([&] { return LoadProjectFromMemory({}, documentResources_); }).code, kCannotOpenSource);
}

TEST_F(LoaderTest, EveryTruncationIsAFormatErrorWithTheFileClosed) {
  const std::vector<uint8_t> good = SmallProject();
  ASSERT_TRUE(Try([&] { return LoadProjectFromMemory(good, documentResources_); }).loaded);
  const std::u16string path = Write("cut.qtz", {});
  for (size_t size = 0; size < good.size(); ++size) {
    const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(size));
    const Outcome memory = Try([&] { return LoadProjectFromMemory(cut, documentResources_); });
    EXPECT_FALSE(memory.loaded) << size;
    Write("cut.qtz", cut);
    const int before = OpenDescriptors();
    const Outcome file = Try([&] { return LoadProjectFile(path, documentResources_); });
    EXPECT_FALSE(file.loaded) << size;
    EXPECT_EQ(OpenDescriptors(), before) << size;
    // Inside the version string the file reader sees another version; past it, a wrong format.
    if (size >= 4 + 2 * 11) {
      EXPECT_EQ(file.error, kWrongFormatMessage) << size;
    }
  }
}

TEST_F(LoaderTest, CountsTheDataCannotHoldStopTheRead) {
  // Slide count, audio count, item count of the first slide: each replaced by 0xFFFFFFFF in turn.
  auto project = [](int which) {
    ArchiveWriter w;
    w.WString(kProjectVersionString).ULong(0).ClassHeader(u"DS_SlideShow_Light", 2);
    w.ULong(which == 0 ? 0xFFFFFFFFu : 1);
    w.ClassHeader(u"DS_SlideContainer", 6).Int(0).Float(1).Float(1).Float(10).Int(0).WString(u"s");
    w.ClassHeader(u"DS_2D_Light", 1);
    w.ULong(which == 2 ? 0xFFFFFFFFu : 0).ULong(0);
    w.ULong(which == 1 ? 0xFFFFFFFFu : 0).Int(1);
    w.ClassHeader(u"DS_DocResManager", 1).ULong(0).ULong(0);
    return w.TakeData();
  };
  EXPECT_TRUE(Try([&] { return LoadProjectFromMemory(project(-1), documentResources_); }).loaded);
  for (int which : {0, 1, 2}) {
    SCOPED_TRACE(which);
    EXPECT_EQ(Try([&] { return LoadProjectFromMemory(project(which), documentResources_); }).error,
              kWrongFormatMessage);
  }
}

TEST_F(LoaderTest, UnknownClassesLeaveDefaultsInPlace) {
  // A slide of an unknown class, and a slide whose renderer and one item are of unknown classes, each
  // record ending right after its header so that what follows still reads.
  ArchiveWriter w;
  w.WString(kProjectVersionString).ULong(0).ClassHeader(u"DS_SlideShow_Light", 2).ULong(2);
  w.ClassHeader(u"DS_NoSuchSlide", 1);
  w.ClassHeader(u"DS_SlideContainer", 6).Int(0).Float(1).Float(1).Float(10).Int(0).WString(u"s");
  w.ClassHeader(u"DS_NoSuchLight", 3);
  w.ULong(2);
  w.ClassHeader(u"NoSuchItem", 1);
  Item(u"known")(w);
  w.ULong(0);
  w.ULong(0).Int(1);
  w.ClassHeader(u"DS_DocResManager", 1).ULong(0).ULong(0);
  std::unique_ptr<DS_SlideShow_Light> document = LoadProjectFromMemory(w.TakeData(), documentResources_);
  ASSERT_EQ(document->slides.size(), 2u);
  ASSERT_TRUE(document->slides[0]);
  EXPECT_EQ(document->slides[0]->fadeIn.value, 1.0f);  // a default slide
  DS_SlideContainer& slide = *document->slides[1];
  EXPECT_FALSE(slide.renderer);
  ASSERT_EQ(slide.items.size(), 2u);
  EXPECT_FALSE(slide.items[0]);
  for (const auto& each : document->slides) each->Build();
  ASSERT_TRUE(slide.renderer);  // the default renderer
  ASSERT_EQ(slide.objects.size(), 1u);
  EXPECT_EQ(slide.objects[0]->item->name, u"known");
  // The document plays: first frame, a switch, drawing.
  document->FrameMove(0.0f);
  document->FrameMove(13.0f);
  document->Render(0);
  EXPECT_EQ(document->CurrentSlideIndex(), 1);
}

TEST_F(LoaderTest, RootVersionsAndPlaylist) {
  for (uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    SlideShowRecord root;
    root.version = version;
    root.setting = 7;
    archive_writer::AudioFileRecord track;
    track.file.name = u"x.mp3";
    track.volume = 40;
    root.audio = {track, track};
    std::unique_ptr<DS_SlideShow_Light> document = LoadProjectFromMemory(ProjectBytes(root), documentResources_);
    EXPECT_EQ(document->setting.value, version == 1 ? 1 : 7);
    EXPECT_TRUE(document->slides.empty());
    ASSERT_EQ(document->audio.size(), 2u);
    EXPECT_FLOAT_EQ(document->audio[1]->VolumeFactor(), 0.4f);
  }
}

// The period a slide hands to a manual time line of its item.
int ManualPeriod(const DS_SlideContainer& slide) {
  const auto* line = dynamic_cast<const QVK_ManualTimeLine*>(slide.items.at(0)->timing.Current());
  return line ? static_cast<int>(line->period.value) : -1;
}

TEST_F(LoaderTest, SlideVersions) {
  struct Case {
    uint32_t version;
    uint32_t storedPeriod;
    int mode;
    float fadeIn, fadeOut, show;
    int period;
    size_t secondItems;
  };
  // Stored: mode 1, fades 2.5 / 3.5 s, show 4.5 s (whole seconds 2 / 3 / 4 for versions up to 4).
  const Case cases[] = {
      {1, 7, 0, 2, 3, 4, 1000, 0},  {2, 7, 0, 2, 3, 4, 1000, 1},        {3, 10, 0, 2, 3, 4, 1000, 1},
      {4, 700, 0, 2, 3, 4, 700, 1}, {5, 800, 1, 2.5, 3.5, 4.5, 800, 1}, {6, 7, 1, 2.5, 3.5, 4.5, 1234, 1},
  };
  archive_writer::SmartTimingRecord manual;
  manual.kind = 2;
  manual.timeLine = archive_writer::ManualTimeLineRecord{1234, {}};  // kept only by version 6
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    SlideShowRecord root;
    archive_writer::SlideContainerRecord slide = Slide(2.5f, 4.5f, 3.5f, 1);
    slide.version = c.version;
    slide.setting = -3;
    slide.name = u"named";
    slide.storedPeriod = c.storedPeriod;
    slide.items = {Item(u"first", GUID_NULL, manual)};
    slide.secondItems = {Item(u"second")};
    root.slides = {slide};
    std::unique_ptr<DS_SlideShow_Light> document = LoadProjectFromMemory(ProjectBytes(root), documentResources_);
    const DS_SlideContainer& read = *document->slides.at(0);
    EXPECT_EQ(read.mode.value, c.mode);
    EXPECT_EQ(read.fadeIn.value, c.fadeIn);
    EXPECT_EQ(read.fadeOut.value, c.fadeOut);
    EXPECT_EQ(read.show.value, c.show);
    EXPECT_EQ(read.setting.value, -3);
    EXPECT_EQ(read.name.value, u"named");
    EXPECT_EQ(ManualPeriod(read), c.period);
    EXPECT_EQ(read.secondItems.size(), c.secondItems);
  }
}

TEST_F(LoaderTest, HandWrittenSlideRecord) {
  // "DS_SlideContainer" v4 by hand: fades 2 and 3, show 9 (whole seconds), setting 5, name "S", period
  // 600, renderer "DS_2D_Light" v1, no items, no second items.
  std::vector<uint8_t> bytes;
  auto text = [&bytes](std::u16string s) {
    bytes.insert(bytes.end(), {0xFF, 0xFE, 0xFF, static_cast<uint8_t>(s.size())});
    for (char16_t c : s) bytes.insert(bytes.end(), {static_cast<uint8_t>(c), 0});
  };
  auto u32 = [&bytes](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  text(u"DS_SlideContainer");
  u32(4);
  u32(2), u32(3), u32(9), u32(5);
  text(u"S");
  u32(600);
  text(u"DS_2D_Light");
  u32(1);
  u32(0), u32(0);
  ResourceBuffer buffer;
  buffer.SetMemory(bytes);
  DS_IOF_Archive archive(&buffer);
  std::unique_ptr<DS_SlideContainer> slide = archive.ReadObject<DS_SlideContainer>();
  ASSERT_TRUE(slide);
  EXPECT_EQ(buffer.Remaining(), 0u);
  EXPECT_EQ(slide->fadeIn.value, 2.0f);
  EXPECT_EQ(slide->fadeOut.value, 3.0f);
  EXPECT_EQ(slide->show.value, 9.0f);
  EXPECT_EQ(slide->setting.value, 5);
  EXPECT_EQ(slide->name.value, u"S");
  EXPECT_TRUE(slide->renderer);
}

// A losable object for the hand-over test: it joins the document current when it is made.
class Probe : public QVK_LosableObj {
 public:
  void OnLostDevice() override { ++lost; }
  void OnResetDevice() override { ++reset; }
  int lost = 0, reset = 0;
};

TEST_F(LoaderTest, ASecondLoadReplacesTheFirstResourceManager) {
  const std::u16string first = Write("first.qtz", SmallProject());
  std::unique_ptr<DS_SlideShow_Light> one = LoadProjectFile(first, documentResources_);
  QVK_DocResManager* firstManager = CurrentDocumentSlot();
  ASSERT_NE(firstManager, nullptr);
  EXPECT_EQ(CurrentDocument(), firstManager);
  EXPECT_EQ(documentResources_.get(), firstManager);  // the slot points to what the owner holds
  Probe probe;
  EXPECT_EQ(probe.RegisteredIn(), firstManager);
  std::unique_ptr<DS_SlideShow_Light> two = LoadProjectFile(first, documentResources_);
  EXPECT_EQ(probe.RegisteredIn(), nullptr);  // the first manager is gone
  ASSERT_NE(CurrentDocumentSlot(), nullptr);
  EXPECT_NE(CurrentDocument(), nullptr);
  EXPECT_EQ(CurrentDocument(), documentResources_.get());
  // A failed load leaves the current manager alone when the root could not be read.
  QVK_DocResManager* secondManager = CurrentDocumentSlot();
  Probe second;
  EXPECT_FALSE(Try([&] {
                 return LoadProjectFile(Write("cut.qtz", {0xFF, 0xFE, 0xFF, 11}), documentResources_);
               }).loaded);
  EXPECT_EQ(CurrentDocumentSlot(), secondManager);
  EXPECT_EQ(second.RegisteredIn(), secondManager);
}

// A project of one slide a picture, each stored in the image table under (p<k>, 1), the slides named s<k> (or
// `names`).
struct PictureShow {
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<uint8_t> bytes;

  explicit PictureShow(size_t count, const std::vector<std::u16string>& names = {}) {
    SlideShowRecord root;
    archive_writer::DocResManagerRecord media;
    for (size_t k = 0; k < count; ++k) {
      pictures.push_back(fixtures::NoisePng(160, static_cast<uint32_t>(k + 1)));
      const std::u16string path = u"p" + platform::Utf16FromUtf8(std::to_string(k));
      root.slides.push_back(Slide(1, 10, 1));
      root.slides.back().name = k < names.size() ? names[k] : u"s" + platform::Utf16FromUtf8(std::to_string(k));
      root.slides.back().renderer = Renderer({path, 1});
      media.images.push_back({{path, 1}, {{pictures.back(), 0.0f}}});
    }
    bytes = ProjectBytes(root, [media](ArchiveWriter& w) { archive_writer::WriteDocResManager(w, media, 4); });
  }
  // Where picture `k` lies in the project.
  size_t Offset(size_t k) const {
    return static_cast<size_t>(std::search(bytes.begin(), bytes.end(), pictures[k].begin(), pictures[k].end()) -
                               bytes.begin());
  }
};

// The bytes a project stores stay in its file: loading it reads past them (no more of each than the reader reads
// ahead of the values before it), and a slide reads its picture when it is built, the next slide's still unread.
TEST_F(LoaderTest, APictureIsReadFromTheFileWhenItsSlideIsBuilt) {
  const PictureShow show(3);
  uint64_t stored = 0;
  for (const auto& picture : show.pictures) stored += picture.size();
  std::unique_ptr<DS_SlideShow_Light> document =
      LoadProjectFile(Write("show.qtz", show.bytes), documentResources_);
  const std::shared_ptr<const platform::KeptFile> file = documentResources_->ProjectFile();
  ASSERT_TRUE(file);
  const uint64_t atLoad = file->BytesRead();
  EXPECT_LE(atLoad, show.bytes.size() - stored + show.pictures.size() * ResourceBuffer::kReadAheadBytes);
  document->slides[0]->Build();
  const uint64_t built = file->BytesRead() - atLoad;
  EXPECT_GE(built, show.pictures[0].size());
  EXPECT_LT(built, show.pictures[0].size() + show.pictures[1].size());
  EXPECT_EQ(document->slides[0]->Renderer().GetTargetWidth(), 160u);
  EXPECT_TRUE(document->slides[0]->Renderer().GetTargetTexture());
  // What was read goes with the picture made of it: the document holds no picture's bytes.
  for (const auto& [key, frames] : documentResources_->ImageBytes()) {
    for (const ImageFrameBytes& frame : frames) EXPECT_TRUE(frame.bytes.InFile());
  }
}

// A project file cut short, or written over in place (another file copied onto its name, its bytes overwritten
// where they lie), while the show plays: what was read before stays; nothing is read of it any more, not in part
// and not the new bytes: the slide built now shows black in its picture's place, and each slide that comes back
// shows without what its record holds, each with one line. The slides that come back are told apart by their
// number in the show, whether they have names of their own, none, or one name between them.
TEST_F(LoaderTest, AFileCutShortOrWrittenOverUnderTheShowGivesALineAndNoPicture) {
  const struct Naming {
    const char* name;
    std::vector<std::u16string> names;
    std::string first, second;  // how the lines name the two slides that come back
  } namings[] = {
      {"slides of their own names", {u"s0", u"s1", u"s2"}, "Slide 1 \"s0\"", "Slide 2 \"s1\""},
      {"unnamed slides", {u"", u"", u""}, "Slide 1", "Slide 2"},
      {"slides of one name", {u"same", u"same", u"same"}, "Slide 1 \"same\"", "Slide 2 \"same\""},
  };
  for (const Naming& naming : namings) {
    SCOPED_TRACE(naming.name);
    PictureShow show(3, naming.names);
    PictureShow other(4);  // another project, longer
    std::vector<uint8_t> sameSize = show.bytes;
    for (size_t i = 64; i < sameSize.size(); ++i) sameSize[i] ^= 0x5A;
    struct Way {
      const char* name;
      std::function<void(const fs::path&)> change;
    };
    const auto writeOver = [](const std::vector<uint8_t>& bytes, std::ios::openmode mode) {
      return [&bytes, mode](const fs::path& path) {
        std::fstream(path, std::ios::binary | std::ios::out | mode)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      };
    };
    const Way ways[] = {
        {"cut short",
         [&show](const fs::path& path) { fs::resize_file(path, show.Offset(2) + show.pictures[2].size() / 2); }},
        {"another file copied over it", writeOver(other.bytes, std::ios::trunc)},
        {"its bytes overwritten in place", writeOver(sameSize, std::ios::in)},
    };
    for (const Way& way : ways) {
      SCOPED_TRACE(way.name);
      const std::u16string path = Write("changed.qtz", show.bytes);
      // Written a while ago: a write now moves the modification time, however coarse the file system's clock.
      const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, platform::PathFromWide(path).c_str(), times, 0), 0);
      std::unique_ptr<DS_SlideShow_Light> document = LoadProjectFile(path, documentResources_);
      ASSERT_TRUE(document && document->slides.size() == 3);
      document->slides[0]->Build();
      document->slides[1]->Build();
      way.change(platform::PathFromWide(path));
      testing::internal::CaptureStderr();
      document->slides[2]->Build();
      document->slides[2]->Renderer().ReloadBackground();
      for (const size_t k : {size_t{0}, size_t{1}}) {
        ASSERT_TRUE(document->slides[k]->LetGo());
        document->slides[k]->Build();
      }
      const std::string errors = testing::internal::GetCapturedStderr();
      EXPECT_FALSE(document->slides[2]->Renderer().GetTargetTexture());
      // The renderer its record no longer gives is a plain one, with the class's own picture, never the slide's.
      EXPECT_NE(document->slides[0]->Renderer().GetTargetWidth(), 160u);
      EXPECT_NE(document->slides[1]->Renderer().GetTargetWidth(), 160u);
      const std::string lost = std::string(": ") + StoredBytes::kLostReason;
      EXPECT_EQ(errors, "DS_2D_Light: picture \"p2\"" + lost + "; the slide shows black in its place\n" +
                            naming.first + lost + "; it shows without what it could not read of its record\n" +
                            naming.second + lost + "; it shows without what it could not read of its record\n");
      document.reset();
      documentResources_.reset();
    }
  }
}

// A looping show of three slides read from a file, each slide's items holding blobs of their own (one large enough
// to stay in the file, one not): the show lets go of a slide once it has passed and builds it again from its
// record in the file when it comes round, so on the second pass each item reads its blob from the record again, at
// the record's place in the file. Each item's object is made of its own bytes on both passes.
TEST_F(LoaderTest, ASecondPassOfAShowFromAFileReadsEachSlidesBlobsAgain) {
  platform::ManualClock clock;
  const platform::ScopedClock scoped(clock);
  SlideShowRecord root;
  std::map<std::string, std::string> digests;  // each item's bytes
  for (int k = 0; k < 3; ++k) {
    root.slides.push_back(Slide(0, 0.25f, 0));
    for (const size_t size : {StoredBytes::kLeftInFileBytes + 100 * static_cast<size_t>(k), size_t{64}}) {
      std::vector<uint8_t> bytes(size);
      for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * (k + 3)) ^ (size >> 3));
      const std::string name = "s" + std::to_string(k) + "_" + std::to_string(size);
      digests[name] = TestItem::Digest(bytes);
      root.slides.back().items.push_back(BlobItem(platform::Utf16FromUtf8(name), bytes));
    }
  }
  std::unique_ptr<DS_SlideShow_Light> document =
      LoadProjectFile(Write("blobs.qtz", ProjectBytes(root)), documentResources_);
  ASSERT_TRUE(document);
  SetPlayingDocument(document.get());
  Log().Clear();
  // Two passes and the start of a third: slide 0 comes round twice after the show let go of it.
  bool letGo = false;
  for (int frame = 0; frame < 20; ++frame) {
    document->FrameMove(0.125f * static_cast<float>(frame));
    letGo = letGo || (document->CurrentSlideIndex() != 0 && !document->slides[0]->IsHeld());
  }
  SetPlayingDocument(nullptr);
  EXPECT_TRUE(letGo) << "the show kept slide 0 while the others showed";
  std::map<std::string, int> made;
  for (const std::string& event : Log().events) {
    if (event.rfind("blob ", 0) != 0) continue;
    const size_t space = event.find(' ', 5);
    const std::string name = event.substr(5, space - 5);
    ++made[name];
    EXPECT_EQ(event.substr(space + 1), digests[name]) << name << " on its making number " << made[name];
  }
  for (const auto& [name, digest] : digests) EXPECT_GE(made[name], 2) << name;
  EXPECT_GE(made["s0_" + std::to_string(StoredBytes::kLeftInFileBytes)], 3);
}

}  // namespace
