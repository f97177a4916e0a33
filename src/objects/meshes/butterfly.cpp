/*
 * Builds each butterfly as a root node with two wing nodes and moves it frame by frame. The root's
 * controller makes the decisions: it moves the position by the current speeds, eases those speeds
 * towards their targets, turns strays back into the area and now and then picks new targets at
 * random. It also writes the matrix and cull flag that the wing controllers hand to their nodes,
 * so one wing angle drives both wings. Positions are in picture units with y growing downwards,
 * angles in degrees.
 */
#include "objects/meshes/butterfly.h"

#include <cmath>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "document/pictures_ahead.h"
#include "platform/sys/crt_rand.h"

// ---- DS_ButterflyConstructor -------------------------------------------------------------------------------

DS_ButterflyConstructor::DS_ButterflyConstructor()
    : bodyTexture(u"common_res.dll", kBodyImageId), bodyMesh(u"common_res.dll", kBodyMeshId) {
  meshLink = DS_MeshFile(u"common_res.dll", kWingMeshId);
  size.value = 100;
  viewFlag = 1;
}

void DS_ButterflyConstructor::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadImageFileLink(archive, bodyTexture);
  ReadFileLink(archive, bodyMesh);
  ReadAndNotify(archive, first);
  ReadAndNotify(archive, second);
  if (version >= 2) archive.stream->ReadFloat(wingScale);
  ReadObjectRecord(archive);
}

void DS_ButterflyConstructor::NotePictures() const {
  NoteLinkTexturesAhead(bodyTexture);
  NoteLinkTexturesAhead(textureLink);
}

void DS_ButterflyConstructor::LoadMeshes(std::vector<DS_MeshPartSet>& pieces) {
  pieces.resize(2);
  pieces[0].part.Load(bodyMesh, bodyTexture, DS_MeshFile(u"common_res.dll", kBodyMeshId),
                      DS_ImageFileLink(u"common_res.dll", kBodyImageId), kClassName);
  pieces[1].part.Load(meshLink, textureLink, DS_MeshFile(u"common_res.dll", kWingMeshId), textureLink, kClassName);
  pieces[1].part.alpha = 1;
}

void DS_ButterflyConstructor::FillInstances(std::list<std::unique_ptr<MeshInstance>>& instances,
                                            std::vector<DS_MeshPartSet>& pieces) {
  DrawRootsAndChildren(instances, pieces);
}

std::unique_ptr<MeshInstance> DS_ButterflyConstructor::BuildAnimatedParts() {
  auto instance = std::make_unique<MeshInstance>();
  TransformNode& root = instance->AddNode();
  root.local = ScalingMatrix(0.5f, 0.5f, 0.5f) * RotationYDegrees(90.0f);
  // The controller keeps a plain pointer to this item and reads its area, size and motion step
  // while flying, so the item has to outlive the instance.
  auto butterfly = std::make_shared<AC_Butterfly>(this);
  root.controller = butterfly;
  for (const std::shared_ptr<AC_ButterflyWing>& wing : {butterfly->wing1, butterfly->wing2}) {
    TransformNode& node = instance->AddNode(&root);
    node.local = ScalingMatrix(wingScale, wingScale, wingScale);
    node.controller = wing;
  }
  return instance;
}

// ---- AC_ButterflyWing --------------------------------------------------------------------------------------

AC_ButterflyWing::AC_ButterflyWing() {
  D3DXMatrixIdentity(&matrix);
}

void AC_ButterflyWing::Update(TransformNode& node) {
  node.world = node.local * matrix;
  node.flag = cull;
}

// ---- AC_Butterfly ------------------------------------------------------------------------------------------

void AC_Butterfly::Eased::Aim(float newTarget) {
  target = newTarget;
  // A target equal to the current value yields a negative rate, which has no effect because Step
  // returns before using it.
  rate = target > current ? std::fabs(rate) : -std::fabs(rate);
}

void AC_Butterfly::Eased::Step(float motionStep) {
  if (current == target) return;
  current += motionStep * rate;
  // A step past the target lands on it exactly; the equality tests in Update rely on that.
  if ((rate > 0.0f && current > target) || (rate < 0.0f && current < target)) current = target;
}

AC_Butterfly::AC_Butterfly(DS_ButterflyConstructor* owner) : item(owner) {
  const DS_SceneFit& fit = GetCurrentSceneFit();
  const float w = static_cast<float>(fit.imageWidth), h = static_cast<float>(fit.imageHeight);
  x = item->left * w + platform::RandUnit() * (item->right * w - item->left * w);
  y = item->top * h + platform::RandUnit() * (item->bottom * h - item->top * h);
  const float start = platform::RandUnit() * 360.0f;
  heading = Eased{start, start, 350.0f};
}

void AC_Butterfly::EaseTowardTargets() {
  const float s = item->motionStep;
  vertical.Step(s);
  bank.Step(s);
  heading.Step(s);
  forward.Step(s);
}

void AC_Butterfly::Steer() {
  const DS_SceneFit& fit = GetCurrentSceneFit();
  const float w = static_cast<float>(fit.imageWidth), h = static_cast<float>(fit.imageHeight);
  if (y < item->top * h) {
    mode = 1;
    vertical.Aim(100.0f);
  } else if (y > item->bottom * h) {
    mode = 0;
    vertical.Aim(-190.0f);
  }
  float target;
  if (x < item->left * w)
    target = 0.0f;
  else if (x > item->right * w)
    target = -180.0f;
  else
    return;
  // Set directly instead of through Aim, which would keep the slow rate of a random turn. Heading
  // 0 flies towards +x, -180 towards -x.
  heading.target = target;
  heading.rate = target > heading.current ? 350.0f : -350.0f;
  forward.Aim(300.0f);
}

void AC_Butterfly::Update(TransformNode& node) {
  const float step = item->motionStep;
  D3DXMATRIX world = RotationYDegrees(heading.current) * node.local;
  const float turn = heading.current - heading.target;
  // Banks while the heading is more than 5 degrees off its target. Once the bank reaches 25 it is
  // aimed back at 0, then at 25 again on the next frame, so it hovers there until the turn is
  // nearly done.
  if (turn < -5.0f) bank.Aim(25.0f);
  if (turn > 5.0f) bank.Aim(-25.0f);
  if (forward.current < 100.0f) world = RotationXDegrees((1.0f - forward.current / 100.0f) * 15.0f) * world;
  world = RotationXDegrees(10.0f) * world;
  world = RotationZDegrees(bank.current) * world;
  if (bank.current == bank.target) bank.Aim(0.0f);

  wingAngle += step * 7.0f * wingRate;
  if (wingAngle > upperLimit) wingRate = -160.0f;
  if (wingAngle < lowerLimit) wingRate = 100.0f;
  world = TranslationMatrix(0.0f, wingAngle * -3.0f / 45.0f, 0.0f) * world;
  wing1->matrix = RotationZDegrees(wingAngle);
  // The rotation comes before the mirror in x, so both wings beat symmetrically; mirroring
  // reverses the winding of the triangles, hence the opposite cull flags below.
  wing2->matrix = RotationZDegrees(wingAngle) * ScalingMatrix(-1.0f, 1.0f, 1.0f);
  wing1->cull = wingAngle > 0.0f ? 1 : 0;
  wing2->cull = wingAngle < 0.0f ? 1 : 0;

  D3DXVECTOR3 v;
  // Only the x part of the turned speed is used, so at heading 60 a speed of 300 advances x by 150
  // per unit of step.
  const D3DXVECTOR3 ahead(forward.current, 0.0f, 0.0f);
  const D3DXMATRIX along = RotationYDegrees(heading.current);
  D3DXVec3TransformCoord(&v, &ahead, &along);
  x += v.x * step;
  y += vertical.current * step;
  z = 0.0f;
  world = world * TranslationMatrix(x, y, 0.0f);

  EaseTowardTargets();
  Steer();

  if (mode != previousMode) {
    if (mode == 1) {
      upperLimit = 0.0f;
      // The wings must pass half the lower limit, -27.5, before the change of mode counts as done;
      // a rate of 160 then drops to -1.6, close to a glide. Until that happens no random decision
      // is made.
      if (wingAngle < lowerLimit * 0.5f) {
        previousMode = 1;
        wingRate = -std::fabs(wingRate) / 100.0f;
      }
    } else {
      upperLimit = -lowerLimit;
      previousMode = 0;
      wingRate =
          forward.current > 20.0f ? platform::RandUnit() * (forward.current / 3.0f + 110.0f) - 160.0f : 160.0f;
    }
  } else if (item->motionTime - lastDecision > 0.25f) {
    // Results 3 and 4 share the default, so a new heading has two chances in five, and is taken
    // only after the previous turn has ended.
    switch (platform::Rand() % 5) {
      case 0:
        mode = 0;
        vertical.Aim(platform::RandUnit() * 190.0f - 190.0f);
        break;
      case 1:
        mode = 1;
        vertical.Aim(platform::RandUnit() * 50.0f + 100.0f);
        break;
      case 2:
        mode = 0;
        forward.Aim(platform::RandUnit() * 325.0f - 25.0f);
        break;
      default:
        if (previousMode == 0 && heading.current == heading.target) {
          const bool right = (platform::Rand() & 1) != 0;
          const float m = platform::RandUnit() * 300.0f + 50.0f;
          heading.target = right ? platform::RandUnit() * 50.0f - 25.0f : platform::RandUnit() * 50.0f + 155.0f;
          heading.rate = heading.target > heading.current ? m : -m;
        }
        break;
    }
    lastDecision = item->motionTime;
  }
  const float s = static_cast<float>(item->size.value) / 100.0f;
  // Size 100 is scale 1. The scale stands leftmost and so applies first, leaving the position
  // untouched.
  node.world = ScalingMatrix(s, s, s) * world;
}
