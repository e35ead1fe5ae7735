// A cluster with a mean centre and the squared Euclidean distance.
#pragma once

#include "unit_webcam_service/playtime/learning/clusters/Cluster.h"

#include <vector>

namespace vek {

class ECluster : public Cluster {
public:
  explicit ECluster(int inDimension);

  bool IsCloser(const double* inSample, double* ioBest) override;
  void Reset() override;
  void Add(const double* inSample) override;
  void Finish() override;
  int GetCount() override { return mCount; }
  void GetCentre(std::vector<double>* outCentre) override;
  bool Write(FILE* inStream) override;
  // The whole centre or false; a dimension of 0 never reads.
  bool Read(FILE* inStream) override;

private:
  std::vector<double> mCentre;
  int mDimension;
  int mCount = 0;
};

}  // namespace vek
