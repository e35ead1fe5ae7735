// Installs the stand-in tensor library on the caller's machine root for one test: its path is
// recorded as the family library "LumoraFakeTf", the tensor model key and start byte are set to
// the test's, and a model file scrambled with them is written. The library's test exports are
// reached only while the code under test holds it loaded.
#pragma once

#include "unit_webcam_service/playtime/core/TensorNetwork.h"

#include <cstdint>
#include <string>

namespace vek::testing {

class ScopedFakeTensorLibrary {
public:
  static constexpr const char* kLibraryName = "LumoraFakeTf";
  static constexpr const char* kKeyText = "TestKeyForTensor";
  static constexpr uint8_t kStartByte = 0x3C;
  static constexpr const char* kModelText = "fake tensor model: luma above 128";

  // inRoot is the machine root's folder; the model is written there.
  explicit ScopedFakeTensorLibrary(const std::string& inRoot);
  ~ScopedFakeTensorLibrary();
  ScopedFakeTensorLibrary(const ScopedFakeTensorLibrary&) = delete;
  ScopedFakeTensorLibrary& operator=(const ScopedFakeTensorLibrary&) = delete;

  const std::string& ModelPath() const { return mModelPath; }
  static std::string LibraryPath();
  static bool IsLoaded();

  // The chained XOR of the model files: stored i = plain i ^ key[i mod 16] ^ stored i - 1.
  static std::string Scramble(const std::string& inPlain, const std::string& inKey, uint8_t inStart);
  // Writes a file scrambled with the test key; returns its path.
  std::string WriteModel(const std::string& inName, const std::string& inPlain) const;

  // 0 normal, 1 the factory gives no object, 2 Run gives no answer; back to 0 at the end.
  static void SetBehaviour(int inBehaviour);

  // While the library is loaded: its live network objects, its runs, and the last frame it was
  // given (pixels copied in rows of 3 x width bytes).
  static int LiveObjects();
  static int Runs();
  static gfx::TensorImageRecord LastRecord();
  static std::string LastPixels();

private:
  std::string mRoot;
  std::string mModelPath;
};

}  // namespace vek::testing
