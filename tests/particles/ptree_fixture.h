// What the particle-tree tests share: the registries, records read back from the archive writer, small
// figures and parents, and a way to step a geometry's particles as a tree node does.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "archive_writer/records_ptree.h"
#include "core/archive.h"
#include "core/archive_test_util.h"
#include "document/register_classes.h"
#include "geometry/figure.h"
#include "geometry/register_classes.h"
#include "particles/register_classes.h"
#include "particles/sources/emitters.h"
#include "particles/sources/geometry.h"
#include "platform/sys/crt_rand.h"
#include "render/time_context.h"

namespace ptree_testing {

using archive_writer::ArchiveWriter;
using archive_writer::RecordWriter;

inline void RegisterEverything() {
  RegisterGeometryClasses();
  RegisterChronoClasses();
  RegisterDocumentClasses();
  RegisterParticleClasses();
}

// An object of T's family read by class name from what `write` writes; every byte must be consumed.
template <class T>
std::unique_ptr<T> ReadBack(const RecordWriter& write) {
  ArchiveWriter w;
  write(w);
  archive_test::ArchiveOver over(w.TakeData(), archive_test::SourceKind::Memory);
  std::unique_ptr<T> object = over.archive().template ReadObject<T>();
  EXPECT_FALSE(over.stream().Failed());
  EXPECT_EQ(over.buffer().Remaining(), 0u) << "the record was not read to its end";
  return object;
}

template <class Record, class Write>
RecordWriter With(Record record, Write write) {
  return [record, write](ArchiveWriter& w) { write(w, record); };
}

// A rectangle figure record of width x height about `centre`.
inline RecordWriter RectFigure(uint32_t width, uint32_t height, D3DXVECTOR3 centre = {0.0f, 0.0f, 0.0f}) {
  return [=](ArchiveWriter& w) {
    QVK_VFigure_Rect rect;
    rect.width.value = width;
    rect.height.value = height;
    rect.centre.value = centre;
    rect.Write(w);
  };
}

// A figure parameter's new rectangle of width x height at the origin.
inline void SetRect(QVK_CustomFigure& figure, uint32_t width, uint32_t height) {
  auto* rect = new QVK_VFigure_Rect();
  rect->width.value = width;
  rect->height.value = height;
  figure.SetValue(DS_SafePtr<QVK_VFigure>(rect));
}

// A parentless particle at `position`, stepped once so that its matrices are current.
inline ParticleHandle Parent(D3DXVECTOR3 position = {0.0f, 0.0f, 0.0f}) {
  ParticleHandle parent(new QVK_Particle(position));
  parent->Update(0.0f);
  return parent;
}

// A geometry whose particles are full size and opaque (the default size amount is 0 percent).
template <class G>
std::unique_ptr<G> Visible() {
  auto geometry = std::make_unique<G>();
  geometry->size.SetValue(100);
  return geometry;
}

class PtreeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterEverything(); }
  void SetUp() override { platform::SRand(1); }
};

}  // namespace ptree_testing
