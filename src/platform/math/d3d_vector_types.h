#pragma once
// The plain vector and matrix structures of Direct3D 9, which the device's interface takes and the D3DX
// maths types extend. They live below the device so that the maths need nothing of it.

struct D3DVECTOR {
  float x = 0.f;
  float y = 0.f;
  float z = 0.f;
};

// Row-major 4x4 matrix, row vectors (p' = p * M). D3DX's matrix type has the same layout.
struct D3DMATRIX {
  union {
    struct {
      float _11, _12, _13, _14;
      float _21, _22, _23, _24;
      float _31, _32, _33, _34;
      float _41, _42, _43, _44;
    };
    float m[4][4];
  };
};
