#include "tools/make-composites/Composites.h"

#include <algorithm>
#include <cmath>

namespace vek::tools {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Half the size, each value the mean of a 2 x 2 block (the last odd row or column repeated).
Plane Halved(const Plane& inPlane) {
  Plane half(std::max(1, inPlane.mWidth / 2), std::max(1, inPlane.mHeight / 2), inPlane.mChannels);
  for (int y = 0; y < half.mHeight; ++y)
    for (int x = 0; x < half.mWidth; ++x) {
      const int x0 = std::min(2 * x, inPlane.mWidth - 1), x1 = std::min(2 * x + 1, inPlane.mWidth - 1);
      const int y0 = std::min(2 * y, inPlane.mHeight - 1), y1 = std::min(2 * y + 1, inPlane.mHeight - 1);
      for (int c = 0; c < inPlane.mChannels; ++c)
        half.At(x, y)[c] =
            0.25f * (inPlane.At(x0, y0)[c] + inPlane.At(x1, y0)[c] + inPlane.At(x0, y1)[c] + inPlane.At(x1, y1)[c]);
    }
  return half;
}

// Bilinear sampling; outside the plane: the edge repeated, or 0 when inZeroOutside.
void Sample(const Plane& inPlane, double inX, double inY, bool inZeroOutside, float* outValues) {
  const double fx = inX - 0.5, fy = inY - 0.5;
  const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
  const float ax = float(fx - x0), ay = float(fy - y0);
  for (int c = 0; c < inPlane.mChannels; ++c) outValues[c] = 0.0f;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      int x = x0 + i, y = y0 + j;
      const float weight = (i ? ax : 1.0f - ax) * (j ? ay : 1.0f - ay);
      if (x < 0 || y < 0 || x >= inPlane.mWidth || y >= inPlane.mHeight) {
        if (inZeroOutside) continue;
        x = std::clamp(x, 0, inPlane.mWidth - 1);
        y = std::clamp(y, 0, inPlane.mHeight - 1);
      }
      const float* value = inPlane.At(x, y);
      for (int c = 0; c < inPlane.mChannels; ++c) outValues[c] += weight * value[c];
    }
}

// The plane halved while it is shown at less than half its size, so that bilinear sampling does not
// skip pixels; outScale is the scale left for the smaller plane.
const Plane& Shrunk(const Plane& inPlane, double inScale, Plane& ioStore, double& outScale) {
  const Plane* plane = &inPlane;
  outScale = inScale;
  while (outScale < 0.5 && plane->mWidth > 1 && plane->mHeight > 1) {
    ioStore = Halved(*plane);
    plane = &ioStore;
    outScale *= 2.0;
  }
  return *plane;
}

}  // namespace

void RenderScene(const Plane& inBackground, const BackgroundLook& inLook, const std::vector<Layer>& inLayers,
                 int inWidth, int inHeight, Plane& outFrame, Plane& outTruth) {
  outFrame = Plane(inWidth, inHeight, 3);
  outTruth = Plane(inWidth, inHeight, 1);
  // The background scaled to cover the frame, its middle kept.
  {
    const double cover = std::max(double(inWidth) / inBackground.mWidth, double(inHeight) / inBackground.mHeight);
    Plane store;
    double scale = cover;
    const Plane& back = Shrunk(inBackground, cover, store, scale);
    const double left = (back.mWidth * scale - inWidth) / 2.0, top = (back.mHeight * scale - inHeight) / 2.0;
    float value[3];
    for (int y = 0; y < inHeight; ++y)
      for (int x = 0; x < inWidth; ++x) {
        Sample(back, (x + 0.5 + left) / scale, (y + 0.5 + top) / scale, false, value);
        float* out = outFrame.At(x, y);
        for (int c = 0; c < 3; ++c)
          out[c] = float(std::clamp(inLook.mOffset + inLook.mGain * value[back.mChannels == 3 ? c : 0], 0.0, 255.0));
      }
  }
  for (const Layer& layer : inLayers) {
    if (!layer.mPerson) continue;
    const Person& person = *layer.mPerson;
    const Placement& place = layer.mPlacement;
    const double fullScale = place.mHeight * inHeight / person.mColour.mHeight;
    Plane colourStore, alphaStore;
    double scale = fullScale;
    const Plane& colour = Shrunk(person.mColour, fullScale, colourStore, scale);
    const Plane& alpha = Shrunk(person.mAlpha, fullScale, alphaStore, scale);
    const double angle = place.mDegrees * kPi / 180.0;
    const double cosA = std::cos(angle), sinA = std::sin(angle);
    // The turn's pivot lowered by the rise of the bottom corners, so no cut edge shows.
    const double pivotX = place.mCentre * inWidth;
    const double pivotY = inHeight + std::abs(sinA) * colour.mWidth * scale / 2.0;
    float value[3], cover;
    for (int y = 0; y < inHeight; ++y)
      for (int x = 0; x < inWidth; ++x) {
        // From the frame back into the picture: untranslate, unturn, unscale.
        const double dx = x + 0.5 - pivotX, dy = y + 0.5 - pivotY;
        const double rx = cosA * dx + sinA * dy, ry = -sinA * dx + cosA * dy;
        double u = rx / scale + colour.mWidth / 2.0;
        const double v = ry / scale + colour.mHeight;
        if (place.mMirrored) u = colour.mWidth - u;
        Sample(alpha, u, v, true, &cover);
        if (cover <= 0.0f) continue;
        Sample(colour, u, v, false, value);
        const float a = std::min(cover, 255.0f) / 255.0f;
        float* out = outFrame.At(x, y);
        for (int c = 0; c < 3; ++c) out[c] = a * value[c] + (1.0f - a) * out[c];
        float* truth = outTruth.At(x, y);
        truth[0] = a * 255.0f + (1.0f - a) * truth[0];
      }
  }
}

bool MakePerson(const std::string& inName, const Plane& inColour, const Plane& inMask, const std::string& inMaskFile,
                Person& outPerson, std::string& outError) {
  if (inMask.mWidth != inColour.mWidth || inMask.mHeight != inColour.mHeight || inMask.mChannels != 1) {
    outError = inMaskFile + ": the mask is " + std::to_string(inMask.mWidth) + "x" + std::to_string(inMask.mHeight) +
               ", its picture " + std::to_string(inColour.mWidth) + "x" + std::to_string(inColour.mHeight);
    return false;
  }
  if (std::none_of(inMask.mValues.begin(), inMask.mValues.end(), [](float inValue) { return inValue >= 128.0f; })) {
    outError = inMaskFile + ": the mask shows no person";
    return false;
  }
  outPerson.mName = inName;
  outPerson.mColour = inColour;
  outPerson.mAlpha = inMask;
  return true;
}

Placement MovingPlacement(double inTime, double inDuration) {
  const double third = inDuration / 3.0;
  // Eased, as a person starts and stops walking.
  auto ease = [](double inT) {
    const double t = std::clamp(inT, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
  };
  Placement place;
  place.mHeight = 0.6;
  if (inTime < third) {
    place.mCentre = 0.5 * ease(inTime / third);
  } else if (inTime < 2.0 * third) {
    place.mHeight = 0.6 + 0.4 * ease((inTime - third) / third);
  } else {
    place.mHeight = 1.0;
  }
  return place;
}

}  // namespace vek::tools
