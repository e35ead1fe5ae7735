#include "platform/dialog/PropertyFrame.h"

#include <gtest/gtest.h>

namespace platform::dialog {
namespace {

TEST(PropertyFrame, ChecksItsArgumentsThenAnswersNotSupported) {
  IUnknown* objects[1] = {nullptr};
  const CLSID page = MakeGuid("0B0C2E61-7A31-4F43-9A11-3C51D1E0A0F1");
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Cam", 0, objects, 1, &page, 0, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Cam", 1, nullptr, 1, &page, 0, 0, nullptr), E_POINTER);
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Cam", 1, objects, 1, nullptr, 0, 0, nullptr), E_POINTER);
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Cam", 1, objects, 1, &page, 0, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Cam", 1, objects, 0, nullptr, 0, 0, nullptr), E_NOTIMPL);
}

}  // namespace
}  // namespace platform::dialog
