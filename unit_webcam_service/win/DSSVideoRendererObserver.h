// What a DirectShow source's video renderers tell their source. Called on the graph's streaming
// thread or a renderer's delivery thread, never under a renderer's locks.
#pragma once

namespace lumora {

class DSSVideoRendererObserver {
public:
  virtual ~DSSVideoRendererObserver() = default;
  // A renderer published a frame.
  virtual void OnNewFrame() = 0;
  // Whether an interlaced frame that was not woven may be shown as its first field alone.
  virtual bool MayDropField() = 0;
  // The upstream filter signalled through the private property that its output changed.
  virtual void OnPinPropertySet() = 0;
};

}  // namespace lumora
