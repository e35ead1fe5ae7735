#include "unit_webcam_service/playtime/engine/enhance/FaceRectTrackerImpl.h"
#include "unit_webcam_service/playtime/torso/faces/FaceDetectorHaarImpl.h"

#include "unit_webcam_service/playtime/core/CustomSettings.h"
#include "unit_webcam_service/playtime/core/FaceState.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceProcess.h"
#include "unit_webcam_service/playtime/torso/faces/FaceDetectorHaar2.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace vek::gfx {

namespace {

constexpr int kEnhanceModeTracker = 13;
constexpr int kBins = 16;
constexpr int kStrictBins = 12;
constexpr int kSecondSize = 8;
constexpr int32_t kHalvingLoad = 149;  // counts per pixel of the rectangle before a halving

void SetRect(int32_t outRect[4], int32_t inLeft, int32_t inTop, int32_t inRight, int32_t inBottom) {
  outRect[0] = inLeft;
  outRect[1] = inTop;
  outRect[2] = inRight;
  outRect[3] = inBottom;
}

// The rectangle's centre with integer halving, inside the half-open rectangle.
bool ContainsCentreOf(const int32_t inRect[4], const FaceCandidate& inCandidate) {
  const int64_t cx = int64_t(inCandidate.mLeft) + (int64_t(inCandidate.mRight) - inCandidate.mLeft) / 2;
  const int64_t cy = int64_t(inCandidate.mTop) + (int64_t(inCandidate.mBottom) - inCandidate.mTop) / 2;
  return inRect[0] <= cx && cx < inRect[2] && inRect[1] <= cy && cy < inRect[3];
}

int32_t BinOf(const TorsoQuantizer& inBinning, const uint8_t* inPixel) {
  return inBinning.GetChannelTable(inPixel[0], 0) + inBinning.GetChannelTable(inPixel[1], 1) +
         inBinning.GetChannelTable(inPixel[2], 2);
}

void HalveHistogram(TorsoHistogram& ioHistogram) {
  int32_t* counts = ioHistogram.GetCounts();
  int64_t total = 0;
  for (int b = 0; b < ioHistogram.GetSize(); ++b) {
    counts[b] >>= 1;
    total += counts[b];
  }
  ioHistogram.SetTotal(int32_t(total));
}

}  // namespace

FaceRectTrackerImpl::FaceRectTrackerImpl(const lumora::PlayTimeParams& inParams, DetectorFactory inFactory)
    : mFactory(inFactory ? std::move(inFactory) : DetectorFactory(&FaceRectTrackerImpl::MakeDetector)),
      mBinning(kBins, kSecondSize, TorsoQuantizer::Kind_RGB) {
  Configure(inParams);
}

FaceRectTrackerImpl::~FaceRectTrackerImpl() = default;

FaceDetector* FaceRectTrackerImpl::MakeDetector(const std::string& inName) {
  if (inName == "Haar") return CreateFaceDetector();
  if (inName == "Haar2") return fdetector2::CreateFaceDetector2(0);
  if (inName == "Haar2.1") return fdetector2::CreateFaceDetector2(1);
  return nullptr;
}

int FaceRectTrackerImpl::GetInputType(int) { return PixelFormat_RGB; }

bool FaceRectTrackerImpl::NeedsHistory(int) { return false; }

bool FaceRectTrackerImpl::Wants(int) { return false; }

bool FaceRectTrackerImpl::GetPreferredSize(int*, int*, lumora::PlayTimeContext&) { return false; }

lumora::PlayTimeProcess* FaceRectTrackerImpl::Reconfigure(const lumora::PlayTimeParams& inParams, int inWidth,
                                                          int inHeight) {
  if (inParams.mEnhanceMode == kEnhanceModeTracker) {
    Configure(inParams);
    return this;
  }
  lumora::PlayTimeProcess* next = lumora::CreateEnhanceProcess(inParams, inWidth, inHeight);
  delete this;
  return next;
}

void FaceRectTrackerImpl::Configure(const lumora::PlayTimeParams& inParams) {
  std::vector<DetectorSlot> slots;
  for (const char* key : {"faceDetector1", "faceDetector2"}) {
    const std::string name = lumora::GetCustomText(inParams, key, "Off");
    auto named = [&name](const DetectorSlot& inSlot) { return inSlot.mName == name; };
    if (std::any_of(slots.begin(), slots.end(), named)) continue;
    // A detector whose name stays configured keeps its state.
    if (auto kept = std::find_if(mSlots.begin(), mSlots.end(), named); kept != mSlots.end()) {
      slots.push_back(std::move(*kept));
      mSlots.erase(kept);
      continue;
    }
    if (FaceDetector* detector = mFactory(name)) slots.push_back({std::unique_ptr<FaceDetector>(detector), name});
  }
  if (slots.empty()) {
    if (FaceDetector* detector = mFactory("Haar")) slots.push_back({std::unique_ptr<FaceDetector>(detector), "Haar"});
  }
  mSlots = std::move(slots);

  const std::string mode = lumora::GetCustomText(inParams, "useFaceTracking", "Off");
  static constexpr const char* kModeNames[] = {"Off", "Tracked", "Limited", "Strict"};
  for (int32_t m = kOff; m <= kStrict; ++m)
    if (mode == kModeNames[m]) mMode = m;

  mBinning.Configure(mMode == kStrict ? kStrictBins : kBins, kSecondSize, TorsoQuantizer::Kind_RGB);
  for (FaceTrack& track : mTracks) track.mHistogram.Reset(&mBinning);
  mTracking = mMode != kOff;
}

bool FaceRectTrackerImpl::Track(const Image& inImage, lumora::PlayTimeContext* ioContext) {
  mTracking = true;
  return RunFrame(inImage, ioContext);
}

bool FaceRectTrackerImpl::RunFrame(const Image& inImage, lumora::PlayTimeContext* ioContext) {
  vek::ProfileScope scope("Face Rect Tracker");
  if (!inImage.IsValid() || inImage.GetBytesPerPixel() != 3 || inImage.GetPixels() == nullptr) return false;
  const int32_t width = int32_t(inImage.GetWidth()), height = int32_t(inImage.GetHeight());
  if (width != mWidth || height != mHeight) {
    mWidth = width;
    mHeight = height;
    mTracks.clear();
  }
  if (mTracking) {
    mBinning.Accumulate(inImage, false);
    mBinning.Equalise();
    for (FaceTrack& track : mTracks) track.mSeen = false;
  } else {
    mTracks.clear();
  }
  DetectAndAssociate(inImage, ioContext);
  if (mTracking) UpdateTracks(inImage);
  mBest = ChooseBestTrack();
  PruneTracks(mBest);
  mBest = ChooseBestTrack();
  if (ioContext && IsBestValid())
    ioContext->mFaceState.GetFace(*ioContext, false).mAngle = mTracks[size_t(mBest)].mYaw;
  ++mFrameCount;
  return true;
}

int FaceRectTrackerImpl::DetectorFlags(size_t inSlot) const {
  const std::string& name = mSlots[inSlot].mName;
  if (name == "Haar2" || name == "Haar2.1") return 8;
  return mFrameCount < kFullScanFrames && mTracks.empty() ? 0 : 1;
}

void FaceRectTrackerImpl::DetectAndAssociate(const Image& inImage, lumora::PlayTimeContext* ioContext) {
  std::vector<FaceCandidate> candidates;
  bool found = false;
  if (!mSlots.empty())
    found = mSlots[0].mDetector->GetFaceCandidates(inImage, candidates, DetectorFlags(0), 0.0f) && !candidates.empty();
  if (!found && mSlots.size() > 1) {
    found = mSlots[1].mDetector->GetFaceCandidates(inImage, candidates, DetectorFlags(1), 0.0f) && !candidates.empty();
    // The detector that found faces is asked first from now on.
    if (found) std::swap(mSlots[0], mSlots[1]);
  }
  if (found) {
    if (ioContext) ioContext->mFaceState.mCandidates = candidates;
    const int64_t m = std::min(mWidth, mHeight);
    for (FaceCandidate& c : candidates)
      c.mConfidence = m > 0 ? int32_t((int64_t(c.mBottom) - c.mTop + m) * c.mConfidence / (2 * m)) : 0;
    // The strongest candidate absorbs every other whose centre lies inside it.
    std::vector<FaceCandidate> detections;
    while (!candidates.empty()) {
      auto strongest = candidates.begin();
      for (auto c = candidates.begin(); c != candidates.end(); ++c)
        if (c->mConfidence > strongest->mConfidence) strongest = c;
      const FaceCandidate kept = *strongest;
      candidates.erase(strongest);
      const int32_t rect[4] = {kept.mLeft, kept.mTop, kept.mRight, kept.mBottom};
      std::erase_if(candidates, [&rect](const FaceCandidate& c) { return ContainsCentreOf(rect, c); });
      detections.push_back(kept);
    }
    for (const FaceCandidate& d : detections) {
      auto track = std::find_if(mTracks.begin(), mTracks.end(),
                                [&d](const FaceTrack& t) { return ContainsCentreOf(t.mTracked, d); });
      if (track == mTracks.end()) {
        mTracks.emplace_back(&mBinning);
        track = mTracks.end() - 1;
      }
      track->mSeen = true;
      SetRect(track->mDetected, d.mLeft, d.mTop, d.mRight, d.mBottom);
      SetRect(track->mTracked, d.mLeft, d.mTop, d.mRight, d.mBottom);
      track->mRoll = d.mRoll;
      track->mYaw = d.mYaw;
      track->mConfidence.Add(d.mConfidence);
    }
  }
  if (ioContext && (ioContext->mDebugFlags & kDrawFaceFlag) && ioContext->mDebugView) {
    for (size_t i = 0; i < mTracks.size(); ++i) {
      const bool best = int(i) == mBest;
      DrawTrack(*ioContext, mTracks[i], !best ? kOtherColour : mTracks[i].mSeen ? kBestSeenColour : kBestUnseenColour);
    }
  }
}

void FaceRectTrackerImpl::UpdateTracks(const Image& inImage) {
  for (FaceTrack& track : mTracks) {
    if (!track.mSeen) {
      SearchTrack(inImage, track);
      continue;
    }
    if (mMode == kStrict) HalveHistogram(track.mHistogram);
    const int32_t* d = track.mDetected;
    const int32_t q = mMode == kStrict ? (d[2] - d[0]) / 4 : 0;
    // Clipped to the frame: a detector's window may reach past it.
    const int32_t x0 = std::max(0, d[0] + q), x1 = std::min(mWidth, d[2] - q);
    const int32_t y0 = std::max(0, d[1] + q), y1 = std::min(mHeight, d[3] - q);
    int32_t* counts = track.mHistogram.GetCounts();
    int64_t added = 0;
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t* p = inImage.GetRow(y) + size_t(x0) * 3;
      for (int32_t x = x0; x < x1; ++x, p += 3) ++counts[BinOf(mBinning, p)];
      added += std::max(0, x1 - x0);
    }
    track.mHistogram.SetTotal(int32_t(std::min<int64_t>(INT32_MAX, track.mHistogram.GetTotal() + added)));
    const int64_t area = (int64_t(d[2]) - d[0]) * (int64_t(d[3]) - d[1]);
    if (mMode != kStrict && area > 0 && track.mHistogram.GetTotal() / area > kHalvingLoad)
      HalveHistogram(track.mHistogram);
  }
}

void FaceRectTrackerImpl::SearchTrack(const Image& inImage, FaceTrack& ioTrack) const {
  int32_t* t = ioTrack.mTracked;
  const int32_t q = mMode == kStrict ? (t[2] - t[0]) / 4 : 0;
  int32_t window[4] = {t[0] + q, t[1] + q, t[2] - q, t[3] - q};
  ioTrack.mCost = SearchWindow(inImage, mBinning, ioTrack.mHistogram, window, q, mMode == kStrict ? 16 : 8);
  SetRect(t, window[0] - q, window[1] - q, window[2] + q, window[3] + q);
}

float FaceRectTrackerImpl::SearchWindow(const Image& inImage, const TorsoQuantizer& inBinning,
                                        const TorsoHistogram& inHistogram, int32_t ioWindow[4], int32_t inMargin,
                                        int32_t inRadius, const SearchVisitor* inVisitor) {
  const int32_t L = ioWindow[0], T = ioWindow[1];
  const int32_t w = ioWindow[2] - L, h = ioWindow[3] - T;
  const int32_t W = int32_t(inImage.GetWidth()), H = int32_t(inImage.GetHeight());
  // An empty histogram has no colours to match: the track keeps its place, and pruning goes on.
  if (inHistogram.GetTotal() <= 0 || w <= 0 || h <= 0 || inImage.GetBytesPerPixel() != 3) return kUnsearchedCost;
  const int32_t q = inMargin, r = inRadius;
  const int32_t maxLeft = W - w - q - 1, maxTop = H - h - q - 1;
  auto lowLimit = [q](int32_t inValue, int32_t inMax) { return inValue < q ? q : inValue > inMax ? inMax : inValue; };
  auto highLimit = [q](int32_t inValue, int32_t inMax) { return inValue > inMax ? inMax : inValue < q ? q : inValue; };
  const int32_t xLo = lowLimit(L - r, maxLeft), xHi = highLimit(L + r, maxLeft);
  const int32_t yLo = lowLimit(T - r, maxTop), yHi = highLimit(T + r, maxTop);
  // A window that cannot move, or one wider or taller than the frame, is not searched.
  if (xLo > xHi || yLo > yHi || xLo < 0 || yLo < 0) return kUnsearchedCost;

  // The model: the histogram scaled to the window's area.
  const float scale = float(w * h) / float(inHistogram.GetTotal());
  const int32_t* counts = inHistogram.GetCounts();
  thread_local std::vector<int32_t> model, bins;
  model.resize(size_t(inHistogram.GetSize()));
  for (size_t b = 0; b < model.size(); ++b) model[b] = int32_t(float(counts[b]) * scale);
  // The bins of every pixel the window can cover, column by column, so a sideways move reads two
  // runs of memory.
  const int32_t areaWidth = xHi - xLo + w, areaHeight = yHi - yLo + h;
  bins.resize(size_t(areaWidth) * size_t(areaHeight));
  for (int32_t y = 0; y < areaHeight; ++y) {
    const uint8_t* p = inImage.GetRow(yLo + y) + size_t(xLo) * 3;
    int32_t* column = bins.data() + y;
    for (int32_t x = 0; x < areaWidth; ++x, p += 3, column += areaHeight) *column = BinOf(inBinning, p);
  }
  int32_t* m = model.data();
  int32_t u = w * h;
  // A pixel entering the window is matched while its bin's model count is above 0; one leaving
  // frees a match while the count is 0 or more; the order of the two never changes the count.
  auto enterRun = [&](const int32_t* inBins, int32_t inCount, ptrdiff_t inStep) {
    for (int32_t i = 0; i < inCount; ++i, inBins += inStep) {
      int32_t& c = m[*inBins];
      u -= c > 0;
      --c;
    }
  };
  // One run leaves while the other enters, interleaved so the two chains of updates overlap.
  auto moveRuns = [&](const int32_t* inLeaving, const int32_t* inEntering, int32_t inCount, ptrdiff_t inStep) {
    for (int32_t i = 0; i < inCount; ++i, inLeaving += inStep, inEntering += inStep) {
      int32_t& out = m[*inLeaving];
      u += out >= 0;
      ++out;
      int32_t& in = m[*inEntering];
      u -= in > 0;
      --in;
    }
  };
  auto at = [&](int32_t inX, int32_t inY) { return bins.data() + size_t(inX - xLo) * size_t(areaHeight) + (inY - yLo); };
  for (int32_t x = xLo; x < xLo + w; ++x) enterRun(at(x, yLo), h, 1);

  const float area = float(w * h);
  float best = 0.0f;
  int32_t bestX = L, bestY = T;
  bool visited = false;
  int32_t x = xLo;
  for (int32_t y = yLo; y <= yHi; ++y) {
    if (y > yLo) {
      // One row down: the old top row leaves, the new bottom row enters.
      moveRuns(at(x, y - 1), at(x, y + h - 1), w, areaHeight);
    }
    const bool forward = (y - yLo) % 2 == 0;
    for (;;) {
      const float cost = (float((std::abs(x - L) + std::abs(y - T)) * w) * 0.125f + float(u)) / area;
      if (inVisitor) (*inVisitor)(x, y, u);
      if (!visited || cost < best) {
        best = cost;
        bestX = x;
        bestY = y;
        visited = true;
      }
      if (x == (forward ? xHi : xLo)) break;
      // One column sideways: the leaving column leaves, the entering column enters.
      moveRuns(at(forward ? x : x + w - 1, y), at(forward ? x + w : x - 1, y), h, 1);
      x += forward ? 1 : -1;
    }
  }
  ioWindow[0] = bestX;
  ioWindow[1] = bestY;
  ioWindow[2] = bestX + w;
  ioWindow[3] = bestY + h;
  return best;
}

int FaceRectTrackerImpl::ChooseBestTrack() const {
  if (mWidth <= 0 || mHeight <= 0) return -1;
  const int32_t cx = mWidth / 2, cy = mHeight / 2;
  const double dmax = std::sqrt(double(cx) * cx + double(cy) * cy);
  const double frameArea = double(mWidth) * mHeight;
  double bestValue = -1000000.0;
  int best = -1;
  for (size_t i = 0; i < mTracks.size(); ++i) {
    const FaceTrack& track = mTracks[i];
    if (!track.mSeen && !(mTracking && track.mCost < kRecentCost)) continue;
    const int32_t* t = track.mTracked;
    const double dx = double(t[0] + (t[2] - t[0]) / 2 - cx), dy = double(t[1] + (t[3] - t[1]) / 2 - cy);
    const double d = std::sqrt(dx * dx + dy * dy);
    const double value = 512.0 * (1.0 - (dmax > 0.0 ? d / dmax : 0.0)) + track.mConfidence.GetMean() +
                         1024.0 * (double(t[2] - t[0]) * double(t[3] - t[1]) / frameArea);
    if (value > bestValue) {
      bestValue = value;
      best = int(i);
    }
  }
  return best;
}

void FaceRectTrackerImpl::PruneTracks(int inBest) {
  for (int i = int(mTracks.size()) - 1; i >= 0; --i) {
    FaceTrack& track = mTracks[size_t(i)];
    if (track.mSeen) continue;
    bool drop = false;
    if (mMode == kStrict) {
      drop = track.mCost > (i == inBest ? 0.5f : 0.35f);
    } else {
      track.mConfidence.Add(0.0);
      drop = track.mConfidence.GetMean() < (i == inBest ? 16.0 : 64.0);
    }
    if (drop) mTracks.erase(mTracks.begin() + i);
  }
}

void FaceRectTrackerImpl::DrawTrack(lumora::PlayTimeContext& ioContext, const FaceTrack& inTrack,
                                    uint32_t inColour) const {
  if (mWidth <= 0 || mHeight <= 0) return;
  const int32_t* t = inTrack.mTracked;
  const double outW = ioContext.mDisplayWidth > 0 ? ioContext.mDisplayWidth : mWidth;
  const double outH = ioContext.mDisplayHeight > 0 ? ioContext.mDisplayHeight : mHeight;
  const double sx = outW / mWidth, sy = outH / mHeight;
  ioContext.mDebugView->DrawRect({int32_t(t[0] * sx), int32_t(t[1] * sy), int32_t(t[2] * sx), int32_t(t[3] * sy)},
                                 inColour);
  // The lines in output coordinates scaled to 0..1, which are the frame's scaled to 0..1.
  const float red = float((inColour >> 16) & 0xFF) / 255.0f;
  const float green = float((inColour >> 8) & 0xFF) / 255.0f;
  const float blue = float(inColour & 0xFF) / 255.0f;
  const double cx = (t[0] + t[2]) / 2.0, cy = (t[1] + t[3]) / 2.0;
  const double half = 0.4 * (t[3] - t[1]);
  const double roll = inTrack.mRoll * M_PI / 180.0;
  const double dx = half * std::sin(roll), dy = half * std::cos(roll);
  const float rollFrom[3] = {float((cx - dx) / mWidth), float((cy - dy) / mHeight), 0.5f};
  const float rollTo[3] = {float((cx + dx) / mWidth), float((cy + dy) / mHeight), 0.5f};
  ioContext.mDebugView->DrawLine(rollFrom, rollTo, red, green, blue);
  const float yawFrom[3] = {float(cx / mWidth), float(cy / mHeight), 0.5f};
  const float yawTo[3] = {float((cx + (t[2] - t[0]) / 2.0 * (inTrack.mYaw / 90.0)) / mWidth), float(cy / mHeight), 0.5f};
  ioContext.mDebugView->DrawLine(yawFrom, yawTo, red, green, blue);
}

bool FaceRectTrackerImpl::HasFace() const { return IsBestValid() && mTracks[size_t(mBest)].mSeen; }

bool FaceRectTrackerImpl::HasFaceOrRecent() const {
  if (!IsBestValid()) return false;
  const FaceTrack& track = mTracks[size_t(mBest)];
  return track.mSeen || (mTracking && track.mCost < kRecentCost);
}

void FaceRectTrackerImpl::GetFaceRect(int32_t outRect[4]) const {
  if (HasFace())
    std::copy_n(mTracks[size_t(mBest)].mDetected, 4, outRect);
  else
    SetRect(outRect, -1, -1, -1, -1);
}

void FaceRectTrackerImpl::GetOuterRect(int32_t outRect[4]) const {
  if (HasFaceOrRecent())
    std::copy_n(mTracks[size_t(mBest)].mTracked, 4, outRect);
  else
    SetRect(outRect, -1, -1, -1, -1);
}

void FaceRectTrackerImpl::Process(lumora::PlayTimeContext& ioContext) {
  RunFrame(ioContext.mCurrentImage, &ioContext);
  lumora::FaceState& face = ioContext.mFaceState.GetFace(ioContext, false);
  int32_t rect[4] = {0, 0, -1, -1};
  if ((mMode == kTracked || mMode == kStrict) ? HasFaceOrRecent() : HasFace()) {
    if (mMode == kTracked || mMode == kStrict)
      GetOuterRect(rect);
    else
      GetFaceRect(rect);
  }
  if (mMode == kStrict && rect[1] < rect[3] && rect[0] < rect[2]) {
    // The face leans towards where it turns; 3.14 as the stage has always used.
    const int32_t d =
        int32_t(std::sin(double(mTracks[size_t(mBest)].mYaw) * 3.14 / 180.0) * double(rect[2] - rect[0]) * -0.35);
    rect[0] += d;
    rect[2] += d;
  }
  face.mFace = {rect[0], rect[1], rect[2], rect[3]};
  face.mFound = HasFace();
}

}  // namespace vek::gfx

namespace vek::gfx {

namespace {

FaceRectTrackerImpl* MakeTracker(const lumora::PlayTimeParams& inParams) {
  try {
    return new FaceRectTrackerImpl(inParams);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

lumora::PlayTimeProcess* CreateFaceRectTracker(const lumora::PlayTimeParams& inParams) { return MakeTracker(inParams); }

FaceRectTracker* NewFaceRectTracker(const lumora::PlayTimeParams& inParams) { return MakeTracker(inParams); }

}  // namespace vek::gfx
