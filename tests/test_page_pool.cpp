// The page pool: whole pages, handed out again once given back, best fit
// first, neighbours given back joined into one block.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include <unistd.h>

#include "ofPagePool.h"

namespace {

const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));

// A pool of this test's own, so that what it holds is known.
class PagePoolTest : public ::testing::Test {
 protected:
  ofPagePool pool;
};

TEST_F(PagePoolTest, BlocksAreWholeWritablePages) {
  for (size_t bytes : {size_t(1), kPage - 1, kPage, kPage + 1, 5 * kPage}) {
    SCOPED_TRACE(bytes);
    unsigned char* p = pool.take(bytes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kPage, 0u);
    std::memset(p, 0xA5, (bytes + kPage - 1) / kPage * kPage);
    EXPECT_EQ(p[bytes - 1], 0xA5);
    pool.give(p, bytes);
  }
}

TEST_F(PagePoolTest, AGivenBlockIsTakenAgainSplitAndJoined) {
  unsigned char* block = pool.take(3 * kPage);
  pool.give(block, 3 * kPage);
  EXPECT_EQ(pool.take(3 * kPage - 10), block) << "the same pages again";
  pool.give(block, 3 * kPage);

  // Split: a page from the front, the two after it next.
  unsigned char* first = pool.take(kPage);
  unsigned char* rest = pool.take(2 * kPage);
  EXPECT_EQ(first, block);
  EXPECT_EQ(rest, block + kPage);

  // Given back in either order, the neighbours make one block of three.
  pool.give(rest, 2 * kPage);
  pool.give(first, kPage);
  EXPECT_EQ(pool.take(3 * kPage), block);
  pool.give(block, 3 * kPage);
}

TEST_F(PagePoolTest, TheSmallestBlockThatFitsIsTakenFirst) {
  unsigned char* block = pool.take(7 * kPage);
  pool.give(block, 7 * kPage);
  unsigned char* big = pool.take(4 * kPage);
  unsigned char* gap = pool.take(kPage);  // keeps the two apart
  unsigned char* small = pool.take(2 * kPage);
  ASSERT_EQ(small, block + 5 * kPage);
  pool.give(big, 4 * kPage);
  pool.give(small, 2 * kPage);
  EXPECT_EQ(pool.take(2 * kPage), small);
  EXPECT_EQ(pool.take(3 * kPage), big);
  pool.give(small, 2 * kPage);
  pool.give(big, 3 * kPage);
  pool.give(gap, kPage);
}

}  // namespace
