// A node of a keyed document: children reached by key or by index, a name, a text and a typed
// value. The system reads no such documents; the interface stays because the base library's
// error node (KeyedDataError) implements it.
#pragma once

#include "vek/MBString.h"
#include "vek/Variant.h"

#include <string>

namespace vek {

class KeyedData {
public:
  virtual ~KeyedData() = default;

  virtual KeyedData* GetParent() const = 0;
  // Navigation; a missing child is the error node, never null.
  virtual KeyedData* GetChild(const std::string& inKey) = 0;
  virtual KeyedData* GetChildAt(int inIndex) = 0;
  virtual int GetChildCount() const = 0;

  virtual MBString GetName() const = 0;
  virtual MBString GetString() const = 0;
  virtual Variant GetValue() const = 0;
  virtual int GetInt(int inDefault) const = 0;
  virtual double GetDouble(double inDefault) const = 0;

  // Texts of the document the node belongs to; a node without its own asks its parent.
  virtual MBString GetDocumentName() const = 0;
  virtual MBString GetErrorText() const = 0;

  // Copies the name into a caller's area of inSize characters: the whole name when it fits, else
  // with more than 3 places the first (size - 3) characters and "...", with 1 to 3 places that many
  // "."; no terminator. Returns the number of characters written.
  int CopyName(char16_t* outText, int inSize) const;
};

}  // namespace vek
