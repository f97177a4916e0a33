// The first draws of new programs: each pass of a program an effect will draw with draws once ahead of the show,
// at once or, queued on the device's warm-up service, a step at a time in the player's spare time.
#include <algorithm>
#include <limits>

#include "platform/effect/effect_internal.h"

namespace platform {

using fx::BaseType;

DWORD FirstDrawVertexFormat(const fx::CompiledStage* vertex, const fx::CompiledStage* pixel) {
  if (vertex == nullptr) {
    // The device's own vertex stage: the colours and coordinate sets the pixel stage reads (locations 0 and 1
    // the colours, 2 + n coordinate set n).
    DWORD format = D3DFVF_XYZ;
    DWORD coordinateSets = 1;
    static const std::vector<uint32_t> none;
    for (const uint32_t location : pixel != nullptr ? pixel->varyings : none) {
      if (location == 0) {
        format |= D3DFVF_DIFFUSE;
      } else if (location == 1) {
        format |= D3DFVF_SPECULAR;
      } else if (location >= 2 && location < 10) {
        coordinateSets = std::max<DWORD>(coordinateSets, location - 1);
      }
    }
    return format | (coordinateSets << D3DFVF_TEXCOUNT_SHIFT);
  }
  DWORD format = D3DFVF_XYZ;
  DWORD coordinateSets = 1;
  for (const uint32_t location : vertex->inputs) {
    if (location == 1) {
      format |= D3DFVF_NORMAL;
    } else if (location == 2) {
      format |= D3DFVF_DIFFUSE;
    } else if (location == 11) {
      format |= D3DFVF_SPECULAR;
    } else if (location >= 3 && location < 11) {
      coordinateSets = std::max<DWORD>(coordinateSets, location - 2);
    }
  }
  return format | (coordinateSets << D3DFVF_TEXCOUNT_SHIFT);
}

FirstDrawTexture FirstDrawTextureFor(DWORD vertexFormat) {
  if ((vertexFormat & D3DFVF_DIFFUSE) != 0) {
    return {4, 4, false};
  }
  return {3, 3, true};
}

namespace {

// Bytes a vertex of `format` takes (the formats FirstDrawVertexFormat makes: two floats a coordinate set).
UINT VertexStride(DWORD format) {
  UINT stride = 12;
  stride += (format & D3DFVF_NORMAL) != 0 ? 12 : 0;
  stride += (format & D3DFVF_DIFFUSE) != 0 ? 4 : 0;
  stride += (format & D3DFVF_SPECULAR) != 0 ? 4 : 0;
  return stride + 8 * ((format & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
}

}  // namespace

// A software GL driver finishes a program's machine code for the states it draws with at the first draw that
// uses it, which takes a tenth of a second or more: done in the show, that freezes it at the slide that brings the
// effect in. So each pass of a new program draws here once, with the pass's states, a triangle of no area that
// colours no pixel, into a small target of the format the slides draw their effects into (with no depth buffer,
// as they do: format and depth buffer are part of what the driver compiles for), its samplers reading a small
// texture of the shape the program will read (see FirstDrawTextureFor), with vertices of the format the
// program reads (see FirstDrawVertexFormat: the vertex layout is part of it too).
// The device's target, depth buffer, viewport, scissor rectangle, vertex format and stream are put back
// afterwards, the pass's own states by End. Programs already readied (shared with an effect made before) are left
// alone.
//
// While the device's warm-up service defers (WarmUpService::Deferral) the effect is queued instead, and the
// service's step draws its passes later, `maxPasses` steps at a time (a link of a program made to link later, or a
// first draw). Answers how many steps it took. Drawn later, each pass is first handed to the device's worker
// (WarmUpService::HandDrawAhead), which draws it on a context of its own, and drawn here only once the worker has
// done it (checked at each call, never waited on); `waiting` tells whether passes are left that wait for the
// worker.
size_t WarmPrograms(Device& device, Effect& effect, Effect::State& state, size_t maxPasses, bool* waiting) {
  bool any = false;  // a program to link (made to link later) or a wanted one to draw first
  for (size_t t = 0; t < state.passes.size(); ++t) {
    for (const Effect::State::Pass& pass : state.passes[t]) {
      any = any || (pass.program && (!pass.program->linkTried || (state.wanted[t] && !pass.program->warmed)));
    }
  }
  if (!any) {
    return 0;
  }
  WarmUpService& service = WarmUpOf(device);
  const bool later = maxPasses != std::numeric_limits<size_t>::max();
  // An effect queued is drawn only by the service's step, a few passes a frame, whoever asks for its programs at
  // once: a slide that starts resets every effect of the document, also those of the slides built ahead.
  if (!later && (service.Defers() || state.IsWarmUpQueued())) {
    service.Queue(state);
    return 0;
  }
  if (state.begun) {
    if (waiting != nullptr) {
      *waiting = true;  // its turn comes once End is called
    }
    return 0;
  }
  // A lost device draws nothing: the reset that brings it back readies what was asked at once, and the queue
  // waits for it.
  if (device.TestCooperativeLevel() != D3D_OK) {
    state.readyAtReset = state.readyAtReset || !later;
    return 0;
  }
  // Programs made to link later link first, each a step of its own.
  size_t drawn = 0;
  for (const auto& technique : state.passes) {
    for (const Effect::State::Pass& pass : technique) {
      if (pass.program && !pass.program->linkTried) {
        if (drawn >= maxPasses) {
          return drawn;
        }
        fx::EnsureLinked(*pass.program);
        ++drawn;
      }
    }
  }
  if (drawn >= maxPasses) {
    return drawn;
  }
  if (later) {
    // Nothing to do here while every pass left waits for the worker.
    bool ready = false, pending = false;
    for (size_t t = 0; t < state.passes.size(); ++t) {
      for (const Effect::State::Pass& pass : state.passes[t]) {
        const fx::LinkedProgram* program = pass.program.get();
        if (!state.wanted[t] || !program || program->warmed || !program->program) {
          continue;
        }
        const bool done = !program->handed || service.IsDrawAheadDone(program->aheadTicket);
        ready = ready || done;
        pending = pending || !done;
      }
    }
    if (waiting != nullptr) {
      *waiting = pending;
    }
    if (!ready) {
      return drawn;
    }
  }
  const size_t linkedNow = drawn;
  ComPtr<VertexBuffer> stream;
  UINT streamOffset = 0, streamStride = 0;
  DWORD fvf = 0;
  ComPtr<Texture> target;
  // The two stand-ins the samplers read (see FirstDrawTextureFor), each made at its first use here.
  ComPtr<Texture> standIns[2];
  const auto standIn = [&](const FirstDrawTexture& shape) -> Texture* {
    ComPtr<Texture>& made = standIns[shape.renderTarget ? 1 : 0];
    if (!made) {
      device.CreateTexture(shape.width, shape.height, 1, shape.renderTarget ? D3DUSAGE_RENDERTARGET : 0,
                           D3DFMT_A8R8G8B8, shape.renderTarget ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &made,
                           nullptr);
    }
    return made.Get();
  };
  ComPtr<Surface> targetLevel, savedTarget, savedDepth;
  D3DVIEWPORT9 savedViewport{};
  RECT savedScissor{};
  if (FAILED(device.GetFVF(&fvf)) || FAILED(device.GetStreamSource(0, &stream, &streamOffset, &streamStride)) ||
      FAILED(device.GetRenderTarget(0, &savedTarget)) || FAILED(device.GetViewport(&savedViewport)) ||
      FAILED(device.GetScissorRect(&savedScissor)) ||
      FAILED(device.CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                  nullptr)) ||
      FAILED(target->GetSurfaceLevel(0, &targetLevel))) {
    return 0;
  }
  device.GetDepthStencilSurface(&savedDepth);  // none bound is an answer too
  device.SetRenderTarget(0, targetLevel.Get());
  device.SetDepthStencilSurface(nullptr);
  // The device's own vertex stage comes in variants, lit or not, clipped or not: the first draw here takes the
  // one the image-space passes draw with, unlit and unclipped.
  DWORD savedLighting = FALSE, savedClipPlanes = 0;
  device.GetRenderState(D3DRS_LIGHTING, &savedLighting);
  device.GetRenderState(D3DRS_CLIPPLANEENABLE, &savedClipPlanes);
  device.SetRenderState(D3DRS_LIGHTING, FALSE);
  device.SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  // Three equal vertices: whatever a vertex stage makes of them, the triangle has no area. The largest format
  // (position, normal, two colours, eight coordinate sets) is 96 bytes a vertex.
  float vertices[3 * 24];
  const D3DCOLOR white = 0xFFFFFFFF;
  const int chosen = state.technique;
  for (size_t t = 0; t < state.passes.size(); ++t) {
    if (!state.wanted[t]) {
      continue;
    }
    state.technique = static_cast<int>(t);
    UINT passes = 0;
    effect.Begin(&passes, 0);
    for (UINT p = 0; p < passes && p < state.passes[t].size() && drawn < maxPasses; ++p) {
      fx::LinkedProgram* program = state.passes[t][p].program.get();
      if (!program || program->warmed || !program->program ||
          (later && program->handed && !service.IsDrawAheadDone(program->aheadTicket))) {
        continue;
      }
      effect.BeginPass(p);
      const DWORD format = FirstDrawVertexFormat(program->vertex, program->pixel);
      Texture* const texture = standIn(FirstDrawTextureFor(format));
      for (const fx::SamplerBinding& b : program->samplers) {
        device.SetTexture(b.unit, texture);
      }
      if (later && !program->handed) {
        program->handed = true;
        program->aheadTicket = service.HandDrawAhead(format);
        if (!service.IsDrawAheadDone(program->aheadTicket)) {
          if (waiting != nullptr) {
            *waiting = true;
          }
          effect.EndPass();
          continue;
        }
      }
      ++drawn;
      // Matrices of a new effect are zero, and a vertex stage that multiplies by them puts every vertex at w = 0,
      // where the driver drops the triangle before it compiles its set-up code: they draw as the identity here,
      // and go back to the effect's values at the pass's next use.
      std::vector<size_t> replaced;
      for (size_t i = 0; i < program->uniforms.size(); ++i) {
        const fx::UniformBinding& b = program->uniforms[i];
        if (b.type == BaseType::Float && b.columns == 4 && b.rows == 4) {
          std::vector<float> identity(16 * static_cast<size_t>(b.elements), 0.f);
          for (size_t k = 0; k < identity.size(); ++k) {
            identity[k] = k % 16 % 5 == 0 ? 1.f : 0.f;
          }
          fx::Upload(program->program->Handle(), b, identity.data());
          replaced.push_back(i);
        }
      }
      const UINT stride = VertexStride(format);
      std::fill(std::begin(vertices), std::end(vertices), 0.5f);
      // White colours, after the position and normal.
      const size_t colour = (format & D3DFVF_NORMAL) != 0 ? 24 : 12;
      const size_t colours = ((format & D3DFVF_DIFFUSE) != 0 ? 1 : 0) + ((format & D3DFVF_SPECULAR) != 0 ? 1 : 0);
      for (size_t v = 0; v < 3; ++v) {
        for (size_t c = 0; c < colours; ++c) {
          std::memcpy(reinterpret_cast<unsigned char*>(vertices) + v * stride + colour + 4 * c, &white, 4);
        }
      }
      device.SetFVF(format);
      device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, stride);
      for (size_t i : replaced) {
        program->uploaded[i] = 0;
      }
      effect.EndPass();
      program->warmed = true;
    }
    effect.End();
    if (drawn >= maxPasses) {
      break;
    }
  }
  state.technique = chosen;
  device.SetRenderTarget(0, savedTarget.Get());
  device.SetDepthStencilSurface(savedDepth.Get());
  device.SetViewport(&savedViewport);
  device.SetScissorRect(&savedScissor);
  device.SetRenderState(D3DRS_LIGHTING, savedLighting);
  device.SetRenderState(D3DRS_CLIPPLANEENABLE, savedClipPlanes);
  device.SetFVF(fvf);
  device.SetStreamSource(0, stream.Get(), streamOffset, streamStride);
  service.CountFirstDraws(drawn - linkedNow);
  return drawn;
}

WarmUpItem::Step Effect::State::WarmStep() {
  bool waiting = false;
  if (WarmPrograms(*self->device_, *self, *this, 1, &waiting) > 0) {
    return Step::kDid;
  }
  return waiting ? Step::kWaiting : Step::kDone;
}

}  // namespace platform
