// The k-means model of the depth-feature files: K mean-centre clusters of dimension D read from a
// "km" stream, immutable once read.
#pragma once

#include "unit_webcam_service/playtime/learning/clusters/Clusterer.h"
#include "unit_webcam_service/playtime/learning/clusters/ECluster.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace vek {

class KMeans : public Clusterer {
public:
  struct Member {
    int64_t mIdentifier = 0;
    int32_t mCluster = 0;
    const double* mSample = nullptr;
  };

  KMeans() = default;
  KMeans(const KMeans&) = delete;
  KMeans& operator=(const KMeans&) = delete;

  bool Write(FILE* inStream) override;
  // The counts and every centre; negative counts, centres beyond the stream's length or a short
  // centre fail.
  bool Read(FILE* inStream) override;
  int GetDimension() override { return mDimension; }
  double FindNearest(const double* inSample, int* outIndex) override;
  void FindNearestK(const double* inSample, std::vector<Neighbour>* outList, int inK) override;
  int GetClusterCount() override { return static_cast<int>(mClusters.size()); }
  int64_t GetRepresentative(int inCluster) override;
  void GetMembers(int inCluster, std::vector<int64_t>* outMembers) override;
  void GetCentre(int inCluster, std::vector<double>* outCentre) override;

private:
  bool IsCluster(int inCluster) const { return inCluster >= 0 && inCluster < static_cast<int>(mClusters.size()); }
  double DistanceToCentre(int inCluster, const double* inSample);

  int32_t mClusterCount = 0;
  int32_t mDimension = 0;
  // No operation of the system adds members; the queries over them still answer by their rule.
  std::vector<Member> mMembers;
  std::vector<std::unique_ptr<Cluster>> mClusters;
};

// A model read from a "km" stream, or null for another magic or a model that does not read whole.
std::unique_ptr<KMeans> CreateKMeans(FILE* inStream);

}  // namespace vek
