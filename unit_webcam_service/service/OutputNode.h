// One output node per client stream of the virtual camera: it keeps the stream's frame clock and
// asks its observer for every frame that falls due.
#pragma once

#include "unit_webcam_driver/protocol/ClientEntry.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"

#include <cstdint>

namespace lumora {

class OutputNode;

class OutputNodeObserver {
public:
  // The node's pacing thread has ended; called as the thread's last act (the node may be deleted).
  virtual void OnNodeFinished(OutputNode* inNode) = 0;
  // Delivers frame inFrameIndex of a stream; returns the pool sequence of the frame sent (or
  // inLastSequence when nothing was sent).
  virtual int64_t OnFrameRequest(const vek::gfx::ImageDescriptor& inDescriptor, const ClientEntry& inEntry,
                                 int64_t inFrameIndex, int64_t inLastSequence) = 0;

protected:
  ~OutputNodeObserver() = default;
};

class OutputNode {
public:
  virtual ~OutputNode() = default;
  virtual void Stop() = 0;
  virtual void Terminate() = 0;
  virtual int32_t GetId() const = 0;
  virtual vek::gfx::ImageDescriptor GetImageDescriptor() const = 0;
  virtual double GetFps() const = 0;
  virtual void UpdateFormat(const ClientEntry& inEntry, double inConfiguredFps) = 0;
};

// A new node for the client stream with pin instance id inId, or null.
OutputNode* CreateOutputNode(OutputNodeObserver* inObserver, int32_t inId);

}  // namespace lumora
