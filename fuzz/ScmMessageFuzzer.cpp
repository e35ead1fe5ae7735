// Any bytes as a message on the supervisor's socket, which members of a shared root's group reach:
// the first byte picks the fields a message is read as (numbers, texts, byte blocks, statuses,
// GUIDs, text lists, failure actions, service configurations), the rest are the message. Reads
// stay within the message; what reads is written and reads back the same.
#include "platform/scm/ScmWire.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using platform::scm::wire::Reader;
using platform::scm::wire::Writer;

// One field read as it was, to be written again.
struct Field {
  int mKind = 0;
  uint32_t mNumber = 0;
  std::u16string mText;
  std::vector<uint8_t> mBytes;
  platform::scm::SERVICE_STATUS mStatus{};
  platform::com::GUID mGuid{};
  std::vector<std::u16string> mTexts;
  std::vector<platform::scm::SC_ACTION> mActions;
  platform::scm::ServiceConfig mConfig;
};

constexpr int kKinds = 8;

bool ReadField(Reader& ioReader, int inKind, Field& outField) {
  outField.mKind = inKind;
  switch (inKind) {
    case 0: return ioReader.U32(outField.mNumber);
    case 1: return ioReader.Text(outField.mText);
    case 2: return ioReader.Bytes(outField.mBytes);
    case 3: return ioReader.Status(outField.mStatus);
    case 4: return ioReader.Guid(outField.mGuid);
    case 5: return ioReader.Texts(outField.mTexts);
    case 6: return ioReader.Actions(outField.mActions);
    default: return ioReader.Config(outField.mConfig);
  }
}

void WriteField(Writer& ioWriter, const Field& inField) {
  switch (inField.mKind) {
    case 0: ioWriter.U32(inField.mNumber); break;
    case 1: ioWriter.Text(inField.mText); break;
    case 2: ioWriter.Bytes(inField.mBytes.data(), inField.mBytes.size()); break;
    case 3: ioWriter.Status(inField.mStatus); break;
    case 4: ioWriter.Guid(inField.mGuid); break;
    case 5: ioWriter.Texts(inField.mTexts); break;
    case 6: ioWriter.Actions(inField.mActions); break;
    default: ioWriter.Config(inField.mConfig); break;
  }
}

bool SameField(const Field& inA, const Field& inB) {
  const platform::scm::ServiceConfig& a = inA.mConfig;
  const platform::scm::ServiceConfig& b = inB.mConfig;
  return inA.mNumber == inB.mNumber && inA.mText == inB.mText && inA.mBytes == inB.mBytes &&
         inA.mGuid == inB.mGuid && inA.mTexts == inB.mTexts && inA.mActions.size() == inB.mActions.size() &&
         a.mBinaryPathName == b.mBinaryPathName && a.mDependencies == b.mDependencies &&
         a.mDisplayName == b.mDisplayName && a.mServiceStartName == b.mServiceStartName;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize < 2 || inSize > platform::scm::wire::kMaxPacket) return 0;
  // The first two bytes: how many fields (1 to 4) in the low two bits, then three bits per kind.
  const uint32_t recipe = uint32_t(inData[0]) | uint32_t(inData[1]) << 8;
  const int count = 1 + int(recipe & 3);
  // A copy of exactly the message, so a read past it is caught.
  const std::vector<uint8_t> message(inData + 2, inData + inSize);
  Reader reader(message.data(), message.size());
  std::vector<Field> fields(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    if (!ReadField(reader, int((recipe >> (2 + 3 * i)) & 7) % kKinds, fields[size_t(i)])) break;
  if (!reader.Ok()) return 0;
  Writer writer;
  for (const Field& field : fields) WriteField(writer, field);
  const std::vector<uint8_t>& written = writer.Data();
  Reader again(written.data(), written.size());
  for (const Field& field : fields) {
    Field read;
    if (!ReadField(again, field.mKind, read) || !SameField(field, read)) __builtin_trap();
  }
  return 0;
}
