// One cluster of a clusterer: its centre, or the running sum of the samples added since a reset.
#pragma once

#include <cstdio>
#include <vector>

namespace vek {

class Cluster {
public:
  virtual ~Cluster() = default;
  // True, with *ioBest lowered, when the sample is strictly nearer than *ioBest.
  virtual bool IsCloser(const double* inSample, double* ioBest) = 0;
  virtual void Reset() = 0;
  virtual void Add(const double* inSample) = 0;
  virtual void Finish() = 0;
  virtual int GetCount() = 0;
  // Copies the centre into out, which the caller has sized to the dimension.
  virtual void GetCentre(std::vector<double>* outCentre) = 0;
  virtual bool Write(FILE* inStream) = 0;
  virtual bool Read(FILE* inStream) = 0;
};

}  // namespace vek
