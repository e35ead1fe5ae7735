// The landmark models the converter makes from Debian's 68-point face shape predictor, on the
// astronaut's face: the float-leaf block places the points where the predictor itself does (its
// own feature and tree routines run here as the reference), the byte-leaf block close to them.
#include "unit_webcam_service/playtime/torso/landmarks/LandmarkTracker.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "vek/PixelFormat.h"

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

constexpr const char* kPredictor = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
// The predictor's point of each of the converted model's first 31 points (the rest follow in order).
constexpr int kFirstPoints[31] = {0,  3,  5,  8,  11, 13, 16, 27, 29, 30, 33, 48, 51, 54, 57, 36,
                                  37, 39, 41, 42, 44, 45, 46, 22, 23, 25, 26, 21, 20, 18, 17};
// The astronaut's face.
constexpr int kLeft = 162, kTop = 54, kRight = 285, kBottom = 177;

std::vector<int> PredictorOrder() {
  std::vector<int> order(kFirstPoints, kFirstPoints + 31);
  for (int p = 0; p < 68; ++p) {
    if (std::find(order.begin(), order.end(), p) == order.end()) order.push_back(p);
  }
  return order;
}

std::string ReadAll(const std::filesystem::path& inPath) {
  std::ifstream in(inPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ConvertedLandmarks : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!std::filesystem::exists(kPredictor)) return;
    // Under ctest a fixture has converted the predictor once for every test process.
    const std::filesystem::path converted = VEK_CONVERTED_LANDMARKS_DIR;
    if (std::filesystem::exists(converted / "landmarks-LMTr.bin") &&
        std::filesystem::exists(converted / "landmarks-LMTq.gz")) {
      sFloatModel = ReadAll(converted / "landmarks-LMTr.bin");
      sByteModel = ReadAll(converted / "landmarks-LMTq.gz");
      return;
    }
    const auto out = std::filesystem::temp_directory_path() / ("landmark-convert-" + std::to_string(getpid()));
    std::filesystem::create_directories(out);
    const std::string command = std::string(VEK_LANDMARK_CONVERT) + " '" + kPredictor + "' '" + out.string() + "'";
    if (std::system(command.c_str()) == 0) {
      sFloatModel = ReadAll(out / "landmarks-LMTr.bin");
      sByteModel = ReadAll(out / "landmarks-LMTq.gz");
    }
    std::filesystem::remove_all(out);
  }

  void SetUp() override {
    if (!std::filesystem::exists(kPredictor)) {
      FAIL() << kPredictor << " is missing: scripts/install-deps installs libdlib-data";
    }
    ASSERT_FALSE(sFloatModel.empty()) << "the converter failed";
    ASSERT_FALSE(sByteModel.empty()) << "the converter failed";
  }

  static std::string sFloatModel;
  static std::string sByteModel;
};

std::string ConvertedLandmarks::sFloatModel;
std::string ConvertedLandmarks::sByteModel;

// The predictor's answer in pixels, unrounded: its own feature sampling and trees.
std::vector<dlib::dpoint> ReferencePoints(const dlib::array2d<unsigned char>& inImage) {
  std::ifstream in(kPredictor, std::ios::binary);
  int version = 0;
  dlib::matrix<float, 0, 1> initial;
  std::vector<std::vector<dlib::impl::regression_tree>> forests;
  std::vector<std::vector<unsigned long>> anchors;
  std::vector<std::vector<dlib::vector<float, 2>>> deltas;
  dlib::deserialize(version, in);
  dlib::deserialize(initial, in);
  dlib::deserialize(forests, in);
  dlib::deserialize(anchors, in);
  dlib::deserialize(deltas, in);
  const dlib::rectangle rect(kLeft, kTop, kRight, kBottom);
  dlib::matrix<float, 0, 1> shape = initial;
  std::vector<float> values;
  for (size_t level = 0; level < forests.size(); ++level) {
    dlib::impl::extract_feature_pixel_values(inImage, rect, shape, initial, anchors[level], deltas[level], values);
    unsigned long leaf = 0;
    for (const auto& tree : forests[level]) shape += tree(values, leaf);
  }
  const dlib::point_transform_affine toImage = dlib::impl::unnormalizing_tform(rect);
  std::vector<dlib::dpoint> points;
  for (long i = 0; i < shape.size() / 2; ++i) points.push_back(toImage(dlib::impl::location(shape, i)));
  // The same as the predictor's own answer, which it rounds to whole pixels.
  dlib::shape_predictor predictor;
  dlib::deserialize(kPredictor) >> predictor;
  const dlib::full_object_detection parts = predictor(inImage, rect);
  for (unsigned long i = 0; i < parts.num_parts(); ++i) {
    EXPECT_NEAR(parts.part(i).x(), points[i].x(), 0.5 + 1e-6);
    EXPECT_NEAR(parts.part(i).y(), points[i].y(), 0.5 + 1e-6);
  }
  return points;
}

TEST_F(ConvertedLandmarks, TheAstronautsFaceAgreesWithThePredictor) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const Image photo = testing::LoadPhotoRGB(vek::testing::data::kAstronaut);
  ASSERT_TRUE(photo.IsValid());
  Image grey;
  ASSERT_TRUE(photo.ConvertInto(grey, PixelFormat_UInt8, 1));
  dlib::array2d<unsigned char> image(grey.GetHeight(), grey.GetWidth());
  for (uint32_t y = 0; y < grey.GetHeight(); ++y) {
    for (uint32_t x = 0; x < grey.GetWidth(); ++x) image[y][x] = grey.GetRow(int(y))[x];
  }
  const std::vector<dlib::dpoint> reference = ReferencePoints(image);
  ASSERT_EQ(reference.size(), 68u);
  const std::vector<int> order = PredictorOrder();

  const struct {
    const char* name;
    const std::string& model;
    double mean;
    double most;
  } cases[] = {{"LMTr", sFloatModel, 0.1, 0.1}, {"LMTq", sByteModel, 1.0, 3.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ILandmarkTracker> tracker(
        CreateLandmarkTracker(reinterpret_cast<const uint8_t*>(c.model.data()), c.model.size()));
    ASSERT_TRUE(tracker);
    ASSERT_EQ(tracker->GetLandmarkCount(), 68);
    std::vector<LandmarkPoint> shape;
    tracker->Track(grey, kLeft, kTop, kRight, kBottom, shape);
    ASSERT_EQ(shape.size(), 68u);
    double sum = 0.0, most = 0.0;
    for (size_t i = 0; i < 68; ++i) {
      const dlib::dpoint& expected = reference[size_t(order[i])];
      const double x = kLeft + (kRight - kLeft) * double(shape[i].mX);
      const double y = kTop + (kBottom - kTop) * double(shape[i].mY);
      const double distance = std::hypot(x - expected.x(), y - expected.y());
      sum += distance;
      most = std::max(most, distance);
    }
    std::printf("%s: mean %.4f, most %.4f pixels\n", c.name, sum / 68.0, most);
    EXPECT_LE(sum / 68.0, c.mean);
    EXPECT_LE(most, c.most);
    // The chin lies below the mouth, the nose and the eyes.
    for (int i = 7; i <= 22; ++i) EXPECT_GT(shape[3].mY, shape[size_t(i)].mY) << i;
    // The colour photo gives the grey one's shape.
    std::vector<LandmarkPoint> fromColour;
    tracker->Track(photo, kLeft, kTop, kRight, kBottom, fromColour);
    for (size_t i = 0; i < 68; ++i) EXPECT_EQ(fromColour[i].mX, shape[i].mX);
  }
}

}  // namespace
}  // namespace vek::gfx
