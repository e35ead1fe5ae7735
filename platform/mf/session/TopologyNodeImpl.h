// A topology node (MFCreateTopologyNode): its type, the object it stands for, attributes, and its
// connections. A node holds the nodes its outputs feed; an input only points back at its upstream
// node, which lets go of the connection when it goes.
#pragma once

#include <vector>

#include "platform/mf/AttributesBase.h"
#include "platform/mf/session/MfSessionInterfaces.h"

namespace platform::mf {

class TopologyNodeImpl : public AttributesBase<IMFTopologyNode> {
public:
  explicit TopologyNodeImpl(MF_TOPOLOGY_TYPE inType);
  // A copy of another topology's node keeps its id.
  TopologyNodeImpl(MF_TOPOLOGY_TYPE inType, TOPOID inId);
  ~TopologyNodeImpl() override;

  static TOPOID NewId();

  HRESULT SetObject(IUnknown* inObject) override;
  HRESULT GetObject(IUnknown** outObject) override;
  HRESULT GetNodeType(MF_TOPOLOGY_TYPE* outType) override;
  HRESULT GetTopoNodeID(TOPOID* outId) override;
  HRESULT ConnectOutput(DWORD inOutputIndex, IMFTopologyNode* inDownstream, DWORD inInputIndex) override;
  HRESULT DisconnectOutput(DWORD inOutputIndex) override;
  HRESULT GetInputCount(DWORD* outCount) override;
  HRESULT GetOutputCount(DWORD* outCount) override;
  HRESULT GetInput(DWORD inInputIndex, IMFTopologyNode** outUpstream, DWORD* outUpstreamOutput) override;
  HRESULT GetOutput(DWORD inOutputIndex, IMFTopologyNode** outDownstream, DWORD* outDownstreamInput) override;

private:
  struct Output {
    ComPtr<TopologyNodeImpl> mNode;
    DWORD mInput = 0;
  };
  struct Input {
    TopologyNodeImpl* mNode = nullptr;  // not counted: the upstream node holds this one
    DWORD mOutput = 0;
  };
  // Under the connection lock; the released node goes to outReleased, to be let go of after it.
  void DisconnectOutputLocked(DWORD inOutputIndex, ComPtr<TopologyNodeImpl>& outReleased);

  const MF_TOPOLOGY_TYPE mType;
  const TOPOID mId;
  ComPtr<IUnknown> mObject;  // under the connection lock
  std::vector<Output> mOutputs;
  std::vector<Input> mInputs;
};

}  // namespace platform::mf
