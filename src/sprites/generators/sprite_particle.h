#pragma once
// The particle of the sprite generators and the per-particle processes that change it.
//
// A SpriteParticle is a position (with the previous one, from which trails are interpolated), ten
// float channels that the sprite builders read, and the processes it owns. Each step runs every
// process of the particle in order; a process that answers false kills the particle, after all of
// its processes have run in that step.
//
// Channels: 0 life fraction (dies at 1 under PLifeConst; time base of PSteady), 1 size factor,
// 2 opacity factor, 3 age in seconds (PAgeConst; time base of PFade), 4 rotation in radians (PSpin),
// 5 to 9 free for the generators.
//
// Random draws come from the C runtime's sequence (platform::Rand), in the order the steps state.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/scaled_param.h"
#include "platform/math/d3dx_math.h"

class MediaQuad;
struct SpriteParticle;

class PProcess {
 public:
  virtual ~PProcess() = default;
  // One step of dt seconds; false when the particle must die.
  virtual bool Process(float dt, SpriteParticle& particle) = 0;
  // A new process with the same fields, running state included.
  virtual std::unique_ptr<PProcess> Clone() const = 0;
  // The same copy made in place at `where` (at least Size() bytes, aligned for any process), or null
  // for a process that can only live on the heap.
  virtual PProcess* CloneInto(void*) const { return nullptr; }
  virtual size_t Size() const { return 0; }
};

// The base of the player's own processes: copies of them can be made in place, so a particle keeps
// them in its own storage.
template <class Derived>
class PProcessOf : public PProcess {
 public:
  std::unique_ptr<PProcess> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
  PProcess* CloneInto(void* where) const override {
    return new (where) Derived(static_cast<const Derived&>(*this));
  }
  size_t Size() const override { return sizeof(Derived); }
};

// The processes a particle owns, in order. Processes that can be copied in place live in a small buffer
// inside the list (so a particle's processes sit beside its channels and stepping a particle follows no
// pointer to the heap); others, and any beyond the buffer, are held on the heap. Copying clones every
// process; moving relocates the ones in the buffer.
class ProcessList {
 public:
  static constexpr size_t kInlineBytes = 72;
  static constexpr size_t kMaxEntries = 6;

  // A process of the list, used like the owning pointer it stands for.
  struct Handle {
    PProcess* p;
    PProcess* get() const { return p; }
    PProcess* operator->() const { return p; }
    PProcess& operator*() const { return *p; }
  };
  class Iterator {
   public:
    Iterator(const ProcessList* list, size_t i) : list_(list), i_(i) {}
    Handle operator*() const { return (*list_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return i_ != other.i_; }

   private:
    const ProcessList* list_;
    size_t i_;
  };

  ProcessList() = default;
  ProcessList(const ProcessList& other);
  ProcessList& operator=(const ProcessList& other);
  ProcessList(ProcessList&& other) noexcept;
  ProcessList& operator=(ProcessList&& other) noexcept;
  ~ProcessList() { clear(); }

  size_t size() const { return count_ + (extra_ ? extra_->size() : 0); }
  bool empty() const { return size() == 0; }
  Handle operator[](size_t i) const { return {i < count_ ? Entry(i) : (*extra_)[i - count_].get()}; }
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }
  void clear();

  // Makes a P from the arguments in the buffer when it fits and can be copied in place, else on the heap.
  template <class P, class... Args>
  P& Emplace(Args&&... args) {
    size_t at = 0;
    if (std::is_base_of_v<PProcessOf<P>, P> && Reserve(sizeof(P), alignof(P), at)) {
      P* made = new (buffer_ + at) P(std::forward<Args>(args)...);
      Commit(at, sizeof(P));
      if constexpr (requires { P::kKind; }) {
        kinds_[count_ - 1] = P::kKind;
        FindShape();
      }
      return *made;
    }
    return static_cast<P&>(Push(std::make_unique<P>(std::forward<Args>(args)...)));
  }
  // Takes an existing process (kept on the heap).
  PProcess& Push(std::unique_ptr<PProcess> process);

  // Every process's step in order; false when one of them answered false. The player's own processes
  // held in the buffer are stepped without a virtual call; a list holding one of the common sequences
  // (CommonShapes) is stepped by straight-line code for that sequence.
  bool Run(float dt, SpriteParticle& particle);

  // Whether the list holds one of the common sequences, and so is stepped by the code for it.
  bool HoldsCommonSequence() const { return shape_ != 0; }

  // Where the buffer's entries are placed: each at the next multiple of kAlign after the previous one.
  static constexpr size_t kAlign = 8;

 private:
  static constexpr uint8_t kHeap = 0x80;  // the entry's bytes hold an owning pointer

  PProcess* Entry(size_t i) const {
    const uint8_t o = offsets_[i];
    const std::byte* at = buffer_ + (o & ~kHeap);
    if (o & kHeap) {
      PProcess* owned;
      std::memcpy(&owned, at, sizeof owned);
      return owned;
    }
    return std::launder(reinterpret_cast<PProcess*>(const_cast<std::byte*>(at)));
  }
  // The offset in the buffer where an object of `size` bytes can be made; false when it does not fit
  // (or the list has spilled to the heap, which keeps the order).
  bool Reserve(size_t size, size_t align, size_t& at) const;
  // Records the object just made at `at` (processes derive from PProcess alone, so the process starts
  // where the object does).
  void Commit(size_t at, size_t size) {
    kinds_[count_] = 0;
    shape_ = 0;
    offsets_[count_++] = static_cast<uint8_t>(at);
    used_ = static_cast<uint8_t>(at + size);
  }
  // Sets shape_ to the common sequence the list holds, if any.
  void FindShape();
  // The general step: each entry by its kind, the others through their virtual step.
  bool RunEach(float dt, SpriteParticle& particle);
  // Appends every process of `other`, cloned.
  void CloneFrom(const ProcessList& other);
  // Takes `other`'s processes, relocating those in its buffer; `other` is left empty.
  void MoveFrom(ProcessList& other) noexcept;

  alignas(kAlign) std::byte buffer_[kInlineBytes];
  uint8_t offsets_[kMaxEntries] = {};
  uint8_t kinds_[kMaxEntries] = {};  // the kKind of a process of the player's own, 0 for any other
  uint8_t count_ = 0;
  uint8_t used_ = 0;
  uint8_t shape_ = 0;  // 1 + the index in CommonShapes of the sequence the list holds, 0 for any other
  std::unique_ptr<std::vector<std::unique_ptr<PProcess>>> extra_;  // entries beyond kMaxEntries
};

struct alignas(32) SpriteParticle {
  static constexpr int kChannels = 10;
  static constexpr std::array<float, kChannels> kDefaultChannels = {0, 1, 1, 0, 0, 1, 1, 1, 1, 1};

  SpriteParticle() = default;
  // At p: position and previous position both p.
  explicit SpriteParticle(const D3DXVECTOR3& p) : position(p), previous(p) {}
  // Positions, channels and a clone of every process, in order.
  SpriteParticle(const SpriteParticle& other) = default;
  SpriteParticle& operator=(const SpriteParticle& other) = default;
  SpriteParticle(SpriteParticle&&) noexcept = default;
  SpriteParticle& operator=(SpriteParticle&&) noexcept = default;
  ~SpriteParticle() = default;

  void ClearProcesses() { processes.clear(); }
  // Makes a process the particle owns; returns it for the caller's further setup.
  template <class P, class... Args>
  P& Emplace(Args&&... args) {
    return processes.Emplace<P>(std::forward<Args>(args)...);
  }
  // Appends a process made elsewhere; the particle now owns it.
  template <class P>
  P& Add(std::unique_ptr<P> process) {
    return static_cast<P&>(processes.Push(std::move(process)));
  }

  // What the sprite writers read comes first: with the particle aligned to 32 bytes, its position and
  // its size and opacity channels (the first 24 bytes) never straddle two cache lines.
  D3DXVECTOR3 position{0, 0, 0};
  std::array<float, kChannels> channels = kDefaultChannels;
  D3DXVECTOR3 previous{0, 0, 0};
  ProcessList processes;
};

// Held by value and in order: the particles of a list sit next to each other in memory, and the list
// keeps its capacity when particles die, so a steady stream of particles needs no new storage.
using SpriteParticleList = std::vector<SpriteParticle>;

// Channel k of the particle, or null when a generator named a channel the particle does not have.
inline float* Channel(SpriteParticle& particle, int k) {
  return k >= 0 && k < SpriteParticle::kChannels ? &particle.channels[static_cast<size_t>(k)] : nullptr;
}

// Destroys every particle of the list (their processes with them).
inline void ClearSpriteParticles(SpriteParticleList& list) {
  list.clear();
}

// One step of every particle of the list, in order; particles a process declared dead are removed.
void ProcessSpriteParticles(SpriteParticleList& list, float dt);
// The same step; `survivor` (particle, index) is called for every particle that lives on, right after its
// step and at its index in the shortened list, so that sprites can be written in the same pass.
template <class Survivor>
void ProcessSpriteParticles(SpriteParticleList& list, float dt, Survivor&& survivor);

// ch[0] += rate x dt; alive while ch[0] < 1.
class PLifeConst final : public PProcessOf<PLifeConst> {
 public:
  static constexpr uint8_t kKind = 1;
  explicit PLifeConst(float rate) : rate(rate) {}
  bool Process(float dt, SpriteParticle& particle) override {
    particle.channels[0] += rate * dt;
    return particle.channels[0] < 1.0f;
  }
  float rate;
};

// ch[3] += dt; alive while ch[3] < the age limit.
class PAgeConst final : public PProcessOf<PAgeConst> {
 public:
  static constexpr uint8_t kKind = 2;
  explicit PAgeConst(float ageLimit) : ageLimit(ageLimit) {}
  bool Process(float dt, SpriteParticle& particle) override {
    particle.channels[3] += dt;
    return particle.channels[3] < ageLimit;
  }
  float ageLimit;
};

// Adds `change` to channel k linearly over the particle's ages from `startAge` to `endAge`, on top of
// whatever else changes the channel; the rest is added at once when the age has passed the end.
class PFade final : public PProcessOf<PFade> {
 public:
  static constexpr uint8_t kKind = 3;
  PFade(int channel, float startAge, float endAge, float change)
      : channel(channel), startAge(startAge), endAge(endAge), remaining(change) {}
  bool Process(float, SpriteParticle& particle) override {
    float* value = Channel(particle, channel);
    const float age = particle.channels[3];
    if (value == nullptr || remaining == 0.0f || age < startAge) return true;
    if (age >= endAge) {
      *value += remaining;
      remaining = 0.0f;
      return true;
    }
    // Here startAge <= age < endAge, so the span is positive.
    const float d = remaining * (age - startAge) / (endAge - startAge);
    *value += d;
    remaining -= d;
    startAge = age;
    return true;
  }
  int channel;
  float startAge;
  float endAge;
  float remaining;
};

// ch[k] += rate x dt while the life fraction ch[0] lies strictly between low and high.
class PSteady final : public PProcessOf<PSteady> {
 public:
  static constexpr uint8_t kKind = 4;
  PSteady(int channel, float low, float high, float rate) : channel(channel), low(low), high(high), rate(rate) {}
  bool Process(float dt, SpriteParticle& particle) override {
    float* value = Channel(particle, channel);
    const float life = particle.channels[0];
    if (value != nullptr && low < life && life < high) *value += rate * dt;
    return true;
  }
  int channel;
  float low;
  float high;
  float rate;
};

// Channel k rests at its base value for 0.2 to 2.5 s and now and then flashes up to 1.5 times
// brighter for 0.2 s.
class PTwinkle final : public PProcessOf<PTwinkle> {
 public:
  static constexpr uint8_t kKind = 5;
  PTwinkle(int channel, float timer, float base, float interval)
      : channel(channel), timer(timer), base(base), interval(interval) {}
  bool Process(float dt, SpriteParticle& particle) override;
  int channel;
  float timer;
  float base;
  float interval;
};

// Constant acceleration: position += v dt + a dt^2 / 2, then v += a dt.
class PKinetic final : public PProcessOf<PKinetic> {
 public:
  static constexpr uint8_t kKind = 6;
  PKinetic(const D3DXVECTOR3& velocity, const D3DXVECTOR3& acceleration)
      : velocity(velocity), acceleration(acceleration) {}
  bool Process(float dt, SpriteParticle& particle) override {
    particle.position += velocity * dt + acceleration * (dt * dt / 2.0f);
    velocity += acceleration * dt;
    return true;
  }
  D3DXVECTOR3 velocity;
  D3DXVECTOR3 acceleration;
};

// ch[4] += rate x dt (radians per second).
class PSpin final : public PProcessOf<PSpin> {
 public:
  static constexpr uint8_t kKind = 7;
  explicit PSpin(float rate) : rate(rate) {}
  bool Process(float dt, SpriteParticle& particle) override {
    particle.channels[4] += rate * dt;
    return true;
  }
  float rate;
};

// What the Brownian wanderers of one generator share; the generator owns it, the processes point to it.
struct BrownianParams {
  MediaQuad* region = nullptr;              // corner 0 gives left/top, corner 3 right/bottom
  UINTSclaleTo<float>* speed = nullptr;     // factor on every displacement
  UINTSclaleTo<float>* change = nullptr;    // seconds between new random velocities (mean)
  UINTSclaleTo<float>* steering = nullptr;  // seconds a change of velocity takes
};

// Wanders at about 100 units per second, steering to a new random velocity every change interval while
// inside the region, and back towards its centre when it leaves it.
class PBrownian final : public PProcessOf<PBrownian> {
 public:
  static constexpr uint8_t kKind = 8;
  explicit PBrownian(const BrownianParams* params) : params(params) {}
  bool Process(float dt, SpriteParticle& particle) override;
  const BrownianParams* params;
  D3DXVECTOR3 velocity{0, 0, 0};
  D3DXVECTOR3 acceleration{0, 0, 0};
  float steeringTimer = 0.0f;
  float changeTimer = 0.0f;
  bool inside = false;

 private:
  // Starts steering from the current velocity towards `target` over `steer` seconds. A steering time
  // that is not positive takes the target velocity at once rather than dividing by it.
  void SteerTowards(const D3DXVECTOR3& target, float steer);
};

// A rate per second (the float of the scaled value) with the time of the last emission. Count(T) is
// the number of items due at time T; fractions carry over because the time moves only when at least
// one item is due. A clock that went back moves the time back and gives nothing.
class PerSecondCounter : public UINTSclaleTo<float> {
 public:
  PerSecondCounter() = default;
  PerSecondCounter(const PerSecondCounter& other) = default;
  PerSecondCounter& operator=(const PerSecondCounter& other) = default;
  int Count(float time);
  float last = 0.0f;

 protected:
  // Integer part of rate x (time - last), limited to the range an int holds (0 for a non-number); the
  // time moves to `time` when it is not 0.
  int Due(float time);
};

// The same record; the count is drawn: twice the plain count n, then rand() % (n + 1), so the mean is
// the plain counter's.
class PerSecondCounterRnd : public PerSecondCounter {
 public:
  int Count(float time);
};

// A sequence of the player's own processes held in a list's buffer, as particles are commonly equipped.
// Its entries' places follow from their sizes, so a list that holds it is stepped by straight-line code:
// one test per particle instead of one dispatch per process.
template <class... P>
struct ProcessShape {
  static constexpr size_t kCount = sizeof...(P);
  static constexpr std::array<uint8_t, kCount> kKinds = {P::kKind...};
  static constexpr std::array<uint8_t, kCount> kOffsets = [] {
    std::array<uint8_t, kCount> offsets{};
    const size_t sizes[] = {sizeof(P)...};
    size_t used = 0;
    for (size_t i = 0; i < kCount; ++i) {
      const size_t at = (used + ProcessList::kAlign - 1) & ~(ProcessList::kAlign - 1);
      offsets[i] = static_cast<uint8_t>(at);
      used = at + sizes[i];
    }
    return offsets;
  }();
  static_assert(kOffsets[kCount - 1] + sizeof(std::tuple_element_t<kCount - 1, std::tuple<P...>>) <=
                    ProcessList::kInlineBytes,
                "a common sequence fits in the list's buffer");

  // Every step in order, each run whatever the others answered.
  static bool Run(std::byte* buffer, float dt, SpriteParticle& particle) {
    return Steps(buffer, dt, particle, std::index_sequence_for<P...>());
  }

 private:
  template <size_t... I>
  static bool Steps(std::byte* buffer, float dt, SpriteParticle& particle, std::index_sequence<I...>) {
    bool alive = true;
    ((alive = std::launder(reinterpret_cast<P*>(buffer + kOffsets[I]))->P::Process(dt, particle) && alive), ...);
    return alive;
  }
};

// The sequences the generators equip their particles with: the trail emitter's age, fade and drift; a
// rocket's life and flight; a sparkle's life with its growing and shrinking phases.
using CommonShapes = std::tuple<ProcessShape<PAgeConst, PFade, PKinetic>, ProcessShape<PLifeConst, PKinetic>,
                                ProcessShape<PLifeConst, PSteady, PSteady>, ProcessShape<PLifeConst, PSteady>>;

inline bool ProcessList::Run(float dt, SpriteParticle& particle) {
  static_assert(std::tuple_size_v<CommonShapes> == 4, "one case for each common sequence");
  switch (shape_) {
    case 1: return std::tuple_element_t<0, CommonShapes>::Run(buffer_, dt, particle);
    case 2: return std::tuple_element_t<1, CommonShapes>::Run(buffer_, dt, particle);
    case 3: return std::tuple_element_t<2, CommonShapes>::Run(buffer_, dt, particle);
    case 4: return std::tuple_element_t<3, CommonShapes>::Run(buffer_, dt, particle);
    default: return RunEach(dt, particle);
  }
}

template <class Survivor>
void ProcessSpriteParticles(SpriteParticleList& list, float dt, Survivor&& survivor) {
  // The survivors move up over the dead in one pass, keeping their order.
  const size_t n = list.size();
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    SpriteParticle& particle = list[i];
    if (!particle.processes.Run(dt, particle)) continue;
    if (kept != i) list[kept] = std::move(particle);
    survivor(list[kept], kept);
    ++kept;
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
}
