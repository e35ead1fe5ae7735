// The model file of the tensor library, as the model stream hands it over (already unscrambled):
// "LVTF", version 1, a count of networks, then for each a 16-byte name, its input width and height
// and its ONNX bytes. Every field is checked against the bytes there are before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumora::tf {

struct TensorModelEntry {
  std::string mName;
  int mInputWidth = 0;
  int mInputHeight = 0;
  // Into the bytes given to Parse, which must outlive the entry.
  const uint8_t* mNetwork = nullptr;
  size_t mNetworkSize = 0;
};

class TensorModelFile {
public:
  static constexpr uint32_t kVersion = 1;
  static constexpr uint32_t kMaxNetworks = 8;
  // Network inputs are small pictures; anything outside this is not one of our models.
  static constexpr int kMinInputSide = 8;
  static constexpr int kMaxInputSide = 4096;

  // False, with the reason, when the bytes are not a whole model file.
  bool Parse(const uint8_t* inBytes, size_t inSize, std::string* outReason);
  const std::vector<TensorModelEntry>& Entries() const { return mEntries; }

private:
  std::vector<TensorModelEntry> mEntries;
};

}  // namespace lumora::tf
