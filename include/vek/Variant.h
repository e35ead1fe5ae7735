// The system's one dynamically typed value: a scalar (int, bool, double, string), a container (a map
// keyed by ints, a map keyed by strings, an array) or a binary blob with a numeric subtype.
// Containers are shared between copies and copied only when a holder writes, so values pass by value
// freely. Reference counts are plain integers: a value and the values sharing its containers are
// used by one thread at a time. Strings are UTF-8.
#pragma once

#include "vek/BinaryBlobWrapper.h"
#include "vek/ByteBuffer.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace platform::com {
struct VARIANT;
}

namespace vek {

class IStream;
class MBString;
class Path;
class Variant;

// The ordering SortArray uses: true when the first goes before the second.
struct VariantSortPredicate {
  virtual ~VariantSortPredicate() = default;
  virtual bool operator()(const Variant& inFirst, const Variant& inSecond) const = 0;
};

class Variant {
public:
  enum Type : int32_t {
    kInvalid = -1,
    kUndefined = 0,
    kInt = 1,
    kBool = 2,
    kDouble = 3,
    kString = 4,
    kIntMap = 5,
    kStringMap = 6,
    kArray = 7,
    kBinary = 8,
  };
  using IntMap = std::map<int32_t, Variant>;
  // std::string orders keys byte by byte as unsigned bytes, a prefix first.
  using StringMap = std::map<std::string, Variant>;
  using Array = std::vector<Variant>;

  // Undefined.
  Variant() {}
  // That type with its empty value.
  Variant(Type inType);
  Variant(int inValue) : mType(kInt) { mPayload.mInt = inValue; }
  Variant(double inValue) : mType(kDouble) { mPayload.mDouble = inValue; }
  Variant(bool inValue) : mType(kBool) { mPayload.mInt = inValue ? 1 : 0; }
  Variant(const char* inUtf8);
  Variant(const std::string& inUtf8) : mType(kString), mText(inUtf8) {}
  Variant(const MBString& inText);
  // A COM VARIANT (property values of the system's queries): empty and null are undefined; integers
  // are ints, or doubles when they do not fit 32 bits; reals, dates and currency are doubles; text is
  // UTF-8; the other kinds (references, arrays, interfaces) give the invalid value.
  explicit Variant(const platform::com::VARIANT& inValue);
  // A string-keyed map with one entry.
  Variant(const std::string& inKey, const Variant& inValue);
  Variant(const Variant& inOther);
  Variant(Variant&& inOther) noexcept;
  ~Variant() { Release(); }

  Variant& operator=(const Variant& inOther);
  Variant& operator=(Variant&& inOther) noexcept;
  Variant& operator=(const std::string& inUtf8);
  Variant& operator=(const char* inUtf8);
  Variant& operator=(const MBString& inText);
  Variant& operator=(int inValue);
  Variant& operator=(double inValue);
  Variant& operator=(bool inValue);
  // A binary value of subtype 0 holding a copy of the bytes.
  Variant& operator=(const ByteBuffer& inBytes);
  void Assign(const Variant& inOther) { *this = inOther; }
  // Releases the content and sets the type with no payload.
  void SetType(Type inType);
  // Releases the content; the value becomes undefined.
  void Clear();

  // The process-wide invalid value that lookups return when they find nothing. It never changes.
  static const Variant& GetInvalid();

  // Type queries.
  Type GetType() const { return Type(mType); }
  bool IsNull() const { return mType == kUndefined || mType == kInvalid; }
  bool IsScalar() const { return mType >= kInt && mType <= kString; }
  bool IsContainer() const { return mType >= kIntMap && mType <= kBinary; }
  bool IsMapOrArray() const { return mType >= kIntMap && mType <= kArray; }
  bool IsEmpty() const;
  // Entries of a map, elements of an array, bytes of a blob, else 0.
  int GetCount() const;

  // Conversions. Rounding of doubles and texts to int: 0 truncates, 1 adds 0.5 and truncates, 2 is
  // the ceiling; any other rounding gives the default.
  bool AsBool(bool inDefault = false) const;
  int AsInt(int inDefault = 0, int inRounding = 0) const;
  unsigned AsUnsigned(unsigned inDefault = 0, int inRounding = 0) const;
  double AsDouble(double inDefault = 0.0) const;
  // The text form, in the value's own text member: valid until the value changes or AsString is
  // called again. A format applies to ints and doubles; one that does not fit the value's type (one
  // conversion of the matching kind with flags, width and precision) is replaced by the default one.
  const std::string& AsString(const char* inDefault = nullptr, const char* inFormat = nullptr,
                              bool inDefaultWhenEmpty = false) const;
  bool IsConvertible(int inType, bool inStrict) const;

  // Element access that creates entries (a value of another type is first reset).
  Variant& operator[](const std::string& inKey);
  Variant& operator[](const char* inKey) { return (*this)[std::string(inKey ? inKey : "")]; }
  Variant& IntKeyed(int inKey);
  // A negative index throws std::out_of_range("Variant operator[] index out of range").
  Variant& operator[](int inIndex);
  Variant& At(int inIndex) { return (*this)[inIndex]; }
  Variant& Child(const std::string& inKey);

  // Lookups that never create: the entry, or the invalid value.
  const Variant& operator[](const std::string& inKey) const;
  const Variant& operator[](const char* inKey) const { return (*this)[std::string(inKey ? inKey : "")]; }
  const Variant& IntKeyed(int inKey) const;
  const Variant& operator[](int inIndex) const;
  const Variant& At(int inIndex) const { return (*this)[inIndex]; }
  const Variant& Child(const std::string& inKey) const;
  const Variant* Find(const std::string& inKey) const;
  const Variant* FindIntKeyed(int inKey) const;
  Variant* Find(const std::string& inKey);
  Variant* FindIntKeyed(int inKey);

  // Keys in map order; false when the value is not such a map or has no holder.
  bool GetIntKeys(std::vector<int>& outKeys) const;
  bool GetKeys(std::vector<std::string>& outKeys) const;
  // String keys, int keys as "%d", or array indexes.
  bool GetKeysAsText(std::vector<std::string>& outKeys) const;

  // Changing containers.
  bool Merge(const Variant& inOther, bool inOverwrite, bool inDeep);
  void AddAll(const Variant& inOther);
  void RemoveAt(int inIndex);
  int RemoveNullEntries();
  void ClearContents();
  void SortArray(const VariantSortPredicate& inPredicate);

  // Read-only views of the containers (empty for a value of another type).
  const IntMap& GetIntMap() const;
  const StringMap& GetStringMap() const;
  const Array& GetArray() const;

  bool operator==(const Variant& inOther) const;
  bool operator!=(const Variant& inOther) const { return !(*this == inOther); }
  bool operator==(const char* inUtf8) const;
  bool operator!=(const char* inUtf8) const { return !(*this == inUtf8); }

  // Binary values.
  BinaryBlobWrapper* GetBinary(BinaryBlobWrapper* inFallback) const;
  // -1 when not binary, 0 without a blob, else the subtype.
  int GetBinarySubtype() const;
  BinaryBlobWrapper& MakeBinary();
  void SetBinary(int inSubtype, const ByteBuffer& inBytes);

  // The binary form.
  int GetSerializedSize() const;
  // Writes through IStream::Write; the total the writes reported.
  int Serialize(IStream& ioStream) const;
  // A new array of exactly the size (free with delete[]).
  uint8_t* SerializeToArray(int* outSize) const;
  bool SerializeToBuffer(ByteBuffer& outBuffer) const;
  // Bytes consumed, or -1. inLimit is the number of bytes that may be read; data from a file, the
  // registry, another process or the network is always read with its real length. A negative limit
  // reads without bounds checks and is only for bytes this process wrote itself.
  int Deserialize(const uint8_t* inData, int inLimit);

  // The text form. Each read first makes the value invalid, reads one value and ignores what
  // follows it; false with the message (and its position) in outError on failure, the value then
  // holding what was read so far. outError may be null. Text in memory has no include files.
  bool FromText(const std::string& inText, std::string* outError);
  bool FromText(const char* inBytes, int inLength, std::string* outError);
  // Include directives are looked up beside the document, then in the include folders.
  bool LoadFile(const Path& inPath, std::string* outError);
  bool LoadFile(const Path& inPath, std::string* outError, const std::vector<MBString>& inIncludeFolders);
  // The file stays open; inFolder is the document's folder.
  bool FromFILE(FILE* inFile, std::string* outError, const MBString& inFolder,
                const std::vector<MBString>& inIncludeFolders);
  // One-space indents and a line per entry; true when every write (and the flush) succeeded.
  bool WriteToFile(FILE* inFile) const;
  // The same text in memory: a first pass measures it, a second writes it into a string of
  // exactly that size.
  std::string ToText() const;
  bool SaveFile(const Path& inPath) const;

  // Containers: a 127-byte header ("EBV1" enciphered with a 16-byte key, "PBV1" plain) followed
  // by the binary form. A failed read leaves the value unchanged.
  bool SaveContainer(FILE* inFile, const std::string& inName, int inNumber, const std::string& inDescription,
                     const uint8_t* inKey) const;
  bool ReadContainer(FILE* inFile, const uint8_t* inKey);
  bool LoadContainerFile(const Path& inPath, const uint8_t* inKey);
  static bool ReadContainerHeader(const Path& inPath, std::string& outName, int& outNumber,
                                  std::string& outDescription, bool& outEnciphered);

  // The binary subtype of scrambled values.
  static constexpr int kScrambledSubtype = 210;
  // The scrambled form: a blob of subtype 210 holding the enciphered binary form, under a key
  // built from the scramble key text and the seed. Unscramble leaves other values as they are and
  // is false (the value unchanged) when the bytes do not decipher to a value.
  void Scramble(int inSeed);
  bool Unscramble(int inSeed);

  // URL query strings to and from a string-keyed map of strings.
  void FromQueryString(const MBString& inText, bool inUnescape);
  MBString ToQueryString(bool inEscape) const;

  // Settings assembled from the "fragments" map of a document by name and level.
  static Variant FromFragments(const Variant& inDocument, const std::string& inName, int inLevel);
  bool CollectFragment(const std::string& inName, int inLevel, Variant& outValue) const;

private:
  struct Holder;
  template <typename Container>
  struct ContainerHolder;

  void Release();
  void CopyFrom(const Variant& inOther);
  // Makes the container holder this value's own, creating it when absent; the value must already be
  // of type 5, 6 or 7.
  IntMap& OwnIntMap();
  StringMap& OwnStringMap();
  Array& OwnArray();
  const IntMap* PeekIntMap() const;
  const StringMap* PeekStringMap() const;
  const Array* PeekArray() const;
  friend class VariantSerializer;

  union Payload {
    uint64_t mBits;  // first, so that the empty initialiser zeroes all eight bytes, pointers too
    int32_t mInt;
    double mDouble;
    Holder* mHolder;
    BinaryBlobWrapper* mBlob;
  } mPayload{};
  int32_t mType = kUndefined;
  mutable std::string mText;
};

}  // namespace vek
