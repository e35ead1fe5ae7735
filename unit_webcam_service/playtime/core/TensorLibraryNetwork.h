// A network of the outside tensor library, bound to the library that made it: the library stays
// loaded for as long as the object lives, and the object is released before the library goes.
#pragma once

#include "unit_webcam_service/playtime/core/TensorNetwork.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vek {
class LibraryLoader;
}

namespace vek::gfx {

class TensorLibraryNetwork {
public:
  // Loads the library by its family name and makes a network with the model. A name that holds a
  // path separator is refused: the library is found only where the installation recorded it.
  TensorLibraryNetwork(const std::string& inLibraryName, const std::string& inModelPath);
  ~TensorLibraryNetwork();
  TensorLibraryNetwork(const TensorLibraryNetwork&) = delete;
  TensorLibraryNetwork& operator=(const TensorLibraryNetwork&) = delete;

  bool IsValid() const { return mNetwork != nullptr; }
  // Why there is no network (empty when there is one): what a log line tells the user.
  const std::string& GetFailure() const { return mFailure; }
  // Null without a network or when the network gives no answer.
  const TensorResultRecord* Run(const TensorImageRecord& inImage);
  // Runs of every such network in this process that gave an answer: what a timing of a preset
  // reports beside its time, since a preset whose network cannot run is only as fast as its rest.
  static uint64_t GetAnsweredRunCount();

private:
  std::unique_ptr<LibraryLoader> mLibrary;
  TensorNetwork* mNetwork = nullptr;
  std::string mFailure;
};

}  // namespace vek::gfx
