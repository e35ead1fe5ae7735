#include "unit_webcam_service/playtime/matte/cleanup/IslandFilterImpl.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vek::gfx {

namespace {

constexpr int32_t kBottomRows = 8;
// A component below this share of the picture is too small to be the person.
constexpr int32_t kSmallShare = 58;

bool GuideFits(const Image* inGuide, int32_t inWidth, int32_t inHeight) {
  return inGuide == nullptr ||
         (inGuide->IsValid() && inGuide->GetBytesPerPixel() == 1 && inGuide->GetPixels() != nullptr &&
          int64_t(inGuide->GetWidth()) >= inWidth && int64_t(inGuide->GetHeight()) >= inHeight);
}

}  // namespace

IslandFilterImpl::IslandFilterImpl() {
  for (int v = 0; v < 256; ++v) mClass[v] = v > 114 ? 1 : 0;
}

void IslandFilterImpl::Apply(const ImageView<vekA>& ioMatte, const Image* inGuide) {
  const int32_t width = ioMatte.GetWidth();
  const int32_t height = ioMatte.GetHeight();
  if (ioMatte.GetPixels() == nullptr || width <= 0 || height <= 0) return;
  if (!GuideFits(inGuide, width, height)) return;
  mMatte = ioMatte;
  mWidth = width;
  mHeight = height;
  if (!mLabels.IsValid() || !mLabels.GetDescriptor().Matches(uint32_t(width), uint32_t(height), PixelFormat_Int32)) {
    mLabels = Image(uint32_t(width), uint32_t(height), PixelFormat_Int32);
    if (!mLabels.IsValid()) return;
  }
  const size_t pixels = size_t(width) * size_t(height);
  // Left uninitialised: only the entries of labels handed out are ever read, and each is set
  // when its label starts.
  if (mCapacity < pixels) {
    mPixelCount.reset(new int32_t[pixels]);
    mGuideCount.reset(new int32_t[pixels]);
    mDecision.reset(new uint8_t[pixels]);
    mCapacity = pixels;
  }
  if (mEquivalenceCapacity < pixels) {
    mEquivalence.reset(new int32_t[pixels]);
    mEquivalenceCapacity = pixels;
  }
  int32_t* equivalence = mEquivalence.get();
  const int32_t labels = Label(inGuide, equivalence);

  // Components reaching the bottom rows, by representative.
  std::vector<uint8_t> touches(size_t(labels), 0);
  const int32_t* labelPixels = reinterpret_cast<const int32_t*>(mLabels.GetPixels());
  for (int32_t y = std::max(0, height - kBottomRows); y < height; ++y) {
    const int32_t* row = labelPixels + size_t(y) * size_t(width);
    for (int32_t x = 0; x < width; ++x) touches[size_t(equivalence[size_t(row[x])])] = 1;
  }

  // Every label carries its component's totals.
  for (int32_t j = 0; j < labels; ++j) {
    const int32_t r = equivalence[size_t(j)];
    if (r == j) continue;
    mPixelCount[size_t(r)] += mPixelCount[size_t(j)];
    mGuideCount[size_t(r)] += mGuideCount[size_t(j)];
  }
  for (int32_t j = 0; j < labels; ++j) {
    const int32_t r = equivalence[size_t(j)];
    if (r == j) continue;
    mPixelCount[size_t(j)] = mPixelCount[size_t(r)];
    mGuideCount[size_t(j)] = mGuideCount[size_t(r)];
    touches[size_t(j)] = touches[size_t(r)];
  }

  const int32_t small = int32_t(int64_t(width) * height / kSmallShare);
  for (int32_t j = 0; j < labels; ++j) {
    const int64_t count = mPixelCount[size_t(j)];
    const int64_t guided = 2 * int64_t(mGuideCount[size_t(j)]);
    uint8_t decision = Decision_Keep;
    if (mDecision[size_t(j)] == 1) {
      if (guided < count && (count < small || touches[size_t(j)] == 0)) decision = Decision_Erase;
    } else if (guided >= count) {
      decision = Decision_Fill;
    }
    mDecision[size_t(j)] = decision;
  }

  // The runs that change are few and each is one fill: the pass costs less here than waking a
  // worker would.
  if (mRunsRecorded) {
    for (const LabelRun& run : mRuns) {
      const uint8_t decision = mDecision[size_t(run.mLabel)];
      if (decision != Decision_Keep)
        std::memset(mMatte.GetRow(run.mY) + run.mX, decision == Decision_Erase ? 0 : 255, size_t(run.mEnd - run.mX));
    }
  } else {
    WriteRows();
  }
}

int32_t IslandFilterImpl::Label(const Image* inGuide, int32_t* ioEquivalence) {
  const int32_t width = mWidth;
  int32_t* table = ioEquivalence;
  int32_t* pixelCount = mPixelCount.get();
  int32_t* guideCount = mGuideCount.get();
  uint8_t* labelClass = mDecision.get();
  int32_t* labelPixels = reinterpret_cast<int32_t*>(mLabels.GetWritablePixels());
  const size_t rowLength = size_t(width);
  std::vector<uint8_t> classes(rowLength), classesAbove(rowLength);
  int32_t next = 0;
  mRuns.clear();
  mRunsRecorded = true;
  auto start = [&](uint8_t inClass) {
    const int32_t label = next++;
    table[label] = label;
    labelClass[label] = inClass;
    pixelCount[label] = 0;
    guideCount[label] = 0;
    return label;
  };

  // Run by run: a run of one class has one label, so only its first pixel can start one, and a
  // merge needs testing only where the label above changes along the run.
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* matte = mMatte.GetRow(y);
    for (int32_t x = 0; x < width; ++x) classes[size_t(x)] = mClass[matte[x]];
    int32_t* labels = labelPixels + size_t(y) * size_t(width);
    const int32_t* labelsAbove = y > 0 ? labels - width : nullptr;
    const uint8_t* above = y > 0 ? classesAbove.data() : nullptr;
    const uint8_t* guide = inGuide != nullptr ? inGuide->GetRow(y) : nullptr;
    for (int32_t x = 0; x < width;) {
      const uint8_t c = classes[size_t(x)];
      int32_t end = x + 1;
      while (end < width && classes[size_t(end)] == c) ++end;
      int32_t current;
      if (above == nullptr) {
        current = start(c);
      } else {
        current = above[x] == c ? labelsAbove[x] : start(c);
        int32_t checked = above[x] == c ? labelsAbove[x] : -1;
        for (int32_t u = x + 1; u < end; ++u) {
          if (above[u] != c) {
            checked = -1;
            continue;
          }
          if (labelsAbove[u] == checked) continue;
          checked = labelsAbove[u];
          const int32_t a = table[current];
          const int32_t b = table[checked];
          if (a == b) continue;
          // Keep the table flat: every entry names its component's smallest label directly.
          const int32_t larger = std::max(a, b), smaller = std::min(a, b);
          for (int32_t i = larger; i < next; ++i)
            if (table[i] == larger) table[i] = smaller;
        }
      }
      std::fill(labels + x, labels + end, current);
      if (mRunsRecorded) {
        try {
          mRuns.push_back({y, x, end, current});
        } catch (const std::bad_alloc&) {
          // Without the list the write pass reads every pixel's label instead.
          mRunsRecorded = false;
        }
      }
      pixelCount[current] += end - x;
      if (guide != nullptr) {
        int32_t sure = 0;
        for (int32_t u = x; u < end; ++u) sure += guide[u] == 255;
        guideCount[current] += sure;
      }
      x = end;
    }
    classes.swap(classesAbove);
  }
  return next;
}

void IslandFilterImpl::WriteRows() {
  const int32_t* labelPixels = reinterpret_cast<const int32_t*>(mLabels.GetPixels());
  const uint8_t* decisions = mDecision.get();
  for (int32_t y = 0; y < mHeight; ++y) {
    const int32_t* labels = labelPixels + size_t(y) * size_t(mWidth);
    uint8_t* matte = mMatte.GetRow(y);
    for (int32_t x = 0; x < mWidth; ++x) {
      const uint8_t decision = decisions[labels[x]];
      if (decision == Decision_Erase) matte[x] = 0;
      else if (decision == Decision_Fill) matte[x] = 255;
    }
  }
}

bool RunIslandFilter(const ImageView<vekA>& ioMatte, const Image* inGuide) {
  if (!GuideFits(inGuide, ioMatte.GetWidth(), ioMatte.GetHeight())) return false;
  // One filter per thread, so its buffers are not allocated and faulted in afresh for every
  // frame; each call rewrites every entry before reading it, so nothing of one call reaches the next.
  thread_local IslandFilterImpl filter;
  filter.Apply(ioMatte, inGuide);
  return true;
}

}  // namespace vek::gfx
