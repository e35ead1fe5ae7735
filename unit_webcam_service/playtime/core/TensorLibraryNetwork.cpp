#include "unit_webcam_service/playtime/core/TensorLibraryNetwork.h"

#include "unit_webcam_service/playtime/core/MyTfData.h"

#include "vek/Diagnostics.h"
#include "vek/LibraryLoader.h"

namespace vek::gfx {

TensorLibraryNetwork::TensorLibraryNetwork(const std::string& inLibraryName, const std::string& inModelPath) {
  if (inLibraryName.empty() || inLibraryName.find_first_of("/\\") != std::string::npos) {
    DebugPrint("Refusing tensor library name %s\n", inLibraryName.c_str());
    return;
  }
  auto library = std::make_unique<LibraryLoader>(MBString(), true);
  if (!library->LoadFromSearchPath(MBString(inLibraryName))) return;
  const auto create = library->GetFunction<CreateTensorNetworkFunction>(kCreateTensorNetworkExport);
  if (!create) return;
  TensorNetwork* network = create();
  if (!network) return;
  // The stream lives only while the network reads it.
  MyTfData model(inModelPath);
  if (!model.IsLoaded() || !network->Load(&model)) {
    network->Release();
    return;
  }
  mNetwork = network;
  mLibrary = std::move(library);
}

TensorLibraryNetwork::~TensorLibraryNetwork() {
  if (mNetwork) mNetwork->Release();
  mNetwork = nullptr;
  mLibrary.reset();
}

const TensorResultRecord* TensorLibraryNetwork::Run(const TensorImageRecord& inImage) {
  return mNetwork ? mNetwork->Run(&inImage) : nullptr;
}

}  // namespace vek::gfx
