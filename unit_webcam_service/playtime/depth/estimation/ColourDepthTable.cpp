#include "unit_webcam_service/playtime/depth/estimation/ColourDepthTable.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/playtime/cubes/colour/ColourCubeModes.h"
#include "unit_webcam_service/playtime/depth/estimation/DepthEstimators.h"
#include "unit_webcam_service/playtime/depth/estimation/DepthModelFiles.h"

#include "vek/ProfileScope.h"

#include <atomic>
#include <cstring>

namespace vek::gfx {

namespace {

ColourDepthTable& ProcessTable() {
  static ColourDepthTable table;
  return table;
}

// A pixel's interpolation in its row's table, some 7 ns on one thread at 160x120 to 720p: 20 light
// pixels' work. Claims take about as much work as a light row job's.
constexpr int64_t kPixelWork = 20;

// Workers claim rows a few at a time; each row is mapped on its own.
struct ApplyRowJob {
  const Image* mFrame = nullptr;
  uint8_t* mOut = nullptr;
  int32_t mOutStride = 0;
  const ColourDepthTable* mTable = nullptr;
  std::atomic<int32_t> mNextRow{0};

  void Run(int) {
    const int width = int(mFrame->GetWidth()), height = int(mFrame->GetHeight());
    ForEachClaimedRow(mNextRow, height, RowsPerClaim(kPixelWork * width), [&](int32_t inY) {
      const int row = int(int64_t(ColourDepthTable::kRows) * inY / height);
      InterpolateColourTableRow(mFrame->GetRow(inY), mOut + int64_t(mOutStride) * inY, width, mTable->Row(row));
    });
  }
};

}  // namespace

bool ReadColourDepthTable(FILE* inStream, ColourDepthTable& outTable) {
  constexpr int kTable = ColourDepthTable::kTableBytes;
  uint8_t magic[4];
  if (std::fread(magic, 1, 4, inStream) != 4 || std::memcmp(magic, "COLY", 4) != 0) return false;
  std::vector<uint8_t> keys(size_t(ColourDepthTable::kKeys) * kTable);
  if (std::fread(keys.data(), 1, keys.size(), inStream) != keys.size()) return false;
  outTable.mRows.resize(size_t(ColourDepthTable::kRows) * kTable);
  for (int i = 0; i < ColourDepthTable::kRows; ++i) {
    const int k = i / 17, f = i % 17;
    uint8_t* row = outTable.mRows.data() + size_t(i) * kTable;
    const uint8_t* a = keys.data() + size_t(k) * kTable;
    if (f == 0) {
      std::memcpy(row, a, kTable);
      continue;
    }
    const uint8_t* b = a + kTable;
    const int c = 256 * f / 17;
    for (int j = 0; j < kTable; ++j) row[j] = uint8_t((a[j] * (256 - c) + b[j] * c) >> 8);
  }
  return true;
}

bool LoadColourDepthTable() {
  ColourDepthTable& table = ProcessTable();
  table.mTried = true;
  table.mFailed = true;
  FILE* file = DepthModelFilePath("Depth.coly").Open("rb");
  if (!file) return false;
  const bool read = ReadColourDepthTable(file, table);
  std::fclose(file);
  if (!read) return false;
  table.mFailed = false;
  return true;
}

bool DepthFromColourY(const Image& inFrame, Image& ioOut) {
  ProfileScope scope("DepthFromColourY");
  ColourDepthTable& table = ProcessTable();
  if (!table.mTried) LoadColourDepthTable();
  if (table.mFailed || inFrame.GetFormat() != PixelFormat_RGB || !inFrame.IsValid()) {
    if (ioOut.IsValid()) ioOut.Clear();
    return false;
  }
  ioOut.Allocate(inFrame.GetWidth(), inFrame.GetHeight(), PixelFormat_UInt8);
  uint8_t* out = ioOut.IsValid() ? ioOut.GetWritablePixels() : nullptr;
  if (!out) return false;
  ApplyRowJob job;
  job.mFrame = &inFrame;
  job.mOut = out;
  job.mOutStride = ioOut.GetStride();
  job.mTable = &table;
  RunJobOnPool(job, &ApplyRowJob::Run, nullptr, kPixelWork * int64_t(inFrame.GetWidth()) * inFrame.GetHeight());
  return true;
}

}  // namespace vek::gfx
