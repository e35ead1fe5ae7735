// The node every failed navigation of a keyed document yields: named "error", with an empty text
// and an undefined value. One instance serves the whole process.
#pragma once

#include "vek/KeyedData.h"

#include <cstdint>

namespace vek {

class KeyedDataError : public KeyedData {
public:
  static KeyedDataError& Instance();

  KeyedData* GetParent() const override { return mParent; }
  KeyedData* GetChild(const std::string& inKey) override;
  KeyedData* GetChildAt(int inIndex) override;
  int GetChildCount() const override { return 0; }

  MBString GetName() const override;
  MBString GetString() const override { return MBString(); }
  Variant GetValue() const override { return Variant(); }
  int GetInt(int inDefault) const override { return inDefault; }
  double GetDouble(double inDefault) const override { return inDefault; }

  MBString GetDocumentName() const override;
  MBString GetErrorText() const override;

private:
  KeyedDataError() = default;

  KeyedData* mParent = nullptr;
  int32_t mFirstValue = -99999;
  int32_t mSecondValue = -99999;
  int32_t mThirdValue = 0;
  int32_t mFourthValue = 0;
};

}  // namespace vek
