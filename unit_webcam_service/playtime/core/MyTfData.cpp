#include "unit_webcam_service/playtime/core/MyTfData.h"

#include "vek/MBString.h"
#include "vek/Registry.h"

#include <algorithm>
#include <limits>

namespace vek::gfx {

namespace {

constexpr char kSettingsKey[] = "Software\\Vek";
constexpr char kDefaultKeyText[] = "LumoraAiTfWeight";
constexpr uint8_t kDefaultStartByte = 0xA5;

}  // namespace

std::string MyTfData::KeyText() {
  const std::string text = RegistryGetString(1, MBString(kSettingsKey) + "\\TensorKey", false, 1);
  // Only a text of exactly the key's length in plain ASCII replaces the default.
  bool usable = text.size() == kKeyLength;
  for (const char c : text) usable = usable && c >= 0x20 && c < 0x7F;
  return usable ? text : std::string(kDefaultKeyText);
}

uint8_t MyTfData::StartByte() {
  const Variant value = RegistryRead(1, MBString(kSettingsKey), MBString("TensorKeyStart"), 1);
  if (value.GetType() != Variant::kInt) return kDefaultStartByte;
  const int start = value.AsInt();
  return start >= 0 && start <= 255 ? uint8_t(start) : kDefaultStartByte;
}

void MyTfData::Unscramble(uint8_t* ioBytes, size_t inCount, const std::string& inKey, uint8_t inStart) {
  if (inKey.empty()) return;
  uint8_t previous = inStart;
  for (size_t i = 0; i < inCount; ++i) {
    const uint8_t stored = ioBytes[i];
    ioBytes[i] = uint8_t(stored ^ uint8_t(inKey[i % inKey.size()]) ^ previous);
    previous = stored;
  }
}

MyTfData::MyTfData(const std::string& inPath) {
  mLoaded = mBytes.LoadDataFile(MBString(inPath));
  // The stream's positions are ints.
  if (mLoaded && mBytes.GetSize() > uint32_t(std::numeric_limits<int>::max())) mLoaded = false;
  if (mLoaded) Unscramble(mBytes.GetData(), mBytes.GetSize(), KeyText(), StartByte());
}

bool MyTfData::NextChunk(const void** outData, int* outLength) {
  const int size = mLoaded ? int(mBytes.GetSize()) : 0;
  if (mPosition >= size) {
    *outData = nullptr;
    *outLength = 0;
    return false;
  }
  *outData = mBytes.GetData() + mPosition;
  *outLength = size - mPosition;
  mPosition = size;
  return true;
}

void MyTfData::BackUp(int inCount) {
  // Only bytes already handed out can be given back.
  mPosition -= std::clamp(inCount, 0, mPosition);
}

bool MyTfData::Skip(int inCount) {
  if (inCount < 0) return false;
  const int64_t size = mLoaded ? int64_t(mBytes.GetSize()) : 0;
  const int64_t target = int64_t(mPosition) + inCount;
  if (target < size) {
    mPosition = int(target);
    return true;
  }
  mPosition = int(size);
  return false;
}

}  // namespace vek::gfx
