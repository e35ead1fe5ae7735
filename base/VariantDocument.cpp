#include "vek/VariantDocument.h"

#include "vek/Context.h"
#include "vek/Variant.h"

#include <vector>

namespace vek {

namespace {

class VariantDocumentWriterImpl : public DocumentWriter {
public:
  explicit VariantDocumentWriterImpl(Variant& outDocument) : mDocument(outDocument) {
    if (mDocument.GetType() != Variant::kStringMap) mDocument = Variant(Variant::kStringMap);
  }

  bool WriteInt(const std::string& inName, int32_t inValue) override { return Put(inName, Variant(inValue)); }
  bool WriteString(const std::string& inName, const std::string& inValue) override {
    return Put(inName, Variant(inValue));
  }
  bool WriteBool(const std::string& inName, bool inValue) override { return Put(inName, Variant(inValue)); }

  bool BeginArray(const std::string& inName, int32_t) override {
    if (InArray()) return false;
    mScopes.push_back(Scope{inName, Variant(Variant::kArray), true});
    return true;
  }

  bool EndArray() override {
    if (!InArray()) return false;
    Close();
    return true;
  }

  bool EnterContext(Context& ioContext) override {
    mScopes.push_back(Scope{ioContext.GetName(), Variant(Variant::kStringMap), false});
    ioContext.OnWrite(*this);
    return true;
  }

  bool LeaveContext(Context& ioContext) override {
    if (mScopes.empty() || mScopes.back().mIsArray || mScopes.back().mName != ioContext.GetName()) return false;
    Close();
    return true;
  }

private:
  // Scopes are built as values and put into their parent when they close.
  struct Scope {
    std::string mName;
    Variant mValue;
    bool mIsArray = false;
  };

  bool InArray() const { return !mScopes.empty() && mScopes.back().mIsArray; }
  Variant& Current() { return mScopes.empty() ? mDocument : mScopes.back().mValue; }

  bool Put(const std::string& inName, const Variant& inValue) {
    if (InArray()) return false;  // array elements are contexts
    Current()[inName] = inValue;
    return true;
  }

  void Close() {
    Scope scope = std::move(mScopes.back());
    mScopes.pop_back();
    if (InArray()) {
      Variant& array = mScopes.back().mValue;
      array[array.GetCount()] = Variant(scope.mName, scope.mValue);
    } else {
      Current()[scope.mName] = scope.mValue;
    }
  }

  Variant& mDocument;
  std::vector<Scope> mScopes;
};

class VariantDocumentReaderImpl : public DocumentReader {
public:
  explicit VariantDocumentReaderImpl(const Variant& inDocument) { mScopes.push_back(Scope{"", inDocument, 0}); }

  bool ReadInt(const std::string& inName, int32_t& outValue) override {
    const Variant* value = Member(inName, Variant::kInt);
    if (value) outValue = value->AsInt();
    return value != nullptr;
  }

  bool ReadString(const std::string& inName, std::string& outValue) override {
    const Variant* value = Member(inName, Variant::kString);
    if (value) outValue = value->AsString();
    return value != nullptr;
  }

  bool ReadBool(const std::string& inName, bool& outValue) override {
    const Variant* value = Member(inName, Variant::kBool);
    if (value) outValue = value->AsBool();
    return value != nullptr;
  }

  bool BeginArray(const std::string& inName, int32_t& outCount) override {
    const Variant* value = Member(inName, Variant::kArray);
    outCount = value ? value->GetCount() : 0;
    mScopes.push_back(Scope{inName, value ? *value : Variant(Variant::kArray), 0});
    return value != nullptr;
  }

  bool EndArray() override {
    if (mScopes.size() < 2 || mScopes.back().mValue.GetType() != Variant::kArray) return false;
    mScopes.pop_back();
    return true;
  }

  bool EnterContext(Context& ioContext) override {
    Scope& parent = mScopes.back();
    const Variant* holder = &parent.mValue;
    if (parent.mValue.GetType() == Variant::kArray) {
      // The next element, whatever the reading finds in it.
      holder = parent.mNext < parent.mValue.GetCount() ? &parent.mValue.At(parent.mNext) : nullptr;
      ++parent.mNext;
    }
    const Variant* scope = holder && holder->GetType() == Variant::kStringMap ? holder->Find(ioContext.GetName()) : nullptr;
    const bool found = scope && scope->GetType() == Variant::kStringMap;
    mScopes.push_back(Scope{ioContext.GetName(), found ? *scope : Variant(Variant::kStringMap), 0});
    ioContext.OnRead(*this);
    return found;
  }

  bool LeaveContext(Context& ioContext) override {
    if (mScopes.size() < 2 || mScopes.back().mName != ioContext.GetName() ||
        mScopes.back().mValue.GetType() != Variant::kStringMap) {
      return false;
    }
    mScopes.pop_back();
    return true;
  }

private:
  struct Scope {
    std::string mName;
    Variant mValue;
    int mNext = 0;  // the next element of an array
  };

  const Variant* Member(const std::string& inName, Variant::Type inType) const {
    const Variant& scope = mScopes.back().mValue;
    if (scope.GetType() != Variant::kStringMap) return nullptr;
    const Variant* value = scope.Find(inName);
    return value && value->GetType() == inType ? value : nullptr;
  }

  std::vector<Scope> mScopes;
};

}  // namespace

std::unique_ptr<DocumentWriter> CreateVariantDocumentWriter(Variant& outDocument) {
  return std::make_unique<VariantDocumentWriterImpl>(outDocument);
}

std::unique_ptr<DocumentReader> CreateVariantDocumentReader(const Variant& inDocument) {
  return std::make_unique<VariantDocumentReaderImpl>(inDocument);
}

}  // namespace vek
