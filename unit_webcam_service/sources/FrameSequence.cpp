#include "unit_webcam_service/sources/FrameSequence.h"

#include "unit_webcam_service/sources/FrameSequenceImpl.h"
#include "unit_webcam_service/sources/SourceFactory.h"

#include <new>

namespace lumora {

namespace {

constexpr int32_t kDepthBufferType = 2;

}  // namespace

std::unique_ptr<FrameSequence> CreateFrameSequence(const vek::Path& inPath) {
  return std::unique_ptr<FrameSequence>(new (std::nothrow) FrameSequenceImpl(inPath, false));
}

std::unique_ptr<FrameSequence> OpenFrameSequence(const vek::Path& inPath) {
  return std::unique_ptr<FrameSequence>(new (std::nothrow) FrameSequenceImpl(inPath, true));
}

std::unique_ptr<FrameSequence> OpenFrameSequence(const vek::Path& inPath, const vek::MBString& inFramesFolder,
                                                 FileOpener inOpener) {
  return std::unique_ptr<FrameSequence>(new (std::nothrow)
                                            FrameSequenceImpl(inPath, inFramesFolder, std::move(inOpener)));
}

bool IsDepthSequence(const vek::Path& inPath) {
  const std::unique_ptr<FrameSequence> sequence = OpenFrameSequence(inPath);
  if (!sequence) return false;
  for (int32_t i = 0; i < sequence->GetStreamCount(); ++i) {
    if (sequence->GetBufferType(i) == kDepthBufferType) return true;
  }
  return false;
}

void RegisterFrameSequenceProbe(std::function<bool(const vek::Path&)> inMayOpen) {
  RegisterDepthSequenceProbe([mayOpen = std::move(inMayOpen)](const vek::Path& inPath) {
    return (!mayOpen || mayOpen(inPath)) && IsDepthSequence(inPath);
  });
}

}  // namespace lumora
