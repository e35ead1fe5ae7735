// The photo key tables: the information keys in order, and the reserved keys, which leave out the
// three keys of the photo data that callers may use.
#include "unit_webcam_service/render/PhotoKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

namespace {

bool IsReserved(const char* inKey) {
  return std::any_of(std::begin(lumora::PhotoDataReservedKeys), std::end(lumora::PhotoDataReservedKeys),
                     [&](const char* inEntry) { return std::strcmp(inEntry, inKey) == 0; });
}

TEST(PhotoKeys, InformationKeysInOrder) {
  const char* expected[] = {"Title",        "Copyright",          "Company",     "Contact Name", "Contact E-mail",
                            "Created Using", "Patent Notice",     "Related URL", "Scene Depth",  "Focal Point",
                            "Parallax",      "Filename",          "Corvane Depth Data"};
  ASSERT_EQ(std::size(lumora::PhotoInfoKeys), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(lumora::PhotoInfoKeys[i], expected[i]) << i;
}

TEST(PhotoKeys, ThirtyNineReservedKeys) {
  ASSERT_EQ(std::size(lumora::PhotoDataReservedKeys), 39u);
  EXPECT_STREQ(lumora::PhotoDataReservedKeys[0], "LMPSourceImage");
  EXPECT_STREQ(lumora::PhotoDataReservedKeys[12], "LMPViewPrefixImageType");
  EXPECT_STREQ(lumora::PhotoDataReservedKeys[13], "LMPDepthFloatImage");
  EXPECT_STREQ(lumora::PhotoDataReservedKeys[23], "LMPRelatedURL");
  EXPECT_STREQ(lumora::PhotoDataReservedKeys[24], "LMPOverlayPrefixName");
  EXPECT_STREQ(lumora::PhotoDataReservedKeys[34], "LMPOverlayPrefixScreenRelative");
  EXPECT_STREQ(lumora::PhotoDataReservedKeys[38], "LMPNumOverlays");
  // No entry twice, every one with the prefix.
  std::set<std::string> distinct;
  for (const char* key : lumora::PhotoDataReservedKeys) {
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(std::string(key).rfind("LMP", 0), 0u) << key;
    distinct.insert(key);
  }
  EXPECT_EQ(distinct.size(), 39u);

  for (const char* key : {"LMPSourceImage", "LMPDepthData", "LMPCropValue", "LMPOverlayPrefixLocked"})
    EXPECT_TRUE(IsReserved(key)) << key;
  for (const char* key : {"LMPViewPrefixAlpha", "LMPViewPrefixAlphaType", "LMPOverlayPrefixMaintainAspect", "lmpsourceimage",
                          "LMPSourceImag", ""})
    EXPECT_FALSE(IsReserved(key)) << key;
}

}  // namespace
