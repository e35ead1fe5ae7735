// A list of frame tokens on their way back to the service: an array from paged pool whose
// capacity starts at 5 and doubles until it holds the count; it never shrinks. An append that
// cannot grow the array fails and leaves the list as it was.
#pragma once

#include <cstdint>

#include "unit_webcam_driver/protocol/VistaroProtocol.h"

namespace lumora::driver {

class TokenList {
public:
  static constexpr int32_t kInitialCapacity = 5;

  TokenList() = default;
  ~TokenList();
  TokenList(const TokenList&) = delete;
  TokenList& operator=(const TokenList&) = delete;
  TokenList(TokenList&& ioOther) noexcept;
  TokenList& operator=(TokenList&& ioOther) noexcept;

  int32_t Count() const { return mCount; }
  bool IsEmpty() const { return mCount == 0; }
  FrameToken At(int32_t inIndex) const { return mTokens[inIndex]; }

  bool Append(FrameToken inToken);
  // Appends every token of the other list in order; all or nothing.
  bool AppendAll(const TokenList& inOther);
  // Removes and answers the last token (the list must not be empty).
  FrameToken TakeLast();
  // Moves all tokens out (this list is left empty, with no array).
  TokenList TakeAll();
  void Clear() { mCount = 0; }

private:
  bool Reserve(int32_t inCount);

  int32_t mCount = 0;
  int32_t mCapacity = 0;
  FrameToken* mTokens = nullptr;
};

}  // namespace lumora::driver
