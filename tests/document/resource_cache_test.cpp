// The resource cache and modules: where a file record's picture or mesh comes from, what is cached,
// the D3DX decoding rules the decoded images rely on, and the limits on what project paths may open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "document/resource_cache.h"
#include "resource_fixture.h"

namespace {

using resource_testing::Dds;
using resource_testing::ResourceTest;
using resource_testing::SolidPng;

// A one-triangle .X mesh in the text form.
const char kTriangleX[] =
    "xof 0303txt 0032\n"
    "Mesh {\n 3;\n 0.0;0.0;0.0;,\n 1.0;0.0;0.0;,\n 0.0;2.0;0.0;;\n 1;\n 3;0,1,2;;\n}\n";

std::vector<uint8_t> Bytes(const char* text) {
  return std::vector<uint8_t>(text, text + std::strlen(text));
}

FileBlob ModuleBlob(std::u16string module, uint32_t id) {
  FileBlob blob;
  blob.moduleName = std::move(module);
  blob.resourceId = id;
  return blob;
}

D3DSURFACE_DESC TopLevel(IDirect3DTexture9* texture) {
  D3DSURFACE_DESC desc{};
  EXPECT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
  return desc;
}

class ResourceCache : public ResourceTest {};

TEST_F(ResourceCache, FileRecordsWithNamesAreFiles) {
  DS_ResourceCache cache;
  FileBlob withBytes;
  withBytes.name = u"inline.png";
  withBytes.data = SolidPng(3, 2, 0xFF00FF00);
  const TextureInfo first = cache.GetTexture(withBytes);
  const TextureInfo again = cache.GetTexture(withBytes);
  ASSERT_TRUE(first.texture);
  EXPECT_NE(first.texture.Get(), again.texture.Get());  // bytes: a new texture every time
  EXPECT_EQ(first.width, 3u);
  EXPECT_EQ(first.height, 2u);
  EXPECT_FLOAT_EQ(first.aspect, 2.0f / 3.0f);

  const std::filesystem::path file = ModuleFolder() / "on_disk.png";
  {
    const auto png = SolidPng(5, 5, 0xFFFF0000);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  }
  FileBlob byName;
  byName.name = platform::WideFromPath(file);
  const TextureInfo fromFile = cache.GetTexture(byName);
  ASSERT_TRUE(fromFile.texture);
  EXPECT_EQ(fromFile.width, 5u);
  EXPECT_EQ(cache.GetTexture(byName).texture.Get(), fromFile.texture.Get());  // one texture per path
}

TEST_F(ResourceCache, ModuleResourcesCachedPerModuleAndId) {
  WriteModule("cache_pictures.dll", {Dds(7, SolidPng(8, 4, 0xFF0000FF))});
  DS_ResourceCache cache;
  const TextureInfo first = cache.GetTexture(ModuleBlob(u"cache_pictures.dll", 7));
  ASSERT_TRUE(first.texture);
  EXPECT_EQ(first.width, 8u);
  EXPECT_EQ(cache.GetTexture(ModuleBlob(u"cache_pictures.dll", 7)).texture.Get(), first.texture.Get());

  // An empty module name is the program's own resources ("DDS" 5 is the fallback background).
  const TextureInfo program = cache.GetTexture(ModuleBlob(u"", 5));
  ASSERT_TRUE(program.texture);
  EXPECT_EQ(program.width, 800u);
  EXPECT_EQ(program.height, 600u);

  // A module without the resource falls back on the record's own bytes.
  FileBlob withBytes = ModuleBlob(u"cache_pictures.dll", 8);
  withBytes.data = SolidPng(2, 2, 0xFFFFFFFF);
  EXPECT_EQ(cache.GetTexture(withBytes).width, 2u);
}

TEST_F(ResourceCache, MissingPicturesLeaveAPlaceholderSizeAndAreNotRetried) {
  DS_ResourceCache cache;
  // A module that cannot be opened, a module without the resource: no texture, 800 x 600, cached.
  for (const FileBlob& blob : {ModuleBlob(u"no_such_module.dll", 5), ModuleBlob(u"", 4242)}) {
    const TextureInfo info = cache.GetTexture(blob);
    EXPECT_FALSE(info.texture);
    EXPECT_EQ(info.width, 800u);
    EXPECT_EQ(info.height, 600u);
    EXPECT_FLOAT_EQ(info.aspect, 0.75f);
  }
  // Bytes the record carries serve when its module is missing.
  FileBlob withBytes = ModuleBlob(u"no_such_module.dll", 6);
  withBytes.data = SolidPng(4, 1, 0xFF123456);
  EXPECT_EQ(cache.GetTexture(withBytes).width, 4u);
}

TEST_F(ResourceCache, ModuleMissingOnceIsLoadedWhenItAppears) {
  DS_ResourceCache cache;
  HMODULE module = nullptr;
  EXPECT_FALSE(cache.FindModule(u"late_module.dll", module));
  WriteModule("late_module.dll", {Dds(1, SolidPng(2, 2, 0xFF000000))});
  ASSERT_TRUE(cache.FindModule(u"late_module.dll", module));
  EXPECT_NE(module, nullptr);
  HMODULE program = reinterpret_cast<HMODULE>(1);
  ASSERT_TRUE(cache.FindModule(u"", program));
  EXPECT_EQ(program, nullptr);
}

// File records of the archive that name a module resource fill their bytes through the module cache:
// "DDS" first, then raw data, then the program's own resources when the module is missing.
TEST_F(ResourceCache, FileRecordsLoadTheirBytesFromModules) {
  WriteModule("blob_source.dll", {Dds(3, {'d', 'd', 's'}), resource_testing::RawData(3, {'r', 'a', 'w'}),
                                  resource_testing::RawData(4, {'o', 'n', 'l', 'y'})});
  struct Case {
    std::u16string module;
    uint32_t id;
    bool found;
    std::string bytes;
  };
  const Case cases[] = {{u"blob_source.dll", 3, true, "dds"},
                        {u"blob_source.dll", 0x10004, true, "only"},  // the id's low 16 bits
                        {u"blob_source.dll", 9, false, "kept"},
                        {u"absent_blob_source.dll", 9, false, "kept"}};
  for (const Case& c : cases) {
    FileBlob blob = ModuleBlob(c.module, c.id);
    blob.data = {'k', 'e', 'p', 't'};
    EXPECT_EQ(blob.LoadFromModule(), c.found) << c.id;
    EXPECT_EQ(std::string(blob.data.Held().begin(), blob.data.Held().end()), c.bytes) << c.id;
  }
  FileBlob fallback = ModuleBlob(u"absent_blob_source.dll", 5);
  ASSERT_TRUE(fallback.LoadFromModule());
  EXPECT_EQ(CreateManagedTextureFrom(fallback.data, D3DX_FILTER_NONE).width, 800u);
}

TEST_F(ResourceCache, BuiltInTextureHasAFullChain) {
  DS_ResourceCache cache;
  const TextureRef texture = cache.GetBuiltInTexture();
  ASSERT_TRUE(texture);
  EXPECT_EQ(TopLevel(texture.Get()).Width, 512u);
  EXPECT_EQ(texture->GetLevelCount(), 10u);
  EXPECT_EQ(cache.GetBuiltInTexture().Get(), texture.Get());
}

// Decoding as D3DX does: power-of-two sizes, the picture's own format, padding or stretching.
TEST_F(ResourceCache, DecodingRules) {
  const auto rgba = SolidPng(3, 2, 0x80FF0000, 4);
  const auto rgb = SolidPng(3, 2, 0xFFFF0000, 3);
  struct Case {
    const std::vector<uint8_t>* bytes;
    DWORD filter;
    D3DFORMAT asked;
    D3DFORMAT format;
  };
  const Case cases[] = {{&rgba, D3DX_FILTER_NONE, D3DFMT_UNKNOWN, D3DFMT_A8R8G8B8},
                        {&rgb, D3DX_FILTER_TRIANGLE, D3DFMT_UNKNOWN, D3DFMT_X8R8G8B8},
                        {&rgba, D3DX_FILTER_NONE, D3DFMT_DXT1, D3DFMT_DXT1}};
  for (const Case& c : cases) {
    const TextureInfo info = CreateManagedTexture(*c.bytes, c.filter, c.asked);
    ASSERT_TRUE(info.texture);
    const D3DSURFACE_DESC desc = TopLevel(info.texture.Get());
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 2u);
    EXPECT_EQ(desc.Format, c.format);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(info.width, 3u);
  }
  EXPECT_FALSE(CreateManagedTexture(Bytes("GIF89a not a picture D3DX reads"), D3DX_FILTER_NONE).texture);
}

TEST_F(ResourceCache, MeshesFromModulesAndRecords) {
  WriteModule("cache_meshes.dll", {Dds(70, Bytes(kTriangleX))});
  DS_ResourceCache cache;
  const MeshData mesh = cache.GetMesh(ModuleBlob(u"cache_meshes.dll", 70), 32);
  ASSERT_TRUE(mesh.vertexBuffer);
  EXPECT_EQ(mesh.vertexCount, 3u);
  EXPECT_EQ(mesh.faceCount, 1u);
  EXPECT_NEAR(mesh.center.y, 2.0f / 3.0f, 1e-5f);
  EXPECT_EQ(cache.GetMesh(ModuleBlob(u"cache_meshes.dll", 70), 32).vertexBuffer.Get(), mesh.vertexBuffer.Get());

  // The same id among the program's resources is another mesh (the program has none under 70).
  EXPECT_FALSE(cache.GetMesh(ModuleBlob(u"", 70), 32).vertexBuffer);
  EXPECT_EQ(cache.GetMesh(ModuleBlob(u"cache_meshes.dll", 70), 32).vertexBuffer.Get(), mesh.vertexBuffer.Get());

  // A record whose module is missing loads from its bytes, every time.
  FileBlob inline_ = ModuleBlob(u"no_mesh_module.dll", 3);
  inline_.data = Bytes(kTriangleX);
  const MeshData first = cache.GetMesh(inline_, 32);
  ASSERT_TRUE(first.vertexBuffer);
  EXPECT_NE(cache.GetMesh(inline_, 32).vertexBuffer.Get(), first.vertexBuffer.Get());

  // A record stored under the empty module name (the program's own resources, which hold no mesh under its
  // id) loads from its bytes, as a texture does; a later record of that id without bytes still gets none.
  FileBlob stored = ModuleBlob(u"", 71);
  stored.data = Bytes(kTriangleX);
  const MeshData own = cache.GetMesh(stored, 32);
  ASSERT_TRUE(own.vertexBuffer);
  EXPECT_EQ(own.vertexCount, 3u);
  EXPECT_FALSE(cache.GetMesh(ModuleBlob(u"", 71), 32).vertexBuffer);
}

TEST_F(ResourceCache, MeshVerticesCutToANarrowerStride) {
  MeshData wide, narrow;
  ASSERT_TRUE(LoadXMeshFromMemory(Bytes(kTriangleX), wide, 32));
  ASSERT_TRUE(LoadXMeshFromMemory(Bytes(kTriangleX), narrow, 12));
  D3DVERTEXBUFFER_DESC desc;
  ASSERT_EQ(narrow.vertexBuffer->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Size, 36u);
  void* w = nullptr;
  void* n = nullptr;
  ASSERT_EQ(wide.vertexBuffer->Lock(0, 0, &w, D3DLOCK_READONLY), D3D_OK);
  ASSERT_EQ(narrow.vertexBuffer->Lock(0, 0, &n, D3DLOCK_READONLY), D3D_OK);
  for (int v = 0; v < 3; ++v)
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(w) + v * 32, static_cast<uint8_t*>(n) + v * 12, 12), 0);
  // Normals recomputed: the triangle lies in z = 0, so every normal is (0, 0, +-1).
  const float* normal = reinterpret_cast<const float*>(static_cast<uint8_t*>(w) + 12);
  EXPECT_FLOAT_EQ(std::abs(normal[2]), 1.0f);
  wide.vertexBuffer->Unlock();
  narrow.vertexBuffer->Unlock();
  MeshData untouched;
  EXPECT_FALSE(LoadXMeshFromMemory(Bytes("xof 0303txt 0032\nnot a mesh"), untouched, 32));
  EXPECT_FALSE(untouched.vertexBuffer);
}

// Paths that a project names are read only when they are regular files.
TEST(ResourceFiles, OnlyRegularFilesAreRead) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  const std::filesystem::path fifo = folder / ("tessaroll_fifo_" + std::to_string(::getpid()));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path regular = folder / ("tessaroll_file_" + std::to_string(::getpid()));
  std::ofstream(regular, std::ios::binary) << "abcdef";

  SharedBytes bytes;
  for (const char* path : {"/dev/zero", "/tmp", "", "/no/such/file"})
    EXPECT_FALSE(ReadFileBytes(platform::Utf16FromUtf8(path), bytes)) << path;
  EXPECT_FALSE(ReadFileBytes(platform::WideFromPath(fifo), bytes));
  EXPECT_TRUE(bytes.Empty());
  ASSERT_TRUE(ReadFileBytes(platform::WideFromPath(regular), bytes));
  EXPECT_EQ(std::string(bytes.Span().begin(), bytes.Span().end()), "abcdef");
  std::filesystem::remove(fifo);
  std::filesystem::remove(regular);
}

}  // namespace
