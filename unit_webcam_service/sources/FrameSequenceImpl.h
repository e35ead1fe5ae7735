// The one frame-sequence class: reading (FrameSequenceImpl.cpp) and the writing pipeline
// (FrameSequenceWriter.cpp).
#pragma once

#include "unit_webcam_service/sources/FrameQueue.h"
#include "unit_webcam_service/sources/FrameSequence.h"
#include "unit_webcam_service/sources/OpenedFile.h"
#include "unit_webcam_service/sources/SourceURI.h"

#include "vek/SmartAllocator.h"
#include "vek/Thread.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace lumora {

class FrameSequenceImpl : public FrameSequence {
public:
  static constexpr char kMagic[4] = {'S', 'E', 'Q', 'B'};
  static constexpr int32_t kVersion = 1;
  static constexpr uint64_t kFirstDataOffset = 2048;
  static constexpr int64_t kHeaderSize = 16;
  static constexpr int64_t kRecordHeaderSize = 24;
  static constexpr int64_t kIndexEntrySize = 20;
  static constexpr int32_t kDefaultThreadCount = 4;
  static constexpr double kDefaultFrameRate = 30.0;
  static constexpr double kMinimumFrameRate = 0.000001;
  static constexpr int32_t kEncodeQuality = 95;
  // View buffers kept for reuse: enough for the default encoders, the writer and a short backlog.
  static constexpr int kKeptViewBuffers = 8;
  // The largest separate frame file read through a descriptor.
  static constexpr size_t kMaxFrameFileBytes = size_t(256) << 20;

  // Reads when inRead; otherwise writes (the path's folder is created, the creation time stamped).
  FrameSequenceImpl(const vek::Path& inPath, bool inRead);
  // Reads the sequence from inPath (a file opened for a user, read through its descriptor) while
  // its separate frame files lie in inFramesFolder and are opened through inOpener, as it was.
  FrameSequenceImpl(const vek::Path& inPath, const vek::MBString& inFramesFolder, FileOpener inOpener);
  ~FrameSequenceImpl() override;

  bool IsValid() const override;
  void ToHeader(vek::Variant& outMap) const override;
  void SetFirst(int32_t inFirst) override;
  int32_t GetFirst() const override { return mFirst; }
  int32_t GetCount() const override { return mCount; }
  void SetFrameRate(double inRate) override;
  double GetFrameRate() const override { return mFrameRate; }
  void SetLayout(const vek::gfx::StereoLayout& inLayout) override;
  const vek::gfx::StereoLayout& GetLayout() const override { return mLayout; }
  void AddStream(int32_t inBufferType, const vek::MBString& inName) override;
  int32_t GetStreamCount() const override { return int32_t(mStreams.size()); }
  int64_t GetIndexedFrameCount(int32_t inStream) const override;
  int32_t GetBufferType(int32_t inStream) const override;
  bool ReadFrame(int32_t inFrame, std::vector<vek::gfx::Image>& outViews, double& outTime) override;
  bool WriteFrame(int32_t inFrame, const std::vector<vek::gfx::Image>& inViews, double inTime) override;
  void SetMemoryLimit(uint64_t inBytes) override;
  bool IsOverMemoryLimit() const override;
  void SetThreadCount(int32_t inCount) override;
  void Close() override;
  void SetCreationDateTime(const std::string& inText) override { mCreationDateTime = inText; }
  bool GetCreationDateTime(std::string& outText) const override;
  void SetCustomData(const vek::Variant& inValue) override { mCustomData = inValue; }
  bool GetCustomData(vek::Variant& outValue) const override;
  bool WaitForQueue(double inSeconds) override;

  // For tests: where records start, and whether the last opening rebuilt the index from the records.
  uint64_t GetDataOffset() const { return mDataOffset; }
  bool WasIndexRebuilt() const { return mIndexRebuilt; }
  int64_t GetQueuedBytes() const { return mQueue.GetQueuedBytes(); }

  // The path of a frame of a separate-file stream; empty when the stream's name or list gives none.
  vek::Path StreamFramePath(int32_t inStream, int32_t inFrame) const;

private:
  // Reading.
  void Open();
  bool ReadSEQB();
  void FromDescription(const vek::Variant& inDescription);
  bool ReadIndex();
  bool ScanRecords();
  // Appends the index and rewrites the description of a file this process owns; false when the
  // file was left as it was.
  bool RepairFile();
  bool ReadRecord(int32_t inStream, int32_t inFrame, vek::gfx::Image& outView, double& outTime);

  // Writing.
  bool EnsureOpen();
  bool WriteDescription();
  // The description's container bytes; false when they cannot be made.
  bool SerialiseDescription(std::vector<uint8_t>& outBytes) const;
  void StartWorkers();
  bool StopWorkers();
  void EncoderLoop();
  void WriterLoop();
  void EncodeFrame(QueuedFrame& ioFrame);
  // An empty buffer for an encoding, one the writer handed back where there is one.
  void TakeSpareBuffer(vek::ByteBuffer& outBuffer);
  // The written frame's buffers, kept for the next encodings (up to kKeptViewBuffers).
  void KeepSpareBuffers(std::vector<vek::ByteBuffer>& ioBuffers);
  void WriteQueuedFrame(QueuedFrame& ioFrame);
  // On the open file (under the file lock).
  bool WriteIndex();
  bool RewriteDescription();
  void CloseFile();
  // A separate frame file into outView, opened through the opener when the sequence was.
  void LoadFrameFile(const vek::Path& inPath, vek::gfx::Image& outView) const;
  // The body of a worker thread: the writer, or an encoder.
  void WorkerMain(bool inWriter);

  SourceURI mPath;
  int32_t mFirst = 0;
  int32_t mCount = 0;
  double mFrameRate = kDefaultFrameRate;
  vek::MBString mFolder;  // the file's folder, without a trailing separator
  // Set for a sequence opened for a user: its frame files are opened the same way.
  bool mOpensFrameFiles = false;
  FileOpener mOpener;
  vek::gfx::StereoLayout mLayout;
  std::string mCreationDateTime;
  vek::Variant mCustomData;
  std::vector<std::unique_ptr<vek::Thread>> mThreads;
  int32_t mThreadCount = kDefaultThreadCount;
  int32_t mActiveThreads = 0;
  std::atomic<bool> mStop{false};
  std::mutex mLock;      // the thread list and the active count
  std::mutex mFileLock;  // the open file, between the writer thread and Close
  FILE* mFile = nullptr;
  // Set while a file is open for writing, so the producer need not wait for the writer's lock.
  std::atomic<bool> mWriting{false};
  bool mHasInternalStreams = false;
  uint64_t mDataOffset = 0;
  bool mRead = true;
  std::vector<FrameSequenceStream> mStreams;
  FrameQueue mQueue;
  // The producer's copies of views: a few buffers are kept for the next frames, since a fresh
  // buffer of a camera frame costs more in page faults than the copy itself.
  vek::SmartAllocator* mViewBuffers = nullptr;
  // Encoded buffers the writer is done with: a fresh buffer for each encoded camera frame costs
  // more in page faults and regrowth than the encoding's own copies.
  std::mutex mSpareLock;
  std::vector<vek::ByteBuffer> mSpareBuffers;
  int64_t mDataEnd = 0;
  bool mIndexRebuilt = false;
};

}  // namespace lumora
