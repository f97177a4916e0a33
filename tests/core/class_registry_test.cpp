// Reading objects by class name through the registries, with a test family and test engine items.
#include <gtest/gtest.h>

#include <list>
#include <stdexcept>

#include "archive_writer/archive_writer.h"
#include "core/archive_test_util.h"

namespace {

using archive_test::ArchiveOver;
using archive_test::SourceKind;
using archive_writer::ArchiveWriter;

// Test classes count themselves in a shared counter, and the fixture registers them by name before
// each test. The tests write records as a class header plus body, read them back by name, and
// check which type comes out, where the stream stands afterwards and who owns the result. After
// each test the counter must be back at zero, which catches leaks on the null, mismatch and
// exception paths.
int alive = 0;  // objects of the test classes currently alive

// Root of a family with its own registry: the derived classes inherit RegistryFamilyRoot, and
// their names are then found through FamilyRegistry<TestShape>().
class TestShape : public DS_IOF_Item {
 public:
  using RegistryFamilyRoot = TestShape;
  TestShape() { ++alive; }
  ~TestShape() override { --alive; }
  // The version comes from the class header, which has been consumed by the time this runs; the
  // body itself is one four-byte value.
  virtual void ReadBody(DS_IOF_Archive& archive, uint32_t v) {
    version = v;
    archive.stream->ReadULong(field);
  }
  uint32_t version = 0;
  uint32_t field = 0;
};
class TestCircle : public TestShape {};
class TestSquare : public TestShape {};
// Its body is nothing but another full record, so reading it re-enters ReadObject on the same
// archive. This gives the nesting test a chain of any depth.
class TestNested : public TestShape {
 public:
  void ReadBody(DS_IOF_Archive& archive, uint32_t v) override { child = archive.ReadObject<TestShape>(); }
  std::unique_ptr<TestShape> child;
};
class TestThrowing : public TestShape {
 public:
  // Throws when the object is already built and counted but not yet handed to the caller.
  void ReadBody(DS_IOF_Archive&, uint32_t) override { throw std::runtime_error("read failed"); }
};

class TestEngineA : public QVK_IOF_Item {
 public:
  TestEngineA() { ++alive; }
  ~TestEngineA() override { --alive; }
  void ReadBody(DS_IOF_Archive& archive, uint32_t) { archive.stream->ReadInt(value); }
  int32_t value = 0;
};
// Has an empty body, so its record is the header alone and the next record follows at once.
class TestEngineB : public QVK_IOF_Item {
 public:
  TestEngineB() { ++alive; }
  ~TestEngineB() override { --alive; }
  void ReadBody(DS_IOF_Archive&, uint32_t) {}
};

// A particle effect and the per-particle step it is joined with when read.
class TestEffect : public QVK_IOF_Item {
 public:
  TestEffect() { ++alive; }
  ~TestEffect() override { --alive; }
  void ReadBody(DS_IOF_Archive& archive, uint32_t) { archive.stream->ReadULong(strength); }
  uint32_t strength = 0;
};
// Shares no base with the item classes. A TestEffect pointer reaches it only by a dynamic_cast
// across the joined object.
class TestStep {
 public:
  virtual ~TestStep() = default;
  virtual bool Step(float) { return true; }
};
// Joins the two by inheriting from both. It adds no counting of its own, since the effect's
// constructor already counts the object once.
template <class T>
class TestJoinedEffect : public T, public TestStep {};

class ClassRegistryTest : public ::testing::Test {
 protected:
  // Runs before every test, so the same names are registered repeatedly in one process. That works
  // because a name already present keeps its first reader.
  void SetUp() override {
    RegisterReader<TestCircle>({u"TestCircle", u"TestRound"});
    RegisterReader<TestSquare>(u"TestSquare");
    RegisterReader<TestNested>(u"TestNested");
    RegisterReader<TestThrowing>(u"TestThrowing");
    RegisterReader<TestEngineA>(u"TestEngineA");
    RegisterReader<TestEngineB>(u"TestEngineB");
    RegisterEffectReader<TestEffect, TestJoinedEffect>(u"TestEffect");
  }
  // Runs after the test body has returned, when its local owners are gone. A positive count means
  // a leak, a negative one a double destruction.
  void TearDown() override { EXPECT_EQ(alive, 0) << "a test object leaked or was destroyed twice"; }
};

TEST_F(ClassRegistryTest, NamesAreLookedUpExactlyAndUnknownOnesLeaveTheBodyUnread) {
  struct Case {
    std::u16string name;
    bool found;
  };
  const std::vector<Case> cases = {
      {u"TestCircle", true},   {u"TestRound", true}, {u"testcircle", false},
      {u"TestCircle ", false}, {u"TestCirc", false}, {u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf8FromUtf16(c.name));
    ArchiveWriter w;
    // A one-value body and a marker value after it. A known class consumes 0xABCD and leaves
    // 0x1234 next; an unknown one consumes the header alone, so 0xABCD is still next.
    w.ClassHeader(c.name, 3).ULong(0xABCD).ULong(0x1234);
    ArchiveOver over(w.Data(), SourceKind::Memory);
    std::unique_ptr<TestShape> shape = over.archive().ReadObject<TestShape>();
    uint32_t next = 0;
    over.stream().ReadULong(next);
    if (c.found) {
      // Must stop the test on failure, because the lines below dereference the shape.
      ASSERT_NE(dynamic_cast<TestCircle*>(shape.get()), nullptr);
      EXPECT_EQ(shape->version, 3u);
      EXPECT_EQ(shape->field, 0xABCDu);
      EXPECT_EQ(next, 0x1234u);
    } else {
      EXPECT_EQ(shape, nullptr);
      EXPECT_EQ(next, 0xABCDu);  // the caller goes on inside the unknown record's body
    }
  }
}

TEST_F(ClassRegistryTest, RegisteringAgainKeepsOneKeyAndTheFirstReader) {
  auto& registry = FamilyRegistry<TestShape>();
  const size_t size = registry.Size();
  const auto* reader = registry.Find(u"TestCircle");
  RegisterReader<TestCircle>({u"TestCircle", u"TestRound"});
  // Tries to take over a name that is in use with a different class; the lookup below must still
  // give the old reader.
  RegisterReader<TestSquare>(u"TestCircle");
  EXPECT_EQ(registry.Size(), size);
  EXPECT_EQ(registry.Find(u"TestCircle"), reader);
  EXPECT_EQ(registry.Find(u"TestRound"), reader);  // the older name reads as the same class
}

TEST_F(ClassRegistryTest, EngineItemsOfAnotherClassGiveNullAndAreDestroyed) {
  ArchiveWriter w;
  // Three records in a row. The first is asked for as the wrong class, and the second is readable
  // only if that mismatch left the stream exactly at its header.
  w.ClassHeader(u"TestEngineB", 1).ClassHeader(u"TestEngineA", 1).Int(-5).ClassHeader(u"TestEngineB", 1);
  ArchiveOver over(w.Data(), SourceKind::Memory);
  EXPECT_EQ(over.archive().ReadObject<TestEngineA>(), nullptr);
  EXPECT_EQ(alive, 0);
  std::unique_ptr<TestEngineA> a = over.archive().ReadObject<TestEngineA>();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->value, -5);
  // Asking for the base class accepts whatever engine item the name gives.
  std::unique_ptr<QVK_IOF_Item> any = over.archive().ReadObject<QVK_IOF_Item>();
  EXPECT_NE(dynamic_cast<TestEngineB*>(any.get()), nullptr);
}

TEST_F(ClassRegistryTest, EffectsAreMadeJoinedWithTheirStepAndReadAsTheEffect) {
  ArchiveWriter w;
  w.ClassHeader(u"TestEffect", 1).ULong(42).ClassHeader(u"TestEffect", 1).ULong(7);
  ArchiveOver over(w.Data(), SourceKind::Memory);
  std::unique_ptr<TestEffect> effect = over.archive().ReadObject<TestEffect>();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->strength, 42u);
  EXPECT_NE(dynamic_cast<TestStep*>(effect.get()), nullptr) << "the effect is made with its per-particle step";
  // The second effect record is built and read in full before its type is found not to match, so
  // it is the object that must be destroyed here.
  EXPECT_EQ(over.archive().ReadObject<TestEngineA>(), nullptr);  // another class: null, destroyed
  EXPECT_NE(dynamic_cast<TestJoinedEffect<TestEffect>*>(CreateObjectByName<QVK_IOF_Item>(u"TestEffect").get()),
            nullptr);
}

TEST_F(ClassRegistryTest, ItemVectorsHoldNullHandlesForUnknownNamesAndRunToTheirCount) {
  ArchiveWriter w;
  // The count covers four records, and each yields one entry whether or not it gives an object.
  // The unknown name does no harm to what follows because its record is written without a body.
  // With the handle already in the vector, the total is five.
  w.ULong(4)
      .ClassHeader(u"TestEngineA", 1)
      .Int(1)
      .ClassHeader(u"NoSuchEffect", 1)
      .ClassHeader(u"TestEngineB", 1)  // not a TestEngineA
      .ClassHeader(u"TestEngineA", 1)
      .Int(2);
  ArchiveOver over(w.Data(), SourceKind::Memory);
  std::vector<DS_SafePtr<TestEngineA>> items;
  items.push_back(DS_SafePtr<TestEngineA>(new TestEngineA));  // appended to, not replaced
  ReadItemVector(over.archive(), items);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[1]->value, 1);
  EXPECT_FALSE(items[2].HasBlock());
  EXPECT_FALSE(items[3].HasBlock());
  EXPECT_EQ(items[4]->value, 2);
  EXPECT_FALSE(over.stream().Failed());
}

TEST_F(ClassRegistryTest, ObjectListsStopWhereTheDataEnds) {
  ArchiveWriter w;
  // Promises five records but holds three. After the count there are 84 bytes: two squares of 32
  // and a bare header of 20. The count is therefore not refused outright, and reading runs until
  // the fourth header is missing.
  w.ULong(5)
      .ClassHeader(u"TestSquare", 1)
      .ULong(1)
      .ClassHeader(u"TestSquare", 1)
      .ULong(2)
      .ClassHeader(u"TestSq", 0);
  for (SourceKind kind : {SourceKind::Memory, SourceKind::File}) {
    ArchiveOver over(w.Data(), kind);
    std::list<TestShape*> plain;  // plain pointers: the caller owns what the list receives
    over.archive().ReadObjectList<TestShape>(plain);
    // Two squares and a null entry for the unknown name; the fourth record is not there.
    EXPECT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain.back(), nullptr);
    EXPECT_EQ((*std::next(plain.begin()))->field, 2u);
    EXPECT_TRUE(over.stream().Failed());
    // The null entry needs no special case, since deleting a null pointer does nothing.
    for (TestShape* shape : plain) delete shape;
  }
  ArchiveWriter many;
  // A complete square follows the impossible count, so an empty result shows that the count is
  // refused before any record is read.
  many.ULong(0xFFFFFFFF).ClassHeader(u"TestSquare", 1).ULong(1);
  ArchiveOver over(many.Data(), SourceKind::Memory);
  std::vector<std::unique_ptr<TestShape>> owned;
  over.archive().ReadObjectList<TestShape>(owned);
  EXPECT_TRUE(owned.empty());  // the count cannot be there: nothing is read
  EXPECT_TRUE(over.stream().Failed());
}

TEST_F(ClassRegistryTest, AnObjectWhoseReadThrowsIsFreed) {
  ArchiveWriter w;
  w.ClassHeader(u"TestThrowing", 1);
  ArchiveOver over(w.Data(), SourceKind::Memory);
  EXPECT_THROW(over.archive().ReadObject<TestShape>(), std::runtime_error);
  // The exception must pass through ReadObject to the caller, with the half-read object released
  // on the way.
  EXPECT_EQ(alive, 0);
}

TEST_F(ClassRegistryTest, NestingBeyondTheLimitFailsTheStreamInsteadOfTheStack) {
  // `depth` nested records around one circle: the circle sits at nesting depth + 1.
  for (int depth : {DS_IOF_Archive::kMaxRecordNesting - 1, 100000}) {
    SCOPED_TRACE(depth);
    ArchiveWriter w;
    // Headers alone are enough, because each nested body is simply the next record.
    for (int i = 0; i < depth; ++i) w.ClassHeader(u"TestNested", 1);
    w.ClassHeader(u"TestCircle", 1).ULong(9);
    ArchiveOver over(w.Data(), SourceKind::Memory);
    std::unique_ptr<TestShape> root = over.archive().ReadObject<TestShape>();
    // Even in the run that goes too deep the outer objects are returned; just the innermost child
    // is refused.
    ASSERT_NE(root, nullptr);
    int levels = 0;
    const TestShape* node = root.get();
    // Ends at the circle or at a null child, as dynamic_cast of a null pointer gives null.
    while (const auto* nested = dynamic_cast<const TestNested*>(node)) {
      ++levels;
      node = nested->child.get();
    }
    // With a limit of 10, say, the first run has 9 nested objects and the circle as the tenth,
    // which all fit. The second builds 10 nested objects, and the eleventh record is refused: the
    // last child is null and the stream has failed.
    if (depth < DS_IOF_Archive::kMaxRecordNesting) {
      // The deepest allowed chain still reads to the end.
      EXPECT_FALSE(over.stream().Failed());
      EXPECT_EQ(levels, depth);
    } else {
      EXPECT_TRUE(over.stream().Failed());
      EXPECT_EQ(levels, DS_IOF_Archive::kMaxRecordNesting);
    }
  }
}

// Creates objects from a name without an archive, so no body is read. The requested type may be
// the family root or a derived class, and the lookup is as exact as when reading: a name in lower
// case gives null.
TEST_F(ClassRegistryTest, DefaultObjectsByNarrowOrWideName) {
  EXPECT_NE(dynamic_cast<TestSquare*>(CreateObjectByName<TestShape>("TestSquare").get()), nullptr);
  EXPECT_NE(dynamic_cast<TestSquare*>(CreateObjectByName<TestShape>(u"TestSquare").get()), nullptr);
  EXPECT_NE(CreateObjectByName<TestSquare>("TestSquare"), nullptr);
  EXPECT_EQ(CreateObjectByName<TestSquare>("TestCircle"), nullptr);  // another class: null, destroyed
  EXPECT_EQ(CreateObjectByName<TestShape>(""), nullptr);
  EXPECT_EQ(CreateObjectByName<TestShape>(u"testsquare"), nullptr);
  EXPECT_EQ(CreateObjectByName<TestEngineA>("TestEngineB"), nullptr);
}

}  // namespace
