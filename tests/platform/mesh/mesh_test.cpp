/*
 * Runs .X meshes, held in memory as text or as binary tokens, through ReadXFile and checks what
 * comes out. One mesh is written twice, as a text literal and token by token through BinaryWriter,
 * and both forms go to the same list of expectations, so the two readings cannot drift apart
 * unnoticed. Broken, truncated and deeply nested input goes through the same entry point. The last
 * test feeds a mesh read this way to the normal and bounding sphere computations, then computes
 * normals for vertices built by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/mesh/mesh_ops.h"
#include "platform/mesh/x_file.h"

namespace {

using platform::ReadXFile;
using platform::XMeshData;

// A view, not a copy: the string has to outlive the call it is passed to. A temporary string as
// the argument does, since it lasts to the end of the full expression.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A quad (two triangles after the fan split) and a triangle, with two materials: the quad uses
// material 1 (textured), the triangle material 0. The frame moves everything up by 10.
const std::string kTextMesh = R"(xof 0303txt 0032
template Vector {
 <3D82AB5E-62DA-11cf-AB39-0020AF71E433>
 FLOAT x;
 FLOAT y;
 FLOAT z;
}

Material Shiny {
 1.0;0.0;0.0;1.0;;
 32.0;
 1.0;1.0;1.0;;
 0.0;0.0;0.25;;
}

Frame Root {
 FrameTransformMatrix {
  1.0,0.0,0.0,0.0,
  0.0,1.0,0.0,0.0,
  0.0,0.0,1.0,0.0,
  0.0,10.0,0.0,1.0;;
 }
 Mesh Shape {
  5;
  0.0;0.0;0.0;,
  0.0;1.0;0.0;,
  1.0;1.0;0.0;,
  1.0;0.0;0.0;,
  2.0;0.0;0.0;;
  2;
  4;0,1,2,3;,
  3;3,2,4;;
  MeshMaterialList {
   2;
   2;
   1,
   0;;
   { Shiny }
   Material {
    0.0;1.0;0.0;0.5;;
    8.0;
    0.5;0.5;0.5;;
    0.0;0.0;0.0;;
    TextureFilename { "leaf.png"; }
   }
  }
  MeshTextureCoords {
   5;
   0.0;1.0;,
   0.0;0.0;,
   1.0;0.0;,
   1.0;1.0;,
   2.0;1.0;;
  }
 }
}
)";

// The same mesh in the binary flavour, token by token.
class BinaryWriter {
 public:
  // Sixteen header bytes: the magic, version 0303, the flavour `bin ` and 0032, for 32-bit floats.
  BinaryWriter() { bytes_ = {'x', 'o', 'f', ' ', '0', '3', '0', '3', 'b', 'i', 'n', ' ', '0', '0', '3', '2'}; }
  BinaryWriter& Token(uint16_t t) { return Put(&t, 2); }
  BinaryWriter& Name(const std::string& n) {
    Token(1);
    const uint32_t length = static_cast<uint32_t>(n.size());
    Put(&length, 4);
    return Put(n.data(), n.size());
  }
  // Token 20 after the characters is the semicolon that the text form writes behind the quoted
  // name.
  BinaryWriter& String(const std::string& s) {
    Token(2);
    const uint32_t length = static_cast<uint32_t>(s.size());
    Put(&length, 4);
    Put(s.data(), s.size());
    return Token(20);
  }
  // One token and one count cover the whole run of values, so a list can span several members of
  // an object.
  BinaryWriter& Ints(std::vector<uint32_t> values) {
    Token(6);
    const uint32_t count = static_cast<uint32_t>(values.size());
    Put(&count, 4);
    return Put(values.data(), values.size() * 4);
  }
  BinaryWriter& Floats(std::vector<float> values) {
    Token(7);
    const uint32_t count = static_cast<uint32_t>(values.size());
    Put(&count, 4);
    return Put(values.data(), values.size() * 4);
  }
  BinaryWriter& Open() { return Token(10); }
  BinaryWriter& Close() { return Token(11); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  // Copies the bytes as they lie in memory, so numbers come out in the machine's byte order, which
  // must be little-endian to match the format. Returning *this is what lets the calls chain.
  BinaryWriter& Put(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    return *this;
  }
  std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> BinaryMesh() {
  BinaryWriter w;
  // A template definition, skipped by the reader: template Vector { <guid> FLOAT x; ... }
  w.Token(31).Name("Vector").Open().Token(5);
  for (int i = 0; i < 8; ++i) w.Token(0);  // the GUID's 16 bytes
  w.Token(42).Name("x").Token(20).Close();
  // Nested members are flattened: the eleven floats are the diffuse colour (4), the power (1), the
  // specular colour (3) and the emissive colour (3).
  w.Name("Material").Name("Shiny").Open().Floats({1, 0, 0, 1, 32, 1, 1, 1, 0, 0, 0.25f}).Close();
  w.Name("Frame").Name("Root").Open();
  w.Name("FrameTransformMatrix").Open().Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 10, 0, 1}).Close();
  w.Name("Mesh").Name("Shape").Open();
  w.Ints({5}).Floats({0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 2, 0, 0});
  // The face count and the faces share one list: 2 faces, then 4 corners 0 1 2 3, then 3 corners 3
  // 2 4. The reader has to stop and resume in the middle of a list.
  w.Ints({2, 4, 0, 1, 2, 3, 3, 3, 2, 4});
  w.Name("MeshMaterialList").Open().Ints({2, 2, 1, 0});
  // A name alone between braces refers to an object defined earlier, here the material written at
  // the top level.
  w.Open().Name("Shiny").Close();
  w.Name("Material").Open().Floats({0, 1, 0, 0.5f, 8, 0.5f, 0.5f, 0.5f, 0, 0, 0});
  w.Name("TextureFilename").Open().String("leaf.png").Close();
  w.Close().Close();
  w.Name("MeshTextureCoords").Open().Ints({5}).Floats({0, 1, 0, 0, 1, 0, 1, 1, 2, 1}).Close();
  w.Close().Close();
  return w.Bytes();
}

// ASSERT_* returns from the function it stands in, so a failure here ends these checks but not the
// calling test.
void ExpectTwoSubsetMesh(const XMeshData& mesh) {
  ASSERT_EQ(mesh.FaceCount(), 3u);  // the quad's fan of two, then the triangle
  EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 3, 2, 4}));
  // The material list has one index per face of the file; the quad's 1 is repeated for both its
  // triangles.
  EXPECT_EQ(mesh.attributes, (std::vector<uint32_t>{1, 1, 0}));
  ASSERT_EQ(mesh.vertices.size(), 5u);
  EXPECT_EQ(mesh.vertices[1].position, D3DXVECTOR3(0.0f, 11.0f, 0.0f));  // moved by the frame
  EXPECT_EQ(mesh.vertices[4].position, D3DXVECTOR3(2.0f, 10.0f, 0.0f));
  EXPECT_TRUE(mesh.hasTextureCoords);
  EXPECT_FALSE(mesh.hasNormals);
  EXPECT_EQ(mesh.vertices[4].u, 2.0f);
  EXPECT_EQ(mesh.vertices[4].v, 1.0f);

  ASSERT_EQ(mesh.materials.size(), 2u);
  const D3DMATERIAL9& shiny = mesh.materials[0].material;
  EXPECT_EQ(shiny.Diffuse.r, 1.0f);
  EXPECT_EQ(shiny.Power, 32.0f);
  EXPECT_EQ(shiny.Specular.g, 1.0f);
  EXPECT_EQ(shiny.Emissive.b, 0.25f);
  EXPECT_EQ(mesh.materials[0].textureFilename, "");
  const D3DMATERIAL9& leaf = mesh.materials[1].material;
  EXPECT_EQ(leaf.Diffuse.g, 1.0f);
  EXPECT_EQ(leaf.Diffuse.a, 0.5f);
  EXPECT_EQ(leaf.Power, 8.0f);
  EXPECT_EQ(mesh.materials[1].textureFilename, "leaf.png");
}

TEST(XFile, TextAndBinaryGiveTheSameTwoSubsetMesh) {
  std::string error;
  auto text = ReadXFile(Bytes(kTextMesh), &error);
  ASSERT_TRUE(text.has_value()) << error;
  ExpectTwoSubsetMesh(*text);

  const auto binary = BinaryMesh();
  auto fromBinary = ReadXFile(binary, &error);
  ASSERT_TRUE(fromBinary.has_value()) << error;
  ExpectTwoSubsetMesh(*fromBinary);
}

TEST(XFile, FileNormalsSplitVerticesTheyDifferAt) {
  // Two triangles share the edge 1-2 but carry different normals there: four vertices become six
  // (each shared position is used with two normals).
  const std::string file = R"(xof 0303txt 0032
Mesh {
 4;
 0;0;0;, 0;1;0;, 1;0;0;, 1;1;0;;
 2;
 3;0,1,2;,
 3;2,1,3;;
 MeshNormals {
  2;
  0;0;-1;, 0;0;1;;
  2;
  3;0,0,0;,
  3;1,1,1;;
 }
}
)";
  auto mesh = ReadXFile(Bytes(file));
  ASSERT_TRUE(mesh.has_value());
  EXPECT_TRUE(mesh->hasNormals);
  // The six are positions 0, 1 and 2 with the first normal and 2, 1 and 3 with the second.
  EXPECT_EQ(mesh->vertices.size(), 6u);
  // Goes through the index list, so the check holds whatever order the split vertices are numbered
  // in.
  EXPECT_EQ(mesh->vertices[mesh->indices[3]].normal, D3DXVECTOR3(0.0f, 0.0f, 1.0f));
  // Without a material list both faces fall to attribute 0.
  EXPECT_EQ(mesh->attributes, (std::vector<uint32_t>{0, 0}));
}

TEST(XFile, MalformedDataFailsCleanly) {
  const std::string header = "xof 0303txt 0032\n";
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"not .X", "PK\x03\x04 something else entirely"},
      {"compressed", "xof 0303tzip0032 ...."},
      {"no mesh", header + "Header { 1; 0; 1; }"},
      {"face index past the vertices", header + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,3;; }"},
      {"two-corner face", header + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 2;0,1;; }"},
      {"count far beyond the data", header + "Mesh { 4000000000; 0;0;0;; }"},
      {"negative count", header + "Mesh { -3; }"},
      {"material index past the list",
       header + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; 5;; } }"},
      {"unclosed object", header + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;"},
      {"unclosed string", header + "Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; TextureFilename { \"x.png"},
      {"not a number", header + "Mesh { 3; 0;zero;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }"},
      {"infinite number", header + "Mesh { 3; 0;1e999;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }"},
  };
  for (const auto& [what, file] : cases) {
    // A fresh string each time, so a message left from an earlier case cannot pass for this one's.
    std::string error;
    EXPECT_FALSE(ReadXFile(Bytes(file), &error).has_value()) << what;
    EXPECT_FALSE(error.empty()) << what;
  }
  // Deep nesting is refused rather than followed down the stack.
  std::string deep = header;
  for (int i = 0; i < 10000; ++i) deep += "Frame {";
  EXPECT_FALSE(ReadXFile(Bytes(deep)).has_value());
}

TEST(XFile, EveryTruncationFailsOrReadsWithinTheData) {
  const auto binary = BinaryMesh();
  const std::vector<uint8_t> text(kTextMesh.begin(), kTextMesh.end());
  for (const auto* file : {&binary, &text}) {
    for (size_t length = 0; length < file->size(); ++length) {
      // A copy of exactly the cut size, so that a read past the cut leaves the block, where a
      // memory checker can see it. The result is not checked, as a cut near the end may still
      // leave a whole mesh.
      const std::vector<uint8_t> cut(file->begin(), file->begin() + static_cast<ptrdiff_t>(length));
      (void)ReadXFile(cut);
    }
  }
  // Binary lists whose declared length runs past the end.
  BinaryWriter w;
  w.Name("Mesh").Open().Token(6);
  // As four-byte values this count makes 2^32 bytes, which wraps to 0 in 32 bits, so a length
  // check done in 32 bits would let it through. It is appended by hand because Ints() writes the
  // true count of its values.
  const uint32_t huge = 0x40000000;
  std::vector<uint8_t> bytes = w.Bytes();
  bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&huge), reinterpret_cast<const uint8_t*>(&huge) + 4);
  EXPECT_FALSE(ReadXFile(bytes).has_value());
}

TEST(MeshComputations, NormalsAndBoundingSphere) {
  // A flat square in the XY plane wound clockwise seen from -z: normals face the viewer (-z).
  auto mesh = ReadXFile(Bytes("xof 0303txt 0032\nMesh { 4; 0;0;0;, 0;2;0;, 2;2;0;, 2;0;0;; 1; 4;0,1,2,3;; }"));
  ASSERT_TRUE(mesh.has_value());
  platform::ComputeNormals(*mesh);
  for (const auto& v : mesh->vertices) EXPECT_EQ(v.normal, D3DXVECTOR3(0.0f, 0.0f, -1.0f));

  D3DXVECTOR3 center;
  float radius = 0;
  ASSERT_EQ(D3DXComputeBoundingSphere(&mesh->vertices[0].position, static_cast<DWORD>(mesh->vertices.size()),
                                      sizeof(platform::XVertex), &center, &radius),
            D3D_OK);
  EXPECT_EQ(center, D3DXVECTOR3(1.0f, 1.0f, 0.0f));  // the average of the corners
  EXPECT_FLOAT_EQ(radius, std::sqrt(2.0f));
  EXPECT_EQ(D3DXComputeBoundingSphere(nullptr, 1, 12, &center, &radius), D3DERR_INVALIDCALL);

  // A vertex no face uses gets a zero normal; faces meeting at an edge average their normals.
  std::vector<platform::XVertex> vertices(5);
  vertices[0].position = {0, 0, 0};
  vertices[1].position = {0, 1, 0};
  vertices[2].position = {1, 0, 0};
  vertices[3].position = {0, 0, 1};
  const uint16_t indices[] = {0, 1, 2, 0, 3, 1};  // one face toward -z, one toward -x
  platform::ComputeNormals(vertices.data(), 5, sizeof(platform::XVertex), offsetof(platform::XVertex, normal),
                           indices, false, 2);
  EXPECT_EQ(vertices[4].normal, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(vertices[2].normal, D3DXVECTOR3(0.0f, 0.0f, -1.0f));
  // Vertex 0 belongs to both faces: (0, 0, -1) + (-1, 0, 0) has length sqrt(2), so each part
  // becomes -0.7071.
  EXPECT_NEAR(vertices[0].normal.x, -0.70710677f, 1e-6f);
  EXPECT_NEAR(vertices[0].normal.z, -0.70710677f, 1e-6f);
}

}  // namespace
