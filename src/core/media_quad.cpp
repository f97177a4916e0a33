/*
 * Fills a quad's four corners from an archive stream by writing each coordinate straight into the
 * stored values.
 */
#include "core/media_quad.h"

#include "core/archive.h"

void ReadMediaQuad(DS_IOF_Archive& archive, MediaQuad& quad) {
  for (MediaParamTB<D3DXVECTOR3>& corner : quad.corners) {
    archive.stream->ReadFloat(corner.value.x);
    archive.stream->ReadFloat(corner.value.y);
    archive.stream->ReadFloat(corner.value.z);
  }
}
