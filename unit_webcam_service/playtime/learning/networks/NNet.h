// The common interface of the small regression networks of the depth models, and the reader of
// "NNET" files that recognises the kind.
#pragma once

#include "unit_webcam_service/playtime/learning/linalg/Matrix.h"
#include "vek/Path.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace vek {

class NNet {
public:
  virtual ~NNet() = default;

  virtual int GetNumInputs() const = 0;
  virtual int GetNumOutputs() const = 0;
  virtual Path GetPath() const = 0;
  virtual void SetPath(const Path& inPath) = 0;
  // Resizes out to the output count; only reads the network, so several threads may evaluate one
  // network at once. An input shorter than the input count gives zeros.
  virtual void Analyze(const std::vector<double>& inValues, std::vector<double>& outValues) const = 0;
  // One sample per row; the matrices may be normalised and reordered in place.
  virtual void Train(Matrix& ioInputs, Matrix& ioTargets, const Path& inPath) = 0;
  // Opens the path for writing and writes the file form; false when the file cannot be opened,
  // the network has nothing complete to write or a write fails.
  virtual bool Save(const Path& inPath);
  virtual bool Write(FILE* inStream) const = 0;

  // The network at the stream's position, of the kind its record names; null (stream back where
  // it was) when no kind reads.
  static std::unique_ptr<NNet> Read(FILE* inStream);
};

}  // namespace vek
