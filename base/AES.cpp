#include "vek/AES.h"

#include <cryptopp/aes.h>

namespace vek {

namespace {

bool IsKeyLength(uint32_t inLength) { return inLength == 16 || inLength == 24 || inLength == 32; }

}  // namespace

bool AESProcessBlocks(const CryptoPP::BlockTransformation& inCipher, const ByteBuffer& inInput,
                      ByteBuffer& outOutput) {
  const uint32_t length = inInput.GetSize();
  for (uint32_t offset = 0; offset < length; offset += 16) {
    uint8_t block[16];
    for (uint32_t i = 0; i < 16; ++i) block[i] = inInput.GetByte(offset + i);
    inCipher.ProcessBlock(block);
    if (!outOutput.Write(offset, block, 16)) return false;
  }
  return true;
}

bool AESEncryptECB(const ByteBuffer& inInput, const ByteBuffer& inKey, ByteBuffer& outOutput) {
  if (!IsKeyLength(inKey.GetSize())) return false;
  const CryptoPP::AESEncryption cipher(inKey.GetData(), inKey.GetSize());
  return AESProcessBlocks(cipher, inInput, outOutput);
}

bool AESDecryptECB(const ByteBuffer& inInput, const ByteBuffer& inKey, ByteBuffer& outOutput) {
  if (!IsKeyLength(inKey.GetSize())) return false;
  const CryptoPP::AESDecryption cipher(inKey.GetData(), inKey.GetSize());
  return AESProcessBlocks(cipher, inInput, outOutput);
}

}  // namespace vek
