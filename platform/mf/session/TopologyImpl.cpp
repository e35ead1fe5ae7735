#include "platform/mf/session/TopologyImpl.h"

#include <algorithm>
#include <limits>

#include "platform/mf/MfCodes.h"
#include "platform/mf/MfInject.h"
#include "platform/mf/session/TopologyNodeImpl.h"

namespace platform::mf {

TopologyImpl::TopologyImpl() : mId(TopologyNodeImpl::NewId()) {}

HRESULT TopologyImpl::GetTopologyID(TOPOID* outId) {
  if (outId == nullptr) return E_POINTER;
  *outId = 0;
  VEK_MF_INJECTION_POINT("IMFTopology::GetTopologyID");
  *outId = mId;
  return S_OK;
}

HRESULT TopologyImpl::AddNode(IMFTopologyNode* inNode) {
  if (inNode == nullptr) return E_POINTER;
  VEK_MF_INJECTION_POINT("IMFTopology::AddNode");
  std::lock_guard lock(mMutex);
  if (std::any_of(mNodes.begin(), mNodes.end(), [&](const auto& inHeld) { return inHeld.Get() == inNode; }))
    return E_INVALIDARG;
  if (mNodes.size() >= std::numeric_limits<WORD>::max()) return E_OUTOFMEMORY;
  mNodes.emplace_back(inNode);
  return S_OK;
}

HRESULT TopologyImpl::RemoveNode(IMFTopologyNode* inNode) {
  if (inNode == nullptr) return E_POINTER;
  VEK_MF_INJECTION_POINT("IMFTopology::RemoveNode");
  ComPtr<IMFTopologyNode> removed;  // let go of after the lock
  std::lock_guard lock(mMutex);
  auto found = std::find_if(mNodes.begin(), mNodes.end(), [&](const auto& inHeld) { return inHeld.Get() == inNode; });
  if (found == mNodes.end()) return E_INVALIDARG;
  removed = std::move(*found);
  mNodes.erase(found);
  return S_OK;
}

HRESULT TopologyImpl::GetNodeCount(WORD* outCount) {
  if (outCount == nullptr) return E_POINTER;
  *outCount = 0;
  VEK_MF_INJECTION_POINT("IMFTopology::GetNodeCount");
  std::lock_guard lock(mMutex);
  *outCount = static_cast<WORD>(mNodes.size());
  return S_OK;
}

HRESULT TopologyImpl::GetNode(WORD inIndex, IMFTopologyNode** outNode) {
  if (outNode == nullptr) return E_POINTER;
  *outNode = nullptr;
  VEK_MF_INJECTION_POINT("IMFTopology::GetNode");
  std::lock_guard lock(mMutex);
  if (inIndex >= mNodes.size()) return MF_E_INVALIDINDEX;
  return mNodes[inIndex].CopyTo(outNode);
}

std::vector<ComPtr<IMFTopologyNode>> TopologyImpl::Nodes() {
  std::lock_guard lock(mMutex);
  return mNodes;
}

}  // namespace platform::mf
