// Reading frame sequences, and what reading and writing share.
#include "unit_webcam_service/sources/FrameSequenceImpl.h"

#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/io/RawImageFile.h"
#include "unit_webcam_service/sources/FrameSequenceBytes.h"
#include "unit_webcam_service/sources/FrameSequenceNames.h"

#include "vek/FileUtilities.h"
#include "vek/Timestamp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace lumora {

namespace {

vek::gfx::StereoLayout DefaultLayout() { return vek::gfx::StereoLayout::FromLocator(vek::MBString("1x1"), false, false); }

}  // namespace

FrameSequenceImpl::FrameSequenceImpl(const vek::Path& inPath, bool inRead)
    : mPath(inPath), mLayout(DefaultLayout()), mRead(inRead) {
  mFolder = inPath.GetParts(vek::kPathFolder | vek::kPathNoTrailingSeparator);
  if (mRead) {
    Open();
  } else {
    if (!mFolder.IsEmpty()) vek::MakeDirectory(mFolder, true);
    mCreationDateTime = vek::MakeTimestamp(true, true);
    mViewBuffers = vek::SmartAllocator::Create(kKeptViewBuffers, 0, 0);
  }
}

FrameSequenceImpl::FrameSequenceImpl(const vek::Path& inPath, const vek::MBString& inFramesFolder, FileOpener inOpener)
    : mPath(inPath), mLayout(DefaultLayout()), mRead(true) {
  mFolder = inFramesFolder;
  mOpensFrameFiles = true;
  mOpener = std::move(inOpener);
  Open();
}

bool FrameSequenceImpl::IsValid() const { return !mStreams.empty() && mCount >= 1; }

void FrameSequenceImpl::ToHeader(vek::Variant& outMap) const {
  vek::Variant map(vek::Variant::kStringMap);
  map["first"] = int(mFirst);
  map["count"] = int(mCount);
  map["fps"] = mFrameRate;
  map["compositeLayout"] = vek::gfx::StereoLayout::ToString(mLayout);
  map["creationDateTime"] = mCreationDateTime;
  map["customData"] = mCustomData;
  vek::Variant streams(vek::Variant::kArray);
  vek::Variant types(vek::Variant::kArray);
  for (size_t i = 0; i < mStreams.size(); ++i) {
    const FrameSequenceStream& stream = mStreams[i];
    if (stream.mListed) {
      vek::Variant files(vek::Variant::kArray);
      for (size_t k = 0; k < stream.mFiles.size(); ++k) files[int(k)] = stream.mFiles[k];
      streams[int(i)] = files;
    } else {
      streams[int(i)] = stream.mName;
    }
    types[int(i)] = int(stream.mBufferType);
  }
  map["streams"] = streams;
  map["bufferTypes"] = types;
  outMap = map;
}

int64_t FrameSequenceImpl::GetIndexedFrameCount(int32_t inStream) const {
  if (inStream < 0 || size_t(inStream) >= mStreams.size() || mStreams[size_t(inStream)].mExternal) return -1;
  return int64_t(mStreams[size_t(inStream)].mIndex.size());
}

int32_t FrameSequenceImpl::GetBufferType(int32_t inStream) const {
  if (inStream < 0 || size_t(inStream) >= mStreams.size()) return 0;
  return mStreams[size_t(inStream)].mBufferType;
}

bool FrameSequenceImpl::GetCreationDateTime(std::string& outText) const {
  outText = mCreationDateTime;
  vek::PadTimestamp(outText);
  return vek::IsValidTimestamp(outText);
}

bool FrameSequenceImpl::GetCustomData(vek::Variant& outValue) const {
  outValue = mCustomData;
  return !mCustomData.IsNull();
}

vek::Path FrameSequenceImpl::StreamFramePath(int32_t inStream, int32_t inFrame) const {
  if (inStream < 0 || size_t(inStream) >= mStreams.size()) return vek::Path();
  const FrameSequenceStream& stream = mStreams[size_t(inStream)];
  std::string name;
  if (!stream.mListed) {
    if (!FormatFrameName(stream.mName.GetUTF8(), inFrame, name)) return vek::Path();
  } else {
    // Listed names are resolved in the sequence's folder only.
    if (inFrame < 0 || size_t(inFrame) >= stream.mFiles.size()) return vek::Path();
    name = stream.mFiles[size_t(inFrame)];
    if (!IsContainedName(name)) return vek::Path();
  }
  if (mFolder.IsEmpty()) return vek::Path(vek::MBString(name), vek::Path::kDefaultKind, false);
  return vek::Path(mFolder + vek::MBString("\\") + vek::MBString(name), vek::Path::kDefaultKind, false);
}

// ---- opening ----

void FrameSequenceImpl::Open() {
  mFile = mPath.mPath.Open("rb");
  if (mFile && ReadSEQB()) return;
  if (mFile) std::fclose(mFile);
  mFile = nullptr;
  vek::Variant document;
  if (document.LoadFile(mPath.mPath, nullptr) && document.GetType() == vek::Variant::kStringMap) {
    FromDescription(document);
  } else {
    // Nothing read: no streams, whatever a damaged SEQB header said.
    FromDescription(vek::Variant(vek::Variant::kStringMap));
  }
}

bool FrameSequenceImpl::ReadSEQB() {
  uint8_t header[kHeaderSize];
  if (std::fread(header, 1, sizeof(header), mFile) != sizeof(header)) return false;
  if (std::memcmp(header, kMagic, 4) != 0 || bytes::GetInt32(header + 4) > kVersion) return false;
  const uint64_t dataOffset = bytes::GetUInt64(header + 8);
  vek::Variant description;
  if (!description.ReadContainer(mFile, nullptr)) return false;
  FromDescription(description);
  mDataOffset = dataOffset;
  if (dataOffset > uint64_t(INT64_MAX)) return false;
  if ((IsValid() && ReadIndex()) || ScanRecords()) {
    return mFile && fseeko(mFile, off_t(mDataOffset), SEEK_SET) == 0;
  }
  return false;
}

void FrameSequenceImpl::FromDescription(const vek::Variant& inDescription) {
  mLayout = DefaultLayout();
  mFirst = 0;
  mCount = 0;
  mFrameRate = kDefaultFrameRate;
  mStreams.clear();
  mHasInternalStreams = false;
  mDataOffset = 0;

  vek::Variant description = inDescription;
  if (!description.Find("streams") && description.Find("source")) {
    vek::Variant streams(vek::Variant::kArray);
    vek::Variant types(vek::Variant::kArray);
    streams[0] = description["source"];
    types[0] = 0;
    if (const vek::Variant* depth = description.Find("depth")) {
      streams[1] = *depth;
      types[1] = 2;
    }
    description["streams"] = streams;
    description["bufferTypes"] = types;
  }

  const vek::Variant& streams = description["streams"];
  for (int i = 0; i < streams.GetCount() && streams.GetType() == vek::Variant::kArray; ++i) {
    const vek::Variant& entry = streams[i];
    FrameSequenceStream stream;
    if (entry.GetType() == vek::Variant::kArray) {
      stream.mName = mFolder;
      stream.mExternal = true;
      stream.mListed = true;
      for (int k = 0; k < entry.GetCount(); ++k) stream.mFiles.push_back(entry[k].AsString());
    } else if (entry.GetType() == vek::Variant::kString) {
      stream.mName = vek::MBString(entry.AsString());
      stream.mExternal = entry.AsString().rfind('#', 0) != 0;
    } else {
      continue;
    }
    mStreams.push_back(std::move(stream));
  }
  const vek::Variant& types = description["bufferTypes"];
  for (int i = 0; i < types.GetCount() && types.GetType() == vek::Variant::kArray && size_t(i) < mStreams.size(); ++i)
    mStreams[size_t(i)].mBufferType = types[i].AsInt();

  if (const vek::Variant* layout = description.Find("compositeLayout"))
    mLayout = vek::gfx::StereoLayout::FromLocator(vek::MBString(layout->AsString()), false, false);
  if (const vek::Variant* stamp = description.Find("creationDateTime")) mCreationDateTime = stamp->AsString();
  if (const vek::Variant* first = description.Find("first")) mFirst = first->AsInt();
  if (const vek::Variant* count = description.Find("count")) mCount = count->AsInt();
  if (const vek::Variant* fps = description.Find("fps")) mFrameRate = fps->AsDouble(kDefaultFrameRate);
  if (const vek::Variant* custom = description.Find("customData")) mCustomData = *custom;
  if (!(mFrameRate >= kMinimumFrameRate)) mFrameRate = kDefaultFrameRate;
}

bool FrameSequenceImpl::ReadIndex() {
  if (!mFile) return false;
  for (FrameSequenceStream& stream : mStreams) stream.mIndex.clear();
  if (fseeko(mFile, 0, SEEK_END) != 0) return false;
  const int64_t end = ftello(mFile);
  const int64_t indexEnd = end - 8;
  uint8_t trailer[8];
  if (indexEnd < kHeaderSize || fseeko(mFile, off_t(indexEnd), SEEK_SET) != 0 ||
      std::fread(trailer, 1, 8, mFile) != 8) {
    return false;
  }
  const int64_t start = bytes::GetInt64(trailer);
  if (start < kHeaderSize || start > indexEnd - 4 || fseeko(mFile, off_t(start), SEEK_SET) != 0) return false;

  int32_t stored = 0;
  for (const FrameSequenceStream& stream : mStreams) stored += stream.mExternal ? 0 : 1;
  uint8_t word[12];
  if (std::fread(word, 1, 4, mFile) != 4 || bytes::GetInt32(word) != stored) return false;
  int64_t position = start + 4;
  std::vector<uint8_t> entries;
  for (int32_t i = 0; i < stored; ++i) {
    if (std::fread(word, 1, 12, mFile) != 12) return false;
    position += 12;
    const int32_t number = bytes::GetInt32(word);
    const int64_t count = bytes::GetInt64(word + 4);
    if (number < 0 || size_t(number) >= mStreams.size()) return false;
    // The count must fit between here and the trailer; a larger one is damage, not a reason to read.
    if (count < 0 || count > (indexEnd - position) / kIndexEntrySize) return false;
    entries.resize(size_t(count * kIndexEntrySize));
    if (!entries.empty() && std::fread(entries.data(), 1, entries.size(), mFile) != entries.size()) return false;
    position += count * kIndexEntrySize;
    FrameSequenceStream& stream = mStreams[size_t(number)];
    for (int64_t k = 0; k < count; ++k) {
      const uint8_t* entry = entries.data() + k * kIndexEntrySize;
      stream.mIndex[bytes::GetInt32(entry)] = FrameSequenceEntry{bytes::GetDouble(entry + 4), bytes::GetInt64(entry + 12)};
    }
    if (int64_t(stream.mIndex.size()) != count) return false;
  }
  return true;
}

bool FrameSequenceImpl::ScanRecords() {
  if (!mFile) return false;
  for (FrameSequenceStream& stream : mStreams) stream.mIndex.clear();
  int64_t position = int64_t(mDataOffset);
  // A closed file whose index is damaged still ends with the index's offset: the records end there,
  // and what follows is not read as records. (A cut file ends inside a record, whose last 8 bytes
  // almost never point between the records' start and the end.)
  int64_t limit = INT64_MAX;
  uint8_t trailer[8];
  if (fseeko(mFile, -8, SEEK_END) == 0 && std::fread(trailer, 1, 8, mFile) == 8) {
    const int64_t start = bytes::GetInt64(trailer);
    if (start >= position && start <= ftello(mFile) - 8) limit = start;
  }
  int64_t found = 0;
  uint8_t header[kRecordHeaderSize];
  while (position <= limit - kRecordHeaderSize && fseeko(mFile, off_t(position), SEEK_SET) == 0 &&
         std::fread(header, 1, sizeof(header), mFile) == sizeof(header)) {
    const int32_t frame = bytes::GetInt32(header);
    const int32_t stream = bytes::GetInt32(header + 4);
    const int32_t length = bytes::GetInt32(header + 16);
    if (frame < 0 || stream < 0 || length < 0 || size_t(stream) >= mStreams.size()) break;
    mStreams[size_t(stream)].mIndex[frame] = FrameSequenceEntry{bytes::GetDouble(header + 8), position};
    if (frame >= mCount) mCount = frame + 1;
    ++found;
    position += kRecordHeaderSize + length;
  }
  if (found == 0) return false;
  mIndexRebuilt = true;
  // Reading never changes a file that is somebody else's: then the index lives in memory only.
  struct stat info {};
  if (fstat(fileno(mFile), &info) == 0 && info.st_uid == geteuid()) {
    RepairFile();
    return mFile != nullptr;
  }
  return true;
}

bool FrameSequenceImpl::RepairFile() {
  std::vector<uint8_t> description;
  if (!SerialiseDescription(description) || kHeaderSize + int64_t(description.size()) > int64_t(mDataOffset))
    return false;
  std::fclose(mFile);
  mFile = mPath.mPath.Open("rb+");
  bool repaired = false;
  if (mFile) {
    repaired = WriteIndex() && fseeko(mFile, kHeaderSize, SEEK_SET) == 0 &&
               std::fwrite(description.data(), 1, description.size(), mFile) == description.size();
    std::fclose(mFile);
  }
  mFile = mPath.mPath.Open("rb");
  return repaired && mFile;
}

// ---- reading frames ----

bool FrameSequenceImpl::ReadFrame(int32_t inFrame, std::vector<vek::gfx::Image>& outViews, double& outTime) {
  if (int64_t(inFrame) < mFirst || int64_t(inFrame) >= int64_t(mFirst) + mCount) return false;
  outTime = -1.0;
  outViews.assign(mStreams.size(), vek::gfx::Image());
  for (size_t j = 0; j < mStreams.size(); ++j) {
    if (mStreams[j].mExternal) {
      const vek::Path path = StreamFramePath(int32_t(j), inFrame);
      if (!path.IsEmpty()) LoadFrameFile(path, outViews[j]);
    } else {
      ReadRecord(int32_t(j), inFrame, outViews[j], outTime);
    }
  }
  return true;
}

void FrameSequenceImpl::LoadFrameFile(const vek::Path& inPath, vek::gfx::Image& outView) const {
  if (!mOpensFrameFiles) {
    vek::gfx::LoadImage(outView, inPath);
    return;
  }
  int error = 0;
  const std::shared_ptr<const OpenedFile> file = OpenFileFor(mOpener, inPath, error);
  std::string bytes;
  if (!file || !file->ReadAll(bytes, kMaxFrameFileBytes) || bytes.empty()) return;
  // The kind comes from the frame file's own name; the bytes from the file opened for the user.
  const vek::image::RawImageData raw(
      vek::ByteBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), unsigned(bytes.size())),
      vek::gfx::ImageFormatFromPath(inPath));
  vek::gfx::Image image = vek::gfx::DecodeImage(&raw, vek::gfx::kFileLoadOptions, nullptr);
  if (image.IsValid()) outView = image;
}

bool FrameSequenceImpl::ReadRecord(int32_t inStream, int32_t inFrame, vek::gfx::Image& outView, double& outTime) {
  std::lock_guard<std::mutex> lock(mFileLock);
  if (!mFile) return false;
  const auto& index = mStreams[size_t(inStream)].mIndex;
  const auto entry = index.find(inFrame);
  if (entry == index.end() || entry->second.mOffset < 0) return false;
  uint8_t header[kRecordHeaderSize];
  if (fseeko(mFile, off_t(entry->second.mOffset), SEEK_SET) != 0 ||
      std::fread(header, 1, sizeof(header), mFile) != sizeof(header)) {
    return false;
  }
  if (bytes::GetInt32(header) != inFrame || bytes::GetInt32(header + 4) != inStream || bytes::GetInt32(header + 16) < 0)
    return false;
  outTime = bytes::GetDouble(header + 8);
  vek::gfx::Image image;
  if (!vek::gfx::ReadRawImage(mFile, image)) return false;
  outView = image;
  return true;
}

}  // namespace lumora
