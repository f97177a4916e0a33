/*
 * Holds the state names an effect file may assign, each with its kind, value type, Direct3D 9
 * index and, where its values have names, a list of them. FindPassState and FindSamplerState turn
 * a name into a StateInfo, and FindStateValue then uses that entry to turn a value name into a
 * number. Sampler states have their own table, which pass lookups search second. The tables are
 * compile-time constants, so returned pointers stay valid for the whole run and nothing has to be
 * set up first. Lookups lower the name asked for and not the table, so entries must be written in
 * lower case.
 */
#include "platform/effect/fx_states.h"

#include <array>
#include <string>

#include "platform/device/d3d9_types.h"
#include "platform/effect/fx_token.h"

namespace platform::fx {
namespace {

// Expands to two arguments, pointer and count, and so selects the four-parameter overloads of
// Render, Stage and Samp. Parentheses around it would turn the comma into an operator and break
// that. Taking the count from the array keeps it right when an entry is added.
#define FX_VALUES(table) table.data(), table.size()

// Shared by the on/off states, so `AlphaBlendEnable = On` and `= True` both give 1. In this and
// the following lists the array size must grow with the entries: too small does not compile, and
// too large leaves blank entries at the end.
constexpr std::array<EnumValue, 4> kBool = {{{"false", 0}, {"true", 1}, {"off", 0}, {"on", 1}}};
// Depth testing has a third setting besides off and on, so zenable cannot use kBool. `usew` is 2,
// and the four switch words give the same 0 and 1 as there.
constexpr std::array<EnumValue, 5> kZBuffer = {{{"false", D3DZB_FALSE},
                                                {"true", D3DZB_TRUE},
                                                {"usew", D3DZB_USEW},
                                                {"off", D3DZB_FALSE},
                                                {"on", D3DZB_TRUE}}};
// The numbering starts at 1, so `solid` gives 3. The full name D3DFILL_SOLID reaches the same
// entry after FindStateValue has cut its prefix.
constexpr std::array<EnumValue, 3> kFill = {
    {{"point", D3DFILL_POINT}, {"wireframe", D3DFILL_WIREFRAME}, {"solid", D3DFILL_SOLID}}};
// Used by shademode only; `gouraud` gives 2.
constexpr std::array<EnumValue, 3> kShade = {
    {{"flat", D3DSHADE_FLAT}, {"gouraud", D3DSHADE_GOURAUD}, {"phong", D3DSHADE_PHONG}}};
// Names the winding that is removed, not the one that is kept: `ccw` drops counter-clockwise
// triangles. `none` is 1 here, not 0.
constexpr std::array<EnumValue, 3> kCull = {{{"none", D3DCULL_NONE}, {"cw", D3DCULL_CW}, {"ccw", D3DCULL_CCW}}};
// Serves the colour factors srcblend and destblend as well as their separate alpha versions. The
// usual transparency pair, `srcalpha` and `invsrcalpha`, gives 5 and 6.
constexpr std::array<EnumValue, 17> kBlend = {{{"zero", D3DBLEND_ZERO},
                                               {"one", D3DBLEND_ONE},
                                               {"srccolor", D3DBLEND_SRCCOLOR},
                                               {"invsrccolor", D3DBLEND_INVSRCCOLOR},
                                               {"srcalpha", D3DBLEND_SRCALPHA},
                                               {"invsrcalpha", D3DBLEND_INVSRCALPHA},
                                               {"destalpha", D3DBLEND_DESTALPHA},
                                               {"invdestalpha", D3DBLEND_INVDESTALPHA},
                                               {"destcolor", D3DBLEND_DESTCOLOR},
                                               {"invdestcolor", D3DBLEND_INVDESTCOLOR},
                                               {"srcalphasat", D3DBLEND_SRCALPHASAT},
                                               {"bothsrcalpha", D3DBLEND_BOTHSRCALPHA},
                                               {"bothinvsrcalpha", D3DBLEND_BOTHINVSRCALPHA},
                                               {"blendfactor", D3DBLEND_BLENDFACTOR},
                                               {"invblendfactor", D3DBLEND_INVBLENDFACTOR},
                                               {"srccolor2", D3DBLEND_SRCCOLOR2},
                                               {"invsrccolor2", D3DBLEND_INVSRCCOLOR2}}};
// Shared by blendop and blendopalpha. `subtract` takes the destination from the source, and
// `revsubtract` the source from the destination.
constexpr std::array<EnumValue, 5> kBlendOp = {{{"add", D3DBLENDOP_ADD},
                                                {"subtract", D3DBLENDOP_SUBTRACT},
                                                {"revsubtract", D3DBLENDOP_REVSUBTRACT},
                                                {"min", D3DBLENDOP_MIN},
                                                {"max", D3DBLENDOP_MAX}}};
// One list for the depth, alpha and both stencil tests, since Direct3D 9 numbers their comparisons
// alike. They run from 1 for `never` to 8 for `always`.
constexpr std::array<EnumValue, 8> kCmp = {{{"never", D3DCMP_NEVER},
                                            {"less", D3DCMP_LESS},
                                            {"equal", D3DCMP_EQUAL},
                                            {"lessequal", D3DCMP_LESSEQUAL},
                                            {"greater", D3DCMP_GREATER},
                                            {"notequal", D3DCMP_NOTEQUAL},
                                            {"greaterequal", D3DCMP_GREATEREQUAL},
                                            {"always", D3DCMP_ALWAYS}}};
// Serves the three stencil outcomes and their ccw_ counterparts. The `sat` forms stop at the limit
// and the plain ones wrap: in an 8-bit stencil, 255 stays 255 with `incrsat` and becomes 0 with
// `incr`.
constexpr std::array<EnumValue, 8> kStencilOp = {{{"keep", D3DSTENCILOP_KEEP},
                                                  {"zero", D3DSTENCILOP_ZERO},
                                                  {"replace", D3DSTENCILOP_REPLACE},
                                                  {"incrsat", D3DSTENCILOP_INCRSAT},
                                                  {"decrsat", D3DSTENCILOP_DECRSAT},
                                                  {"invert", D3DSTENCILOP_INVERT},
                                                  {"incr", D3DSTENCILOP_INCR},
                                                  {"decr", D3DSTENCILOP_DECR}}};
// Shared by fogtablemode and fogvertexmode. Here `none` is 0, unlike in kCull, so the numbers must
// come from the constants and not from the position in a list.
constexpr std::array<EnumValue, 4> kFog = {
    {{"none", D3DFOG_NONE}, {"exp", D3DFOG_EXP}, {"exp2", D3DFOG_EXP2}, {"linear", D3DFOG_LINEAR}}};
// Used by the diffuse, specular, ambient and emissive source states. `color1` and `color2` stand
// for the vertex's diffuse and specular colours.
constexpr std::array<EnumValue, 3> kMaterialSource = {
    {{"material", D3DMCS_MATERIAL}, {"color1", D3DMCS_COLOR1}, {"color2", D3DMCS_COLOR2}}};
// Each name is one bit, with the values 1, 2, 4 and 8, and combinations have no entry. A mask of
// several channels is the OR of separate lookups: red and alpha give 1 | 8 = 9.
constexpr std::array<EnumValue, 4> kColorWrite = {{{"red", D3DCOLORWRITEENABLE_RED},
                                                   {"green", D3DCOLORWRITEENABLE_GREEN},
                                                   {"blue", D3DCOLORWRITEENABLE_BLUE},
                                                   {"alpha", D3DCOLORWRITEENABLE_ALPHA}}};
// Shared by colorop and alphaop. Some names contain an underscore themselves, such as
// `modulatealpha_addcolor`; FindStateValue cuts only up to the first underscore, so
// D3DTOP_MODULATEALPHA_ADDCOLOR still matches.
constexpr std::array<EnumValue, 26> kTextureOp = {{{"disable", D3DTOP_DISABLE},
                                                   {"selectarg1", D3DTOP_SELECTARG1},
                                                   {"selectarg2", D3DTOP_SELECTARG2},
                                                   {"modulate", D3DTOP_MODULATE},
                                                   {"modulate2x", D3DTOP_MODULATE2X},
                                                   {"modulate4x", D3DTOP_MODULATE4X},
                                                   {"add", D3DTOP_ADD},
                                                   {"addsigned", D3DTOP_ADDSIGNED},
                                                   {"addsigned2x", D3DTOP_ADDSIGNED2X},
                                                   {"subtract", D3DTOP_SUBTRACT},
                                                   {"addsmooth", D3DTOP_ADDSMOOTH},
                                                   {"blenddiffusealpha", D3DTOP_BLENDDIFFUSEALPHA},
                                                   {"blendtexturealpha", D3DTOP_BLENDTEXTUREALPHA},
                                                   {"blendfactoralpha", D3DTOP_BLENDFACTORALPHA},
                                                   {"blendtexturealphapm", D3DTOP_BLENDTEXTUREALPHAPM},
                                                   {"blendcurrentalpha", D3DTOP_BLENDCURRENTALPHA},
                                                   {"premodulate", D3DTOP_PREMODULATE},
                                                   {"modulatealpha_addcolor", D3DTOP_MODULATEALPHA_ADDCOLOR},
                                                   {"modulatecolor_addalpha", D3DTOP_MODULATECOLOR_ADDALPHA},
                                                   {"modulateinvalpha_addcolor", D3DTOP_MODULATEINVALPHA_ADDCOLOR},
                                                   {"modulateinvcolor_addalpha", D3DTOP_MODULATEINVCOLOR_ADDALPHA},
                                                   {"bumpenvmap", D3DTOP_BUMPENVMAP},
                                                   {"bumpenvmapluminance", D3DTOP_BUMPENVMAPLUMINANCE},
                                                   {"dotproduct3", D3DTOP_DOTPRODUCT3},
                                                   {"multiplyadd", D3DTOP_MULTIPLYADD},
                                                   {"lerp", D3DTOP_LERP}}};
// The first seven are sources, of which one is chosen. `complement` and `alphareplicate` are
// modifier bits to be combined with a source: `texture` is 2 and `complement` is 0x10, so an
// inverted texture is 0x12.
constexpr std::array<EnumValue, 9> kTextureArg = {{{"diffuse", D3DTA_DIFFUSE},
                                                   {"current", D3DTA_CURRENT},
                                                   {"texture", D3DTA_TEXTURE},
                                                   {"tfactor", D3DTA_TFACTOR},
                                                   {"specular", D3DTA_SPECULAR},
                                                   {"temp", D3DTA_TEMP},
                                                   {"constant", D3DTA_CONSTANT},
                                                   {"complement", D3DTA_COMPLEMENT},
                                                   {"alphareplicate", D3DTA_ALPHAREPLICATE}}};
// These flags sit in the upper 16 bits, and the lower ones hold the number of a coordinate set.
// `cameraspaceposition` with set 1 is 0x20000 | 1 = 0x20001, and `passthru` is 0, which leaves the
// plain set number.
constexpr std::array<EnumValue, 5> kTexCoordIndex = {
    {{"passthru", D3DTSS_TCI_PASSTHRU},
     {"cameraspacenormal", D3DTSS_TCI_CAMERASPACENORMAL},
     {"cameraspaceposition", D3DTSS_TCI_CAMERASPACEPOSITION},
     {"cameraspacereflectionvector", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR},
     {"spheremap", D3DTSS_TCI_SPHEREMAP}}};
// The counts are plain numbers from 1 to 4, while `projected` is a flag of 256 to be combined with
// one of them: `count3` with `projected` is 259.
constexpr std::array<EnumValue, 6> kTextureTransform = {{{"disable", D3DTTFF_DISABLE},
                                                         {"count1", D3DTTFF_COUNT1},
                                                         {"count2", D3DTTFF_COUNT2},
                                                         {"count3", D3DTTFF_COUNT3},
                                                         {"count4", D3DTTFF_COUNT4},
                                                         {"projected", D3DTTFF_PROJECTED}}};
// Shared by the three address states, one for each texture axis. The values run from 1 for `wrap`
// to 5 for `mirroronce`.
constexpr std::array<EnumValue, 5> kAddress = {{{"wrap", D3DTADDRESS_WRAP},
                                                {"mirror", D3DTADDRESS_MIRROR},
                                                {"clamp", D3DTADDRESS_CLAMP},
                                                {"border", D3DTADDRESS_BORDER},
                                                {"mirroronce", D3DTADDRESS_MIRRORONCE}}};
// Shared by the magnification, minification and mip filters. The numbers are not consecutive:
// `anisotropic` is 3 and `pyramidalquad` is 6. For mipfilter, `none` turns mipmapping off.
constexpr std::array<EnumValue, 6> kFilter = {{{"none", D3DTEXF_NONE},
                                               {"point", D3DTEXF_POINT},
                                               {"linear", D3DTEXF_LINEAR},
                                               {"anisotropic", D3DTEXF_ANISOTROPIC},
                                               {"pyramidalquad", D3DTEXF_PYRAMIDALQUAD},
                                               {"gaussianquad", D3DTEXF_GAUSSIANQUAD}}};

// For states without value names. The null list has count 0, so the loop in FindStateValue does
// not run. The parameters come in another order than the fields: the type is stored before the
// state index.
constexpr StateInfo Render(std::string_view name, uint32_t state, ValueType type) {
  return {name, StateKind::Render, type, state, nullptr, 0};
}
// For states with named values, which are stored as Dword. The entry keeps only a pointer to the
// list, so the list must have static storage, as the arrays above do.
constexpr StateInfo Render(std::string_view name, uint32_t state, const EnumValue* values, size_t count) {
  return {name, StateKind::Render, ValueType::Dword, state, values, count};
}
// Stage states are numbered separately from render states, so the same number means different
// things in the two. The kind has to travel with the index to tell them apart.
constexpr StateInfo Stage(std::string_view name, uint32_t state, ValueType type) {
  return {name, StateKind::TextureStage, type, state, nullptr, 0};
}
// The named-value form for stage states. As with Render, the third argument decides the overload:
// a ValueType picks the form above and FX_VALUES this one.
constexpr StateInfo Stage(std::string_view name, uint32_t state, const EnumValue* values, size_t count) {
  return {name, StateKind::TextureStage, ValueType::Dword, state, values, count};
}
// Entries made here go into kSamplerStates, which both lookup functions search.
constexpr StateInfo Samp(std::string_view name, uint32_t state, ValueType type) {
  return {name, StateKind::Sampler, type, state, nullptr, 0};
}
// The named-value form for sampler states, again stored as Dword.
constexpr StateInfo Samp(std::string_view name, uint32_t state, const EnumValue* values, size_t count) {
  return {name, StateKind::Sampler, ValueType::Dword, state, values, count};
}
// For entries that are no plain numeric setting. The state index stays 0 unless one is given, and
// only the transforms below give one; for the other kinds the 0 carries no meaning.
constexpr StateInfo Other(std::string_view name, StateKind kind, ValueType type, uint32_t state = 0) {
  return {name, kind, type, state, nullptr, 0};
}

// Kept apart from the pass states so that a sampler lookup cannot match a render state:
// FindSamplerState("zenable") gives null. There is no `texture` entry here either, so that name
// gives null as well.
constexpr StateInfo kSamplerStates[] = {
    Samp("addressu", D3DSAMP_ADDRESSU, FX_VALUES(kAddress)),
    Samp("addressv", D3DSAMP_ADDRESSV, FX_VALUES(kAddress)),
    Samp("addressw", D3DSAMP_ADDRESSW, FX_VALUES(kAddress)),
    Samp("bordercolor", D3DSAMP_BORDERCOLOR, ValueType::Color),
    Samp("magfilter", D3DSAMP_MAGFILTER, FX_VALUES(kFilter)),
    Samp("minfilter", D3DSAMP_MINFILTER, FX_VALUES(kFilter)),
    Samp("mipfilter", D3DSAMP_MIPFILTER, FX_VALUES(kFilter)),
    Samp("mipmaplodbias", D3DSAMP_MIPMAPLODBIAS, ValueType::Float),
    Samp("maxmiplevel", D3DSAMP_MAXMIPLEVEL, ValueType::Dword),
    Samp("maxanisotropy", D3DSAMP_MAXANISOTROPY, ValueType::Dword),
    Samp("srgbtexture", D3DSAMP_SRGBTEXTURE, FX_VALUES(kBool)),
    Samp("elementindex", D3DSAMP_ELEMENTINDEX, ValueType::Dword),
    Samp("dmapoffset", D3DSAMP_DMAPOFFSET, ValueType::Dword),
};

constexpr StateInfo kPassStates[] = {
    // Render states.
    Render("zenable", D3DRS_ZENABLE, FX_VALUES(kZBuffer)),
    Render("fillmode", D3DRS_FILLMODE, FX_VALUES(kFill)),
    Render("shademode", D3DRS_SHADEMODE, FX_VALUES(kShade)),
    Render("zwriteenable", D3DRS_ZWRITEENABLE, FX_VALUES(kBool)),
    Render("alphatestenable", D3DRS_ALPHATESTENABLE, FX_VALUES(kBool)),
    Render("lastpixel", D3DRS_LASTPIXEL, FX_VALUES(kBool)),
    Render("srcblend", D3DRS_SRCBLEND, FX_VALUES(kBlend)),
    Render("destblend", D3DRS_DESTBLEND, FX_VALUES(kBlend)),
    Render("cullmode", D3DRS_CULLMODE, FX_VALUES(kCull)),
    Render("zfunc", D3DRS_ZFUNC, FX_VALUES(kCmp)),
    Render("alpharef", D3DRS_ALPHAREF, ValueType::Dword),
    Render("alphafunc", D3DRS_ALPHAFUNC, FX_VALUES(kCmp)),
    Render("ditherenable", D3DRS_DITHERENABLE, FX_VALUES(kBool)),
    Render("alphablendenable", D3DRS_ALPHABLENDENABLE, FX_VALUES(kBool)),
    Render("fogenable", D3DRS_FOGENABLE, FX_VALUES(kBool)),
    Render("specularenable", D3DRS_SPECULARENABLE, FX_VALUES(kBool)),
    Render("fogcolor", D3DRS_FOGCOLOR, ValueType::Color),
    Render("fogtablemode", D3DRS_FOGTABLEMODE, FX_VALUES(kFog)),
    Render("fogstart", D3DRS_FOGSTART, ValueType::Float),
    Render("fogend", D3DRS_FOGEND, ValueType::Float),
    Render("fogdensity", D3DRS_FOGDENSITY, ValueType::Float),
    Render("rangefogenable", D3DRS_RANGEFOGENABLE, FX_VALUES(kBool)),
    Render("stencilenable", D3DRS_STENCILENABLE, FX_VALUES(kBool)),
    Render("stencilfail", D3DRS_STENCILFAIL, FX_VALUES(kStencilOp)),
    Render("stencilzfail", D3DRS_STENCILZFAIL, FX_VALUES(kStencilOp)),
    Render("stencilpass", D3DRS_STENCILPASS, FX_VALUES(kStencilOp)),
    Render("stencilfunc", D3DRS_STENCILFUNC, FX_VALUES(kCmp)),
    Render("stencilref", D3DRS_STENCILREF, ValueType::Dword),
    Render("stencilmask", D3DRS_STENCILMASK, ValueType::Dword),
    Render("stencilwritemask", D3DRS_STENCILWRITEMASK, ValueType::Dword),
    Render("texturefactor", D3DRS_TEXTUREFACTOR, ValueType::Color),
    Render("wrap0", D3DRS_WRAP0, ValueType::Dword),
    Render("wrap1", D3DRS_WRAP1, ValueType::Dword),
    Render("wrap2", D3DRS_WRAP2, ValueType::Dword),
    Render("wrap3", D3DRS_WRAP3, ValueType::Dword),
    Render("wrap4", D3DRS_WRAP4, ValueType::Dword),
    Render("wrap5", D3DRS_WRAP5, ValueType::Dword),
    Render("wrap6", D3DRS_WRAP6, ValueType::Dword),
    Render("wrap7", D3DRS_WRAP7, ValueType::Dword),
    Render("wrap8", D3DRS_WRAP8, ValueType::Dword),
    Render("wrap9", D3DRS_WRAP9, ValueType::Dword),
    Render("wrap10", D3DRS_WRAP10, ValueType::Dword),
    Render("wrap11", D3DRS_WRAP11, ValueType::Dword),
    Render("wrap12", D3DRS_WRAP12, ValueType::Dword),
    Render("wrap13", D3DRS_WRAP13, ValueType::Dword),
    Render("wrap14", D3DRS_WRAP14, ValueType::Dword),
    Render("wrap15", D3DRS_WRAP15, ValueType::Dword),
    Render("clipping", D3DRS_CLIPPING, FX_VALUES(kBool)),
    Render("lighting", D3DRS_LIGHTING, FX_VALUES(kBool)),
    Render("ambient", D3DRS_AMBIENT, ValueType::Color),
    Render("fogvertexmode", D3DRS_FOGVERTEXMODE, FX_VALUES(kFog)),
    Render("colorvertex", D3DRS_COLORVERTEX, FX_VALUES(kBool)),
    Render("localviewer", D3DRS_LOCALVIEWER, FX_VALUES(kBool)),
    Render("normalizenormals", D3DRS_NORMALIZENORMALS, FX_VALUES(kBool)),
    Render("diffusematerialsource", D3DRS_DIFFUSEMATERIALSOURCE, FX_VALUES(kMaterialSource)),
    Render("specularmaterialsource", D3DRS_SPECULARMATERIALSOURCE, FX_VALUES(kMaterialSource)),
    Render("ambientmaterialsource", D3DRS_AMBIENTMATERIALSOURCE, FX_VALUES(kMaterialSource)),
    Render("emissivematerialsource", D3DRS_EMISSIVEMATERIALSOURCE, FX_VALUES(kMaterialSource)),
    Render("vertexblend", D3DRS_VERTEXBLEND, ValueType::Dword),
    Render("clipplaneenable", D3DRS_CLIPPLANEENABLE, ValueType::Dword),
    Render("pointsize", D3DRS_POINTSIZE, ValueType::Float),
    Render("pointsize_min", D3DRS_POINTSIZE_MIN, ValueType::Float),
    Render("pointspriteenable", D3DRS_POINTSPRITEENABLE, FX_VALUES(kBool)),
    Render("pointscaleenable", D3DRS_POINTSCALEENABLE, FX_VALUES(kBool)),
    Render("pointscale_a", D3DRS_POINTSCALE_A, ValueType::Float),
    Render("pointscale_b", D3DRS_POINTSCALE_B, ValueType::Float),
    Render("pointscale_c", D3DRS_POINTSCALE_C, ValueType::Float),
    Render("multisampleantialias", D3DRS_MULTISAMPLEANTIALIAS, FX_VALUES(kBool)),
    Render("multisamplemask", D3DRS_MULTISAMPLEMASK, ValueType::Dword),
    Render("patchedgestyle", D3DRS_PATCHEDGESTYLE, ValueType::Dword),
    Render("debugmonitortoken", D3DRS_DEBUGMONITORTOKEN, ValueType::Dword),
    Render("pointsize_max", D3DRS_POINTSIZE_MAX, ValueType::Float),
    Render("indexedvertexblendenable", D3DRS_INDEXEDVERTEXBLENDENABLE, FX_VALUES(kBool)),
    Render("colorwriteenable", D3DRS_COLORWRITEENABLE, FX_VALUES(kColorWrite)),
    Render("tweenfactor", D3DRS_TWEENFACTOR, ValueType::Float),
    Render("blendop", D3DRS_BLENDOP, FX_VALUES(kBlendOp)),
    Render("positiondegree", D3DRS_POSITIONDEGREE, ValueType::Dword),
    Render("normaldegree", D3DRS_NORMALDEGREE, ValueType::Dword),
    Render("scissortestenable", D3DRS_SCISSORTESTENABLE, FX_VALUES(kBool)),
    Render("slopescaledepthbias", D3DRS_SLOPESCALEDEPTHBIAS, ValueType::Float),
    Render("antialiasedlineenable", D3DRS_ANTIALIASEDLINEENABLE, FX_VALUES(kBool)),
    Render("mintessellationlevel", D3DRS_MINTESSELLATIONLEVEL, ValueType::Float),
    Render("maxtessellationlevel", D3DRS_MAXTESSELLATIONLEVEL, ValueType::Float),
    Render("adaptivetess_x", D3DRS_ADAPTIVETESS_X, ValueType::Float),
    Render("adaptivetess_y", D3DRS_ADAPTIVETESS_Y, ValueType::Float),
    Render("adaptivetess_z", D3DRS_ADAPTIVETESS_Z, ValueType::Float),
    Render("adaptivetess_w", D3DRS_ADAPTIVETESS_W, ValueType::Float),
    Render("enableadaptivetessellation", D3DRS_ENABLEADAPTIVETESSELLATION, FX_VALUES(kBool)),
    Render("twosidedstencilmode", D3DRS_TWOSIDEDSTENCILMODE, FX_VALUES(kBool)),
    Render("ccw_stencilfail", D3DRS_CCW_STENCILFAIL, FX_VALUES(kStencilOp)),
    Render("ccw_stencilzfail", D3DRS_CCW_STENCILZFAIL, FX_VALUES(kStencilOp)),
    Render("ccw_stencilpass", D3DRS_CCW_STENCILPASS, FX_VALUES(kStencilOp)),
    Render("ccw_stencilfunc", D3DRS_CCW_STENCILFUNC, FX_VALUES(kCmp)),
    Render("colorwriteenable1", D3DRS_COLORWRITEENABLE1, FX_VALUES(kColorWrite)),
    Render("colorwriteenable2", D3DRS_COLORWRITEENABLE2, FX_VALUES(kColorWrite)),
    Render("colorwriteenable3", D3DRS_COLORWRITEENABLE3, FX_VALUES(kColorWrite)),
    Render("blendfactor", D3DRS_BLENDFACTOR, ValueType::Color),
    Render("srgbwriteenable", D3DRS_SRGBWRITEENABLE, FX_VALUES(kBool)),
    Render("depthbias", D3DRS_DEPTHBIAS, ValueType::Float),
    Render("separatealphablendenable", D3DRS_SEPARATEALPHABLENDENABLE, FX_VALUES(kBool)),
    Render("srcblendalpha", D3DRS_SRCBLENDALPHA, FX_VALUES(kBlend)),
    Render("destblendalpha", D3DRS_DESTBLENDALPHA, FX_VALUES(kBlend)),
    Render("blendopalpha", D3DRS_BLENDOPALPHA, FX_VALUES(kBlendOp)),

    // Texture stage states (indexed by stage).
    Stage("colorop", D3DTSS_COLOROP, FX_VALUES(kTextureOp)),
    Stage("colorarg0", D3DTSS_COLORARG0, FX_VALUES(kTextureArg)),
    Stage("colorarg1", D3DTSS_COLORARG1, FX_VALUES(kTextureArg)),
    Stage("colorarg2", D3DTSS_COLORARG2, FX_VALUES(kTextureArg)),
    Stage("alphaop", D3DTSS_ALPHAOP, FX_VALUES(kTextureOp)),
    Stage("alphaarg0", D3DTSS_ALPHAARG0, FX_VALUES(kTextureArg)),
    Stage("alphaarg1", D3DTSS_ALPHAARG1, FX_VALUES(kTextureArg)),
    Stage("alphaarg2", D3DTSS_ALPHAARG2, FX_VALUES(kTextureArg)),
    Stage("resultarg", D3DTSS_RESULTARG, FX_VALUES(kTextureArg)),
    Stage("bumpenvmat00", D3DTSS_BUMPENVMAT00, ValueType::Float),
    Stage("bumpenvmat01", D3DTSS_BUMPENVMAT01, ValueType::Float),
    Stage("bumpenvmat10", D3DTSS_BUMPENVMAT10, ValueType::Float),
    Stage("bumpenvmat11", D3DTSS_BUMPENVMAT11, ValueType::Float),
    Stage("bumpenvlscale", D3DTSS_BUMPENVLSCALE, ValueType::Float),
    Stage("bumpenvloffset", D3DTSS_BUMPENVLOFFSET, ValueType::Float),
    Stage("texcoordindex", D3DTSS_TEXCOORDINDEX, FX_VALUES(kTexCoordIndex)),
    Stage("texturetransformflags", D3DTSS_TEXTURETRANSFORMFLAGS, FX_VALUES(kTextureTransform)),
    Stage("constant", D3DTSS_CONSTANT, ValueType::Color),

    // Objects and transforms.
    Other("vertexshader", StateKind::VertexShader, ValueType::Object),
    Other("pixelshader", StateKind::PixelShader, ValueType::Object),
    Other("sampler", StateKind::SamplerObject, ValueType::Object),
    Other("texture", StateKind::Texture, ValueType::Object),
    Other("worldtransform", StateKind::Transform, ValueType::Matrix, D3DTS_WORLD),
    Other("viewtransform", StateKind::Transform, ValueType::Matrix, D3DTS_VIEW),
    Other("projectiontransform", StateKind::Transform, ValueType::Matrix, D3DTS_PROJECTION),
    Other("texturetransform", StateKind::Transform, ValueType::Matrix, D3DTS_TEXTURE0),

    // Known states this runtime accepts and does not apply: fixed-function lights and materials, clip planes,
    // shader constants set from the pass, and the vertex format.
    Other("lightenable", StateKind::Ignored, ValueType::Dword),
    Other("lighttype", StateKind::Ignored, ValueType::Dword),
    Other("lightdiffuse", StateKind::Ignored, ValueType::Dword),
    Other("lightspecular", StateKind::Ignored, ValueType::Dword),
    Other("lightambient", StateKind::Ignored, ValueType::Dword),
    Other("lightposition", StateKind::Ignored, ValueType::Dword),
    Other("lightdirection", StateKind::Ignored, ValueType::Dword),
    Other("lightrange", StateKind::Ignored, ValueType::Dword),
    Other("lightfalloff", StateKind::Ignored, ValueType::Dword),
    Other("lightattenuation0", StateKind::Ignored, ValueType::Dword),
    Other("lightattenuation1", StateKind::Ignored, ValueType::Dword),
    Other("lightattenuation2", StateKind::Ignored, ValueType::Dword),
    Other("lighttheta", StateKind::Ignored, ValueType::Dword),
    Other("lightphi", StateKind::Ignored, ValueType::Dword),
    Other("materialdiffuse", StateKind::Ignored, ValueType::Dword),
    Other("materialambient", StateKind::Ignored, ValueType::Dword),
    Other("materialspecular", StateKind::Ignored, ValueType::Dword),
    Other("materialemissive", StateKind::Ignored, ValueType::Dword),
    Other("materialpower", StateKind::Ignored, ValueType::Dword),
    Other("clipplane", StateKind::Ignored, ValueType::Dword),
    Other("fvf", StateKind::Ignored, ValueType::Dword),
    Other("vertexshaderconstant", StateKind::Ignored, ValueType::Dword),
    Other("vertexshaderconstantf", StateKind::Ignored, ValueType::Dword),
    Other("vertexshaderconstantb", StateKind::Ignored, ValueType::Dword),
    Other("vertexshaderconstanti", StateKind::Ignored, ValueType::Dword),
    Other("vertexshaderconstant1", StateKind::Ignored, ValueType::Dword),
    Other("vertexshaderconstant2", StateKind::Ignored, ValueType::Dword),
    Other("vertexshaderconstant3", StateKind::Ignored, ValueType::Dword),
    Other("vertexshaderconstant4", StateKind::Ignored, ValueType::Dword),
    Other("pixelshaderconstant", StateKind::Ignored, ValueType::Dword),
    Other("pixelshaderconstantf", StateKind::Ignored, ValueType::Dword),
    Other("pixelshaderconstantb", StateKind::Ignored, ValueType::Dword),
    Other("pixelshaderconstanti", StateKind::Ignored, ValueType::Dword),
    Other("pixelshaderconstant1", StateKind::Ignored, ValueType::Dword),
    Other("pixelshaderconstant2", StateKind::Ignored, ValueType::Dword),
    Other("pixelshaderconstant3", StateKind::Ignored, ValueType::Dword),
    Other("pixelshaderconstant4", StateKind::Ignored, ValueType::Dword),
};

// Takes the table by reference to an array, so N is deduced and the search covers a newly added
// entry by itself. The scan is linear and the first match wins, so a second entry with the same
// name would have no effect.
template <size_t N>
const StateInfo* Find(const StateInfo (&table)[N], std::string_view name) {
  // Effect files write state names in any case: `ZEnable` and `ZENABLE` both become `zenable`.
  // Lowering once, before the loop, saves repeating it for each entry.
  const std::string key = LowerAscii(name);
  for (const StateInfo& s : table) {
    if (s.name == key) {
      // Points into the static table, so the caller neither owns nor frees it.
      return &s;
    }
  }
  return nullptr;
}

}  // namespace

// A pass may set sampler states directly, so a name missing from the pass table is looked up in
// the sampler table as well. `addressu` fails the first search and is found in the second; the
// caller tells the two apart by the entry's kind. Null means the name is in neither.
const StateInfo* FindPassState(std::string_view name) {
  if (const StateInfo* s = Find(kPassStates, name)) {
    return s;
  }
  return Find(kSamplerStates, name);
}

// Does not fall back to the pass states, so a name that is valid only in a pass gives null.
const StateInfo* FindSamplerState(std::string_view name) {
  return Find(kSamplerStates, name);
}

// Translates a single name; flags joined with `|` need one call for each. The state decides the
// meaning: `zero` is 1 for srcblend and 2 for stencilfail. An empty result means the name is
// unknown to this state, which differs from a found value of 0, as for `false`.
std::optional<uint32_t> FindStateValue(const StateInfo& state, std::string_view name) {
  std::string key = LowerAscii(name);
  // Effect files may write the full Direct3D name (D3DBLEND_SRCALPHA) as well as the short one.
  if (key.starts_with("d3d")) {
    // Cuts up to the first underscore only: `d3dblend_srcalpha` becomes `srcalpha`. The prefix
    // itself is not compared with the state; what remains must be in the state's own list. Without
    // an underscore the key stays whole.
    const size_t underscore = key.find('_');
    if (underscore != std::string::npos) {
      key.erase(0, underscore + 1);
    }
    // The coordinate flags carry two prefixes. D3DTSS_TCI_SPHEREMAP is `tci_spheremap` after the
    // first cut and `spheremap` after this one, which is how kTexCoordIndex spells it.
    if (key.starts_with("tci_")) {
      key.erase(0, 4);
    }
  }
  // For a state without named values valueCount is 0, and the search falls through to the two
  // words below.
  for (size_t i = 0; i < state.valueCount; ++i) {
    if (state.values[i].name == key) {
      return state.values[i].value;
    }
  }
  // Lets numeric states take the boolean words, so `true` for alpharef gives 1. `on` and `off` are
  // not handled here and work only for states whose list has them.
  if (key == "true") {
    return 1u;
  }
  if (key == "false") {
    return 0u;
  }
  return std::nullopt;
}

}  // namespace platform::fx
