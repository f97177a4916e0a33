#include "geometry/skeleton_offset.h"

#include <cmath>
#include <queue>

#include "geometry/plane.h"
#include "geometry/stripe_mesh.h"

using geometry::Coincide;
using geometry::Cross;
using geometry::IsZero;
using geometry::LeftNormal;
using geometry::Normalized;
using geometry::RightNormal;

namespace geometry {

namespace {

void Subdivide(const D3DXVECTOR2& u, const D3DXVECTOR2& v, int depth, std::vector<D3DXVECTOR2>& out) {
  // Each level halves the angle, so 8 levels cover any fan; the bound only guards degenerate input.
  if (depth > 8 || Dot(u, v) >= 0.707f) return;
  const D3DXVECTOR2 m = Normalized(u + v);
  if (IsZero(m)) return;
  Subdivide(u, m, depth + 1, out);
  out.push_back(m);
  Subdivide(m, v, depth + 1, out);
}

}  // namespace

void AppendFanDirections(const D3DXVECTOR2& u, const D3DXVECTOR2& v, std::vector<D3DXVECTOR2>& out) {
  out.push_back(u);
  Subdivide(u, v, 0, out);
  out.push_back(v);
}

}  // namespace geometry

namespace {

constexpr float kSkeletonTurnEpsilon = 1e-6f;

// Direction halfway between the two wavefront edges and the speed that keeps the ray on both.
// Collinear edges (back = -ahead) have no bisector: the ray then keeps to the ahead edge's normal on
// the given side.
void SetBisector(QVK_SkeletonEdge& ray, bool left) {
  ray.direction = Normalized(ray.backDirection + ray.aheadDirection);
  if (IsZero(ray.direction)) {
    ray.direction = left ? LeftNormal(ray.aheadDirection) : RightNormal(ray.aheadDirection);
    ray.speed = 1.0f;
    return;
  }
  ray.speed = geometry::MitreSpeed(Cross(ray.aheadDirection, ray.direction));
}

struct Event {
  bool valid = false;
  float time = FLT_MAX;
  D3DXVECTOR2 point;
};

// When ray r meets its successor s: the meeting point and its distance from r's ahead edge.
Event ComputeEvent(const QVK_SkeletonEdge& r, const QVK_SkeletonEdge& s) {
  Event e;
  if (Coincide(r.origin, s.origin)) return e;
  float tr = 0.0f, ts = 0.0f;
  if (!geometry::IntersectRays(r.origin, r.direction, s.origin, s.direction, &tr, &ts)) return e;
  e.point = r.origin + r.direction * tr;
  e.time = std::fabs(Cross(r.aheadDirection, e.point - r.aheadPoint));
  // Only a finite positive time below FLT_MAX is an event (FLT_MAX means none).
  e.valid = std::isfinite(e.time) && e.time > 0.0f && e.time < FLT_MAX && std::isfinite(e.point.x) &&
            std::isfinite(e.point.y);
  return e;
}

}  // namespace

void QVK_StraightSkeletonOffset::AddFan(int side, const D3DXVECTOR2& from, const D3DXVECTOR2& to,
                                        const QVK_SkeletonEdge& base) {
  fanScratch_.clear();
  geometry::AppendFanDirections(from, to, fanScratch_);
  for (const D3DXVECTOR2& d : fanScratch_) {
    QVK_SkeletonEdge ray = base;
    ray.direction = d;
    sides_[side].rays.push_back(ray);
  }
}

void QVK_StraightSkeletonOffset::Compute(float maxOffset) {
  for (Side& side : sides_) {
    side.rays.clear();
    side.fanStarts.clear();
  }
  const size_t n = points_.size();
  if (n < 2) return;
  // Each side's rays are counted first and room is made once for them and for every merged ray
  // (a merge adds one ray and removes one from the wavefront), so the ray vectors never move.
  size_t counts[2] = {0, 0};
  for (size_t i = 0; i < n; ++i) {
    const D3DXVECTOR2 b = i > 0 ? Normalized(points_[i - 1] - points_[i]) : D3DXVECTOR2(0.0f, 0.0f);
    const D3DXVECTOR2 a = i + 1 < n ? Normalized(points_[i + 1] - points_[i]) : D3DXVECTOR2(0.0f, 0.0f);
    const float c = Cross(-b, a);
    if (c < -kSkeletonTurnEpsilon || c > kSkeletonTurnEpsilon) {
      fanScratch_.clear();
      geometry::AppendFanDirections(c < 0.0f ? LeftNormal(-b) : RightNormal(-b),
                                    c < 0.0f ? LeftNormal(a) : RightNormal(a), fanScratch_);
      counts[c < 0.0f ? kRight : kLeft] += 1;
      counts[c < 0.0f ? kLeft : kRight] += fanScratch_.size();
    } else {
      counts[kLeft] += 1;
      counts[kRight] += 1;
    }
  }
  for (int s = 0; s < 2; ++s) {
    sides_[s].fanStarts.reserve(n + 1);
    sides_[s].rays.reserve(2 * counts[s]);
  }

  for (size_t i = 0; i < n; ++i) {
    for (Side& side : sides_) side.fanStarts.push_back(static_cast<uint32_t>(side.rays.size()));
    const D3DXVECTOR2& v = points_[i];
    const D3DXVECTOR2 b = i > 0 ? Normalized(points_[i - 1] - v) : D3DXVECTOR2(0.0f, 0.0f);
    const D3DXVECTOR2 a = i + 1 < n ? Normalized(points_[i + 1] - v) : D3DXVECTOR2(0.0f, 0.0f);
    const float c = Cross(-b, a);

    QVK_SkeletonEdge ray;
    ray.origin = ray.backPoint = ray.aheadPoint = v;
    ray.backDirection = b;
    ray.aheadDirection = a;

    if (c < -kSkeletonTurnEpsilon || c > kSkeletonTurnEpsilon) {
      // The concave side of the turn gets the bisector, the convex side a fan between the normals.
      QVK_SkeletonEdge bisector = ray;
      bisector.bisector = true;
      bisector.direction = Normalized(b + a);
      bisector.speed = geometry::MitreSpeed(Cross(bisector.direction, a));
      if (c < 0.0f) {
        sides_[kRight].rays.push_back(bisector);
        AddFan(kLeft, LeftNormal(-b), LeftNormal(a), ray);
      } else {
        sides_[kLeft].rays.push_back(bisector);
        AddFan(kRight, RightNormal(-b), RightNormal(a), ray);
      }
    } else {
      // Straight on, or an end: one normal per side, from the incoming edge when there is one.
      QVK_SkeletonEdge left = ray, right = ray;
      if (!IsZero(b)) {
        left.direction = RightNormal(b);
        right.direction = LeftNormal(b);
      } else {
        left.direction = LeftNormal(a);
        right.direction = RightNormal(a);
      }
      sides_[kLeft].rays.push_back(left);
      sides_[kRight].rays.push_back(right);
    }
  }
  for (Side& side : sides_) side.fanStarts.push_back(static_cast<uint32_t>(side.rays.size()));

  for (Side& side : sides_) Propagate(side, maxOffset);
}

void QVK_StraightSkeletonOffset::Propagate(Side& side, float maxOffset) {
  // The wavefront as a linked list over the side's initial rays. A node keeps its ordinal (its place
  // in the original order) when a merged ray replaces its ray, so ordinals order the list and break
  // ties between events as a scan from the list's head would.
  struct Node {
    uint32_t ray;
    int32_t prev, next;
    uint32_t version;
    Event event;
  };
  const auto count = static_cast<int32_t>(side.rays.size());
  side.rays.reserve(2 * side.rays.size());  // made room for in Compute: every merge adds one ray
  std::vector<Node> nodes(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    nodes[i] = Node{static_cast<uint32_t>(i), i - 1, i + 1 < count ? i + 1 : -1, 0, {}};
  int32_t head = count > 0 ? 0 : -1;

  struct Entry {
    float time;
    int32_t node;
    uint32_t version;
    bool operator>(const Entry& o) const { return time != o.time ? time > o.time : node > o.node; }
  };
  std::vector<Entry> storage;
  storage.reserve(2 * static_cast<size_t>(count));
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue(std::greater<Entry>(),
                                                                            std::move(storage));

  auto refresh = [&](int32_t id) {
    if (id < 0) return;
    Node& node = nodes[id];
    ++node.version;
    node.event = node.next >= 0 ? ComputeEvent(side.rays[node.ray], side.rays[nodes[node.next].ray]) : Event{};
    if (node.event.valid) queue.push(Entry{node.event.time, id, node.version});
  };
  for (int32_t i = 0; i < count; ++i) refresh(i);

  for (int32_t merges = 0; merges < count && !queue.empty();) {
    const Entry top = queue.top();
    queue.pop();
    Node& rNode = nodes[top.node];
    if (top.version != rNode.version || !rNode.event.valid || rNode.next < 0) continue;  // stale
    if (!(top.time < maxOffset)) break;
    ++merges;

    const int32_t sId = rNode.next;
    const QVK_SkeletonEdge r = side.rays[rNode.ray];
    const QVK_SkeletonEdge s = side.rays[nodes[sId].ray];
    const D3DXVECTOR2 p = rNode.event.point;
    const float time = rNode.event.time;

    QVK_SkeletonEdge merged;
    merged.origin = p;
    merged.backPoint = r.backPoint;
    merged.backDirection = r.backDirection;
    merged.aheadPoint = s.aheadPoint;
    merged.aheadDirection = s.aheadDirection;
    merged.bisector = true;
    const bool lineMissing = IsZero(merged.backDirection) || IsZero(merged.aheadDirection);
    const bool left = Cross(p - merged.backPoint, merged.backDirection) >= 0.0f;
    if (r.bisector && s.bisector) {
      if (lineMissing) {
        merged.direction = r.direction;
        merged.speed = r.speed;
      } else {
        SetBisector(merged, left);
      }
    } else if (lineMissing) {
      merged.direction = r.bisector ? r.direction : s.direction;
      merged.speed = 1.0f;
    } else {
      const float h = Cross(merged.aheadDirection, merged.backDirection);
      if (!((left ? h : -h) < -kSkeletonTurnEpsilon)) {
        // The edges open towards this side: keep to one edge's normal instead of a bisector.
        const D3DXVECTOR2 forward = s.bisector ? merged.aheadDirection : -merged.backDirection;
        merged.direction = left ? LeftNormal(forward) : RightNormal(forward);
        merged.speed = 1.0f;
      } else {
        SetBisector(merged, left);
      }
    }

    const auto mergedIndex = static_cast<int32_t>(side.rays.size());
    side.rays.push_back(merged);
    for (const uint32_t ended : {rNode.ray, nodes[sId].ray}) {
      side.rays[ended].endTime = time;
      side.rays[ended].child = mergedIndex;
    }

    // The rest of r's fan now faces the edge behind the merged ray.
    for (int32_t k = rNode.prev; k >= 0 && k != head && Coincide(side.rays[nodes[k].ray].origin, r.origin);
         k = nodes[k].prev) {
      QVK_SkeletonEdge& fanRay = side.rays[nodes[k].ray];
      fanRay.aheadPoint = merged.backPoint;
      fanRay.aheadDirection = -merged.backDirection;
    }

    rNode.ray = static_cast<uint32_t>(mergedIndex);
    const int32_t after = nodes[sId].next;
    rNode.next = after;
    if (after >= 0) nodes[after].prev = top.node;
    nodes[sId].prev = nodes[sId].next = -1;
    ++nodes[sId].version;
    refresh(rNode.prev);
    refresh(top.node);
    refresh(after);
  }
}

void QVK_StraightSkeletonOffset::GetOffsetPoints(int side, unsigned vertex, float distance,
                                                 std::vector<D3DXVECTOR3>& out) const {
  out.clear();
  if (side < 0 || side > 1) return;
  const FanRange fan = Fan(side, vertex);
  const std::vector<QVK_SkeletonEdge>& rays = sides_[side].rays;
  for (uint32_t index = fan.first; index < fan.last; ++index) {
    const QVK_SkeletonEdge* ray = &rays[index];
    float start = 0.0f;
    while (distance > ray->endTime && ray->child >= 0) {
      start = ray->endTime;
      ray = &rays[static_cast<size_t>(ray->child)];
    }
    const D3DXVECTOR2 p = ray->origin + ray->direction * ((distance - start) * ray->speed);
    out.emplace_back(p.x, p.y, 0.0f);
  }
}

std::unique_ptr<QVK_StripeMeshBuilder> QVK_StraightSkeletonOffset::CreateMeshBuilder(
    StripeVertexBufferHolder& vertices, StripeIndexBufferHolder& indices) const {
  return std::make_unique<QVK_PointStripeMeshBuilder>(*this, vertices, indices);
}
