#include "unit_webcam_service/playtime/learning/networks/NNet.h"

#include "unit_webcam_service/playtime/learning/linalg/LearningStreams.h"
#include "unit_webcam_service/playtime/learning/networks/MLP.h"
#include "unit_webcam_service/playtime/learning/networks/MLPEnsemble.h"
#include "unit_webcam_service/playtime/learning/networks/RBF.h"

namespace vek {

bool NNet::Save(const Path& inPath) {
  FILE* stream = inPath.OpenFile("wb");
  if (stream == nullptr) return false;
  const bool written = Write(stream);
  const bool closed = std::fclose(stream) == 0;
  return written && closed;
}

std::unique_ptr<NNet> NNet::Read(FILE* inStream) {
  const int64_t start = learning::StreamPosition(inStream);
  if (start < 0) return nullptr;
  // Every kind starts with the same magic; the kind field of the record decides.
  {
    auto perceptron = std::make_unique<MLP>();
    if (perceptron->Read(inStream)) return perceptron;
    learning::SeekStream(inStream, start);
  }
  {
    auto ensemble = std::make_unique<MLPEnsemble>();
    if (ensemble->Read(inStream)) return ensemble;
    learning::SeekStream(inStream, start);
  }
  {
    auto rbf = std::make_unique<RBF>();
    if (rbf->Read(inStream)) return rbf;
    learning::SeekStream(inStream, start);
  }
  return nullptr;
}

}  // namespace vek
