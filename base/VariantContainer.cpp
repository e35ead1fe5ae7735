#include "vek/VariantContainer.h"

#include "vek/AES.h"
#include "vek/IFileStream.h"
#include "vek/Path.h"
#include "vek/Variant.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace vek {

namespace {

constexpr char kEnciphered[] = "EBV1";
constexpr char kPlain[] = "PBV1";
constexpr int kKeyLength = 16;
// No container comes near this; a header asking for more is corrupt.
constexpr long kMaxPayload = 256L << 20;

using Header = char[kContainerHeaderSize];

bool ReadHeader(FILE* inFile, Header& outHeader) {
  if (!inFile || std::fread(outHeader, 1, kContainerHeaderSize, inFile) != size_t(kContainerHeaderSize)) return false;
  // Every field is a terminated text whatever the file holds.
  for (const int end : {4, 25, 32, 113, 126}) outHeader[end] = 0;
  return true;
}

// The bytes left after the file's position, or -1 when the file is not a plain file.
long BytesLeft(FILE* inFile) {
  struct stat status;
  const long position = std::ftell(inFile);
  if (position < 0 || fstat(fileno(inFile), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return long(status.st_size) - position;
}

void PutText(Header& ioHeader, int inOffset, const std::string& inText, size_t inMax) {
  std::memcpy(ioHeader + inOffset, inText.data(), std::min(inText.size(), inMax));
}

ByteBuffer KeyOf(const uint8_t* inKey) { return ByteBuffer(const_cast<uint8_t*>(inKey), kKeyLength, false); }

}  // namespace

bool Variant::SaveContainer(FILE* inFile, const std::string& inName, int inNumber, const std::string& inDescription,
                            const uint8_t* inKey) const {
  if (!inFile) return false;
  // The number field holds six characters.
  if (inNumber < -99999 || inNumber > 999999) return false;
  Header header = {};
  std::memcpy(header, inKey ? kEnciphered : kPlain, 4);
  PutText(header, kContainerNameOffset, inName, 20);
  std::snprintf(header + kContainerNumberOffset, 7, "%d", inNumber);
  PutText(header, kContainerDescriptionOffset, inDescription, 80);
  const int size = GetSerializedSize();
  const int length = inKey ? (size + 15) / 16 * 16 : size;
  std::snprintf(header + kContainerLengthOffset, 13, "%d", length);
  if (std::fwrite(header, 1, kContainerHeaderSize, inFile) != size_t(kContainerHeaderSize)) return false;
  if (!inKey) {
    IFileStream stream(inFile, false);
    if (Serialize(stream) != size) return false;
  } else {
    // The cipher pads the last block with zero bytes.
    ByteBuffer plain(0u);
    ByteBuffer enciphered(0u);
    if (!SerializeToBuffer(plain) || !AESEncryptECB(plain, KeyOf(inKey), enciphered) ||
        enciphered.GetSize() != uint32_t(length)) {
      return false;
    }
    if (std::fwrite(enciphered.GetData(), 1, size_t(length), inFile) != size_t(length)) return false;
  }
  // A full disk may show only when the buffered bytes go out.
  return std::fflush(inFile) == 0;
}

bool Variant::ReadContainer(FILE* inFile, const uint8_t* inKey) {
  Header header;
  if (!ReadHeader(inFile, header)) return false;
  if (std::strcmp(header, inKey ? kEnciphered : kPlain) != 0) return false;
  const long length = std::atol(header + kContainerLengthOffset);
  if (length <= 0 || length > kMaxPayload) return false;
  // Enciphered payloads are whole blocks.
  if (inKey && length % 16 != 0) return false;
  const long left = BytesLeft(inFile);
  if (left >= 0 && length > left) return false;
  ByteBuffer payload{uint32_t(length)};
  if (std::fread(payload.GetData(), 1, size_t(length), inFile) != size_t(length)) return false;
  if (inKey) {
    ByteBuffer plain(0u);
    if (!AESDecryptECB(payload, KeyOf(inKey), plain)) return false;
    payload.Swap(plain);
  }
  Variant value;
  if (value.Deserialize(payload.GetData(), int(length)) < 1) return false;
  *this = std::move(value);
  return true;
}

bool Variant::LoadContainerFile(const Path& inPath, const uint8_t* inKey) {
  FILE* file = inPath.Open("rb");
  if (!file) return false;
  const bool read = ReadContainer(file, inKey);
  std::fclose(file);
  return read;
}

bool ReadContainerHeaderFromFile(FILE* inFile, std::string& outName, int& outNumber, std::string& outDescription,
                                 bool& outEnciphered) {
  outName.clear();
  outDescription.clear();
  outNumber = 0;
  Header header;
  if (!ReadHeader(inFile, header)) return false;
  outEnciphered = std::strcmp(header, kEnciphered) == 0;
  if (!outEnciphered && std::strcmp(header, kPlain) != 0) return false;
  outName = header + kContainerNameOffset;
  outDescription = header + kContainerDescriptionOffset;
  outNumber = std::atoi(header + kContainerNumberOffset);
  return true;
}

bool Variant::ReadContainerHeader(const Path& inPath, std::string& outName, int& outNumber,
                                  std::string& outDescription, bool& outEnciphered) {
  FILE* file = inPath.Open("rb");
  if (!file) {
    outName.clear();
    outDescription.clear();
    outNumber = 0;
    return false;
  }
  const bool read = ReadContainerHeaderFromFile(file, outName, outNumber, outDescription, outEnciphered);
  std::fclose(file);
  return read;
}

}  // namespace vek
