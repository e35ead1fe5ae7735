#include "platform/setupapi/SetupApi.h"

#include "platform/fs/PathMapping.h"
#include "platform/registry/WideText.h"
#include "platform/scm/ScmTypes.h"
#include "platform/setupapi/DeviceNodes.h"
#include "platform/setupapi/InfFile.h"
#include "platform/setupapi/SetupInternal.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::setupapi {

using internal::Fail;
using internal::Succeed;
namespace reg = platform::registry;
namespace scm = platform::scm;

struct DeviceInfoSet {
  struct Element {
    std::u16string mInstanceId;
    GUID mClass{};
    std::u16string mClassName;
    bool mRegistered = false;
    std::map<DWORD, std::pair<DWORD, std::vector<uint8_t>>> mPending;  // properties set before registration
    std::optional<SP_PROPCHANGE_PARAMS> mPropertyChange;
    std::optional<SP_REMOVEDEVICE_PARAMS> mRemove;
    DWORD mFlags = 0;
  };
  std::optional<GUID> mClass;
  std::vector<Element> mElements;
};

struct InfHandle {
  InfFile mFile;
};

namespace {

// Device instance handles: numbers given to instance ids for the life of the process.
std::mutex gDevInstLock;
std::vector<std::u16string> gDevInsts;

DEVINST DevInstOf(const std::u16string& inInstanceId) {
  std::lock_guard<std::mutex> lock(gDevInstLock);
  const std::u16string key = reg::Fold(inInstanceId);
  for (size_t i = 0; i < gDevInsts.size(); ++i) {
    if (gDevInsts[i] == key) return static_cast<DEVINST>(i + 1);
  }
  gDevInsts.push_back(key);
  return static_cast<DEVINST>(gDevInsts.size());
}

std::optional<std::u16string> InstanceOf(DEVINST inDevice) {
  std::lock_guard<std::mutex> lock(gDevInstLock);
  if (inDevice == 0 || inDevice > gDevInsts.size()) return std::nullopt;
  return gDevInsts[inDevice - 1];
}

// The value behind a property and the type it is kept with.
struct PropertyValue {
  const char16_t* mName;
  DWORD mType;
};
std::optional<PropertyValue> ValueOf(DWORD inProperty) {
  switch (inProperty) {
    case SPDRP_DEVICEDESC: return PropertyValue{u"DeviceDesc", REG_SZ};
    case SPDRP_HARDWAREID: return PropertyValue{kHardwareIdValue, REG_MULTI_SZ};
    case SPDRP_COMPATIBLEIDS: return PropertyValue{kCompatibleIdsValue, REG_MULTI_SZ};
    case SPDRP_SERVICE: return PropertyValue{kServiceValue, REG_SZ};
    case SPDRP_CLASS: return PropertyValue{u"Class", REG_SZ};
    case SPDRP_CLASSGUID: return PropertyValue{u"ClassGUID", REG_SZ};
    case SPDRP_DRIVER: return PropertyValue{u"Driver", REG_SZ};
    case SPDRP_CONFIGFLAGS: return PropertyValue{kConfigFlagsValue, REG_DWORD};
    case SPDRP_MFG: return PropertyValue{u"Mfg", REG_SZ};
    case SPDRP_FRIENDLYNAME: return PropertyValue{u"FriendlyName", REG_SZ};
    default: return std::nullopt;
  }
}

bool ValidSet(HDEVINFO inSet) { return inSet && inSet != kInvalidDeviceInfoSet; }

// The element an SP_DEVINFO_DATA names, or null with the thread's error set.
DeviceInfoSet::Element* ElementOf(HDEVINFO inSet, const SP_DEVINFO_DATA* inData) {
  if (!ValidSet(inSet)) {
    Fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!inData || inData->cbSize != sizeof(SP_DEVINFO_DATA) || inData->Reserved == 0 ||
      inData->Reserved > inSet->mElements.size()) {
    Fail(ERROR_INVALID_USER_BUFFER);
    return nullptr;
  }
  return &inSet->mElements[inData->Reserved - 1];
}

void Describe(const DeviceInfoSet::Element& inElement, size_t inIndex, SP_DEVINFO_DATA* outData) {
  outData->ClassGuid = inElement.mClass;
  outData->DevInst = DevInstOf(inElement.mInstanceId);
  outData->Reserved = inIndex + 1;
}

GUID ClassOfNode(const std::u16string& inInstanceId) {
  GUID guid{};
  com::ParseGuid(ReadNodeText(inInstanceId, u"ClassGUID"), guid);
  return guid;
}

std::u16string UpperAscii(std::u16string inText) {
  for (char16_t& c : inText) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return inText;
}

// The status word of a node, and its problem.
bool NodeStatus(const std::u16string& inInstanceId, DWORD& outStatus, DWORD& outProblem) {
  if (!DeviceNodeExists(inInstanceId)) return false;
  DWORD status = DN_DISABLEABLE | DN_REMOVABLE;
  if (reg::Fold(inInstanceId).rfind(u"ROOT\\", 0) == 0) status |= DN_ROOT_ENUMERATED;
  const std::u16string service = ReadNodeText(inInstanceId, kServiceValue);
  outProblem = 0;
  if (!IsNodeEnabled(inInstanceId)) {
    outProblem = CM_PROB_DISABLED;
  } else if (service.empty()) {
    outProblem = CM_PROB_FAILED_INSTALL;
  } else if (internal::ServiceState(service) == scm::SERVICE_RUNNING) {
    status |= DN_DRIVER_LOADED | DN_STARTED;
  } else {
    outProblem = CM_PROB_FAILED_START;
  }
  if (outProblem) status |= DN_HAS_PROBLEM;
  outStatus = status;
  return true;
}

// The first free ROOT\<CLASS>\NNNN.
std::u16string GenerateInstanceId(const std::u16string& inClassName, const DeviceInfoSet& inSet) {
  const std::u16string base = u"ROOT\\" + UpperAscii(inClassName) + u"\\";
  for (int n = 0; n < 10000; ++n) {
    char number[8];
    std::snprintf(number, sizeof number, "%04d", n);
    const std::u16string id = base + reg::ToUtf16(number);
    bool taken = DeviceNodeExists(id);
    for (const auto& element : inSet.mElements) taken = taken || reg::Fold(element.mInstanceId) == reg::Fold(id);
    if (!taken) return id;
  }
  return {};
}

BOOL RegisterDevice(DeviceInfoSet::Element& ioElement) {
  if (ioElement.mRegistered) return Fail(ERROR_DEVINST_ALREADY_EXISTS);
  if (DWORD rc = CreateDeviceNode(ioElement.mInstanceId)) return Fail(rc);
  DWORD rc = WriteNodeText(ioElement.mInstanceId, u"ClassGUID", com::GuidToWideString(ioElement.mClass));
  if (!rc) rc = WriteNodeText(ioElement.mInstanceId, u"Class", ioElement.mClassName);
  if (!rc) rc = WriteNodeNumber(ioElement.mInstanceId, kConfigFlagsValue, 0);
  for (const auto& [property, value] : ioElement.mPending) {
    if (rc) break;
    rc = WriteNodeValue(ioElement.mInstanceId, ValueOf(property)->mName, value.first, value.second.data(),
                        static_cast<uint32_t>(value.second.size()));
  }
  if (rc) {
    RemoveDeviceNode(ioElement.mInstanceId);
    return Fail(rc);
  }
  ioElement.mPending.clear();
  ioElement.mRegistered = true;
  return Succeed();
}

BOOL ChangeProperty(DeviceInfoSet::Element& ioElement) {
  if (!ioElement.mPropertyChange) return Fail(ERROR_INVALID_PARAMETER);
  const internal::Faults faults = internal::ReadFaults();
  if (faults.mChangeFails) return Fail(ERROR_ACCESS_DENIED);
  const std::u16string& id = ioElement.mInstanceId;
  if (!ioElement.mRegistered || !DeviceNodeExists(id)) return Fail(ERROR_NO_SUCH_DEVINST);
  const DWORD change = ioElement.mPropertyChange->StateChange;
  if (change < DICS_ENABLE || change > DICS_STOP) return Fail(ERROR_INVALID_PARAMETER);
  bool later = false;  // the change takes effect only on a restart
  if (!faults.mChangeNoEffect) {
    const std::u16string service = ReadNodeText(id, kServiceValue);
    const DWORD flags = ReadNodeNumber(id, kConfigFlagsValue);
    if (change == DICS_ENABLE || change == DICS_DISABLE) {
      const DWORD wanted = change == DICS_ENABLE ? flags & ~CONFIGFLAG_DISABLED : flags | CONFIGFLAG_DISABLED;
      if (DWORD rc = WriteNodeNumber(id, kConfigFlagsValue, wanted)) return Fail(rc);
    }
    const bool enabled = IsNodeEnabled(id);
    if (!service.empty()) {
      const bool stop = change == DICS_DISABLE || change == DICS_STOP || change == DICS_PROPCHANGE;
      const bool start = (change == DICS_ENABLE || change == DICS_START || change == DICS_PROPCHANGE) && enabled;
      if (stop && !internal::ServiceUsedByOtherNode(service, id)) later = !internal::StopDriverService(service);
      if (start && !later) later = !internal::StartDriverService(service);
    }
  }
  if (later || faults.mChangeNeedsRestart) ioElement.mFlags |= DI_NEEDRESTART;
  return Succeed();
}

BOOL RemoveDevice(DeviceInfoSet::Element& ioElement) {
  const std::u16string& id = ioElement.mInstanceId;
  if (!ioElement.mRegistered || !DeviceNodeExists(id)) return Fail(ERROR_NO_SUCH_DEVINST);
  const std::u16string service = ReadNodeText(id, kServiceValue);
  if (DWORD rc = RemoveDeviceNode(id)) return Fail(rc);
  ioElement.mRegistered = false;
  if (!service.empty() && !internal::ServiceUsedByOtherNode(service, id) && !internal::StopDriverService(service)) {
    ioElement.mFlags |= DI_NEEDREBOOT;
  }
  return Succeed();
}

}  // namespace

HDEVINFO SetupDiGetClassDevsEx(const GUID* inClass, const char16_t* inEnumerator, void* inWindow, DWORD inFlags,
                               HDEVINFO inDeviceInfoSet, const char16_t* inMachine, void* inReserved) {
  if (inClass || inEnumerator || inWindow || inDeviceInfoSet || (inMachine && *inMachine) || inReserved ||
      inFlags != DIGCF_ALLCLASSES) {
    Fail(ERROR_INVALID_PARAMETER);
    return kInvalidDeviceInfoSet;
  }
  if (internal::ReadFaults().mNoList) {
    Fail(com::ERROR_NOT_ENOUGH_MEMORY);
    return kInvalidDeviceInfoSet;
  }
  std::vector<std::u16string> ids;
  if (DWORD rc = ListDeviceNodes(ids)) {
    Fail(rc);
    return kInvalidDeviceInfoSet;
  }
  auto set = std::make_unique<DeviceInfoSet>();
  for (auto& id : ids) {
    DeviceInfoSet::Element element;
    element.mClass = ClassOfNode(id);
    element.mClassName = ReadNodeText(id, u"Class");
    element.mInstanceId = std::move(id);
    element.mRegistered = true;
    set->mElements.push_back(std::move(element));
  }
  Succeed();
  return set.release();
}

HDEVINFO SetupDiCreateDeviceInfoList(const GUID* inClass, void*) {
  auto set = std::make_unique<DeviceInfoSet>();
  if (inClass) set->mClass = *inClass;
  Succeed();
  return set.release();
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO inSet) {
  if (!ValidSet(inSet)) return Fail(ERROR_INVALID_HANDLE);
  delete inSet;
  return Succeed();
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO inSet, DWORD inIndex, SP_DEVINFO_DATA* outData) {
  if (!ValidSet(inSet)) return Fail(ERROR_INVALID_HANDLE);
  if (!outData || outData->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
  if (inIndex >= inSet->mElements.size()) return Fail(ERROR_NO_MORE_ITEMS);
  Describe(inSet->mElements[inIndex], inIndex, outData);
  return Succeed();
}

BOOL SetupDiCreateDeviceInfo(HDEVINFO inSet, const char16_t* inName, const GUID* inClass, const char16_t* inDescription,
                             void*, DWORD inFlags, SP_DEVINFO_DATA* outData) {
  if (!ValidSet(inSet)) return Fail(ERROR_INVALID_HANDLE);
  if (!inName || !*inName || !inClass || (inFlags & ~DICD_GENERATE_ID)) return Fail(ERROR_INVALID_PARAMETER);
  if (inSet->mClass && !(*inSet->mClass == *inClass)) return Fail(ERROR_INVALID_CLASS);
  if (outData && outData->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
  DeviceInfoSet::Element element;
  element.mClass = *inClass;
  element.mClassName = inName;
  if (inFlags & DICD_GENERATE_ID) {
    if (std::u16string_view(inName).find_first_of(u"\\/") != std::u16string_view::npos) return Fail(ERROR_INVALID_PARAMETER);
    element.mInstanceId = GenerateInstanceId(inName, *inSet);
    if (element.mInstanceId.empty()) return Fail(ERROR_DEVINST_ALREADY_EXISTS);
  } else {
    element.mInstanceId = inName;
    if (DeviceNodeExists(element.mInstanceId)) return Fail(ERROR_DEVINST_ALREADY_EXISTS);
  }
  if (inDescription && *inDescription) {
    const std::u16string text(inDescription);
    std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.c_str()),
                               reinterpret_cast<const uint8_t*>(text.c_str() + text.size() + 1));
    element.mPending[SPDRP_DEVICEDESC] = {REG_SZ, std::move(bytes)};
  }
  inSet->mElements.push_back(std::move(element));
  if (outData) Describe(inSet->mElements.back(), inSet->mElements.size() - 1, outData);
  return Succeed();
}

BOOL SetupDiGetDeviceRegistryProperty(HDEVINFO inSet, const SP_DEVINFO_DATA* inData, DWORD inProperty, DWORD* outType,
                                      uint8_t* outBuffer, DWORD inSize, DWORD* outRequired) {
  DeviceInfoSet::Element* element = ElementOf(inSet, inData);
  if (!element) return 0;
  const auto value = ValueOf(inProperty);
  if (!value) return Fail(ERROR_INVALID_REG_PROPERTY);
  if (!outBuffer && inSize) return Fail(ERROR_INVALID_USER_BUFFER);
  DWORD type = 0;
  std::vector<uint8_t> data;
  if (element->mRegistered) {
    if (ReadNodeValue(element->mInstanceId, value->mName, type, data) != ERROR_SUCCESS) return Fail(ERROR_INVALID_DATA);
  } else {
    auto found = element->mPending.find(inProperty);
    if (found == element->mPending.end()) return Fail(ERROR_INVALID_DATA);
    type = found->second.first;
    data = found->second.second;
  }
  if (outType) *outType = type;
  if (outRequired) *outRequired = static_cast<DWORD>(data.size());
  if (data.size() > inSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (!data.empty()) std::memcpy(outBuffer, data.data(), data.size());
  return Succeed();
}

BOOL SetupDiSetDeviceRegistryProperty(HDEVINFO inSet, SP_DEVINFO_DATA* ioData, DWORD inProperty, const uint8_t* inBuffer,
                                      DWORD inSize) {
  DeviceInfoSet::Element* element = ElementOf(inSet, ioData);
  if (!element) return 0;
  const auto value = ValueOf(inProperty);
  if (!value) return Fail(ERROR_INVALID_REG_PROPERTY);
  if ((!inBuffer && inSize) || (value->mType == REG_DWORD && inSize != 4) || inSize > (1u << 20)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::vector<uint8_t> data(inBuffer, inBuffer + inSize);
  if (!element->mRegistered) {
    element->mPending[inProperty] = {value->mType, std::move(data)};
    return Succeed();
  }
  if (DWORD rc = WriteNodeValue(element->mInstanceId, value->mName, value->mType, data.data(), inSize)) return Fail(rc);
  return Succeed();
}

BOOL SetupDiSetClassInstallParams(HDEVINFO inSet, SP_DEVINFO_DATA* ioData, const SP_CLASSINSTALL_HEADER* inParams,
                                  DWORD inSize) {
  DeviceInfoSet::Element* element = ElementOf(inSet, ioData);
  if (!element) return 0;
  if (!inParams) {
    element->mPropertyChange.reset();
    element->mRemove.reset();
    return Succeed();
  }
  if (inParams->cbSize != sizeof(SP_CLASSINSTALL_HEADER)) return Fail(ERROR_INVALID_USER_BUFFER);
  if (inParams->InstallFunction == DIF_PROPERTYCHANGE && inSize == sizeof(SP_PROPCHANGE_PARAMS)) {
    element->mPropertyChange = *reinterpret_cast<const SP_PROPCHANGE_PARAMS*>(inParams);
  } else if (inParams->InstallFunction == DIF_REMOVE && inSize == sizeof(SP_REMOVEDEVICE_PARAMS)) {
    element->mRemove = *reinterpret_cast<const SP_REMOVEDEVICE_PARAMS*>(inParams);
  } else {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return Succeed();
}

BOOL SetupDiCallClassInstaller(DI_FUNCTION inFunction, HDEVINFO inSet, SP_DEVINFO_DATA* ioData) {
  DeviceInfoSet::Element* element = ElementOf(inSet, ioData);
  if (!element) return 0;
  // Each call says whether its own change needs a restart.
  element->mFlags &= ~(DI_NEEDRESTART | DI_NEEDREBOOT);
  switch (inFunction) {
    case DIF_REGISTERDEVICE: return RegisterDevice(*element);
    case DIF_PROPERTYCHANGE: return ChangeProperty(*element);
    case DIF_REMOVE: return RemoveDevice(*element);
    default: return Fail(ERROR_DI_DO_DEFAULT);
  }
}

BOOL SetupDiGetDeviceInstallParams(HDEVINFO inSet, const SP_DEVINFO_DATA* inData, SP_DEVINSTALL_PARAMS_W* outParams) {
  DeviceInfoSet::Element* element = ElementOf(inSet, inData);
  if (!element) return 0;
  if (!outParams || outParams->cbSize != sizeof(SP_DEVINSTALL_PARAMS_W)) return Fail(ERROR_INVALID_USER_BUFFER);
  const DWORD size = outParams->cbSize;
  std::memset(outParams, 0, sizeof *outParams);
  outParams->cbSize = size;
  outParams->Flags = element->mFlags;
  return Succeed();
}

CONFIGRET CM_Get_DevNode_Status(DWORD* outStatus, DWORD* outProblem, DEVINST inDevice, DWORD inFlags) {
  if (!outStatus || !outProblem) return CR_INVALID_POINTER;
  if (inFlags) return CR_INVALID_FLAG;
  const auto id = InstanceOf(inDevice);
  if (!id || !NodeStatus(*id, *outStatus, *outProblem)) return CR_NO_SUCH_DEVNODE;
  return CR_SUCCESS;
}

// ---- INF files ----

HINF SetupOpenInfFile(const char16_t* inFileName, const char16_t* inClass, DWORD inStyle, uint32_t* outErrorLine) {
  if (outErrorLine) *outErrorLine = 0;
  if (!inFileName || !*inFileName || !(inStyle & (INF_STYLE_WIN4 | INF_STYLE_OLDNT))) {
    Fail(ERROR_INVALID_PARAMETER);
    return kInvalidInf;
  }
  std::string name = reg::ToUtf8(inFileName);
  if (name.find_first_of("\\/") == std::string::npos) name = DriverStoreFolder() + "\\" + name;
  auto inf = std::make_unique<InfHandle>();
  DWORD error = 0;
  uint32_t line = 0;
  if (!inf->mFile.Load(fs::ToNativePath(name), error, line)) {
    if (outErrorLine) *outErrorLine = line;
    Fail(error);
    return kInvalidInf;
  }
  const std::u16string signature = reg::Fold(inf->mFile.Value(u"Version", u"Signature"));
  const bool win4 = signature == u"$WINDOWS NT$" || signature == u"$CHICAGO$" || signature == u"$WINDOWS 95$";
  if (!(inStyle & INF_STYLE_WIN4) || !win4) {
    Fail(ERROR_WRONG_INF_STYLE);
    return kInvalidInf;
  }
  if (inClass && reg::Fold(inf->mFile.Value(u"Version", u"Class")) != reg::Fold(inClass)) {
    Fail(ERROR_INVALID_CLASS);
    return kInvalidInf;
  }
  Succeed();
  return inf.release();
}

void SetupCloseInfFile(HINF inInf) {
  if (inInf && inInf != kInvalidInf) delete inInf;
}

BOOL SetupFindFirstLine(HINF inInf, const char16_t* inSection, const char16_t* inKey, INFCONTEXT* outContext) {
  if (!inInf || inInf == kInvalidInf) return Fail(ERROR_INVALID_HANDLE);
  if (!inSection || !outContext) return Fail(ERROR_INVALID_PARAMETER);
  const auto section = inInf->mFile.FindSection(inSection);
  if (!section) return Fail(ERROR_SECTION_NOT_FOUND);
  std::u16string_view key = inKey ? std::u16string_view(inKey) : std::u16string_view();
  const auto line = inInf->mFile.FindLine(*section, inKey ? &key : nullptr);
  if (!line) return Fail(ERROR_LINE_NOT_FOUND);
  *outContext = {inInf, inInf, *section, *line};
  return Succeed();
}

BOOL SetupGetStringField(const INFCONTEXT* inContext, DWORD inIndex, char16_t* outBuffer, DWORD inSize,
                         DWORD* outRequired) {
  if (!inContext || !inContext->Inf) return Fail(ERROR_INVALID_PARAMETER);
  const auto& sections = static_cast<const InfHandle*>(inContext->Inf)->mFile.Sections();
  if (inContext->Section >= sections.size() || inContext->Line >= sections[inContext->Section].mLines.size()) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const InfFile::Line& line = sections[inContext->Section].mLines[inContext->Line];
  std::u16string text;
  if (inIndex == 0) {
    text = line.mKey.value_or(std::u16string());
  } else if (inIndex <= line.mFields.size()) {
    text = line.mFields[inIndex - 1];
  } else {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (outRequired) *outRequired = needed;
  if (!outBuffer) return inSize == 0 ? Succeed() : Fail(ERROR_INVALID_PARAMETER);
  if (needed > inSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(outBuffer, text.c_str(), needed * sizeof(char16_t));
  return Succeed();
}

BOOL SetupDiGetINFClass(const char16_t* inInfPath, GUID* outClass, char16_t* outClassName, DWORD inSize,
                        DWORD* outRequired) {
  if (!inInfPath || !*inInfPath || !outClass) return Fail(ERROR_INVALID_PARAMETER);
  InfFile inf;
  DWORD error = 0;
  uint32_t line = 0;
  if (!inf.Load(fs::ToNativePath(reg::ToUtf8(inInfPath)), error, line)) return Fail(error);
  const std::u16string guid = inf.Value(u"Version", u"ClassGuid");
  const std::u16string name = inf.Value(u"Version", u"Class");
  GUID parsed{};
  if (guid.empty() || name.empty() || !com::ParseGuid(guid, parsed)) return Fail(ERROR_INVALID_CLASS);
  const DWORD needed = static_cast<DWORD>(name.size() + 1);
  if (outRequired) *outRequired = needed;
  if (!outClassName || needed > inSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(outClassName, name.c_str(), needed * sizeof(char16_t));
  *outClass = parsed;
  return Succeed();
}

}  // namespace platform::setupapi
