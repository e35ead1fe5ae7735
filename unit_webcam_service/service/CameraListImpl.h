#pragma once

#include "unit_webcam_service/service/CameraList.h"

#include <memory>
#include <vector>

namespace lumora {

class CameraListImpl : public CameraList {
public:
  CameraListImpl() = default;

  // Enumerates the depth camera of the SDK, then the video input devices, in that order, and
  // moves a leading "ManyCam" item to the end. Selection is separate (SelectFromSettings).
  void Build();

  int GetCount() const override { return int(mItems.size()); }
  CameraItem* GetItem(int inIndex) override;
  const CameraItem* GetItem(int inIndex) const override;
  int GetSelectedIndex() const override { return mSelectedIndex; }
  void SetSelectedIndex(int inIndex) override;
  vek::MBString GetSelectedURI() const override;
  CameraItem* GetSelectedItem() override { return GetItem(mSelectedIndex); }
  void SelectFromSettings(const WebcamSettings& inSettings) override;
  int32_t GetRealSenseStatus() override;

  // The foreground locator's part of SelectFromSettings.
  void SelectForegroundURI(const vek::MBString& inForegroundURI);

  // Same count, same selection, and at each index equal names and URIs (case-sensitive).
  bool Equals(const CameraListImpl& inOther) const;

private:
  void AddSdkDepthCamera();
  void AddVideoInputDevices();
  void Append(const vek::MBString& inName, const vek::MBString& inStoredURI);

  std::vector<std::unique_ptr<CameraItem>> mItems;
  int32_t mSelectedIndex = 0;
  int32_t mRealSenseStatus = 0;  // 0: not computed yet
  bool mDepthCameraFound = false;
  bool mRealSenseSeenByName = false;
  bool mSdkAvailable = false;
};

}  // namespace lumora
