#include "tests/support/ScopedMachineRoot.h"
#include "tests/unit_webcam_service/sources/ScriptedSource.h"
#include "unit_webcam_service/sources/FrameSourceDelegate.h"

#include <gtest/gtest.h>

namespace lumora::testing {
namespace {

struct Watcher {
  FrameSource* source = nullptr;
  std::vector<int> seen;
  void OnState() { seen.push_back(source->GetState()); }
};

class FrameSourceDelegateTest : public ::testing::Test {
protected:
  void SetUp() override { ScriptedSource::RegisterAll(); }
  void TearDown() override { ScriptedSource::UnregisterAll(); }

  std::unique_ptr<FrameSourceDelegate> Make(const char* inRecords) {
    vek::Variant records;
    EXPECT_TRUE(records.FromText(inRecords, nullptr));
    auto delegate = std::make_unique<FrameSourceDelegate>(SourceURI(vek::Path(vek::MBString("/m/clip.avi")), records));
    mWatcher.source = delegate.get();
    delegate->SetObserver(vek::NewMemberCallback(&mWatcher, &Watcher::OnState));
    return delegate;
  }
  ScriptedSource* Candidate(size_t inIndex) {
    auto& created = ScriptedSource::Created();
    return inIndex < created.size() ? created[inIndex] : nullptr;
  }

  vek::testing::ScopedMachineRoot mRoot;
  Watcher mWatcher;
};

TEST_F(FrameSourceDelegateTest, TheMoreSevereErrorWinsAfterItsPriorityIsApplied) {
  auto delegate = Make("[{\"frame-source\" = \"DirectShow\", \"error-priority\" = 0},"
                       " {\"frame-source\" = \"MediaFoundation\", \"error-priority\" = 5}]");
  EXPECT_EQ(delegate->GetState(), kSourceStarting);
  ASSERT_NE(Candidate(0), nullptr);
  EXPECT_EQ(Candidate(0)->mClass, "DirectShow");
  Candidate(0)->Fail(0x40370101);  // shut down, reports 6, the next run starts
  ASSERT_NE(Candidate(1), nullptr);
  EXPECT_EQ(Candidate(0)->GetState(), kSourceStopped);
  EXPECT_EQ(Candidate(1)->mClass, "MediaFoundation");
  Candidate(1)->Fail(0x40370202);
  vek::Status status;
  EXPECT_EQ(delegate->GetState(&status), kSourceFailed);
  EXPECT_EQ(status.GetCode(), 0x40370202u);
  EXPECT_EQ(mWatcher.seen.back(), kSourceFailed);
}

TEST_F(FrameSourceDelegateTest, EqualPrioritiesKeepTheFirstError) {
  auto delegate = Make("[{\"frame-source\" = \"DirectShow\"}, {\"frame-source\" = \"MediaFoundation\"}]");
  Candidate(0)->Fail(0x40370101);
  Candidate(1)->Fail(0x40370202);
  vek::Status status;
  EXPECT_EQ(delegate->GetState(&status), kSourceFailed);
  EXPECT_EQ(status.GetCode(), 0x40370101u);
}

TEST_F(FrameSourceDelegateTest, RecordsOfOneClassMakeOneCandidateAndTheRunningOneIsForwarded) {
  auto delegate = Make("[{\"frame-source\" = \"DirectShow\", \"description\" = \"first\"}, {\"frame-source\" = \"DirectShow\"},"
                       " {\"frame-source\" = \"Photo\", \"description\" = \"photo\"}]");
  ASSERT_EQ(ScriptedSource::Created().size(), 1u);
  EXPECT_EQ(Candidate(0)->GetOptionRecords().GetCount(), 2);
  // Nothing is forwarded yet.
  EXPECT_EQ(delegate->GetPath().GetText().GetUTF8(), "");
  EXPECT_EQ(delegate->GetLatestFrameNumber(), 0);
  EXPECT_EQ(delegate->GetProperty(0x1234).GetType(), vek::Variant::kInvalid);
  EXPECT_EQ(delegate->AsAnimatedSource(), nullptr);

  Candidate(0)->Fail(1);
  ASSERT_EQ(ScriptedSource::Created().size(), 2u);
  ScriptedSource* photo = Candidate(1);
  EXPECT_EQ(photo->mClass, "Photo");
  photo->mFrameNumber = 12;
  photo->SetState(kSourceRunning);
  EXPECT_EQ(delegate->GetState(), kSourceRunning);
  EXPECT_EQ(delegate->GetLatestFrameNumber(), 12);
  EXPECT_EQ(delegate->GetDescription().GetUTF8(), "photo");
  EXPECT_EQ(delegate->GetPath().GetText(), photo->GetPath().GetText());
  EXPECT_NE(delegate->AsAnimatedSource(), nullptr);
  EXPECT_TRUE(delegate->SetProperty(0x1234, vek::Variant(3)));
  EXPECT_EQ(photo->GetProperty(0x1234).AsInt(), 3);

  delegate->Shutdown();
  EXPECT_EQ(delegate->GetState(), kSourceStopped);
  EXPECT_EQ(mWatcher.seen, (std::vector<int>{kSourceRunning, kSourceStopping, kSourceStopped}));
}

TEST_F(FrameSourceDelegateTest, ShutdownWhileTheFirstCandidateStartsTriesNothingElse) {
  auto delegate = Make("[{\"frame-source\" = \"DirectShow\"}, {\"frame-source\" = \"Photo\"}]");
  ScriptedSource* first = Candidate(0);
  first->mDeferShutdown = true;
  first->SetState(kSourceStarting);
  delegate->Shutdown();
  EXPECT_EQ(first->mShutdowns, 1);
  first->SetState(kSourceStopped);
  EXPECT_EQ(delegate->GetState(), kSourceStopped);
  EXPECT_EQ(ScriptedSource::Created().size(), 1u);
  EXPECT_EQ(mWatcher.seen.back(), kSourceStopped);
}

TEST_F(FrameSourceDelegateTest, NoCandidateAtAllFailsBeforeTheConstructorReturns) {
  ScriptedSource::UnregisterAll();
  auto delegate = Make("[{\"frame-source\" = \"DirectShow\"}, {\"frame-source\" = \"Photo\"}]");
  EXPECT_EQ(delegate->GetState(), kSourceFailed);
  delegate->Shutdown();
  EXPECT_EQ(delegate->GetState(), kSourceStopped);
}

TEST_F(FrameSourceDelegateTest, AFrameCallbackSetEarlyReachesTheSourceThatRuns) {
  struct Hits {
    int count = 0;
    void Hit() { ++count; }
  } hits;
  auto delegate = Make("[{\"frame-source\" = \"DirectShow\"}, {\"frame-source\" = \"Photo\"}]");
  delegate->SetFrameCallback(vek::NewMemberCallback(&hits, &Hits::Hit));
  Candidate(0)->SetState(kSourceRunning);
  Candidate(0)->InvokeFrameCallback();
  EXPECT_EQ(hits.count, 1);
}

}  // namespace
}  // namespace lumora::testing
