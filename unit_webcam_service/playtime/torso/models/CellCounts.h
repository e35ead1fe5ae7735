// Pixel counts per colour cell. Histograms move between owners by Exchange, never by copying.
#pragma once

#include <cstdint>
#include <memory>

namespace vek::gfx {

class CellCounts {
public:
  CellCounts() { Resize(1); }
  CellCounts(const CellCounts&) = delete;
  CellCounts& operator=(const CellCounts&) = delete;

  // A new zeroed array of inSize counts and total 0, unless the size already matches.
  void Resize(int32_t inSize);
  void Exchange(CellCounts& ioOther) noexcept;

  int32_t* mCounts = nullptr;
  int32_t mTotal = 0;
  int32_t mSize = 0;

private:
  std::unique_ptr<int32_t[]> mStorage;
};

}  // namespace vek::gfx
