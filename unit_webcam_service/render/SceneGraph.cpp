#include "unit_webcam_service/render/SceneGraph.h"

#include "unit_webcam_service/render/GfxFont.h"
#include "unit_webcam_service/render/ImageResourcePool.h"
#include "unit_webcam_service/render/RenderTask.h"
#include "unit_webcam_service/render/SourceViewContent.h"
#include "unit_webcam_service/render/SourceViewProvider.h"

#include <algorithm>

namespace vek::gfx {

SceneGraph::~SceneGraph() { Clear(true); }

void SceneGraph::DestroyOwnedContent() {
  switch (mKind) {
    case kSceneText: {
      TextContent* text = static_cast<TextContent*>(mContent);
      if (text && text->font) text->font->Release();
      delete text;
      break;
    }
    case kScenePoints:
      delete static_cast<PointBatchList*>(mContent);
      break;
    case kSceneRecords:
      delete static_cast<RecordList*>(mContent);
      break;
    case kSceneOutline:
      delete static_cast<OutlineContent*>(mContent);
      break;
    case kSceneImage: {
      ImageContent* image = static_cast<ImageContent*>(mContent);
      if (image) ImageResourcePool::Instance().Release(image->poolId);
      delete image;
      break;
    }
    default:
      break;
  }
  mContent = nullptr;
}

void SceneGraph::Clear(bool inRecursive) {
  DestroyOwnedContent();
  mKind = kSceneNone;
  if (inRecursive) {
    // Detached first so a child's destructor never sees a half-emptied parent list.
    std::vector<SceneGraph*> children;
    children.swap(mChildren);
    for (SceneGraph* child : children) delete child;
  }
}

bool SceneGraph::SetKind(int inKind, bool inClearFirst) {
  if (mKind == inKind) return true;
  if (inClearFirst) Clear(false);
  if (mKind == kSceneNone) mKind = inKind;
  if (mKind != inKind) return false;
  if (inKind == kSceneText && !mContent) mContent = new TextContent();
  if (inKind == kSceneOutline && !mContent) mContent = new OutlineContent();
  return true;
}

void SceneGraph::AddChild(SceneGraph* inChild) {
  if (inChild) mChildren.push_back(inChild);
}

void SceneGraph::SetLines(const std::vector<MBString>& inLines, bool inClearFirst) {
  if (SetKind(kSceneText, inClearFirst)) GetTextContent()->lines = inLines;
}

void SceneGraph::SetText(const MBString& inText, bool inClearFirst) {
  if (!SetKind(kSceneText, inClearFirst)) return;
  std::vector<MBString>& lines = GetTextContent()->lines;
  lines.clear();
  const std::u16string& text = inText.GetWide();
  size_t start = 0;
  for (size_t end = text.find(u'\n'); end != std::u16string::npos; end = text.find(u'\n', start)) {
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Without any break the text is the one line, even when empty; after a break only a non-empty
  // rest makes a line.
  if (lines.empty() || start < text.size()) lines.emplace_back(text.substr(start));
}

void SceneGraph::SetTextContent(const TextContent& inContent, bool inClearFirst) {
  if (!SetKind(kSceneText, inClearFirst)) return;
  TextContent* old = GetTextContent();
  // The new font's use is taken before the old one is given back: they may be the same font.
  if (inContent.font) inContent.font->AddRef();
  TextContent* copy = new TextContent(inContent);
  if (old->font) old->font->Release();
  delete old;
  mContent = copy;
}

void SceneGraph::SetAlignment(uint8_t inAlignment, bool inClearFirst) {
  if (SetKind(kSceneText, inClearFirst)) GetTextContent()->alignment = inAlignment;
}

void SceneGraph::AddLine(const MBString& inLine, bool inClearFirst) {
  if (SetKind(kSceneText, inClearFirst)) GetTextContent()->lines.push_back(inLine);
}

void SceneGraph::SetFont(lumora::GfxFont* inFont, bool inClearFirst) {
  if (!SetKind(kSceneText, inClearFirst)) return;
  TextContent* text = GetTextContent();
  if (inFont) inFont->AddRef();
  if (text->font) text->font->Release();
  text->font = inFont;
}

void SceneGraph::ClearLines() {
  if (TextContent* text = GetTextContent()) text->lines.clear();
}

bool SceneGraph::IsEmpty() const {
  const TextContent* text = GetTextContent();
  return text ? text->lines.empty() : true;
}

void SceneGraph::SetParamBlockA(const int32_t inValues[5]) { std::copy(inValues, inValues + 5, mParamsA); }

void SceneGraph::SetParamBlockB(const int32_t inValues[5]) {
  std::copy(inValues, inValues + 5, mParamsB);
  mValueRef = nullptr;
}

void SceneGraph::BindValue(int32_t* inTarget) {
  mValueRef = inTarget;
  if (inTarget) mElementStyle = 0;
}

bool SceneGraph::SetCallerContent(int inKind, void* inContent, bool inClearFirst) {
  if (!SetKind(inKind, inClearFirst)) return false;
  mContent = inContent;
  return true;
}

bool SceneGraph::SetOwnedContent(int inKind, void* inContent, bool inClearFirst) {
  if (!SetKind(inKind, inClearFirst)) return false;
  // A node of this kind already holding a content of its own would otherwise lose it.
  if (mContent != inContent) DestroyOwnedContent();
  mContent = inContent;
  return true;
}

bool SceneGraph::SetSlider(SliderContent* inContent, bool inClearFirst) {
  return SetCallerContent(kSceneSlider, inContent, inClearFirst);
}
bool SceneGraph::SetButton(ButtonContent* inContent, bool inClearFirst) {
  return SetCallerContent(kSceneButton, inContent, inClearFirst);
}
bool SceneGraph::SetImageElement(ImageElementContent* inContent, bool inClearFirst) {
  return SetCallerContent(kSceneImageElement, inContent, inClearFirst);
}
bool SceneGraph::SetFileImage(FileImageContent* inContent, bool inClearFirst) {
  return SetCallerContent(kSceneFileImage, inContent, inClearFirst);
}
bool SceneGraph::SetImageContent(ImageContent* inContent, bool inClearFirst) {
  return SetOwnedContent(kSceneImage, inContent, inClearFirst);
}
bool SceneGraph::SetPointBatches(PointBatchList* inContent, bool inClearFirst) {
  return SetOwnedContent(kScenePoints, inContent, inClearFirst);
}
bool SceneGraph::SetRecords(RecordList* inContent, bool inClearFirst) {
  return SetOwnedContent(kSceneRecords, inContent, inClearFirst);
}
bool SceneGraph::SetObjectRef(void* inContent, bool inClearFirst) {
  return SetCallerContent(kSceneObjectRef, inContent, inClearFirst);
}
bool SceneGraph::SetSourceView(SourceViewContent* inContent, bool inClearFirst) {
  return SetCallerContent(kSceneSourceView, inContent, inClearFirst);
}
bool SceneGraph::SetUserContent(void* inContent, bool inClearFirst) {
  return SetCallerContent(kSceneUserContent, inContent, inClearFirst);
}
bool SceneGraph::SetModel(SceneModel* inModel, bool inClearFirst) {
  return SetCallerContent(kSceneModel, inModel, inClearFirst);
}

bool SceneGraph::SetImage(const Image& inImage, bool inClearFirst) {
  ImageContent* content = new ImageContent();
  content->image.AssignDetached(inImage);
  content->image.MakeWritable();
  if (SetImageContent(content, inClearFirst)) return true;
  delete content;
  return false;
}

bool SceneGraph::MakeOutline(bool inClearFirst) { return SetKind(kSceneOutline, inClearFirst); }

void SceneGraph::SetClipChildren(bool inClip, bool inRecursive) {
  mClipChildren = inClip;
  if (inRecursive)
    for (SceneGraph* child : mChildren) child->SetClipChildren(inClip, true);
}

SourceViewContent* SceneGraph::GetSourceView() const {
  return mKind == kSceneSourceView ? static_cast<SourceViewContent*>(mContent) : nullptr;
}

bool SceneGraph::IsReady(lumora::Gfx3D* inDevice, bool inExcludeModels) {
  if (inExcludeModels && Is3D()) return false;
  if (SourceViewContent* view = GetSourceView()) {
    if (SourceViewProvider* provider = view->GetPrimaryProvider()) {
      lumora::RenderTask* task = provider->GetViewTask(inDevice, 0, 0);
      if (task && !task->IsReady()) return false;
    }
  }
  for (SceneGraph* child : mChildren)
    if (!child->IsReady(inDevice, inExcludeModels)) return false;
  return true;
}

bool SceneGraph::Is3D() const {
  if (mKind == kSceneModel) return true;
  const SourceViewContent* view = GetSourceView();
  return view && view->GetSecondaryProvider();
}

void SceneGraph::UpdateSourceView(lumora::Gfx3D* inDevice, int inX, int inY) {
  if (SourceViewContent* view = GetSourceView()) view->Update(inDevice, inX, inY);
}

void* SceneGraph::GetPrimaryObject() const {
  if (mKind == kSceneObjectRef) return mContent ? *static_cast<void* const*>(mContent) : nullptr;
  if (const SourceViewContent* view = GetSourceView()) return view->currentMain;
  return nullptr;
}

lumora::RenderTask* SceneGraph::GetSecondaryTask() const {
  const SourceViewContent* view = GetSourceView();
  return view ? view->currentSecondary : nullptr;
}

bool SceneGraph::AddRectangle(const Rect& inRect, uint32_t inArgb) {
  SceneGraph* child = new SceneGraph();
  child->MakeOutline(false);
  OutlineContent* outline = child->GetContent<OutlineContent>();
  outline->r = float(((inArgb >> 16) & 255) / 255.0);
  outline->g = float(((inArgb >> 8) & 255) / 255.0);
  outline->b = float((inArgb & 255) / 255.0);
  outline->a = float((inArgb >> 24) / 255.0);
  outline->flag0 = 0;
  outline->flag1 = 1;
  const float left = float(inRect.x0), top = float(inRect.y0 - 1);
  const float right = float(inRect.x1), bottom = float(inRect.y1 - 1);
  outline->points = {{left, top, 0.5f}, {right, top, 0.5f}, {right, bottom, 0.5f}, {left, bottom, 0.5f}};
  mChildren.push_back(child);
  return true;
}

bool SceneGraph::AddPoints(const std::vector<Point3f>& inPoints, uint32_t inRgb) {
  if (inPoints.empty()) return false;
  std::vector<float> xyz;
  xyz.reserve(inPoints.size() * 3);
  for (const Point3f& point : inPoints) xyz.insert(xyz.end(), {point.x, point.y, point.z});
  return AddPoints(xyz.data(), int(inPoints.size()), inRgb);
}

bool SceneGraph::AddPoints(const float* inXyz, int inCount, uint32_t inRgb) {
  if (inCount < 1 || !inXyz) return false;
  PointBatch* batch = new PointBatch();
  batch->vertices.resize(size_t(inCount));
  const float r = float(((inRgb >> 16) & 255) / 255.0);
  const float g = float(((inRgb >> 8) & 255) / 255.0);
  const float b = float((inRgb & 255) / 255.0);
  for (int i = 0; i < inCount; ++i) {
    PointVertex& vertex = batch->vertices[size_t(i)];
    vertex.x = inXyz[3 * i];
    vertex.y = inXyz[3 * i + 1];
    vertex.z = inXyz[3 * i + 2];
    vertex.r = r;
    vertex.g = g;
    vertex.b = b;
  }
  PointBatchList* list = new PointBatchList();
  list->batches.push_back(batch);
  SceneGraph* child = new SceneGraph();
  child->SetPointBatches(list, true);
  mChildren.push_back(child);
  return true;
}

bool SceneGraph::AddRecords(const std::vector<NineWordRecord>& inRecords) {
  if (inRecords.empty()) return false;
  return AddRecords(inRecords.data(), int(inRecords.size()));
}

bool SceneGraph::AddRecords(const NineWordRecord* inRecords, int inCount) {
  if (inCount < 1 || !inRecords) return false;
  RecordList* list = new RecordList();
  list->count = inCount;
  list->records = new NineWordRecord[size_t(inCount)];
  std::copy(inRecords, inRecords + inCount, list->records);
  SceneGraph* child = new SceneGraph();
  child->SetRecords(list, true);
  mChildren.push_back(child);
  return true;
}

bool SceneGraph::AddImage(const Image& inImage) {
  SceneGraph* child = new SceneGraph();
  child->SetImage(inImage, false);
  mChildren.push_back(child);
  return true;
}

TextContent* SceneGraph::SetValue(int32_t inValue) {
  if (mValueRef) *mValueRef = inValue;
  TextContent* text = GetTextContent();
  if (text) text->value = uint32_t(inValue);
  return text;
}

void SceneGraph::SetTag(uint32_t inTag, bool inRecursive) {
  mTag = inTag;
  if (inRecursive)
    for (SceneGraph* child : mChildren) child->SetTag(inTag, true);
}

}  // namespace vek::gfx
