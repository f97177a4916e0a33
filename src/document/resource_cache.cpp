#include "document/resource_cache.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "document/resource_module.h"
#include "platform/image/d3dx_texture.h"
#include "platform/mesh/d3dx_mesh.h"
#include "platform/mesh/mesh_ops.h"
#include "platform/module/file_bytes.h"
#include "render/d3d_helpers.h"

namespace {

DS_ResourceCache* currentCache = nullptr;

// The size recorded for a picture that could not be found anywhere, so that callers lay out a
// placeholder of a sane shape.
constexpr uint32_t kMissingWidth = 800;
constexpr uint32_t kMissingHeight = 600;

// The texture of a file record's own bytes; the placeholder size when it has none or they are not a
// picture.
TextureInfo FromBlobBytesOrPlaceholder(const FileBlob& blob) {
  TextureInfo info = CreateManagedTextureFrom(blob.data, D3DX_FILTER_TRIANGLE);
  if (!info.texture) info = TextureInfo::Of(nullptr, kMissingWidth, kMissingHeight);
  return info;
}

constexpr uint32_t kMeshVertexBytes = 32;  // position, normal, one texture coordinate

}  // namespace

// --- bytes and files ---

bool ReadFileBytes(const qvk_string& path, SharedBytes& bytes) {
  if (path.empty()) return false;
  auto read = platform::ReadRegularFile(platform::PathFromWide(path), platform::kMaxMediaFileBytes);
  if (!read) return false;
  bytes = SharedBytes::Adopt(std::move(*read));
  return true;
}

// --- textures ---

TextureAhead::TextureAhead(StoredBytes bytes, DWORD filter, D3DFORMAT format)
    : stored_(std::move(bytes)), filter_(filter), format_(format) {
  if (stored_.InFile()) {
    try {
      reading_ = std::async(std::launch::async, [bytes = stored_] { return bytes.Load(); });
    } catch (const std::system_error&) {
      // no thread: the bytes are read when they are first needed
    }
    return;
  }
  Decoder();
}

TextureAhead::~TextureAhead() = default;  // the workers' futures wait for them

bool TextureAhead::TakeBytes(std::optional<std::chrono::milliseconds> limit) {
  if (read_) return true;
  if (reading_.valid()) {
    if (limit && reading_.wait_for(*limit) != std::future_status::ready) return false;
    bytes_ = reading_.get();
  } else {
    bytes_ = stored_.Load();
  }
  read_ = true;
  return true;
}

bool TextureAhead::WaitForWorker(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  if (!TakeBytes(limit)) return false;
  platform::TextureFromFileAhead* decoder = Decoder();
  const auto left =
      std::max(std::chrono::steady_clock::duration::zero(), until - std::chrono::steady_clock::now());
  return decoder == nullptr || decoder->WaitForWorker(std::chrono::ceil<std::chrono::milliseconds>(left));
}

bool TextureAhead::WorkersDone() const {
  if (!read_ && reading_.valid() && reading_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    return false;
  return !decoder_ || decoder_->WaitForWorker(std::chrono::milliseconds(0));
}

std::span<const uint8_t> TextureAhead::Bytes() {
  TakeBytes(std::nullopt);
  return bytes_ ? bytes_->Span() : std::span<const uint8_t>();
}

bool TextureAhead::Unreadable() {
  TakeBytes(std::nullopt);
  return !bytes_;
}

platform::TextureFromFileAhead* TextureAhead::Decoder() {
  if (!decoder_) {
    const std::span<const uint8_t> bytes = Bytes();
    if (bytes.empty()) return nullptr;
    decoder_ =
        std::make_unique<platform::TextureFromFileAhead>(CurrentDevice(), bytes, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                                         format_, D3DPOOL_MANAGED, filter_, D3DX_FILTER_NONE, 0);
  }
  return decoder_.get();
}

std::unique_ptr<TextureAhead> StartManagedTexture(const StoredBytes& bytes, DWORD filter, D3DFORMAT format) {
  return std::make_unique<TextureAhead>(bytes, filter, format);
}

TextureInfo FinishManagedTexture(TextureAhead& ahead) {
  platform::TextureFromFileAhead* decoder = ahead.Decoder();
  D3DXIMAGE_INFO info;
  IDirect3DTexture9* texture = nullptr;
  if (decoder == nullptr || FAILED(decoder->Finish(&info, &texture)) || texture == nullptr) return {};
  return TextureInfo::Of(TextureRef::Adopt(texture), info.Width, info.Height);
}

TextureInfo CreateManagedTexture(std::span<const uint8_t> bytes, DWORD filter, D3DFORMAT format) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || bytes.empty()) return {};
  D3DXIMAGE_INFO info;
  IDirect3DTexture9* texture = nullptr;
  const HRESULT result = D3DXCreateTextureFromFileInMemoryEx(
      device, bytes.data(), static_cast<UINT>(bytes.size()), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, format,
      D3DPOOL_MANAGED, filter, D3DX_FILTER_NONE, 0, &info, nullptr, &texture);
  if (FAILED(result) || texture == nullptr) return {};
  return TextureInfo::Of(TextureRef::Adopt(texture), info.Width, info.Height);
}

TextureInfo CreateManagedTextureFrom(const StoredBytes& bytes, DWORD filter, D3DFORMAT format) {
  if (bytes.Empty() || CurrentDevice() == nullptr) return {};
  const std::optional<SharedBytes> loaded = bytes.Load();
  return loaded ? CreateManagedTexture(loaded->Span(), filter, format) : TextureInfo{};
}

DS_ResourceCache* CurrentResourceCache() {
  return currentCache;
}
void SetCurrentResourceCache(DS_ResourceCache* cache) {
  currentCache = cache;
}

DS_ResourceCache::~DS_ResourceCache() {
  if (currentCache == this) currentCache = nullptr;
}

bool DS_ResourceCache::FindModule(const qvk_string& moduleName, HMODULE& module) {
  if (const auto it = modules_.find(moduleName); it != modules_.end()) {
    module = it->second;
    return true;
  }
  if (moduleName.empty()) {
    module = nullptr;
    modules_.emplace(moduleName, nullptr);
    return true;
  }
  HMODULE loaded = LoadModuleCached(moduleName);
  if (loaded == nullptr) return false;
  modules_.emplace(moduleName, loaded);
  module = loaded;
  return true;
}

TextureInfo DS_ResourceCache::CreateTextureFromMemory(std::span<const uint8_t> bytes) {
  return CreateManagedTexture(bytes, D3DX_FILTER_TRIANGLE);
}

TextureInfo DS_ResourceCache::CreateTextureFromFile(const FileBlob& blob) {
  const auto [entry, inserted] = fileTextures_.try_emplace(blob.name);
  if (inserted) {
    SharedBytes bytes;
    if (ReadFileBytes(blob.name, bytes)) entry->second = CreateTextureFromMemory(bytes.Span());
  }
  return entry->second;  // the copy holds a reference of its own
}

// 1. A record with a name is a file: its own bytes make a new texture on every call; without bytes the
//    file of that name is read (once per path).
// 2. Otherwise the module is looked up. Found: the module's "DDS" resource with the id (its low 16 bits),
//    cached under (module, id); else the record's own bytes, cached under (module, the record's whole id) apart
//    from the module's.
// 3. A named module that cannot be opened: the record's own bytes, cached under (name, id).
// Where nothing gives a picture, the cached entry has no texture and the placeholder size. What is made of a
// record's own bytes or a file stays only while someone else holds it too (LetGoOfUnused).
TextureInfo DS_ResourceCache::GetTexture(const FileBlob& blob) {
  if (!blob.name.empty()) {
    if (!blob.Empty()) return CreateManagedTextureFrom(blob.data, D3DX_FILTER_TRIANGLE);
    return CreateTextureFromFile(blob);
  }
  HMODULE module = nullptr;
  if (FindModule(blob.moduleName, module)) {
    const std::pair<HMODULE, uint32_t> key{module, LookedUpId(blob.resourceId)};
    if (const auto made = moduleTextures_.find(key); made != moduleTextures_.end()) return made->second;
    const std::pair<HMODULE, uint32_t> recordKey{module, blob.resourceId};
    if (const auto made = recordTextures_.find(recordKey); made != recordTextures_.end()) return made->second;
    if (const auto resource = FindModuleResource(module, blob.resourceId, DdsResourceType())) {
      TextureInfo made = CreateTextureFromMemory(*resource);
      if (made.texture) return moduleTextures_.emplace(key, std::move(made)).first->second;
    }
    // the copy holds a reference of its own
    return recordTextures_.emplace(recordKey, FromBlobBytesOrPlaceholder(blob)).first->second;
  }
  const auto [entry, inserted] = missingModuleTextures_.try_emplace({blob.moduleName, blob.resourceId});
  if (inserted) entry->second = FromBlobBytesOrPlaceholder(blob);
  return entry->second;  // the copy holds a reference of its own
}

namespace {

// Whether only `info`'s cache entry holds its texture (or it has none).
bool HeldByTheCacheAlone(const TextureInfo& info) {
  if (!info.texture) return true;
  info.texture->AddRef();
  return info.texture->Release() == 1;
}

}  // namespace

void DS_ResourceCache::LetGoOfUnused() {
  const auto unused = [](const auto& entry) { return HeldByTheCacheAlone(entry.second); };
  std::erase_if(fileTextures_, unused);
  std::erase_if(recordTextures_, unused);
  std::erase_if(missingModuleTextures_, unused);
}

TextureRef DS_ResourceCache::GetBuiltInTexture() {
  constexpr int kBuiltInId = 2;
  const auto [entry, inserted] = builtInTextures_.try_emplace(kBuiltInId);
  if (inserted) LoadTextureFromResource(kBuiltInId, &entry->second, true);
  return entry->second;
}

// --- meshes ---

namespace {

constexpr DWORD kMeshFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// The buffers of a loaded mesh: cloned to the 32-byte format, normals recomputed, optimised, then
// copied into new managed buffers with `vertexStride` bytes per vertex.
bool CopyMeshBuffers(ID3DXMesh& loaded, ID3DXBuffer* adjacencyBuffer, MeshData& mesh, uint32_t vertexStride) {
  IDirect3DDevice9* device = CurrentDevice();
  platform::ComPtr<ID3DXMesh> clone;
  if (FAILED(loaded.CloneMeshFVF(D3DXMESH_SYSTEMMEM, kMeshFvf, device, &clone)) || !clone) return false;
  const DWORD* adjacency =
      adjacencyBuffer != nullptr ? static_cast<const DWORD*>(adjacencyBuffer->GetBufferPointer()) : nullptr;
  D3DXComputeNormals(clone.Get(), adjacency);
  clone->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, adjacency, nullptr,
                         nullptr, nullptr);
  const uint32_t vertexCount = clone->GetNumVertices();
  const uint32_t faceCount = clone->GetNumFaces();
  if (vertexCount == 0 || faceCount == 0 || (clone->GetOptions() & D3DXMESH_32BIT) != 0 ||
      uint64_t{vertexStride} * vertexCount > UINT32_MAX)
    return false;

  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  if (FAILED(device->CreateIndexBuffer(faceCount * 6, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                       &indexBuffer, nullptr)))
    return false;
  IndexBufferRef indices = IndexBufferRef::Adopt(indexBuffer);
  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  if (FAILED(device->CreateVertexBuffer(vertexStride * vertexCount, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED,
                                        &vertexBuffer, nullptr)))
    return false;
  VertexBufferRef vertices = VertexBufferRef::Adopt(vertexBuffer);

  void* from = nullptr;
  void* to = nullptr;
  if (FAILED(clone->LockIndexBuffer(D3DLOCK_READONLY, &from))) return false;
  const bool indicesCopied = SUCCEEDED(indices->Lock(0, 0, &to, 0)) && to != nullptr;
  if (indicesCopied) {
    std::memcpy(to, from, size_t{faceCount} * 6);
    indices->Unlock();
  }
  clone->UnlockIndexBuffer();
  if (!indicesCopied || FAILED(clone->LockVertexBuffer(D3DLOCK_READONLY, &from))) return false;
  // Each vertex gets the first min(stride, 32) bytes of its 32-byte form; a longer stride is zero-filled.
  const bool verticesCopied = SUCCEEDED(vertices->Lock(0, 0, &to, 0)) && to != nullptr;
  if (verticesCopied) {
    const uint32_t copied = std::min(vertexStride, kMeshVertexBytes);
    for (uint32_t v = 0; v < vertexCount; ++v) {
      uint8_t* target = static_cast<uint8_t*>(to) + size_t{v} * vertexStride;
      std::memcpy(target, static_cast<const uint8_t*>(from) + size_t{v} * kMeshVertexBytes, copied);
      if (vertexStride > copied) std::memset(target + copied, 0, vertexStride - copied);
    }
    vertices->Unlock();
  }
  MeshData result;
  if (verticesCopied)
    D3DXComputeBoundingSphere(static_cast<const D3DXVECTOR3*>(from), vertexCount, kMeshVertexBytes, &result.center,
                              &result.radius);
  clone->UnlockVertexBuffer();
  if (!verticesCopied) return false;

  result.vertexBuffer = std::move(vertices);
  result.indexBuffer = std::move(indices);
  result.vertexCount = vertexCount;
  result.faceCount = faceCount;
  mesh = std::move(result);
  return true;
}

}  // namespace

bool LoadXMeshFromMemory(std::span<const uint8_t> bytes, MeshData& mesh, uint32_t vertexStride) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || vertexStride == 0 || bytes.empty()) return false;
  platform::ComPtr<ID3DXBuffer> adjacency;
  platform::ComPtr<ID3DXMesh> loaded;
  if (FAILED(D3DXLoadMeshFromXInMemory(bytes.data(), static_cast<DWORD>(bytes.size()), D3DXMESH_SYSTEMMEM, device,
                                       &adjacency, nullptr, nullptr, nullptr, &loaded)) ||
      !loaded)
    return false;
  return CopyMeshBuffers(*loaded, adjacency.Get(), mesh, vertexStride);
}

bool LoadXMeshFrom(const StoredBytes& bytes, MeshData& mesh, uint32_t vertexStride) {
  if (bytes.Empty()) return false;
  const std::optional<SharedBytes> loaded = bytes.Load();
  return loaded && LoadXMeshFromMemory(loaded->Span(), mesh, vertexStride);
}

bool LoadXMeshFromFile(const qvk_string& path, MeshData& mesh, uint32_t vertexStride) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || vertexStride == 0) return false;
  platform::ComPtr<ID3DXBuffer> adjacency;
  platform::ComPtr<ID3DXMesh> loaded;
  if (FAILED(
          D3DXLoadMeshFromXW(path, D3DXMESH_SYSTEMMEM, device, &adjacency, nullptr, nullptr, nullptr, &loaded)) ||
      !loaded)
    return false;
  return CopyMeshBuffers(*loaded, adjacency.Get(), mesh, vertexStride);
}

// 1. A mesh loaded before for the record's (module, id) is shared.
// 2. A module that opens (the empty name: the program's own resources): its "DDS" resource with the
//    id, cached under (module name, id). When that gives no mesh, the record's own bytes, as a texture
//    falls back to them; those are the record's, so they are not cached. Without bytes the failure is
//    cached.
// 3. A named module that cannot be opened: the record's own bytes, else the file of its name; not
//    cached.
MeshData DS_ResourceCache::GetMesh(const FileBlob& blob, uint32_t vertexStride) {
  const std::pair<qvk_string, uint32_t> key{blob.moduleName, LookedUpId(blob.resourceId)};
  if (const auto it = meshes_.find(key); it != meshes_.end() && it->second.size() == 1) return it->second.front();
  MeshData mesh;
  HMODULE module = nullptr;
  if (FindModule(blob.moduleName, module)) {
    if (const auto resource = FindModuleResource(module, blob.resourceId, DdsResourceType()))
      LoadXMeshFromMemory(*resource, mesh, vertexStride);
    if (mesh.vertexCount == 0 && !blob.Empty()) {
      LoadXMeshFrom(blob.data, mesh, vertexStride);
      return mesh;
    }
    meshes_[key].push_back(mesh);
    return mesh;
  }
  if (!blob.Empty())
    LoadXMeshFrom(blob.data, mesh, vertexStride);
  else
    LoadXMeshFromFile(blob.name, mesh, vertexStride);
  return mesh;
}

std::optional<StoredBytes> DS_ResourceCache::ModuleTextureBytes(const FileBlob& blob) {
  HMODULE module = nullptr;
  if (!blob.name.empty() || !FindModule(blob.moduleName, module) ||
      moduleTextures_.contains({module, LookedUpId(blob.resourceId)}) ||
      recordTextures_.contains({module, blob.resourceId}))
    return std::nullopt;
  const auto resource = FindModuleResource(module, blob.resourceId, DdsResourceType());
  if (!resource) return std::nullopt;
  return StoredBytes::Borrowed(*resource);
}

void DS_ResourceCache::KeepModuleTexture(const FileBlob& blob, TextureInfo made) {
  HMODULE module = nullptr;
  if (!blob.name.empty() || !FindModule(blob.moduleName, module)) return;
  const std::pair<HMODULE, uint32_t> key{module, LookedUpId(blob.resourceId)}, recordKey{module, blob.resourceId};
  if (moduleTextures_.contains(key) || recordTextures_.contains(recordKey)) return;
  if (made.texture)
    moduleTextures_.emplace(key, std::move(made));
  else
    recordTextures_.emplace(recordKey, FromBlobBytesOrPlaceholder(blob));
}

std::map<std::string, size_t> DS_ResourceCache::TableSizes() const {
  return {{"builtInTextures", builtInTextures_.size()},
          {"fileTextures", fileTextures_.size()},
          {"moduleTextures", moduleTextures_.size()},
          {"recordTextures", recordTextures_.size()},
          {"missingModuleTextures", missingModuleTextures_.size()},
          {"meshes", meshes_.size()},
          {"modules", modules_.size()}};
}
