// Anything a rendering device hands out or that keeps objects on a device (uploaded textures).
#pragma once

namespace lumora {

class RendererResource {
public:
  virtual ~RendererResource() = default;
  // Destroys the resource; it must not be used afterwards.
  virtual void Release() { delete this; }
  // Gives back every object held on the device and forgets the device.
  virtual void DetachFromDevice() {}
};

}  // namespace lumora
