// AES in ECB mode over byte buffers, 16-byte block by 16-byte block. The last block is padded with
// zero bytes, so the output is the input's length rounded up to a multiple of 16.
#pragma once

#include "vek/ByteBuffer.h"

namespace CryptoPP {
class BlockTransformation;
}

namespace vek {

// Keyed with the key buffer's bytes (16, 24 or 32); false, with nothing written, for another
// key length.
bool AESEncryptECB(const ByteBuffer& inInput, const ByteBuffer& inKey, ByteBuffer& outOutput);
bool AESDecryptECB(const ByteBuffer& inInput, const ByteBuffer& inKey, ByteBuffer& outOutput);
// Each block of the input through the cipher into the same positions of the output.
bool AESProcessBlocks(const CryptoPP::BlockTransformation& inCipher, const ByteBuffer& inInput,
                      ByteBuffer& outOutput);

}  // namespace vek
