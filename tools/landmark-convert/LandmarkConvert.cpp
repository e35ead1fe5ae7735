// landmark-convert: turns the 68-point face shape predictor of Debian's libdlib-data into landmark
// model blocks for the tests and benchmarks: "LMTr" (float leaves) and a gzip-compressed "LMTq"
// (byte leaves, one step per level). The points are reordered so that the first 31 carry the
// tracker's meaning (jaw with the chin at 3, nose, mouth, both eyes, both brows); the other 37
// follow in their order. The predictor's training data excludes commercial use: what this writes
// is for tests only and is never installed.
//
// usage: landmark-convert <shape_predictor_68_face_landmarks.dat> <output folder>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The predictor's point for each of the tracker's first 31: jaw 0..6 (chin at 3), nose 7..10,
// mouth 11..14, the eye on the picture's left 15..18 and the other 19..22, the brow on the
// picture's right 23..26 and the other 27..30 (25 and 29 near their outer ends, where the outline
// joins them to the jaw).
constexpr int kFirstPoints[31] = {0,  3,  5,  8,  11, 13, 16, 27, 29, 30, 33, 48, 51, 54, 57, 36,
                                  37, 39, 41, 42, 44, 45, 46, 22, 23, 25, 26, 21, 20, 18, 17};

constexpr double kStepQuantile = 0.999;

struct Model {
  std::vector<float> mMean;  // x, y per point, tracker order
  std::vector<std::vector<dlib::impl::regression_tree>> mForests;
  std::vector<std::vector<unsigned long>> mAnchors;  // tracker order
  std::vector<std::vector<dlib::vector<float, 2>>> mDeltas;
  std::vector<int> mOrder;  // predictor point of each tracker point
};

class Writer {
public:
  void Bytes(const void* inData, size_t inCount) { mBytes.append(static_cast<const char*>(inData), inCount); }
  void Int(int32_t inValue) { Bytes(&inValue, 4); }
  void Float(float inValue) { Bytes(&inValue, 4); }
  void Byte(uint8_t inValue) { Bytes(&inValue, 1); }
  std::string mBytes;
};

// Depth first, first child before second. The predictor goes left when f[idx1] - f[idx2] > thresh;
// the tracker takes its second child when value(b) - value(a) > threshold (integers), so b is idx1,
// a is idx2, the second child is the left one, and the threshold is the float's floor.
void WriteNode(Writer& ioOut, const dlib::impl::regression_tree& inTree, unsigned long inNode, const Model& inModel,
               float inStep) {
  if (inNode < inTree.splits.size()) {
    const dlib::impl::split_feature& split = inTree.splits[inNode];
    const double floor = std::floor(double(split.thresh));
    ioOut.Byte(1);
    ioOut.Int(int32_t(split.idx2));
    ioOut.Int(int32_t(split.idx1));
    ioOut.Int(int32_t(std::clamp(floor, -2147483648.0, 2147483647.0)));
    WriteNode(ioOut, inTree, dlib::impl::right_child(inNode), inModel, inStep);
    WriteNode(ioOut, inTree, dlib::impl::left_child(inNode), inModel, inStep);
    return;
  }
  const dlib::matrix<float, 0, 1>& leaf = inTree.leaf_values[inNode - inTree.splits.size()];
  ioOut.Byte(0);
  for (const int point : inModel.mOrder) {
    for (int c = 0; c < 2; ++c) {
      const float value = leaf(2 * point + c);
      if (inStep == 0.0f) {
        ioOut.Float(value);
      } else {
        ioOut.Byte(uint8_t(int8_t(std::clamp(std::lround(value / inStep), -127L, 127L))));
      }
    }
  }
}

// The level's step: leaf values up to the 99.9th percentile of their sizes span -127 .. 127 (the
// rare larger ones are clipped), which keeps the rounding of the common small offsets fine.
float LevelStep(const std::vector<dlib::impl::regression_tree>& inForest) {
  std::vector<float> sizes;
  for (const auto& tree : inForest) {
    for (const auto& leaf : tree.leaf_values) {
      for (long i = 0; i < leaf.size(); ++i) sizes.push_back(std::fabs(leaf(i)));
    }
  }
  if (sizes.empty()) return 1.0f;
  const size_t at = std::min(sizes.size() - 1, size_t(double(sizes.size()) * kStepQuantile));
  std::nth_element(sizes.begin(), sizes.begin() + std::ptrdiff_t(at), sizes.end());
  return sizes[at] > 0.0f ? sizes[at] / 127.0f : 1.0f;
}

std::string Write(const Model& inModel, bool inBytes) {
  Writer out;
  out.Bytes(inBytes ? "LMTq" : "LMTr", 4);
  out.Int(0);  // similarity fits, as the predictor places its features
  out.Int(int32_t(inModel.mOrder.size()));
  for (const float value : inModel.mMean) out.Float(value);
  out.Int(int32_t(inModel.mForests.size()));
  for (size_t level = 0; level < inModel.mForests.size(); ++level) {
    const float step = inBytes ? LevelStep(inModel.mForests[level]) : 0.0f;
    if (inBytes) out.Float(step);
    out.Int(int32_t(inModel.mAnchors[level].size()));
    for (size_t f = 0; f < inModel.mAnchors[level].size(); ++f) {
      out.Int(int32_t(inModel.mAnchors[level][f]));
      out.Int(0);
      out.Float(inModel.mDeltas[level][f].x());
      out.Float(inModel.mDeltas[level][f].y());
    }
    out.Int(int32_t(inModel.mForests[level].size()));
    for (const auto& tree : inModel.mForests[level]) WriteNode(out, tree, 0, inModel, step);
  }
  return out.mBytes;
}

bool Gzip(const std::string& inBytes, std::string& outBytes) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  outBytes.assign(deflateBound(&z, uLong(inBytes.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(inBytes.data()));
  z.avail_in = uInt(inBytes.size());
  z.next_out = reinterpret_cast<Bytef*>(outBytes.data());
  z.avail_out = uInt(outBytes.size());
  const int result = deflate(&z, Z_FINISH);
  outBytes.resize(z.total_out);
  deflateEnd(&z);
  return result == Z_STREAM_END;
}

bool Save(const std::string& inPath, const std::string& inBytes) {
  std::ofstream out(inPath, std::ios::binary | std::ios::trunc);
  out.write(inBytes.data(), std::streamsize(inBytes.size()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: landmark-convert <shape predictor .dat> <output folder>\n");
    return 2;
  }
  Model model;
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "landmark-convert: cannot open %s\n", argv[1]);
      return 1;
    }
    int version = 0;
    dlib::matrix<float, 0, 1> initial;
    dlib::deserialize(version, in);
    if (version != 1) throw dlib::serialization_error("unexpected shape predictor version");
    dlib::deserialize(initial, in);
    dlib::deserialize(model.mForests, in);
    dlib::deserialize(model.mAnchors, in);
    dlib::deserialize(model.mDeltas, in);
    const int points = int(initial.size() / 2);
    if (points != 68 || model.mAnchors.size() != model.mForests.size() ||
        model.mDeltas.size() != model.mForests.size()) {
      throw dlib::serialization_error("not a 68-point shape predictor");
    }
    model.mOrder.assign(kFirstPoints, kFirstPoints + 31);
    for (int p = 0; p < points; ++p) {
      if (std::find(kFirstPoints, kFirstPoints + 31, p) == kFirstPoints + 31) model.mOrder.push_back(p);
    }
    std::vector<unsigned long> trackerIndex(static_cast<size_t>(points));
    for (size_t i = 0; i < model.mOrder.size(); ++i) trackerIndex[size_t(model.mOrder[i])] = i;
    for (const int p : model.mOrder) {
      model.mMean.push_back(initial(2 * p));
      model.mMean.push_back(initial(2 * p + 1));
    }
    for (auto& level : model.mAnchors) {
      for (unsigned long& anchor : level) anchor = trackerIndex.at(anchor);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "landmark-convert: %s: %s\n", argv[1], e.what());
    return 1;
  }
  const std::string folder = argv[2];
  std::string packed;
  if (!Save(folder + "/landmarks-LMTr.bin", Write(model, false)) || !Gzip(Write(model, true), packed) ||
      !Save(folder + "/landmarks-LMTq.gz", packed)) {
    std::fprintf(stderr, "landmark-convert: cannot write into %s\n", argv[2]);
    return 1;
  }
  return 0;
}
