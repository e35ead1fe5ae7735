// A node of a display tree drawn over or instead of camera frames: a rectangle, a few drawing
// attributes, at most one content of one kind and an ordered list of children. The graph only
// holds data; a render task walks it and draws. A node owns its children and the contents of the
// kinds text, point geometry, records, outline and image; every other content belongs to the
// caller, who keeps it alive while the node refers to it.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/render/SceneGraphContent.h"

#include "vek/MBString.h"
#include "vek/Rect.h"

#include <cstdint>
#include <vector>

namespace lumora {
class Gfx3D;
class GfxFont;
class RenderTask;
}  // namespace lumora

namespace vek::gfx {

class SceneModel;
struct FileImageContent;
struct SourceViewContent;

class SceneGraph {
public:
  SceneGraph() = default;
  SceneGraph(const SceneGraph&) = delete;
  SceneGraph& operator=(const SceneGraph&) = delete;
  virtual ~SceneGraph();

  // Destroys the owned content (caller-owned content is left alone) and, with inRecursive, every
  // child with its subtree.
  virtual void Clear(bool inRecursive);
  // True when the node has the kind afterwards: a node takes the kind while it has none (or after
  // being cleared first) and refuses any other.
  virtual bool SetKind(int inKind, bool inClearFirst);
  // The node takes ownership; a null child is ignored.
  virtual void AddChild(SceneGraph* inChild);

  virtual void SetLines(const std::vector<MBString>& inLines, bool inClearFirst);
  // The text split at "\n" into lines.
  virtual void SetText(const MBString& inText, bool inClearFirst);
  virtual void SetTextContent(const TextContent& inContent, bool inClearFirst);
  virtual void SetAlignment(uint8_t inAlignment, bool inClearFirst);
  virtual void AddLine(const MBString& inLine, bool inClearFirst);
  // The node keeps one use of the font and gives back the use of the one it had.
  virtual void SetFont(lumora::GfxFont* inFont, bool inClearFirst);
  virtual void ClearLines();
  // A text node without lines, or any node of another kind.
  virtual bool IsEmpty() const;

  virtual void SetParamBlockA(const int32_t inValues[5]);
  // Also unbinds the value target.
  virtual void SetParamBlockB(const int32_t inValues[5]);
  // A non-null target also removes the background element.
  virtual void BindValue(int32_t* inTarget);

  virtual bool SetSlider(SliderContent* inContent, bool inClearFirst);
  virtual bool SetButton(ButtonContent* inContent, bool inClearFirst);
  virtual bool SetImageElement(ImageElementContent* inContent, bool inClearFirst);
  virtual bool SetFileImage(FileImageContent* inContent, bool inClearFirst);
  // The node takes ownership of a content it accepts; a refused one stays the caller's.
  virtual bool SetImageContent(ImageContent* inContent, bool inClearFirst);
  // A private copy of the picture.
  virtual bool SetImage(const Image& inImage, bool inClearFirst);
  virtual bool SetPointBatches(PointBatchList* inContent, bool inClearFirst);
  virtual bool SetRecords(RecordList* inContent, bool inClearFirst);
  // The caller's record must start with a pointer (GetPrimaryObject answers it).
  virtual bool SetObjectRef(void* inContent, bool inClearFirst);
  virtual bool SetSourceView(SourceViewContent* inContent, bool inClearFirst);
  virtual bool SetUserContent(void* inContent, bool inClearFirst);
  virtual bool MakeOutline(bool inClearFirst);
  virtual void SetClipChildren(bool inClip, bool inRecursive);
  virtual bool SetModel(SceneModel* inModel, bool inClearFirst);

  // False when a source view's task is not ready (or, with inExcludeModels, for a 3D node) anywhere
  // in the subtree.
  virtual bool IsReady(lumora::Gfx3D* inDevice, bool inExcludeModels);
  virtual bool Is3D() const;
  virtual void UpdateSourceView(lumora::Gfx3D* inDevice, int inX, int inY);
  virtual void* GetPrimaryObject() const;
  virtual lumora::RenderTask* GetSecondaryTask() const;

  // Children made by these start with the node defaults.
  virtual bool AddRectangle(const Rect& inRect, uint32_t inArgb);
  virtual bool AddPoints(const std::vector<Point3f>& inPoints, uint32_t inRgb);
  virtual bool AddPoints(const float* inXyz, int inCount, uint32_t inRgb);
  virtual bool AddRecords(const std::vector<NineWordRecord>& inRecords);
  virtual bool AddRecords(const NineWordRecord* inRecords, int inCount);
  virtual bool AddImage(const Image& inImage);
  // Writes through the bound target and into a text node's value; answers the text content (null
  // for other kinds).
  virtual TextContent* SetValue(int32_t inValue);
  virtual void SetTag(uint32_t inTag, bool inRecursive);

  TextContent* GetTextContent() const { return mKind == kSceneText ? static_cast<TextContent*>(mContent) : nullptr; }
  template <class T>
  T* GetContent() const {
    return static_cast<T*>(mContent);
  }
  // The rectangle to draw: the referenced one when set.
  const Rect& GetDrawRect() const { return mRectRef ? *mRectRef : mRect; }

  Rect mRect{0, 0, 1, 1};
  Rect* mRectRef = nullptr;
  // Bit 0: the node and its subtree are not drawn; bit 1: a button shows its pressed image.
  uint32_t* mStateRef = nullptr;
  uint32_t mElementStyle = 0;
  bool mClipChildren = false;
  int32_t mParamsA[5] = {0, 0, 0, 0, 1};
  int32_t mParamsB[5] = {0, 0, 0, 0, 1};
  int32_t* mValueRef = nullptr;
  uint32_t mTag = 0;
  int32_t mKind = kSceneNone;
  void* mContent = nullptr;
  std::vector<SceneGraph*> mChildren;
  // Two attributes a model's producer sets on the node that holds it: the first on every model, the
  // second as the model's file says. Nothing here reads them.
  bool mFirstFlag = false;
  bool mSecondFlag = false;

private:
  // Replaces the content of a kind the node owns, destroying the one it held.
  bool SetOwnedContent(int inKind, void* inContent, bool inClearFirst);
  bool SetCallerContent(int inKind, void* inContent, bool inClearFirst);
  void DestroyOwnedContent();
  SourceViewContent* GetSourceView() const;
};

}  // namespace vek::gfx
