// Any bytes as convolution records: a read either refuses the record or gives a layer whose record
// reads back to the same layer and, when small, runs over a small input without leaving its buffers.
#include "unit_webcam_service/playtime/learning/cnn/Conv2DOp.h"
#include "unit_webcam_service/playtime/learning/cnn/TensorConversions.h"
#include "vek/ByteBuffer.h"
#include "vek/IByteStream.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  static bool sQuiet = (std::freopen("/dev/null", "w", stdout), true);
  (void)sQuiet;
  std::vector<uint8_t> bytes(inData, inData + inSize);
  vek::ByteBuffer buffer(bytes.data(), unsigned(bytes.size()), false);
  vek::IByteStream stream(&buffer);
  for (int record = 0; record < 4; ++record) {
    std::unique_ptr<vek::Conv2DOp> layer(vek::Conv2DOp::Read(stream));
    if (!layer) return 0;
    vek::ByteBuffer written;
    vek::IByteStream out;
    out.Attach(&written);
    if (!layer->Write(out, true)) __builtin_trap();
    // Flags are written as 0 or 1, so the first writing is the normal form: it reads back whole and
    // writes itself again.
    vek::IByteStream again(&written);
    std::unique_ptr<vek::Conv2DOp> reread(vek::Conv2DOp::Read(again));
    if (!reread || again.Tell64() != written.GetSize()) __builtin_trap();
    vek::ByteBuffer rewritten;
    vek::IByteStream out2;
    out2.Attach(&rewritten);
    if (!reread->Write(out2, true) || !(rewritten == written)) __builtin_trap();
    if (int64_t(layer->GetOutputChannels()) * layer->GetPatchLength() <= 65536) {
      vek::TensorPtr input = vek::MakeFixedTensor(1, 5, 7, layer->GetInputChannels(), "in");
      if (!input) return 0;
      for (int32_t i = 0; i < input->mElementCount; ++i) input->Data<int16_t>()[i] = int16_t(i * 977);
      vek::TensorPtr cache;
      if (layer->IsQuantised()) {
        layer->RunFixed(input, &cache);
      } else {
        layer->Run(vek::TensorToFloat(input), &cache);
      }
    }
  }
  return 0;
}
