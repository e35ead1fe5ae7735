#include "platform/scm/ServiceControl.h"

#include "platform/scm/ScmWire.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <unistd.h>

namespace platform::scm {

namespace {

// One connection to the supervisor, shared by a manager handle and the service handles opened
// through it; requests on it are answered in order, so one is in flight at a time.
struct Connection {
  int mSocket = -1;
  std::mutex mLock;
  ~Connection() {
    if (mSocket >= 0) close(mSocket);
  }

  DWORD Transact(const wire::Writer& inRequest, std::vector<uint8_t>& outReply) {
    std::lock_guard<std::mutex> lock(mLock);
    if (wire::SendPacket(mSocket, inRequest.Data()) != NO_ERROR) return RPC_S_SERVER_UNAVAILABLE;
    if (DWORD rc = wire::ReceivePacket(mSocket, outReply)) {
      return rc == ERROR_FILE_NOT_FOUND ? RPC_S_SERVER_UNAVAILABLE : rc;
    }
    return NO_ERROR;
  }
};

}  // namespace

struct ScmObject {
  std::shared_ptr<Connection> mConnection;
  uint32_t mId = 0;
  bool mManager = false;
};

namespace {

std::mutex gHandlesLock;
std::set<ScmObject*> gHandles;

// The live object behind a handle, or null (the handle stays valid while the caller uses it, as
// closing a handle another thread still uses is the caller's fault on every platform).
ScmObject* Find(SC_HANDLE inHandle, bool inManager) {
  std::lock_guard<std::mutex> lock(gHandlesLock);
  auto found = gHandles.find(inHandle);
  if (found == gHandles.end() || (*found)->mManager != inManager) return nullptr;
  return *found;
}

SC_HANDLE Adopt(std::shared_ptr<Connection> inConnection, uint32_t inId, bool inManager) {
  auto* object = new ScmObject{std::move(inConnection), inId, inManager};
  std::lock_guard<std::mutex> lock(gHandlesLock);
  gHandles.insert(object);
  return object;
}

// Sends a request and reads the result code at the head of the reply; the rest stays in outReply.
DWORD Call(ScmObject* inObject, const wire::Writer& inRequest, std::vector<uint8_t>& outReply,
           uint32_t& outResult) {
  if (DWORD rc = inObject->mConnection->Transact(inRequest, outReply)) return rc;
  wire::Reader reader(outReply.data(), outReply.size());
  if (!reader.U32(outResult)) return ERROR_INVALID_DATA;
  return NO_ERROR;
}

// A request on a service handle whose reply is only a result code.
DWORD Simple(SC_HANDLE inService, const wire::Writer& inRequest) {
  ScmObject* object = Find(inService, false);
  if (!object) return ERROR_INVALID_HANDLE;
  std::vector<uint8_t> reply;
  uint32_t result = 0;
  if (DWORD rc = Call(object, inRequest, reply, result)) return rc;
  return result;
}

wire::Writer ServiceRequest(wire::Op inOp, SC_HANDLE inService) {
  wire::Writer request(inOp);
  ScmObject* object = Find(inService, false);
  request.U32(object ? object->mId : 0);
  return request;
}

bool IsLocalSystem(std::u16string_view inAccount) {
  auto lower = [](std::u16string_view inText) {
    std::u16string text(inText);
    for (auto& c : text) {
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
  };
  const std::u16string account = lower(inAccount);
  return account.empty() || account == u"localsystem" || account == u".\\localsystem";
}


}  // namespace

DWORD OpenSCManager(DWORD inAccess, SC_HANDLE* outManager) {
  if (!outManager) return ERROR_INVALID_PARAMETER;
  *outManager = nullptr;
  auto connection = std::make_shared<Connection>();
  if (DWORD rc = wire::Connect(connection->mSocket)) return rc;
  std::vector<uint8_t> reply;
  if (DWORD rc = connection->Transact(wire::Writer(wire::Op::OpenManager).U32(inAccess), reply)) {
    return rc;
  }
  wire::Reader reader(reply.data(), reply.size());
  uint32_t result = 0, id = 0;
  if (!reader.U32(result)) return ERROR_INVALID_DATA;
  if (result != NO_ERROR) return result;
  if (!reader.U32(id) || !reader.AtEnd()) return ERROR_INVALID_DATA;
  *outManager = Adopt(std::move(connection), id, true);
  return NO_ERROR;
}

namespace {

DWORD OpenOrCreate(SC_HANDLE inManager, const wire::Writer& inRequest, SC_HANDLE* outService) {
  if (!outService) return ERROR_INVALID_PARAMETER;
  *outService = nullptr;
  ScmObject* manager = Find(inManager, true);
  if (!manager) return ERROR_INVALID_HANDLE;
  std::vector<uint8_t> reply;
  uint32_t result = 0;
  if (DWORD rc = Call(manager, inRequest, reply, result)) return rc;
  if (result != NO_ERROR) return result;
  wire::Reader reader(reply.data() + 4, reply.size() - 4);
  uint32_t id = 0;
  if (!reader.U32(id) || !reader.AtEnd()) return ERROR_INVALID_DATA;
  *outService = Adopt(manager->mConnection, id, false);
  return NO_ERROR;
}

uint32_t ManagerId(SC_HANDLE inManager) {
  ScmObject* manager = Find(inManager, true);
  return manager ? manager->mId : 0;
}

}  // namespace

DWORD CreateService(SC_HANDLE inManager, std::u16string_view inName, std::u16string_view inDisplayName,
                    DWORD inAccess, DWORD inServiceType, DWORD inStartType, DWORD inErrorControl,
                    std::u16string_view inBinaryPath, std::u16string_view inLoadOrderGroup,
                    DWORD* outTagId, const std::vector<std::u16string>& inDependencies,
                    std::u16string_view inAccount, std::u16string_view inPassword,
                    SC_HANDLE* outService) {
  if (outService) *outService = nullptr;
  if (outTagId) return ERROR_INVALID_PARAMETER;
  if (!IsLocalSystem(inAccount)) return ERROR_INVALID_SERVICE_ACCOUNT;
  ServiceConfig config{inServiceType, inStartType, inErrorControl, std::u16string(inBinaryPath),
                       std::u16string(inLoadOrderGroup), inDependencies, {}, std::u16string(inDisplayName)};
  wire::Writer request(wire::Op::CreateService);
  request.U32(ManagerId(inManager)).Text(inName).U32(inAccess).Config(config);
  return OpenOrCreate(inManager, request, outService);
}

DWORD OpenService(SC_HANDLE inManager, std::u16string_view inName, DWORD inAccess, SC_HANDLE* outService) {
  wire::Writer request(wire::Op::OpenService);
  request.U32(ManagerId(inManager)).Text(inName).U32(inAccess);
  return OpenOrCreate(inManager, request, outService);
}

DWORD CloseServiceHandle(SC_HANDLE inHandle) {
  ScmObject* object = nullptr;
  {
    std::lock_guard<std::mutex> lock(gHandlesLock);
    auto found = gHandles.find(inHandle);
    if (found == gHandles.end()) return ERROR_INVALID_HANDLE;
    object = *found;
    gHandles.erase(found);
  }
  std::vector<uint8_t> reply;
  uint32_t result = 0;
  // The supervisor drops every handle of a connection when it closes, so a lost reply loses nothing.
  Call(object, wire::Writer(wire::Op::CloseHandle).U32(object->mId), reply, result);
  delete object;
  return NO_ERROR;
}

DWORD ChangeServiceConfig(SC_HANDLE inService, DWORD inServiceType, DWORD inStartType,
                          DWORD inErrorControl, const char16_t* inBinaryPath,
                          const char16_t* inLoadOrderGroup, DWORD* outTagId,
                          const std::vector<std::u16string>* inDependencies,
                          const char16_t* inAccount, const char16_t* inPassword,
                          const char16_t* inDisplayName) {
  if (!Find(inService, false)) return ERROR_INVALID_HANDLE;
  if (outTagId) return ERROR_INVALID_PARAMETER;
  if (inAccount && !IsLocalSystem(inAccount)) return ERROR_INVALID_SERVICE_ACCOUNT;
  wire::Writer request = ServiceRequest(wire::Op::ChangeConfig, inService);
  request.U32(inServiceType).U32(inStartType).U32(inErrorControl);
  // Each optional text travels as a presence flag and the text.
  auto optional = [&request](const char16_t* inText) {
    request.U32(inText ? 1 : 0).Text(inText ? std::u16string_view(inText) : std::u16string_view());
  };
  optional(inBinaryPath);
  optional(inLoadOrderGroup);
  request.U32(inDependencies ? 1 : 0).Texts(inDependencies ? *inDependencies : std::vector<std::u16string>());
  optional(inDisplayName);
  return Simple(inService, request);
}

DWORD ChangeServiceConfig2(SC_HANDLE inService, DWORD inInfoLevel, const void* inInfo) {
  if (!Find(inService, false)) return ERROR_INVALID_HANDLE;
  wire::Writer request = ServiceRequest(wire::Op::ChangeConfig2, inService);
  request.U32(inInfoLevel);
  switch (inInfoLevel) {
    case SERVICE_CONFIG_DESCRIPTION: {
      if (!inInfo) return ERROR_INVALID_PARAMETER;
      const auto* info = static_cast<const SERVICE_DESCRIPTIONW*>(inInfo);
      if (!info->lpDescription) return NO_ERROR;
      request.Text(info->lpDescription);
      break;
    }
    case SERVICE_CONFIG_FAILURE_ACTIONS: {
      if (!inInfo) return ERROR_INVALID_PARAMETER;
      const auto* info = static_cast<const SERVICE_FAILURE_ACTIONSW*>(inInfo);
      request.U32(info->lpRebootMsg ? 1 : 0).Text(info->lpRebootMsg ? info->lpRebootMsg : u"");
      request.U32(info->lpCommand ? 1 : 0).Text(info->lpCommand ? info->lpCommand : u"");
      request.U32(info->lpsaActions ? 1 : 0).U32(info->dwResetPeriod);
      const DWORD count = info->lpsaActions ? info->cActions : 0;
      if (count > 1024) return ERROR_INVALID_PARAMETER;
      request.Actions(std::vector<SC_ACTION>(info->lpsaActions, info->lpsaActions + count));
      break;
    }
    case SERVICE_CONFIG_FAILURE_ACTIONS_FLAG: {
      if (!inInfo) return ERROR_INVALID_PARAMETER;
      request.U32(static_cast<const SERVICE_FAILURE_ACTIONS_FLAG*>(inInfo)->fFailureActionsOnNonCrashFailures ? 1 : 0);
      break;
    }
    default:
      return ERROR_INVALID_LEVEL;
  }
  return Simple(inService, request);
}

namespace {

// A query whose reply carries data after the result code; inRead parses it.
template <class Read>
DWORD Query(SC_HANDLE inService, const wire::Writer& inRequest, Read&& inRead) {
  ScmObject* object = Find(inService, false);
  if (!object) return ERROR_INVALID_HANDLE;
  std::vector<uint8_t> reply;
  uint32_t result = 0;
  if (DWORD rc = Call(object, inRequest, reply, result)) return rc;
  if (result != NO_ERROR) return result;
  wire::Reader reader(reply.data() + 4, reply.size() - 4);
  return inRead(reader) ? NO_ERROR : ERROR_INVALID_DATA;
}

}  // namespace

DWORD QueryServiceConfig(SC_HANDLE inService, ServiceConfig& outConfig) {
  return Query(inService, ServiceRequest(wire::Op::QueryConfig, inService),
               [&](wire::Reader& inReader) { return inReader.Config(outConfig) && inReader.AtEnd(); });
}

DWORD QueryServiceDescription(SC_HANDLE inService, std::u16string& outDescription) {
  wire::Writer request = ServiceRequest(wire::Op::QueryConfig2, inService);
  request.U32(SERVICE_CONFIG_DESCRIPTION);
  return Query(inService, request, [&](wire::Reader& inReader) {
    return inReader.Text(outDescription) && inReader.AtEnd();
  });
}

DWORD QueryServiceFailureActions(SC_HANDLE inService, FailureActions& outActions) {
  wire::Writer request = ServiceRequest(wire::Op::QueryConfig2, inService);
  request.U32(SERVICE_CONFIG_FAILURE_ACTIONS);
  return Query(inService, request, [&](wire::Reader& inReader) {
    inReader.U32(outActions.mResetPeriod);
    inReader.Text(outActions.mRebootMessage);
    inReader.Text(outActions.mCommand);
    inReader.Actions(outActions.mActions);
    return inReader.AtEnd();
  });
}

DWORD QueryServiceFailureActionsFlag(SC_HANDLE inService, BOOL& outOnNonCrashFailures) {
  wire::Writer request = ServiceRequest(wire::Op::QueryConfig2, inService);
  request.U32(SERVICE_CONFIG_FAILURE_ACTIONS_FLAG);
  return Query(inService, request, [&](wire::Reader& inReader) {
    uint32_t flag = 0;
    if (!inReader.U32(flag) || !inReader.AtEnd()) return false;
    outOnNonCrashFailures = flag ? 1 : 0;
    return true;
  });
}

DWORD QueryServiceStatusEx(SC_HANDLE inService, SERVICE_STATUS* outStatus, DWORD* outProcessId) {
  if (!outStatus) return ERROR_INVALID_PARAMETER;
  return Query(inService, ServiceRequest(wire::Op::QueryStatus, inService), [&](wire::Reader& inReader) {
    uint32_t pid = 0;
    if (!inReader.Status(*outStatus) || !inReader.U32(pid) || !inReader.AtEnd()) return false;
    if (outProcessId) *outProcessId = pid;
    return true;
  });
}

DWORD QueryServiceStatus(SC_HANDLE inService, SERVICE_STATUS* outStatus) {
  return QueryServiceStatusEx(inService, outStatus, nullptr);
}

DWORD StartService(SC_HANDLE inService, const std::vector<std::u16string>& inArguments) {
  if (inArguments.size() > 1024) return ERROR_INVALID_PARAMETER;
  wire::Writer request = ServiceRequest(wire::Op::Start, inService);
  request.Texts(inArguments);
  return Simple(inService, request);
}

DWORD ControlServiceEx(SC_HANDLE inService, DWORD inControl, DWORD inEventType, const void* inData,
                       size_t inDataSize, SERVICE_STATUS* outStatus) {
  if (!outStatus || inControl == 0 || inControl > 255 || inDataSize > 64 * 1024 ||
      (inDataSize && !inData)) {
    return ERROR_INVALID_PARAMETER;
  }
  ScmObject* object = Find(inService, false);
  if (!object) return ERROR_INVALID_HANDLE;
  wire::Writer request = ServiceRequest(wire::Op::Control, inService);
  request.U32(inControl).U32(inEventType).Bytes(inData, inDataSize);
  std::vector<uint8_t> reply;
  uint32_t result = 0;
  if (DWORD rc = Call(object, request, reply, result)) return rc;
  // The status comes with every answer, also with a refusal.
  wire::Reader reader(reply.data() + 4, reply.size() - 4);
  SERVICE_STATUS status{};
  if (reader.Status(status) && reader.AtEnd()) *outStatus = status;
  return result;
}

DWORD ControlService(SC_HANDLE inService, DWORD inControl, SERVICE_STATUS* outStatus) {
  const bool known = (inControl >= SERVICE_CONTROL_STOP && inControl <= SERVICE_CONTROL_INTERROGATE) ||
                     (inControl >= SERVICE_CONTROL_PARAMCHANGE && inControl <= 10) ||
                     (inControl >= 128 && inControl <= 255);
  if (!known) return ERROR_INVALID_PARAMETER;
  return ControlServiceEx(inService, inControl, 0, nullptr, 0, outStatus);
}

std::vector<uint8_t> MakeDeviceInterfaceBroadcast(const com::GUID& inClass, std::u16string_view inDevicePath) {
  std::vector<uint8_t> data(kDeviceInterfaceHeadSize + (inDevicePath.size() + 1) * 2, 0);
  const DWORD head[3] = {static_cast<DWORD>(data.size()), DBT_DEVTYP_DEVICEINTERFACE, 0};
  std::memcpy(data.data(), head, sizeof head);
  std::memcpy(data.data() + sizeof head, &inClass, sizeof inClass);
  std::memcpy(data.data() + kDeviceInterfaceHeadSize, inDevicePath.data(), inDevicePath.size() * 2);
  return data;
}

DWORD DeleteService(SC_HANDLE inService) { return Simple(inService, ServiceRequest(wire::Op::Delete, inService)); }

}  // namespace platform::scm
