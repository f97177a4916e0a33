#include "sprites/generators/sprite_particle.h"

#include <cmath>

#include "core/media_quad.h"
#include "platform/sys/crt_rand.h"

SpriteParticle::SpriteParticle(const SpriteParticle& other)
    : position(other.position), previous(other.previous), channels(other.channels) {
  processes.reserve(other.processes.size());
  for (const auto& process : other.processes) processes.push_back(process->Clone());
}

SpriteParticle& SpriteParticle::operator=(const SpriteParticle& other) {
  if (this != &other) {
    SpriteParticle copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void ProcessSpriteParticles(SpriteParticleList& list, float dt) {
  for (auto it = list.begin(); it != list.end();) {
    bool alive = true;
    for (const auto& process : it->processes) alive = process->Process(dt, *it) && alive;
    it = alive ? std::next(it) : list.erase(it);
  }
}

namespace {

// Channel k of the particle, or null when a generator named a channel the particle does not have.
float* Channel(SpriteParticle& particle, int k) {
  return k >= 0 && k < SpriteParticle::kChannels ? &particle.channels[static_cast<size_t>(k)] : nullptr;
}

}  // namespace

bool PLifeConst::Process(float dt, SpriteParticle& particle) {
  particle.channels[0] += rate * dt;
  return particle.channels[0] < 1.0f;
}

bool PAgeConst::Process(float dt, SpriteParticle& particle) {
  particle.channels[3] += dt;
  return particle.channels[3] < ageLimit;
}

bool PFade::Process(float, SpriteParticle& particle) {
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

bool PSteady::Process(float dt, SpriteParticle& particle) {
  float* value = Channel(particle, channel);
  const float life = particle.channels[0];
  if (value != nullptr && low < life && life < high) *value += rate * dt;
  return true;
}

bool PTwinkle::Process(float dt, SpriteParticle& particle) {
  timer += dt;
  if (!(timer > interval)) return true;
  float* value = Channel(particle, channel);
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

bool PKinetic::Process(float dt, SpriteParticle& particle) {
  particle.position += velocity * dt + acceleration * (dt * dt / 2.0f);
  velocity += acceleration * dt;
  return true;
}

bool PSpin::Process(float dt, SpriteParticle& particle) {
  particle.channels[4] += rate * dt;
  return true;
}

void PBrownian::SteerTowards(const D3DXVECTOR3& target, float steer) {
  if (steer > 0.0f) {
    steeringTimer = steer;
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

  p += (velocity * dt + acceleration * (dt * dt / 2.0f)) * speed;
  velocity += acceleration * dt;
  return true;
}

int PerSecondCounter::Due(float time) {
  const float due = result * (time - last);
  int n = 0;
  if (due >= 2147483520.0f) {
    n = 2147483520;
  } else if (due <= -2147483520.0f) {
    n = -2147483520;
  } else if (due == due) {
    n = static_cast<int>(due);  // truncation towards zero
  }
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
  const int n = half < 1073741823 ? 2 * half : 2147483646;
  return platform::Rand() % (n + 1);
}
