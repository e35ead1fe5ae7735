#pragma once

#include "unit_webcam_service/service/CameraItem.h"

namespace lumora {

class CameraItemImpl : public CameraItem {
public:
  CameraItemImpl(const vek::MBString& inName, const vek::MBString& inStoredURI);

  vek::MBString GetName() const override { return mName; }
  vek::MBString GetURI() const override;
  platform::com::HRESULT ShowProperties() override;

private:
  vek::MBString mName;
  vek::MBString mStoredURI;  // empty for devices
};

}  // namespace lumora
