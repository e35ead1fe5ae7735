// Writing frame sequences: the producer only copies views into the queue; encoder threads encode
// them and one writer thread appends them in queue order.
#include "unit_webcam_service/sources/FrameSequenceImpl.h"

#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/sources/FrameSequenceBytes.h"

#include "vek/FileUtilities.h"
#include "vek/VirtualCallback.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace lumora {

namespace {

constexpr int32_t kRawImageFormat = 8;
// Threads are the caller's to choose, within what a process can sensibly start.
constexpr int32_t kMaxThreadCount = 64;

}  // namespace

FrameSequenceImpl::~FrameSequenceImpl() {
  while (!StopWorkers()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::lock_guard<std::mutex> lock(mFileLock);
  if (mFile && !mRead) {
    WriteIndex();
    RewriteDescription();
  }
  CloseFile();
  // Views still held elsewhere keep the allocator alive until they go.
  if (mViewBuffers) mViewBuffers->Release();
}

void FrameSequenceImpl::SetFirst(int32_t inFirst) {
  if (!mRead) mFirst = inFirst;
}

void FrameSequenceImpl::SetFrameRate(double inRate) {
  if (!mRead) mFrameRate = inRate;
}

void FrameSequenceImpl::SetLayout(const vek::gfx::StereoLayout& inLayout) {
  if (!mRead) mLayout = inLayout;
}

void FrameSequenceImpl::AddStream(int32_t inBufferType, const vek::MBString& inName) {
  if (mRead) return;
  FrameSequenceStream stream;
  stream.mBufferType = inBufferType;
  if (inName.IsEmpty()) {
    stream.mName.Format("#%d", int(mStreams.size()));
    mHasInternalStreams = true;
  } else {
    stream.mName = inName;
    stream.mExternal = inName.GetUTF8().rfind('#', 0) != 0;
  }
  mStreams.push_back(std::move(stream));
}

void FrameSequenceImpl::SetMemoryLimit(uint64_t inBytes) {
  if (!mRead) mQueue.SetMemoryLimit(inBytes);
}

bool FrameSequenceImpl::IsOverMemoryLimit() const { return mQueue.IsOverMemoryLimit(); }

void FrameSequenceImpl::SetThreadCount(int32_t inCount) {
  // Without an encoder nothing would ever be written.
  if (!mRead) mThreadCount = std::clamp(inCount, 1, kMaxThreadCount);
}

bool FrameSequenceImpl::WaitForQueue(double inSeconds) { return mQueue.WaitUntilEmpty(inSeconds); }

bool FrameSequenceImpl::WriteFrame(int32_t inFrame, const std::vector<vek::gfx::Image>& inViews, double inTime) {
  if (mRead || inViews.size() != mStreams.size()) return false;
  auto frame = std::make_unique<QueuedFrame>();
  frame->mFrame = inFrame;
  frame->mTime = inTime;
  frame->mViews.resize(inViews.size());
  for (size_t i = 0; i < inViews.size(); ++i) {
    if (!inViews[i].IsValid()) continue;
    frame->mViews[i] = inViews[i];
    frame->mViews[i].CompactCopy(inViews[i].GetData(), vek::gfx::ImageDataKind_Smart, mViewBuffers);
  }
  mCount = inFrame + 1;
  if (!EnsureOpen()) return false;
  StartWorkers();
  return mQueue.Push(frame.release());
}

bool FrameSequenceImpl::EnsureOpen() {
  if (!mHasInternalStreams) {
    vek::Variant header;
    ToHeader(header);
    return header.SaveFile(mPath.mPath);
  }
  // The writer holds the file's lock while the disk takes a record: once open, do not wait for it.
  if (mWriting.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(mFileLock);
  if (mFile) return true;
  mFile = mPath.mPath.Open("wb");
  if (!mFile) return false;
  if (!WriteDescription()) {
    CloseFile();
    return false;
  }
  mWriting.store(true, std::memory_order_release);
  return true;
}

bool FrameSequenceImpl::SerialiseDescription(std::vector<uint8_t>& outBytes) const {
  vek::Variant description;
  ToHeader(description);
  char* data = nullptr;
  size_t size = 0;
  FILE* memory = open_memstream(&data, &size);
  if (!memory) return false;
  const bool saved = description.SaveContainer(memory, "unknown", 1, "", nullptr);
  const bool closed = std::fclose(memory) == 0;
  if (saved && closed && data) outBytes.assign(data, data + size);
  std::free(data);
  return saved && closed;
}

bool FrameSequenceImpl::WriteDescription() {
  std::vector<uint8_t> description;
  if (!SerialiseDescription(description)) return false;
  const int64_t end = kHeaderSize + int64_t(description.size());
  uint64_t dataOffset = kFirstDataOffset;
  while (dataOffset < uint64_t(end)) dataOffset *= 2;
  std::vector<uint8_t> bytes(kMagic, kMagic + 4);
  bytes::PutInt32(bytes, kVersion);
  bytes::PutUInt64(bytes, dataOffset);
  bytes.insert(bytes.end(), description.begin(), description.end());
  bytes.resize(size_t(dataOffset), 0);
  if (fseeko(mFile, 0, SEEK_SET) != 0 || std::fwrite(bytes.data(), 1, bytes.size(), mFile) != bytes.size() ||
      ftello(mFile) != off_t(dataOffset)) {
    return false;
  }
  mDataOffset = dataOffset;
  mDataEnd = int64_t(dataOffset);
  return true;
}

// ---- workers ----

void FrameSequenceImpl::StartWorkers() {
  std::lock_guard<std::mutex> lock(mLock);
  if (!mThreads.empty()) return;
  for (int32_t i = 0; i <= mThreadCount; ++i) {
    const bool writer = i == mThreadCount;
    auto thread = std::make_unique<vek::Thread>(vek::Thread::kInfinite);
    mActiveThreads += 1;
    if (!thread->Start(std::make_unique<vek::BoundMemberCallback<FrameSequenceImpl, bool, void>>(
                           this, &FrameSequenceImpl::WorkerMain, writer),
                       vek::Thread::kNormal)) {
      mActiveThreads -= 1;
    }
    mThreads.push_back(std::move(thread));
  }
}

void FrameSequenceImpl::WorkerMain(bool inWriter) {
  if (inWriter) WriterLoop();
  else EncoderLoop();
  std::lock_guard<std::mutex> lock(mLock);
  mActiveThreads -= 1;
}

bool FrameSequenceImpl::StopWorkers() {
  std::lock_guard<std::mutex> lock(mLock);
  if (mActiveThreads == 0) {
    // Every body has returned; the thread objects only wait for their ends.
    mThreads.clear();
    return true;
  }
  mStop = true;
  mQueue.Abort();
  return false;
}

void FrameSequenceImpl::EncoderLoop() {
  while (!mStop) {
    QueuedFrame* frame = mQueue.NextToEncode();
    if (!frame) continue;
    EncodeFrame(*frame);
    mQueue.Encoded(frame);
  }
}

void FrameSequenceImpl::WriterLoop() {
  while (!mStop) {
    QueuedFrame* frame = mQueue.NextToWrite();
    if (!frame) continue;
    WriteQueuedFrame(*frame);
    KeepSpareBuffers(frame->mBuffers);
    mQueue.Written(frame);
  }
}

void FrameSequenceImpl::TakeSpareBuffer(vek::ByteBuffer& outBuffer) {
  {
    std::lock_guard<std::mutex> lock(mSpareLock);
    if (!mSpareBuffers.empty()) {
      outBuffer.Swap(mSpareBuffers.back());
      mSpareBuffers.pop_back();
    }
  }
  outBuffer.Clear();  // keeps what the buffer holds room for
}

void FrameSequenceImpl::KeepSpareBuffers(std::vector<vek::ByteBuffer>& ioBuffers) {
  std::lock_guard<std::mutex> lock(mSpareLock);
  for (vek::ByteBuffer& buffer : ioBuffers) {
    if (mSpareBuffers.size() >= size_t(kKeptViewBuffers)) break;
    if (buffer.GetCapacity() == 0 || !buffer.IsOwner()) continue;
    mSpareBuffers.emplace_back();
    mSpareBuffers.back().Swap(buffer);
  }
  ioBuffers.clear();
}

void FrameSequenceImpl::EncodeFrame(QueuedFrame& ioFrame) {
  vek::gfx::ImageSaveOptions options;
  options.quality = kEncodeQuality;
  options.extraData = nullptr;
  ioFrame.mBuffers.resize(ioFrame.mViews.size());
  for (size_t j = 0; j < ioFrame.mViews.size() && j < mStreams.size(); ++j) {
    int format = kRawImageFormat;
    if (mStreams[j].mExternal) format = vek::gfx::ImageFormatFromPath(StreamFramePath(int32_t(j), ioFrame.mFrame));
    const vek::gfx::Image& view = ioFrame.mViews[j];
    vek::ByteBuffer& buffer = ioFrame.mBuffers[j];
    TakeSpareBuffer(buffer);
    if (!vek::gfx::EncodeImage(buffer, view, format, &options)) {
      vek::gfx::Image rgb;
      if (!view.ConvertInto(rgb, vek::gfx::PixelFormat_RGB, 1) || !vek::gfx::EncodeImage(buffer, rgb, format, &options))
        buffer = vek::ByteBuffer();
    }
  }
  ioFrame.mViews.clear();
}

void FrameSequenceImpl::WriteQueuedFrame(QueuedFrame& ioFrame) {
  for (size_t j = 0; j < ioFrame.mBuffers.size() && j < mStreams.size(); ++j) {
    FrameSequenceStream& stream = mStreams[j];
    const vek::ByteBuffer& buffer = ioFrame.mBuffers[j];
    if (stream.mExternal) {
      const vek::Path path = StreamFramePath(int32_t(j), ioFrame.mFrame);
      if (path.IsEmpty()) continue;
      const vek::MBString folder = path.GetParts(vek::kPathFolder | vek::kPathNoTrailingSeparator);
      if (!folder.IsEmpty()) vek::MakeDirectory(folder, true);
      if (FILE* file = path.Open("wb")) {
        if (buffer.GetSize() > 0) std::fwrite(buffer.GetData(), 1, buffer.GetSize(), file);
        std::fclose(file);
      }
      continue;
    }
    // Close may have come first; then the record has nowhere to go.
    std::lock_guard<std::mutex> lock(mFileLock);
    if (!mFile) continue;
    stream.mIndex[ioFrame.mFrame] = FrameSequenceEntry{ioFrame.mTime, mDataEnd};
    std::vector<uint8_t> header;
    header.reserve(kRecordHeaderSize);
    bytes::PutInt32(header, ioFrame.mFrame);
    bytes::PutInt32(header, int32_t(j));
    bytes::PutDouble(header, ioFrame.mTime);
    bytes::PutInt32(header, int32_t(buffer.GetSize()));
    bytes::PutInt32(header, 0);
    const bool headerWritten = std::fwrite(header.data(), 1, header.size(), mFile) == header.size();
    const bool dataWritten =
        buffer.GetSize() == 0 || std::fwrite(buffer.GetData(), 1, buffer.GetSize(), mFile) == buffer.GetSize();
    if (headerWritten && dataWritten) mDataEnd += kRecordHeaderSize + int64_t(buffer.GetSize());
  }
}

// ---- closing ----

void FrameSequenceImpl::Close() {
  std::lock_guard<std::mutex> lock(mFileLock);
  if (mFile && !mRead) {
    WriteIndex();
    RewriteDescription();
  }
  CloseFile();
}

void FrameSequenceImpl::CloseFile() {
  mWriting.store(false, std::memory_order_release);
  if (mFile) std::fclose(mFile);
  mFile = nullptr;
}

bool FrameSequenceImpl::WriteIndex() {
  if (!mFile || fseeko(mFile, 0, SEEK_END) != 0) return false;
  const int64_t start = ftello(mFile);
  std::vector<uint8_t> bytes;
  int32_t stored = 0;
  for (const FrameSequenceStream& stream : mStreams) stored += stream.mExternal ? 0 : 1;
  bytes::PutInt32(bytes, stored);
  for (size_t j = 0; j < mStreams.size(); ++j) {
    const FrameSequenceStream& stream = mStreams[j];
    if (stream.mExternal) continue;
    bytes::PutInt32(bytes, int32_t(j));
    bytes::PutInt64(bytes, int64_t(stream.mIndex.size()));
    for (const auto& [frame, entry] : stream.mIndex) {
      bytes::PutInt32(bytes, frame);
      bytes::PutDouble(bytes, entry.mTime);
      bytes::PutInt64(bytes, entry.mOffset);
    }
  }
  bytes::PutInt64(bytes, start);
  return std::fwrite(bytes.data(), 1, bytes.size(), mFile) == bytes.size();
}

bool FrameSequenceImpl::RewriteDescription() {
  std::vector<uint8_t> description;
  // A description that grew into the records is not written over them.
  if (!mFile || !SerialiseDescription(description) ||
      kHeaderSize + int64_t(description.size()) > int64_t(mDataOffset)) {
    return false;
  }
  return fseeko(mFile, kHeaderSize, SEEK_SET) == 0 &&
         std::fwrite(description.data(), 1, description.size(), mFile) == description.size();
}

}  // namespace lumora
