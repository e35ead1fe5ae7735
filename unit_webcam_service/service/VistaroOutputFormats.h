// The control object's part in offering formats: the per-application defaults read once per
// service run from Software\Vek\LumoraVistaro\AppDefaults\ of the machine hive, the format-lists
// payload built from them, and the size bounds used when the maximum resolution is sent. The
// control thread owns one and uses it from that thread only.
#pragma once

#include "platform/ks/IKsPropertySet.h"
#include "unit_webcam_driver/protocol/ApplicationFormatLists.h"
#include "unit_webcam_service/service/AppDefaultsEntry.h"
#include "unit_webcam_service/service/OutputFormatTables.h"

#include <vector>

namespace lumora {

class WebcamSettings;

class VistaroOutputFormats {
public:
  static constexpr const char16_t* kAppDefaultsKey = u"Software\\Vek\\LumoraVistaro\\AppDefaults\\";

  VistaroOutputFormats();

  // The default entry, then one entry per application key in the order the map lists them.
  void LoadAppDefaults();
  // Loads the defaults the first time, then builds one list per entry; false when the payload's
  // lists could not be allocated.
  bool BuildFormatLists();
  // Sets VISTARO_PROPERTY_FORMAT_LISTS; false without a property set or without a list, or when the
  // set fails.
  bool SendFormatLists(platform::ks::IKsPropertySet* inPropertySet) const;
  // Sets VISTARO_PROPERTY_MAX_RESOLUTION from |Width| x |Height| of the settings; a size below the
  // smallest offered one sends the default maximum size instead.
  bool SendMaxResolution(platform::ks::IKsPropertySet* inPropertySet, const WebcamSettings& inSettings) const;
  // When the camera was opened: the smallest offered size and the default maximum size from the
  // size table.
  void OnCameraOpened();

  const std::vector<AppDefaultsEntry>& GetEntries() const { return mEntries; }
  const ApplicationFormatLists& GetPayload() const { return mPayload; }
  PackedSize GetSmallestOfferedSize() const { return mSmallestOfferedSize; }
  PackedSize GetDefaultMaxSize() const { return mDefaultMaxSize; }

private:
  std::vector<AppDefaultsEntry> mEntries;
  ApplicationFormatLists mPayload;
  PackedSize mSmallestOfferedSize;
  PackedSize mDefaultMaxSize;
};

}  // namespace lumora
