// What the document tests share: a headless device of the demo window's size, the contexts and
// registries a loaded document needs, a test-only scene item kind that records what happens to it, and
// project builders over the archive writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive_writer/records_document.h"
#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"
#include "core/archive.h"
#include "document/doc_res_manager.h"
#include "document/project_loader.h"
#include "document/register_classes.h"
#include "document/render_object.h"
#include "document/resource_module.h"
#include "document/slide_show.h"
#include "platform/image/image_fixtures.h"
#include "platform/module/modules.h"
#include "platform/window/window.h"
#include "render/context_slots.h"
#include "render/device_values.h"
#include "render/render_context.h"
#include "render/time_context.h"
#include "resources/program_resources.h"

namespace document_testing {

// --- A scene item kind of the tests: reads only the item base, records what the slide does to it ---

struct ItemLog {
  std::vector<std::string> events;  // "hover N", "click N", "start N", "active N f", "lost N", ...
  std::vector<float> advanced;      // totals handed to Advance, in order
  std::vector<const DS_RenderContext*> contextsAtDestruction;  // the thread's context as each object went
  size_t draws = 0;                                            // the objects' draws, noted or not
  void Clear() { *this = ItemLog{}; }
};
inline ItemLog& Log() {
  static ItemLog log;
  return log;
}

class TestItem;

class TestObject : public DS_ABObj {
 public:
  explicit TestObject(std::unique_ptr<DS_ABObj_Constructor> item) : DS_ABObj(std::move(item)) {}
  ~TestObject() override;
  int NeedsBackground() override;
  void SetActive(int flag) override {
    DS_ABObj::SetActive(flag);
    Log().events.push_back("active " + Name() + " " + std::to_string(flag));
  }
  void OnSlideStart() override {
    DS_ABObj::OnSlideStart();
    Log().events.push_back("start " + Name());
  }
  void Advance(float total) override { Log().advanced.push_back(total); }
  void Draw(DS_2D_Light&) override { ++Log().draws; }
  std::string Name() const;
};

class TestItem : public DS_ABObj_Constructor {
 public:
  TestItem() = default;
  TestItem(const TestItem&) = default;
  // Version 2 first holds the link of a picture its object decodes as it is made (with kPictureFilter), version 3
  // then a blob of bytes of its own (as a sound, a mesh or a sprite's picture stores them); then the item base
  // record follows (its class name, version and body).
  void ReadBody(DS_IOF_Archive& archive, uint32_t version) {
    if (version >= 2) {
      ReadFileLink(archive, picture);
      NotePictureAhead(picture, kPictureFilter);
    }
    if (version >= 3) archive.stream->ReadByteBlob(blob);
    qvk_string baseName;
    uint32_t baseVersion = 0;
    if (archive.ReadClassHeader(baseName, baseVersion)) ReadBase(archive, baseVersion);
  }
  // Logs "made <name>", with " over <picture made>" when the item names a picture and it was made before the
  // object (else " decoding <picture>"), and decodes the picture. An item with a blob logs "blob <name> <digest>"
  // first: the digest of the bytes it loads (FNV-1a, hexadecimal), or "unreadable".
  std::unique_ptr<DS_ABObj> CreateRenderObj() override {
    if (!blob.Empty())
      Log().events.push_back("blob " + platform::Utf8FromUtf16(name) + " " + BlobDigest(blob.data));
    std::string event = "made " + platform::Utf8FromUtf16(name);
    if (DS_DocResManager* document = CurrentDocument(); document != nullptr && !picture.path.empty()) {
      const auto made = document->DecodedImages().find(picture.Key());
      const bool before = made != document->DecodedImages().end() && !made->second.frames.empty();
      event += (before ? " over " : " decoding ") + platform::Utf8FromUtf16(picture.path);
      image = document->GetImage(picture, kPictureFilter);
    }
    Log().events.push_back(event);
    return std::make_unique<TestObject>(std::make_unique<TestItem>(*this));
  }
  static constexpr DWORD kPictureFilter = D3DX_DEFAULT;
  static std::string Digest(std::span<const uint8_t> bytes) {
    uint64_t digest = 14695981039346656037ull;
    for (const uint8_t byte : bytes) digest = (digest ^ byte) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
    return text;
  }
  static std::string BlobDigest(const StoredBytes& bytes) {
    const std::optional<SharedBytes> loaded = bytes.Load();
    return loaded ? Digest(loaded->Span()) : "unreadable";
  }
  DS_FileLink3 picture;
  ByteBlob blob;
  LoadedImage image;
  // An item named "hand..." answers the pointer with 1 (it set the cursor).
  int OnMouseHover(int x, int y) override {
    Log().events.push_back("hover " + platform::Utf8FromUtf16(name) + " " + std::to_string(x) + "," +
                           std::to_string(y));
    return name.rfind(u"hand", 0) == 0 ? 1 : 0;
  }
  void OnClick(int x, int y) override {
    Log().events.push_back("click " + platform::Utf8FromUtf16(name) + " " + std::to_string(x) + "," +
                           std::to_string(y));
  }
  void OnLostDevice() override { Log().events.push_back("lost " + platform::Utf8FromUtf16(name)); }
};

inline std::string TestObject::Name() const {
  return item ? platform::Utf8FromUtf16(item->name) : "?";
}
// An item named "capture..." samples the scene behind it, so its slide draws in a pass of the layer targets.
inline int TestObject::NeedsBackground() {
  return item && item->name.rfind(u"capture", 0) == 0 ? 1 : 0;
}
inline TestObject::~TestObject() {
  Log().events.push_back("destroyed " + Name());
  Log().contextsAtDestruction.push_back(CurrentRenderContext());
}

inline constexpr char16_t kTestItemClass[] = u"DocumentTestItem";

inline void RegisterTestClasses() {
  RegisterDocumentClasses();
  RegisterChronoClasses();
  RegisterReader<TestItem>(kTestItemClass);
}

// --- Record builders ---

using archive_writer::ArchiveWriter;
using archive_writer::RecordWriter;

// A test item record: its header, then the item base record of version 4.
inline RecordWriter Item(std::u16string name, GUID guid = GUID_NULL,
                         archive_writer::SmartTimingRecord timing = {}) {
  return [name, guid, timing](ArchiveWriter& w) {
    w.ClassHeader(kTestItemClass, 1);
    archive_writer::ItemBaseRecord base;
    base.name = name;
    base.data.guid = guid;
    base.data.timing = timing;
    archive_writer::WriteItemBase(w, base, 4);
  };
}

// A test item record of version 2, naming the picture (path, 1).
inline RecordWriter PictureItem(std::u16string name, std::u16string picture) {
  return [name, picture](ArchiveWriter& w) {
    w.ClassHeader(kTestItemClass, 2);
    archive_writer::WriteFileLink(w, {picture, 1});
    archive_writer::ItemBaseRecord base;
    base.name = name;
    archive_writer::WriteItemBase(w, base, 4);
  };
}

// A test item record of version 3, holding `bytes` as its blob.
inline RecordWriter BlobItem(std::u16string name, std::vector<uint8_t> bytes) {
  return [name, bytes](ArchiveWriter& w) {
    w.ClassHeader(kTestItemClass, 3);
    archive_writer::WriteFileLink(w, {u"", 0});
    ByteBlob blob;
    blob.data = bytes;
    w.stream->WriteByteBlob(blob);
    archive_writer::ItemBaseRecord base;
    base.name = name;
    archive_writer::WriteItemBase(w, base, 4);
  };
}

// A slide renderer record with its background link and a still camera.
inline RecordWriter Renderer(archive_writer::LinkRecord background) {
  return [background](ArchiveWriter& w) {
    archive_writer::SlideRendererRecord renderer;
    renderer.background = background;
    renderer.camera.mode = 0;
    archive_writer::WriteSlideRenderer(w, renderer, 3);
  };
}

inline archive_writer::SlideContainerRecord Slide(float fadeIn, float show, float fadeOut, int mode = 0) {
  archive_writer::SlideContainerRecord slide;
  slide.mode = mode;
  slide.fadeIn = fadeIn;
  slide.show = show;
  slide.fadeOut = fadeOut;
  return slide;
}

// A resource-manager record holding one-colour pictures in its image table, keyed (path, 1).
struct SolidPicture {
  std::u16string path;
  uint32_t width, height;
  D3DCOLOR color;
  bool jpeg = false;  // else a PNG
};
inline RecordWriter Media(std::vector<SolidPicture> pictures) {
  return [pictures](ArchiveWriter& w) {
    archive_writer::DocResManagerRecord media;
    for (const SolidPicture& p : pictures) {
      archive_writer::ImageTableEntry entry;
      entry.key = {p.path, 1};
      const fixtures::Picture picture{p.width, p.height,
                                      std::vector<D3DCOLOR>(size_t{p.width} * p.height, p.color)};
      entry.frames.push_back({p.jpeg ? fixtures::Jpeg(picture) : fixtures::Png(picture, 4), 0.0f});
      media.images.push_back(std::move(entry));
    }
    archive_writer::WriteDocResManager(w, media, 4);
  };
}

inline std::vector<uint8_t> ProjectBytes(archive_writer::SlideShowRecord root, RecordWriter manager = {}) {
  archive_writer::ProjectRecord project;
  project.root = std::move(root);
  project.manager = std::move(manager);
  return archive_writer::MakeProject(project);
}

// --- The device and contexts ---

// The back buffer of `device` as it was last drawn, row after row.
inline std::vector<D3DCOLOR> BackBufferPixels(IDirect3DDevice9& device) {
  platform::ComPtr<IDirect3DSurface9> back, copy;
  device.GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  device.CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
  EXPECT_EQ(device.GetRenderTargetData(back, copy), D3D_OK);
  D3DLOCKED_RECT locked{};
  EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  std::vector<D3DCOLOR> pixels(size_t{desc.Width} * desc.Height);
  for (uint32_t y = 0; y < desc.Height; ++y)
    std::memcpy(&pixels[size_t{y} * desc.Width], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch,
                desc.Width * sizeof(D3DCOLOR));
  copy->UnlockRect();
  return pixels;
}

class DocumentTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kWidth = 460;
  static constexpr uint32_t kHeight = 215;

  static void SetUpTestSuite() {
    RegisterTestClasses();
    resources::InstallProgramResources();
    platform::SetModuleSearchPath({std::filesystem::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
    InstallResourceModuleLookup();
  }

  void SetUp() override {
    std::string error;
    window_ = platform::Window::Create(
        platform::WindowOptions{"document test", {static_cast<int>(kWidth), static_cast<int>(kHeight)}}, &error);
    ASSERT_TRUE(window_) << error;
    context_ = window_->CreateGlContext(&error);
    ASSERT_TRUE(context_) << error;
    ASSERT_NO_FATAL_FAILURE(MakeDevice({}));
    BackBufferWidth = kWidth;
    BackBufferHeight = kHeight;
    RenderTargetScaleCount = 3;
    renderContext_.sceneView = std::make_unique<DS_SceneView>();
    SetCurrentRenderContext(&renderContext_);
    document::SetFallbackRenderContext(&renderContext_);
    SetCurrentTimeContext(&timeContext_);
    Log().Clear();
  }

  void TearDown() override {
    documentResources_.reset();
    SetCurrentDocumentSlot(nullptr);
    SetCurrentTimeContext(nullptr);
    SetCurrentRenderContext(nullptr);
    document::SetFallbackRenderContext(nullptr);
    SetCurrentDevice(nullptr);
    device_.reset();
    context_.reset();
    window_.reset();
  }

  // Makes the device (again, with `options`) on the test's context and makes it current; what the old one made
  // must be gone.
  void MakeDevice(const platform::DeviceOptions& options) {
    SetCurrentDevice(nullptr);
    device_.reset();
    D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = kWidth;
    params.BackBufferHeight = kHeight;
    params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    std::string error;
    device_ = platform::Device::Create(*context_, params, &error, options);
    ASSERT_TRUE(device_) << error;
    SetCurrentDevice(device_.get());
  }

  // Loads a project from memory as the embedded reader does, and builds its slides.
  std::unique_ptr<DS_SlideShow_Light> LoadBuilt(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<DS_SlideShow_Light> document = LoadProjectFromMemory(bytes, documentResources_);
    for (const auto& slide : document->slides) slide->Build();
    return document;
  }

  // The opacity bytes of the fade quad's four vertices.
  static std::vector<int> FadeBytes(const DS_SlideShow_Light& document) {
    std::vector<int> bytes;
    if (!document.fadeQuad || !document.fadeQuad->vb) return bytes;
    void* data = nullptr;
    if (FAILED(document.fadeQuad->vb->Lock(0, 0, &data, D3DLOCK_READONLY))) return bytes;
    for (int i = 0; i < 4; ++i) {
      D3DCOLOR color;
      std::memcpy(&color, static_cast<const uint8_t*>(data) + i * 20 + 16, 4);
      bytes.push_back(static_cast<int>(color >> 24));
    }
    document.fadeQuad->vb->Unlock();
    return bytes;
  }

  // The back buffer's pixel at (x, y).
  D3DCOLOR Pixel(uint32_t x, uint32_t y) { return BackBufferPixels(*device_)[size_t{y} * kWidth + x]; }

  std::unique_ptr<platform::Window> window_;
  std::unique_ptr<platform::GlContext> context_;
  std::unique_ptr<platform::Device> device_;
  DS_RenderContext renderContext_;
  DS_TimeContext timeContext_;
  // The thread's current document, owned here as the player owns it; the loads replace it.
  std::unique_ptr<DS_DocResManager> documentResources_;
};

}  // namespace document_testing
