// The model stream of the outside tensor library: the whole model file, unscrambled in memory and
// handed out in one chunk. The scrambling is the program's chained XOR under a 16-character key and
// a start byte; both are settings (HKLM\Software\Vek, "TensorKey" and "TensorKeyStart") so they are
// not fixed in the program, with built-in defaults when they are absent.
#pragma once

#include "unit_webcam_service/playtime/core/TensorNetwork.h"

#include "vek/ByteBuffer.h"

#include <cstdint>
#include <string>

namespace vek::gfx {

class MyTfData : public ITensorflowData {
public:
  static constexpr size_t kKeyLength = 16;

  // Loads the data file of the product by its name (Software\Vek\Files) and unscrambles it.
  explicit MyTfData(const std::string& inPath);

  bool IsLoaded() const { return mLoaded; }

  bool NextChunk(const void** outData, int* outLength) override;
  // Steps back over bytes already handed out; never before the start.
  void BackUp(int inCount) override;
  // False, and the position at the end, when the skip reaches or passes the end; a negative count
  // is refused (false, position kept).
  bool Skip(int inCount) override;
  int Position() override { return mPosition; }

  // The key text and start byte in force: the settings when they are usable, else the defaults.
  static std::string KeyText();
  static uint8_t StartByte();
  // Byte i becomes stored i ^ key[i mod 16] ^ stored i - 1, the start byte standing in for stored -1.
  static void Unscramble(uint8_t* ioBytes, size_t inCount, const std::string& inKey, uint8_t inStart);

private:
  ByteBuffer mBytes;
  int mPosition = 0;
  bool mLoaded = false;
};

}  // namespace vek::gfx
