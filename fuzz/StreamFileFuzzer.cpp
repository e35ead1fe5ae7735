// Any bytes as a stream file (".LumoraStream"): its container header read, its body deciphered with
// the key the tests write stream files with and read as a document, and the stream record and its
// address taken from it as the Media Foundation source takes them.
#include "vek/MBString.h"
#include "vek/Path.h"
#include "vek/Variant.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

const uint8_t kKey[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                          0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > (1 << 20)) return 0;
  static const std::string path = "/tmp/stream-file-fuzz-" + std::to_string(getpid()) + ".LumoraStream";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  const bool written = inSize == 0 || std::fwrite(inData, 1, inSize, file) == inSize;
  std::fclose(file);
  if (!written) return 0;
  const vek::Path name{vek::MBString(path)};
  std::string container, description;
  int number = 0;
  bool enciphered = false;
  vek::Variant document;
  if (vek::Variant::ReadContainerHeader(name, container, number, description, enciphered) &&
      document.LoadContainerFile(name, enciphered ? kKey : nullptr) && document.GetType() == vek::Variant::kStringMap) {
    if (const vek::Variant* version = document.Find("version")) (void)version->AsInt(0);
    vek::Variant record;
    if (const vek::Variant* streams = document.Find("streams")) {
      if (streams->GetType() == vek::Variant::kStringMap) record = *streams;
      else if (streams->GetType() == vek::Variant::kArray && !streams->GetArray().empty()) record = streams->GetArray()[0];
    }
    if (record.GetType() == vek::Variant::kStringMap) {
      for (const char* field : {"url", "name", "user", "password"}) {
        if (const vek::Variant* value = record.Find(field)) {
          const vek::MBString text = value->AsString();
          (void)vek::Path(text, vek::MBString("."), vek::Path::kDefaultKind, false).IsLocator();
        }
      }
    }
  }
  std::remove(path.c_str());
  return 0;
}
