// A model that groups samples (arrays of float64 of its dimension) into clusters and answers the
// nearest clusters of a sample.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace vek {

class Clusterer {
public:
  // One entry of a nearest-cluster list; an unfilled entry is (-1, 1e39).
  struct Neighbour {
    int32_t mIndex = -1;
    double mDistance = 1e39;
  };

  virtual ~Clusterer() = default;
  virtual bool Write(FILE* inStream) = 0;
  virtual bool Read(FILE* inStream) = 0;
  virtual int GetDimension() = 0;
  // The squared distance to the nearest cluster and its index (-1 and 1e39 without clusters).
  virtual double FindNearest(const double* inSample, int* outIndex) = 0;
  virtual int FindNearestIndex(const double* inSample);
  // The k nearest clusters in ascending distance, unfilled entries last; k < 1 gives an empty list.
  virtual void FindNearestK(const double* inSample, std::vector<Neighbour>* outList, int inK) = 0;
  virtual int GetClusterCount() = 0;
  virtual int64_t GetRepresentative(int inCluster) = 0;
  virtual void GetMembers(int inCluster, std::vector<int64_t>* outMembers) = 0;
  virtual void GetCentre(int inCluster, std::vector<double>* outCentre) = 0;
};

}  // namespace vek
