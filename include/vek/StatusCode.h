// A status code as a check names it: the system's 32-bit code, optionally with a table that turns
// particular foreign codes (HRESULTs or Windows errors) into more specific codes.
//
// Code layout: bit 31 set for a string code, clear for an error code; bit 30 the product
// namespace; bits 29..16 the module; bits 15..8 the group; bits 7..0 the index in the group.
#pragma once

#include <cstdint>

namespace vek {

// One pair of a foreign-code table; a table is an array of pairs ended by {0, 0}.
struct StatusCodeMap {
  int mForeign;
  int mCode;
};

class StatusCode {
public:
  StatusCode(int inCode) : mCode(static_cast<uint32_t>(inCode)) {}
  StatusCode(unsigned inCode) : mCode(inCode) {}
  StatusCode(int inCode, const StatusCodeMap* inMap) : mCode(static_cast<uint32_t>(inCode)), mMap(inMap) {}
  StatusCode(unsigned inCode, const StatusCodeMap* inMap) : mCode(inCode), mMap(inMap) {}

  uint32_t GetCode() const { return mCode; }
  const StatusCodeMap* GetMap() const { return mMap; }

  // The code of the first pair for this foreign code; false without a table or a match.
  bool MapForeignCode(int inForeign, uint32_t& outCode) const {
    if (!mMap) return false;
    for (const StatusCodeMap* pair = mMap; pair->mForeign != 0 || pair->mCode != 0; ++pair) {
      if (pair->mForeign == inForeign) {
        outCode = static_cast<uint32_t>(pair->mCode);
        return true;
      }
    }
    return false;
  }

private:
  uint32_t mCode;
  const StatusCodeMap* mMap = nullptr;
};

}  // namespace vek
