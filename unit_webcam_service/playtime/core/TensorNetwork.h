// The network object of the outside tensor library, the records it takes and gives, and the model
// stream through which it reads its model. The library's export "LumoraCreateTf" makes the object;
// the layouts here are shared with that library, so their order must not change.
#pragma once

#include <cstdint>

namespace vek::gfx {

// The frame handed to TensorNetwork::Run: 8-bit "RGB", top row first.
struct TensorImageRecord {
  const uint8_t* mPixels = nullptr;
  int32_t mStride = 0;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mBatch = 1;  // always 1
};

// The answer of TensorNetwork::Run, owned by the network: one byte per pixel of the frame it answers,
// 0 background to 255 person.
struct TensorResultRecord {
  const uint8_t* mOutput = nullptr;
  int32_t mStride = 0;
};

// The stream the library reads its model through: the whole unscrambled model in one chunk.
class ITensorflowData {
public:
  virtual ~ITensorflowData() = default;
  // The bytes after the position and their count; false (null, 0) when none remain.
  virtual bool NextChunk(const void** outData, int* outLength) = 0;
  virtual void BackUp(int inCount) = 0;
  virtual bool Skip(int inCount) = 0;
  virtual int Position() = 0;
};

class TensorNetwork {
protected:
  // The first slots of the object; the library ends the object through Release, never here.
  virtual ~TensorNetwork() = default;

public:
  virtual bool Load(ITensorflowData* inData) = 0;
  // Null when the network cannot answer the frame.
  virtual const TensorResultRecord* Run(const TensorImageRecord* inImage) = 0;
  virtual void Release() = 0;
};

// The library's export, looked up by this name.
inline constexpr const char* kCreateTensorNetworkExport = "LumoraCreateTf";
using CreateTensorNetworkFunction = TensorNetwork* (*)();

// An optional export: the engine bounds the library's own threads through it (to one: the caller's).
inline constexpr const char* kSetTensorThreadsExport = "LumoraTfSetThreads";
using SetTensorThreadsFunction = void (*)(int);

// The library and model the options name when they do not.
inline constexpr const char* kDefaultTensorLibrary = "LumoraAiTf";
inline constexpr const char* kDefaultTensorModel = "BGRDat.au";

}  // namespace vek::gfx
