#include "document/doc_res_manager.h"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "core/archive.h"
#include "core/string_helpers.h"
#include "document/resource_module.h"
#include "document/slide_budgets.h"
#include "platform/sys/termination_requests.h"
#include "render/context_slots.h"
#include "render/render_context.h"

namespace {

// Smallest stored entries, for the counts read from the record.
constexpr uint32_t kMinKeyedEntryBytes = 4 + 8 + 4;         // empty path, id, count
constexpr uint32_t kMinGuidImageBytes = 4 + 4 + 1 + 4 + 4;  // GUID text and name headers, flag, empty blob

// Size of the render-target sets of GUID images.
constexpr uint32_t kGuidTargetSize = 512;

// The texture of a file record through the process's current resource cache; nothing without one.
TextureInfo TextureThroughCurrentCache(const FileBlob& blob) {
  DS_ResourceCache* cache = CurrentResourceCache();
  return cache != nullptr ? cache->GetTexture(blob) : TextureInfo{};
}

// A link's path and id read as a table key.
FileLinkKey ReadKey(DS_IOF_Archive& archive) {
  FileLinkKey key;
  archive.stream->ReadWString(key.first);
  archive.stream->ReadInt64(key.second);
  return key;
}

// A u32 count, then that many f32 values.
std::vector<float> ReadFloatList(DS_IOF_Archive& archive) {
  std::vector<float> values;
  ReadCountedInto(archive, values, sizeof(float), [&archive] {
    float value = 0.0f;
    archive.stream->ReadFloat(value);
    return value;
  });
  return values;
}

// A count, then that many (key, value) entries from `readEntry`, each stored in `table`: replacing an
// entry of the same key, or with `keepExisting` leaving it. Stops when the stream fails; an entry whose
// read failed is not stored.
template <class Map, class ReadEntry>
void ReadKeyedEntries(DS_IOF_Archive& archive, Map& table, uint32_t minEntryBytes, bool keepExisting,
                      ReadEntry&& readEntry) {
  const uint32_t count = ReadCount(archive, minEntryBytes);
  for (uint32_t i = 0; i < count && !archive.stream->Failed(); ++i) {
    auto [key, value] = readEntry();
    if (archive.stream->Failed()) break;
    if (keepExisting)
      table.try_emplace(std::move(key), std::move(value));
    else
      table.insert_or_assign(std::move(key), std::move(value));
  }
}

// Makes `entry` the single texture of `blob`, made through the current resource cache; the blob
// becomes the key's file when the key has none.
void StoreSingleTexture(LinkTextures& entry, std::vector<FileBlob>& files, const FileBlob& blob) {
  if (files.empty()) files.push_back(blob);
  TextureInfo info = TextureThroughCurrentCache(blob);
  entry.textures.assign(1, std::move(info.texture));
  entry.width = info.width;
  entry.height = info.height;
  entry.aspect = info.aspect;
  entry.start = 0.0f;
}

// The texels of the top levels of `textures` (what a slide that holds them too takes).
template <class Textures>
uint64_t TexelsOf(const Textures& textures) {
  uint64_t texels = 0;
  for (const TextureRef& texture : textures) {
    D3DSURFACE_DESC desc;
    if (texture && SUCCEEDED(texture->GetLevelDesc(0, &desc))) texels += uint64_t{desc.Width} * desc.Height;
  }
  return texels;
}

// Makes the texture `ahead` decodes a part at a time (platform::TextureFromFileAhead::MakePart), waiting for what
// each part needs, until `enough` answers true after a part or while it waits: true once no part is left (or no
// bytes could be read, of which no texture is made).
bool MakeInParts(TextureAhead& ahead, const std::function<bool()>& enough) {
  // Bytes that lie in the project file are read on a worker first; the decoder starts once they are.
  while (!ahead.WaitForBytes(std::chrono::milliseconds(1))) {
    platform::EndOnTerminationRequest();
    if (enough()) return false;
  }
  platform::TextureFromFileAhead* texture = ahead.Decoder();
  if (texture == nullptr) return true;
  for (;;) {
    while (!texture->WaitForNextPart(std::chrono::milliseconds(1))) {
      platform::EndOnTerminationRequest();
      if (enough()) return false;
    }
    if (texture->MakePart()) return true;
    if (enough()) return false;
  }
}

// The frame durations and file records of the texture list `link` names (a module's "DDS" resource: u32 k, k f32,
// u32 n, n FileBlob records); false when the module has no such resource or it is no texture list. The module
// stays open for the process: the list's pictures are borrowed where they lie, never copied.
bool ReadTextureList(const DS_FileLink3& link, std::vector<float>& durations, std::vector<FileBlob>& blobs) {
  const auto resource = FindModuleResource(LoadModuleCached(link.path), link.ResourceId(), DdsResourceType());
  if (!resource) return false;
  ResourceBuffer buffer;
  buffer.SetMemory(*resource, true);
  DS_IOF_Archive archive(&buffer);
  durations = ReadFloatList(archive);
  archive.ReadFileBlobList(blobs);
  return !archive.stream->Failed();
}

// The texels of three targets of a GUID's render-target set.
constexpr uint64_t kGuidTargetTexels = uint64_t{3} * kGuidTargetSize * kGuidTargetSize;

// The record that names a module resource by id without bytes.
FileBlob ModuleResourceBlob(const DS_FileLink3& link) {
  FileBlob blob;
  blob.resourceId = static_cast<uint32_t>(link.id);
  blob.moduleName = link.path;
  return blob;
}

// The first technique of `names` that `effect` does not offer (null names are skipped); null when it offers
// them all.
bool OffersTechnique(ID3DXEffect& effect, std::string_view name) {
  for (UINT i = 0; i < effect.GetTechniqueCount(); ++i) {
    const char* technique = effect.GetTechniqueName(i);
    if (technique != nullptr && name == technique) return true;
  }
  return false;
}

// The first of `names` the effect does not offer (for alternatives, the last of them), or null.
const char* MissingTechnique(ID3DXEffect& effect, const std::vector<const char*>& names) {
  for (const char* name : names) {
    if (name == nullptr) continue;
    std::string_view rest(name);
    bool found = false;
    while (!found) {
      const size_t bar = rest.find('|');
      found = OffersTechnique(effect, rest.substr(0, bar));
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
    if (!found) return rest.data();
  }
  return nullptr;
}

// The name an effect's messages give its source: the stored file's name, or the module and the id.
std::string EffectSourceName(const DS_FileLink3& link) {
  if (link.IsModuleResource())
    return platform::Utf8FromUtf16(FileNameFromPath(link.path)) + " " + std::to_string(link.ResourceId());
  const qvk_string name = FileNameFromPath(link.path);
  return platform::Utf8FromUtf16(name.empty() ? link.path : name);
}

// The first error of a compiler's messages (their first line when none says "error").
std::string FirstError(const std::string& messages) {
  std::string first;
  size_t start = 0;
  while (start < messages.size()) {
    size_t end = messages.find('\n', start);
    if (end == std::string::npos) end = messages.size();
    const std::string line = messages.substr(start, end - start);
    if (first.empty()) first = line;
    if (line.find("error") != std::string::npos) return line;
    start = end + 1;
  }
  return first;
}

// A stored name in double quotes, as the lines on stderr show it. Built by appending: GCC 12 warns falsely
// (-Wrestrict) on `"\"" + std::string&&` inlined at -O3.
std::string QuotedPath(std::u16string_view name) {
  std::string text = "\"";
  text += platform::Utf8FromUtf16(name);
  text += '"';
  return text;
}

}  // namespace

std::string DS_DocResManager::LinkText(const DS_FileLink3& link) {
  std::string text = QuotedPath(link.path);
  if (link.IsModuleResource()) {
    text += ' ';
    text += std::to_string(link.ResourceId());
  }
  return text;
}

namespace {

platform::EffectReadying EffectReadyingFor(const EffectRequest& request) {
  return request.readiesOwnTechniques ? platform::EffectReadying::OnRequest
                                      : platform::EffectReadying::AllTechniques;
}

}  // namespace

std::u16string RecordClassName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
  std::free(demangled);
  return std::u16string(name.begin(), name.end());
}

// --- the current document ---

DS_DocResManager* CurrentDocument() {
  return dynamic_cast<DS_DocResManager*>(CurrentDocumentSlot());
}

DS_SceneFit& GetCurrentSceneFit() {
  if (DS_DocResManager* document = CurrentDocument()) return document->SceneFit();
  static DS_SceneFit noDocument;
  return noDocument;
}

// The scene point under the back-buffer point: what drawing does to a scene point undone through the
// current render context, its screen to view (the canvas fitted, scaled or letterboxed, into the screen),
// then the inverse of the camera's matrix while the camera is on, else of the scene matrix (neither in
// the direct fit mode). Without a render context, the place in the scene fit's fitted quad scaled to the
// scene picture.
D3DXVECTOR3 MapWindowToScene(float x, float y, float z) {
  if (const DS_RenderContext* context = CurrentRenderContext()) {
    D3DXMATRIX toScene = context->screenToView;
    if (context->fitMode != DS_RenderContext::kDirect) {
      D3DXMATRIX inverse;
      if (D3DXMatrixInverse(&inverse, nullptr, context->cameraOn ? &context->cameraMatrix : &context->sceneMatrix))
        D3DXMatrixMultiply(&toScene, &toScene, &inverse);
    }
    const D3DXVECTOR3 window(x, y, 0.0f);
    D3DXVECTOR3 scene;
    D3DXVec3TransformCoord(&scene, &window, &toScene);
    return {scene.x, scene.y, z};
  }
  const DS_SceneFit& fit = GetCurrentSceneFit();
  const float left = fit.fitted.c[0].x, right = fit.fitted.c[3].x;
  const float top = fit.fitted.c[1].y, bottom = fit.fitted.c[2].y;
  const float fx = right != left ? (x - left) / (right - left) : 0.0f;
  const float fy = bottom != top ? (y - top) / (bottom - top) : 0.0f;
  return {static_cast<float>(fit.imageWidth) * fx, static_cast<float>(fit.imageHeight) * fy, z};
}

// --- construction and destruction ---

DS_DocResManager::DS_DocResManager() : cache_(std::make_unique<DS_ResourceCache>()) {
  SetCurrentResourceCache(cache_.get());
}

DS_DocResManager::~DS_DocResManager() {
  // The decoders started ahead and those lent to a build read the image bytes and the device on threads of their
  // own: they go first (each waits for its thread), whatever ended the document (a termination request in the
  // first slide's build leaves lent images behind).
  preparedImages_.clear();
  lentImages_.clear();
  dropping_.clear();
  preparedTextures_.clear();
  preparedGuidImages_.clear();
  OnLostDevice();
  cache_.reset();
  meshes_.clear();
  renderTargetSets_.clear();
  effects_.clear();
  texturesByGuid_.clear();
  linkTextures_.clear();
  decodedImages_.clear();
  files_.clear();
  imageBytes_.clear();
  frameDurations_.clear();
  if (CurrentDocumentSlot() == static_cast<QVK_DocResManager*>(this)) SetCurrentDocumentSlot(nullptr);
}

// --- the record ---

void DS_DocResManager::Read(DS_IOF_Archive& archive, uint32_t version) {
  FileTable tableA;
  ReadFileTable(archive, tableA);
  ReadKeyedEntries(archive, frameDurations_, kMinKeyedEntryBytes, false, [&archive] {
    FileLinkKey key = ReadKey(archive);
    return std::pair<FileLinkKey, std::vector<float>>(std::move(key), ReadFloatList(archive));
  });
  ApplyFileTableA(tableA);
  if (version < 2) return;

  FileTable tableB;
  ReadFileTable(archive, tableB);
  for (auto& [key, blobs] : tableB) files_.try_emplace(key, std::move(blobs));
  if (version < 3) return;

  ReadGuidImages(archive);
  if (version < 4) return;

  ReadImageTable(archive);
}

void DS_DocResManager::ReadFileTable(DS_IOF_Archive& archive, FileTable& table) {
  ReadKeyedEntries(archive, table, kMinKeyedEntryBytes, false, [&archive] {
    FileLinkKey key = ReadKey(archive);
    std::vector<FileBlob> blobs;
    archive.ReadFileBlobList(blobs);
    return std::pair<FileLinkKey, std::vector<FileBlob>>(std::move(key), std::move(blobs));
  });
}

uint64_t DS_DocResManager::AppendTextures(LinkTextures& entry, const std::vector<FileBlob>& blobs, bool* lost,
                                          const std::vector<std::optional<TextureInfo>>* ahead) {
  // A blob may name a file or a module resource, whose size shows only once its texture is made: the
  // textures from the first that takes the entry past kMaxImageTexels (or the open slide past its texels)
  // are let go, and their slots stay empty.
  uint64_t texels = 0;
  size_t dropped = 0;
  for (size_t i = 0; i < blobs.size(); ++i) {
    const FileBlob& blob = blobs[i];
    const std::optional<TextureInfo>* madeAhead = ahead != nullptr && i < ahead->size() ? &(*ahead)[i] : nullptr;
    TextureInfo info = dropped != 0                         ? TextureInfo{}
                       : madeAhead != nullptr && *madeAhead ? **madeAhead
                                                            : TextureThroughCurrentCache(blob);
    if (!info.texture && lost != nullptr && !blob.data.Readable()) *lost = true;
    const uint64_t made = info.texture ? uint64_t{info.width} * info.height : 0;
    if (dropped != 0 || made > kMaxImageTexels - texels || !TakeSlideTexels(made)) {
      ++dropped;
      entry.textures.emplace_back();
      continue;
    }
    texels += made;
    entry.textures.push_back(std::move(info.texture));
    entry.width = info.width;
    entry.height = info.height;
    entry.aspect = info.aspect;
  }
  if (dropped != 0 && !blobs.empty()) ReportDroppedFrames(QuotedPath(blobs.front().name), dropped, blobs.size());
  return texels;
}

void DS_DocResManager::ReportDroppedFrames(const std::string& image, size_t dropped, size_t frames) {
  std::cerr << "Image " << image << ": " << dropped << " of its " << frames
            << " frames not made: their pictures would take more texture memory than an image (" << kMaxImageTexels
            << " texels) or a slide (" << kMaxTexelsPerSlide << ") is given\n";
}

// Every entry of table A, in key order: its blobs become the files of the key, each made into one texture of the
// key's link textures when a slide first asks for them; an entry of several blobs takes the frame durations
// stored under its key.
void DS_DocResManager::ApplyFileTableA(FileTable& table) {
  for (auto& [key, blobs] : table) {
    LinkTextures& entry = linkTextures_[key];
    entry.textures.clear();
    if (blobs.size() > 1) entry.durations = frameDurations_[key];
    files_[key] = std::move(blobs);
    filesMadeIntoTextures_.insert(key);
  }
  table.clear();
}

// GUID images, in GUID order: the bytes as the only frame of the image-bytes entry keyed by the GUID's braced
// text and id 0, made into a texture when first asked for (GetTextureByGuid). Name and flag are not used.
void DS_DocResManager::ReadGuidImages(DS_IOF_Archive& archive) {
  std::map<GUID, ByteBlob> staged;
  ReadKeyedEntries(archive, staged, kMinGuidImageBytes, false, [&archive] {
    DS_IOF_Virtual& in = *archive.stream;
    const GUID guid = ReadGuid(archive);
    qvk_string name;
    uint8_t flag = 0;
    ByteBlob blob;
    in.ReadWString(name);
    in.ReadUChar(flag);
    in.ReadByteBlob(blob);
    return std::pair<GUID, ByteBlob>(guid, std::move(blob));
  });
  for (auto& [guid, blob] : staged) {
    texturesByGuid_.erase(guid);
    guidImages_.insert(guid);
    ImageFrameBytes frame;
    frame.bytes = std::move(blob.data);
    imageBytes_[{platform::GuidToString(guid), 0}] = ImageFrameList{std::move(frame)};
  }
}

// The image table: each entry added to the image bytes (a key that is there already keeps its list).
void DS_DocResManager::ReadImageTable(DS_IOF_Archive& archive) {
  ReadKeyedEntries(archive, imageBytes_, kMinKeyedEntryBytes, true, [&archive] {
    FileLinkKey key = ReadKey(archive);
    ImageFrameList frames;
    ReadImageFrameRecords(archive, frames);
    return std::pair<FileLinkKey, ImageFrameList>(std::move(key), std::move(frames));
  });
}

// --- what the slides hold ---

template <class Key>
bool DS_DocResManager::Hold(std::map<Key, Held>& table, const Key& key, std::optional<uint64_t> made) {
  Held& held = table[key];
  if (made) {
    held.texels = *made;
    return held.holders.Hold(0);
  }
  return held.holders.Hold(held.texels);
}

void DS_DocResManager::LetGoOf(const SlideCounts& slide) {
  // Each table's entries that no one holds any more, with what goes with them.
  const auto sweep = [&slide](auto& table, auto&& letGo) {
    for (auto it = table.begin(); it != table.end();) {
      if (!it->second.holders.LetGo(slide)) {
        ++it;
        continue;
      }
      letGo(it->first);
      it = table.erase(it);
    }
  };
  // A picture still decoding goes without the GL thread waiting for its worker (DropDecoder).
  const auto dropStarted = [this](std::map<FileLinkKey, PreparedImage>& table, const FileLinkKey& key) {
    const auto started = table.find(key);
    if (started == table.end()) return;
    DropStarted(started->second);
    table.erase(started);
  };
  sweep(imagesHeld_, [this, &dropStarted](const FileLinkKey& key) {
    decodedImages_.erase(key);
    dropStarted(preparedImages_, key);
    dropStarted(lentImages_, key);
    if (bytesLoaded_.erase(key) != 0) imageBytes_.erase(key);
  });
  sweep(linkTexturesHeld_, [this](const FileLinkKey& key) {
    if (const auto started = preparedTextures_.find(key); started != preparedTextures_.end()) {
      DropDecoder(std::move(started->second.making));
      preparedTextures_.erase(started);
    }
    const auto entry = linkTextures_.find(key);
    if (entry == linkTextures_.end()) return;
    entry->second.textures.clear();
    entry->second.current = 0;
    entry->second.start = 0.0f;
  });
  // An old record's own pictures: the next build reads the record again and makes new links for them.
  sweep(ownPicturesHeld_, [this](const FileLinkKey& key) {
    files_.erase(key);
    filesMadeIntoTextures_.erase(key);
    lost_.erase(key);
    if (!linkTexturesHeld_.contains(key)) linkTextures_.erase(key);
  });
  sweep(texturesByGuidHeld_, [this](const GUID& guid) {
    texturesByGuid_.erase(guid);
    if (const auto started = preparedGuidImages_.find(guid); started != preparedGuidImages_.end()) {
      DropDecoder(std::move(started->second));
      preparedGuidImages_.erase(started);
    }
  });
  sweep(renderTargetSetsHeld_, [this](const GUID& guid) { renderTargetSets_.erase(guid); });
  // A mesh's buffers and an effect go with the last slide that used them; the pieces and objects that shared them
  // went before (the slide's objects go first).
  sweep(meshesHeld_, [this](const FileLinkKey& key) { meshes_.erase(key); });
  sweep(effectsHeld_, [this](const FileLinkKey& key) { effects_.erase(key); });
  cache_->LetGoOfUnused();
  DropFinishedDecodes();
}

DS_MeshBuffers& DS_DocResManager::MeshEntry(const FileLinkKey& key) {
  Hold(meshesHeld_, key);
  return meshes_[key];
}

// --- images ---

void QVK_DocResManagerTmp::LoadImageResource(const DS_FileLink3& link, ImageFrameList& frames) {
  if (link.IsModuleResource()) {
    // A module stays open for the process: its pictures are borrowed where they lie, never copied.
    const auto resource = FindModuleResource(LoadModuleCached(link.path), link.ResourceId(), DdsResourceType());
    if (!resource) return;
    if (IsImagePackage(*resource)) {
      ReadImagePackage(*resource, frames, true);
      return;
    }
    ImageFrameBytes frame;
    frame.bytes = StoredBytes::Borrowed(*resource);
    frames.push_back(std::move(frame));
    return;
  }
  if (link.GetExtension() == u".gif") return;
  SharedBytes bytes;
  if (!ReadFileBytes(link.path, bytes) || bytes.Size() <= 5) return;
  if (IsImagePackage(bytes.Span())) {
    ReadImagePackage(bytes.Span(), frames);
    return;
  }
  ImageFrameBytes frame;
  frame.bytes = std::move(bytes);
  frames.push_back(std::move(frame));
}

size_t DS_DocResManager::DecodeFrames(LoadedImage& image, const ImageFrameList& frames, bool dxt1, DWORD filter,
                                      TextureAhead* firstFrame, bool* lost,
                                      std::span<const std::unique_ptr<TextureAhead>> laterFrames) {
  // One frame at a time: its bytes read (when they lie in the project file), kept while it fits in the budgets by
  // the size its header gives (a frame whose header does not read costs nothing), made into its texture, then let
  // go.
  image.frames.clear();
  image.durations.clear();
  uint64_t texels = 0;
  size_t kept = 0;
  for (; kept < frames.size(); ++kept) {
    TextureAhead* const ahead =
        kept == 0 ? firstFrame : (kept - 1 < laterFrames.size() ? laterFrames[kept - 1].get() : nullptr);
    std::optional<SharedBytes> read;
    std::span<const uint8_t> bytes;
    if (ahead != nullptr) {
      bytes = ahead->Bytes();
      if (ahead->Unreadable() && lost != nullptr) *lost = true;
    } else if ((read = frames[kept].bytes.Load())) {
      bytes = read->Span();
    } else if (lost != nullptr) {
      *lost = true;
    }
    D3DXIMAGE_INFO info{};
    if (!bytes.empty() &&
        SUCCEEDED(D3DXGetImageInfoFromFileInMemory(bytes.data(), static_cast<UINT>(bytes.size()), &info))) {
      const uint64_t frameTexels = uint64_t{info.Width} * info.Height;
      if (frameTexels > kMaxImageTexels - texels || !TakeSlideTexels(frameTexels)) break;
      texels += frameTexels;
    }
    TextureInfo made = ahead != nullptr ? FinishManagedTexture(*ahead)
                                        : CreateManagedTexture(bytes, filter, dxt1 ? D3DFMT_DXT1 : D3DFMT_UNKNOWN);
    if (made.texture) {
      image.imageWidth = made.width;
      image.imageHeight = made.height;
    }
    image.durations.push_back(frames[kept].duration);
    image.frames.push_back(std::move(made.texture));
  }
  const size_t dropped = frames.size() - kept;
  // An image keeps at least its first slot: an image without frames is decoded again at every request.
  if (image.frames.empty() && !frames.empty()) {
    image.frames.emplace_back();
    image.durations.push_back(frames[0].duration);
  }
  // The texture size from the first frame that has a texture; without any, the header keeps its values.
  for (const TextureRef& frame : image.frames) {
    D3DSURFACE_DESC desc;
    if (!frame || FAILED(frame->GetLevelDesc(0, &desc)) || desc.Width == 0 || desc.Height == 0) continue;
    image.textureWidth = desc.Width;
    image.textureHeight = desc.Height;
    image.uScale = static_cast<float>(image.imageWidth) / static_cast<float>(desc.Width);
    image.vScale = static_cast<float>(image.imageHeight) / static_cast<float>(desc.Height);
    image.aspect = AspectOf(image.imageWidth, image.imageHeight);
    break;
  }
  if (filter != D3DX_FILTER_NONE) {
    image.uScale = 1.0f;
    image.vScale = 1.0f;
  }
  return dropped;
}

LoadedImage DS_DocResManager::GetImage(const DS_FileLink3& link, DWORD filter) {
  const FileLinkKey key = link.Key();
  LoadedImage& decoded = decodedImages_[key];
  if (!decoded.frames.empty()) {
    if (Hold(imagesHeld_, key)) return decoded;
    // A slide that has no room left for the picture gets it without frames, as a decode would.
    LoadedImage refused = decoded;
    refused.frames.clear();
    refused.durations.clear();
    return refused;
  }
  ImageFrameList& bytes = imageBytes_[key];
  if (bytes.empty()) {
    LoadImageResource(link, bytes);
    if (!bytes.empty()) bytesLoaded_.insert(key);
  }
  std::unique_ptr<TextureAhead> ahead;
  std::vector<std::unique_ptr<TextureAhead>> later;
  bool lendable = false;
  if (const auto prepared = preparedImages_.find(key); prepared != preparedImages_.end()) {
    if (prepared->second.filter == filter) {
      ahead = std::move(prepared->second.firstFrame);
      later = std::move(prepared->second.laterFrames);
    }
    lendable = prepared->second.lendable;
    // One asked with another filter: not that picture's texture.
    DropStarted(prepared->second);
    preparedImages_.erase(prepared);
  }
  // A picture of one frame decoding on its worker can be lent (prepared pictures are never ".gif").
  platform::TextureFromFileAhead* decoder =
      ahead && lendable && lendStandIns_ && bytes.size() == 1 ? ahead->Decoder() : nullptr;
  if (decoder != nullptr) {
    const D3DXIMAGE_INFO* info = decoder->FileInfo();
    UINT width = 0, height = 0;
    if (info != nullptr && info->Width != 0 && info->Height != 0 && decoder->TextureSize(&width, &height) &&
        width != 0 && height != 0) {
      if (platform::ComPtr<platform::Texture> standIn = decoder->MakeStandIn()) {
        // The image DecodeFrames will make of the finished texture.
        decoded.frames = {std::move(standIn)};
        decoded.durations = {bytes.front().duration};
        decoded.imageWidth = info->Width;
        decoded.imageHeight = info->Height;
        decoded.textureWidth = width;
        decoded.textureHeight = height;
        const bool stretched = filter != D3DX_FILTER_NONE;
        decoded.uScale = stretched ? 1.0f : static_cast<float>(info->Width) / static_cast<float>(width);
        decoded.vScale = stretched ? 1.0f : static_cast<float>(info->Height) / static_cast<float>(height);
        decoded.aspect = AspectOf(info->Width, info->Height);
        // The slide holds it now; its texels count once the picture is finished (FinishLentImages).
        Hold(imagesHeld_, key, 0);
        lentImages_[key] = {filter, std::move(ahead), OpenSlideCounts()};
        return decoded;
      }
    }
  }
  bool lost = false;
  if (const size_t dropped =
          DecodeFrames(decoded, bytes, link.GetExtension() == u".gif", filter, ahead.get(), &lost, later))
    ReportDroppedFrames(LinkText(link), dropped, bytes.size());
  // Frames past the image's texels were started for nothing.
  for (std::unique_ptr<TextureAhead>& frame : later) DropDecoder(std::move(frame));
  if (lost)
    lost_.insert(key);
  else
    lost_.erase(key);
  Hold(imagesHeld_, key, TexelsOf(decoded.frames));
  return decoded;
}

LoadedImage DS_DocResManager::GetImage(const DS_FileLink3& link, DWORD filter, std::u16string_view className) {
  LoadedImage image = GetImage(link, filter);
  ReportLostPicture(className, link);
  return image;
}

bool DS_DocResManager::FinishLentImages() {
  bool sameSizes = true;
  std::map<FileLinkKey, PreparedImage> lent;
  lent.swap(lentImages_);
  for (auto& [key, image] : lent) {
    // The whole texture is made once the worker has given back the picture's own planes: the memory of the first
    // frame drawn meanwhile and that of the texture are then never held beside them. A large photograph takes
    // a second or more: a request signal meanwhile ends the start here.
    while (!image.firstFrame->WaitForWorker(std::chrono::milliseconds(20))) platform::EndOnTerminationRequest();
    platform::EndOnTerminationRequest();
    // The picture counts in the texels of the slide it was lent to.
    const SlideBudgetScope counted(image.slide.lock());
    LoadedImage finished;
    const ImageFrameList& frames = imageBytes_[key];
    bool lost = false;
    if (const size_t dropped = DecodeFrames(finished, frames, false, image.filter, image.firstFrame.get(), &lost))
      ReportDroppedFrames(QuotedPath(key.first), dropped, frames.size());
    if (lost) lost_.insert(key);
    LoadedImage& decoded = decodedImages_[key];
    sameSizes = sameSizes && finished.imageWidth == decoded.imageWidth &&
                finished.imageHeight == decoded.imageHeight && finished.textureWidth == decoded.textureWidth &&
                finished.textureHeight == decoded.textureHeight && finished.uScale == decoded.uScale &&
                finished.vScale == decoded.vScale && finished.aspect == decoded.aspect;
    decoded = std::move(finished);
    imagesHeld_[key].texels = TexelsOf(decoded.frames);
  }
  return sameSizes;
}

bool DS_DocResManager::PrepareImage(const DS_FileLink3& link, DWORD filter) {
  const FileLinkKey key = link.Key();
  if (link.GetExtension() == u".gif" || preparedImages_.contains(key)) return false;
  if (const auto decoded = decodedImages_.find(key);
      decoded != decodedImages_.end() && !decoded->second.frames.empty())
    return false;
  // The bytes of a picture of a module or a file are read here, as GetImage would read them, and go with it.
  ImageFrameList& bytes = imageBytes_[key];
  if (bytes.empty()) {
    LoadImageResource(link, bytes);
    if (!bytes.empty()) bytesLoaded_.insert(key);
  }
  if (bytes.empty() || bytes.front().bytes.Empty()) return false;
  // Bytes that lie in the project file are read by a worker, then decoded by another.
  preparedImages_[key] = {filter, StartManagedTexture(bytes.front().bytes, filter), OpenSlideCounts()};
  Hold(imagesHeld_, key, 0);
  return true;
}

bool DS_DocResManager::IsImageDecoding(const DS_FileLink3& link, std::chrono::milliseconds wait) const {
  const auto prepared = preparedImages_.find(link.Key());
  return prepared != preparedImages_.end() && prepared->second.firstFrame &&
         !prepared->second.firstFrame->WaitForWorker(wait);
}

bool DS_DocResManager::MakePreparedImage(const DS_FileLink3& link, const std::function<bool()>& enough) {
  const FileLinkKey key = link.Key();
  const auto prepared = preparedImages_.find(key);
  if (prepared == preparedImages_.end() || !prepared->second.firstFrame) return true;
  PreparedImage& image = prepared->second;
  // A picture GetImage will lend is finished whole once the stand-in has served (FinishLentImages).
  if (lendStandIns_ && image.lendable) return true;
  // An animation's frames are made one after another, each read and decoded on the workers once the one before
  // is made, so that one frame's decoded planes are held at a time; GetImage finishes each in its place. The
  // frames past the image's texels are never started (DecodeFrames would not keep them).
  const auto stored = imageBytes_.find(key);
  const size_t frames = stored == imageBytes_.end() ? 1 : stored->second.size();
  for (;;) {
    if (image.framesMade == image.laterFrames.size() + 1) {
      const size_t next = image.framesMade;
      if (next >= frames || stored->second[next].bytes.Empty() || image.texelsMade >= kMaxImageTexels) return true;
      image.laterFrames.push_back(StartManagedTexture(stored->second[next].bytes, image.filter));
      if (enough()) return false;
    }
    TextureAhead& frame = image.framesMade == 0 ? *image.firstFrame : *image.laterFrames.back();
    if (!MakeInParts(frame, enough)) return false;
    ++image.framesMade;
    const platform::TextureFromFileAhead* decoder = frame.Decoder();
    if (const D3DXIMAGE_INFO* info = decoder != nullptr ? decoder->FileInfo() : nullptr)
      image.texelsMade += uint64_t{info->Width} * info->Height;
  }
}

bool DS_DocResManager::PrepareImageAhead(const DS_FileLink3& link, DWORD filter) {
  if (!PrepareImage(link, filter)) return false;
  preparedImages_[link.Key()].lendable = false;
  return true;
}

bool DS_DocResManager::IsAnyImageDecoding(std::chrono::milliseconds wait) const {
  // The workers run side by side: waiting for each in turn waits at most `wait` for the last.
  const auto until = std::chrono::steady_clock::now() + wait;
  const auto decoding = [until](TextureAhead* ahead) {
    const auto left =
        std::max(std::chrono::steady_clock::duration::zero(), until - std::chrono::steady_clock::now());
    return ahead != nullptr && !ahead->WaitForWorker(std::chrono::ceil<std::chrono::milliseconds>(left));
  };
  for (const auto& [key, image] : preparedImages_) {
    if (decoding(image.firstFrame.get())) return true;
  }
  for (const auto& [key, textures] : preparedTextures_) {
    if (decoding(textures.making.get())) return true;
  }
  for (const auto& [guid, image] : preparedGuidImages_) {
    if (decoding(image.get())) return true;
  }
  return false;
}

void DS_DocResManager::DropPreparedImages() {
  preparedImages_.clear();
  preparedTextures_.clear();
  preparedGuidImages_.clear();
}

bool DS_DocResManager::StartPreparedFrame(PreparedTextures& prepared) {
  DS_ResourceCache* cache = CurrentResourceCache();
  for (; prepared.next < prepared.blobs.size() && prepared.texels <= kMaxImageTexels; ++prepared.next) {
    const FileBlob& blob = prepared.blobs[prepared.next];
    // As the resource cache makes them (GetTexture): a named record's own bytes, stretched, made anew for each
    // request; a module's resource once for the process. A named record without bytes (a file read by its name)
    // is left to the request.
    std::optional<StoredBytes> bytes;
    if (!blob.name.empty() && !blob.Empty())
      bytes = blob.data;
    else if (blob.name.empty() && cache != nullptr)
      bytes = cache->ModuleTextureBytes(blob);
    if (!bytes) continue;
    prepared.making = StartManagedTexture(*bytes, D3DX_FILTER_TRIANGLE);
    return true;
  }
  return false;
}

bool DS_DocResManager::PrepareAhead(const PictureAhead& picture) {
  using Kind = PictureAhead::Kind;
  if (picture.kind == Kind::kImage) return PrepareImageAhead(picture.link, picture.filter);
  if (picture.kind == Kind::kGuidImage) {
    const GUID& guid = picture.guid;
    if (texturesByGuid_.contains(guid) && texturesByGuid_.at(guid)) return false;
    if (preparedGuidImages_.contains(guid)) return false;
    const auto frames = imageBytes_.find({platform::GuidToString(guid), 0});
    if (frames == imageBytes_.end() || frames->second.size() != 1 || frames->second.front().bytes.Empty())
      return false;
    preparedGuidImages_[guid] = StartManagedTexture(frames->second.front().bytes, GuidImageFilter(guid));
    Hold(texturesByGuidHeld_, guid, 0);
    return true;
  }
  const FileLinkKey key = picture.link.Key();
  if (preparedTextures_.contains(key)) return false;
  if (const auto made = linkTextures_.find(key); made != linkTextures_.end() && !made->second.textures.empty())
    return false;
  PreparedTextures prepared;
  if (picture.kind == Kind::kTextureList) {
    std::vector<float> durations;
    if (CurrentResourceCache() == nullptr || !ReadTextureList(picture.link, durations, prepared.blobs))
      return false;
  } else if (filesMadeIntoTextures_.contains(key)) {
    prepared.blobs = files_[key];
  } else if ((picture.link.IsModuleResource() || picture.link.path.empty()) && CurrentResourceCache()) {
    prepared.blobs = {ModuleResourceBlob(picture.link)};
  }
  prepared.made.resize(prepared.blobs.size());
  if (!StartPreparedFrame(prepared)) return false;
  preparedTextures_[key] = std::move(prepared);
  Hold(linkTexturesHeld_, key, 0);
  return true;
}

bool DS_DocResManager::MakePreparedAhead(const PictureAhead& picture, const std::function<bool()>& enough) {
  using Kind = PictureAhead::Kind;
  if (picture.kind == Kind::kImage) return MakePreparedImage(picture.link, enough);
  if (picture.kind == Kind::kGuidImage) {
    const auto prepared = preparedGuidImages_.find(picture.guid);
    return prepared == preparedGuidImages_.end() || MakeInParts(*prepared->second, enough);
  }
  const auto found = preparedTextures_.find(picture.link.Key());
  if (found == preparedTextures_.end()) return true;
  PreparedTextures& prepared = found->second;
  while (prepared.making) {
    if (!MakeInParts(*prepared.making, enough)) return false;
    // Nothing is left for the finish to write.
    TextureInfo made = FinishManagedTexture(*prepared.making);
    prepared.making.reset();
    prepared.texels += uint64_t{made.width} * made.height;
    const FileBlob& blob = prepared.blobs[prepared.next];
    if (blob.name.empty()) {
      if (DS_ResourceCache* cache = CurrentResourceCache()) cache->KeepModuleTexture(blob, std::move(made));
    } else {
      prepared.made[prepared.next] = std::move(made);
    }
    ++prepared.next;
    // The frames past the image's texels are never made (AppendTextures).
    if (!StartPreparedFrame(prepared)) return true;
    if (enough()) return false;
  }
  return true;
}

void DS_DocResManager::TakePreparedAhead(const PictureAhead& picture) {
  // No line here: the object's own request says the one for bytes the project file no longer holds, with its
  // class.
  switch (picture.kind) {
    case PictureAhead::Kind::kImage: GetImage(picture.link, picture.filter); break;
    case PictureAhead::Kind::kLinkTextures: LinkTexturesOf(picture.link); break;
    case PictureAhead::Kind::kTextureList: GetTextureList(picture.link); break;
    case PictureAhead::Kind::kGuidImage: GetTextureByGuid(picture.guid); break;
  }
}

void DS_DocResManager::DropDecoder(std::unique_ptr<TextureAhead> decoder) {
  if (decoder && !decoder->WorkersDone()) dropping_.push_back(std::move(decoder));
}

void DS_DocResManager::DropStarted(PreparedImage& image) {
  DropDecoder(std::move(image.firstFrame));
  for (std::unique_ptr<TextureAhead>& frame : image.laterFrames) DropDecoder(std::move(frame));
  image.laterFrames.clear();
}

void DS_DocResManager::DropFinishedDecodes(std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  std::erase_if(dropping_, [until](const std::unique_ptr<TextureAhead>& decoder) {
    while (!decoder->WorkersDone()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  });
}

bool DS_DocResManager::HoldsPicture(const DS_FileLink3& link) const {
  const FileLinkKey key = link.Key();
  const auto decoded = decodedImages_.find(key);
  return (decoded != decodedImages_.end() && !decoded->second.frames.empty()) || preparedImages_.contains(key) ||
         lentImages_.contains(key) || imagesHeld_.contains(key) || bytesLoaded_.contains(key);
}

LinkTextures DS_DocResManager::GetLinkTextures(const DS_FileLink3& link, std::u16string_view className) {
  LinkTextures textures = LinkTexturesOf(link);
  ReportLostPicture(className, link);
  return textures;
}

LinkTextures DS_DocResManager::LinkTexturesOf(const DS_FileLink3& link) {
  const FileLinkKey key = link.Key();
  LinkTextures& entry = linkTextures_[key];
  std::vector<FileBlob>& files = files_[key];
  if (!entry.textures.empty()) {
    if (Hold(linkTexturesHeld_, key)) return entry;
    LinkTextures refused = entry;
    refused.textures.clear();
    return refused;
  }
  // What was made ahead of the same files is taken (a module's picture, by the resource cache).
  std::optional<PreparedTextures> ahead;
  if (const auto prepared = preparedTextures_.find(key); prepared != preparedTextures_.end()) {
    ahead = std::move(prepared->second);
    preparedTextures_.erase(prepared);
  }
  if (filesMadeIntoTextures_.contains(key)) {
    bool lost = false;
    const bool sameFiles = ahead && ahead->made.size() == files.size();
    Hold(linkTexturesHeld_, key, AppendTextures(entry, files, &lost, sameFiles ? &ahead->made : nullptr));
    if (lost) lost_.insert(key);
  } else if ((link.IsModuleResource() || link.path.empty()) && CurrentResourceCache()) {
    // The resource cache keeps a module's pictures for the process: the slide takes no texels for them.
    StoreSingleTexture(entry, files, ModuleResourceBlob(link));
    Hold(linkTexturesHeld_, key, 0);
  }
  return entry;
}

LinkTextures DS_DocResManager::GetLinkTextures(const DS_FileLink3& link, const DS_FileLink3& own,
                                               std::u16string_view className) {
  LinkTextures textures = LinkTexturesOf(link);
  const bool any = std::any_of(textures.textures.begin(), textures.textures.end(),
                               [](const TextureRef& texture) { return texture.Get() != nullptr; });
  if (any) return textures;
  LinkTextures owned = link == own ? textures : LinkTexturesOf(own);
  if (!(link == own) && !className.empty() && owned.CurrentTexture() != nullptr) {
    ReportFallback(className, "picture", link, NoKindReason(link, "picture", !GetFileBytes(link).Empty()));
    return owned;
  }
  // Nothing stands in: bytes the project file no longer holds are said all the same.
  ReportLostPicture(className, link);
  if (!(link == own)) ReportLostPicture(className, own);
  return owned;
}

LinkTextures DS_DocResManager::GetTextureList(const DS_FileLink3& link) {
  const FileLinkKey key = link.Key();
  LinkTextures& entry = linkTextures_[key];
  if (!entry.textures.empty()) {
    if (Hold(linkTexturesHeld_, key)) return entry;
    LinkTextures refused = entry;
    refused.textures.clear();
    return refused;
  }
  std::optional<PreparedTextures> ahead;
  if (const auto prepared = preparedTextures_.find(key); prepared != preparedTextures_.end()) {
    ahead = std::move(prepared->second);
    preparedTextures_.erase(prepared);
  }
  if (!CurrentResourceCache()) return entry;
  std::vector<float> durations;
  std::vector<FileBlob> blobs;
  if (!ReadTextureList(link, durations, blobs)) return entry;
  entry.durations = std::move(durations);
  const bool sameFiles = ahead && ahead->made.size() == blobs.size();
  Hold(linkTexturesHeld_, key, AppendTextures(entry, blobs, nullptr, sameFiles ? &ahead->made : nullptr));
  files_[key] = std::move(blobs);
  return entry;
}

// --- effects ---

EffectRef DS_DocResManager::GetEffect(const DS_HLSLEffectFile& effectFile, const EffectRequest& request) {
  const FileLinkKey key = effectFile.Key();
  EffectRef& slot = effects_[key];
  // Why the link gives no effect, when it was made now and failed.
  std::string failure;
  if (!slot) {
    std::vector<FileBlob>& files = files_[key];
    if (files.empty()) files.push_back(ModuleResourceBlob(effectFile));
    FileBlob& source = files.back();
    const auto resource = FindModuleResource(LoadModuleCached(effectFile.path), effectFile.ResourceId(),
                                             platform::ResourceId(RT_RCDATA));
    // A module stays open for the process: its source is borrowed where it lies.
    if (resource) source.data = StoredBytes::Borrowed(*resource);
    slot.Reset();
    IDirect3DDevice9* device = CurrentDevice();
    const std::optional<SharedBytes> text = device != nullptr ? source.data.Load() : std::nullopt;
    if (device != nullptr && !source.Empty() && !text) {
      failure = StoredBytes::kLostReason;
      lost_.insert(key);
      // Without a class's own to stand in, this line is all the caller gets.
      if (request.className.empty()) ReportLostBytes("Effect " + LinkText(effectFile), "drawn without it");
    } else if (device != nullptr && !source.Empty()) {
      std::string errors;
      if (FAILED(platform::CreateEffect(device, text->Data(), text->Size(), &slot, &errors, {},
                                        EffectSourceName(effectFile), EffectReadyingFor(request)))) {
        failure = "it does not compile: " + FirstError(errors);
        // Without a class's own to stand in, the messages are all the caller gets.
        if (request.className.empty())
          std::cerr << "Effect " << LinkText(effectFile) << " cannot be made:\n" << errors;
      }
    } else if (device != nullptr) {
      failure = MissingReason(effectFile, "effect");
    }
    // Our own module's effects offer every name the program sets on them; what projects store is taken as it
    // is.
    if (slot && resource && IsOwnResourceModule(effectFile.path))
      slot->RequireDeclaredNames(platform::Utf8FromUtf16(FileNameFromPath(effectFile.path)) + " " +
                                 std::to_string(effectFile.ResourceId()));
    // A module's effect is kept, as the module's resources are; one of the project's source (or none) is held by
    // the slides that ask for it, as its pictures are.
    if (!(slot && resource)) Hold(effectsHeld_, key, 0);
  } else if (effectsHeld_.contains(key)) {
    Hold(effectsHeld_, key);
  }
  const char* missing = slot ? MissingTechnique(*slot, request.techniques) : nullptr;
  if (request.className.empty() || (slot && missing == nullptr)) {
    if (slot && !request.readiesOwnTechniques) slot->ReadyAllTechniques();
    return slot;
  }
  EffectRef& own = classEffects_[qvk_string(request.className)];
  if (!own) {
    HRSRC resource{};
    if (HMODULE module = LoadModuleCached(u"common_res.dll"))
      resource = FindResourceW(module, platform::ResourceId(request.className), platform::ResourceId(RT_RCDATA));
    IDirect3DDevice9* device = CurrentDevice();
    if (device != nullptr && resource)
      platform::CreateEffect(device, resource.data, resource.size, &own, nullptr, {},
                             platform::Utf8FromUtf16(request.className), EffectReadyingFor(request));
    // The class's own source is ours too.
    if (own) own->RequireDeclaredNames("common_res.dll " + platform::Utf8FromUtf16(request.className));
  }
  if (own) {
    if (missing != nullptr) failure = std::string("it has no technique \"") + missing + "\" that it draws with";
    ReportFallback(request.className, "effect", effectFile, failure, request.objectClass);
  }
  EffectRef& chosen = own ? own : slot;
  if (chosen && !request.readiesOwnTechniques) chosen->ReadyAllTechniques();
  return chosen;
}

// --- the class's own in place of a link ---

std::string DS_DocResManager::MissingReason(const DS_FileLink3& link, std::string_view kind) {
  if (!link.IsModuleResource()) return "the project holds no such file";
  if (LoadModuleCached(link.path) == nullptr) return "there is no module of that name";
  return "the module has no " + std::string(kind) + " " + std::to_string(link.ResourceId());
}

void DS_DocResManager::ReportFallback(std::u16string_view className, std::string_view kind,
                                      const DS_FileLink3& link, const std::string& reason,
                                      std::u16string_view objectClass) {
  if (link.path.empty() && link.id == 0) return;  // a link that names nothing: the class's own is its own
  const bool other = !objectClass.empty() && objectClass != className;
  const std::string own = other ? "the own " + std::string(kind) + " of " + platform::Utf8FromUtf16(className)
                                : "the class's own " + std::string(kind);
  std::string line = platform::Utf8FromUtf16(other ? objectClass : className) + ": " + std::string(kind) + " " +
                     LinkText(link) + ": " + reason + "; " + own + " is used";
  if (reportedFallbacks_.insert(line).second) std::cerr << line << "\n";
}

std::string DS_DocResManager::NoKindReason(const DS_FileLink3& link, std::string_view kind, bool found) const {
  if (BytesLost(link)) return StoredBytes::kLostReason;
  if (found) return "its bytes are no " + std::string(kind) + " it can read";
  return MissingReason(link, kind);
}

void DS_DocResManager::ReportLostBytes(const std::string& what, std::string_view instead) {
  std::string line = what;
  line += ": ";
  line += StoredBytes::kLostReason;
  line += "; ";
  line += instead;
  if (reportedFallbacks_.insert(line).second) std::cerr << line << "\n";
}

void DS_DocResManager::ReportMissingPicture(std::u16string_view className, const DS_FileLink3& link,
                                            std::string_view without) {
  if (link.path.empty() && link.id == 0) return;
  // GetImage keeps the bytes it found for the link (the document's, the module's or the file's).
  const auto stored = imageBytes_.find(link.Key());
  const bool hasBytes = stored != imageBytes_.end() && !stored->second.empty();
  const std::string line = (className.empty() ? "Picture " : platform::Utf8FromUtf16(className) + ": picture ") +
                           LinkText(link) + ": " + NoKindReason(link, "picture", hasBytes) + "; " +
                           std::string(without);
  if (reportedFallbacks_.insert(line).second) std::cerr << line << "\n";
}

void DS_DocResManager::ReportLostPicture(std::u16string_view className, const DS_FileLink3& link,
                                         std::string_view without) {
  if (BytesLost(link)) ReportMissingPicture(className, link, without);
}

void DS_DocResManager::ReportLostOwnBytes(std::u16string_view className, std::string_view kind,
                                          const StoredBytes& bytes, std::u16string_view name) {
  if (bytes.Empty() || bytes.Readable()) return;
  std::string what = className.empty() ? "" : platform::Utf8FromUtf16(className) + ": ";
  what += kind;
  what += " of its own";
  if (!name.empty()) what += " " + QuotedPath(name);
  ReportLostBytes(what, "drawn without it");
}

void DS_DocResManager::PrepareOwnEffects(IDirect3DDevice9& device) {
  HMODULE module = LoadModuleCached(u"common_res.dll");
  if (module == nullptr) return;
  for (const std::span<const uint8_t> source : module->AllOfType(platform::ResourceId(RT_RCDATA)))
    platform::PrepareEffectSource(device,
                                  std::string_view(reinterpret_cast<const char*>(source.data()), source.size()));
}

// --- GUID images ---

IDirect3DTexture9* DS_DocResManager::GetTextureByGuid(const GUID& guid) {
  if (const auto made = texturesByGuid_.find(guid); made != texturesByGuid_.end() && made->second)
    return Hold(texturesByGuidHeld_, guid) ? made->second.Get() : nullptr;
  // A GUID the document has no picture for leaves no entry in any table.
  const FileLinkKey key{platform::GuidToString(guid), 0};
  const auto stored = imageBytes_.find(key);
  if (stored == imageBytes_.end() || stored->second.size() != 1) return nullptr;
  const ImageFrameList& frames = stored->second;
  // Made once a slide asks, its texels counted in the slide's (a picture past them is not made). Bytes that lie
  // in the project file are read for it and let go once it is made.
  // A texture started ahead (PrepareAhead) is finished here, its bytes read and decoded on workers.
  std::unique_ptr<TextureAhead> ahead;
  if (const auto prepared = preparedGuidImages_.find(guid); prepared != preparedGuidImages_.end()) {
    ahead = std::move(prepared->second);
    preparedGuidImages_.erase(prepared);
  }
  const std::optional<SharedBytes> read = ahead ? std::nullopt : frames.front().bytes.Load();
  if (ahead ? ahead->Unreadable() : !read) {
    lost_.insert(key);
    ReportLostBytes("GUID image " + QuotedPath(key.first), "drawn without it");
    return nullptr;
  }
  const std::span<const uint8_t> bytes = ahead ? ahead->Bytes() : read->Span();
  D3DXIMAGE_INFO info{};
  if (bytes.empty() ||
      FAILED(D3DXGetImageInfoFromFileInMemory(bytes.data(), static_cast<UINT>(bytes.size()), &info)))
    return nullptr;
  const uint64_t texels = uint64_t{info.Width} * info.Height;
  if (texels > kMaxImageTexels || !TakeSlideTexels(texels)) {
    ReportDroppedFrames(QuotedPath(platform::GuidToString(guid)), 1, 1);
    return nullptr;
  }
  // Made ahead or now, with the same filter.
  TextureRef& slot = texturesByGuid_[guid];
  slot = ahead ? FinishManagedTexture(*ahead).texture : CreateManagedTexture(bytes, GuidImageFilter(guid)).texture;
  Hold(texturesByGuidHeld_, guid, texels);
  return slot.Get();
}

RenderTargetSet& DS_DocResManager::GetRenderTargetByGuid(const GUID& guid) {
  std::unique_ptr<RenderTargetSet>& set = renderTargetSets_[guid];
  if (!set) {
    set = std::make_unique<RenderTargetSet>();
    // The targets count in the slide's texels; the slide holds them whether or not they fit.
    TakeSlideTexels(kGuidTargetTexels);
    Hold(renderTargetSetsHeld_, guid, kGuidTargetTexels);
    set->RestoreFrom(GetTextureByGuid(guid), kGuidTargetSize, kGuidTargetSize);
  } else {
    // A slide that holds the targets holds the picture they are restored from after a reset too.
    Hold(renderTargetSetsHeld_, guid);
    GetTextureByGuid(guid);
  }
  return *set;
}

// --- the tables' sizes ---

std::map<std::string, size_t> DS_DocResManager::TableSizes() const {
  std::map<std::string, size_t> sizes = {
      {"imageBytes", imageBytes_.size()},
      {"bytesLoaded", bytesLoaded_.size()},
      {"lost", lost_.size()},
      {"decodedImages", decodedImages_.size()},
      {"preparedImages", preparedImages_.size()},
      {"lentImages", lentImages_.size()},
      {"dropping", dropping_.size()},
      {"preparedTextures", preparedTextures_.size()},
      {"preparedGuidImages", preparedGuidImages_.size()},
      {"imagesHeld", imagesHeld_.size()},
      {"files", files_.size()},
      {"linkTextures", linkTextures_.size()},
      {"linkTexturesHeld", linkTexturesHeld_.size()},
      {"filesMadeIntoTextures", filesMadeIntoTextures_.size()},
      {"ownPicturesHeld", ownPicturesHeld_.size()},
      {"frameDurations", frameDurations_.size()},
      {"effects", effects_.size()},
      {"classEffects", classEffects_.size()},
      {"reportedFallbacks", reportedFallbacks_.size()},
      {"texturesByGuid", texturesByGuid_.size()},
      {"texturesByGuidHeld", texturesByGuidHeld_.size()},
      {"guidImages", guidImages_.size()},
      {"renderTargetSets", renderTargetSets_.size()},
      {"renderTargetSetsHeld", renderTargetSetsHeld_.size()},
      {"meshes", meshes_.size()},
      {"meshesHeld", meshesHeld_.size()},
      {"effectsHeld", effectsHeld_.size()},
      {"losables", LosableCount()},
  };
  for (const auto& [name, size] : cache_->TableSizes()) sizes["cache." + name] = size;
  return sizes;
}

// --- links made by old records ---

DS_ImageFileLink DS_DocResManager::MakeImageLink(const FileBlob& blob) {
  return MakeImageLinkFromEntry({blob}, {});
}

DS_ImageFileLink DS_DocResManager::MakeImageLinkFromEntry(const std::vector<FileBlob>& blobs,
                                                          const std::vector<float>& durations) {
  if (blobs.empty()) return DS_ImageFileLink();
  DS_ImageFileLink link(blobs.front());
  // A record without a resource id has a picture of its own: its link takes the next number whose key no table of
  // the document holds, so that a table entry of the same name and number never stands in for it.
  if (blobs.front().resourceId == 0) {
    while (TablesHoldKey(link.Key())) link = DS_ImageFileLink(blobs.front());
  }
  const FileLinkKey key = link.Key();
  // Made when a slide first asks (GetLinkTextures), or ahead of the slide (PrepareAhead), as table A's files.
  std::vector<FileBlob>& files = files_[key];
  if (files.empty()) {
    files = blobs;
    filesMadeIntoTextures_.insert(key);
    linkTextures_[key].durations = durations;
    // Such a link is made anew each time the record is read: the slide that read it holds what is stored under it.
    if (blobs.front().resourceId == 0) Hold(ownPicturesHeld_, key, 0);
  }
  return link;
}

// --- device loss ---

void DS_DocResManager::OnLostDevice() {
  LoseLosables();
  for (auto& [key, effect] : effects_)
    if (effect) effect->OnLostDevice();
  for (auto& [name, effect] : classEffects_)
    if (effect) effect->OnLostDevice();
  for (auto& [guid, set] : renderTargetSets_) set->ReleaseTargets();
}

void DS_DocResManager::OnResetDevice() {
  ResetLosables();
  for (auto& [key, effect] : effects_)
    if (effect) effect->OnResetDevice();
  for (auto& [name, effect] : classEffects_)
    if (effect) effect->OnResetDevice();
  for (auto& [guid, set] : renderTargetSets_) {
    const auto texture = texturesByGuid_.find(guid);
    set->RestoreFrom(texture != texturesByGuid_.end() ? texture->second.Get() : nullptr, set->width, set->height);
  }
}

StoredBytes DS_DocResManager::GetFileBytes(const DS_FileLink3& link) {
  // A link the tables do not know leaves no entry behind.
  const auto found = files_.find(link.Key());
  if ((found == files_.end() || found->second.empty()) && link.IsModuleResource()) {
    FileBlob blob;
    blob.resourceId = link.ResourceId();
    blob.moduleName = link.path;
    return blob.LoadFromModule() ? blob.data : StoredBytes();
  }
  if (found == files_.end()) return {};
  for (const FileBlob& blob : found->second) {
    if (!blob.Empty()) return blob.data;
  }
  return {};
}

bool DS_DocResManager::TablesHoldKey(const FileLinkKey& key) const {
  return files_.contains(key) || imageBytes_.contains(key) || linkTextures_.contains(key) ||
         decodedImages_.contains(key) || frameDurations_.contains(key);
}

std::optional<SharedBytes> DS_DocResManager::LoadFileBytes(const DS_FileLink3& link) {
  const StoredBytes stored = GetFileBytes(link);
  if (stored.Empty()) return std::nullopt;
  std::optional<SharedBytes> bytes = stored.Load();
  if (!bytes) lost_.insert(link.Key());
  return bytes;
}
