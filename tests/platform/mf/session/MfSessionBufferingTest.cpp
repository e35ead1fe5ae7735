#include "tests/platform/mf/session/SessionFixture.h"

#include <fstream>

#include "tests/support/FileContents.h"
#include "tests/support/LoopbackHttpServer.h"

using namespace mfsession;

namespace {

int BufferProgress(IMFMediaSession* inSession) {
  ComPtr<IPropertyStore> statistics;
  if (FAILED(MFGetService(inSession, MFNETSOURCE_STATISTICS_SERVICE, IidOf<IPropertyStore>,
                          statistics.ReleaseAndGetVoidAddress())))
    return -1;
  PROPVARIANT value;
  PropVariantInit(&value);
  const PROPERTYKEY key{MFNETSOURCE_STATISTICS, MFNETSOURCE_BUFFERPROGRESS_ID};
  if (FAILED(statistics->GetValue(key, &value)) || value.vt != VT_I4) return -2;
  return value.lVal;
}

TEST_F(MfMediaSession, NetworkSourceBuffersBeforeItPlays) {
  // The server sends all of the movie but its last byte and stalls until the test lets it go:
  // however slowly the session runs, it is still buffering, below 100 percent, when it is asked.
  const std::string body = vek::testing::ReadFileContents(sGrey);
  vek::testing::LoopbackHttpServer server;
  vek::testing::LoopbackHttpServer::Response response{200, body, "Content-Type: video/x-msvideo\r\n"};
  response.mHoldAfter = body.size() - 1;
  server.Answer("/grey.avi", response);
  OpenWithSink(server.Url("/grey.avi"));
  ASSERT_EQ(S_OK, Next(MESessionTopologyStatus).mStatus);
  const PROPVARIANT current = Current();
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &current));
  const int started = mEvents->WaitFor(MEBufferingStarted);
  ASSERT_GE(started, 0);
  const int progress = BufferProgress(mSession.Get());
  EXPECT_GE(progress, 0);
  EXPECT_LT(progress, 100);
  for (const SessionEvents::Event& event : mEvents->All()) EXPECT_NE(MEBufferingStopped, event.mType);
  server.ReleaseHeld();
  const int stopped = mEvents->WaitFor(MEBufferingStopped, static_cast<size_t>(started));
  ASSERT_GT(stopped, started);
  EXPECT_EQ(100, BufferProgress(mSession.Get()));
  mSeen = static_cast<size_t>(stopped);
  EXPECT_EQ(S_OK, Next(MESessionEnded).mStatus);
  EXPECT_EQ(10u, mStream->Samples().size());
}

}  // namespace
