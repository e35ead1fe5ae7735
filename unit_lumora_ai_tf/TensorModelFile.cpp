#include "unit_lumora_ai_tf/TensorModelFile.h"

#include <cstring>

namespace lumora::tf {

namespace {

constexpr char kMagic[4] = {'L', 'V', 'T', 'F'};
constexpr size_t kNameBytes = 16;

class Reader {
public:
  Reader(const uint8_t* inBytes, size_t inSize) : mBytes(inBytes), mSize(inSize) {}

  bool Take(size_t inCount, const uint8_t** outBytes) {
    if (inCount > mSize - mPosition) return false;
    *outBytes = mBytes + mPosition;
    mPosition += inCount;
    return true;
  }

  bool TakeUInt32(uint32_t* outValue) {
    const uint8_t* bytes = nullptr;
    if (!Take(4, &bytes)) return false;
    *outValue = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
  }

  size_t Left() const { return mSize - mPosition; }

private:
  const uint8_t* mBytes;
  size_t mSize;
  size_t mPosition = 0;
};

}  // namespace

bool TensorModelFile::Parse(const uint8_t* inBytes, size_t inSize, std::string* outReason) {
  mEntries.clear();
  auto fail = [&](const std::string& inWhy) {
    mEntries.clear();
    if (outReason) *outReason = inWhy;
    return false;
  };
  if (!inBytes) return fail("no model bytes");
  Reader reader(inBytes, inSize);
  const uint8_t* magic = nullptr;
  if (!reader.Take(sizeof kMagic, &magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) {
    return fail("not a tensor model file (wrong magic; another key or not a model)");
  }
  uint32_t version = 0;
  uint32_t count = 0;
  if (!reader.TakeUInt32(&version) || !reader.TakeUInt32(&count)) return fail("model file header cut short");
  if (version != kVersion) return fail("model file version " + std::to_string(version) + " is not 1");
  if (count == 0 || count > kMaxNetworks) return fail("model file lists " + std::to_string(count) + " networks");
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* name = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t size = 0;
    if (!reader.Take(kNameBytes, &name) || !reader.TakeUInt32(&width) || !reader.TakeUInt32(&height) ||
        !reader.TakeUInt32(&size)) {
      return fail("network record " + std::to_string(i) + " cut short");
    }
    if (width < uint32_t(kMinInputSide) || width > uint32_t(kMaxInputSide) || height < uint32_t(kMinInputSide) ||
        height > uint32_t(kMaxInputSide)) {
      return fail("network " + std::to_string(i) + " has an input of " + std::to_string(width) + "x" +
                  std::to_string(height));
    }
    TensorModelEntry entry;
    entry.mName.assign(reinterpret_cast<const char*>(name), strnlen(reinterpret_cast<const char*>(name), kNameBytes));
    entry.mInputWidth = int(width);
    entry.mInputHeight = int(height);
    entry.mNetworkSize = size;
    if (size == 0 || !reader.Take(size, &entry.mNetwork)) {
      return fail("network " + std::to_string(i) + " claims " + std::to_string(size) + " bytes, " +
                  std::to_string(reader.Left()) + " are left");
    }
    mEntries.push_back(entry);
  }
  if (reader.Left() != 0) return fail(std::to_string(reader.Left()) + " bytes after the last network");
  return true;
}

}  // namespace lumora::tf
