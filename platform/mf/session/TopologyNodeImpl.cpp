#include "platform/mf/session/TopologyNodeImpl.h"

#include <atomic>
#include <mutex>

#include "platform/mf/MfCodes.h"
#include "platform/mf/MfInject.h"

namespace platform::mf {

namespace {

// One lock for every node's connections: a connection changes two nodes at once.
std::recursive_mutex& ConnectionMutex() {
  static std::recursive_mutex* mutex = new std::recursive_mutex;
  return *mutex;
}

// More connections than any topology has; refused so a bad index cannot grow a node without end.
constexpr DWORD kMaxConnections = 64;

}  // namespace

TopologyNodeImpl::TopologyNodeImpl(MF_TOPOLOGY_TYPE inType) : mType(inType), mId(NewId()) {}

TopologyNodeImpl::TopologyNodeImpl(MF_TOPOLOGY_TYPE inType, TOPOID inId) : mType(inType), mId(inId) {}

TopologyNodeImpl::~TopologyNodeImpl() {
  std::vector<ComPtr<TopologyNodeImpl>> released;
  {
    std::lock_guard lock(ConnectionMutex());
    for (DWORD i = 0; i < mOutputs.size(); ++i) {
      ComPtr<TopologyNodeImpl> node;
      DisconnectOutputLocked(i, node);
      released.push_back(std::move(node));
    }
    // No input is left: a node that feeds this one holds it.
  }
}

TOPOID TopologyNodeImpl::NewId() {
  static std::atomic<TOPOID> next{1};
  return next.fetch_add(1);
}

HRESULT TopologyNodeImpl::SetObject(IUnknown* inObject) {
  VEK_MF_INJECTION_POINT("IMFTopologyNode::SetObject");
  ComPtr<IUnknown> previous(inObject);
  std::lock_guard lock(ConnectionMutex());
  mObject.Swap(previous);
  return S_OK;
}

HRESULT TopologyNodeImpl::GetObject(IUnknown** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  VEK_MF_INJECTION_POINT("IMFTopologyNode::GetObject");
  std::lock_guard lock(ConnectionMutex());
  if (!mObject) return E_FAIL;
  return mObject.CopyTo(outObject);
}

HRESULT TopologyNodeImpl::GetNodeType(MF_TOPOLOGY_TYPE* outType) {
  if (outType == nullptr) return E_POINTER;
  *outType = MF_TOPOLOGY_OUTPUT_NODE;
  VEK_MF_INJECTION_POINT("IMFTopologyNode::GetNodeType");
  *outType = mType;
  return S_OK;
}

HRESULT TopologyNodeImpl::GetTopoNodeID(TOPOID* outId) {
  if (outId == nullptr) return E_POINTER;
  *outId = 0;
  VEK_MF_INJECTION_POINT("IMFTopologyNode::GetTopoNodeID");
  *outId = mId;
  return S_OK;
}

void TopologyNodeImpl::DisconnectOutputLocked(DWORD inOutputIndex, ComPtr<TopologyNodeImpl>& outReleased) {
  if (inOutputIndex >= mOutputs.size()) return;
  Output& output = mOutputs[inOutputIndex];
  if (output.mNode) {
    auto& inputs = output.mNode->mInputs;
    if (output.mInput < inputs.size() && inputs[output.mInput].mNode == this) inputs[output.mInput] = Input{};
  }
  outReleased = std::move(output.mNode);
  output = Output{};
}

HRESULT TopologyNodeImpl::ConnectOutput(DWORD inOutputIndex, IMFTopologyNode* inDownstream, DWORD inInputIndex) {
  if (inDownstream == nullptr) return E_POINTER;
  VEK_MF_INJECTION_POINT("IMFTopologyNode::ConnectOutput");
  auto* downstream = dynamic_cast<TopologyNodeImpl*>(inDownstream);
  if (downstream == nullptr || downstream == this) return E_INVALIDARG;
  if (inOutputIndex >= kMaxConnections || inInputIndex >= kMaxConnections) return E_INVALIDARG;
  if (mType == MF_TOPOLOGY_OUTPUT_NODE || downstream->mType == MF_TOPOLOGY_SOURCESTREAM_NODE) return E_INVALIDARG;
  ComPtr<TopologyNodeImpl> releasedHere;
  ComPtr<TopologyNodeImpl> releasedThere;
  std::lock_guard lock(ConnectionMutex());
  DisconnectOutputLocked(inOutputIndex, releasedHere);
  // Whatever fed the downstream input before lets go of it.
  if (inInputIndex < downstream->mInputs.size() && downstream->mInputs[inInputIndex].mNode != nullptr) {
    const Input previous = downstream->mInputs[inInputIndex];
    previous.mNode->DisconnectOutputLocked(previous.mOutput, releasedThere);
  }
  if (mOutputs.size() <= inOutputIndex) mOutputs.resize(inOutputIndex + 1);
  if (downstream->mInputs.size() <= inInputIndex) downstream->mInputs.resize(inInputIndex + 1);
  mOutputs[inOutputIndex] = Output{ComPtr<TopologyNodeImpl>(downstream), inInputIndex};
  downstream->mInputs[inInputIndex] = Input{this, inOutputIndex};
  return S_OK;
}

HRESULT TopologyNodeImpl::DisconnectOutput(DWORD inOutputIndex) {
  VEK_MF_INJECTION_POINT("IMFTopologyNode::DisconnectOutput");
  ComPtr<TopologyNodeImpl> released;
  std::lock_guard lock(ConnectionMutex());
  if (inOutputIndex >= mOutputs.size() || !mOutputs[inOutputIndex].mNode) return MF_E_NOT_FOUND;
  DisconnectOutputLocked(inOutputIndex, released);
  return S_OK;
}

HRESULT TopologyNodeImpl::GetInputCount(DWORD* outCount) {
  if (outCount == nullptr) return E_POINTER;
  *outCount = 0;
  VEK_MF_INJECTION_POINT("IMFTopologyNode::GetInputCount");
  std::lock_guard lock(ConnectionMutex());
  *outCount = static_cast<DWORD>(mInputs.size());
  return S_OK;
}

HRESULT TopologyNodeImpl::GetOutputCount(DWORD* outCount) {
  if (outCount == nullptr) return E_POINTER;
  *outCount = 0;
  VEK_MF_INJECTION_POINT("IMFTopologyNode::GetOutputCount");
  std::lock_guard lock(ConnectionMutex());
  *outCount = static_cast<DWORD>(mOutputs.size());
  return S_OK;
}

HRESULT TopologyNodeImpl::GetInput(DWORD inInputIndex, IMFTopologyNode** outUpstream, DWORD* outUpstreamOutput) {
  if (outUpstream == nullptr || outUpstreamOutput == nullptr) return E_POINTER;
  *outUpstream = nullptr;
  *outUpstreamOutput = 0;
  VEK_MF_INJECTION_POINT("IMFTopologyNode::GetInput");
  std::lock_guard lock(ConnectionMutex());
  if (inInputIndex >= mInputs.size() || mInputs[inInputIndex].mNode == nullptr) return MF_E_NOT_FOUND;
  *outUpstream = mInputs[inInputIndex].mNode;
  (*outUpstream)->AddRef();
  *outUpstreamOutput = mInputs[inInputIndex].mOutput;
  return S_OK;
}

HRESULT TopologyNodeImpl::GetOutput(DWORD inOutputIndex, IMFTopologyNode** outDownstream, DWORD* outDownstreamInput) {
  if (outDownstream == nullptr || outDownstreamInput == nullptr) return E_POINTER;
  *outDownstream = nullptr;
  *outDownstreamInput = 0;
  VEK_MF_INJECTION_POINT("IMFTopologyNode::GetOutput");
  std::lock_guard lock(ConnectionMutex());
  if (inOutputIndex >= mOutputs.size() || !mOutputs[inOutputIndex].mNode) return MF_E_NOT_FOUND;
  *outDownstream = mOutputs[inOutputIndex].mNode.Get();
  (*outDownstream)->AddRef();
  *outDownstreamInput = mOutputs[inOutputIndex].mInput;
  return S_OK;
}

}  // namespace platform::mf
