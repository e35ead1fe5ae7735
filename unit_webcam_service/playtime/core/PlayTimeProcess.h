// One processing stage of the engine. The engine calls its stages once per frame with one shared
// context; a stage only borrows the context during a call.
#pragma once

namespace lumora {

class PlayTimeContext;
class PlayTimeParams;

class PlayTimeProcess {
public:
  // History indexes: full-resolution copies of the input a stage may ask for.
  static constexpr int kHistoryFullGrey = 0;
  static constexpr int kHistoryPreviousFullGrey = 1;
  static constexpr int kHistoryFullRGB = 2;
  static constexpr int kHistoryPreviousFullRGB = 3;
  // Optional input features of the frame source.
  static constexpr int kFeatureDepthView = 0;
  static constexpr int kFeatureSideView = 1;

  virtual ~PlayTimeProcess() = default;
  // The pixel type the stage wants for an input of the given type: the planar 4:2:0 types become
  // packed "YUV", every other type is kept.
  virtual int GetInputType(int inPixelType);
  // The stage to use from now on: itself when it can serve the parameters and size, otherwise it
  // deletes itself and returns its factory's new stage.
  virtual PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) = 0;
  virtual void Process(PlayTimeContext& ioContext) = 0;
  virtual bool NeedsHistory(int inIndex);
  virtual bool Wants(int inFeature);
  // True when the stage wrote the processing size it prefers.
  virtual bool GetPreferredSize(int* outWidth, int* outHeight, PlayTimeContext& ioContext);
};

// For stages that read 8-bit colour: "RGBA", "RGB", "BGRA" and "BGR" are kept, any other type asks
// for "RGB".
int ColourInputType(int inPixelType);

}  // namespace lumora
