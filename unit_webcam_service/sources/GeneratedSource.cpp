#include "unit_webcam_service/sources/GeneratedSource.h"

#include "unit_webcam_service/gfx/source/ImageFitting.h"
#include "unit_webcam_service/io/StereoLayout.h"
#include "unit_webcam_service/sources/SourceErrorCodes.h"
#include "unit_webcam_service/sources/SourceFactory.h"
#include "vek/Status.h"
#include "vek/Variant.h"

namespace lumora {

namespace {

// A colour read from text; an unreadable one leaves the setting as it was.
bool ReadColour(const std::string& inText, vek::Colour& ioColour, std::vector<std::string>* outUnread) {
  const vek::Colour colour = vek::Colour::FromVariant(vek::Variant(inText));
  if (colour.mUnset) {
    if (outUnread != nullptr) outUnread->push_back(inText);
    return false;
  }
  ioColour = colour;
  return true;
}

void ReadColour2(const std::string& inText, GeneratedSourceSettings& ioSettings, std::vector<std::string>* outUnread) {
  if (ReadColour(inText, ioSettings.mColour2, outUnread) && ioSettings.mPattern == 0) ioSettings.mPattern = 1;
}

bool SizeInRange(int inValue, int inMaximum) { return inValue >= 1 && inValue <= inMaximum; }

}  // namespace

GeneratedSource::GeneratedSource(const SourceURI& inLocator) : FrameSourceImpl(inLocator) {}

GeneratedSource::~GeneratedSource() {
  if (GetState() != kSourceStopped) SetState(kSourceStopped);
}

GeneratedSourceSettings GeneratedSource::ReadSettings(const vek::Path& inLocator, std::vector<std::string>* outUnread) {
  GeneratedSourceSettings settings;
  const std::string host = inLocator.GetParts(vek::kPathAddress).GetUTF8();
  if (!host.empty()) {
    const size_t comma = host.find(',');
    if (comma != std::string::npos && host.find(',', comma + 1) == std::string::npos) {
      ReadColour(host.substr(0, comma), settings.mColour1, outUnread);
      ReadColour2(host.substr(comma + 1), settings, outUnread);
    } else {
      ReadColour(host, settings.mColour1, outUnread);
    }
  }
  const vek::MBString queryText = inLocator.GetParts(vek::kPathQuery);
  if (queryText.IsEmpty()) return settings;
  vek::Variant query;
  query.FromQueryString(queryText, true);
  if (query.GetType() != vek::Variant::kStringMap) return settings;
  auto each = [&](std::initializer_list<const char*> inKeys, auto inRead) {
    for (const char* key : inKeys)
      if (const vek::Variant* value = query.Find(key)) inRead(*value);
  };
  each({"width", "w"}, [&](const vek::Variant& v) { settings.mWidth = v.AsInt(0); });
  each({"height", "h"}, [&](const vek::Variant& v) { settings.mHeight = v.AsInt(0); });
  each({"layout", "lay"}, [&](const vek::Variant& v) { settings.mLayout = v.AsString(""); });
  each({"colour", "c", "colour1", "c1"}, [&](const vek::Variant& v) { ReadColour(v.AsString(""), settings.mColour1, outUnread); });
  each({"colour2", "c2"}, [&](const vek::Variant& v) { ReadColour2(v.AsString(""), settings, outUnread); });
  each({"colw", "cw"}, [&](const vek::Variant& v) { settings.mCellWidth = v.AsInt(0); });
  each({"rowh", "rh"}, [&](const vek::Variant& v) { settings.mCellHeight = v.AsInt(0); });
  return settings;
}

void GeneratedSource::Generate() {
  const GeneratedSourceSettings settings = ReadSettings(GetPath());
  SetLayout(vek::gfx::StereoLayout::FromLocator(vek::MBString(settings.mLayout), false, false), true);

  // Sizes come from outside text: a zero, negative or oversized picture or cell is refused rather
  // than allocated or divided by.
  vek::Status status;
  status.CheckSuccess(SizeInRange(settings.mWidth, kSourceMaxWidth) && SizeInRange(settings.mHeight, kSourceMaxHeight) &&
                          SizeInRange(settings.mCellWidth, kSourceMaxWidth) &&
                          SizeInRange(settings.mCellHeight, kSourceMaxHeight),
                      ecSourceBadSize);
  if (status.IsOK()) {
    const vek::Colour& second = settings.mPattern == 1 ? settings.mColour2 : settings.mColour1;
    mPicture = vek::gfx::MakeCheckerImage(settings.mWidth, settings.mHeight, settings.mCellWidth,
                                          settings.mCellHeight, settings.mColour1, second);
    status.CheckSuccess(mPicture.IsValid(), ecSourceBadSize);
  }
  if (!status.IsOK()) {
    mPicture = vek::gfx::Image();
    SetLastError(status);
    SetState(kSourceFailed);
    return;
  }
  SetState(kSourceRunning);
  InvokeFrameCallback();
}

void GeneratedSource::Shutdown() { SetState(kSourceStopped); }

bool GeneratedSource::GetFormat(vek::gfx::ImageDescriptor& outDescriptor) {
  outDescriptor = mPicture.GetDescriptor();
  return outDescriptor.IsValid();
}

int GeneratedSource::ReadViews(std::vector<vek::gfx::Image>& outViews) {
  outViews.assign(1, mPicture);
  return 0;
}

bool GeneratedSource::GetFrame(vek::gfx::Image& outImage) {
  outImage = mPicture;
  return true;
}

std::unique_ptr<FrameSource> CreateGeneratedSource(const SourceURI& inLocator) {
  auto source = std::make_unique<GeneratedSource>(inLocator);
  source->SetState(kSourceStarting);
  source->Generate();
  return source;
}

void RegisterGeneratedSource() { RegisterSourceClass("GeneratedSource", CreateGeneratedSource); }

}  // namespace lumora
