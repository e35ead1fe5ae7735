#include "unit_webcam_service/playtime/torso/templates/TorsoFromFace.h"

#include "unit_webcam_service/playtime/torso/templates/ColourDistance.h"
#include "unit_webcam_service/playtime/torso/templates/TemplateModels.h"
#include "unit_webcam_service/playtime/core/TensorNetwork.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vek::gfx {

namespace {

struct NamedKind {
  const char* mName;
  int32_t mKind;
};

constexpr NamedKind kTemplateKinds[] = {
    {"Big Rect", kTorsoTemplateBigRect}, {"Face Data", kTorsoTemplateFaceData}, {"VQ32", kTorsoTemplateVQ32},
    {"VQ256", kTorsoTemplateVQ256},      {"EnT", kTorsoTemplateEnT},            {"LEnT", kTorsoTemplateLEnT},
    {"Lave", kTorsoTemplateLave},        {"Bonsai", kTorsoTemplateBonsai},      {"Tensor", kTorsoTemplateTensor},
};

// Grey edges stronger than this start runs; runs longer than kMinRun spread.
constexpr int kEdgeStep = 20;
constexpr int kMinRun = 8;
// Rows at the bottom that only the column pass visits.
constexpr int kBottomRowsLeft = 10;

const Variant* Option(const Variant& inCustom, const char* inKey) {
  return inCustom.GetType() == Variant::kStringMap ? inCustom.Find(inKey) : nullptr;
}

std::string Text(const Variant& inCustom, const char* inKey, const char* inDefault) {
  const Variant* option = Option(inCustom, inKey);
  return option ? option->AsString(inDefault) : std::string(inDefault);
}

// A fraction that converts to a pixel without leaving int's range.
double Bounded(double inValue) { return std::isfinite(inValue) ? std::clamp(inValue, -1e6, 1e6) : 0.0; }

}  // namespace

int32_t TemplateKindFromText(const std::string& inText) {
  for (const NamedKind& named : kTemplateKinds) {
    if (inText == named.mName) return named.mKind;
  }
  return kTorsoTemplateMask;
}

int32_t TemplateFilterFromText(const std::string& inText) {
  int32_t mode = 0;
  std::string name = inText;
  if (inText.compare(0, 7, "organic") == 0) {
    mode = 4;
    name = inText.size() > 8 ? inText.substr(8) : std::string();
  }
  if (name == "segs") return mode + 1;
  if (name == "ultra") return mode + 2;
  if (name == "loopy") return mode + 3;
  return mode;
}

TorsoFromFace* CreateTorsoFromFace() { return new (std::nothrow) TorsoFromFace(); }

TorsoFromFace::TorsoFromFace() = default;
TorsoFromFace::~TorsoFromFace() = default;

void TorsoFromFace::SetOptions(const Variant& inCustom) {
  mTensorLibrary = Text(inCustom, "tensorDll", kDefaultTensorLibrary);
  mTensorModel = Text(inCustom, "tensorData", kDefaultTensorModel);
  mTemplateKind = kTorsoTemplateMask;
  mTemplateKind = TemplateKindFromText(Text(inCustom, "templateOverride", "Off"));
  mFilterMode = TemplateFilterFromText(Text(inCustom, "templateFilter", ""));
  const auto flag = [&](const char* inKey) {
    const Variant* option = Option(inCustom, inKey);
    return option ? option->AsBool(false) : false;
  };
  mHighHair = flag("templateHighHair");
  mClearNeck = flag("templateClearNeck");
  mThinFace = flag("templateThinFace");
  mHeadphones = flag("templateHeadphones");
  const Variant* height = Option(inCustom, "templateCameraHeight");
  mCameraHeight = float((height ? height->AsInt(50) : 50) - 50) / 50.0f;
  const Variant* points = Option(inCustom, "points");
  const Variant::Array empty;
  const Variant::Array& list = points && points->GetType() == Variant::kArray ? points->GetArray() : empty;
  mPoints.resize(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const Variant& entry = list[i];
    const Variant* x = Option(entry, "x");
    const Variant* y = Option(entry, "y");
    const Variant* value = Option(entry, "val");
    mPoints[i].mX = x ? x->AsDouble(0.0) : 0.0;
    mPoints[i].mY = y ? y->AsDouble(0.0) : 0.0;
    mPoints[i].mValue = value ? value->AsInt(0) : 0;
  }
}

bool TorsoFromFace::GetLandmarkOutline(std::vector<OutlineLine>& ioLines, bool inFlag) {
  EigenTemplateBase* model = GetTemplateModel(mTemplateKind, mTensorLibrary, mTensorModel);
  return model && model->IsValid() && model->GetLandmarkOutline(ioLines, inFlag);
}

bool TorsoFromFace::GetLandmarkFaceBox(FaceGeometry& outGeometry) {
  EigenTemplateBase* model = GetTemplateModel(mTemplateKind, mTensorLibrary, mTensorModel);
  return model && model->IsValid() && model->GetLandmarkFaceBox(outGeometry);
}

void TorsoFromFace::DrawPointDiscs(Image& ioImage) {
  if (!ioImage.IsValid() || ioImage.GetBytesPerPixel() != 1) return;
  const int width = int(ioImage.GetWidth());
  const int height = int(ioImage.GetHeight());
  const int radius = 1 - int(std::sqrt(double(width) * height) * -0.02);
  const int rows = 2 * radius + 1;
  if (mDiscHalfWidths.size() != size_t(rows)) {
    mDiscHalfWidths.resize(size_t(rows));
    for (int l = 0; l < rows; ++l) {
      mDiscHalfWidths[size_t(l)] = int(std::sqrt(double(radius * radius - (radius - l) * (radius - l))));
    }
  }
  for (const Point& point : mPoints) {
    const int cx = int(Bounded(width * point.mX));
    const int first = int(Bounded(height * point.mY - radius));
    for (int l = 0; l < rows; ++l) {
      const int y = first + l;
      if (y < 0 || y >= height) continue;
      const int half = mDiscHalfWidths[size_t(l)];
      const int from = std::max(cx - half, 0);
      const int to = std::min(cx + half + 1, width);
      if (from < to) std::memset(ioImage.GetWritableRow(y) + from, uint8_t(point.mValue), size_t(to - from));
    }
  }
}

void TorsoFromFace::SpreadEdgeDistances(const ImageView<vekBGR>& inColour, uint8_t* ioMask, bool inUseColour) {
  const int width = inColour.GetWidth();
  const int height = inColour.GetHeight();
  if (!inColour.GetPixels() || !ioMask || width <= 0 || height <= 0) return;
  // The walk steps through mask and colour with one step, so both are made row-contiguous.
  std::vector<uint8_t> colour(size_t(width) * size_t(height) * 3);
  std::vector<uint8_t> grey(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = inColour.GetRow(y);
    std::memcpy(colour.data() + size_t(y) * size_t(width) * 3, row, size_t(width) * 3);
  }
  {
    ImageDescriptor descriptor(uint32_t(width), uint32_t(height), PixelFormat_RGB);
    const Image rgb(descriptor, colour.data(), ImageDataKind_Dumb);
    Image converted;
    if (!rgb.ConvertInto(converted, PixelFormat_UInt8, 1) || int(converted.GetWidth()) != width) return;
    for (int y = 0; y < height; ++y) {
      std::memcpy(grey.data() + size_t(y) * size_t(width), converted.GetRow(y), size_t(width));
    }
  }
  const auto at = [&](int inX, int inY) { return size_t(inY) * size_t(width) + size_t(inX); };
  const auto spread = [&](size_t inIndex, int inValue, int inCount, int inStep) {
    PropagateColourDistance(ioMask + inIndex, colour.data() + inIndex * 3, inValue, inCount, inStep, inUseColour);
  };
  // Rows: runs of vertical steps spread up and down their columns.
  for (int y = 1; y <= height - 1 - kBottomRowsLeft; ++y) {
    int start = -1;
    for (int x = 0; x <= width; ++x) {
      const bool edge = x < width && std::abs(int(grey[at(x, y)]) - int(grey[at(x, y - 1)])) > kEdgeStep;
      if (edge) {
        if (start < 0) start = x;
        continue;
      }
      if (start >= 0 && x - start > kMinRun) {
        int value = 255;
        for (int i = start; i < x; ++i) value = std::min(value, int(ioMask[at(i, y)]));
        for (int i = start; i < x; ++i) {
          spread(at(i, y - 1), value, y, -width);
          spread(at(i, y), value, height - y, width);
        }
      }
      start = -1;
    }
  }
  // Columns: runs of horizontal steps spread left and right along their rows.
  for (int x = 1; x <= width - 2; ++x) {
    int start = -1;
    for (int y = 0; y <= height; ++y) {
      const bool edge = y < height && std::abs(int(grey[at(x, y)]) - int(grey[at(x - 1, y)])) > kEdgeStep;
      if (edge) {
        if (start < 0) start = y;
        continue;
      }
      if (start >= 0 && y - start > kMinRun) {
        int value = 255;
        for (int i = start; i < y; ++i) value = std::min(value, int(ioMask[at(x, i)]));
        for (int i = start; i < y; ++i) {
          spread(at(x - 1, i), value, x, -1);
          spread(at(x, i), value, width - x, 1);
        }
      }
      start = -1;
    }
  }
}

}  // namespace vek::gfx
