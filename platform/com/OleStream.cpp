#include "platform/com/OleStream.h"

#include "platform/com/ClassTable.h"
#include "platform/com/ComPtr.h"

namespace platform::com {

HRESULT WriteClassStm(IStream* inStream, REFCLSID inClsid) {
  if (inStream == nullptr) return E_INVALIDARG;
  ULONG written = 0;
  const HRESULT hr = inStream->Write(&inClsid, sizeof(CLSID), &written);
  if (FAILED(hr)) return hr;
  return written == sizeof(CLSID) ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT ReadClassStm(IStream* inStream, CLSID* outClsid) {
  if (inStream == nullptr || outClsid == nullptr) return E_INVALIDARG;
  *outClsid = CLSID{};
  CLSID clsid{};
  ULONG read = 0;
  const HRESULT hr = inStream->Read(&clsid, sizeof(CLSID), &read);
  if (FAILED(hr)) return hr;
  if (read != sizeof(CLSID)) return STG_E_READFAULT;
  *outClsid = clsid;
  return S_OK;
}

HRESULT OleSaveToStream(IPersistStream* inObject, IStream* inStream) {
  if (inStream == nullptr) return E_INVALIDARG;
  if (inObject == nullptr) return WriteClassStm(inStream, CLSID{});
  CLSID clsid{};
  HRESULT hr = inObject->GetClassID(&clsid);
  if (FAILED(hr)) return hr;
  hr = WriteClassStm(inStream, clsid);
  if (FAILED(hr)) return hr;
  return inObject->Save(inStream, TRUE);
}

HRESULT OleLoadFromStream(IStream* inStream, REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_INVALIDARG;
  *outObject = nullptr;
  CLSID clsid{};
  HRESULT hr = ReadClassStm(inStream, &clsid);
  if (FAILED(hr)) return hr;
  if (clsid == CLSID{}) return REGDB_E_CLASSNOTREG;
  ComPtr<IPersistStream> object;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IPersistStream::kIid,
                        reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()));
  if (FAILED(hr)) return hr;
  if (!object) return E_NOINTERFACE;
  hr = object->Load(inStream);
  if (FAILED(hr)) return hr;
  return object->QueryInterface(inIid, outObject);
}

}  // namespace platform::com
