// The names and short meanings of the status codes the frame sources end with, in a user's words:
// what the service writes in its log when a camera or background fails, and what
// vistaro-setup status says of such a code.
#pragma once

#include "vek/Status.h"

#include <cstdint>
#include <string>

namespace lumora {

struct SourceStatusText {
  uint32_t mCode;
  const char* mName;     // the code's name in the sources
  const char* mMeaning;  // a few words for a user
};

// The row of a code; null when the table has none.
const SourceStatusText* FindSourceStatusText(uint32_t inCode);

// "the file does not exist (status 0x40370100)"; with a foreign code also "; from 0x80070002".
// A code without a row reads "an error of the source (status 0x...)".
std::string DescribeSourceStatus(const vek::Status& inStatus);

}  // namespace lumora
