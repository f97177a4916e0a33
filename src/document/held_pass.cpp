#include "document/held_pass.h"

#include "document/resource_module.h"

bool LinksOwnEffect(const DS_HLSLEffectFile& link) {
  return link.path.empty() || IsOwnResourceModule(link.path);
}

bool KeepsTargetWhereTransparent(IDirect3DDevice9* device) {
  if (device == nullptr) return false;
  const auto state = [device](D3DRENDERSTATETYPE type) {
    DWORD value = 0;
    device->GetRenderState(type, &value);
    return value;
  };
  // A depth or stencil buffer would be written outside the held part too.
  if ((state(D3DRS_ZENABLE) != D3DZB_FALSE && state(D3DRS_ZWRITEENABLE) != FALSE) ||
      state(D3DRS_STENCILENABLE) != FALSE) {
    platform::ComPtr<IDirect3DSurface9> depthStencil;
    if (SUCCEEDED(device->GetDepthStencilSurface(&depthStencil)) && depthStencil) return false;
  }
  // Adding or subtracting 0 keeps the target; the minimum or maximum with 0 does not.
  const auto keeps = [](DWORD op) {
    return op == D3DBLENDOP_ADD || op == D3DBLENDOP_SUBTRACT || op == D3DBLENDOP_REVSUBTRACT;
  };
  if (!keeps(state(D3DRS_BLENDOP))) return false;
  if (state(D3DRS_SEPARATEALPHABLENDENABLE) == FALSE) return true;
  const DWORD destAlpha = state(D3DRS_DESTBLENDALPHA);
  return keeps(state(D3DRS_BLENDOPALPHA)) && (destAlpha == D3DBLEND_ONE || destAlpha == D3DBLEND_INVSRCALPHA);
}
