#include "unit_webcam_service/playtime/core/BgDebugView.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace vek::gfx {
namespace {

TEST(BgDebugView, EveryNameGivesItsCode) {
  const std::pair<const char*, int> table[] = {
      {"background", 1},       {"input res", 2},        {"test", 3},
      {"torso", 4},            {"depth", 5},            {"groups", 6},
      {"bg/torso", 7},         {"noise", 8},            {"occlusion", 9},
      {"raw torso", 10},       {"background diff", 11}, {"max depth/torso", 12},
      {"torso index", 13},     {"torso index rand", 14}, {"seg index", 15},
      {"seg index rand", 16},  {"seg weights", 17},     {"seg recon", 18},
      {"seg motion", 19},      {"Raw Depth", 20},       {"Depth Histogram", 21},
      {"Depth Cutoff", 22},    {"Filtered Depth", 23},  {"Depth Trimap", 24},
      {"Foreground Edges", 25}, {"Adjusted Torso Score", 26}, {"Adjusted Torso", 27},
      {"Ground Truth", 28},     {"Gain Tracker", 29},    {"torso logic", 31},
  };
  std::set<int> codes;
  for (const auto& [name, code] : table) {
    EXPECT_EQ(ParseBgDebug(name), code) << name;
    codes.insert(ParseBgDebug(name));
  }
  EXPECT_EQ(codes.size(), 30u);
  EXPECT_EQ(codes.count(30), 0u) << "30 is never produced";
}

TEST(BgDebugView, AnythingElseIsNoView) {
  for (const char* name : {"off", "None", "", "Background", "background ", " background", "torso index r",
                           "raw depth", "seg", "torso index rand ", "Adjusted Torso Scor"}) {
    EXPECT_EQ(ParseBgDebug(name), BgDebug_None) << "'" << name << "'";
  }
  // A name with a zero byte inside is not the name before it.
  EXPECT_EQ(ParseBgDebug(std::string("torso\0x", 7)), BgDebug_None);
}

}  // namespace
}  // namespace vek::gfx
