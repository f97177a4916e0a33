/*
 * Turns the bytes of a .X file into one triangle mesh. ReadXFile checks the 16-byte header and
 * starts a Parser, which pulls tokens from a Lexer one at a time and descends recursively through
 * frames, meshes and materials. Frames pass their accumulated transform down to what they hold. A
 * mesh is gathered whole into a RawMesh and then appended to the shared output, because its
 * normals, texture coordinates and materials may come in any order. A failure travels up as false,
 * with the first message kept. Named materials must come before references to them, since the
 * lookup happens as the reference is read.
 */
#include "platform/mesh/x_file.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

namespace platform {
namespace {

// End is the plain end of the data, which the parser accepts at the top level alone; Error is data
// the lexer cannot read.
enum class Kind { Name, String, Number, Guid, Open, Close, Template, End, Error };

struct Token {
  Token(Kind k = Kind::End, std::string t = {}, double n = 0.0) : kind(k), text(std::move(t)), number(n) {}
  Kind kind;
  std::string text;
  // A double holds any 32-bit integer exactly, so counts and indices lose nothing by sharing this
  // field with coordinates.
  double number;
};

// Turns either flavour of .X data into one token stream. Separators (commas, semicolons) carry no
// meaning for the reader, which goes by the counts the data declares, so both flavours drop them.
class Lexer {
 public:
  // Starts past the 16-byte header. The caller must have checked that those bytes exist, or
  // Remaining would wrap around to a huge value.
  Lexer(std::span<const uint8_t> bytes, bool binary, bool doubles)
      : bytes_(bytes), at_(16), binary_(binary), doubles_(doubles) {}

  size_t Remaining() const { return bytes_.size() - at_; }

  Token Next() { return binary_ ? NextBinary() : NextText(); }

 private:
  static bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }
  static bool IsDelimiter(uint8_t c) { return IsSpace(c) || std::strchr("{};,<>\"", c) != nullptr; }

  // Skips blanks, separators and comments, then decides by the first character what kind of token
  // follows.
  Token NextText() {
    while (at_ < bytes_.size()) {
      const uint8_t c = bytes_[at_];
      if (IsSpace(c) || c == ',' || c == ';') {
        ++at_;
      } else if (c == '#' || (c == '/' && at_ + 1 < bytes_.size() && bytes_[at_ + 1] == '/')) {
        while (at_ < bytes_.size() && bytes_[at_] != '\n') ++at_;
      } else {
        break;
      }
    }
    if (at_ >= bytes_.size()) return {Kind::End};
    const uint8_t c = bytes_[at_];
    if (c == '{') return ++at_, Token{Kind::Open};
    if (c == '}') return ++at_, Token{Kind::Close};
    // The text runs to the closing mark, with no escape characters, and at_ ends past that mark.
    // If the data ends first, the token is an error.
    if (c == '<' || c == '"') {
      const uint8_t close = c == '<' ? '>' : '"';
      const size_t start = ++at_;
      while (at_ < bytes_.size() && bytes_[at_] != close) ++at_;
      if (at_ >= bytes_.size()) return {Kind::Error};
      Token t{c == '<' ? Kind::Guid : Kind::String, std::string(bytes_.begin() + start, bytes_.begin() + at_)};
      ++at_;
      return t;
    }
    const size_t start = at_;
    while (at_ < bytes_.size() && !IsDelimiter(bytes_[at_])) ++at_;
    std::string word(bytes_.begin() + start, bytes_.begin() + at_);
    // A word that starts like a number must be one to its last character: "1.5" passes, while
    // "1.5x" and the overflowing "1e999" are errors.
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
      if (word.size() > 64) return {Kind::Error};
      char* end = nullptr;
      const double value = std::strtod(word.c_str(), &end);
      if (end != word.c_str() + word.size() || !std::isfinite(value)) return {Kind::Error};
      return {Kind::Number, {}, value};
    }
    if (word == "template") return {Kind::Template};
    return {Kind::Name, std::move(word)};
  }

  bool Read(void* out, size_t size) {
    if (size > Remaining()) return false;
    std::memcpy(out, &bytes_[at_], size);
    at_ += size;
    return true;
  }

  // Answers one token per call. A list is opened once and then handed out number by number over
  // the following calls, so the parser sees the same stream as from text.
  Token NextBinary() {
    for (;;) {
      if (listLeft_ > 0) {
        --listLeft_;
        if (!listFloat_) {
          uint32_t v = 0;
          if (!Read(&v, 4)) return {Kind::Error};
          return {Kind::Number, {}, static_cast<double>(v)};
        }
        if (doubles_) {
          double v = 0;
          if (!Read(&v, 8) || !std::isfinite(v)) return {Kind::Error};
          return {Kind::Number, {}, v};
        }
        float v = 0;
        if (!Read(&v, 4) || !std::isfinite(v)) return {Kind::Error};
        return {Kind::Number, {}, static_cast<double>(v)};
      }
      // Tested after the list branch, so data that ends inside a list is an error and not a normal
      // end.
      if (Remaining() == 0) return {Kind::End};
      uint16_t token = 0;
      if (!Read(&token, 2)) return {Kind::Error};
      switch (token) {
        case 1:    // name
        case 2: {  // string, then its terminating separator token
          uint32_t length = 0;
          if (!Read(&length, 4) || length > Remaining()) return {Kind::Error};
          Token t{token == 1 ? Kind::Name : Kind::String,
                  std::string(bytes_.begin() + at_, bytes_.begin() + at_ + length)};
          at_ += length;
          // The separator is part of the string record and is stepped over unread; a string at the
          // very end of the data may lack it.
          if (token == 2 && Remaining() >= 2) at_ += 2;
          return t;
        }
        case 3: {  // integer
          uint32_t v = 0;
          if (!Read(&v, 4)) return {Kind::Error};
          // Integers are unsigned, so a stored -1 arrives as 4294967295 and fails the later range
          // checks.
          return {Kind::Number, {}, static_cast<double>(v)};
        }
        case 5: {  // GUID
          uint8_t guid[16];
          if (!Read(guid, 16)) return {Kind::Error};
          // The bytes are dropped because the parser skips GUIDs without looking at them.
          return {Kind::Guid};
        }
        case 6:    // integer list
        case 7: {  // float list
          uint32_t count = 0;
          if (!Read(&count, 4)) return {Kind::Error};
          const size_t itemBytes = token == 6 ? 4 : (doubles_ ? 8 : 4);
          // Dividing what is left avoids the overflow that multiplying the count could cause. With
          // 40 bytes left, a list of 4-byte items may hold at most 10.
          if (count > Remaining() / itemBytes) return {Kind::Error};
          listLeft_ = count;
          listFloat_ = token == 7;
          // Goes back to the list branch for the first item; an empty list falls through to the
          // next token.
          continue;
        }
        case 10: return {Kind::Open};
        case 11: return {Kind::Close};
        case 31: return {Kind::Template};
        default:
          // Punctuation (12-20) and the type keywords of template definitions (40-53).
          if ((token >= 12 && token <= 20) || (token >= 40 && token <= 53)) continue;
          return {Kind::Error};
      }
    }
  }

  std::span<const uint8_t> bytes_;
  size_t at_;
  bool binary_;
  bool doubles_;
  uint32_t listLeft_ = 0;
  bool listFloat_ = false;
};

// One Mesh object as stored.
struct RawMesh {
  std::vector<D3DXVECTOR3> positions;
  std::vector<std::vector<uint32_t>> faces;
  std::vector<D3DXVECTOR3> normals;
  // Runs parallel to faces: normalFaces[f][i] is the normal of the corner faces[f][i], as an index
  // into normals.
  std::vector<std::vector<uint32_t>> normalFaces;
  // One pair per position, not per face corner.
  std::vector<std::pair<float, float>> uvs;
  std::vector<uint32_t> faceMaterials;
  std::vector<XMaterial> materials;
};

// Nested objects are read by recursion, so this bounds the call stack that a file can use up.
// SkipBody counts braces in a loop and needs no such limit.
constexpr int kMaxDepth = 64;

XMaterial DefaultMaterial() {
  XMaterial m;
  m.material.Diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
  return m;
}

class Parser {
 public:
  Parser(std::span<const uint8_t> bytes, bool binary, bool doubles) : lexer_(bytes, binary, doubles) {
    D3DXMatrixIdentity(&identity_);
  }

  bool Run(XMeshData& out) {
    out_ = &out;
    for (;;) {
      Token t = Take();
      if (t.kind == Kind::End) break;
      if (t.kind == Kind::Template) {
        if (!SkipTemplate()) return false;
        continue;
      }
      if (t.kind != Kind::Name) return Fail("unexpected token at the top level");
      if (!DataObject(t.text, identity_, 0, nullptr)) return false;
    }
    // Attributes grow by one with each triangle, so an empty list means that no mesh gave a face.
    if (out.attributes.empty()) return Fail("no mesh with faces");
    return true;
  }

  const std::string& Error() const { return error_; }

 private:
  // Keeps the first message, which comes from the place nearest the trouble; callers further out
  // can fail again without hiding it. Returning false lets a check fail in one statement.
  bool Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
  }

  Token Take() {
    if (peeked_) {
      peeked_ = false;
      return std::move(peek_);
    }
    return lexer_.Next();
  }

  // Reads one token ahead and holds it. Take hands out the held token before it asks the lexer for
  // another, which keeps the order.
  const Token& Peek() {
    if (!peeked_) {
      peek_ = lexer_.Next();
      peeked_ = true;
    }
    return peek_;
  }

  bool Number(double& value) {
    Token t = Take();
    if (t.kind != Kind::Number) return Fail("number expected");
    value = t.number;
    return true;
  }

  bool Float(float& value) {
    double d = 0;
    if (!Number(d)) return false;
    value = static_cast<float>(d);
    return true;
  }

  // A count of items that each take at least one byte of what is left.
  bool Count(uint32_t& value) {
    double d = 0;
    if (!Number(d)) return false;
    // Keeps the resize that usually follows in proportion to the data. With 100 bytes left after
    // the number, 101 passes and 102 fails. Fractions and negative values are refused before the
    // cast to an unsigned type.
    if (d < 0 || d != std::floor(d) || d > static_cast<double>(lexer_.Remaining()) + 1) {
      return Fail("count out of range");
    }
    value = static_cast<uint32_t>(d);
    return true;
  }

  bool Vector(D3DXVECTOR3& v) { return Float(v.x) && Float(v.y) && Float(v.z); }

  bool Expect(Kind kind, const char* what) {
    if (Take().kind != kind) return Fail(what);
    return true;
  }

  // After an opening brace: skips to its closing brace.
  bool SkipBody() {
    // The opening brace is already taken, so the depth starts at one and the loop ends with the
    // matching closing brace consumed.
    int depth = 1;
    while (depth > 0) {
      Token t = Take();
      if (t.kind == Kind::Open) ++depth;
      if (t.kind == Kind::Close) --depth;
      if (t.kind == Kind::End || t.kind == Kind::Error) return Fail("unbalanced braces");
    }
    return true;
  }

  bool SkipTemplate() {
    while (Peek().kind == Kind::Name) Take();
    return Expect(Kind::Open, "template body expected") && SkipBody();
  }

  // Reads "[name] {" and an optional GUID; answers the object's name.
  bool OpenObject(std::string& name) {
    if (Peek().kind == Kind::Name) name = Take().text;
    if (!Expect(Kind::Open, "object body expected")) return false;
    if (Peek().kind == Kind::Guid) Take();
    return true;
  }

  // Children until the closing brace: each either a reference "{ name }" or a data object.
  template <class OnObject, class OnReference>
  bool Children(int depth, OnObject onObject, OnReference onReference) {
    for (;;) {
      Token t = Take();
      if (t.kind == Kind::Close) return true;
      if (t.kind == Kind::Open) {
        std::string name;
        if (Peek().kind == Kind::Name) name = Take().text;
        if (Peek().kind == Kind::Guid) Take();
        if (!Expect(Kind::Close, "reference not closed")) return false;
        onReference(name);
        continue;
      }
      if (t.kind != Kind::Name) return Fail("object expected");
      if (!onObject(t.text, depth + 1)) return false;
    }
  }

  // Dispatches on the type name just taken. Types that are not handled are skipped with all they
  // contain. A material goes to materialOut when the caller wants it, and a named one is also
  // stored for later references, replacing an earlier one of the same name.
  bool DataObject(const std::string& type, const D3DXMATRIX& world, int depth, XMaterial* materialOut) {
    if (depth > kMaxDepth) return Fail("objects nested too deeply");
    std::string name;
    if (!OpenObject(name)) return false;
    if (type == "Mesh") return MeshObject(world, depth);
    if (type == "Frame") return FrameObject(world, depth);
    if (type == "Material") {
      XMaterial material;
      if (!MaterialObject(material, depth)) return false;
      if (materialOut != nullptr) *materialOut = material;
      if (!name.empty()) namedMaterials_[name] = material;
      return true;
    }
    return SkipBody();
  }

  bool FrameObject(const D3DXMATRIX& parent, int depth) {
    D3DXMATRIX local;
    D3DXMatrixIdentity(&local);
    bool haveLocal = false;
    // Children read before the frame's own matrix are placed by the parent transform alone.
    D3DXMATRIX world = parent;
    return Children(
        depth,
        [&](const std::string& type, int childDepth) {
          // The first matrix counts; a further one goes to DataObject, which skips it as an
          // unhandled type.
          if (type == "FrameTransformMatrix" && !haveLocal) {
            std::string ignored;
            if (!OpenObject(ignored)) return false;
            for (int i = 0; i < 16; ++i) {
              // Stored row by row: the eighth number, i = 7, goes to m[1][3].
              if (!Float(local.m[i / 4][i % 4])) return false;
            }
            haveLocal = true;
            // Vectors are rows in D3DX, so the local transform stands on the left and is applied
            // before the parent's.
            D3DXMatrixMultiply(&world, &local, &parent);
            return SkipBody();
          }
          return DataObject(type, world, childDepth, nullptr);
        },
        [](const std::string&) {});
  }

  bool MaterialObject(XMaterial& m, int depth) {
    m = XMaterial();
    D3DCOLORVALUE& d = m.material.Diffuse;
    D3DCOLORVALUE& s = m.material.Specular;
    D3DCOLORVALUE& e = m.material.Emissive;
    // The order of these reads is the order in the file: four diffuse values, the power, then
    // three values each for specular and emissive. The last two carry no alpha, so it is set to
    // one below.
    if (!Float(d.r) || !Float(d.g) || !Float(d.b) || !Float(d.a) || !Float(m.material.Power) || !Float(s.r) ||
        !Float(s.g) || !Float(s.b) || !Float(e.r) || !Float(e.g) || !Float(e.b)) {
      return false;
    }
    s.a = 1.0f;
    e.a = 1.0f;
    return Children(
        depth,
        [&](const std::string& type, int childDepth) {
          // Both spellings of the type name are accepted.
          if (type != "TextureFilename" && type != "TextureFileName")
            return DataObject(type, identity_, childDepth, nullptr);
          std::string ignored;
          if (!OpenObject(ignored)) return false;
          Token t = Take();
          if (t.kind != Kind::String) return Fail("texture file name expected");
          m.textureFilename = t.text;
          return SkipBody();
        },
        [](const std::string&) {});
  }

  // Positions and faces come first and are required; the optional parts follow as children. The
  // mesh is added after the last child, when normals, texture coordinates and materials are all
  // known.
  bool MeshObject(const D3DXMATRIX& world, int depth) {
    RawMesh mesh;
    uint32_t count = 0;
    if (!Count(count)) return false;
    mesh.positions.resize(count);
    for (auto& p : mesh.positions) {
      if (!Vector(p)) return false;
    }
    // Three corners at least, so that a face yields at least one triangle.
    if (!Faces(mesh.faces, static_cast<uint32_t>(mesh.positions.size()), 3)) return false;

    bool ok = Children(
        depth,
        [&](const std::string& type, int childDepth) {
          std::string ignored;
          if (type == "MeshNormals") {
            if (!OpenObject(ignored) || !Count(count)) return false;
            mesh.normals.resize(count);
            for (auto& n : mesh.normals) {
              if (!Vector(n)) return false;
            }
            // One corner is enough here, since AddMesh compares the corner counts with those of
            // the faces before it uses the normals.
            return Faces(mesh.normalFaces, static_cast<uint32_t>(mesh.normals.size()), 1) && SkipBody();
          }
          if (type == "MeshTextureCoords") {
            if (!OpenObject(ignored) || !Count(count)) return false;
            mesh.uvs.resize(count);
            for (auto& [u, v] : mesh.uvs) {
              if (!Float(u) || !Float(v)) return false;
            }
            return SkipBody();
          }
          if (type == "MeshMaterialList") return MaterialList(mesh, childDepth);
          return DataObject(type, world, childDepth, nullptr);
        },
        [](const std::string&) {});
    return ok && AddMesh(mesh, world);
  }

  bool Faces(std::vector<std::vector<uint32_t>>& faces, uint32_t limit, uint32_t minCorners) {
    uint32_t count = 0;
    if (!Count(count)) return false;
    faces.resize(count);
    for (auto& face : faces) {
      uint32_t corners = 0;
      if (!Count(corners)) return false;
      if (corners < minCorners) return Fail("face with too few corners");
      face.resize(corners);
      for (auto& index : face) {
        double d = 0;
        if (!Number(d)) return false;
        // Checked as a double, before the cast, so a negative or huge value cannot turn into a
        // valid index. A limit of zero refuses any index.
        if (d < 0 || d >= limit || d != std::floor(d)) return Fail("face index out of range");
        index = static_cast<uint32_t>(d);
      }
    }
    return true;
  }

  // Reads one material index per face, then the materials as inline objects or as references by
  // name. Both kinds are appended in file order, which is what the indices count by.
  bool MaterialList(RawMesh& mesh, int depth) {
    std::string ignored;
    uint32_t materialCount = 0, indexCount = 0;
    if (!OpenObject(ignored) || !Count(materialCount) || !Count(indexCount)) return false;
    mesh.faceMaterials.resize(indexCount);
    for (auto& index : mesh.faceMaterials) {
      double d = 0;
      if (!Number(d)) return false;
      if (d < 0 || d >= materialCount || d != std::floor(d)) return Fail("material index out of range");
      index = static_cast<uint32_t>(d);
    }
    bool ok = Children(
        depth,
        [&](const std::string& type, int childDepth) {
          if (type != "Material") return DataObject(type, identity_, childDepth, nullptr);
          XMaterial material;
          if (!DataObject(type, identity_, childDepth, &material)) return false;
          mesh.materials.push_back(material);
          return true;
        },
        [&](const std::string& name) {
          auto it = namedMaterials_.find(name);
          // A name not defined so far takes the default grey, so the materials after it keep their
          // numbers.
          mesh.materials.push_back(it != namedMaterials_.end() ? it->second : DefaultMaterial());
        });
    // Pads or cuts the list to the declared count, which the indices were checked against. With
    // three declared and two given, index 2 finds a default material.
    mesh.materials.resize(materialCount, DefaultMaterial());
    return ok;
  }

  // Appends a mesh: positions and normals through the frame transform, polygons as fans, one vertex
  // per distinct (position, normal) pair.
  bool AddMesh(const RawMesh& mesh, const D3DXMATRIX& world) {
    XMeshData& out = *out_;
    // Normals are used if the corner counts agree for every face; otherwise the whole mesh goes
    // without them. The test for emptiness also makes normal 0 valid for positions that no face
    // uses.
    const bool normalsUsable = !mesh.normals.empty() && mesh.normalFaces.size() == mesh.faces.size();
    bool normalsMatch = normalsUsable;
    for (size_t f = 0; normalsMatch && f < mesh.faces.size(); ++f) {
      normalsMatch = mesh.normalFaces[f].size() == mesh.faces[f].size();
    }
    const bool uvsUsable = mesh.uvs.size() == mesh.positions.size();
    // The flags cover the joined mesh: one mesh with normals or texture coordinates is enough to
    // set them.
    out.hasNormals = out.hasNormals || normalsMatch;
    out.hasTextureCoords = out.hasTextureCoords || uvsUsable;

    // Taken before the materials are appended. If earlier meshes brought two materials, this
    // mesh's material 1 becomes attribute 3.
    const uint32_t materialBase = static_cast<uint32_t>(out.materials.size());
    out.materials.insert(out.materials.end(), mesh.materials.begin(), mesh.materials.end());

    // Local to this call, so vertices are not shared between meshes.
    std::unordered_map<uint64_t, uint32_t> vertexOf;
    auto vertex = [&](uint32_t position, uint32_t normal) {
      // Position in the upper half, normal in the lower: position 2 with normal 5 gives
      // 0x0000000200000005, so no two pairs collide.
      const uint64_t key = (uint64_t{position} << 32) | normal;
      // The index offered is the place that push_back fills below, and it counts the vertices of
      // earlier meshes too. For a known pair the stored index stays.
      auto [it, added] = vertexOf.try_emplace(key, static_cast<uint32_t>(out.vertices.size()));
      if (added) {
        XVertex v;
        D3DXVec3TransformCoord(&v.position, &mesh.positions[position], &world);
        if (normalsMatch) {
          D3DXVec3TransformNormal(&v.normal, &mesh.normals[normal], &world);
          // A scale in the transform changes the length, so the normal is brought back to unit
          // length.
          D3DXVec3Normalize(&v.normal, &v.normal);
        }
        if (uvsUsable) std::tie(v.u, v.v) = mesh.uvs[position];
        out.vertices.push_back(v);
      }
      return it->second;
    };
    // Every position becomes a vertex in file order, with the normal of its first use; positions
    // used with further normals are split into vertices after them.
    std::vector<uint32_t> firstNormal(mesh.positions.size(), 0);
    if (normalsMatch) {
      std::vector<bool> seen(mesh.positions.size(), false);
      for (size_t f = 0; f < mesh.faces.size(); ++f) {
        for (size_t i = 0; i < mesh.faces[f].size(); ++i) {
          const uint32_t p = mesh.faces[f][i];
          if (!seen[p]) seen[p] = true, firstNormal[p] = mesh.normalFaces[f][i];
        }
      }
    }
    // Run before the triangles are built, because the order of these calls fixes the vertex
    // numbers. Position p lands p places after the mesh's first vertex.
    for (uint32_t p = 0; p < mesh.positions.size(); ++p) vertex(p, firstNormal[p]);
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
      const auto& face = mesh.faces[f];
      uint32_t material = 0;
      if (!mesh.faceMaterials.empty()) {
        // When the list is shorter than the faces, its last index serves the rest, so a single
        // index covers the whole mesh.
        material = mesh.faceMaterials[std::min(f, mesh.faceMaterials.size() - 1)];
      }
      auto corner = [&](size_t i) { return vertex(face[i], normalsMatch ? mesh.normalFaces[f][i] : 0); };
      const uint32_t first = corner(0);
      // A fan around the first corner: corners 0, 1, 2, 3 give the triangles 0 1 2 and 0 2 3. The
      // winding is kept, and each triangle adds one attribute with its three indices.
      for (size_t i = 1; i + 1 < face.size(); ++i) {
        out.indices.push_back(first);
        out.indices.push_back(corner(i));
        out.indices.push_back(corner(i + 1));
        out.attributes.push_back(materialBase + material);
      }
    }
    return true;
  }

  Lexer lexer_;
  Token peek_;
  bool peeked_ = false;
  std::string error_;
  XMeshData* out_ = nullptr;
  std::map<std::string, XMaterial> namedMaterials_;
  D3DXMATRIX identity_;
};

}  // namespace

std::optional<XMeshData> ReadXFile(std::span<const uint8_t> bytes, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<XMeshData> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  // The size is tested first, since the reads below and the lexer's starting point rely on 16
  // bytes. Bytes 4 to 7 are not looked at.
  if (bytes.size() < 16 || std::memcmp(bytes.data(), "xof ", 4) != 0) return fail("not a .X file");
  const std::string format(bytes.begin() + 8, bytes.begin() + 12);
  const std::string floatSize(bytes.begin() + 12, bytes.begin() + 16);
  if (format != "txt " && format != "bin ") return fail("compressed or unknown .X format");
  if (floatSize != "0032" && floatSize != "0064") return fail("unknown .X float size");
  XMeshData mesh;
  // The float size matters for binary data alone; text numbers are parsed the same way for both.
  Parser parser(bytes, format == "bin ", floatSize == "0064");
  if (!parser.Run(mesh)) return fail(parser.Error());
  return mesh;
}

}  // namespace platform
