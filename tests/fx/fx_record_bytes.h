#pragma once
// Hand-written records of the shader-effect family: the shared effect record every effect and light
// record ends in.
#include "core/hand_bytes.h"

namespace fx_records {

template <class Self>
class FxBytesOf : public archive_test::HandBytesOf<Self> {
 public:
  // "DS_FX_Constructor" version 4 and a "DS_ABObj_Constructor" record of version 1 (its name only):
  // speed 75, mode 1, mask GUID, name "m", flag 1, link ("fx.dll", 66), zoom 40, region (1, 2, 3)
  // x 4, stored integer 8, angle 50, item name "n".
  Self& FxBase() {
    Self& b = this->Text(u"DS_FX_Constructor").U32(4);
    b.U32(75).I32(1).Text(u"{12345678-9ABC-DEF0-0102-030405060708}").Text(u"m").U8(1);
    b.Link(u"fx.dll", 66).U32(40);
    for (int corner = 0; corner < 4; ++corner) b.F32(1).F32(2).F32(3);
    b.I32(8).U32(50);
    return b.Text(u"DS_ABObj_Constructor").U32(1).Text(u"n");
  }
};

}  // namespace fx_records
