#include <gtest/gtest.h>

#include "platform/mf/session/GstMediaBufferImpl.h"
#include "platform/mf/session/MfSessionApi.h"
#include "tests/platform/mf/session/SessionTestSupport.h"

using namespace mfsession;

namespace {

ComPtr<IMFTopologyNode> Node(MF_TOPOLOGY_TYPE inType) {
  ComPtr<IMFTopologyNode> node;
  EXPECT_EQ(S_OK, MFCreateTopologyNode(inType, node.ReleaseAndGetAddressOf()));
  return node;
}

TEST(MfTopology, NodesConnectOneInputToOneOutput) {
  auto source = Node(MF_TOPOLOGY_SOURCESTREAM_NODE);
  auto transform = Node(MF_TOPOLOGY_TRANSFORM_NODE);
  auto output = Node(MF_TOPOLOGY_OUTPUT_NODE);
  auto other = Node(MF_TOPOLOGY_OUTPUT_NODE);
  ASSERT_EQ(S_OK, source->ConnectOutput(0, transform.Get(), 0));
  ASSERT_EQ(S_OK, transform->ConnectOutput(0, output.Get(), 0));
  ComPtr<IMFTopologyNode> found;
  DWORD index = 7;
  ASSERT_EQ(S_OK, output->GetInput(0, found.ReleaseAndGetAddressOf(), &index));
  EXPECT_EQ(transform.Get(), found.Get());
  EXPECT_EQ(0u, index);
  // Connecting the output elsewhere lets go of the old downstream node.
  ASSERT_EQ(S_OK, transform->ConnectOutput(0, other.Get(), 0));
  EXPECT_EQ(MF_E_NOT_FOUND, output->GetInput(0, found.ReleaseAndGetAddressOf(), &index));
  ASSERT_EQ(S_OK, transform->GetOutput(0, found.ReleaseAndGetAddressOf(), &index));
  EXPECT_EQ(other.Get(), found.Get());
  // An input fed again drops its earlier feed.
  ASSERT_EQ(S_OK, source->ConnectOutput(0, other.Get(), 0));
  EXPECT_EQ(MF_E_NOT_FOUND, transform->GetOutput(0, found.ReleaseAndGetAddressOf(), &index));
  EXPECT_EQ(S_OK, source->DisconnectOutput(0));
  EXPECT_EQ(MF_E_NOT_FOUND, source->DisconnectOutput(0));
  // Outputs have no outputs, sources no inputs, and a node does not feed itself.
  EXPECT_EQ(E_INVALIDARG, output->ConnectOutput(0, transform.Get(), 0));
  EXPECT_EQ(E_INVALIDARG, transform->ConnectOutput(0, source.Get(), 0));
  EXPECT_EQ(E_INVALIDARG, transform->ConnectOutput(0, transform.Get(), 0));
  EXPECT_EQ(E_INVALIDARG, transform->ConnectOutput(1000, output.Get(), 0));
  ComPtr<IMFTopologyNode> none;
  EXPECT_EQ(E_INVALIDARG, MFCreateTopologyNode(static_cast<MF_TOPOLOGY_TYPE>(9), none.ReleaseAndGetAddressOf()));
}

TEST(MfTopology, NodeOfAGoneUpstreamHasNoInput) {
  auto output = Node(MF_TOPOLOGY_OUTPUT_NODE);
  {
    auto source = Node(MF_TOPOLOGY_SOURCESTREAM_NODE);
    ASSERT_EQ(S_OK, source->ConnectOutput(0, output.Get(), 0));
  }
  ComPtr<IMFTopologyNode> found;
  DWORD index = 0;
  EXPECT_EQ(MF_E_NOT_FOUND, output->GetInput(0, found.ReleaseAndGetAddressOf(), &index));
}

TEST(MfTopology, HoldsEachNodeOnceWithItsObject) {
  ComPtr<IMFTopology> topology;
  ASSERT_EQ(S_OK, MFCreateTopology(topology.ReleaseAndGetAddressOf()));
  auto first = Node(MF_TOPOLOGY_SOURCESTREAM_NODE);
  auto second = Node(MF_TOPOLOGY_OUTPUT_NODE);
  ASSERT_EQ(S_OK, topology->AddNode(first.Get()));
  EXPECT_EQ(E_INVALIDARG, topology->AddNode(first.Get()));
  ASSERT_EQ(S_OK, topology->AddNode(second.Get()));
  WORD count = 0;
  ASSERT_EQ(S_OK, topology->GetNodeCount(&count));
  EXPECT_EQ(2, count);
  ComPtr<IMFTopologyNode> node;
  EXPECT_EQ(MF_E_INVALIDINDEX, topology->GetNode(2, node.ReleaseAndGetAddressOf()));
  ASSERT_EQ(S_OK, topology->RemoveNode(first.Get()));
  EXPECT_EQ(E_INVALIDARG, topology->RemoveNode(first.Get()));
  ASSERT_EQ(S_OK, topology->GetNode(0, node.ReleaseAndGetAddressOf()));
  EXPECT_EQ(second.Get(), node.Get());

  TOPOID firstId = 0;
  TOPOID secondId = 0;
  first->GetTopoNodeID(&firstId);
  second->GetTopoNodeID(&secondId);
  EXPECT_NE(firstId, secondId);
  ComPtr<IUnknown> object;
  EXPECT_EQ(E_FAIL, second->GetObject(object.ReleaseAndGetAddressOf()));
  ComPtr<IMFTopology> held;
  MFCreateTopology(held.ReleaseAndGetAddressOf());
  ASSERT_EQ(S_OK, second->SetObject(held.Get()));
  ASSERT_EQ(S_OK, second->GetObject(object.ReleaseAndGetAddressOf()));
  EXPECT_EQ(static_cast<IUnknown*>(held.Get()), object.Get());
  for (const char* call : {"MFCreateTopology", "IMFTopology::AddNode", "IMFTopologyNode::ConnectOutput"}) {
    ScopedInjectedFailure failure(call, E_OUTOFMEMORY, 1);
    ComPtr<IMFTopology> made;
    const HRESULT result = std::string(call) == "MFCreateTopology" ? MFCreateTopology(made.ReleaseAndGetAddressOf())
                           : std::string(call) == "IMFTopology::AddNode" ? topology->AddNode(first.Get())
                                                                         : first->ConnectOutput(0, second.Get(), 0);
    EXPECT_EQ(E_OUTOFMEMORY, result) << call;
  }
}

// The session's samples lend the decoder's own memory: Lock hands out the GStreamer buffer's
// address, without a copy.
TEST(MfGstMediaBuffer, LocksTheBuffersOwnMemory) {
  ASSERT_TRUE(platform::gst::EnsureInitialised());
  GstBuffer* frame = gst_buffer_new_allocate(nullptr, 4096, nullptr);
  GstMapInfo map;
  ASSERT_TRUE(gst_buffer_map(frame, &map, GST_MAP_READ));
  const guint8* address = map.data;
  gst_buffer_unmap(frame, &map);
  ComPtr<IMFSample> sample;
  ASSERT_EQ(S_OK, GstMediaBufferImpl::MakeSample(frame, 5 * kSecond, kSecond / 30, sample.ReleaseAndGetAddressOf()));
  gst_buffer_unref(frame);
  LONGLONG time = 0;
  LONGLONG duration = 0;
  EXPECT_EQ(S_OK, sample->GetSampleTime(&time));
  EXPECT_EQ(S_OK, sample->GetSampleDuration(&duration));
  EXPECT_EQ(5 * kSecond, time);
  EXPECT_EQ(kSecond / 30, duration);
  ComPtr<IMFMediaBuffer> buffer;
  ASSERT_EQ(S_OK, sample->GetBufferByIndex(0, buffer.ReleaseAndGetAddressOf()));
  BYTE* first = nullptr;
  BYTE* second = nullptr;
  DWORD maximum = 0;
  DWORD current = 0;
  ASSERT_EQ(S_OK, buffer->Lock(&first, &maximum, &current));
  ASSERT_EQ(S_OK, buffer->Lock(&second, nullptr, nullptr));
  EXPECT_EQ(address, first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(4096u, maximum);
  EXPECT_EQ(4096u, current);
  EXPECT_EQ(S_OK, buffer->Unlock());
  EXPECT_EQ(S_OK, buffer->Unlock());
  EXPECT_EQ(MF_E_INVALIDREQUEST, buffer->Unlock());
  EXPECT_EQ(E_INVALIDARG, buffer->SetCurrentLength(4097));
  EXPECT_EQ(S_OK, buffer->SetCurrentLength(100));
  EXPECT_EQ(S_OK, buffer->GetCurrentLength(&current));
  EXPECT_EQ(100u, current);
}

}  // namespace
