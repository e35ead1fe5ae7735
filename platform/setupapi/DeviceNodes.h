// Device nodes: one key per device instance under HKLM\SYSTEM\CurrentControlSet\Enum (enumerator,
// device, instance: "ROOT\IMAGE\0000"), holding the values Plug and Play keeps there: the hardware
// and compatible ids, the class, the bound driver's service and package, and ConfigFlags (bit 0:
// disabled). A node "runs" while it is enabled and its driver's service runs; the service
// supervisor starts the services of enabled bound nodes when it starts, as Plug and Play does at
// boot. Nothing here starts or stops anything.
#pragma once

#include "platform/setupapi/SetupTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::setupapi {

// The key that holds the nodes.
inline constexpr const char16_t* kEnumKey = u"SYSTEM\\CurrentControlSet\\Enum";

// Value names of a node.
inline constexpr const char16_t* kHardwareIdValue = u"HardwareID";
inline constexpr const char16_t* kCompatibleIdsValue = u"CompatibleIDs";
inline constexpr const char16_t* kServiceValue = u"Service";
inline constexpr const char16_t* kInfPathValue = u"InfPath";
inline constexpr const char16_t* kConfigFlagsValue = u"ConfigFlags";

// Every node's instance id in enumeration order (enumerators, devices and instances each in the
// order of their names); an absent tree gives none.
DWORD ListDeviceNodes(std::vector<std::u16string>& outInstanceIds);

// Whether a node exists.
bool DeviceNodeExists(std::u16string_view inInstanceId);

// Makes a node's key (ERROR_DEVINST_ALREADY_EXISTS when it is there).
DWORD CreateDeviceNode(std::u16string_view inInstanceId);

// Removes a node's key with its values.
DWORD RemoveDeviceNode(std::u16string_view inInstanceId);

// A value of a node as stored (type and bytes); ERROR_FILE_NOT_FOUND when it is not set.
DWORD ReadNodeValue(std::u16string_view inInstanceId, std::u16string_view inName, DWORD& outType,
                    std::vector<uint8_t>& outData);
DWORD WriteNodeValue(std::u16string_view inInstanceId, std::u16string_view inName, DWORD inType,
                     const void* inData, uint32_t inSize);

// Typed forms: a text ("" when unset), a multi-string (empty when unset or of another type), a
// number (0 when unset).
std::u16string ReadNodeText(std::u16string_view inInstanceId, std::u16string_view inName);
std::vector<std::u16string> ReadNodeTexts(std::u16string_view inInstanceId, std::u16string_view inName);
DWORD ReadNodeNumber(std::u16string_view inInstanceId, std::u16string_view inName);
DWORD WriteNodeText(std::u16string_view inInstanceId, std::u16string_view inName, std::u16string_view inText);
DWORD WriteNodeTexts(std::u16string_view inInstanceId, std::u16string_view inName,
                     const std::vector<std::u16string>& inTexts);
DWORD WriteNodeNumber(std::u16string_view inInstanceId, std::u16string_view inName, DWORD inValue);

bool IsNodeEnabled(std::u16string_view inInstanceId);

// The services bound to enabled nodes, each once (in the order of the first node naming it).
std::vector<std::u16string> ServicesOfEnabledNodes();

// The multi-string form of texts: each text and its NUL, one more NUL at the end.
std::vector<uint8_t> MultiStringBytes(const std::vector<std::u16string>& inTexts);
// Its texts, up to the first empty one.
std::vector<std::u16string> SplitMultiString(const uint8_t* inData, size_t inSize);

}  // namespace platform::setupapi
