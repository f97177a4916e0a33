/*
 * Turns filled-in record structs into archive data for text, meshes, sprites and single objects.
 * Each writer emits a class header, its own fields, and then the nested base record, so the
 * sequence of calls is the layout and a reordered line changes it. Flat text, extruded text and
 * the view record end in WriteItemBase, while static and path objects end in WriteControllerBase.
 * Where a version is a parameter, it is written in the header and also selects the fields that
 * follow. BlockLetters builds a mesh through AddBox and AddQuad, which WriteExtrudedText later
 * stores through WriteTextMesh. The writers keep no state between calls.
 */
#include "archive_writer/records_objects.h"

#include "archive_writer/records_render.h"

namespace archive_writer {

namespace {

// Colour comes before transparency wherever the pair is stored; WriteStaticText spells out the
// same order by hand for its own colours.
void WriteColour(ArchiveWriter& w, const ColourRecord& colour) {
  w.ULong(colour.colour);
  w.UInt(colour.transparency);
}

void WriteTextColor(ArchiveWriter& w, const TextColorRecord& record) {
  w.Int(record.enabled);
  WriteColour(w, record.colour);
  w.UInt(record.amount);
}

}  // namespace

void WriteTextParams(ArchiveWriter& w, const TextParamsRecord& record) {
  // The literal 2 here and the 1 before the face are the versions of two inline bundles. They are
  // plain integers because these bundles have no class header, so changing a field list means
  // changing its number too.
  w.Int(2);
  w.WString(record.text);
  w.Int(1);
  w.WString(record.face);
  w.UInt(record.size);
  w.Int(record.style1);
  w.Int(record.style2);
  WriteColour(w, record.colour);
  w.Int(record.verticalAlignment);
  w.Int(record.horizontalAlignment);
  w.Int(record.third);
}

// Writes two class levels in one pass: the picture and effect fields under the first header, then
// the text under the second. The item base closes the record and must stay last.
void WriteFlatText(ArchiveWriter& w, const FlatTextRecord& record) {
  w.ClassHeader(u"QVK_2DTex", 1);
  WriteFileLink(w, record.effect);
  WriteMediaQuad(w, record.region);
  WriteTextColor(w, record.layer1);
  WriteTextColor(w, record.layer2);
  WriteTextColor(w, record.shadow);
  w.UInt(record.stored1);
  w.UInt(record.shadowDirection);
  WriteNamedFileLink(w, record.pictures);
  w.Int(record.fillByPicture);
  WriteNamedFileLink(w, record.fillPicture);
  w.UInt(record.fillScale);
  w.UInt(record.speed);
  WriteColour(w, record.colour1);
  WriteColour(w, record.colour2);
  w.UInt(record.stored2);
  w.UInt(record.stored3);
  w.Int(record.fadeIn);
  w.Int(record.fadeOut);
  WriteTimeLine(w, record.timeLine);
  // The second header starts the nested text level, so all fields of the outer level, the time
  // line included, have to be written before it.
  w.ClassHeader(u"QVK_Text", 1);
  WriteTextParams(w, record.text);
  WriteItemBase(w, record.base);
}

// Adds four vertices, six indices and two attributes at once, which keeps the three lists in step.
// WriteTextMesh relies on this, as it takes the face count from the attributes.
void TextMeshRecord::AddQuad(const std::array<std::array<float, 3>, 4>& c, const std::array<float, 3>& normal,
                             uint32_t attribute) {
  // Read before the corners are appended, so it is the index of the first new vertex. With one
  // quad stored, 96 bytes / 24 gives 4. Indices are 16 bits wide, which limits a mesh to 65536
  // vertices, or 16384 quads.
  const auto first = static_cast<uint16_t>(VertexCount());
  for (const std::array<float, 3>& corner : c) {
    // Six floats make 24 bytes, the default stride. VertexCount divides by the stride field, so a
    // different stride would give wrong first indices for later quads.
    const float values[6] = {corner[0], corner[1], corner[2], normal[0], normal[1], normal[2]};
    const auto* bytes = reinterpret_cast<const uint8_t*>(values);
    vertices.insert(vertices.end(), bytes, bytes + sizeof(values));
  }
  // Splits the quad along the diagonal from corner 0 to corner 2, and both triangles keep the
  // winding of the corners. For first = 4 the indices are 4, 5, 6 and 4, 6, 7.
  for (uint16_t k : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<uint16_t>(first + k));
  // One entry for each of the two triangles, both with the same value.
  attributes.push_back(attribute);
  attributes.push_back(attribute);
}

// Builds the box from six separate quads, giving 24 vertices, 36 indices and 12 attributes.
// Corners are not shared between sides because each side needs its own normal. `low` must not
// exceed `high` on any axis, or the winding no longer agrees with the normals.
void TextMeshRecord::AddBox(const std::array<float, 3>& low, const std::array<float, 3>& high,
                            uint32_t attribute) {
  const float x0 = low[0], y0 = low[1], z0 = low[2], x1 = high[0], y1 = high[1], z1 = high[2];
  AddQuad({{{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}}, {0, 0, 1}, attribute);   // front
  AddQuad({{{x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}}}, {0, 0, -1}, attribute);  // back
  AddQuad({{{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}}}, {-1, 0, 0}, attribute);  // left
  AddQuad({{{x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}}}, {1, 0, 0}, attribute);   // right
  AddQuad({{{x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}}}, {0, 1, 0}, attribute);   // top
  AddQuad({{{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}}, {0, -1, 0}, attribute);  // bottom
}

// Stores the sizes first and the data after them. The face count is the number of attributes and
// the vertex count is derived from the byte size, so a mesh filled by hand must keep its lists
// consistent.
void WriteTextMesh(ArchiveWriter& w, const TextMeshRecord& mesh) {
  w.ULong(static_cast<uint32_t>(mesh.attributes.size()));
  w.ULong(mesh.VertexCount());
  w.ULong(mesh.options);
  w.ULong(mesh.fvf);
  w.ULong(mesh.stride);
  w.Bytes(mesh.vertices);
  // No index count is written. It follows from the face count at three per face, so one box has 12
  // faces and 36 indices.
  for (uint16_t index : mesh.indices) w.Short(index);
  for (uint32_t attribute : mesh.attributes) w.ULong(attribute);
}

namespace {

// Rows from the top, five cells each ('#' filled).
struct BlockGlyph {
  char16_t code;
  const char* rows[7];
};

// Each glyph needs exactly seven rows of five characters, since BlockLetters reads all 35 cells by
// fixed bounds. A new letter only needs a new entry with a code not yet in the table.
constexpr BlockGlyph kBlockGlyphs[] = {
    {u'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {u'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {u'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {u'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {u'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {u'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {u'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {u'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {u'3', {"#### ", "    #", "    #", " ### ", "    #", "    #", "#### "}},
};

}  // namespace

// Walks the word once, keeping the current letter number and left edge, and adds a box for each
// filled cell. Touching boxes keep their inner sides, so a T with 11 filled cells has 66 quads and
// 264 vertices.
TextMeshRecord BlockLetters(std::u16string_view word, float cell, float depth,
                            std::vector<std::array<std::array<float, 3>, 4>>* regions) {
  TextMeshRecord mesh;
  uint32_t letter = 0;
  float left = 0.0f;
  for (char16_t c : word) {
    const BlockGlyph* glyph = nullptr;
    for (const BlockGlyph& g : kBlockGlyphs) glyph = g.code == c ? &g : glyph;
    // A character without a glyph, such as a space or a lower-case letter, takes neither an
    // attribute nor any width. In "A D" the D is therefore letter 2 and starts at 6 cells.
    if (glyph == nullptr) continue;
    ++letter;
    for (int row = 0; row < 7; ++row) {
      for (int column = 0; column < 5; ++column) {
        if (glyph->rows[row][column] != '#') continue;
        // Row 0 is the top of the glyph while y grows upwards, hence 6 - row. With cell = 2 in the
        // first letter, row 0 and column 3 give x = 6 and y = 12, and the box reaches to 8 and 14.
        const float x = left + static_cast<float>(column) * cell, y = static_cast<float>(6 - row) * cell;
        mesh.AddBox({x, y, -depth}, {x + cell, y + cell, 0.0f}, letter);
      }
    }
    // Regions are appended without clearing the vector, so a caller that reuses it keeps the
    // earlier entries in front.
    if (regions != nullptr) {
      const float right = left + 5.0f * cell, top = 7.0f * cell;
      // The order is low left, top left, low right, top right, which puts A and D on opposite
      // corners. It is not the order around the edge that AddQuad expects.
      regions->push_back({{{left, 0.0f, 0.0f}, {left, top, 0.0f}, {right, 0.0f, 0.0f}, {right, top, 0.0f}}});
    }
    // Five cells of glyph and one of gap. With cell = 2 the second letter spans x = 12 to 22.
    left += 6.0f * cell;
  }
  return mesh;
}

// Two versions act here: `version` decides whether the arc fields are stored, and the record's own
// lightVersion decides on the intensity. Mesh, whole region and letter regions follow the
// animation fields.
void WriteExtrudedText(ArchiveWriter& w, const ExtrudedTextRecord& record, uint32_t version) {
  w.ClassHeader(u"QVK_3DTex", version);
  w.Float(record.position[0]).Float(record.position[1]).Float(record.position[2]);
  w.UInt(record.depth);
  w.Int(static_cast<int32_t>(record.lightVersion));
  w.UInt(record.ambient).UInt(record.lightAngle1).UInt(record.lightAngle2);
  // lightVersion has already been written above, so the data itself shows whether an intensity
  // follows.
  if (record.lightVersion > 1) w.UInt(record.intensity);
  w.Int(record.rotationAxis).Int(record.textKind);
  w.UInt(record.textAmplitude).UInt(record.textSpeed);
  w.Int(record.letterKind).Int(record.letterLoop).UInt(record.letterAmplitude);
  w.UInt(record.letterSpeed).UInt(record.letterDelay).UInt(record.letterPeriod);
  WriteTextMesh(w, record.mesh);
  WriteMediaQuad(w, record.region);
  // The count comes from the regions alone and is not compared with the letters in the mesh;
  // BlockLetters yields one region per letter when given a vector.
  w.ULong(static_cast<uint32_t>(record.letterRegions.size()));
  for (const auto& letter : record.letterRegions) WriteMediaQuad(w, letter);
  if (version >= 2) w.UInt(record.arcAngle).Int(record.arcSide);
  w.ClassHeader(u"QVK_Text", 1);
  WriteTextParams(w, record.text);
  WriteItemBase(w, record.base);
}

// WriteSpriteProp calls this with the default version 2, so a sprite record of any version
// contains a view with a motion speed.
void WriteViewObj(ArchiveWriter& w, const ViewObjRecord& record, uint32_t version) {
  w.ClassHeader(u"DS_ViewObjCtrl", version);
  w.Int(record.left).Int(record.right).Int(record.top).Int(record.bottom).Int(record.extra1).Int(record.extra2);
  for (float f : record.fractions) w.Float(f);
  w.Bool(record.viewFlag);
  if (version >= 2) w.UInt(record.motionSpeed);
  WriteItemBase(w, record.base);
}

// Writes fixed flow and bound values; the sprites are the part a caller can vary. They follow the
// bounds directly, without the position and effect levels of WriteStatFx.
void WriteRain(ArchiveWriter& w, const SpritePropRecord& sprites, uint32_t spriteVersion) {
  w.ClassHeader(u"DS_RainConstructor", 1);
  w.ClassHeader(u"DS_FlowConstructor", 4).UInt(285).UInt(0).UInt(0).Float(500.0f).Int(1);
  for (int side = 0; side < 4; ++side) w.ClassHeader(u"DS_BoundControl", 1).Int(0).UInt(0).UInt(0).UInt(0).UInt(0);
  WriteSpriteProp(w, sprites, spriteVersion);
}

// The version changes the layout in the middle as well as at the end: pictures are stored inline
// in version 1 and as links from version 2 on. Fields the chosen version lacks are dropped
// silently.
void WriteSpriteProp(ArchiveWriter& w, const SpritePropRecord& record, uint32_t version) {
  w.ClassHeader(u"DS_BaseSpriteProp", version);
  WriteViewObj(w, record.view);
  w.UInt(record.spriteCount);
  // Versions 1 and 2 store this speed in addition to the motionSpeed already written with the
  // view.
  if (version < 3) w.UInt(record.ownMotionSpeed);
  w.UInt(record.spriteSize).UInt(record.transparency).Int(record.blendMode).ULong(record.colour);
  w.Float(record.spinSpeed).Float(record.range[0]).Float(record.range[1]);
  w.Float(record.sizeFactor[0]).Float(record.sizeFactor[1]);
  if (version < 2) {
    w.ULong(static_cast<uint32_t>(record.ownFrames.size()));
    for (const FileBlob& blob : record.ownFrames) w.Blob(blob);
    w.Blob(record.ownSecond);
  } else {
    WriteFileLink(w, record.texture1);
    WriteFileLink(w, record.texture2);
  }
  w.UInt(record.frameCountB).Float(record.frameRateB).UInt(record.frameCount).Float(record.frameRate);
  w.Bool(record.frameStrip);
  // Durations have their own count, separate from that of the frames, so the two vectors should be
  // of equal length. Version 1 ends here.
  if (version < 2) {
    w.ULong(static_cast<uint32_t>(record.ownDurations.size()));
    for (const float duration : record.ownDurations) w.Float(duration);
    return;
  }
  // Each check adds to the one before, so version 5 stores the texture kind and both flips.
  // Versions 2 and 3 end with frameStrip.
  if (version >= 4) w.Int(record.textureKind);
  if (version >= 5) w.Int(record.verticalFlip).Int(record.horizontalFlip);
  if (version >= 6) w.Int(record.refreshOnFrame);
  if (version >= 7) w.UInt(record.animationSpeed);
}

// The three headers are nested levels: position and size belong to the first, the second has no
// fields, and the effect link and sprites belong to the third. The sprites use the default version
// 7.
void WriteStatFx(ArchiveWriter& w, const StatFxRecord& record) {
  w.ClassHeader(u"DS_StatBaseFXCtrl", 2);
  w.Float(record.position[0]).Float(record.position[1]).Float(record.position[2]);
  w.UInt(record.height).UInt(record.width);
  w.ClassHeader(u"DS_BaseFXCtrl", 1);
  w.ClassHeader(u"DS_FXParticleSystemCtrl", 1);
  WriteFileLink(w, record.effect);
  WriteSpriteProp(w, record.sprites);
}

void WriteStaticTextConstructor(ArchiveWriter& w, const TextConstructorRecord& record, uint32_t version) {
  w.ClassHeader(u"DS_StaticTextConstructor", version);
  w.Int(record.integerA).Int(record.integerB).WString(record.text);
  w.Int(record.fontHeight).UInt(record.fontWeight).Int(record.italic).WString(record.face);
  // An exact match, not a minimum: the picture fields belong to version 3 and the four times below
  // to version 1. Version 2 stores neither group.
  if (version == 3) {
    w.Guid(record.picture);
    w.WString(record.pictureName);
    w.Bool(record.flag);
  }
  if (version == 1) w.UInt(record.fadeIn).UInt(record.fadeOut).UInt(record.shown).UInt(record.hidden);
  WriteStatFx(w, record.fx);
}

// Puts a header and the target slide in front of a complete static text record, which is written
// at its default version 3.
void WriteTextLinkConstructor(ArchiveWriter& w, uint32_t targetSlide, const TextConstructorRecord& record) {
  w.ClassHeader(u"DS_TextLinkConstructor", 1);
  w.UInt(targetSlide);
  WriteStaticTextConstructor(w, record);
}

// `version` governs the two divisors and is not passed on: the text inside is written at version 3
// even when this record is version 1.
void WriteScrollingTextConstructor(ArchiveWriter& w, const ScrollingTextRecord& record, uint32_t version) {
  w.ClassHeader(u"DS_ScrollingTextConstructor", version);
  w.UInt(record.period).Int(record.direction);
  if (version >= 2) w.Float(record.verticalDivisor).Float(record.horizontalDivisor);
  WriteStaticTextConstructor(w, record.text);
}

// --- single objects ---

void WriteStaticObject(ArchiveWriter& w, const StaticObjectRecord& r) {
  w.ClassHeader(u"QVK_StaticObject", 1);
  w.UInt(r.rotationSpeed).Int(r.rotationDirection);
  w.ClassHeader(u"QVK_SingleParticle", 1);
  // Four corners make twelve floats. The number is fixed, so no count is stored, unlike the points
  // in WritePathObject.
  for (const auto& corner : r.quad) w.Float(corner[0]).Float(corner[1]).Float(corner[2]);
  WriteControllerBase(w, r.base);
}

void WritePathObject(ArchiveWriter& w, const PathObjectRecord& r) {
  w.ClassHeader(u"QVK_SigleObjectPath", 1);
  w.UInt(r.travelSpeed).Int(r.orientationMode);
  w.ClassHeader(u"QVK_ParticlePathCtrl", 1);
  // The count must come before the points because their number varies; an empty path is stored as
  // 0 and no floats.
  w.ULong(static_cast<uint32_t>(r.points.size()));
  for (const auto& point : r.points) w.Float(point[0]).Float(point[1]).Float(point[2]);
  WriteControllerBase(w, r.base);
}

// Field order alone tells the many similar values apart, and signed and unsigned calls alternate,
// so keep each call paired with its field. The static object with its quad and controller follows
// as the base.
void WriteStaticText(ArchiveWriter& w, const StaticTextRecord& r) {
  w.ClassHeader(u"DS_StaticText", 1);
  w.WString(r.text1).WString(r.text2).UInt(r.unsigned1).Int(r.int1).Int(r.int2).ULong(r.colour1);
  w.Int(r.int3).Int(r.int4).Int(r.int5).ULong(r.colour2).UInt(r.unsigned2).UInt(r.unsigned3).Int(r.int6);
  w.ULong(r.colour3).UInt(r.unsigned4);
  w.Int(r.shadowOn).ULong(r.shadowColour.colour).UInt(r.shadowColour.transparency);
  w.UInt(r.shadowDistance).UInt(r.shadowDirection);
  w.ULong(r.colour4.colour).UInt(r.colour4.transparency).ULong(r.colour5.colour).UInt(r.colour5.transparency);
  w.UInt(r.unsigned5).UInt(r.unsigned6);
  WriteStaticObject(w, r.object);
}

// Wraps WriteStaticText, adding one header and the direction; WriteTextLink does the same with a
// slide number.
void WriteScrollingTex(ArchiveWriter& w, int32_t direction, const StaticTextRecord& r) {
  w.ClassHeader(u"DS_ScrollingTex", 1);
  w.Int(direction);
  WriteStaticText(w, r);
}

void WriteTextLink(ArchiveWriter& w, uint32_t targetSlide, const StaticTextRecord& r) {
  w.ClassHeader(u"DS_TextLink", 1);
  w.UInt(targetSlide);
  WriteStaticText(w, r);
}

}  // namespace archive_writer
