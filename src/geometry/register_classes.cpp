#include "geometry/register_classes.h"

#include "core/class_registry.h"
#include "geometry/area_shapes.h"
#include "geometry/curve_shapes.h"
#include "geometry/figure.h"
#include "geometry/graph.h"

namespace {

// The band's reader refuses a band whose stored line is not a curve shape: every operation of a band
// needs its line. The rest of the record has been read, so the stream stays where it should.
class StripeReader final : public IOF_Virtual_ReaderII<QVK_VGeom2D> {
 public:
  std::unique_ptr<QVK_VGeom2D> ReadNew(DS_IOF_Archive& archive, uint32_t version) const override {
    auto band = std::make_unique<QVK_VGeom2D_Stripe>();
    band->ReadBody(archive, version);
    if (!band->HasLine()) return nullptr;
    return band;
  }
  std::unique_ptr<QVK_VGeom2D> CreateDefault() const override { return std::make_unique<QVK_VGeom2D_Stripe>(); }
};

}  // namespace

void RegisterGeometryClasses() {
  RegisterReader<QVK_VGeom2D_BSpline>(u"QVK_VGeom2D_BSpline");
  RegisterReader<QVK_VGeom2D_Polyline>(u"QVK_VGeom2D_Polyline");
  RegisterReader<QVK_VGeom2D_Loop>(u"QVK_VGeom2D_Loop");
  RegisterReader<QVK_VGeom2D_CubicSpline>(u"QVK_VGeom2D_CubicSpline");
  RegisterReader<QVK_VGeom2D_LineSegment>(u"QVK_VGeom2D_LineSegment");
  RegisterReaderObject(StaticReader<StripeReader>(), {u"QVK_VGeom2D_Stripe"});
  RegisterReader<QVK_VGeom2D_Rect>(u"QVK_VGeom2D_Rect");
  RegisterReader<QVK_VGeom2D_Sector>(u"QVK_VGeom2D_Sector");
  RegisterReader<QVK_VGeom2D_Spiral>(u"QVK_VGeom2D_Spiral");
  RegisterReader<QVK_VGeom2D_Sphere>(u"QVK_VGeom2D_Sphere");
  RegisterReader<QVK_VGeom2D_Freeform>(u"QVK_VGeom2D_Freeform");
  RegisterReader<QVK_VGeom2D_Text>(u"QVK_VGeom2D_Text");
  RegisterGraphClasses();
  RegisterReader<QVK_VFigure_Rect>(u"QVK_VFigure_Rect");
  RegisterReader<QVK_VFigure_Sector>(u"QVK_VFigure_Sector");
  RegisterReader<QVK_VFigure_BSpline>(u"QVK_VFigure_BSpline");
  RegisterReader<QVK_VGradient_Linear>(u"QVK_VGradient_Linear");
  RegisterReader<QVK_VGradient_Circular>(u"QVK_VGradient_Circular");
}
