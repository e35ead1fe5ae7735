#include "platform/com/ClassTable.h"
#include "platform/com/ComPtr.h"
#include "platform/com/PropertyBagImpl.h"
#include "platform/dshow/FilterGraphImpl.h"
#include "platform/ks/KsMedia.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/ScriptedSourceFilter.h"
#include "unit_webcam_service/win/DirectShowGraphHelpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumora {
namespace {

using namespace platform::com;
using platform::com::RECT;
using platform::dshow::IBaseFilter;
using platform::dshow::IGraphBuilder;
using platform::dshow::IMoniker;
using platform::dshow::IPin;

class PropertyBagHelpers : public ::testing::Test {
protected:
  ComPtr<PropertyBagImpl> mBag = ComPtr<PropertyBagImpl>::Adopt(new PropertyBagImpl);
};

TEST_F(PropertyBagHelpers, ReadsTextAndLeavesTheOutputAloneOnFailure) {
  ASSERT_EQ(mBag->WriteText(u"FriendlyName", u"USB Camera"), S_OK);
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 42;
  ASSERT_EQ(mBag->Write(u"Index", &number), S_OK);

  vek::MBString text(u"kept");
  EXPECT_FALSE(ReadPropertyBagString(nullptr, vek::MBString(u"FriendlyName"), text));
  EXPECT_FALSE(ReadPropertyBagString(mBag.Get(), vek::MBString(u"DevicePath"), text));
  EXPECT_EQ(text, vek::MBString(u"kept"));
  ASSERT_TRUE(ReadPropertyBagString(mBag.Get(), vek::MBString(u"FriendlyName"), text));
  EXPECT_EQ(text, vek::MBString(u"USB Camera"));
  // A value stored as another type is read as text.
  ASSERT_TRUE(ReadPropertyBagString(mBag.Get(), vek::MBString(u"Index"), text));
  EXPECT_EQ(text, vek::MBString(u"42"));
}

TEST_F(PropertyBagHelpers, ClassIdOnlyFromAValidText) {
  const CLSID kept = MakeGuid("0B0C2E61-7A31-4F43-9A11-3C51D1E0A0F1");
  CLSID clsid = kept;
  EXPECT_FALSE(vek::GetPropertyBagCLSID(nullptr, clsid));
  EXPECT_FALSE(vek::GetPropertyBagCLSID(mBag.Get(), clsid));  // no "CLSID"
  ASSERT_EQ(mBag->WriteText(u"CLSID", u"{778ABFB2-E87B-48A2-8D33-675150FCF8A}"), S_OK);
  EXPECT_FALSE(vek::GetPropertyBagCLSID(mBag.Get(), clsid));
  EXPECT_EQ(clsid, kept);
  ASSERT_EQ(mBag->WriteText(u"CLSID", u"{778abfb2-e87b-48a2-8d33-675150fcf8a2}"), S_OK);
  ASSERT_TRUE(vek::GetPropertyBagCLSID(mBag.Get(), clsid));
  EXPECT_EQ(clsid, MakeGuid("778ABFB2-E87B-48A2-8D33-675150FCF8A2"));
}


// A scripted camera "Cam" joined to a recording renderer "Screen" in a graph.
class GraphHelpers : public ::testing::Test {
protected:
  void SetUp() override {
    platform::dshow::RegisterFilterGraph();
    ASSERT_EQ(CoCreateInstanceAs(platform::dshow::CLSID_FilterGraph, mGraph.ReleaseAndGetAddressOf()), S_OK);
    vek::test::ScriptedSourceScript script;
    script.mFormats = {vek::test::ScriptedVideoFormat{vek::test::ScriptedFormat::YUY2, 64, 48, 25.0, true}};
    mSource = ComPtr<IBaseFilter>(new vek::test::ScriptedSourceFilter(script));
    mRenderer = ComPtr<IBaseFilter>(new vek::test::RecordingRenderer({platform::ks::MEDIASUBTYPE_YUY2}));
    ASSERT_EQ(mGraph->AddFilter(mSource.Get(), u"Cam"), S_OK);
    ASSERT_EQ(mGraph->AddFilter(mRenderer.Get(), u"Screen"), S_OK);
  }
  void Connect() {
    ComPtr<IPin> out, in;
    ASSERT_EQ(GetOutputPin(mSource.Get(), 0, out.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(GetInputPin(mRenderer.Get(), 0, in.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_TRUE(out && in);
    ASSERT_EQ(mGraph->ConnectDirect(out.Get(), in.Get(), nullptr), S_OK);
  }

  ComPtr<IGraphBuilder> mGraph;
  ComPtr<IBaseFilter> mSource;
  ComPtr<IBaseFilter> mRenderer;
};

TEST_F(GraphHelpers, FindsFiltersByClassAndExactName) {
  ComPtr<IBaseFilter> found = ComPtr<IBaseFilter>::Adopt(FindFilterByClsid(mGraph.Get(), vek::test::ScriptedSourceFilter::kClsid));
  EXPECT_EQ(found.Get(), mSource.Get());
  EXPECT_TRUE(GraphHasFilter(mGraph.Get(), vek::test::RecordingRenderer::kClsid));
  EXPECT_FALSE(GraphHasFilter(mGraph.Get(), MakeGuid("0246CA20-776D-11D2-8010-00104B9B8592")));
  found = ComPtr<IBaseFilter>::Adopt(FindFilterByName(mGraph.Get(), vek::MBString(u"Screen")));
  EXPECT_EQ(found.Get(), mRenderer.Get());
  EXPECT_EQ(FindFilterByName(mGraph.Get(), vek::MBString(u"screen")), nullptr);
  EXPECT_EQ(FindFilterByName(nullptr, vek::MBString(u"Screen")), nullptr);

  vek::MBString name;
  ASSERT_TRUE(GetFilterName(mSource.Get(), name));
  EXPECT_EQ(name, vek::MBString(u"Cam"));
  EXPECT_FALSE(GetFilterName(nullptr, name));
  CLSID clsid{};
  ASSERT_TRUE(GetFilterClsid(mRenderer.Get(), clsid));
  EXPECT_EQ(clsid, vek::test::RecordingRenderer::kClsid);
  EXPECT_EQ(ClsidToString(clsid), vek::MBString(u"{5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E03}"));
}

TEST_F(GraphHelpers, FindsPinsByIndexCategoryAndName) {
  ComPtr<IPin> pin;
  EXPECT_EQ(GetInputPin(mSource.Get(), 0, pin.ReleaseAndGetAddressOf()), S_OK);  // none of that direction
  EXPECT_FALSE(pin);
  EXPECT_EQ(GetOutputPin(mSource.Get(), 1, pin.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_FALSE(pin);
  ASSERT_EQ(GetOutputPin(mSource.Get(), 0, pin.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_TRUE(pin);

  IPin* byCategory = nullptr;
  ASSERT_TRUE(FindPinByCategory(mSource.Get(), platform::dshow::PINDIR_OUTPUT, platform::ks::PIN_CATEGORY_CAPTURE, &byCategory));
  EXPECT_EQ(byCategory, pin.Get());
  byCategory->Release();
  EXPECT_FALSE(FindPinByCategory(mSource.Get(), platform::dshow::PINDIR_INPUT, platform::ks::PIN_CATEGORY_CAPTURE, &byCategory));
  EXPECT_FALSE(FindPinByCategory(nullptr, platform::dshow::PINDIR_OUTPUT, platform::ks::PIN_CATEGORY_CAPTURE, &byCategory));

  IPin* byName = nullptr;
  ASSERT_TRUE(FindPinByName(mSource.Get(), vek::MBString(u"Capture"), &byName));
  EXPECT_EQ(byName, pin.Get());
  byName->Release();
  EXPECT_FALSE(FindPinByName(mSource.Get(), vek::MBString(u"capture"), &byName));
}

TEST_F(GraphHelpers, ListsEachLinkOnceAndUnconnectedPinsAlone) {
  // Before connecting: the source's output and the renderer's input stand alone.
  std::vector<GraphConnection> list;
  EXPECT_FALSE(ListGraphConnections(mGraph.Get(), list, true));
  std::vector<vek::MBString> lines = DescribeGraphConnections(mGraph.Get(), false);
  std::sort(lines.begin(), lines.end(), [](const vek::MBString& a, const vek::MBString& b) { return a.ToUTF8() < b.ToUTF8(); });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], vek::MBString(u"Cam (Capture)"));
  EXPECT_EQ(lines[1], vek::MBString(u"Screen (In)"));
  EXPECT_FALSE(IsFilterConnected(mSource.Get()));

  Connect();
  EXPECT_TRUE(IsFilterConnected(mRenderer.Get()));
  for (bool connectedOnly : {true, false}) {
    lines = DescribeGraphConnections(mGraph.Get(), connectedOnly);
    ASSERT_EQ(lines.size(), 1u) << connectedOnly;
    EXPECT_EQ(lines[0], vek::MBString(u"Cam (Capture) => Screen (In)"));
  }
}

TEST_F(GraphHelpers, PeersAreCollectedAndJoinedAgain) {
  Connect();
  std::vector<IPin*> upstream, downstream;
  ASSERT_TRUE(CollectPeerPins(mRenderer.Get(), upstream, downstream));
  ASSERT_EQ(upstream.size(), 1u);
  EXPECT_TRUE(downstream.empty());
  ASSERT_NE(upstream[0], nullptr);
  std::vector<IPin*> kept = upstream;  // the pins are released by the caller afterwards

  ComPtr<IPin> in;
  GetInputPin(mRenderer.Get(), 0, in.ReleaseAndGetAddressOf());
  ASSERT_EQ(mGraph->Disconnect(in.Get()), S_OK);
  ASSERT_EQ(mGraph->Disconnect(upstream[0]), S_OK);
  EXPECT_FALSE(IsFilterConnected(mRenderer.Get()));

  EXPECT_TRUE(ReconnectFilterPins(mGraph.Get(), mRenderer.Get(), upstream, downstream));
  EXPECT_TRUE(upstream.empty());
  EXPECT_TRUE(IsFilterConnected(mRenderer.Get()));
  ReleasePinList(kept);
  EXPECT_TRUE(kept.empty());

  // A pin without a list entry fails; a null entry is a pin left alone.
  std::vector<IPin*> none;
  EXPECT_FALSE(ReconnectFilterPins(mGraph.Get(), mRenderer.Get(), none, downstream));
  std::vector<IPin*> nullEntry{nullptr};
  EXPECT_TRUE(ReconnectFilterPins(mGraph.Get(), mRenderer.Get(), nullEntry, downstream));
  std::vector<IPin*> freed{nullptr};
  EXPECT_FALSE(ReconnectFilterPins(nullptr, mRenderer.Get(), freed, downstream));
  EXPECT_TRUE(freed.empty());
  EXPECT_FALSE(CollectPeerPins(nullptr, upstream, downstream));
}

TEST_F(GraphHelpers, ConnectionInfoDescribesThePeersFormat) {
  ComPtr<IPin> in;
  GetInputPin(mRenderer.Get(), 0, in.ReleaseAndGetAddressOf());
  PinConnectionInfo info;
  info.mWidth = 7;
  EXPECT_FALSE(GetPinConnectionInfo(in.Get(), info));
  EXPECT_EQ(info.mWidth, 0);  // cleared
  EXPECT_FALSE(GetPinConnectionInfo(nullptr, info));

  Connect();
  ASSERT_TRUE(GetPinConnectionInfo(in.Get(), info));
  EXPECT_TRUE(info.mConnected);
  EXPECT_TRUE(info.mHasVideoInfo);
  EXPECT_FALSE(info.mIsMpeg1 || info.mIsMpeg2);
  EXPECT_EQ(info.mWidth, 64);
  EXPECT_EQ(info.mHeight, 48);
  EXPECT_EQ(info.mAspectX, 16);  // the scripted second header form states 16:9
  EXPECT_EQ(info.mAspectY, 9);
  EXPECT_TRUE(info.mInterlaced);
  EXPECT_NEAR(info.mFrameDuration.GetSeconds(), 0.04, 1e-9);
  EXPECT_EQ(info.mUpstreamName, vek::MBString(u"Cam"));
}

TEST(GraphHelperFunctions, RunningObjectTableName) {
  EXPECT_EQ(GraphRotItemName(0x4D2), vek::MBString(u"FilterGraph 00000000  pid 000004d2"));
  platform::dshow::RegisterFilterGraph();
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstanceAs(platform::dshow::CLSID_FilterGraph, graph.ReleaseAndGetAddressOf()), S_OK);
  const uint32_t cookie = AddGraphToRot(graph.Get());
  ASSERT_NE(cookie, 0u);
  ComPtr<platform::dshow::IRunningObjectTable> table;
  ASSERT_EQ(platform::dshow::GetRunningObjectTable(0, table.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IMoniker> name;
  const vek::MBString item = GraphRotItemName(uint32_t(getpid()));
  ASSERT_EQ(platform::dshow::CreateItemMoniker(u"!", item.c_str(), name.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(table->IsRunning(name.Get()), S_OK);
  RemoveGraphFromRot(cookie);
  EXPECT_EQ(table->IsRunning(name.Get()), S_FALSE);
}

platform::dshow::CMediaType VideoType(const GUID& inFormatType, ULONG inFormatSize, int64_t inPerFrame) {
  platform::dshow::CMediaType type(&platform::ks::MEDIATYPE_Video);
  type.SetFormatType(&inFormatType);
  BYTE* block = type.AllocFormatBuffer(inFormatSize);
  platform::ks::VIDEOINFOHEADER2 info{};  // the common fields sit at the same places in both forms
  info.AvgTimePerFrame = inPerFrame;
  info.rcTarget = RECT{0, 0, 320, 240};
  std::memcpy(block, &info, std::min<size_t>(inFormatSize, sizeof info));
  return type;
}

TEST(GraphHelperFunctions, FrameRatesAndHeadersOfMediaTypes) {
  struct Case {
    GUID formatType;
    ULONG size;
    bool found;
  };
  const Case cases[] = {
      {platform::ks::FORMAT_VideoInfo, 88, true},   {platform::ks::FORMAT_VideoInfo, 87, false},
      {platform::ks::FORMAT_VideoInfo2, 112, true}, {platform::ks::FORMAT_VideoInfo2, 111, false},
      {platform::ks::FORMAT_MPEGVideo, 104, false},
  };
  for (const Case& c : cases) {
    const platform::dshow::CMediaType type = VideoType(c.formatType, c.size, 400000);
    const platform::ks::VIDEOINFOHEADER* info = nullptr;
    const platform::ks::VIDEOINFOHEADER2* info2 = nullptr;
    EXPECT_EQ(GetVideoInfoHeaders(&type, &info, &info2), c.found) << c.size;
    EXPECT_EQ(MediaTypeFrameRate(&type), c.found ? 25.0 : 0.0) << c.size;
    const RECT* target = MediaTypeTargetRect(&type);
    EXPECT_EQ(target != nullptr, c.found);
    if (target != nullptr) EXPECT_EQ(target->right, 320);
  }
  EXPECT_EQ(MediaTypeFrameRate(nullptr), 0.0);
  const platform::dshow::CMediaType unknownRate = VideoType(platform::ks::FORMAT_VideoInfo, 88, 0);
  EXPECT_EQ(MediaTypeFrameRate(&unknownRate), 0.0);
}

TEST(GraphHelperFunctions, DvdTimecodes) {
  struct Case {
    uint32_t flags;
    double rate;
  };
  // 1 h 2 min 3 s 12 frames: hours in the lowest byte.
  const uint32_t code = 1u | 2u << 8 | 3u << 16 | 12u << 24;
  const Case cases[] = {{0x1, 25.0}, {0x4, 30000.0 / 1001.0}, {0x0, 30.0}};
  for (const Case& c : cases) {
    vek::MediaPosition position;
    double rate = 0.0;
    DvdTimecodeToMediaPosition(code, c.flags, position, &rate);
    const double seconds = 3723.0 + 12.0 / c.rate;
    EXPECT_NEAR(rate, c.rate, 1e-9);
    EXPECT_NEAR(position.GetSeconds(), seconds, 1e-9);
    EXPECT_EQ(position.mFrame, int(std::lround(seconds * c.rate)));
  }
  vek::MediaPosition position;
  DvdTimecodeToMediaPosition(code, 0x1, position);
  EXPECT_NEAR(position.GetSeconds(), 3723.48, 1e-9);
  EXPECT_EQ(position.mFrame, 93087);
}

}  // namespace
}  // namespace lumora
