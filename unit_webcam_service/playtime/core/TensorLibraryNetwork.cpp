#include "unit_webcam_service/playtime/core/TensorLibraryNetwork.h"

#include "unit_webcam_service/playtime/core/MyTfData.h"

#include "vek/Diagnostics.h"
#include "vek/LibraryLoader.h"

#include <atomic>

namespace vek::gfx {

TensorLibraryNetwork::TensorLibraryNetwork(const std::string& inLibraryName, const std::string& inModelPath) {
  if (inLibraryName.empty() || inLibraryName.find_first_of("/\\") != std::string::npos) {
    mFailure = "the tensor library name \"" + inLibraryName + "\" is refused";
    DebugPrint("Refusing tensor library name %s\n", inLibraryName.c_str());
    return;
  }
  auto library = std::make_unique<LibraryLoader>(MBString(), true);
  if (!library->LoadFromSearchPath(MBString(inLibraryName))) {
    mFailure = "the tensor library " + inLibraryName + " is not installed or does not load";
    return;
  }
  const auto create = library->GetFunction<CreateTensorNetworkFunction>(kCreateTensorNetworkExport);
  if (!create) {
    mFailure = "the library " + inLibraryName + " has no export " + kCreateTensorNetworkExport;
    return;
  }
  // The person networks are small: spread over the workers they finish no sooner than on the
  // engine's own thread, and the library's idle threads spin between layers, a quarter of a core
  // at 30 frames a second. They run on the calling thread.
  if (const auto threads = library->GetFunction<SetTensorThreadsFunction>(kSetTensorThreadsExport)) threads(1);
  TensorNetwork* network = create();
  if (!network) {
    mFailure = "the library " + inLibraryName + " made no network";
    return;
  }
  // The stream lives only while the network reads it.
  MyTfData model(inModelPath);
  if (!model.IsLoaded()) {
    mFailure = "the model file " + inModelPath + " is not installed or cannot be read";
    network->Release();
    return;
  }
  if (!network->Load(&model)) {
    mFailure = "the model file " + inModelPath + " was refused by " + inLibraryName +
               " (damaged, or scrambled with another key)";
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

namespace {

std::atomic<uint64_t> gAnsweredRuns{0};

}  // namespace

const TensorResultRecord* TensorLibraryNetwork::Run(const TensorImageRecord& inImage) {
  const TensorResultRecord* result = mNetwork ? mNetwork->Run(&inImage) : nullptr;
  if (result) gAnsweredRuns.fetch_add(1, std::memory_order_relaxed);
  return result;
}

uint64_t TensorLibraryNetwork::GetAnsweredRunCount() { return gAnsweredRuns.load(std::memory_order_relaxed); }

}  // namespace vek::gfx
