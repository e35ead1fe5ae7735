#include "vek/Variant.h"

#include "vek/MBString.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <climits>

namespace vek {

// A container shared between copies; a plain count, as values are used by one thread at a time.
struct Variant::Holder {
  int32_t mReferenceCount = 1;
};

template <typename Container>
struct Variant::ContainerHolder : Variant::Holder {
  ContainerHolder() = default;
  explicit ContainerHolder(const Container& inItems) : mItems(inItems) {}
  Container mItems;
};

namespace {

// Made on first use: family libraries use values in their load-time initialisers, which may run
// before this file's own.
template <typename Container>
const Container& EmptyContainer() {
  static const Container empty;
  return empty;
}

// A double to int as the platform's conversion does it: out of range and NaN give INT_MIN.
int DoubleToInt(double inValue) {
  if (!(inValue > -2147483649.0 && inValue < 2147483648.0)) return INT_MIN;
  return int(inValue);
}

// atoi with its overflow saturated rather than undefined.
int TextToInt(const std::string& inText) {
  const long value = std::strtol(inText.c_str(), nullptr, 10);
  return int(std::clamp<long>(value, INT_MIN, INT_MAX));
}

double TextToDouble(const std::string& inText) { return std::atof(inText.c_str()); }

bool EqualsIgnoringCase(const std::string& inText, const char* inWord) {
  const size_t length = std::strlen(inWord);
  if (inText.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    char c = inText[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != inWord[i]) return false;
  }
  return true;
}

// A caller's format is used only when it holds exactly one conversion of the value's kind (d i u x X
// o c for ints, e E f F g G a A for doubles) with flags, width and precision; anything else could read
// arguments that were never passed.
bool IsSafeFormat(const char* inFormat, bool inForInt) {
  int conversions = 0;
  for (const char* p = inFormat; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p && std::strchr("-+ #0'", *p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    if (!*p || !std::strchr(inForInt ? "diuxXoc" : "eEfFgGaA", *p)) return false;
    ++conversions;
  }
  return conversions == 1;
}

}  // namespace

Variant::Variant(Type inType) { SetType(inType); }

Variant::Variant(const char* inUtf8) : mType(kString), mText(inUtf8 ? inUtf8 : "") {}

Variant::Variant(const MBString& inText) : mType(kString), mText(inText.GetUTF8()) {}

Variant::Variant(const std::string& inKey, const Variant& inValue) : mType(kStringMap) {
  OwnStringMap().emplace(inKey, inValue);
}

Variant::Variant(const Variant& inOther) { CopyFrom(inOther); }

Variant::Variant(Variant&& inOther) noexcept : mPayload(inOther.mPayload), mType(inOther.mType), mText(std::move(inOther.mText)) {
  inOther.mPayload = Payload{};
  inOther.mType = kUndefined;
}

void Variant::CopyFrom(const Variant& inOther) {
  mType = inOther.mType;
  mText = inOther.mText;
  switch (mType) {
    case kIntMap:
    case kStringMap:
    case kArray:
      mPayload.mHolder = inOther.mPayload.mHolder;
      if (mPayload.mHolder) ++mPayload.mHolder->mReferenceCount;
      break;
    case kBinary: {
      // A blob belongs to one value.
      const BinaryBlobWrapper* blob = inOther.mPayload.mBlob;
      mPayload.mBlob = blob ? new BinaryBlobWrapper(blob->GetSubtype(), blob->GetBytes()) : new BinaryBlobWrapper();
      mPayload.mBlob->AddReference();
      break;
    }
    default: mPayload = inOther.mPayload; break;
  }
}

void Variant::Release() {
  switch (mType) {
    case kIntMap:
    case kStringMap:
    case kArray: {
      Holder* holder = mPayload.mHolder;
      if (holder && --holder->mReferenceCount == 0) {
        if (mType == kIntMap) delete static_cast<ContainerHolder<IntMap>*>(holder);
        else if (mType == kStringMap) delete static_cast<ContainerHolder<StringMap>*>(holder);
        else delete static_cast<ContainerHolder<Array>*>(holder);
      }
      break;
    }
    case kBinary:
      if (mPayload.mBlob) mPayload.mBlob->RemoveReference();
      break;
    default: break;
  }
  // All eight bytes: an empty initialiser may clear only the first member's four, and a number's
  // bytes left behind would pass for a container's holder.
  mPayload.mHolder = nullptr;
}

Variant& Variant::operator=(const Variant& inOther) {
  if (this == &inOther) return *this;
  // The other value may live inside this one's container: copy it before releasing.
  Variant copy(inOther);
  *this = std::move(copy);
  return *this;
}

Variant& Variant::operator=(Variant&& inOther) noexcept {
  if (this == &inOther) return *this;
  Payload payload = inOther.mPayload;
  const int32_t type = inOther.mType;
  std::string text = std::move(inOther.mText);
  inOther.mPayload = Payload{};
  inOther.mType = kUndefined;
  Release();
  mPayload = payload;
  mType = type;
  mText = std::move(text);
  return *this;
}

Variant& Variant::operator=(const std::string& inUtf8) {
  std::string text = inUtf8;
  Release();
  mType = kString;
  mText = std::move(text);
  return *this;
}

Variant& Variant::operator=(const char* inUtf8) { return *this = std::string(inUtf8 ? inUtf8 : ""); }

Variant& Variant::operator=(const MBString& inText) { return *this = inText.GetUTF8(); }

Variant& Variant::operator=(int inValue) {
  Release();
  mType = kInt;
  mPayload.mInt = inValue;
  mText.clear();
  return *this;
}

Variant& Variant::operator=(double inValue) {
  Release();
  mType = kDouble;
  mPayload.mDouble = inValue;
  mText.clear();
  return *this;
}

Variant& Variant::operator=(bool inValue) {
  Release();
  mType = kBool;
  mPayload.mInt = inValue ? 1 : 0;
  mText.clear();
  return *this;
}

Variant& Variant::operator=(const ByteBuffer& inBytes) {
  SetBinary(0, inBytes);
  return *this;
}

void Variant::SetType(Type inType) {
  Release();
  mText.clear();
  mType = inType;
  if (inType == kBinary) {
    mPayload.mBlob = new BinaryBlobWrapper();
    mPayload.mBlob->AddReference();
  }
}

void Variant::Clear() { SetType(kUndefined); }

const Variant& Variant::GetInvalid() {
  static const Variant* const invalid = new Variant(kInvalid);
  return *invalid;
}

bool Variant::IsEmpty() const {
  switch (mType) {
    case kInt:
    case kBool:
    case kDouble: return false;
    case kString: return mText.empty();
    case kIntMap:
    case kStringMap:
    case kArray:
    case kBinary: return GetCount() == 0;
    default: return true;
  }
}

int Variant::GetCount() const {
  switch (mType) {
    case kIntMap: return int(GetIntMap().size());
    case kStringMap: return int(GetStringMap().size());
    case kArray: return int(GetArray().size());
    case kBinary: return mPayload.mBlob ? int(mPayload.mBlob->GetBytes().GetSize()) : 0;
    default: return 0;
  }
}

const Variant::IntMap* Variant::PeekIntMap() const {
  if (mType != kIntMap || !mPayload.mHolder) return nullptr;
  return &static_cast<const ContainerHolder<IntMap>*>(mPayload.mHolder)->mItems;
}

const Variant::StringMap* Variant::PeekStringMap() const {
  if (mType != kStringMap || !mPayload.mHolder) return nullptr;
  return &static_cast<const ContainerHolder<StringMap>*>(mPayload.mHolder)->mItems;
}

const Variant::Array* Variant::PeekArray() const {
  if (mType != kArray || !mPayload.mHolder) return nullptr;
  return &static_cast<const ContainerHolder<Array>*>(mPayload.mHolder)->mItems;
}

const Variant::IntMap& Variant::GetIntMap() const {
  const IntMap* items = PeekIntMap();
  return items ? *items : EmptyContainer<IntMap>();
}

const Variant::StringMap& Variant::GetStringMap() const {
  const StringMap* items = PeekStringMap();
  return items ? *items : EmptyContainer<StringMap>();
}

const Variant::Array& Variant::GetArray() const {
  const Array* items = PeekArray();
  return items ? *items : EmptyContainer<Array>();
}

namespace {

// Copy on write: a shared holder is left to its other owners and this value takes a copy.
template <typename Container, typename HolderType, typename Base>
Container& OwnContainer(Base*& ioHolder) {
  if (!ioHolder) {
    ioHolder = new HolderType();
  } else if (ioHolder->mReferenceCount > 1) {
    auto* copy = new HolderType(static_cast<HolderType*>(ioHolder)->mItems);
    --ioHolder->mReferenceCount;
    ioHolder = copy;
  }
  return static_cast<HolderType*>(ioHolder)->mItems;
}

}  // namespace

Variant::IntMap& Variant::OwnIntMap() {
  return OwnContainer<IntMap, ContainerHolder<IntMap>>(mPayload.mHolder);
}

Variant::StringMap& Variant::OwnStringMap() {
  return OwnContainer<StringMap, ContainerHolder<StringMap>>(mPayload.mHolder);
}

Variant::Array& Variant::OwnArray() { return OwnContainer<Array, ContainerHolder<Array>>(mPayload.mHolder); }

bool Variant::AsBool(bool inDefault) const {
  switch (mType) {
    case kInt:
    case kBool: return mPayload.mInt != 0;
    case kDouble: return mPayload.mDouble != 0;  // NaN is true
    case kString:
      if (mText.empty()) return inDefault;
      if (EqualsIgnoringCase(mText, "true")) return true;
      if (EqualsIgnoringCase(mText, "false")) return false;
      return TextToInt(mText) != 0;
    default: return inDefault;
  }
}

int Variant::AsInt(int inDefault, int inRounding) const {
  double value;
  switch (mType) {
    case kInt:
    case kBool: return mPayload.mInt;
    case kDouble: value = mPayload.mDouble; break;
    case kString:
      if (mText.empty()) return inDefault;
      if (inRounding == 0) return TextToInt(mText);
      value = TextToDouble(mText);
      break;
    default: return inDefault;
  }
  switch (inRounding) {
    case 0: return DoubleToInt(value);
    case 1: return DoubleToInt(value + 0.5);
    case 2: return DoubleToInt(std::ceil(value));
    default: return inDefault;
  }
}

unsigned Variant::AsUnsigned(unsigned inDefault, int inRounding) const {
  return unsigned(AsInt(int(inDefault), inRounding));
}

double Variant::AsDouble(double inDefault) const {
  switch (mType) {
    case kInt:
    case kBool: return mPayload.mInt;
    case kDouble: return mPayload.mDouble;
    case kString: return mText.empty() ? inDefault : TextToDouble(mText);
    case kBinary: {
      const BinaryBlobWrapper* blob = mPayload.mBlob;
      if (!blob || blob->GetBytes().GetSize() != 8) return inDefault;
      double value;
      std::memcpy(&value, blob->GetBytes().GetData(), 8);
      return value;
    }
    default: return inDefault;
  }
}

const std::string& Variant::AsString(const char* inDefault, const char* inFormat, bool inDefaultWhenEmpty) const {
  if (this == &GetInvalid()) {
    // The shared invalid value is read by every thread and never written: its text form is the
    // default, handed out from a buffer of the calling thread.
    thread_local std::string text;
    text = inDefault ? inDefault : "";
    return text;
  }
  char buffer[1024];
  switch (mType) {
    case kString: break;
    case kInt: {
      const char* format = inFormat && IsSafeFormat(inFormat, true) ? inFormat : "%d";
      std::snprintf(buffer, sizeof buffer, format, mPayload.mInt);
      mText = buffer;
      break;
    }
    case kDouble: {
      const char* format = inFormat && IsSafeFormat(inFormat, false) ? inFormat : "%g";
      std::snprintf(buffer, sizeof buffer, format, mPayload.mDouble);
      mText = buffer;
      break;
    }
    case kBool: mText = mPayload.mInt ? "true" : "false"; break;
    default: mText = inDefault ? inDefault : ""; break;
  }
  if (inDefaultWhenEmpty && inDefault && mText.empty()) mText = inDefault;
  return mText;
}

namespace {

struct TextShape {
  bool digits = false;
  int dots = 0;
  bool other = false;
};

TextShape ScanText(const std::string& inText) {
  TextShape shape;
  for (const char c : inText) {
    if (c >= '0' && c <= '9') shape.digits = true;
    else if (c == '.') ++shape.dots;
    else shape.other = true;
  }
  return shape;
}

}  // namespace

bool Variant::IsConvertible(int inType, bool inStrict) const {
  if (inStrict) {
    if (inType == mType) return true;
    if (mType != kString) return false;
    const TextShape shape = ScanText(mText);
    switch (inType) {
      case kInt: return shape.digits && shape.dots == 0 && !shape.other;
      case kDouble: return shape.digits && shape.dots == 1 && !shape.other;
      case kBool: return EqualsIgnoringCase(mText, "true") || EqualsIgnoringCase(mText, "false");
      default: return false;
    }
  }
  if (inType == mType) return true;
  switch (inType) {
    case kInt:
    case kDouble: return IsConvertible(kInt, true) || IsConvertible(kDouble, true) || mType == kBool;
    case kBool: return IsConvertible(kInt, true) || IsConvertible(kBool, true) || IsConvertible(kDouble, true);
    case kString: return IsScalar();
    default: return false;
  }
}

Variant& Variant::operator[](const std::string& inKey) {
  if (mType != kStringMap) SetType(kStringMap);
  return OwnStringMap()[inKey];
}

Variant& Variant::IntKeyed(int inKey) {
  if (mType != kIntMap) SetType(kIntMap);
  return OwnIntMap()[inKey];
}

Variant& Variant::operator[](int inIndex) {
  if (mType != kArray) SetType(kArray);
  if (inIndex < 0) throw std::out_of_range("Variant operator[] index out of range");
  Array& items = OwnArray();
  if (size_t(inIndex) >= items.size()) items.resize(size_t(inIndex) + 1);
  return items[size_t(inIndex)];
}

Variant& Variant::Child(const std::string& inKey) {
  if (mType == kIntMap) return IntKeyed(std::atoi(inKey.c_str()));
  if (mType == kArray) return (*this)[std::atoi(inKey.c_str())];
  return (*this)[inKey];
}

const Variant& Variant::operator[](const std::string& inKey) const {
  const Variant* entry = Find(inKey);
  return entry ? *entry : GetInvalid();
}

const Variant& Variant::IntKeyed(int inKey) const {
  const Variant* entry = FindIntKeyed(inKey);
  return entry ? *entry : GetInvalid();
}

const Variant& Variant::operator[](int inIndex) const {
  const Array* items = PeekArray();
  if (!items || inIndex < 0 || size_t(inIndex) >= items->size()) return GetInvalid();
  return (*items)[size_t(inIndex)];
}

const Variant& Variant::Child(const std::string& inKey) const {
  if (mType == kIntMap) return IntKeyed(std::atoi(inKey.c_str()));
  if (mType == kArray) return (*this)[std::atoi(inKey.c_str())];
  return (*this)[inKey];
}

const Variant* Variant::Find(const std::string& inKey) const {
  const StringMap* items = PeekStringMap();
  if (!items) return nullptr;
  const auto found = items->find(inKey);
  return found == items->end() ? nullptr : &found->second;
}

const Variant* Variant::FindIntKeyed(int inKey) const {
  const IntMap* items = PeekIntMap();
  if (!items) return nullptr;
  const auto found = items->find(inKey);
  return found == items->end() ? nullptr : &found->second;
}

Variant* Variant::Find(const std::string& inKey) {
  if (mType != kStringMap || !mPayload.mHolder) return nullptr;
  StringMap& items = OwnStringMap();
  const auto found = items.find(inKey);
  return found == items.end() ? nullptr : &found->second;
}

Variant* Variant::FindIntKeyed(int inKey) {
  if (mType != kIntMap || !mPayload.mHolder) return nullptr;
  IntMap& items = OwnIntMap();
  const auto found = items.find(inKey);
  return found == items.end() ? nullptr : &found->second;
}

bool Variant::GetIntKeys(std::vector<int>& outKeys) const {
  outKeys.clear();
  const IntMap* items = PeekIntMap();
  if (!items) return false;
  for (const auto& entry : *items) outKeys.push_back(entry.first);
  return true;
}

bool Variant::GetKeys(std::vector<std::string>& outKeys) const {
  outKeys.clear();
  const StringMap* items = PeekStringMap();
  if (!items) return false;
  for (const auto& entry : *items) outKeys.push_back(entry.first);
  return true;
}

bool Variant::GetKeysAsText(std::vector<std::string>& outKeys) const {
  outKeys.clear();
  switch (mType) {
    case kStringMap:
      for (const auto& entry : GetStringMap()) outKeys.push_back(entry.first);
      return true;
    case kIntMap:
      for (const auto& entry : GetIntMap()) outKeys.push_back(std::to_string(entry.first));
      return true;
    case kArray:
      for (size_t i = 0; i < GetArray().size(); ++i) outKeys.push_back(std::to_string(i));
      return true;
    default: return false;
  }
}

namespace {

template <typename Map>
void MergeMaps(Map& ioItems, const Map& inOther, bool inOverwrite, bool inDeep) {
  for (const auto& [key, value] : inOther) {
    const auto found = ioItems.find(key);
    if (found == ioItems.end()) {
      ioItems.emplace(key, value);
    } else if (!inOverwrite) {
      continue;
    } else if (inDeep && (found->second.GetType() == Variant::kIntMap || found->second.GetType() == Variant::kStringMap)) {
      found->second.Merge(value, true, true);
    } else {
      found->second = value;
    }
  }
}

}  // namespace

bool Variant::Merge(const Variant& inOther, bool inOverwrite, bool inDeep) {
  if (mType != inOther.mType) return false;
  // Hold the other's content: it may be this value or live inside it.
  const Variant other(inOther);
  switch (mType) {
    case kArray: {
      const Array& items = other.GetArray();
      if (items.empty()) return true;
      Array& own = OwnArray();
      own.insert(own.end(), items.begin(), items.end());
      return true;
    }
    case kIntMap:
      if (other.GetIntMap().empty()) return true;
      MergeMaps(OwnIntMap(), other.GetIntMap(), inOverwrite, inDeep);
      return true;
    case kStringMap:
      if (other.GetStringMap().empty()) return true;
      MergeMaps(OwnStringMap(), other.GetStringMap(), inOverwrite, inDeep);
      return true;
    default: return false;
  }
}

void Variant::AddAll(const Variant& inOther) {
  if (mType != inOther.mType || !IsMapOrArray() || !inOther.mPayload.mHolder) return;
  if (!mPayload.mHolder) {
    mPayload.mHolder = inOther.mPayload.mHolder;
    ++mPayload.mHolder->mReferenceCount;
    return;
  }
  const Variant other(inOther);
  switch (mType) {
    case kArray: {
      Array& own = OwnArray();
      own.insert(own.end(), other.GetArray().begin(), other.GetArray().end());
      break;
    }
    case kIntMap: OwnIntMap().insert(other.GetIntMap().begin(), other.GetIntMap().end()); break;
    case kStringMap: OwnStringMap().insert(other.GetStringMap().begin(), other.GetStringMap().end()); break;
    default: break;
  }
}

void Variant::RemoveAt(int inIndex) {
  const Array* items = PeekArray();
  if (!items || inIndex < 0 || size_t(inIndex) >= items->size()) return;
  Array& own = OwnArray();
  own.erase(own.begin() + inIndex);
}

int Variant::RemoveNullEntries() {
  int removed = 0;
  const auto isNull = [](const Variant& inValue) { return inValue.IsNull(); };
  switch (mType) {
    case kArray: {
      if (!mPayload.mHolder) return 0;
      Array& own = OwnArray();
      const auto end = std::remove_if(own.begin(), own.end(), isNull);
      removed = int(own.end() - end);
      own.erase(end, own.end());
      break;
    }
    case kIntMap:
      if (!mPayload.mHolder) return 0;
      removed = int(std::erase_if(OwnIntMap(), [&](const auto& inEntry) { return isNull(inEntry.second); }));
      break;
    case kStringMap:
      if (!mPayload.mHolder) return 0;
      removed = int(std::erase_if(OwnStringMap(), [&](const auto& inEntry) { return isNull(inEntry.second); }));
      break;
    default: break;
  }
  return removed;
}

void Variant::ClearContents() {
  switch (mType) {
    case kIntMap:
    case kStringMap:
    case kArray: {
      // Dropping the reference empties this value and leaves other sharers untouched.
      const Type type = Type(mType);
      Release();
      mType = type;
      break;
    }
    case kBinary: MakeBinary().GetBytes().Clear(); break;
    default: break;
  }
}

void Variant::SortArray(const VariantSortPredicate& inPredicate) {
  if (!PeekArray()) return;
  Array& own = OwnArray();
  std::sort(own.begin(), own.end(), [&](const Variant& inFirst, const Variant& inSecond) {
    return inPredicate(inFirst, inSecond);
  });
}

bool Variant::operator==(const Variant& inOther) const {
  if (mType != inOther.mType) return false;
  switch (mType) {
    case kInvalid:
    case kUndefined: return true;
    case kInt: return mPayload.mInt == inOther.mPayload.mInt;
    case kBool: return (mPayload.mInt != 0) == (inOther.mPayload.mInt != 0);
    case kDouble: return mPayload.mDouble == inOther.mPayload.mDouble;
    case kString: return mText == inOther.mText;
    case kIntMap:
    case kStringMap:
    case kArray:
      if (mPayload.mHolder == inOther.mPayload.mHolder) return true;
      if (mType == kIntMap) return GetIntMap() == inOther.GetIntMap();
      if (mType == kStringMap) return GetStringMap() == inOther.GetStringMap();
      return GetArray() == inOther.GetArray();
    case kBinary: {
      const auto blank = [](const BinaryBlobWrapper* inBlob) {
        return !inBlob || (inBlob->GetSubtype() == 0 && inBlob->GetBytes().GetSize() == 0);
      };
      const BinaryBlobWrapper* mine = mPayload.mBlob;
      const BinaryBlobWrapper* theirs = inOther.mPayload.mBlob;
      if (blank(mine) || blank(theirs)) return blank(mine) == blank(theirs);
      return mine->GetSubtype() == theirs->GetSubtype() && mine->GetBytes() == theirs->GetBytes();
    }
    default: return false;
  }
}

bool Variant::operator==(const char* inUtf8) const { return AsString() == (inUtf8 ? inUtf8 : ""); }

BinaryBlobWrapper* Variant::GetBinary(BinaryBlobWrapper* inFallback) const {
  if (mType != kBinary || !mPayload.mBlob) return inFallback;
  return mPayload.mBlob;
}

int Variant::GetBinarySubtype() const {
  if (mType != kBinary) return -1;
  return mPayload.mBlob ? mPayload.mBlob->GetSubtype() : 0;
}

BinaryBlobWrapper& Variant::MakeBinary() {
  if (mType != kBinary) SetType(kBinary);
  if (!mPayload.mBlob) {
    mPayload.mBlob = new BinaryBlobWrapper();
    mPayload.mBlob->AddReference();
  }
  return *mPayload.mBlob;
}

void Variant::SetBinary(int inSubtype, const ByteBuffer& inBytes) {
  auto* blob = new BinaryBlobWrapper(inSubtype, inBytes);
  blob->AddReference();
  Release();
  mText.clear();
  mType = kBinary;
  mPayload.mBlob = blob;
}

}  // namespace vek
