#include "tests/support/StereoPhotoFiles.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <cstdio>
#include <stdexcept>

namespace vek::testing {

namespace {
constexpr uint16_t kShort = 3, kUndefined = 7, kASCII = 2, kSRational = 10, kLong = 4;
}

Bytes ReadFileBytes(const std::string& inPath) {
  Bytes bytes;
  FILE* file = std::fopen(inPath.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t buffer[65536];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + count);
  std::fclose(file);
  return bytes;
}

void WriteFileBytes(const std::string& inPath, const Bytes& inBytes) {
  FILE* file = std::fopen(inPath.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + inPath);
  if (!inBytes.empty()) std::fwrite(inBytes.data(), 1, inBytes.size(), file);
  std::fclose(file);
}

Bytes WithSegments(const Bytes& inJPEG, const JPEGBuilder& inSegments) {
  if (inJPEG.size() < 2 || inJPEG[0] != 0xFF || inJPEG[1] != 0xD8) throw std::runtime_error("not a JPEG");
  return inSegments.Get() + Bytes(inJPEG.begin() + 2, inJPEG.end());
}

JPEGBuilder& AddExif(JPEGBuilder& ioBuilder, const Bytes& inMakerNote, bool inPhoneComment) {
  TIFFBuilder tiff(true);
  const int ifd0 = tiff.AddDirectory();
  const int exif = tiff.AddDirectory();
  tiff.Entry(ifd0, 0x0112, kShort, 1, 1);
  tiff.Pointer(ifd0, 0x8769, exif);
  if (!inMakerNote.empty()) tiff.EntryWithData(exif, 0x927C, kUndefined, uint32_t(inMakerNote.size()), inMakerNote);
  if (inPhoneComment) tiff.EntryWithData(exif, 0x9286, kASCII, 8, Bytes{'h', 'T', 'C', '_', '3', 'D', 0, 0});
  return ioBuilder.Exif(tiff.Build());
}

Bytes ParallaxMakerNote(int32_t inNumerator, int32_t inDenominator) {
  const ByteOrder le(true);
  Bytes note = TextBytes("FUJIFILM") + le.U32(12) + le.U16(2);
  note = note + le.U16(0xB211) + le.U16(kSRational) + le.U32(1) + le.U32(42);
  note = note + le.U16(0xB212) + le.U16(kSRational) + le.U32(1) + le.U32(50);
  note = note + le.U32(0) + le.Rational(inNumerator, inDenominator) + le.Rational(300, 100);
  return note;
}

MPOFile MakeMPOFile(const Bytes& inFirst, const Bytes& inSecond, bool inWithParallax, int32_t inNumerator,
                    int32_t inDenominator) {
  MPOFile file;
  Bytes second = inSecond;
  if (inWithParallax) {
    JPEGBuilder segments;
    AddExif(segments, ParallaxMakerNote(inNumerator, inDenominator), false);
    second = WithSegments(inSecond, segments);
    // The note's data block is where the Exif structure's builder put it: find it by its text.
    const Bytes tag = TextBytes("FUJIFILM");
    for (size_t i = 0; i + tag.size() <= second.size(); ++i)
      if (std::equal(tag.begin(), tag.end(), second.begin() + std::ptrdiff_t(i))) {
        file.parallaxOffset = i + kParallaxInMakerNote;
        break;
      }
  }
  // MP index: offsets count from the MP structure's header; the first view's is 0.
  const auto build = [&](uint32_t inFirstSize, uint32_t inSecondOffset, size_t& outBase) {
    TIFFBuilder tiff(false);
    const ByteOrder& order = tiff.Order();
    const int d = tiff.AddDirectory();
    tiff.Entry(d, 0xB000, kUndefined, 4, 0x30313030);
    tiff.Entry(d, 0xB001, kLong, 1, 2);
    const Bytes entries = order.U32(0x20020002) + order.U32(inFirstSize) + order.U32(0) + Bytes(4, 0) +
                          order.U32(0x00020002) + order.U32(uint32_t(second.size())) + order.U32(inSecondOffset) +
                          Bytes(4, 0);
    tiff.EntryWithData(d, 0xB002, kUndefined, 32, entries);
    JPEGBuilder segments;
    segments.MPF(tiff.Build());
    outBase = segments.LastPayload() + 4;
    return WithSegments(inFirst, segments);
  };
  size_t base = 0;
  const Bytes measured = build(0, 0, base);
  const Bytes first = build(uint32_t(measured.size()), uint32_t(measured.size() - base), base);
  file.bytes = first + second;
  file.secondStart = first.size();
  file.firstSize = first.size();
  file.secondSize = second.size();
  if (file.parallaxOffset != 0) file.parallaxOffset += first.size();
  return file;
}

std::string Base64Encode(const Bytes& inBytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  size_t i = 0;
  for (; i + 3 <= inBytes.size(); i += 3) {
    const uint32_t v = (uint32_t(inBytes[i]) << 16) | (uint32_t(inBytes[i + 1]) << 8) | inBytes[i + 2];
    for (int k = 3; k >= 0; --k) text += kAlphabet[(v >> (6 * k)) & 63];
  }
  if (i + 1 == inBytes.size()) {
    const uint32_t v = uint32_t(inBytes[i]) << 16;
    text += kAlphabet[(v >> 18) & 63];
    text += kAlphabet[(v >> 12) & 63];
    text += "==";
  } else if (i + 2 == inBytes.size()) {
    const uint32_t v = (uint32_t(inBytes[i]) << 16) | (uint32_t(inBytes[i + 1]) << 8);
    text += kAlphabet[(v >> 18) & 63];
    text += kAlphabet[(v >> 12) & 63];
    text += kAlphabet[(v >> 6) & 63];
    text += '=';
  }
  return text;
}

Bytes WithXMPDepth(const Bytes& inJPEG, const Bytes& inPNG, const std::string& inGuid) {
  const std::string standard =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
      "xmlns:GDepth=\"http://ns.google.com/photos/1.0/depthmap/\" GDepth:Format=\"RangeInverse\" "
      "GDepth:Mime=\"image/png\" xmpNote:HasExtendedXMP=\"" +
      inGuid + "\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  const std::string extended =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:GDepth=\"http://ns.google.com/photos/1.0/depthmap/\" GDepth:Data=\"" +
      Base64Encode(inPNG) + "\"/></rdf:RDF></x:xmpmeta>";
  JPEGBuilder segments;
  segments.XMP(standard);
  constexpr size_t kChunk = 65000;
  for (size_t at = 0; at < extended.size(); at += kChunk)
    segments.ExtendedXMP(inGuid, uint32_t(extended.size()), uint32_t(at), extended.substr(at, kChunk));
  return WithSegments(inJPEG, segments);
}

Bytes EncipherECB(const Bytes& inPlain, const Bytes& inKey) {
  if (inPlain.size() % 16 != 0) throw std::runtime_error("not whole blocks");
  CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption cipher(inKey.data(), inKey.size());
  Bytes out(inPlain.size());
  if (!inPlain.empty()) cipher.ProcessData(out.data(), inPlain.data(), inPlain.size());
  return out;
}

Bytes WithDepthTrailer(const Bytes& inJPEG, const Bytes& inDepth, uint32_t inWidth, uint32_t inHeight,
                       int inClaimedLength) {
  JPEGBuilder segments;
  AddExif(segments, Bytes(), true);
  Bytes file = WithSegments(inJPEG, segments);
  Bytes seed(16);
  for (int i = 0; i < 16; ++i) seed[size_t(i)] = uint8_t(0x31 + 7 * i);
  Bytes key(32);
  for (int i = 0; i < 16; ++i) {
    key[size_t(2 * i)] = seed[size_t(i)];
    key[size_t(2 * i + 1)] = seed[size_t(15 - i)];
  }
  Bytes plain = inDepth + Bytes(16, 0xEE);
  plain.resize((plain.size() + 15) / 16 * 16, 0);
  const Bytes payload = EncipherECB(plain, key);
  const size_t length = inClaimedLength >= 0 ? size_t(inClaimedLength) : inDepth.size() + 16;
  const ByteOrder big(false);
  file = file + Bytes{0xFF, 0xD9, 0x10, 0x00} + big.U16(uint16_t(length)) + seed +
         Bytes(payload.begin(), payload.begin() + std::ptrdiff_t(std::min(payload.size(), inDepth.size() + 16)));
  return file + big.U32(inWidth) + big.U32(inHeight) + Bytes{'h', 't', 'c', 0, 't', 'w', 't', 'p'};
}

}  // namespace vek::testing
