#include "tests/support/MovieFrames.h"

#include "tests/support/TestData.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vek::testing {
namespace {

bool SamePixels(const gfx::Image& inA, const gfx::Image& inB) {
  for (uint32_t y = 0; y < inA.GetHeight(); ++y) {
    if (std::memcmp(inA.GetRow(int(y)), inB.GetRow(int(y)), size_t(inA.GetWidth()) * 3) != 0) return false;
  }
  return true;
}

TEST(MovieFrames, DecodesThePedestrianMovieFromAnyFrame) {
  VEK_REQUIRE_TEST_DATA(movie, data::kPedestrians);
  const std::vector<gfx::Image> first = DecodeMovieFrames(movie, 0, 4);
  ASSERT_EQ(first.size(), 4u);
  for (const gfx::Image& frame : first) {
    EXPECT_EQ(frame.GetWidth(), 768u);
    EXPECT_EQ(frame.GetHeight(), 576u);
    EXPECT_EQ(frame.GetFormat(), gfx::PixelFormat_BGR);
  }
  // People walk: frames differ, and a later start gives the same frames again.
  EXPECT_FALSE(SamePixels(first[0], first[3]));
  const std::vector<gfx::Image> later = DecodeMovieFrames(movie, 2, 2);
  ASSERT_EQ(later.size(), 2u);
  EXPECT_TRUE(SamePixels(later[0], first[2]));
  EXPECT_TRUE(SamePixels(later[1], first[3]));
}

TEST(MovieFrames, NothingFromAFileThatIsNoMovie) {
  EXPECT_TRUE(DecodeMovieFrames("/nonexistent/movie.avi", 0, 3).empty());
}

}  // namespace
}  // namespace vek::testing
