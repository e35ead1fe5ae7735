#include "vek/Diagnostics.h"
#include "vek/Thread.h"
#include "vek/VirtualCallback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vek;

namespace {

struct Target {
  int mCalls = 0;
  std::vector<std::string> mLog;
  void Touch() { ++mCalls; }
  bool Ready() { return mCalls > 0; }
  void Note(int inValue) { mLog.push_back("note " + std::to_string(inValue)); }
  void Pair(std::string inBound, int inArg) { mLog.push_back(inBound + "," + std::to_string(inArg)); }
};

std::vector<std::string> gFreeLog;
void FreeBound(int inValue) { gFreeLog.push_back("bound " + std::to_string(inValue)); }
void FreePair(unsigned inBound, int inArg) { gFreeLog.push_back(std::to_string(inBound) + "/" + std::to_string(inArg)); }
int gNoArgCalls = 0;
void FreeNoArg() { ++gNoArgCalls; }

}  // namespace

TEST(Callbacks, EachFormCallsItsTargetWithTheRightArguments) {
  Target target;
  gFreeLog.clear();
  NewMemberCallback(&target, &Target::Touch)->Invoke();
  EXPECT_EQ(target.mCalls, 1);
  EXPECT_TRUE(NewMemberCallback(&target, &Target::Ready)->Invoke());
  NewBoundMemberCallback(&target, &Target::Note, 7)->Invoke();
  NewMemberCallback1Arg(&target, &Target::Note)->Invoke(8);
  // The bound value comes before the call's argument.
  NewBoundMemberCallback1Arg(&target, &Target::Pair, std::string("b"))->Invoke(3);
  EXPECT_EQ(target.mLog, (std::vector<std::string> {"note 7", "note 8", "b,3"}));
  NewBoundCallback(&FreeBound, 5)->Invoke();
  NewBoundCallback1Arg(&FreePair, 9u)->Invoke(2);
  EXPECT_EQ(gFreeLog, (std::vector<std::string> {"bound 5", "9/2"}));
  gNoArgCalls = 0;
  NewCallbackNoArg(&FreeNoArg)->Invoke();
  EXPECT_EQ(gNoArgCalls, 1);
}

TEST(Callbacks, CloneCopiesTheBoundValueAndSharesTheTarget) {
  Target target;
  auto original = NewBoundMemberCallback1Arg(&target, &Target::Pair, std::string("x"));
  auto copy = original->Clone();
  ASSERT_TRUE(copy);
  original.reset();
  copy->Invoke(1);
  EXPECT_EQ(target.mLog, (std::vector<std::string> {"x,1"}));
  auto counter = NewMemberCallback(&target, &Target::Touch);
  auto counterCopy = counter->Clone();
  counter->Invoke();
  counterCopy->Invoke();
  EXPECT_EQ(target.mCalls, 2);
}

TEST(CallbacksDeathTest, MissingTargetAssertsOnInvokeNotOnCreate) {
  auto callback = NewMemberCallback<Target, void>(nullptr, &Target::Touch);
  ASSERT_TRUE(callback);  // creation is fine
  EXPECT_EXIT(callback->Invoke(), ::testing::ExitedWithCode(kAssertionExitCode), "obj && func\nvek/VirtualCallback");
  auto free = NewBoundCallback<void, int, int>(nullptr, 1);
  EXPECT_EXIT(free->Invoke(), ::testing::ExitedWithCode(kAssertionExitCode), "mFunc != 0");
  auto noArg = NewCallbackNoArg<void>(nullptr);
  EXPECT_EXIT(noArg->Invoke(), ::testing::ExitedWithCode(kAssertionExitCode), "func\nvek/VirtualCallback");
}

TEST(Callbacks, HandingOverEmptiesTheCallersPointerEvenWhenTheOperationFails) {
  Target target;
  auto body = NewMemberCallback(&target, &Target::Touch);
  {
    Thread thread(Thread::kInfinite);
    EXPECT_TRUE(thread.Start(std::move(body)));
    EXPECT_TRUE(thread.Wait(5000));
  }
  EXPECT_FALSE(body);
  EXPECT_EQ(target.mCalls, 1);
}
