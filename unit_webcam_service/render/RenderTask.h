// One drawing job of the renderer (a source with or without depth, a tiled image, a set of view
// images, a scene graph) drawn into the device's current target, and the kind interfaces a caller
// reaches through the cast operations.
#pragma once

#include "unit_webcam_service/render/IntRect.h"
#include "unit_webcam_service/render/RendererResource.h"

#include <cstdint>
#include <utility>

namespace lumora {

class GfxSurface;
class SrcDepthRenderTask;
class MultiViewRenderTask;
class TiledImageRenderTask;
class SceneGraphRenderTask;

class RenderTask : public virtual RendererResource {
public:
  virtual bool RenderRows(int inRowLimit) = 0;
  virtual bool RenderView(int inView, int inViewCount, double inAmount) = 0;
  virtual bool RenderDirect(double inAmount) = 0;
  virtual bool IsReady() = 0;
  virtual bool IsReadyWith() { return IsReady(); }
  virtual vek::gfx::IntRect GetSourceBounds() const = 0;
  virtual vek::gfx::IntRect GetSourceRect() const = 0;
  virtual vek::gfx::IntRect GetTargetRect() const = 0;
  virtual void SetRects(const vek::gfx::IntRect& inSourceRect, const vek::gfx::IntRect& inTargetRect,
                        const vek::gfx::IntRect* inSourceBounds) = 0;
  virtual void SetSourceBounds(const vek::gfx::IntRect& inBounds) = 0;
  virtual double GetPixelAspect() const { return 1.0; }
  virtual bool IsHardwareTask() const { return false; }
  virtual bool UsesDepthStrength() const = 0;
  virtual bool UsesConvergence() const = 0;
  virtual bool UsesViewSeparation() const = 0;
  virtual void SetUsesDepthStrength(bool inUses) = 0;
  virtual void SetUsesConvergence(bool inUses) = 0;
  virtual void SetUsesViewSeparation(bool inUses) = 0;
  virtual const char* GetModeName() const { return "Normal"; }
  virtual int GetTaskKind() const { return 0; }
  virtual void SetDepthStrength(double) {}
  virtual void SetConvergence(double) {}
  virtual void SetViewSeparation(double) {}
  virtual void SetTaskFlags(uint32_t) {}
  virtual void SetMaxShift(int) {}
  virtual void SetMinShift(int) {}
  virtual void Reset() {}
  virtual double MapDepthStrength(double inValue) const { return inValue; }
  virtual double MapConvergence(double inValue) const { return inValue; }
  virtual double MapViewSeparation(double inValue) const { return inValue; }
  virtual void SetDepthStrengthMap(double, double) {}
  virtual void SetConvergenceMap(double, double) {}
  virtual void SetViewSeparationMap(double, double) {}
  virtual void Flush() {}
  // A target point (x, y) as a position in the source, in units of the whole source.
  virtual std::pair<double, double> GetViewMapping(const double inPoint[2]) = 0;
  virtual SrcDepthRenderTask* AsSrcDepthRenderTask() { return nullptr; }
  virtual MultiViewRenderTask* AsMultiViewRenderTask() { return nullptr; }
  virtual TiledImageRenderTask* AsTiledImageRenderTask() { return nullptr; }
  virtual SceneGraphRenderTask* AsSceneGraphRenderTask() { return nullptr; }
};

class RenderTaskBase : public virtual RenderTask {
public:
  vek::gfx::IntRect GetSourceBounds() const override { return mSourceBounds; }
  vek::gfx::IntRect GetSourceRect() const override { return mSourceRect; }
  vek::gfx::IntRect GetTargetRect() const override { return mTargetRect; }
  void SetRects(const vek::gfx::IntRect& inSourceRect, const vek::gfx::IntRect& inTargetRect,
                const vek::gfx::IntRect* inSourceBounds) override;
  void SetSourceBounds(const vek::gfx::IntRect& inBounds) override { mSourceBounds = inBounds; }
  double GetPixelAspect() const override { return mPixelAspect; }
  bool UsesDepthStrength() const override { return mUsesDepthStrength; }
  bool UsesConvergence() const override { return mUsesConvergence; }
  bool UsesViewSeparation() const override { return mUsesViewSeparation; }
  void SetUsesDepthStrength(bool inUses) override { mUsesDepthStrength = inUses; }
  void SetUsesConvergence(bool inUses) override { mUsesConvergence = inUses; }
  void SetUsesViewSeparation(bool inUses) override { mUsesViewSeparation = inUses; }
  void SetDepthStrength(double inValue) override { mDepthStrength = inValue; }
  void SetConvergence(double inValue) override { mConvergence = inValue; }
  void SetViewSeparation(double inValue) override { mViewSeparation = inValue; }
  void SetTaskFlags(uint32_t inFlags) override { mTaskFlags = inFlags; }
  void SetMaxShift(int inShift) override { mMaxShift = inShift; }
  void SetMinShift(int inShift) override { mMinShift = inShift; }
  double MapDepthStrength(double inValue) const override {
    return inValue * mDepthStrengthMap.first + mDepthStrengthMap.second;
  }
  double MapConvergence(double inValue) const override {
    return inValue * mConvergenceMap.first + mConvergenceMap.second;
  }
  double MapViewSeparation(double inValue) const override {
    return inValue * mViewSeparationMap.first + mViewSeparationMap.second;
  }
  void SetDepthStrengthMap(double inScale, double inOffset) override { mDepthStrengthMap = {inScale, inOffset}; }
  void SetConvergenceMap(double inScale, double inOffset) override { mConvergenceMap = {inScale, inOffset}; }
  void SetViewSeparationMap(double inScale, double inOffset) override { mViewSeparationMap = {inScale, inOffset}; }
  std::pair<double, double> GetViewMapping(const double inPoint[2]) override;

  double GetDepthStrength() const { return mDepthStrength; }
  double GetConvergence() const { return mConvergence; }
  double GetViewSeparation() const { return mViewSeparation; }
  uint32_t GetTaskFlags() const { return mTaskFlags; }
  int GetMaxShift() const { return mMaxShift; }
  int GetMinShift() const { return mMinShift; }

protected:
  double mPixelAspect = 1.0;
  vek::gfx::IntRect mSourceBounds;
  vek::gfx::IntRect mSourceRect;
  vek::gfx::IntRect mTargetRect;
  double mFactor = 1.0;
  int mMaxShift = 0;
  int mMinShift = 0;
  double mDepthStrength = 0.0;
  double mConvergence = 0.0;
  double mViewSeparation = 0.0;
  std::pair<double, double> mDepthStrengthMap{1.0, 0.0};
  std::pair<double, double> mConvergenceMap{1.0, 0.0};
  std::pair<double, double> mViewSeparationMap{1.0, 0.0};
  uint32_t mTaskFlags = 0;
  bool mUsesDepthStrength = false;
  bool mUsesConvergence = false;
  bool mUsesViewSeparation = false;
};

class SrcDepthRenderTask : public virtual RenderTask {
public:
  // The colour picture and the 8-bit depth, taken from surfaces; false for a null surface.
  virtual bool SetSource(GfxSurface* inSource) = 0;
  virtual bool SetDepth(GfxSurface* inDepth) = 0;
  virtual void SetExtra() {}
  SrcDepthRenderTask* AsSrcDepthRenderTask() override { return this; }
};

class TiledImageRenderTask : public virtual RenderTask {
public:
  // The composite picture, taken from a surface.
  virtual bool SetSource(GfxSurface* inSurface) = 0;
  TiledImageRenderTask* AsTiledImageRenderTask() override { return this; }
};

class MultiViewRenderTask : public virtual RenderTask {
public:
  // The picture of one view, taken from a surface.
  virtual bool SetViewSource(int inViewIndex, GfxSurface* inSurface) = 0;
  MultiViewRenderTask* AsMultiViewRenderTask() override { return this; }
};

class SceneGraphRenderTask : public virtual RenderTask {
public:
  SceneGraphRenderTask* AsSceneGraphRenderTask() override { return this; }
};

// Index inIndex of a range of inFromCount elements mapped onto a range of inToCount elements
// (centred crop when shorter, nearest stretch when longer).
unsigned GetSourceViewIndex(unsigned inIndex, unsigned inToCount, unsigned inFromCount);

}  // namespace lumora
