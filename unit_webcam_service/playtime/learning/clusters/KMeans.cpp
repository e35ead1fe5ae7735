#include "unit_webcam_service/playtime/learning/clusters/KMeans.h"

#include "unit_webcam_service/playtime/learning/linalg/LearningStreams.h"

#include <algorithm>
#include <utility>

namespace vek {

std::unique_ptr<KMeans> CreateKMeans(FILE* inStream) {
  char magic[2] = {'X', 'X'};
  if (std::fread(magic, 1, 2, inStream) != 2 || magic[0] != 'k' || magic[1] != 'm') return nullptr;
  auto model = std::make_unique<KMeans>();
  if (!model->Read(inStream)) return nullptr;
  return model;
}

bool KMeans::Read(FILE* inStream) {
  int32_t dimension = 0;
  int32_t count = 0;
  if (!learning::ReadInt32(inStream, dimension) || !learning::ReadInt32(inStream, count)) return false;
  if (dimension < 0 || count < 0 || (dimension == 0 && count > 0)) return false;
  if (count > 0 && !learning::FitsInStream(inStream, static_cast<int64_t>(count) * dimension)) return false;
  mDimension = dimension;
  mClusterCount = count;
  mClusters.clear();
  mClusters.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    auto cluster = std::make_unique<ECluster>(dimension);
    if (!cluster->Read(inStream)) return false;  // the model is of no use from here on
    mClusters.push_back(std::move(cluster));
  }
  return true;
}

bool KMeans::Write(FILE* inStream) {
  if (std::fwrite("km", 1, 2, inStream) != 2) return false;
  if (!learning::WriteInt32(inStream, mDimension) || !learning::WriteInt32(inStream, mClusterCount)) return false;
  for (int32_t i = 0; i < mClusterCount && i < static_cast<int32_t>(mClusters.size()); ++i) {
    if (!mClusters[i]->Write(inStream)) return false;
  }
  return true;
}

double KMeans::FindNearest(const double* inSample, int* outIndex) {
  double best = 1e39;
  *outIndex = -1;
  for (size_t c = 0; c < mClusters.size(); ++c) {
    if (mClusters[c]->IsCloser(inSample, &best)) *outIndex = static_cast<int>(c);
  }
  return best;
}

void KMeans::FindNearestK(const double* inSample, std::vector<Neighbour>* outList, int inK) {
  outList->clear();
  if (inK < 1) return;
  outList->assign(static_cast<size_t>(inK), Neighbour());
  for (size_t c = 0; c < mClusters.size(); ++c) {
    Neighbour& worst = (*outList)[static_cast<size_t>(inK - 1)];
    if (mClusters[c]->IsCloser(inSample, &worst.mDistance)) {
      worst.mIndex = static_cast<int32_t>(c);
      std::sort(outList->begin(), outList->end(),
                [](const Neighbour& inA, const Neighbour& inB) { return inA.mDistance < inB.mDistance; });
    }
  }
}

double KMeans::DistanceToCentre(int inCluster, const double* inSample) {
  double distance = 1e39;
  mClusters[static_cast<size_t>(inCluster)]->IsCloser(inSample, &distance);
  return distance;
}

int64_t KMeans::GetRepresentative(int inCluster) {
  if (!IsCluster(inCluster)) return 0;
  int64_t best = 0;
  double bestDistance = 0.0;
  bool found = false;
  for (const Member& member : mMembers) {
    if (member.mCluster != inCluster) continue;
    const double distance = DistanceToCentre(inCluster, member.mSample);
    if (!found || distance < bestDistance) {
      best = member.mIdentifier;
      bestDistance = distance;
      found = true;
    }
  }
  return best;
}

void KMeans::GetMembers(int inCluster, std::vector<int64_t>* outMembers) {
  outMembers->clear();
  if (!IsCluster(inCluster)) return;
  std::vector<std::pair<double, int64_t>> ranked;
  for (const Member& member : mMembers) {
    if (member.mCluster == inCluster) ranked.emplace_back(DistanceToCentre(inCluster, member.mSample), member.mIdentifier);
  }
  std::sort(ranked.begin(), ranked.end());
  for (const auto& entry : ranked) outMembers->push_back(entry.second);
}

void KMeans::GetCentre(int inCluster, std::vector<double>* outCentre) {
  if (!IsCluster(inCluster)) {
    outCentre->clear();
    return;
  }
  outCentre->resize(static_cast<size_t>(mDimension));
  mClusters[static_cast<size_t>(inCluster)]->GetCentre(outCentre);
}

}  // namespace vek
