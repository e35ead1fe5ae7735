#include "platform/dshow/FilterMapper.h"

#include <algorithm>
#include <mutex>

#include "platform/dshow/DeviceMonikerImpl.h"

namespace platform::dshow {

namespace {

std::mutex& MapperMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<FilterRegistration>& Registrations() {
  static std::vector<FilterRegistration> registrations;
  return registrations;
}

bool TypeMatches(const MediaTypePair& inA, const MediaTypePair& inB) {
  auto same = [](const GUID& inX, const GUID& inY) { return inX == GUID_NULL || inY == GUID_NULL || inX == inY; };
  return same(inA.mMajorType, inB.mMajorType) && same(inA.mSubtype, inB.mSubtype);
}

bool EqualsIgnoringCase(const std::u16string& inA, const std::u16string& inB) {
  auto lower = [](char16_t inC) { return inC >= u'A' && inC <= u'Z' ? static_cast<char16_t>(inC + 32) : inC; };
  return inA.size() == inB.size() &&
         std::equal(inA.begin(), inA.end(), inB.begin(), [&](char16_t inX, char16_t inY) { return lower(inX) == lower(inY); });
}

void SortByMerit(std::vector<FilterRegistration>& ioList) {
  std::stable_sort(ioList.begin(), ioList.end(),
                   [](const FilterRegistration& inA, const FilterRegistration& inB) { return inA.mMerit > inB.mMerit; });
}

}  // namespace

void RegisterFilter(const FilterRegistration& inRegistration) {
  std::lock_guard lock(MapperMutex());
  auto& list = Registrations();
  const auto found = std::find_if(list.begin(), list.end(),
                                  [&](const FilterRegistration& inEntry) { return inEntry.mClsid == inRegistration.mClsid; });
  if (found != list.end()) {
    *found = inRegistration;
  } else {
    list.push_back(inRegistration);
  }
}

bool UnregisterFilter(REFCLSID inClsid) {
  std::lock_guard lock(MapperMutex());
  auto& list = Registrations();
  const auto found =
      std::find_if(list.begin(), list.end(), [&](const FilterRegistration& inEntry) { return inEntry.mClsid == inClsid; });
  if (found == list.end()) return false;
  list.erase(found);
  return true;
}

ScopedFilterRegistration::ScopedFilterRegistration(const FilterRegistration& inRegistration)
    : mClsid(inRegistration.mClsid), mPrevious(FindFilterRegistration(inRegistration.mClsid)) {
  RegisterFilter(inRegistration);
}

ScopedFilterRegistration::~ScopedFilterRegistration() {
  if (mPrevious) {
    RegisterFilter(*mPrevious);
  } else {
    UnregisterFilter(mClsid);
  }
}

std::optional<FilterRegistration> FindFilterRegistration(REFCLSID inClsid) {
  std::lock_guard lock(MapperMutex());
  for (const FilterRegistration& entry : Registrations())
    if (entry.mClsid == inClsid) return entry;
  return std::nullopt;
}

std::vector<FilterRegistration> MatchingFilters(const std::vector<MediaTypePair>& inOutputTypes) {
  std::vector<FilterRegistration> result;
  {
    std::lock_guard lock(MapperMutex());
    for (const FilterRegistration& entry : Registrations()) {
      if (entry.mIsFileSource || entry.mMerit <= MERIT_DO_NOT_USE) continue;
      const bool takes = std::any_of(entry.mInputTypes.begin(), entry.mInputTypes.end(), [&](const MediaTypePair& inIn) {
        return std::any_of(inOutputTypes.begin(), inOutputTypes.end(),
                           [&](const MediaTypePair& inOut) { return TypeMatches(inIn, inOut); });
      });
      if (takes) result.push_back(entry);
    }
  }
  SortByMerit(result);
  return result;
}

std::vector<FilterRegistration> FileSourcesFor(const std::u16string& inExtension) {
  std::vector<FilterRegistration> result;
  {
    std::lock_guard lock(MapperMutex());
    for (const FilterRegistration& entry : Registrations()) {
      if (!entry.mIsFileSource || entry.mMerit <= MERIT_DO_NOT_USE) continue;
      const bool opens = entry.mExtensions.empty() ||
                         std::any_of(entry.mExtensions.begin(), entry.mExtensions.end(),
                                     [&](const std::u16string& inExt) { return EqualsIgnoringCase(inExt, inExtension); });
      if (opens) result.push_back(entry);
    }
  }
  SortByMerit(result);
  return result;
}

ComPtr<IMoniker> MakeFilterMoniker(const FilterRegistration& inRegistration) {
  DeviceEntry entry;
  const std::u16string clsid = GuidToWideString(inRegistration.mClsid);
  entry.mDisplayName = u"@device:sw:" + GuidToWideString(CLSID_LegacyAmFilterCategory) + u"\\" + clsid;
  entry.mValues.emplace_back(u"FriendlyName", inRegistration.mName);
  entry.mValues.emplace_back(u"CLSID", clsid);
  entry.mClsid = inRegistration.mClsid;
  return ComPtr<IMoniker>::Adopt(new DeviceMonikerImpl(std::move(entry)));
}

}  // namespace platform::dshow
