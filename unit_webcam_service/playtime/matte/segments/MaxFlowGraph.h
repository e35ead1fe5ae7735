// Maximum flow and minimum s-t cut on a directed graph with two terminals and float capacities, by
// augmenting paths found with two search trees grown from the source and the sink; orphaned
// subtrees are re-adopted, and the trees may be kept and repaired between calls on a graph whose
// capacities changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::gfx {

struct MaxFlowNode {
  int32_t mFirst;      // first outgoing arc, or -1
  int32_t mParent;     // arc to the parent in its tree, or one of the markers below
  int32_t mNext;       // next in the active queue (the last points to itself), or -1
  int32_t mTimestamp;  // time at which mDistance was computed
  int32_t mDistance;   // distance to the terminal along the tree
  uint8_t mSinkTree;   // the node's tree is the sink's (when it has a parent)
  uint8_t mMarked;     // capacities changed since the last call (tree reuse)
  uint8_t mInChangedList;
  float mTerminalResidual;  // > 0: source -> node; < 0: minus node -> sink
};

// Arcs come in pairs, the second the sister of the first.
struct MaxFlowArc {
  int32_t mHead;
  int32_t mNext;    // next arc with the same tail, or -1
  int32_t mSister;  // the reverse arc
  float mResidual;
};

class MaxFlowGraph {
public:
  using ErrorFunction = void (*)(const char* inMessage);

  enum Side : int32_t { Side_Source = 0, Side_Sink = 1 };

  // Room for max(16, inNodeHint) nodes and 2 x max(16, inEdgeHint) arcs. When that cannot be had
  // the error function is called and every later operation fails.
  MaxFlowGraph(int inNodeHint, int inEdgeHint, ErrorFunction inError);
  ~MaxFlowGraph();
  MaxFlowGraph(const MaxFlowGraph&) = delete;
  MaxFlowGraph& operator=(const MaxFlowGraph&) = delete;

  // False once memory ran out; the graph is then of no further use.
  bool IsValid() const { return !mFailed; }

  // Appends inCount free nodes; the index of the first, or -1 when memory runs out.
  int AddNodes(int inCount);
  // Adds source and sink capacity to a node; their common part flows at once. False for a node
  // that does not exist.
  bool AddTerminalWeights(int inNode, float inToSource, float inToSink);
  // Adds the arc i -> j of residual capacity inCap and its sister j -> i of inRev. False for a
  // node that does not exist, i = j, or when memory runs out.
  bool AddEdgePair(int inI, int inJ, float inCap, float inRev);

  // Runs the algorithm; outFlow receives the total flow. With inReuseTrees the trees of the last
  // call are repaired where capacities changed since (changed terminal weights and new arcs mark
  // their nodes), and ioChanged, when given, receives every node whose side may have changed.
  // False when memory runs out or on misuse (reuse on the first call; a changed list without
  // reuse), after the error function heard why.
  bool MaxFlow(bool inReuseTrees, std::vector<int32_t>* ioChanged, float& outFlow);
  float GetFlow() const { return mFlow; }

  // The node's side of the cut; a node in no tree is on inDefault.
  Side GetSegment(int inNode, Side inDefault = Side_Source) const;

  int GetNodeCount() const { return mNodeCount; }
  int GetArcCount() const { return mArcCount; }
  int GetNodeCapacity() const { return mNodeCapacity; }
  int GetArcCapacity() const { return mArcCapacity; }
  const MaxFlowNode& GetNode(int inNode) const { return mNodes[inNode]; }
  const MaxFlowArc& GetArc(int inArc) const { return mArcs[inArc]; }
  // Marks a node whose capacities the caller changed by other means before a call with reuse.
  void MarkNode(int inNode);

private:
  struct OrphanEntry {
    int32_t mNode;
    OrphanEntry* mNext;
  };
  struct OrphanBlock;

  void Fail(const char* inMessage);
  bool ReserveNodes(int64_t inCount);
  bool ReserveArcs(int64_t inCount);
  void SetActive(int32_t inNode);
  int32_t NextActive();
  bool SetOrphanFront(int32_t inNode);
  bool SetOrphanRear(int32_t inNode);
  OrphanEntry* NewOrphanEntry();
  void ReleaseOrphanBlocks();
  bool AddToChangedList(int32_t inNode);
  void Initialise();
  bool InitialiseWithReuse();
  bool Augment(int32_t inMiddleArc);
  bool ProcessOrphans();
  template <bool Sink>
  bool ProcessOrphan(int32_t inNode);
  template <bool Sink>
  int32_t Grow(int32_t inNode, bool& outFailed);

  MaxFlowNode* mNodes = nullptr;
  int32_t mNodeCount = 0;
  int32_t mNodeCapacity = 0;
  MaxFlowArc* mArcs = nullptr;
  int32_t mArcCount = 0;
  int32_t mArcCapacity = 0;

  OrphanBlock* mOrphanBlocks = nullptr;  // every block obtained since the last release
  OrphanEntry* mFreeOrphans = nullptr;
  int32_t mBlockUsed = 0;  // entries handed out of the newest block

  ErrorFunction mError;
  float mFlow = 0.0f;
  int32_t mCalls = 0;
  std::vector<int32_t>* mChanged = nullptr;
  std::vector<int32_t> mMarkedNodes;  // nodes marked since the last call
  int32_t mQueueFirst[2] = {-1, -1};
  int32_t mQueueLast[2] = {-1, -1};
  OrphanEntry* mOrphanFirst = nullptr;
  OrphanEntry* mOrphanLast = nullptr;
  int32_t mTime = 0;
  bool mFailed = false;
};

}  // namespace vek::gfx
