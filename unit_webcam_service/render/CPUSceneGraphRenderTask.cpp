#include "unit_webcam_service/render/CPUSceneGraphRenderTask.h"

#include "unit_webcam_service/render/FileImageContent.h"
#include "unit_webcam_service/render/GUIRenderer.h"
#include "unit_webcam_service/render/Gfx3D.h"
#include "unit_webcam_service/render/GfxFont.h"
#include "unit_webcam_service/render/SceneGraph.h"

#include "vek/ProfileScope.h"
#include "vek/Variant.h"

namespace lumora {

using vek::gfx::SceneGraph;

namespace {

vek::Rect InsetButtonRect(const vek::Rect& inRect) {
  const int w = inRect.Width(), h = inRect.Height();
  vek::Rect inset;
  inset.x0 = int(inRect.x0 + 0.05 * w);
  inset.y0 = int(inRect.y0 + 0.05 * h);
  inset.x1 = inset.x0 - int(-0.9 * w);
  inset.y1 = inset.y0 - int(-0.9 * h);
  return inset;
}

}  // namespace

CPUSceneGraphRenderTask::CPUSceneGraphRenderTask(CPU3D* inDevice, vek::gfx::SceneGraph* inScene)
    : mDevice(inDevice), mScene(inScene) {
  mSourceBounds = vek::gfx::IntRect{0, 0, 100, 100};
}

const vek::Colour& CPUSceneGraphRenderTask::GetTextColour() {
  // A function-local static: the first text draws of two threads cannot race over it.
  static const vek::Colour colour = vek::Colour::FromVariant(vek::Variant("white"));
  return colour;
}

bool CPUSceneGraphRenderTask::RenderRows(int inRowLimit) {
  if (inRowLimit != 0 || !mDevice) return false;
  mDevice->EnableTextMode(false);
  const bool drawn = RenderFrame(0, 1);
  mDevice->EnableTextMode(true);
  return drawn;
}

bool CPUSceneGraphRenderTask::RenderView(int inView, int inViewCount, double) {
  return RenderFrame(inView, inViewCount);
}

bool CPUSceneGraphRenderTask::RenderDirect(double) { return RenderFrame(1, 3); }

bool CPUSceneGraphRenderTask::RenderFrame(int inView, int inViewCount) {
  vek::ProfileScope scope("CPU render SceneGraph");
  if (!mDevice || !mScene) return false;
  vek::gfx::GUIRenderer* gui = mDevice->GetGUIRenderer();
  if (!gui) return false;
  // A shift amount of 2 moves views by at most one pixel either way.
  gui->Begin(2, mScene->mRect, mDevice->GetCurrentTarget());
  gui->SetView(uint32_t(inView), uint32_t(inViewCount));
  for (int pass = 0; pass < 3; ++pass) DrawNode(mScene, pass);
  return true;
}

void CPUSceneGraphRenderTask::DrawNode(const SceneGraph* inNode, int inPass) {
  if (inNode->mStateRef && (*inNode->mStateRef & vek::gfx::kSceneStateHidden)) return;
  const vek::Rect r = inNode->GetDrawRect();
  if (r.Width() < 1 || r.Height() < 1) return;

  vek::gfx::GUIRenderer* gui = mDevice->GetGUIRenderer();
  const auto image = [&](uint32_t inId) -> const vek::gfx::Image& { return *mDevice->GetTextureImage(int(inId)); };
  const void* content = inNode->mContent;

  if (inPass == 0) {
    if (inNode->mElementStyle != 0) {
      vek::Rect clipped = r;
      gui->DrawElement(&clipped, int(inNode->mElementStyle));
    }
    if (const vek::gfx::TextContent* text = inNode->GetTextContent(); text && text->font)
      text->font->DrawText(mDevice, text->lines, vek::gfx::IntRect{r.x0, r.y0, r.x1, r.y1}, text->alignment,
                           &GetTextColour());
  } else if (content) {
    const bool under = inPass == 1;
    switch (inNode->mKind) {
      case vek::gfx::kSceneSlider: {
        const auto* slider = static_cast<const vek::gfx::SliderContent*>(content);
        if (under)
          gui->DrawSliderBack(r, slider->thumbRect, image(slider->trackImageId), image(slider->thumbImageId),
                              slider->barStyle);
        else
          gui->DrawSliderFront(r, slider->thumbRect, image(slider->trackImageId), image(slider->thumbImageId),
                               slider->barStyle);
        break;
      }
      case vek::gfx::kSceneButton: {
        const auto* button = static_cast<const vek::gfx::ButtonContent*>(content);
        const vek::Rect r4 = button->inset ? InsetButtonRect(r) : r;
        uint32_t id = button->imageId;
        if (button->multiView && button->inset)
          id = button->insetImageId;
        else if (inNode->mStateRef && (*inNode->mStateRef & vek::gfx::kSceneStatePressed))
          id = button->pressedImageId;
        if (under)
          gui->DrawShadow(r4, image(id), button->multiView);
        else
          gui->DrawImage(r4, image(id), button->multiView, button->shifted != 0);
        break;
      }
      case vek::gfx::kSceneImageElement: {
        const auto* element = static_cast<const vek::gfx::ImageElementContent*>(content);
        if (under) {
          if (element->shadowAndShift != 0) gui->DrawShadow(r, image(element->imageId), element->multiView);
        } else {
          gui->DrawImage(r, image(element->imageId), element->multiView, element->shadowAndShift != 0);
        }
        break;
      }
      case vek::gfx::kSceneFileImage: {
        if (under) break;
        auto* file = static_cast<vek::gfx::FileImageContent*>(inNode->mContent);
        // An id of -1 (no device to load into) has no texture; it is not made an entry on the device.
        static const vek::gfx::Image kNoImage;
        const int32_t id = file->GetTextureId(mDevice);
        gui->DrawImage(r, id < 0 ? kNoImage : image(uint32_t(id)), file->multiView, file->multiView);
        break;
      }
      default:
        break;
    }
  }

  // The node's own clip replaces the one in force for its descendants only.
  const vek::Rect* current = gui->GetClip();
  const vek::Rect kept = current ? *current : r;
  if (inNode->mClipChildren) gui->SetClip(r);
  for (const SceneGraph* child : inNode->mChildren) DrawNode(child, inPass);
  if (current) gui->SetClip(kept);
}

}  // namespace lumora
