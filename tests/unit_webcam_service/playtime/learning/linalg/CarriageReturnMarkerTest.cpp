#include "unit_webcam_service/playtime/learning/linalg/CarriageReturnMarker.h"

#include <gtest/gtest.h>

namespace {

TEST(CarriageReturnMarker, IsTheEndLineText) { EXPECT_EQ(CarriageReturnMarker, "CARRIAGE_RETURN"); }

}  // namespace
