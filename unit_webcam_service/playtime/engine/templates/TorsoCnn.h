// Code 13 ("TorsoCnn"): the outside tensor library's network segments the person in the frame.
// Without the library, its network or its model the stage clears the matte on every frame.
#pragma once

#include "unit_webcam_service/playtime/core/TensorLibraryNetwork.h"
#include "unit_webcam_service/playtime/engine/templates/BaseTemplateProcess.h"

#include "unit_webcam_service/gfx/image/Image.h"

#include <string>

namespace lumora {

class TorsoCnn : public BaseTemplateProcess {
public:
  TorsoCnn(const PlayTimeParams& inParams, int inWidth, int inHeight);

  int GetInputType(int) override { return 2; }  // "RGB"
  void Process(PlayTimeContext& ioContext) override;
  bool AcceptsMode(int inCode) override { return inCode == 13; }

  bool HasNetwork() const { return mNetwork.IsValid(); }

  // The library and model the parameters name ("tensorDll", "tensorData"), or their defaults.
  static std::string LibraryOf(const PlayTimeParams& inParams);
  static std::string ModelOf(const PlayTimeParams& inParams);
  // Why the parameters' network template could not run, found by making its network once; empty
  // when it can, or when the parameters choose another template.
  static std::string NetworkFailure(const PlayTimeParams& inParams);

private:
  std::string mLibraryName;
  std::string mModelPath;
  vek::gfx::TensorLibraryNetwork mNetwork;
  vek::gfx::Image mPadded;
};

}  // namespace lumora
