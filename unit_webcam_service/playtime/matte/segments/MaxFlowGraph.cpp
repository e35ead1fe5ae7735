#include "unit_webcam_service/playtime/matte/segments/MaxFlowGraph.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

namespace vek::gfx {

namespace {

constexpr const char* kNoMemory = "Not enough memory!";
constexpr const char* kReuseFirst = "reuse_trees cannot be used in the first call to maxflow()!";
constexpr const char* kChangedWithoutReuse = "changed_list cannot be used without reuse_trees!";

// Parent markers beside the arc indices.
constexpr int32_t kFree = -1;
constexpr int32_t kTerminal = -2;
constexpr int32_t kOrphan = -3;

constexpr int32_t kInfiniteDistance = INT32_MAX;
constexpr int32_t kOrphanBlockSize = 128;
// With tree reuse the orphan blocks are kept between calls and released this often.
constexpr int32_t kReuseReleasePeriod = 64;

inline bool HasParent(const MaxFlowNode& inNode) { return inNode.mParent != kFree; }
inline bool IsArc(int32_t inParent) { return inParent >= 0; }

}  // namespace

struct MaxFlowGraph::OrphanBlock {
  OrphanBlock* mNext;
  OrphanEntry mEntries[kOrphanBlockSize];
};

MaxFlowGraph::MaxFlowGraph(int inNodeHint, int inEdgeHint, ErrorFunction inError) : mError(inError) {
  const int64_t nodes = std::max<int64_t>(16, inNodeHint);
  const int64_t arcs = 2 * std::max<int64_t>(16, inEdgeHint);
  if (!ReserveNodes(nodes)) return;
  ReserveArcs(arcs);
}

MaxFlowGraph::~MaxFlowGraph() {
  std::free(mNodes);
  std::free(mArcs);
  ReleaseOrphanBlocks();
}

void MaxFlowGraph::Fail(const char* inMessage) {
  if (inMessage == kNoMemory) mFailed = true;
  if (mError != nullptr) mError(inMessage);
}

// Exactly inCount node records (the growth rule is the caller's).
bool MaxFlowGraph::ReserveNodes(int64_t inCount) {
  if (inCount > INT32_MAX) {
    Fail(kNoMemory);
    return false;
  }
  void* grown = std::realloc(mNodes, size_t(inCount) * sizeof(MaxFlowNode));
  if (grown == nullptr) {
    Fail(kNoMemory);
    return false;
  }
  mNodes = static_cast<MaxFlowNode*>(grown);
  mNodeCapacity = int32_t(inCount);
  return true;
}

bool MaxFlowGraph::ReserveArcs(int64_t inCount) {
  // Arc pairs are found by index: an odd count would split one.
  inCount += inCount & 1;
  if (inCount > INT32_MAX - 1) {
    Fail(kNoMemory);
    return false;
  }
  void* grown = std::realloc(mArcs, size_t(inCount) * sizeof(MaxFlowArc));
  if (grown == nullptr) {
    Fail(kNoMemory);
    return false;
  }
  mArcs = static_cast<MaxFlowArc*>(grown);
  mArcCapacity = int32_t(inCount);
  return true;
}

int MaxFlowGraph::AddNodes(int inCount) {
  if (mFailed || inCount < 0) return -1;
  const int64_t needed = int64_t(mNodeCount) + inCount;
  if (needed > mNodeCapacity) {
    const int64_t grown = std::max<int64_t>(int64_t(mNodeCapacity) + mNodeCapacity / 2, needed);
    if (!ReserveNodes(grown)) return -1;
  }
  const int first = mNodeCount;
  for (int32_t i = first; i < needed; ++i) {
    mNodes[i] = MaxFlowNode{kFree, kFree, kFree, 0, 0, 0, 0, 0, 0.0f};
  }
  mNodeCount = int32_t(needed);
  return first;
}

bool MaxFlowGraph::AddTerminalWeights(int inNode, float inToSource, float inToSink) {
  if (mFailed || inNode < 0 || inNode >= mNodeCount) return false;
  MaxFlowNode& node = mNodes[inNode];
  const float residual = node.mTerminalResidual;
  const float a = inToSource + std::max(residual, 0.0f);
  const float b = inToSink + std::max(-residual, 0.0f);
  mFlow += std::min(a, b);
  node.mTerminalResidual = a - b;
  if (mCalls > 0) MarkNode(inNode);
  return !mFailed;
}

bool MaxFlowGraph::AddEdgePair(int inI, int inJ, float inCap, float inRev) {
  if (mFailed || inI < 0 || inI >= mNodeCount || inJ < 0 || inJ >= mNodeCount || inI == inJ) return false;
  if (mArcCount + 2 > mArcCapacity) {
    const int64_t grown = int64_t(mArcCapacity) + mArcCapacity / 2;
    if (!ReserveArcs(std::max<int64_t>(grown, int64_t(mArcCount) + 2))) return false;
  }
  const int32_t a = mArcCount;
  const int32_t b = a + 1;
  mArcCount += 2;
  MaxFlowNode& i = mNodes[inI];
  MaxFlowNode& j = mNodes[inJ];
  mArcs[a] = MaxFlowArc{inJ, i.mFirst, b, inCap};
  mArcs[b] = MaxFlowArc{inI, j.mFirst, a, inRev};
  i.mFirst = a;
  j.mFirst = b;
  if (mCalls > 0) {
    MarkNode(inI);
    MarkNode(inJ);
  }
  return !mFailed;
}

void MaxFlowGraph::MarkNode(int inNode) {
  if (mFailed || inNode < 0 || inNode >= mNodeCount) return;
  MaxFlowNode& node = mNodes[inNode];
  if (node.mMarked) return;
  try {
    mMarkedNodes.push_back(inNode);
  } catch (const std::bad_alloc&) {
    Fail(kNoMemory);
    return;
  }
  node.mMarked = 1;
}

MaxFlowGraph::Side MaxFlowGraph::GetSegment(int inNode, Side inDefault) const {
  const MaxFlowNode& node = mNodes[inNode];
  if (!HasParent(node)) return inDefault;
  return node.mSinkTree ? Side_Sink : Side_Source;
}

// New active nodes go to the second queue; a node already queued (or the current one, which
// points to itself) stays where it is.
void MaxFlowGraph::SetActive(int32_t inNode) {
  MaxFlowNode& node = mNodes[inNode];
  if (node.mNext != kFree) return;
  if (mQueueLast[1] != kFree) {
    mNodes[mQueueLast[1]].mNext = inNode;
  } else {
    mQueueFirst[1] = inNode;
  }
  mQueueLast[1] = inNode;
  node.mNext = inNode;
}

int32_t MaxFlowGraph::NextActive() {
  for (;;) {
    int32_t i = mQueueFirst[0];
    if (i == kFree) {
      mQueueFirst[0] = mQueueFirst[1];
      mQueueLast[0] = mQueueLast[1];
      mQueueFirst[1] = mQueueLast[1] = kFree;
      i = mQueueFirst[0];
      if (i == kFree) return kFree;
    }
    MaxFlowNode& node = mNodes[i];
    if (node.mNext == i) {
      mQueueFirst[0] = mQueueLast[0] = kFree;
    } else {
      mQueueFirst[0] = node.mNext;
    }
    node.mNext = kFree;
    // A node that left its tree while queued is skipped.
    if (HasParent(node)) return i;
  }
}

MaxFlowGraph::OrphanEntry* MaxFlowGraph::NewOrphanEntry() {
  if (mFreeOrphans != nullptr) {
    OrphanEntry* entry = mFreeOrphans;
    mFreeOrphans = entry->mNext;
    return entry;
  }
  if (mOrphanBlocks == nullptr || mBlockUsed == kOrphanBlockSize) {
    auto* block = static_cast<OrphanBlock*>(std::malloc(sizeof(OrphanBlock)));
    if (block == nullptr) {
      Fail(kNoMemory);
      return nullptr;
    }
    block->mNext = mOrphanBlocks;
    mOrphanBlocks = block;
    mBlockUsed = 0;
  }
  return &mOrphanBlocks->mEntries[mBlockUsed++];
}

void MaxFlowGraph::ReleaseOrphanBlocks() {
  while (mOrphanBlocks != nullptr) {
    OrphanBlock* next = mOrphanBlocks->mNext;
    std::free(mOrphanBlocks);
    mOrphanBlocks = next;
  }
  mFreeOrphans = nullptr;
  mBlockUsed = 0;
  mOrphanFirst = mOrphanLast = nullptr;
}

bool MaxFlowGraph::SetOrphanFront(int32_t inNode) {
  OrphanEntry* entry = NewOrphanEntry();
  if (entry == nullptr) return false;
  mNodes[inNode].mParent = kOrphan;
  entry->mNode = inNode;
  entry->mNext = mOrphanFirst;
  mOrphanFirst = entry;
  if (mOrphanLast == nullptr) mOrphanLast = entry;
  return true;
}

bool MaxFlowGraph::SetOrphanRear(int32_t inNode) {
  OrphanEntry* entry = NewOrphanEntry();
  if (entry == nullptr) return false;
  mNodes[inNode].mParent = kOrphan;
  entry->mNode = inNode;
  entry->mNext = nullptr;
  if (mOrphanLast != nullptr) {
    mOrphanLast->mNext = entry;
  } else {
    mOrphanFirst = entry;
  }
  mOrphanLast = entry;
  return true;
}

bool MaxFlowGraph::AddToChangedList(int32_t inNode) {
  MaxFlowNode& node = mNodes[inNode];
  if (mChanged == nullptr || node.mInChangedList) return true;
  try {
    mChanged->push_back(inNode);
  } catch (const std::bad_alloc&) {
    Fail(kNoMemory);
    return false;
  }
  node.mInChangedList = 1;
  return true;
}

void MaxFlowGraph::Initialise() {
  mQueueFirst[0] = mQueueFirst[1] = mQueueLast[0] = mQueueLast[1] = kFree;
  mOrphanFirst = mOrphanLast = nullptr;
  mTime = 0;
  for (int32_t i = 0; i < mNodeCount; ++i) {
    MaxFlowNode& node = mNodes[i];
    node.mNext = kFree;
    node.mMarked = 0;
    node.mInChangedList = 0;
    node.mTimestamp = mTime;
    if (node.mTerminalResidual > 0.0f) {
      node.mSinkTree = 0;
      node.mParent = kTerminal;
      SetActive(i);
      node.mDistance = 1;
    } else if (node.mTerminalResidual < 0.0f) {
      node.mSinkTree = 1;
      node.mParent = kTerminal;
      SetActive(i);
      node.mDistance = 1;
    } else {
      node.mParent = kFree;
    }
  }
  mMarkedNodes.clear();
}

// The marked nodes are re-rooted at their terminal (or orphaned when they lost it), the children
// that hung on them from the other side become orphans, and the orphans are adopted before growth.
bool MaxFlowGraph::InitialiseWithReuse() {
  mQueueFirst[0] = mQueueFirst[1] = mQueueLast[0] = mQueueLast[1] = kFree;
  mOrphanFirst = mOrphanLast = nullptr;
  ++mTime;
  for (const int32_t i : mMarkedNodes) {
    MaxFlowNode& node = mNodes[i];
    if (!node.mMarked) continue;
    node.mMarked = 0;
    SetActive(i);
    if (node.mTerminalResidual == 0.0f) {
      if (HasParent(node) && !SetOrphanRear(i)) return false;
      continue;
    }
    const bool toSource = node.mTerminalResidual > 0.0f;
    if (!HasParent(node) || bool(node.mSinkTree) == toSource) {
      node.mSinkTree = toSource ? 0 : 1;
      for (int32_t a = node.mFirst; a != kFree; a = mArcs[a].mNext) {
        const int32_t j = mArcs[a].mHead;
        MaxFlowNode& other = mNodes[j];
        if (other.mMarked) continue;
        if (other.mParent == mArcs[a].mSister && !SetOrphanRear(j)) return false;
        // A neighbour of the other tree that can now reach this node grows again.
        const float residual = toSource ? mArcs[a].mResidual : mArcs[mArcs[a].mSister].mResidual;
        if (HasParent(other) && bool(other.mSinkTree) == toSource && residual > 0.0f) SetActive(j);
      }
      if (!AddToChangedList(i)) return false;
    }
    node.mParent = kTerminal;
    node.mTimestamp = mTime;
    node.mDistance = 1;
  }
  mMarkedNodes.clear();
  return ProcessOrphans();
}

bool MaxFlowGraph::Augment(int32_t inMiddleArc) {
  const MaxFlowArc& middle = mArcs[inMiddleArc];
  float bottleneck = middle.mResidual;
  // The source-tree half: flow runs from each parent down its sister arc.
  int32_t i = mArcs[middle.mSister].mHead;
  for (;;) {
    const int32_t a = mNodes[i].mParent;
    if (a == kTerminal) break;
    bottleneck = std::min(bottleneck, mArcs[mArcs[a].mSister].mResidual);
    i = mArcs[a].mHead;
  }
  bottleneck = std::min(bottleneck, mNodes[i].mTerminalResidual);
  // The sink-tree half: flow runs up the parent arcs.
  i = middle.mHead;
  for (;;) {
    const int32_t a = mNodes[i].mParent;
    if (a == kTerminal) break;
    bottleneck = std::min(bottleneck, mArcs[a].mResidual);
    i = mArcs[a].mHead;
  }
  bottleneck = std::min(bottleneck, -mNodes[i].mTerminalResidual);

  mArcs[middle.mSister].mResidual += bottleneck;
  mArcs[inMiddleArc].mResidual -= bottleneck;
  i = mArcs[middle.mSister].mHead;
  for (;;) {
    const int32_t a = mNodes[i].mParent;
    if (a == kTerminal) break;
    MaxFlowArc& down = mArcs[mArcs[a].mSister];
    mArcs[a].mResidual += bottleneck;
    down.mResidual -= bottleneck;
    if (down.mResidual == 0.0f && !SetOrphanFront(i)) return false;
    i = mArcs[a].mHead;
  }
  mNodes[i].mTerminalResidual -= bottleneck;
  if (mNodes[i].mTerminalResidual == 0.0f && !SetOrphanFront(i)) return false;
  i = middle.mHead;
  for (;;) {
    const int32_t a = mNodes[i].mParent;
    if (a == kTerminal) break;
    MaxFlowArc& up = mArcs[a];
    mArcs[up.mSister].mResidual += bottleneck;
    up.mResidual -= bottleneck;
    if (up.mResidual == 0.0f && !SetOrphanFront(i)) return false;
    i = up.mHead;
  }
  mNodes[i].mTerminalResidual += bottleneck;
  if (mNodes[i].mTerminalResidual == 0.0f && !SetOrphanFront(i)) return false;
  mFlow += bottleneck;
  return true;
}

bool MaxFlowGraph::ProcessOrphans() {
  while (mOrphanFirst != nullptr) {
    OrphanEntry* entry = mOrphanFirst;
    mOrphanFirst = entry->mNext;
    if (mOrphanFirst == nullptr) mOrphanLast = nullptr;
    const int32_t i = entry->mNode;
    entry->mNext = mFreeOrphans;
    mFreeOrphans = entry;
    const bool ok = mNodes[i].mSinkTree ? ProcessOrphan<true>(i) : ProcessOrphan<false>(i);
    if (!ok) return false;
  }
  return true;
}

// An orphan looks for a new parent among its neighbours of the same tree whose path reaches the
// terminal, taking the nearest; without one it becomes free, its children become orphans and the
// neighbours that could reach it grow again.
template <bool Sink>
bool MaxFlowGraph::ProcessOrphan(int32_t inNode) {
  // The residual that lets flow run between the orphan and a neighbour in the tree's direction.
  const auto residual = [this](int32_t inArc) { return Sink ? mArcs[inArc].mResidual : mArcs[mArcs[inArc].mSister].mResidual; };
  int32_t bestArc = kFree;
  int32_t bestDistance = kInfiniteDistance;
  for (int32_t a0 = mNodes[inNode].mFirst; a0 != kFree; a0 = mArcs[a0].mNext) {
    if (!(residual(a0) > 0.0f)) continue;
    int32_t j = mArcs[a0].mHead;
    if (bool(mNodes[j].mSinkTree) != Sink || !HasParent(mNodes[j])) continue;
    // Walk up to the terminal (or to a node whose distance is fresh) to see whether j's path is
    // whole and how long it is.
    int32_t d = 0;
    for (;;) {
      MaxFlowNode& node = mNodes[j];
      if (node.mTimestamp == mTime) {
        d += node.mDistance;
        break;
      }
      const int32_t a = node.mParent;
      ++d;
      if (a == kTerminal) {
        node.mTimestamp = mTime;
        node.mDistance = 1;
        break;
      }
      if (a == kOrphan) {
        d = kInfiniteDistance;
        break;
      }
      j = mArcs[a].mHead;
    }
    if (d == kInfiniteDistance) continue;
    if (d < bestDistance) {
      bestArc = a0;
      bestDistance = d;
    }
    // Cache the distances along the path just walked.
    for (j = mArcs[a0].mHead; mNodes[j].mTimestamp != mTime; j = mArcs[mNodes[j].mParent].mHead) {
      mNodes[j].mTimestamp = mTime;
      mNodes[j].mDistance = d--;
    }
  }

  MaxFlowNode& node = mNodes[inNode];
  node.mParent = bestArc;
  if (bestArc != kFree) {
    node.mTimestamp = mTime;
    node.mDistance = bestDistance + 1;
    return true;
  }
  if (!AddToChangedList(inNode)) return false;
  for (int32_t a0 = node.mFirst; a0 != kFree; a0 = mArcs[a0].mNext) {
    const int32_t j = mArcs[a0].mHead;
    MaxFlowNode& other = mNodes[j];
    if (bool(other.mSinkTree) != Sink || !HasParent(other)) continue;
    if (residual(a0) > 0.0f) SetActive(j);
    if (IsArc(other.mParent) && mArcs[other.mParent].mHead == inNode && !SetOrphanRear(j)) return false;
  }
  return true;
}

// Grows the node's tree by one layer: free neighbours it can reach join, nearer paths replace
// longer ones. Returns the arc (in the source-to-sink direction) into the other tree, or -1.
template <bool Sink>
int32_t MaxFlowGraph::Grow(int32_t inNode, bool& outFailed) {
  MaxFlowNode& node = mNodes[inNode];
  for (int32_t a = node.mFirst; a != kFree; a = mArcs[a].mNext) {
    const float residual = Sink ? mArcs[mArcs[a].mSister].mResidual : mArcs[a].mResidual;
    if (!(residual > 0.0f)) continue;
    const int32_t j = mArcs[a].mHead;
    MaxFlowNode& other = mNodes[j];
    if (!HasParent(other)) {
      other.mSinkTree = Sink ? 1 : 0;
      other.mParent = mArcs[a].mSister;
      other.mTimestamp = node.mTimestamp;
      other.mDistance = node.mDistance + 1;
      SetActive(j);
      if (!AddToChangedList(j)) {
        outFailed = true;
        return kFree;
      }
    } else if (bool(other.mSinkTree) != Sink) {
      return Sink ? mArcs[a].mSister : a;
    } else if (other.mTimestamp <= node.mTimestamp && other.mDistance > node.mDistance) {
      other.mParent = mArcs[a].mSister;
      other.mTimestamp = node.mTimestamp;
      other.mDistance = node.mDistance + 1;
    }
  }
  return kFree;
}

bool MaxFlowGraph::MaxFlow(bool inReuseTrees, std::vector<int32_t>* ioChanged, float& outFlow) {
  outFlow = mFlow;
  if (mFailed) return false;
  if (inReuseTrees && mCalls == 0) {
    Fail(kReuseFirst);
    return false;
  }
  if (ioChanged != nullptr && !inReuseTrees) {
    Fail(kChangedWithoutReuse);
    return false;
  }
  mChanged = ioChanged;

  bool ok = inReuseTrees ? InitialiseWithReuse() : (Initialise(), true);
  int32_t current = kFree;
  while (ok) {
    int32_t i = current;
    if (i != kFree) {
      mNodes[i].mNext = kFree;
      if (!HasParent(mNodes[i])) i = kFree;
    }
    if (i == kFree) {
      i = NextActive();
      if (i == kFree) break;
    }

    bool failed = false;
    const int32_t found = mNodes[i].mSinkTree ? Grow<true>(i, failed) : Grow<false>(i, failed);
    if (failed) {
      ok = false;
      break;
    }

    ++mTime;
    if (found != kFree) {
      // i keeps growing after the augmentation; pointing to itself keeps it out of the queues.
      mNodes[i].mNext = i;
      current = i;
      ok = Augment(found) && ProcessOrphans();
    } else {
      current = kFree;
    }
  }
  if (current != kFree) mNodes[current].mNext = kFree;
  // The flags only keep this call's list free of repeats.
  if (mChanged != nullptr) {
    for (const int32_t i : *mChanged) {
      if (i >= 0 && i < mNodeCount) mNodes[i].mInChangedList = 0;
    }
  }
  mChanged = nullptr;
  if (!ok) return false;

  ++mCalls;
  if (!inReuseTrees || mCalls % kReuseReleasePeriod == 0) ReleaseOrphanBlocks();
  outFlow = mFlow;
  return true;
}

}  // namespace vek::gfx
