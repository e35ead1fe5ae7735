#include "platform/wmi/WbemServicesImpl.h"

#include "platform/com/ComPtr.h"
#include "platform/registry/WideText.h"
#include "platform/wmi/EnumWbemClassObjectImpl.h"
#include "platform/wmi/WbemClassObjectImpl.h"
#include "platform/wmi/Wql.h"

#include <cctype>

namespace platform::wmi {

namespace {

bool SameServiceText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string NarrowServiceText(const OLECHAR* inText) {
  return inText ? registry::ToUtf8(std::u16string_view(inText)) : std::string();
}

// "[\\server\namespace:]Class.Key=\"value\"" or "...Key=number": the class, the key and its value.
bool ParseObjectPath(const std::string& inPath, std::string& outNamespace, std::string& outClass, std::string& outKey,
                     std::string& outValue) {
  // The namespace ends at the last ":" before the key (the server "\\." holds a dot of its own).
  const size_t stop = inPath.find_first_of("=\"");
  const size_t colon = inPath.rfind(':', stop);
  std::string path = inPath;
  if (colon != std::string::npos) {
    outNamespace = inPath.substr(0, colon);
    path.erase(0, colon + 1);
  }
  const size_t dot = path.find('.');
  if (dot == std::string::npos) return false;
  outClass = path.substr(0, dot);
  const std::string rest = path.substr(dot + 1);
  const size_t equals = rest.find('=');
  if (outClass.empty() || equals == std::string::npos || equals == 0) return false;
  outKey = rest.substr(0, equals);
  std::string value = rest.substr(equals + 1);
  if (!value.empty() && value.front() == '"') {
    std::string text;
    size_t i = 1;
    for (; i < value.size() && value[i] != '"'; ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      text += value[i];
    }
    if (i + 1 != value.size()) return false;  // unterminated, or something after the value
    outValue = text;
    return true;
  }
  if (value.empty() || value.find_first_not_of("-0123456789") != std::string::npos) return false;
  outValue = value;
  return true;
}

HRESULT HandOut(std::vector<com::ComPtr<IWbemClassObject>> inObjects, IEnumWbemClassObject** outEnum) {
  *outEnum = new EnumWbemClassObjectImpl(std::move(inObjects));
  return WBEM_S_NO_ERROR;
}

bool HasProperty(const WmiClassInfo& inClass, const std::string& inName) {
  for (const auto& [name, type] : WmiClassProperties(inClass)) {
    if (SameServiceText(name, inName)) return true;
  }
  return false;
}

}  // namespace

WbemServicesImpl::WbemServicesImpl(std::string inCanonicalNamespace) : mNamespace(std::move(inCanonicalNamespace)) {}

HRESULT WbemServicesImpl::GetObject(const OLECHAR* inPath, LONG, void*, IWbemClassObject** outObject, void*) {
  if (!outObject) return WBEM_E_INVALID_PARAMETER;
  *outObject = nullptr;
  std::string space, className, key, value;
  if (!ParseObjectPath(NarrowServiceText(inPath), space, className, key, value)) return WBEM_E_INVALID_OBJECT_PATH;
  if (!space.empty() && CanonicalNamespace(space) != mNamespace) return WBEM_E_INVALID_NAMESPACE;
  const WmiClassInfo* info = FindWmiClass(mNamespace, className);
  if (!info) return WBEM_E_INVALID_CLASS;
  if (!SameServiceText(key, info->mKey)) return WBEM_E_INVALID_OBJECT_PATH;
  for (WmiInstance& instance : CollectWmiInstances(*info)) {
    const WmiProperty* property = instance.Find(info->mKey);
    if (property && SameServiceText(WmiValueText(property->mValue).value_or(""), value)) {
      *outObject = new WbemClassObjectImpl(*info, std::move(instance));
      return WBEM_S_NO_ERROR;
    }
  }
  return WBEM_E_NOT_FOUND;
}

HRESULT WbemServicesImpl::CreateInstanceEnum(const OLECHAR* inClass, LONG, void*, IEnumWbemClassObject** outEnum) {
  if (!outEnum) return WBEM_E_INVALID_PARAMETER;
  *outEnum = nullptr;
  const WmiClassInfo* info = FindWmiClass(mNamespace, NarrowServiceText(inClass));
  if (!info) return WBEM_E_INVALID_CLASS;
  std::vector<com::ComPtr<IWbemClassObject>> objects;
  for (WmiInstance& instance : CollectWmiInstances(*info)) {
    objects.push_back(com::ComPtr<IWbemClassObject>::Adopt(new WbemClassObjectImpl(*info, std::move(instance))));
  }
  return HandOut(std::move(objects), outEnum);
}

HRESULT WbemServicesImpl::ExecQuery(const OLECHAR* inLanguage, const OLECHAR* inQuery, LONG, void*,
                                    IEnumWbemClassObject** outEnum) {
  if (!outEnum) return WBEM_E_INVALID_PARAMETER;
  *outEnum = nullptr;
  if (!SameServiceText(NarrowServiceText(inLanguage), "WQL")) return WBEM_E_INVALID_QUERY_TYPE;
  WqlQuery query;
  if (!ParseWql(NarrowServiceText(inQuery), query)) return WBEM_E_INVALID_QUERY;
  const WmiClassInfo* info = FindWmiClass(mNamespace, query.mClass);
  if (!info) return WBEM_E_INVALID_CLASS;
  for (const std::string& name : query.mProperties) {
    if (!HasProperty(*info, name)) return WBEM_E_INVALID_QUERY;
  }
  for (const WqlCondition& condition : query.mAnyOf) {
    if (!HasProperty(*info, condition.mProperty)) return WBEM_E_INVALID_QUERY;
  }
  std::vector<com::ComPtr<IWbemClassObject>> objects;
  for (WmiInstance& instance : CollectWmiInstances(*info)) {
    bool selected = query.mAnyOf.empty();
    for (const WqlCondition& condition : query.mAnyOf) {
      const std::optional<std::string> text = WmiValueText(instance.Find(condition.mProperty)->mValue);
      if (text && (condition.mLike ? MatchWqlLike(*text, condition.mText) : SameServiceText(*text, condition.mText))) {
        selected = true;
        break;
      }
    }
    if (!selected) continue;
    if (!query.mProperties.empty()) {
      std::vector<WmiProperty> kept;
      for (WmiProperty& property : instance.mProperties) {
        for (const std::string& name : query.mProperties) {
          if (SameServiceText(name, property.mName)) {
            kept.push_back(std::move(property));
            break;
          }
        }
      }
      instance.mProperties = std::move(kept);
    }
    objects.push_back(com::ComPtr<IWbemClassObject>::Adopt(new WbemClassObjectImpl(*info, std::move(instance))));
  }
  return HandOut(std::move(objects), outEnum);
}

}  // namespace platform::wmi
