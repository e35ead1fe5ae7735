// PNG and JPEG files for the codec tests, written with libpng and libjpeg directly (not with the
// code under test), from rows of raw samples.
#pragma once

#include <png.h>
#include <cstdio>
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace vek::testing {

using Samples = std::vector<uint8_t>;

struct PNGLayout {
  int mWidth = 1;
  int mHeight = 1;
  int mColourType = PNG_COLOR_TYPE_RGB;
  int mDepth = 8;
  Samples mRows;  // packed rows as stored in the file (big-endian 16-bit samples)
  std::vector<png_color> mPalette;
  Samples mPaletteAlpha;  // tRNS of a palette image
  bool mGreyTransparent = false;  // tRNS of a grey image (grey value 0)
  bool mInterlaced = false;
};

inline void AppendPNG(png_structp inPng, png_bytep inData, size_t inCount) {
  auto* out = static_cast<Samples*>(png_get_io_ptr(inPng));
  out->insert(out->end(), inData, inData + inCount);
}

inline Samples WritePNGFixture(const PNGLayout& inLayout) {
  Samples out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(png, &out, AppendPNG, nullptr);
  png_set_IHDR(png, info, inLayout.mWidth, inLayout.mHeight, inLayout.mDepth, inLayout.mColourType,
               inLayout.mInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!inLayout.mPalette.empty())
    png_set_PLTE(png, info, inLayout.mPalette.data(), int(inLayout.mPalette.size()));
  if (!inLayout.mPaletteAlpha.empty())
    png_set_tRNS(png, info, inLayout.mPaletteAlpha.data(), int(inLayout.mPaletteAlpha.size()), nullptr);
  if (inLayout.mGreyTransparent) {
    png_color_16 transparent = {};
    png_set_tRNS(png, info, nullptr, 0, &transparent);
  }
  png_write_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<png_bytep> rows(size_t(inLayout.mHeight));
  for (int y = 0; y < inLayout.mHeight; ++y) rows[size_t(y)] = const_cast<png_bytep>(inLayout.mRows.data() + y * rowBytes);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// How a JPEG fixture is written beyond its samples: as a camera or an editor might write it.
struct JPEGFixtureOptions {
  int mQuality = 100;
  bool mFullChroma = false;   // 4:4:4 rather than the default 4:2:0
  bool mProgressive = false;  // the library's simple progressive scan script
  // CMYK input only: coded as YCCK rather than CMYK, and without the Adobe marker (whose absence
  // says the ink values are stored as they are, not inverted).
  bool mYCCK = false;
  bool mNoAdobe = false;
  // Marker segments before the scan: marker code and payload.
  std::vector<std::pair<int, Samples>> mMarkers;
};

// A JPEG of interleaved samples in the given colour space (RGB, grey or CMYK input).
inline Samples WriteJPEGFixture(int inWidth, int inHeight, J_COLOR_SPACE inSpace, int inComponents,
                                const Samples& inPixels, const JPEGFixtureOptions& inOptions) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = JDIMENSION(inWidth);
  cinfo.image_height = JDIMENSION(inHeight);
  cinfo.input_components = inComponents;
  cinfo.in_color_space = inSpace;
  jpeg_set_defaults(&cinfo);
  if (inOptions.mYCCK) jpeg_set_colorspace(&cinfo, JCS_YCCK);
  if (inOptions.mNoAdobe) cinfo.write_Adobe_marker = FALSE;
  jpeg_set_quality(&cinfo, inOptions.mQuality, TRUE);
  if (inOptions.mFullChroma) cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
  if (inOptions.mProgressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  for (const auto& [marker, payload] : inOptions.mMarkers)
    jpeg_write_marker(&cinfo, marker, payload.data(), unsigned(payload.size()));
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(inPixels.data() + size_t(cinfo.next_scanline) * inWidth * inComponents);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Samples out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

inline Samples WriteJPEGFixture(int inWidth, int inHeight, J_COLOR_SPACE inSpace, int inComponents,
                                const Samples& inPixels, int inQuality = 100) {
  JPEGFixtureOptions options;
  options.mQuality = inQuality;
  return WriteJPEGFixture(inWidth, inHeight, inSpace, inComponents, inPixels, options);
}

inline Samples Repeat(const Samples& inPixel, int inCount) {
  Samples out;
  for (int i = 0; i < inCount; ++i) out.insert(out.end(), inPixel.begin(), inPixel.end());
  return out;
}

}  // namespace vek::testing
