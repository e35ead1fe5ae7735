#include "unit_webcam_service/playtime/engine/post/DepthRemap.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/post/DepthPostStages.h"
#include "unit_webcam_service/playtime/matte/cleanup/MatteFeathering.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <new>

namespace lumora {

namespace {

int GainOfMode(int inMode) {
  switch (inMode) {
    case 3: return 2;
    case 4: return 5;
    case 5: return 10;
    case 6: return 20;
    default: return 1;
  }
}

// The table's low 16 bits for every pixel of a 16-bit matte, written through the matte's writable
// pixels so a previous matte sharing them keeps its values.
void ApplyTable16(vek::gfx::Image& ioMatte, const uint32_t* inTable, std::vector<uint16_t>& ioNarrow) {
  const int width = int(ioMatte.GetWidth());
  const int height = int(ioMatte.GetHeight());
  uint8_t* first = ioMatte.GetWritablePixels();
  const int64_t stride = ioMatte.GetStride();
  // A narrow copy of the table keeps the lookups in half the cache lines.
  ioNarrow.resize(DepthRemap::kTableEntries);
  for (int i = 0; i < DepthRemap::kTableEntries; ++i) ioNarrow[size_t(i)] = uint16_t(inTable[i]);
  const uint16_t* table = ioNarrow.data();
  for (int y = 0; y < height; ++y) {
    uint16_t* row = reinterpret_cast<uint16_t*>(first + y * stride);
    for (int x = 0; x < width; ++x) row[x] = table[row[x]];
  }
}

}  // namespace

DepthRemap::DepthRemap(const PlayTimeParams& inParams)
    : mTable(size_t(kTableEntries), 0), mRemapMode(inParams.mRemap), mHistogram(size_t(kTableEntries), 0) {}

PlayTimeProcess* DepthRemap::Reconfigure(const PlayTimeParams& inParams, int, int) {
  mRemapMode = inParams.mRemap;
  mTableSizeBuilt = -1;
  return this;
}

void DepthRemap::CountLevels(const vek::gfx::Image& inMatte, int inLevels) {
  std::fill(mHistogram.begin(), mHistogram.begin() + inLevels, 0u);
  const int width = int(inMatte.GetWidth());
  const int height = int(inMatte.GetHeight());
  uint32_t* counts = mHistogram.data();
  for (int y = 0; y < height; ++y) {
    if (inLevels == 256) {
      const uint8_t* row = inMatte.GetRow(y);
      for (int x = 0; x < width; ++x) ++counts[row[x]];
    } else {
      const uint16_t* row = reinterpret_cast<const uint16_t*>(inMatte.GetRow(y));
      for (int x = 0; x < width; ++x) ++counts[row[x]];
    }
  }
}

void DepthRemap::BuildStretch(int inLevels) {
  const uint32_t top = uint32_t(inLevels - 1);
  int low = 0;
  while (low < inLevels && mHistogram[size_t(low)] == 0) ++low;
  int high = inLevels - 1;
  while (high > low && mHistogram[size_t(high)] == 0) --high;
  if (low >= high) {
    // One level, or none: everything to the middle level.
    std::fill(mTable.begin(), mTable.begin() + inLevels, uint32_t(inLevels / 2));
    return;
  }
  // Levels outside low..high do not occur; they map to the ends.
  const uint32_t span = uint32_t(high - low);
  for (int l = 0; l < inLevels; ++l) {
    if (l < low)
      mTable[size_t(l)] = 0;
    else if (l > high)
      mTable[size_t(l)] = top;
    else
      mTable[size_t(l)] = top * uint32_t(l - low) / span;
  }
}

void DepthRemap::BuildEqualise(int inLevels, int64_t inWidth, int64_t inHeight) {
  // table[j] is the smallest f >= 0 whose share of the frame's columns, whole rows high, reaches
  // the number of pixels darker than j; at f = top it is the whole frame.
  const int64_t top = inLevels - 1;
  int64_t f = 0;
  int64_t below = 0;
  for (int j = 0; j < inLevels; ++j) {
    while (f < top && (f + 1) * inWidth / inLevels * inHeight < below) ++f;
    mTable[size_t(j)] = uint32_t(f);
    below += mHistogram[size_t(j)];
  }
}

void DepthRemap::BuildFixed(int inLevels) {
  const int64_t top = inLevels - 1;
  const int64_t middle = inLevels / 2;
  if (mRemapMode == 7) {
    for (int i = 0; i < inLevels; ++i) mTable[size_t(i)] = i <= middle ? 0u : uint32_t(top);
  } else {
    const int64_t gain = GainOfMode(mRemapMode);
    for (int i = 0; i < inLevels; ++i)
      mTable[size_t(i)] = uint32_t(std::clamp<int64_t>(middle + gain * (i - middle), 0, top));
  }
  mTableSizeBuilt = inLevels;
}

void DepthRemap::Process(PlayTimeContext& ioContext) {
  vek::gfx::Image& matte = ioContext.mMatte;
  if (mRemapMode == 0 || !matte.IsValid()) return;
  int levels;
  if (matte.GetFormat() == vek::gfx::PixelFormat_UInt8)
    levels = 256;
  else if (matte.GetFormat() == vek::gfx::PixelFormat_UInt16)
    levels = 65536;
  else
    return;

  if (mRemapMode == 1) {
    CountLevels(matte, levels);
    BuildStretch(levels);
  } else if (mRemapMode == 2) {
    CountLevels(matte, levels);
    BuildEqualise(levels, matte.GetWidth(), matte.GetHeight());
  } else if (mTableSizeBuilt != levels) {
    BuildFixed(levels);
  }
  if (levels == 256) {
    // The low byte of each entry; the remap writes through the matte's writable pixels.
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(mTable[size_t(i)]);
    vek::gfx::RemapAlpha(matte, table, matte);
  } else {
    ApplyTable16(matte, mTable.data(), mNarrowTable);
  }
}

PlayTimeProcess* CreateDepthRemap(const PlayTimeParams& inParams, int, int) {
  return new (std::nothrow) DepthRemap(inParams);
}

}  // namespace lumora
