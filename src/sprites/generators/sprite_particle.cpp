/*
 * Stores the processes a particle owns, steps them, and computes the twinkling, the wandering and
 * the emission counts that are too long to sit inline. A list fills its byte buffer first and
 * spills to a heap vector once an entry no longer fits, so buffer entries precede spilled ones.
 * Each change to the list must keep offsets, kinds, count and shape in agreement, because stepping
 * picks its code from them. Twinkling, wandering and the random counter draw from one shared
 * random sequence, so the order of their draws affects later results.
 */
#include "sprites/generators/sprite_particle.h"

#include <cmath>
#include <tuple>
#include <type_traits>

#include "core/media_quad.h"
#include "platform/sys/crt_rand.h"

// ---- ProcessList ----------------------------------------------------------------------------------------------

ProcessList::ProcessList(const ProcessList& other) {
  CloneFrom(other);
}

ProcessList& ProcessList::operator=(const ProcessList& other) {
  if (this != &other) {
    clear();
    CloneFrom(other);
  }
  return *this;
}

ProcessList::ProcessList(ProcessList&& other) noexcept {
  MoveFrom(other);
}

// Being noexcept lets a std::vector of particles grow by relocating them instead of cloning every
// process.
ProcessList& ProcessList::operator=(ProcessList&& other) noexcept {
  if (this != &other) {
    clear();
    MoveFrom(other);
  }
  return *this;
}

void ProcessList::clear() {
  for (size_t i = 0; i < count_; ++i) {
    PProcess* process = Entry(i);
    // A flagged entry holds only a pointer to an owned object, while an unflagged one is the
    // object itself and needs just its destructor.
    if (offsets_[i] & kHeap)
      delete process;
    else
      process->~PProcess();
  }
  count_ = used_ = shape_ = 0;
  extra_.reset();
}

void ProcessList::FindShape() {
  shape_ = 0;
  if (extra_) return;
  auto holds = [this](const auto& shape) {
    using Shape = std::remove_cvref_t<decltype(shape)>;
    // Offsets are compared as well as kinds because the straight-line code uses fixed places. A
    // heap entry cannot match, since its flag bit lies above any inline offset.
    if (count_ != Shape::kCount) return false;
    for (size_t i = 0; i < Shape::kCount; ++i)
      if (kinds_[i] != Shape::kKinds[i] || offsets_[i] != Shape::kOffsets[i]) return false;
    return true;
  };
  std::apply(
      [&](const auto&... shapes) {
        // The index rises before each test, so the first match is stored counting from 1 and 0
        // stays free for "no common sequence".
        uint8_t index = 0;
        ((++index, shape_ == 0 && holds(shapes) ? shape_ = index : 0), ...);
      },
      CommonShapes{});
}

bool ProcessList::RunEach(float dt, SpriteParticle& particle) {
  bool alive = true;
  for (size_t i = 0; i < count_; ++i) {
    // A process of the player's own kinds is always held in the buffer.
    std::byte* at = buffer_ + (offsets_[i] & ~kHeap);
    bool ok;
    switch (kinds_[i]) {
#define TESSAROLL_STEP(P) \
  case P::kKind: ok = std::launder(reinterpret_cast<P*>(at))->P::Process(dt, particle); break;
      TESSAROLL_STEP(PLifeConst)
      TESSAROLL_STEP(PAgeConst)
      TESSAROLL_STEP(PFade)
      TESSAROLL_STEP(PSteady)
      TESSAROLL_STEP(PTwinkle)
      TESSAROLL_STEP(PKinetic)
      TESSAROLL_STEP(PSpin)
      TESSAROLL_STEP(PBrownian)
#undef TESSAROLL_STEP
      default: ok = Entry(i)->Process(dt, particle);
    }
    // The step's answer comes first so that an earlier death does not skip the processes after it.
    alive = ok && alive;
  }
  if (extra_)
    for (const auto& process : *extra_) alive = process->Process(dt, particle) && alive;
  return alive;
}

bool ProcessList::Reserve(size_t size, size_t align, size_t& at) const {
  // Once anything has spilled, later processes must spill too, or they would run ahead of it.
  if (extra_ || count_ >= kMaxEntries || align > kAlign) return false;
  // Rounds up to a multiple of 8: with 12 bytes used, the next entry starts at 16.
  at = (size_t{used_} + kAlign - 1) & ~(kAlign - 1);
  return at + size <= kInlineBytes;
}

PProcess& ProcessList::Push(std::unique_ptr<PProcess> process) {
  PProcess& ref = *process;
  shape_ = 0;
  size_t at = 0;
  if (Reserve(sizeof(PProcess*), alignof(PProcess*), at)) {
    PProcess* raw = process.release();
    std::memcpy(buffer_ + at, &raw, sizeof raw);
    Commit(at, sizeof raw);
    offsets_[count_ - 1] |= kHeap;
  } else {
    if (!extra_) extra_ = std::make_unique<std::vector<std::unique_ptr<PProcess>>>();
    extra_->push_back(std::move(process));
  }
  return ref;
}

// Both copies keep the same layout: each entry at the same offset, in the buffer or on the heap.
void ProcessList::CloneFrom(const ProcessList& other) {
  // The list must be empty here, since entries are written from index 0.
  for (size_t i = 0; i < other.count_; ++i) {
    const uint8_t o = other.offsets_[i];
    std::byte* at = buffer_ + (o & ~kHeap);
    const PProcess* source = other.Entry(i);
    if (o & kHeap) {
      PProcess* raw = source->Clone().release();
      std::memcpy(at, &raw, sizeof raw);
    } else {
      source->CloneInto(at);
    }
    offsets_[i] = o;
    kinds_[i] = other.kinds_[i];
    // Counting an entry only once it is complete means that, if a clone throws during assignment,
    // a later clear() destroys just the finished ones.
    count_ = static_cast<uint8_t>(i + 1);
  }
  used_ = other.used_;
  shape_ = other.shape_;
  if (other.extra_) {
    extra_ = std::make_unique<std::vector<std::unique_ptr<PProcess>>>();
    extra_->reserve(other.extra_->size());
    for (const auto& process : *other.extra_) extra_->push_back(process->Clone());
  }
}

void ProcessList::MoveFrom(ProcessList& other) noexcept {
  for (size_t i = 0; i < other.count_; ++i) {
    const uint8_t o = other.offsets_[i];
    const size_t at = o & ~kHeap;
    if (o & kHeap) {
      std::memcpy(buffer_ + at, other.buffer_ + at, sizeof(PProcess*));
    } else {
      PProcess* source = other.Entry(i);
      source->CloneInto(buffer_ + at);
      source->~PProcess();
    }
    offsets_[i] = o;
    kinds_[i] = other.kinds_[i];
  }
  count_ = other.count_;
  used_ = other.used_;
  shape_ = other.shape_;
  extra_ = std::move(other.extra_);
  // Without this reset both lists would destroy the same entries.
  other.count_ = other.used_ = other.shape_ = 0;
}

// ---- particles ------------------------------------------------------------------------------------------------

bool PTwinkle::Process(float dt, SpriteParticle& particle) {
  timer += dt;
  if (!(timer > interval)) return true;
  float* value = Channel(particle, channel);
  // One change in three is a flash. With base 0.8 and a draw of 0.5 it reaches 0.8 x 1.25 = 1.0.
  // The draws happen even for a missing channel, so the sequence advances alike.
  if (platform::Rand() % 3 == 0) {
    const float flash = base * (1.0f + 0.5f * platform::RandUnit());
    if (value != nullptr) *value = flash;
    interval = 0.2f;
  } else {
    if (value != nullptr) *value = base;
    interval = 0.2f + 2.3f * platform::RandUnit();
  }
  timer = 0.0f;
  return true;
}

void PBrownian::SteerTowards(const D3DXVECTOR3& target, float steer) {
  if (steer > 0.0f) {
    steeringTimer = steer;
    // From rest to 100 units per second with steer 2, the acceleration is 50.
    acceleration = (target - velocity) / steer;
  } else {
    velocity = target;
    acceleration = D3DXVECTOR3(0, 0, 0);
    steeringTimer = 0.0f;
  }
}

bool PBrownian::Process(float dt, SpriteParticle& particle) {
  if (params == nullptr || params->region == nullptr) return true;
  const float speed = params->speed != nullptr ? params->speed->result : 1.0f;
  const float change = params->change != nullptr ? params->change->result : 0.0f;
  const float steer = params->steering != nullptr ? params->steering->result : 0.0f;
  const D3DXVECTOR3& a = params->region->corners[MediaQuad::kMinMin].value;
  const D3DXVECTOR3& d = params->region->corners[MediaQuad::kMaxMax].value;
  const float left = a.x, top = a.y, right = d.x, bottom = d.y;
  D3DXVECTOR3& p = particle.position;

  const bool outside = p.y > bottom || p.y < top || p.x < left || p.x > right;
  if (outside) {
    // Turns back once on leaving, then again only after the previous steering has ended, so an
    // acceleration under way is not restarted at every step.
    if (inside || acceleration == D3DXVECTOR3(0, 0, 0)) {
      D3DXVECTOR3 toCentre((left + right) / 2.0f - p.x, (top + bottom) / 2.0f - p.y, 0.0f - p.z);
      D3DXVec3Normalize(&toCentre, &toCentre);
      SteerTowards(toCentre * 100.0f, steer);
    }
    inside = false;
  } else {
    inside = true;
  }

  changeTimer -= dt;
  if (changeTimer < 0.0f) {
    // Spreads the wait evenly about its mean: for change 2 and a draw of 0.5, 1 + (3 - 1) x 0.5 =
    // 2 seconds. The timer also restarts outside the region, where no new velocity is drawn.
    changeTimer = change / 2.0f + (1.5f * change - change / 2.0f) * platform::RandUnit();
    if (inside) {
      const float targetY = 200.0f * platform::RandUnit() - 100.0f;
      const float targetX = 200.0f * platform::RandUnit() - 100.0f;
      SteerTowards(D3DXVECTOR3(targetX, targetY, 0.0f), steer);
    }
  }

  steeringTimer -= dt;
  if (steeringTimer < 0.0f) {
    acceleration = D3DXVECTOR3(0, 0, 0);
    steeringTimer = 0.0f;
  }

  // Speed scales the displacement only; the stored velocity stays unscaled, so steering targets do
  // not depend on it.
  p += (velocity * dt + acceleration * (dt * dt / 2.0f)) * speed;
  velocity += acceleration * dt;
  return true;
}

int PerSecondCounter::Due(float time) {
  const float due = result * (time - last);
  int n = 0;
  // Converting a float beyond the int range is undefined, so the limit is the largest float below
  // 2^31. A non-number fails all three comparisons and leaves 0.
  if (due >= 2147483520.0f) {
    n = 2147483520;
  } else if (due <= -2147483520.0f) {
    n = -2147483520;
  } else if (due == due) {
    n = static_cast<int>(due);  // truncation towards zero
  }
  // At 10 per second, time 0.06 gives 0.6, so nothing is due and the start stays at 0; time 0.12
  // then gives 1.2, so one is due.
  if (n != 0) last = time;
  return n;
}

int PerSecondCounter::Count(float time) {
  const int n = Due(time);
  return n > 0 ? n : 0;
}

int PerSecondCounterRnd::Count(float time) {
  const int half = Due(time);
  // A clock that went back gives nothing (and draws nothing) rather than a count from a negative modulus.
  if (half <= 0) return 0;
  // For 3 due, n is 6 and the remainder runs from 0 to 6. The cap keeps n + 1 within an int.
  const int n = half < 1073741823 ? 2 * half : 2147483646;
  return platform::Rand() % (n + 1);
}

// ---- stepping -------------------------------------------------------------------------------------------------

void ProcessSpriteParticles(SpriteParticleList& list, float dt) {
  ProcessSpriteParticles(list, dt, [](const SpriteParticle&, size_t) {});
}
