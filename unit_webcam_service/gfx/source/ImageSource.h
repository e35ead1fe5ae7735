// The pull interface of image operations: a source produces the rows of an image of known width,
// height and pixel format on demand, most often by pulling rows from a source it owns. Rows are
// width x bytes-per-pixel bytes, packed, row 0 at the top. A chain belongs to one thread at a time;
// work spread over threads gives each job its own Clone.
#pragma once

#include "vek/MBString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace vek::gfx {

class Image;
class ImageSource;

// Owned sources pass between factories and wrappers by transfer of ownership.
using ImageSourcePtr = std::unique_ptr<ImageSource>;

// A property a source may carry; the map that holds it owns it.
class ImageSourceProperty {
public:
  virtual ImageSourceProperty* Clone() const = 0;
  virtual void Release() = 0;

protected:
  virtual ~ImageSourceProperty() = default;
};

// Ordered map of owned properties: copies clone every property, clearing or destroying releases them.
class ImageSourcePropertyMap {
public:
  ImageSourcePropertyMap() = default;
  ImageSourcePropertyMap(const ImageSourcePropertyMap& inOther);
  ImageSourcePropertyMap& operator=(const ImageSourcePropertyMap& inOther);
  ~ImageSourcePropertyMap();

  ImageSourceProperty* Get(const MBString& inKey) const;
  // Releases what the key held before; inProperty must not be null.
  void Set(const MBString& inKey, ImageSourceProperty* inProperty);
  void Clear();
  size_t GetCount() const { return mMap.size(); }
  const std::map<MBString, ImageSourceProperty*>& GetEntries() const { return mMap; }

private:
  std::map<MBString, ImageSourceProperty*> mMap;
};

class ImageSource {
public:
  virtual ~ImageSource();
  virtual ImageSourcePtr Clone() const = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual int GetFormat() const = 0;
  // Valid until the next GetRow or ReadRow on this source, unless GetValidRowCount says more.
  virtual const uint8_t* GetRow(int inY) = 0;
  virtual void ReadRow(int inY, void* outRow) = 0;
  virtual int GetValidRowCount() const { return 1; }
  virtual const Image* GetImage() const { return nullptr; }
  virtual ImageSourceProperty* GetProperty(const MBString& inKey) const;
  virtual ImageSourcePropertyMap* CloneProperties() const;
  // Takes ownership; a source without properties releases it and answers false.
  virtual bool SetProperty(const MBString& inKey, ImageSourceProperty* inProperty);
};

// Bytes of one row of a source.
size_t GetSourceRowBytes(const ImageSource& inSource);

// Sources that keep their own property map.
class ImageDataSourceBase : public ImageSource {
public:
  ImageSourceProperty* GetProperty(const MBString& inKey) const override;
  ImageSourcePropertyMap* CloneProperties() const override;
  bool SetProperty(const MBString& inKey, ImageSourceProperty* inProperty) override;

protected:
  ImageDataSourceBase() = default;
  explicit ImageDataSourceBase(const ImageSourcePropertyMap* inProperties);

  ImageSourcePropertyMap mProperties;
};

// Base of the sources that wrap one source and compute each row into one buffer.
class ImageSourceHelper : public ImageSource {
public:
  int GetWidth() const override { return mSource->GetWidth(); }
  int GetHeight() const override { return mSource->GetHeight(); }
  int GetFormat() const override { return mSource->GetFormat(); }
  const uint8_t* GetRow(int inY) override;
  ImageSourceProperty* GetProperty(const MBString& inKey) const override { return mSource->GetProperty(inKey); }
  ImageSourcePropertyMap* CloneProperties() const override { return mSource->CloneProperties(); }
  bool SetProperty(const MBString& inKey, ImageSourceProperty* inProperty) override {
    return mSource->SetProperty(inKey, inProperty);
  }

  ImageSource* GetSource() const { return mSource.get(); }

protected:
  explicit ImageSourceHelper(ImageSourcePtr inSource) : mSource(std::move(inSource)) {}
  void SizeRowBuffer(int inWidth, int inBytesPerPixel);

  ImageSourcePtr mSource;
  std::vector<uint8_t> mRowBuffer;
};

}  // namespace vek::gfx
