// A topology (MFCreateTopology): its nodes, in the order they were added, and attributes.
#pragma once

#include <mutex>
#include <vector>

#include "platform/mf/AttributesBase.h"
#include "platform/mf/session/MfSessionInterfaces.h"

namespace platform::mf {

class TopologyImpl : public AttributesBase<IMFTopology> {
public:
  TopologyImpl();

  HRESULT GetTopologyID(TOPOID* outId) override;
  HRESULT AddNode(IMFTopologyNode* inNode) override;
  HRESULT RemoveNode(IMFTopologyNode* inNode) override;
  HRESULT GetNodeCount(WORD* outCount) override;
  HRESULT GetNode(WORD inIndex, IMFTopologyNode** outNode) override;

  // For the session: a copy of the node list.
  std::vector<ComPtr<IMFTopologyNode>> Nodes();

private:
  const TOPOID mId;
  std::mutex mMutex;
  std::vector<ComPtr<IMFTopologyNode>> mNodes;
};

}  // namespace platform::mf
