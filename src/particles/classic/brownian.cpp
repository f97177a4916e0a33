/*
 * Moves particles about a region in random curves, turning them back when they stray outside, and
 * builds on this for fireflies that leave a trail. Attach prepares the layers and region and calls
 * Populate, which emits particles and gives each new one a wandering routine. Advance then runs
 * the routines by one clock step and rebuilds the quads. The firefly shares this stepping but
 * keeps a second appearance for its trail, drawn from layer 0 beneath the fireflies in layer 1.
 */
#include "particles/classic/brownian.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "document/slide_renderer.h"
#include "platform/sys/crt_rand.h"

namespace {

// A velocity of 75 to 100 units per second in a random direction (length drawn first).
D3DXVECTOR3 RandomWanderVelocity() {
  const float length = 75.0f + 25.0f * platform::RandUnit();
  return RandomVectorInArc(length, 0.0f, 360.0f);
}

}  // namespace

// The routine keeps pointers to its owner's settings, not copies. A changed setting therefore acts
// on particles already in flight, and the settings must outlive the routine.
IPR_Brownian::IPR_Brownian(const MediaQuad* region, const UINTSclaleTo<float>* speed,
                           const UINTSclaleTo<float>* turnRate, const UINTSclaleTo<float>* steeringTime)
    : region(region), speed(speed), turnRate(turnRate), steeringTime(steeringTime) {}

// Draws a wait evenly between 0.5 / f and 1.5 / f, so the mean is 1 / f: a rate of 2 gives 0.25 to
// 0.75. The rate must not be 0.
float IPR_Brownian::NextTurn() const {
  const float f = turnRate->result;
  return platform::RandUnit() * (1.5f / f - 0.5f / f) + 0.5f / f;
}

bool IPR_Brownian::Apply(float dt, QVK_RoutineParticle& particle) {
  const D3DXVECTOR3& low = region->corners[MediaQuad::kMinMin].value;
  const D3DXVECTOR3& high = region->corners[MediaQuad::kMaxMax].value;
  const D3DXVECTOR3& p = particle.position;
  const float t = steeringTime->result;
  const bool outside = p.y > high.y || p.y < low.y || p.x < low.x || p.x > high.x;
  if (outside) {
    // Steering home begins on the step that leaves the region, or once an earlier steering has run
    // out with the particle still outside. Without this test it would start again on each step
    // outside and its timer would never run down.
    if (inside || (acceleration.x == 0.0f && acceleration.y == 0.0f && acceleration.z == 0.0f)) {
      D3DXVECTOR3 home((low.x + high.x) / 2.0f - p.x, (low.y + high.y) / 2.0f - p.y, -p.z);
      D3DXVec3Normalize(&home, &home);
      // The acceleration is chosen so that the velocity reaches 100 units per second towards the
      // centre after t. From a velocity of 50 that way and t = 0.5, it is (100 - 50) / 0.5 = 100.
      // The -p.z above also draws the particle back to the plane z = 0.
      acceleration = (home * 100.0f - velocity) / t;
      steeringTimer = t;
    }
    // Set after the test above, which needs the state of the previous step.
    inside = false;
  } else {
    inside = true;
  }
  turnTimer -= dt;
  if (turnTimer < 0.0f) {
    // The timer is renewed outside the region too, but a new random heading is taken only inside,
    // so it cannot cancel the way home.
    turnTimer = NextTurn();
    if (inside) {
      const D3DXVECTOR3 target = RandomWanderVelocity();
      acceleration = (target - velocity) / t;
      steeringTimer = t;
    }
  }
  steeringTimer -= dt;
  if (steeringTimer < 0.0f) {
    // When steering ends, the acceleration goes to 0 and the particle coasts straight on. The zero
    // also tells the test above that it may steer home again.
    acceleration = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    steeringTimer = 0.0f;
  }
  const float g = speed->result;
  // The position is moved before the velocity changes, since the formula needs the velocity at the
  // start of the step. The speed factor scales the path only: at velocity 100, no acceleration, dt
  // 0.1 and factor 2, the particle moves 20 units and its velocity stays 100.
  particle.position += (acceleration * (0.5f * dt * dt) + velocity * dt) * g;
  velocity += acceleration * dt;
  return true;
}

// --- QVK_BrownAnimation ---

QVK_BrownAnimation::QVK_BrownAnimation() {
  wanderSpeed.Configure(0.04f, 0.0f, 0);
  turnRate.Configure(0.02f, 0.1f, 0);
  steeringTime.Configure(0.02f, 0.02f, 0);
  clock.Configure(0.01f, 0.0f, 100);
}

QVK_BrownAnimation::QVK_BrownAnimation(const QVK_BrownAnimation&) = default;

std::unique_ptr<QVK_ParticleSystemCtrl> QVK_BrownAnimation::Clone() const {
  return std::make_unique<QVK_BrownAnimation>(*this);
}

unsigned int QVK_BrownAnimation::Count() const {
  return std::min(count.value, kMaxCount);
}

void QVK_BrownAnimation::AttachBrownian(QVK_RoutineParticle& particle) {
  // A wanderer has no colour routine; the firefly draws it with the colour its record carries, so it takes
  // the appearance's first colour, the one the plain wanderers' quads are drawn with (else it is black).
  particle.colour = appearance.FirstColour();
  auto* routine = new IPR_Brownian(&region.rectangle, &wanderSpeed, &turnRate, &steeringTime);
  routine->velocity = RandomWanderVelocity();
  // A random first wait keeps particles emitted together from all turning at the same moment.
  routine->turnTimer = routine->NextTurn();
  particle.AddRoutine(RoutineHandle(routine), false);
}

// Brings the number of particles to Count by adding or removing only the difference, so the others
// keep their positions and routines. With 30 present, 50 wanted and room for 12, it asks for 12
// more. A surplus is taken from the end of the list.
void QVK_BrownAnimation::Populate() {
  const size_t wanted = Count();
  if (particles.size() < wanted) {
    // No more than the slide has room for beside them.
    const size_t more = std::min(wanted - particles.size(), slideShare.Room(particles.size()));
    const RoutineParticleList fresh = region.Emit(static_cast<int>(more));
    for (const RoutineParticleHandle& particle : fresh) {
      AttachBrownian(*particle);
      particles.push_back(particle);
    }
    return;
  }
  while (particles.size() > wanted) particles.pop_back();
}

void QVK_BrownAnimation::Attach(QVK_ParticleSystemMech* object) {
  QVK_ParticleSystemCtrl::Attach(object);
  if (object != nullptr) SizeLayers(*object, 1);
  // Without a keepGuid the region becomes the whole viewport, centred at (400, 300) for 800 by
  // 600. This must come before Populate, which emits from the region.
  if (keepGuid == 0) {
    float w, h;
    ViewportSize(&w, &h);
    region.rectangle.SetRect(w, h, D3DXVECTOR3(w / 2.0f, h / 2.0f, 0.0f));
  }
  Populate();
}

// The appearance gets the raw time and the particles get the clock's step. That step is returned
// so that the firefly can move its trail by the same amount.
float QVK_BrownAnimation::StepWanderers(float time) {
  appearance.Advance(time);
  const float step = clock.Tick(time);
  UpdateRoutineParticles(particles, step);
  return step;
}

void QVK_BrownAnimation::Advance(float time) {
  StepWanderers(time);
  // The size is a percentage here: 50 gives a factor of 0.5.
  if (renderObject != nullptr)
    BuildImageSizedQuads(particles, static_cast<float>(appearance.particleSize.value) * 0.01f);
}

void QVK_BrownAnimation::ReadBrownBody(DS_IOF_Archive& archive) {
  archive.stream->ReadUInt(count.value);
  ReadAndNotify(archive, wanderSpeed);
  ReadAndNotify(archive, turnRate);
  ReadAndNotify(archive, steeringTime);
  ReadMediaQuad(archive, region.rectangle);
  ReadBaseRecord(archive);
}

void QVK_BrownAnimation::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadBrownBody(archive);
}

// --- QVK_Firefly ---

std::unique_ptr<QVK_ParticleSystemCtrl> QVK_Firefly::Clone() const {
  return std::make_unique<QVK_Firefly>(*this);
}

// Counts the same two conditions under which Render calls EndLayer, so the two must be changed
// together.
int QVK_Firefly::GetGlowPassCount() {
  return (trail.appearance.glowMode.value == 2 ? 1 : 0) + (appearance.glowMode.value == 2 ? 1 : 0);
}

void QVK_Firefly::Attach(QVK_ParticleSystemMech* object) {
  // This calls the base attach directly, because the wanderers' version would size one layer and
  // the firefly needs two. The trail's appearance is separate, so its textures and effect are set
  // up here by hand.
  QVK_ParticleSystemCtrl::Attach(object);
  trail.appearance.objectClass = appearance.objectClass;
  trail.appearance.LoadTextures();
  trail.appearance.SetupEffect();
  if (object != nullptr) SizeLayers(*object, 2);
  if (keepGuid == 0) {
    float w, h;
    ViewportSize(&w, &h);
    region.rectangle.SetRect(w, h, D3DXVECTOR3(w / 2.0f, h / 2.0f, 0.0f));
  }
  Populate();
}

void QVK_Firefly::NotePictures() const {
  QVK_ParticleSystemCtrl::NotePictures();
  trail.appearance.NotePictures();
}

void QVK_Firefly::Advance(float time) {
  const float step = StepWanderers(time);
  if (renderObject != nullptr) appearance.BuildQuads(particles, *renderObject, appearance.particleSize.value, 1);
  // The trail is stepped after the fireflies have moved, so it works from their new positions.
  trail.Step(particles, static_cast<float>(appearance.particleSize.value), step);
  if (renderObject != nullptr)
    trail.appearance.BuildQuads(trail.particles, *renderObject, trail.appearance.particleSize.value, 0);
}

void QVK_Firefly::Render(DS_2D_Light& renderer, int& captures) {
  if (renderObject == nullptr) return;
  if (trail.appearance.glowMode.value == 2) renderer.EndLayer(captures, true);
  trail.appearance.Draw(*renderObject, 0, renderer);
  if (appearance.glowMode.value == 2) renderer.EndLayer(captures, true);
  appearance.Draw(*renderObject, 1, renderer);
}

// Shares out the single picture list of a version 1 record: the first goes to the trail and the
// second stays with the fireflies, so {a, b, c} becomes {a} and {b}. A single picture serves both.
// The colours are copied whatever the number of pictures.
void QVK_Firefly::SplitOldPictures() {
  std::vector<DS_ImageFileLink>& own = appearance.texture.value.links;
  DS_NamedFileLinkData& trailLinks = trail.appearance.texture.value;
  // Only the pictures that are there are handed on: a record with one keeps it for the fireflies' trail.
  if (!own.empty()) AssignImageFileLinkVector(trailLinks.links, own.begin(), own.begin() + 1);
  trail.appearance.colours.mode.value = appearance.colours.mode.value;
  trail.appearance.colours.randomPick.value = appearance.colours.randomPick.value;
  trail.appearance.colours.colours.value = appearance.colours.colours.value;
  trail.appearance.colours.opacity.SetValue(appearance.colours.opacity.value);
  trailLinks.secondPath = appearance.texture.value.secondPath;
  trailLinks.secondId = appearance.texture.value.secondId;
  if (own.size() >= 2) {
    // The link is copied first because it lives in the very list that the next line overwrites.
    const DS_ImageFileLink second = own[1];
    AssignImageFileLinkVector(own, &second, &second + 1);
  }
}

void QVK_Firefly::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  trail.Read(archive);
  qvk_string name;
  uint32_t brownVersion = 0;
  if (archive.ReadClassHeader(name, brownVersion)) ReadBrownBody(archive);
  // The split comes last, since it takes its pictures and colours from the wanderers' record and
  // writes them over what the trail has read.
  if (version == 1 && !archive.stream->Failed()) SplitOldPictures();
}
