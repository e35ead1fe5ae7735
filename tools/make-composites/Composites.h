// Test scenes with a known person matte: a picture's person, cut out by its reference mask, laid
// over a background picture at a frame size, as a still or as a person crossing the frame, coming
// nearer and standing still. The reference mask is the alpha of the paste, so the truth of every
// frame is the person's alpha where it lands.
#pragma once

#include <string>
#include <vector>

namespace vek::tools {

// An image as floats, 0 to 255, channels interleaved (3 for colour, 1 for a mask).
struct Plane {
  int mWidth = 0;
  int mHeight = 0;
  int mChannels = 0;
  std::vector<float> mValues;

  Plane() = default;
  Plane(int inWidth, int inHeight, int inChannels)
      : mWidth(inWidth), mHeight(inHeight), mChannels(inChannels),
        mValues(size_t(inWidth) * size_t(inHeight) * size_t(inChannels), 0.0f) {}
  float* At(int inX, int inY) { return &mValues[(size_t(inY) * size_t(mWidth) + size_t(inX)) * size_t(mChannels)]; }
  const float* At(int inX, int inY) const {
    return &mValues[(size_t(inY) * size_t(mWidth) + size_t(inX)) * size_t(mChannels)];
  }
};

struct Person {
  std::string mName;
  Plane mColour;  // 3 channels
  Plane mAlpha;   // 1 channel, the reference mask
};

// Where a person stands: the bottom middle of its picture at mCentre of the frame's width on the
// frame's bottom edge, the picture mHeight of the frame's height tall, turned by mDegrees about
// that point (lowered so the turned picture's bottom corners stay out of the frame), mirrored.
struct Placement {
  double mCentre = 0.5;
  double mHeight = 0.9;
  double mDegrees = 0.0;
  bool mMirrored = false;
};

// How a background picture is shown: scaled to cover the frame, then each value v becomes
// mOffset + mGain * v (a dark room, a bright window).
struct BackgroundLook {
  double mGain = 1.0;
  double mOffset = 0.0;
};

struct Layer {
  const Person* mPerson = nullptr;
  Placement mPlacement;
};

// The background covering the frame, then each layer blended over it by its alpha; outTruth is the
// layers' alpha (the union: a later layer over an earlier one).
void RenderScene(const Plane& inBackground, const BackgroundLook& inLook, const std::vector<Layer>& inLayers,
                 int inWidth, int inHeight, Plane& outFrame, Plane& outTruth);

// A picture and its mask as a person; false with a message naming the file when the mask is not of
// the picture's size or shows no person (no value of 128 or more).
bool MakePerson(const std::string& inName, const Plane& inColour, const Plane& inMask, const std::string& inMaskFile,
                Person& outPerson, std::string& outError);

// The moving scene's placement at a time: crossing from the left edge (half of the person in the
// frame) to the middle in the first third, coming nearer in the second, standing still in the last.
Placement MovingPlacement(double inTime, double inDuration);

}  // namespace vek::tools
