// The Windows Media source's COM objects: what each answers to, reference counts from zero, the
// sample buffer's lengths and properties, the file stream over files, folders, pipes and devices,
// the callback before and after it is detached (also while the reader's threads call it), and all
// three with the real reader: a movie read through the stream and decoded into the buffers.
#include "platform/com/ComPtr.h"
#include "platform/wm/WMInterfaces.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/WmvMovie.h"
#include "unit_webcam_service/win/WMSBuffer.h"
#include "unit_webcam_service/win/WMSErrorCodes.h"
#include "unit_webcam_service/win/WMSReaderCallback.h"
#include "unit_webcam_service/win/WMSStream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <dirent.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace lumora {
namespace {

using namespace platform::com;
using namespace platform::wm;

// Open descriptors of the process.
int OpenDescriptors() {
  int count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (readdir(folder) != nullptr) ++count;
    closedir(folder);
  }
  return count;
}

// A client that records what reaches it and hands out buffers of an allocator.
class RecordingClient final : public WMSReaderClient {
public:
  explicit RecordingClient(vek::SmartAllocator* inAllocator = nullptr) : mAllocator(inAllocator) {}

  void OnStatus(WMT_STATUS inStatus, HRESULT inResult, void* inContext) override {
    std::lock_guard lock(mMutex);
    mStatuses.push_back({inStatus, inResult, inContext});
    mChanged.notify_all();
  }
  void OnSample(DWORD inOutput, QWORD inTime, QWORD, DWORD, INSSBuffer* inSample, void* inContext) override {
    ++mSampleCalls;
    std::lock_guard lock(mMutex);
    BYTE* bytes = nullptr;
    DWORD length = 0;
    inSample->GetBufferAndLength(&bytes, &length);
    // The block goes back to the allocator with the sample: its frame is read now.
    const int index = mWidth > 0 ? vek::testing::ReadPaintedIndexLuma(bytes, mWidth, mWidth) : -1;
    mSamples.push_back({inOutput, inTime, inContext, bytes, length, index});
    mChanged.notify_all();
  }
  HRESULT AllocateForOutput(DWORD inSize, INSSBuffer** outBuffer) override {
    std::lock_guard lock(mMutex);
    mAllocations.push_back(inSize);
    if (outBuffer == nullptr) return E_POINTER;
    if (mAllocator == nullptr) return E_OUTOFMEMORY;
    auto* data = static_cast<BYTE*>(mAllocator->Alloc(inSize));
    if (data == nullptr) return E_OUTOFMEMORY;
    auto* buffer = new WMSBuffer(data, inSize, mAllocator);
    buffer->QueryInterface(INSSBuffer::kIid, reinterpret_cast<void**>(outBuffer));
    mHandedOut.push_back(data);
    return S_OK;
  }

  struct Status {
    WMT_STATUS mStatus;
    HRESULT mResult;
    void* mContext;
  };
  struct Sample {
    DWORD mOutput;
    QWORD mTime;
    void* mContext;
    BYTE* mBytes;
    DWORD mLength;
    int mIndex;  // the painted frame index, when the width is known
  };

  bool WaitFor(const std::function<bool()>& inTest) {
    std::unique_lock lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(30), inTest);
  }
  bool HasStatus(WMT_STATUS inStatus) {
    for (const Status& status : mStatuses)
      if (status.mStatus == inStatus) return true;
    return false;
  }

  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<Status> mStatuses;
  std::vector<Sample> mSamples;
  std::vector<DWORD> mAllocations;
  std::vector<BYTE*> mHandedOut;
  std::atomic<int> mSampleCalls{0};
  vek::SmartAllocator* mAllocator;
  int mWidth = 0;  // of the movie's frames (YV12: the luma rows come first)
};

// An object made with a count of 0, taken once; QueryInterface for the identifiers of the table.
template <typename Object>
void ExpectAnswers(Object* inObject, const std::vector<IID>& inAnswered, const std::vector<IID>& inRefused) {
  EXPECT_EQ(inObject->AddRef(), 1u);
  for (const IID& iid : inAnswered) {
    void* out = nullptr;
    EXPECT_EQ(inObject->QueryInterface(iid, &out), S_OK) << GuidToString(iid);
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u);
  }
  for (const IID& iid : inRefused) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(inObject->QueryInterface(iid, &out), E_NOINTERFACE) << GuidToString(iid);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(inObject->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(inObject->Release(), 0u);
}

TEST(WMSObjectsTest, EachAnswersItsOwnInterfacesOnlyAndCountsFromZero) {
  RecordingClient client;
  ExpectAnswers(new WMSReaderCallback(&client), {IWMReaderCallback::kIid, IWMReaderCallbackAdvanced::kIid},
                {IID_IUnknown, IWMStatusCallback::kIid, INSSBuffer::kIid});
  vek::SmartAllocator* allocator = vek::SmartAllocator::Create(10, 0, 0);
  ExpectAnswers(new WMSBuffer(static_cast<BYTE*>(allocator->Alloc(64)), 64, allocator),
                {INSSBuffer::kIid, INSSBuffer3::kIid}, {IID_IUnknown, INSSBuffer2::kIid, IStream::kIid});
  // The last release gave the block back.
  EXPECT_EQ(allocator->GetIdleCount(), 1);
  allocator->Release();
  ExpectAnswers(new WMSStream, {IStream::kIid}, {IID_IUnknown, ISequentialStream::kIid, INSSBuffer::kIid});
}

TEST(WMSObjectsTest, BufferKeepsItsLengthsAndPropertiesBySize) {
  BYTE bytes[16] = {};
  ComPtr<WMSBuffer> buffer(new WMSBuffer(bytes, 16, nullptr));
  DWORD length = 0;
  ASSERT_EQ(buffer->GetMaxLength(&length), S_OK);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(buffer->SetLength(17), E_INVALIDARG);
  EXPECT_EQ(buffer->SetLength(16), S_OK);
  EXPECT_EQ(buffer->SetLength(10), S_OK);
  BYTE* data = nullptr;
  ASSERT_EQ(buffer->GetBufferAndLength(&data, &length), S_OK);
  EXPECT_EQ(data, bytes);
  EXPECT_EQ(length, 10u);
  ASSERT_EQ(buffer->GetLength(&length), S_OK);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(buffer->GetMaxLength(&length), S_OK);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(buffer->GetBuffer(nullptr), E_POINTER);
  EXPECT_EQ(buffer->GetLength(nullptr), E_POINTER);
  EXPECT_EQ(buffer->GetBufferAndLength(&data, nullptr), E_POINTER);
  EXPECT_EQ(buffer->GetSampleProperties(0, nullptr), E_NOTIMPL);
  EXPECT_EQ(buffer->SetSampleProperties(0, nullptr), E_NOTIMPL);

  // The pixel aspect: missing until set; then the size decides.
  BYTE aspect[2] = {};
  DWORD size = 2;
  EXPECT_EQ(buffer->GetProperty(WM_SampleExtensionGUID_PixelAspectRatio, aspect, &size), NS_E_UNSUPPORTED_PROPERTY);
  EXPECT_EQ(buffer->GetProperty(WM_SampleExtensionGUID_PixelAspectRatio, aspect, nullptr), E_POINTER);
  BYTE fourThirds[2] = {4, 3};
  ASSERT_EQ(buffer->SetProperty(WM_SampleExtensionGUID_PixelAspectRatio, fourThirds, 2), S_OK);
  size = 1;
  EXPECT_EQ(buffer->GetProperty(WM_SampleExtensionGUID_PixelAspectRatio, aspect, &size), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 2u);
  size = 0;
  EXPECT_EQ(buffer->GetProperty(WM_SampleExtensionGUID_PixelAspectRatio, nullptr, &size), S_OK);
  EXPECT_EQ(size, 2u);
  size = 8;
  ASSERT_EQ(buffer->GetProperty(WM_SampleExtensionGUID_PixelAspectRatio, aspect, &size), S_OK);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(aspect[0], 4);
  EXPECT_EQ(aspect[1], 3);
  // Set empty reads as missing.
  ASSERT_EQ(buffer->SetProperty(WM_SampleExtensionGUID_PixelAspectRatio, nullptr, 0), S_OK);
  EXPECT_EQ(buffer->GetProperty(WM_SampleExtensionGUID_PixelAspectRatio, aspect, &size), NS_E_UNSUPPORTED_PROPERTY);
  EXPECT_EQ(buffer->SetProperty(WM_SampleExtensionGUID_PixelAspectRatio, nullptr, 2), E_POINTER);
}

class WMSStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    mPath = mFolder.File("movie.wmv");
    std::ofstream file(mPath, std::ios::binary);
    for (int i = 0; i < 1000; ++i) file.put(char(i % 251));
  }

  // A stream opened on the path, with the one reference.
  static ComPtr<WMSStream> Opened(const std::string& inPath) {
    ComPtr<WMSStream> stream(new WMSStream);
    stream->Open(vek::Path(vek::MBString(inPath)));
    return stream;
  }

  vek::testing::ScopedTempFolder mFolder;
  std::string mPath;
};

TEST_F(WMSStreamTest, ReadsSeeksAndDescribesTheFile) {
  ComPtr<WMSStream> stream = Opened(mPath);
  ASSERT_TRUE(stream->GetStatus().IsOK());
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.type, STGTY_STREAM);
  EXPECT_EQ(stat.cbSize, 1000u);
  EXPECT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), E_INVALIDARG);
  EXPECT_EQ(stream->Stat(nullptr, STATFLAG_NONAME), E_INVALIDARG);

  uint8_t bytes[16] = {};
  ULONG read = 0;
  ASSERT_EQ(stream->Read(bytes, 10, &read), S_OK);
  EXPECT_EQ(read, 10u);
  EXPECT_EQ(bytes[9], 9);
  ULONGLONG position = 0;
  ASSERT_EQ(stream->Seek(5, STREAM_SEEK_CUR, &position), S_OK);
  EXPECT_EQ(position, 15u);
  ASSERT_EQ(stream->Read(bytes, 1, nullptr), S_OK);
  EXPECT_EQ(bytes[0], 15);
  ASSERT_EQ(stream->Seek(500, STREAM_SEEK_SET, &position), S_OK);
  ASSERT_EQ(stream->Read(bytes, 2, &read), S_OK);
  EXPECT_EQ(bytes[0], 500 % 251);
  // At the end: the size, then nothing more to read.
  ASSERT_EQ(stream->Seek(0, STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position, 1000u);
  read = 7;
  EXPECT_EQ(stream->Read(bytes, 16, &read), S_OK);
  EXPECT_EQ(read, 0u);
  ASSERT_EQ(stream->Seek(-4, STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(stream->Read(bytes, 16, &read), S_OK);
  EXPECT_EQ(read, 4u);

  EXPECT_EQ(stream->Seek(0, 3, &position), E_INVALIDARG);
  EXPECT_EQ(stream->Seek(-1, STREAM_SEEK_SET, &position), E_FAIL);
  EXPECT_EQ(stream->Seek(INT64_MAX, STREAM_SEEK_END, &position), E_FAIL);
  // A failed seek leaves the reader where it was.
  ASSERT_EQ(stream->Seek(0, STREAM_SEEK_CUR, &position), S_OK);
  EXPECT_EQ(position, 1000u);

  ULONGLONG copied = 0;
  EXPECT_EQ(stream->Write(bytes, 1, nullptr), E_NOTIMPL);
  EXPECT_EQ(stream->SetSize(0), E_NOTIMPL);
  EXPECT_EQ(stream->CopyTo(stream.Get(), 1, &copied, &copied), E_NOTIMPL);
  EXPECT_EQ(stream->Commit(0), E_NOTIMPL);
  EXPECT_EQ(stream->Revert(), E_NOTIMPL);
  EXPECT_EQ(stream->LockRegion(0, 1, 0), E_NOTIMPL);
  EXPECT_EQ(stream->UnlockRegion(0, 1, 0), E_NOTIMPL);
  IStream* clone = nullptr;
  EXPECT_EQ(stream->Clone(&clone), E_NOTIMPL);
}

TEST_F(WMSStreamTest, OnlyRegularFilesOpenAndTheOthersAnswerUnexpected) {
  const std::string pipe = mFolder.File("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    std::string mPath;
    uint32_t mCode;
  };
  const Case cases[] = {
      {mFolder.Path(), ecWMSStreamOpen},
      {mFolder.File("missing.wmv"), ecWMSStreamOpen},
      {pipe, ecWMSStreamType},  // not waited on for a writer
      {"/dev/null", ecWMSStreamType},
  };
  for (const Case& c : cases) {
    ComPtr<WMSStream> stream = Opened(c.mPath);
    EXPECT_EQ(stream->GetStatus().GetCode(), c.mCode) << c.mPath;
    uint8_t byte = 0;
    ULONG read = 0;
    ULONGLONG position = 0;
    STATSTG stat{};
    EXPECT_EQ(stream->Read(&byte, 1, &read), E_UNEXPECTED) << c.mPath;
    EXPECT_EQ(stream->Seek(0, STREAM_SEEK_SET, &position), E_UNEXPECTED);
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), E_UNEXPECTED);
  }
}

TEST_F(WMSStreamTest, LastReleaseClosesTheFile) {
  const int before = OpenDescriptors();
  {
    ComPtr<WMSStream> stream = Opened(mPath);
    ASSERT_TRUE(stream->GetStatus().IsOK());
    EXPECT_EQ(OpenDescriptors(), before + 1);
    // Opening again lets the first file go.
    stream->Open(vek::Path(vek::MBString(mPath)));
    EXPECT_EQ(OpenDescriptors(), before + 1);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  { ComPtr<WMSStream> refused = Opened("/dev/null"); }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(WMSReaderCallbackTest, ForwardsToItsClientUntilDetached) {
  RecordingClient client;
  ComPtr<WMSReaderCallback> callback(new WMSReaderCallback(&client));
  int context = 0;
  EXPECT_EQ(callback->OnStatus(WMT_STARTED, S_FALSE, WMT_TYPE_DWORD, nullptr, &context), S_OK);
  BYTE bytes[4] = {};
  ComPtr<WMSBuffer> sample(new WMSBuffer(bytes, 4, nullptr));
  EXPECT_EQ(callback->OnSample(1, 2000, 300, WM_SF_CLEANPOINT, sample.Get(), &context), S_OK);
  INSSBuffer* buffer = nullptr;
  EXPECT_EQ(callback->AllocateForOutput(0, 64, &buffer, nullptr), E_OUTOFMEMORY);  // the client has no allocator
  EXPECT_EQ(callback->AllocateForOutput(0, 64, nullptr, nullptr), E_POINTER);
  ASSERT_EQ(client.mStatuses.size(), 1u);
  EXPECT_EQ(client.mStatuses[0].mStatus, WMT_STARTED);
  EXPECT_EQ(client.mStatuses[0].mResult, S_FALSE);
  EXPECT_EQ(client.mStatuses[0].mContext, &context);
  ASSERT_EQ(client.mSamples.size(), 1u);
  EXPECT_EQ(client.mSamples[0].mOutput, 1u);
  EXPECT_EQ(client.mSamples[0].mTime, 2000u);
  EXPECT_EQ(client.mSamples[0].mBytes, bytes);
  EXPECT_EQ(client.mAllocations, std::vector<DWORD>({64, 64}));

  EXPECT_EQ(callback->OnStreamSample(1, 0, 0, 0, sample.Get(), nullptr), E_NOTIMPL);
  EXPECT_EQ(callback->OnTime(0, nullptr), E_NOTIMPL);
  EXPECT_EQ(callback->OnStreamSelection(0, nullptr, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(callback->OnOutputPropsChanged(0, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(callback->AllocateForStream(1, 64, &buffer, nullptr), E_NOTIMPL);

  callback->Detach();
  EXPECT_EQ(callback->OnStatus(WMT_CLOSED, S_OK, WMT_TYPE_DWORD, nullptr, nullptr), S_OK);
  EXPECT_EQ(callback->OnSample(1, 0, 0, 0, sample.Get(), nullptr), S_OK);
  EXPECT_EQ(callback->AllocateForOutput(0, 64, &buffer, nullptr), E_FAIL);
  EXPECT_EQ(client.mStatuses.size(), 1u);
  EXPECT_EQ(client.mSamples.size(), 1u);
  EXPECT_EQ(client.mAllocations.size(), 2u);
}

TEST(WMSReaderCallbackTest, NothingReachesTheClientOnceDetachReturns) {
  RecordingClient client;
  ComPtr<WMSReaderCallback> callback(new WMSReaderCallback(&client));
  BYTE bytes[4] = {};
  ComPtr<WMSBuffer> sample(new WMSBuffer(bytes, 4, nullptr));
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      while (!stop) callback->OnSample(0, 0, 0, 0, sample.Get(), nullptr);
    });
  }
  while (client.mSampleCalls < 100) std::this_thread::yield();
  callback->Detach();
  const int atDetach = client.mSampleCalls;
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  stop = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(client.mSampleCalls, atDetach);
}

TEST(WMSReaderObjectsTest, ReaderReadsTheMovieThroughTheStreamIntoOurBuffers) {
  vek::testing::ScopedTempFolder folder;
  const std::string path = folder.File("index.wmv");
  vek::testing::WmvMovieOptions options;
  options.mFrames = 20;
  ASSERT_TRUE(vek::testing::WriteWmvMovie(path, options));

  vek::SmartAllocator* allocator = vek::SmartAllocator::Create(10, 0, 0);
  {
    RecordingClient client(allocator);
    client.mWidth = options.mWidth;
    ComPtr<WMSReaderCallback> callback(new WMSReaderCallback(&client));
    ComPtr<WMSStream> stream(new WMSStream);
    stream->Open(vek::Path(vek::MBString(path)));
    ASSERT_TRUE(stream->GetStatus().IsOK());

    ComPtr<IWMReader> reader;
    ASSERT_EQ(WMCreateReader(nullptr, WMT_RIGHT_PLAYBACK, reader.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IWMReaderAdvanced2> advanced;
    ASSERT_EQ(reader.As(advanced), S_OK);
    ASSERT_EQ(advanced->OpenStream(stream.Get(), callback.Get(), nullptr), S_OK);
    ASSERT_TRUE(client.WaitFor([&] { return client.HasStatus(WMT_OPENED); }));
    EXPECT_EQ(client.mStatuses.front().mResult, S_OK);
    ASSERT_EQ(advanced->SetAllocateForOutput(0, TRUE), S_OK);

    int context = 7;
    ASSERT_EQ(reader->Start(0, 0, 20.0f, &context), S_OK);
    ASSERT_TRUE(client.WaitFor([&] { return client.mSamples.size() >= 20; }));
    {
      std::lock_guard lock(client.mMutex);
      for (size_t i = 0; i < client.mSamples.size(); ++i) {
        const RecordingClient::Sample& sample = client.mSamples[i];
        EXPECT_EQ(sample.mContext, &context);
        // Every sample was decoded into one of the blocks handed out, and shows its own frame.
        EXPECT_NE(std::find(client.mHandedOut.begin(), client.mHandedOut.end(), sample.mBytes), client.mHandedOut.end());
        EXPECT_EQ(sample.mIndex, int(i));
      }
    }
    ASSERT_EQ(reader->Close(), S_OK);
    ASSERT_TRUE(client.WaitFor([&] { return client.HasStatus(WMT_CLOSED); }));
    callback->Detach();
  }
  // Every block came back with its buffer's last release.
  EXPECT_EQ(allocator->GetIdleCount(), allocator->GetBufferCount());
  allocator->Release();
}

}  // namespace
}  // namespace lumora
