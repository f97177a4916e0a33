// Shared handles: counting in a separate block, the two empty forms, comparison by object address.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <new>

#include "core/safe_ptr.h"

namespace {

struct Mortal {
  explicit Mortal(int* deaths) : deaths(deaths) {}
  virtual ~Mortal() { ++*deaths; }
  int* deaths;
};

struct Node {
  DS_SafePtr<Node> parent;
  int* deaths = nullptr;
  ~Node() {
    if (deaths) ++*deaths;
  }
};

TEST(SafePtr, TheLastOfThreeCopiesDestroysTheObjectOnce) {
  int deaths = 0;
  DS_SafePtr<Mortal> a(new Mortal(&deaths));
  DS_SafePtr<Mortal> b = a;
  DS_SafePtr<Mortal> c;
  c = b;
  EXPECT_EQ(a.UseCount(), 3);
  a.Release();
  b.Release();
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(c.UseCount(), 1);
  c.Release();
  EXPECT_EQ(deaths, 1);
  EXPECT_FALSE(c.HasBlock());
}

TEST(SafePtr, EmptyFormsReleaseSafelyAndCompareEqual) {
  DS_SafePtr<Mortal> null;
  DS_SafePtr<Mortal> emptyBlock = DS_SafePtr<Mortal>::WithEmptyBlock();
  EXPECT_FALSE(null.HasBlock());
  EXPECT_TRUE(emptyBlock.HasBlock());
  EXPECT_EQ(emptyBlock.UseCount(), 1);
  EXPECT_FALSE(emptyBlock);
  EXPECT_EQ(null, emptyBlock);
  null.Release();
  emptyBlock.Release();  // frees only the block
  EXPECT_FALSE(emptyBlock.HasBlock());
  EXPECT_EQ(DS_SafePtr<Mortal>(std::unique_ptr<Mortal>()).HasBlock(), false);
}

TEST(SafePtr, HandlesCompareAndOrderByObjectNotBlock) {
  int deaths = 0;
  DS_SafePtr<Mortal> first(new Mortal(&deaths));
  DS_SafePtr<Mortal> copy = first;
  DS_SafePtr<Mortal> other(new Mortal(&deaths));
  std::map<DS_SafePtr<Mortal>, int> values;
  values[first] = 5;
  values[DS_SafePtr<Mortal>()] = 9;
  EXPECT_EQ(values[copy], 5);
  // Both empty forms are one key, though one has a block and the other none.
  EXPECT_EQ(values[DS_SafePtr<Mortal>::WithEmptyBlock()], 9);
  EXPECT_EQ(values[other], 0);  // a new entry starts empty
  EXPECT_EQ(values.size(), 3u);
  EXPECT_NE(first, other);
  EXPECT_EQ(first < other, reinterpret_cast<uintptr_t>(first.Get()) < reinterpret_cast<uintptr_t>(other.Get()));
}

TEST(SafePtr, AssignmentFromAHandleInsideTheReleasedObjectIsSafe) {
  int deaths = 0;
  DS_SafePtr<Node> grandParent(new Node{{}, &deaths});
  DS_SafePtr<Node> child(new Node{grandParent, &deaths});
  grandParent.Release();
  // The only other reference to the grandparent lives inside the child being replaced.
  child = child->parent;
  EXPECT_EQ(deaths, 1);
  ASSERT_TRUE(child);
  EXPECT_EQ(child.UseCount(), 1);
  child.Release();
  EXPECT_EQ(deaths, 2);
}

TEST(SafePtr, ReleasingAParticleChainFreesItWhole) {
  int deaths = 0;
  DS_SafePtr<Node> leaf;
  {
    DS_SafePtr<Node> root(new Node{{}, &deaths});
    DS_SafePtr<Node> mid(new Node{root, &deaths});
    leaf = DS_SafePtr<Node>(new Node{mid, &deaths});
  }
  EXPECT_EQ(deaths, 0);
  leaf.ReleasePlainCopy();  // releases like Release: destructors run, parents follow
  EXPECT_EQ(deaths, 3);
}

// A class that keeps its handles' blocks in memory of its own: counts what it hands out and takes back.
struct PlacedBlocks {
  static inline int made = 0, freed = 0;
  static inline size_t lastSize = 0;
  static void* AllocateHandleBlock(size_t size) {
    ++made;
    lastSize = size;
    return ::operator new(size);
  }
  static void FreeHandleBlock(void* block, size_t size) noexcept {
    ++freed;
    EXPECT_EQ(size, lastSize);
    ::operator delete(block);
  }
  int* deaths = nullptr;
  ~PlacedBlocks() { ++*deaths; }
};

TEST(SafePtr, AClassThatPlacesItsBlocksGetsEveryBlockBackOnce) {
  static_assert(PlacesHandleBlocks<PlacedBlocks> && !PlacesHandleBlocks<Mortal>);
  PlacedBlocks::made = PlacedBlocks::freed = 0;
  int deaths = 0;
  {
    DS_SafePtr<PlacedBlocks> a(new PlacedBlocks{&deaths});
    DS_SafePtr<PlacedBlocks> b = a;  // shares the block: no second one
    DS_SafePtr<PlacedBlocks> c(std::make_unique<PlacedBlocks>(PlacedBlocks{&deaths}));
    deaths = 0;  // the temporary moved into make_unique died
    DS_SafePtr<PlacedBlocks> empty = DS_SafePtr<PlacedBlocks>::WithEmptyBlock();
    EXPECT_EQ(PlacedBlocks::made, 3);
    EXPECT_EQ(a.Get(), b.Get());
    a.Release();
    EXPECT_EQ(PlacedBlocks::freed, 0);
  }
  EXPECT_EQ(PlacedBlocks::freed, 3);
  EXPECT_EQ(deaths, 2);
}

}  // namespace
