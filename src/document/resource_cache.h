#pragma once
// The resource cache: managed-pool textures and .X mesh buffers made from file records (FileBlob) of
// the document tables, from resource modules, from the program's own resources or from files, and the
// loaders of whole files and meshes behind it.
//
// Nothing here throws on missing input: a failed creation gives an empty texture or empty buffers,
// and a branch that caches keeps that empty result until its cache is destroyed (a module that could
// not be opened is tried again on the next request). Files are read only when they are regular files
// of at most platform::kMaxMediaFileBytes; paths named by a project never reach anything else.
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_blob.h"
#include "core/stored_bytes.h"
#include "document/loaded_image.h"
#include "platform/image/d3dx_image.h"
#include "platform/image/d3dx_texture.h"
#include "platform/math/d3dx_math.h"
#include "platform/module/modules.h"
#include "render/device_values.h"

// The buffers of a mesh: 32-byte vertices (position, normal, one texture coordinate; FVF 0x112) unless
// the caller asked for another stride, 16-bit indices, and the bounding sphere of the vertices.
struct MeshData {
  VertexBufferRef vertexBuffer;
  IndexBufferRef indexBuffer;
  uint32_t vertexCount = 0;
  uint32_t faceCount = 0;
  float radius = 0.0f;
  D3DXVECTOR3 center{0.0f, 0.0f, 0.0f};
};
using DS_MeshBuffers = MeshData;

// Reads the whole file into `bytes`; false, with `bytes` unchanged, when the path is not a readable
// regular file of at most platform::kMaxMediaFileBytes.
bool ReadFileBytes(const qvk_string& path, SharedBytes& bytes);

// A managed texture of one level made from picture bytes, D3DX_DEFAULT sizes (rounded up to powers of
// two): `filter` D3DX_FILTER_NONE puts the picture at the top left of a larger texture, other filters
// stretch it; `format` D3DFMT_UNKNOWN takes the picture's own. The result carries the picture's size;
// it has no texture when there is no device or the bytes are not a picture.
TextureInfo CreateManagedTexture(std::span<const uint8_t> bytes, DWORD filter, D3DFORMAT format = D3DFMT_UNKNOWN);
// The same from stored bytes, read for it (no texture when they cannot be read).
TextureInfo CreateManagedTextureFrom(const StoredBytes& bytes, DWORD filter, D3DFORMAT format = D3DFMT_UNKNOWN);
// The same in two steps, the slow part on worker threads: bytes that lie in the project file are read on a worker
// of their own, then decoded on another (platform::TextureFromFileAhead, started on the current device, on the GL
// thread, once the bytes are read: by whichever call waits for them or finds them read), then finished on the GL
// thread with the same result as CreateManagedTexture. The bytes read are held until it is finished or dropped;
// dropping it waits for its workers.
class TextureAhead {
 public:
  TextureAhead(StoredBytes bytes, DWORD filter, D3DFORMAT format);
  ~TextureAhead();
  TextureAhead(const TextureAhead&) = delete;
  TextureAhead& operator=(const TextureAhead&) = delete;

  // Waits at most `limit` for the workers: true once the bytes are read and decoded (finishing it then waits for
  // nothing), or could not be.
  bool WaitForWorker(std::chrono::milliseconds limit);
  // Waits at most `limit` for the bytes to be read: true once they are (or could not be).
  bool WaitForBytes(std::chrono::milliseconds limit) { return TakeBytes(limit); }
  // The bytes, waiting until they are read; empty when they could not be (Unreadable).
  std::span<const uint8_t> Bytes();
  // Whether the bytes could not be read: they lie in a file that no longer holds them (waits for the read).
  bool Unreadable();
  // The decoder, started when it was not (waiting until the bytes are read); null where there are no bytes.
  platform::TextureFromFileAhead* Decoder();
  // Whether no worker is at work for it any more (the bytes read, and the decoder, if started, done), so that
  // dropping it waits for nothing; nothing is started or waited for.
  bool WorkersDone() const;

 private:
  // Takes the bytes once read, waiting at most `limit` (without one, until they are); true once they are.
  bool TakeBytes(std::optional<std::chrono::milliseconds> limit);

  StoredBytes stored_;
  DWORD filter_;
  D3DFORMAT format_;
  std::future<std::optional<SharedBytes>> reading_;
  bool read_ = false;
  std::optional<SharedBytes> bytes_;  // once read: nothing when they could not be
  std::unique_ptr<platform::TextureFromFileAhead> decoder_;
};
std::unique_ptr<TextureAhead> StartManagedTexture(const StoredBytes& bytes, DWORD filter,
                                                  D3DFORMAT format = D3DFMT_UNKNOWN);
TextureInfo FinishManagedTexture(TextureAhead& ahead);

// Mesh buffers from .X data as D3DX makes them: cloned to position, normal and one texture coordinate
// (FVF 0x112, 32 bytes), normals recomputed, optimised (compacted, sorted by subset), 16-bit indices,
// `vertexStride` bytes per vertex (the first min(stride, 32) bytes of each come from the mesh, the
// rest is zero), and the bounding sphere. False, with `mesh` unchanged, when the data is not a mesh,
// needs 32-bit indices, or there is no device.
bool LoadXMeshFromMemory(std::span<const uint8_t> bytes, MeshData& mesh, uint32_t vertexStride);
// The same from stored bytes, read for it (false when they cannot be read).
bool LoadXMeshFrom(const StoredBytes& bytes, MeshData& mesh, uint32_t vertexStride);
bool LoadXMeshFromFile(const qvk_string& path, MeshData& mesh, uint32_t vertexStride);

class DS_ResourceCache {
 public:
  DS_ResourceCache() = default;
  // Releases what the maps hold; the process no longer has a current cache if it was this one.
  ~DS_ResourceCache();
  DS_ResourceCache(const DS_ResourceCache&) = delete;
  DS_ResourceCache& operator=(const DS_ResourceCache&) = delete;

  // The module of `moduleName`: a name met before gives its stored handle; the empty name gives the
  // null handle (the program's own resources); otherwise the module cache is asked and only a module
  // that opened is stored. False when the named module cannot be opened.
  bool FindModule(const qvk_string& moduleName, HMODULE& module);

  // The texture of a file record, with a reference added for the caller (see the .cpp for the order in
  // which its bytes are looked for).
  TextureInfo GetTexture(const FileBlob& blob);
  // For a record of a module's resource whose texture GetTexture has not made yet, the module's "DDS" resource it
  // would make it of (borrowed where the module holds it); nothing otherwise (made already, no such module or
  // resource, a record with a name).
  std::optional<StoredBytes> ModuleTextureBytes(const FileBlob& blob);
  // Keeps `made`, made ahead of those bytes as GetTexture would make it (D3DX_FILTER_TRIANGLE), as the texture
  // GetTexture answers for the record; without a texture, what GetTexture falls back on (the record's own bytes,
  // else the placeholder size). Nothing when GetTexture made it meanwhile.
  void KeepModuleTexture(const FileBlob& blob, TextureInfo made);
  // A new texture from bytes, never cached.
  TextureInfo CreateTextureFromMemory(std::span<const uint8_t> bytes);
  // The texture of the file the record names, cached by path.
  TextureInfo CreateTextureFromFile(const FileBlob& blob);
  // The program's own picture "DDS" 2 with a full mip chain, made on first use; a reference added.
  TextureRef GetBuiltInTexture();
  // The mesh of a file record, references added.
  MeshData GetMesh(const FileBlob& blob, uint32_t vertexStride);

  // Lets go of the textures made of records' own bytes (a module without the record's resource, or none) and of
  // files read by name that nothing holds but the cache: they grow with the project's records, where a module's
  // resources are bounded by the module. The document's resource manager calls it when a slide lets go of what it
  // held.
  void LetGoOfUnused();

  // How many entries each of the cache's tables holds, by the table's name.
  std::map<std::string, size_t> TableSizes() const;

 private:
  // A module resource's id as it is looked up (its low 16 bits): every id a record may store that names the same
  // resource is one key.
  static uint32_t LookedUpId(uint32_t id) { return id & 0xFFFF; }

  std::map<int, TextureRef> builtInTextures_;
  std::map<qvk_string, TextureInfo> fileTextures_;
  std::map<std::pair<HMODULE, uint32_t>, TextureInfo> moduleTextures_;
  // The textures of records' own bytes under a module's (module, id) that the module does not have.
  std::map<std::pair<HMODULE, uint32_t>, TextureInfo> recordTextures_;
  std::map<std::pair<qvk_string, uint32_t>, TextureInfo> missingModuleTextures_;
  std::map<std::pair<qvk_string, uint32_t>, std::vector<MeshData>> meshes_;
  std::map<qvk_string, HMODULE> modules_;
};

// The cache every resolution of the resource manager goes through: the one of the most recently
// constructed document resource manager; null when none is alive.
DS_ResourceCache* CurrentResourceCache();
void SetCurrentResourceCache(DS_ResourceCache* cache);
