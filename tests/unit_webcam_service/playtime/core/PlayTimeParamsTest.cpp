// The parameter record: its defaults, the map form in both directions (with the scrambled form),
// the shared "Custom" map, and the built-in presets.
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "vek/Variant.h"

#include <gtest/gtest.h>

namespace {

using lumora::PlayTimeParams;
using vek::Variant;

void ExpectDefaultFlags(const PlayTimeParams& inParams) {
  for (int row = 0; row < PlayTimeParams::kAlgorithmRows; ++row)
    for (int column = 0; column < PlayTimeParams::kAlgorithmFlags; ++column)
      EXPECT_EQ(inParams.mAlgorithmFlag[row][column], column == 1 && row != 2 ? 1 : 0) << row << "," << column;
}

TEST(PlayTimeParams, DefaultsOfTheRecord) {
  const PlayTimeParams params;
  EXPECT_EQ(params.mRampKind, 0);
  EXPECT_EQ(params.mMaxPixels, 19200);
  EXPECT_EQ(params.mAlgorithm, 2);
  ExpectDefaultFlags(params);
  EXPECT_EQ(params.mDepthFilter, 0);
  EXPECT_EQ(params.mMotionDetection, 0);
  EXPECT_EQ(params.mDepthMode, 0);
  EXPECT_EQ(params.mEnhanceMode, 0);
  EXPECT_EQ(params.mAccumulateMode, 1);
  EXPECT_FALSE(params.mTextDetection);
  EXPECT_EQ(params.mBlackBar, 0);
  EXPECT_FALSE(params.mNonNaturalDetection);
  EXPECT_EQ(params.mRemap, 0);
  EXPECT_EQ(params.mTemplatePixelType, 6);
  EXPECT_TRUE(params.mTemporalFaceDetection);
  EXPECT_EQ(params.mSpare, 0);
  EXPECT_EQ(params.mFPS, 0.0);
  EXPECT_TRUE(params.mCustom.IsNull());
  for (int value : params.mAlgorithmParam) EXPECT_EQ(value, 25);
}

PlayTimeParams NonDefaultRecord() {
  PlayTimeParams params;
  params.mAlgorithm = 4;
  params.mDepthFilter = 3;
  params.mMotionDetection = 17;
  params.mDepthMode = 10;
  params.mEnhanceMode = 12;
  params.mAccumulateMode = 9;
  params.mRemap = 2;
  params.mBlackBar = 1;
  params.mTextDetection = true;
  params.mMaxPixels = 76800;
  params.mFPS = 29.97;
  params.mAlgorithmParam[6] = 40;
  params.mCustom = Variant(Variant::kStringMap);
  params.mCustom["stopAt"] = "Template";
  return params;
}

TEST(PlayTimeParams, AMissingKeyKeepsTheFieldExceptBudgetRateFlagsAndCustom) {
  for (const Variant& source : {Variant(Variant::kStringMap), Variant(5), Variant("text"), Variant()}) {
    PlayTimeParams params = NonDefaultRecord();
    params.FromVariant(source);
    EXPECT_EQ(params.mAlgorithm, 4);
    EXPECT_EQ(params.mDepthFilter, 3);
    EXPECT_EQ(params.mMotionDetection, 17);
    EXPECT_EQ(params.mDepthMode, 10);
    EXPECT_EQ(params.mEnhanceMode, 12);
    EXPECT_EQ(params.mAccumulateMode, 9);
    EXPECT_EQ(params.mRemap, 2);
    EXPECT_EQ(params.mBlackBar, 1);
    EXPECT_TRUE(params.mTextDetection);
    EXPECT_EQ(params.mAlgorithmParam[6], 40);
    EXPECT_EQ(params.mAlgorithmParam[0], 25);
    for (const auto& row : params.mAlgorithmFlag)
      for (int flag : row) EXPECT_EQ(flag, 0);
    EXPECT_EQ(params.mMaxPixels, 0);
    EXPECT_EQ(params.mFPS, 0.0);
    EXPECT_EQ(params.mCustom.GetType(), Variant::kUndefined);
  }
}

TEST(PlayTimeParams, ValuesAreReadThroughTheIntegerView) {
  Variant source(Variant::kStringMap);
  source["Algorithm"] = 3.9;           // truncated
  source["DepthMode"] = "12";          // decimal text
  source["TextDetection"] = 5;         // non-zero sets the flag
  source["NonNaturalDetection"] = 0;   // zero clears it
  Variant row(Variant::kArray);
  row[3] = 7;
  Variant flags(Variant::kArray);      // a short table: the rest reads as 0
  flags[0] = row;
  flags[1] = "not a row";
  source["AlgorithmFlag"] = flags;
  Variant list(Variant::kArray);       // a short list keeps the other values
  list[0] = 11;
  source["AlgorithmParam"] = list;
  PlayTimeParams params;
  params.mNonNaturalDetection = true;
  params.FromVariant(source);
  EXPECT_EQ(params.mAlgorithm, 3);
  EXPECT_EQ(params.mDepthMode, 12);
  EXPECT_TRUE(params.mTextDetection);
  EXPECT_FALSE(params.mNonNaturalDetection);
  EXPECT_EQ(params.mAlgorithmFlag[0][3], 7);
  EXPECT_EQ(params.mAlgorithmFlag[0][1], 0);
  EXPECT_EQ(params.mAlgorithmFlag[1][1], 0);
  EXPECT_EQ(params.mAlgorithmParam[0], 11);
  EXPECT_EQ(params.mAlgorithmParam[1], 25);

  Variant written(Variant::kStringMap);
  params.ToVariant(written);
  EXPECT_EQ(written["TextDetection"].GetType(), Variant::kBool);
  EXPECT_TRUE(written["TextDetection"].AsBool());
  EXPECT_EQ(written["NonNaturalDetection"].GetType(), Variant::kBool);
  EXPECT_FALSE(written["NonNaturalDetection"].AsBool());
}

void ExpectCarriedFieldsEqual(const PlayTimeParams& inA, const PlayTimeParams& inB) {
  EXPECT_EQ(inA.mAlgorithm, inB.mAlgorithm);
  for (int row = 0; row < PlayTimeParams::kAlgorithmRows; ++row) {
    EXPECT_EQ(inA.mAlgorithmParam[row], inB.mAlgorithmParam[row]);
    for (int column = 0; column < PlayTimeParams::kAlgorithmFlags; ++column)
      EXPECT_EQ(inA.mAlgorithmFlag[row][column], inB.mAlgorithmFlag[row][column]);
  }
  EXPECT_EQ(inA.mDepthFilter, inB.mDepthFilter);
  EXPECT_EQ(inA.mMotionDetection, inB.mMotionDetection);
  EXPECT_EQ(inA.mDepthMode, inB.mDepthMode);
  EXPECT_EQ(inA.mEnhanceMode, inB.mEnhanceMode);
  EXPECT_EQ(inA.mAccumulateMode, inB.mAccumulateMode);
  EXPECT_EQ(inA.mTextDetection, inB.mTextDetection);
  EXPECT_EQ(inA.mNonNaturalDetection, inB.mNonNaturalDetection);
  EXPECT_EQ(inA.mRemap, inB.mRemap);
  EXPECT_EQ(inA.mBlackBar, inB.mBlackBar);
  EXPECT_EQ(inA.mCustom, inB.mCustom);
  EXPECT_EQ(inA.mFPS, inB.mFPS);
  EXPECT_EQ(inA.mMaxPixels, inB.mMaxPixels);
}

TEST(PlayTimeParams, WrittenAndReadBackUnchangedAlsoWhenScrambled) {
  PlayTimeParams original = NonDefaultRecord();
  original.mAlgorithmFlag[2][9] = 1;
  original.mAlgorithmFlag[5][1] = 0;
  Variant map(Variant::kStringMap);
  map["Other"] = "kept";
  original.ToVariant(map);
  EXPECT_EQ(map["Other"].AsString(), "kept");

  PlayTimeParams plain;
  plain.FromVariant(map);
  ExpectCarriedFieldsEqual(plain, original);

  Variant scrambled = map;
  scrambled.Scramble(lumora::kPlayTimePresetsSeed);
  ASSERT_EQ(scrambled.GetBinarySubtype(), Variant::kScrambledSubtype);
  PlayTimeParams fromScrambled;
  fromScrambled.FromVariant(scrambled);
  ExpectCarriedFieldsEqual(fromScrambled, original);
}

TEST(PlayTimeParams, CopiesShareCustomUntilOneWrites) {
  PlayTimeParams first = NonDefaultRecord();
  first.mTemplatePixelType = 7;
  first.mTemporalFaceDetection = false;
  PlayTimeParams second = first;
  EXPECT_EQ(second.mTemplatePixelType, 7);
  EXPECT_FALSE(second.mTemporalFaceDetection);
  second.mCustom["stopAt"] = "End";
  second.mCustom["islandFilter"] = true;
  EXPECT_EQ(first.mCustom["stopAt"].AsString(), "Template");
  EXPECT_EQ(first.mCustom.Find("islandFilter"), nullptr);

  PlayTimeParams third;
  third = first;
  third.mCustom["stopAt"] = "Before Fade";
  EXPECT_EQ(first.mCustom["stopAt"].AsString(), "Template");
}

TEST(PlayTimePresets, BuiltOnceAndEveryNameResolvesAtEveryLevel) {
  const Variant& presets = lumora::GetPlayTimePresets();
  ASSERT_FALSE(presets.IsNull());
  EXPECT_EQ(&lumora::GetPlayTimePresets(), &presets);

  const auto at = [&](const char* inName, int inLevel) {
    PlayTimeParams params;
    params.FromVariant(Variant::FromFragments(presets, inName, inLevel));
    return params;
  };
  for (const char* name : {"WebCam", "WebCamWithDepth", "JustMe", "WebCamClassic", "JustMeClassic"}) {
    int previous = 0;
    for (int level : {-1, 0, 39, 40, 50, 70, 100}) {
      const Variant entry = Variant::FromFragments(presets, name, level);
      ASSERT_EQ(entry.GetType(), Variant::kStringMap) << name << " " << level;
      const PlayTimeParams params = at(name, level);
      // A higher quality never processes fewer pixels.
      EXPECT_GE(params.mMaxPixels, previous) << name << " " << level;
      EXPECT_GT(params.mMaxPixels, 0) << name << " " << level;
      previous = params.mMaxPixels;
      ASSERT_EQ(params.mCustom.GetType(), Variant::kStringMap) << name;
      EXPECT_EQ(params.mCustom["stopAt"].AsString(), "End");
    }
  }
  // The person presets run the network; their classical twins and the depth preset need none.
  const auto network = [&](const char* inName) {
    PlayTimeParams params = at(inName, 50);
    return params.mCustom["templateMode"].AsString("") == "TorsoCnn" && params.mDepthMode == 13;
  };
  for (const char* name : {"WebCam", "JustMe"}) {
    EXPECT_TRUE(network(name)) << name;
    EXPECT_FALSE(network((std::string(name) + "Classic").c_str())) << name;
  }
  EXPECT_EQ(at("WebCamWithDepth", 50).mDepthMode, 10);
  EXPECT_TRUE(Variant::FromFragments(presets, "Unknown", 50).IsNull());
}

// At the service's default quality the network sees at least its own input (256x144 for wide
// frames, 256x256 otherwise): the processing size of common camera sizes, by the engine's rule of
// the first whole divisor whose size fits the budget.
TEST(PlayTimePresets, TheDefaultQualityFeedsTheNetworkAtLeastItsInputSize) {
  const lumora::PlayTimeParams params = [] {
    PlayTimeParams p;
    p.FromVariant(Variant::FromFragments(lumora::GetPlayTimePresets(), "WebCam", 50));
    return p;
  }();
  const struct {
    int width, height, networkWidth, networkHeight;
  } sizes[] = {{1920, 1080, 256, 144}, {1280, 720, 256, 144}, {640, 480, 256, 144},
               {640, 360, 256, 144}, {512, 512, 256, 256}, {320, 240, 256, 144}};
  for (const auto& size : sizes) {
    int factor = 1;
    while (int64_t(size.width / factor) * (size.height / factor) > params.mMaxPixels) ++factor;
    EXPECT_GE(size.width / factor, size.networkWidth) << size.width << "x" << size.height;
    EXPECT_GE(size.height / factor, size.networkHeight) << size.width << "x" << size.height;
  }
}

}  // namespace
