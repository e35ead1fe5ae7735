// The torso-from-face object: its options (which template, which filter, the optional touches and
// user points) and the drawing routines its templates are made with.
#pragma once

#include "unit_webcam_service/playtime/torso/templates/ITorsoFromFace.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vek::gfx {

// Template kinds of "templateOverride".
enum TorsoTemplateKind : int32_t {
  kTorsoTemplateMask = 0,
  kTorsoTemplateBigRect = 1,
  kTorsoTemplateFaceData = 2,
  kTorsoTemplateVQ32 = 3,
  kTorsoTemplateVQ256 = 4,
  kTorsoTemplateEnT = 5,
  kTorsoTemplateLEnT = 6,
  kTorsoTemplateLave = 7,
  kTorsoTemplateBonsai = 8,
  kTorsoTemplateTensor = 9,
};

class TorsoFromFace : public ITorsoFromFace {
public:
  struct Point {
    double mX = 0.0;  // fraction of the image width
    double mY = 0.0;  // fraction of the image height
    int32_t mValue = 0;
  };

  TorsoFromFace();
  ~TorsoFromFace() override;

  void SetOptions(const Variant& inCustom) override;
  bool Apply(const ImageView<vekBGR>& inFrame, Image& ioOutput, const lumora::PlayTimeRect& inFace,
             const void* inRecord, const Image& inFullRGB) override;
  bool GetLandmarkOutline(std::vector<OutlineLine>& ioLines, bool inFlag) override;
  bool GetLandmarkFaceBox(FaceGeometry& outGeometry) override;

  // Fills a disc of radius 1 + floor(0.02 sqrt(W H)) around each point with its value; later points
  // overwrite earlier ones. The image is "UInt8".
  void DrawPointDiscs(Image& ioImage);
  // Spreads colour-aware distances into the mask (inColour's size, rows of W bytes) from the runs of
  // strong grey edges along rows and columns.
  void SpreadEdgeDistances(const ImageView<vekBGR>& inColour, uint8_t* ioMask, bool inUseColour);

  int32_t mTemplateKind = kTorsoTemplateMask;
  int32_t mFilterMode = 0;
  std::string mTensorLibrary;
  std::string mTensorModel;
  std::unique_ptr<uint8_t[]> mScratch;
  std::vector<Point> mPoints;
  bool mHighHair = false;
  bool mClearNeck = false;
  bool mThinFace = false;
  bool mHeadphones = false;
  float mCameraHeight = 0.0f;
  std::vector<int32_t> mDiscHalfWidths;
};

// A new object with no options read; null when memory cannot be had.
TorsoFromFace* CreateTorsoFromFace();

// The filter mode of "templateFilter": 4 for an "organic" prefix (the name then starts at the
// ninth character), plus 1 "segs", 2 "ultra", 3 "loopy".
int32_t TemplateFilterFromText(const std::string& inText);

// The template kind of "templateOverride" (full, case-sensitive names; others 0).
int32_t TemplateKindFromText(const std::string& inText);

}  // namespace vek::gfx
