#include "unit_webcam_service/io/ImageCodecTables.h"

namespace vek::image {

const CodecFormatRow kCodecFormatTable[kCodecFormatRowCount] = {
    {0, "NA", 0, {0, 0, 0}},
    {1, "JPEG", 1, {kParamJPEGQuality, 0, 0}},
    {2, "PNG", 1, {kParamPNGCompression, 0, 0}},
    {3, "LumoraPhoto", 2, {kParamJPEGQuality, kParamPNGCompression, 0}},
    {4, "BMP", 0, {0, 0, 0}},
    {5, "TGA", 0, {0, 0, 0}},
    {0, nullptr, 0, {0, 0, 0}},
    {0, nullptr, 0, {0, 0, 0}},
};

const ParameterDescriptor kParameterTable[kParameterCount] = {
    {kParamNone, 0.0f, "NA", nullptr, nullptr, nullptr},
    {kParamJPEGQuality, 0.75f, "Quality", "JPEG Quality Level", "Best Compression", "Best Quality"},
    {kParamPNGCompression, 0.667f, "Compression", "PNG Compression Level", "Fastest", "Best Compression"},
};

}  // namespace vek::image
