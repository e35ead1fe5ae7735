// Materialising a chain of image sources into an image, and whole-image format conversion for the
// pairs of formats that have no row transform.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/source/ImageSource.h"
#include "unit_webcam_service/gfx/source/RenderLayerList.h"
#include "vek/VirtualCallback.h"

#include <memory>

namespace vek::gfx {

// The source's backing image (shared) when it has one, else a new compact image of its size and
// format with every row read from it. The source is destroyed. A source without rows or columns, or
// whose image cannot be made, gives the empty image.
Image RenderToImage(ImageSourcePtr inSource, bool inUseWorkerPool);

// Renders the list's layers into ioTarget (the list is left empty), on the worker pool when
// inThreaded and the pool is free, else on the calling thread.
void RenderLayers(Image& ioTarget, RenderLayerList& ioList, bool inThreaded,
                  std::unique_ptr<VirtualCallback<bool>> inKeepGoing = nullptr);

// Writes inSource converted into ioDest's format, over the size both images share. False when no
// conversion exists between the two formats.
bool ConvertImageInto(const Image& inSource, Image& ioDest);

}  // namespace vek::gfx
