// A temporary binary stream for the readers and writers of the learning models.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vek::testing {

class StreamFile {
public:
  StreamFile() : mFile(std::tmpfile()) {}
  explicit StreamFile(const std::vector<uint8_t>& inBytes) : mFile(std::tmpfile()) {
    if (!inBytes.empty()) std::fwrite(inBytes.data(), 1, inBytes.size(), mFile);
    std::rewind(mFile);
  }
  ~StreamFile() {
    if (mFile != nullptr) std::fclose(mFile);
  }
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  FILE* Get() { return mFile; }
  long Position() { return std::ftell(mFile); }
  // Everything written so far; leaves the position at the start.
  std::vector<uint8_t> Bytes() {
    std::fflush(mFile);
    std::fseek(mFile, 0, SEEK_END);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(mFile)));
    std::rewind(mFile);
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), mFile) != bytes.size()) bytes.clear();
    std::rewind(mFile);
    return bytes;
  }

private:
  FILE* mFile;
};

// Little-endian record builder.
class RecordBuilder {
public:
  RecordBuilder& Text(const std::string& inText) {
    mBytes.insert(mBytes.end(), inText.begin(), inText.end());
    return *this;
  }
  RecordBuilder& Int(int32_t inValue) {
    uint32_t value;
    std::memcpy(&value, &inValue, 4);
    for (int i = 0; i < 4; ++i) mBytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  RecordBuilder& Real(double inValue) {
    uint64_t value;
    std::memcpy(&value, &inValue, 8);
    for (int i = 0; i < 8; ++i) mBytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  RecordBuilder& Reals(const std::vector<double>& inValues) {
    for (double value : inValues) Real(value);
    return *this;
  }
  RecordBuilder& Float(float inValue) {
    uint32_t value;
    std::memcpy(&value, &inValue, 4);
    for (int i = 0; i < 4; ++i) mBytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  RecordBuilder& Byte(uint8_t inValue) {
    mBytes.push_back(inValue);
    return *this;
  }
  const std::vector<uint8_t>& Get() const { return mBytes; }

private:
  std::vector<uint8_t> mBytes;
};

}  // namespace vek::testing
