// Movie subtitles.
#include "unit_webcam_service/win/DirectShowSourceInternal.h"

namespace lumora {

using namespace dss;

// ---- Subtitles ---------------------------------------------------------------------------------

template <class T>
bool DirectShowSource<T>::LoadSubtitles() {
  mSubtitlesLoaded = mSubtitles.Load(GetPath(), GetFileOpener());
  return mSubtitlesLoaded;
}

template <class T>
bool DirectShowSource<T>::GetSubtitle(MBString& outText) {
  if (!mSubtitlesLoaded) return false;
  vek::AutoLock lock(mTimelineLock);
  const double milliseconds = std::round(GetPosition().GetSeconds() * 1000.0) +
                              std::round(mSubtitleDelay.GetSeconds() * 1000.0);
  vek::MediaPosition at;
  at.SetSeconds(milliseconds / 1000.0);
  return mSubtitles.GetText(at, outText);
}

template <class T>
void DirectShowSource<T>::SetDelay(const vek::MediaPosition& inDelay) {
  vek::AutoLock lock(mTimelineLock);
  mSubtitleDelay = inDelay;
}

template class DirectShowSource<CBaseRenderer>;
template class DirectShowSource<CBaseVideoRenderer>;

}  // namespace lumora
