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
#include <list>
#include <memory>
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
};

struct SpriteParticle {
  static constexpr int kChannels = 10;
  static constexpr std::array<float, kChannels> kDefaultChannels = {0, 1, 1, 0, 0, 1, 1, 1, 1, 1};

  SpriteParticle() = default;
  // At p: position and previous position both p.
  explicit SpriteParticle(const D3DXVECTOR3& p) : position(p), previous(p) {}
  // Positions and channels copied; every process cloned, in order.
  SpriteParticle(const SpriteParticle& other);
  SpriteParticle& operator=(const SpriteParticle& other);
  SpriteParticle(SpriteParticle&&) noexcept = default;
  SpriteParticle& operator=(SpriteParticle&&) noexcept = default;
  ~SpriteParticle() = default;

  void ClearProcesses() { processes.clear(); }
  // Appends a process the particle now owns; returns it for the caller's further setup.
  template <class P>
  P& Add(std::unique_ptr<P> process) {
    P& ref = *process;
    processes.push_back(std::move(process));
    return ref;
  }

  D3DXVECTOR3 position{0, 0, 0};
  D3DXVECTOR3 previous{0, 0, 0};
  std::array<float, kChannels> channels = kDefaultChannels;
  std::vector<std::unique_ptr<PProcess>> processes;
};

using SpriteParticleList = std::list<SpriteParticle>;

// Destroys every particle of the list (their processes with them).
inline void ClearSpriteParticles(SpriteParticleList& list) {
  list.clear();
}

// One step of every particle of the list, in order; particles a process declared dead are removed.
void ProcessSpriteParticles(SpriteParticleList& list, float dt);

// ch[0] += rate x dt; alive while ch[0] < 1.
class PLifeConst : public PProcess {
 public:
  explicit PLifeConst(float rate) : rate(rate) {}
  bool Process(float dt, SpriteParticle& particle) override;
  std::unique_ptr<PProcess> Clone() const override { return std::make_unique<PLifeConst>(*this); }
  float rate;
};

// ch[3] += dt; alive while ch[3] < the age limit.
class PAgeConst : public PProcess {
 public:
  explicit PAgeConst(float ageLimit) : ageLimit(ageLimit) {}
  bool Process(float dt, SpriteParticle& particle) override;
  std::unique_ptr<PProcess> Clone() const override { return std::make_unique<PAgeConst>(*this); }
  float ageLimit;
};

// Adds `change` to channel k linearly over the particle's ages from `startAge` to `endAge`, on top of
// whatever else changes the channel; the rest is added at once when the age has passed the end.
class PFade : public PProcess {
 public:
  PFade(int channel, float startAge, float endAge, float change)
      : channel(channel), startAge(startAge), endAge(endAge), remaining(change) {}
  bool Process(float dt, SpriteParticle& particle) override;
  std::unique_ptr<PProcess> Clone() const override { return std::make_unique<PFade>(*this); }
  int channel;
  float startAge;
  float endAge;
  float remaining;
};

// ch[k] += rate x dt while the life fraction ch[0] lies strictly between low and high.
class PSteady : public PProcess {
 public:
  PSteady(int channel, float low, float high, float rate) : channel(channel), low(low), high(high), rate(rate) {}
  bool Process(float dt, SpriteParticle& particle) override;
  std::unique_ptr<PProcess> Clone() const override { return std::make_unique<PSteady>(*this); }
  int channel;
  float low;
  float high;
  float rate;
};

// Channel k rests at its base value for 0.2 to 2.5 s and now and then flashes up to 1.5 times
// brighter for 0.2 s.
class PTwinkle : public PProcess {
 public:
  PTwinkle(int channel, float timer, float base, float interval)
      : channel(channel), timer(timer), base(base), interval(interval) {}
  bool Process(float dt, SpriteParticle& particle) override;
  std::unique_ptr<PProcess> Clone() const override { return std::make_unique<PTwinkle>(*this); }
  int channel;
  float timer;
  float base;
  float interval;
};

// Constant acceleration: position += v dt + a dt^2 / 2, then v += a dt.
class PKinetic : public PProcess {
 public:
  PKinetic(const D3DXVECTOR3& velocity, const D3DXVECTOR3& acceleration)
      : velocity(velocity), acceleration(acceleration) {}
  bool Process(float dt, SpriteParticle& particle) override;
  std::unique_ptr<PProcess> Clone() const override { return std::make_unique<PKinetic>(*this); }
  D3DXVECTOR3 velocity;
  D3DXVECTOR3 acceleration;
};

// ch[4] += rate x dt (radians per second).
class PSpin : public PProcess {
 public:
  explicit PSpin(float rate) : rate(rate) {}
  bool Process(float dt, SpriteParticle& particle) override;
  std::unique_ptr<PProcess> Clone() const override { return std::make_unique<PSpin>(*this); }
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
class PBrownian : public PProcess {
 public:
  explicit PBrownian(const BrownianParams* params) : params(params) {}
  bool Process(float dt, SpriteParticle& particle) override;
  std::unique_ptr<PProcess> Clone() const override { return std::make_unique<PBrownian>(*this); }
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
  PerSecondCounter(const PerSecondCounter& other) : UINTSclaleTo<float>(other), last(other.last) {}
  PerSecondCounter& operator=(const PerSecondCounter& other) {
    UINTSclaleTo<float>::operator=(other);
    last = other.last;
    return *this;
  }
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
