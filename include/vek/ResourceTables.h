// The process's copy of the error and string tables: rows the program registers itself, plus rows
// imported once from every family library recorded under "Software\Vek\Dlls". The first
// registration of a code wins; imported rows are hidden from lookups that ask for built-in rows
// only. Rows never change once stored, so returned texts stay valid until the process ends.
#pragma once

#include "vek/Status.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace vek {

class ResourceTables {
public:
  struct StringRow {
    bool mHidden = false;
    std::string mText;
  };
  struct ErrorRow {
    bool mHidden = false;
    std::string mMessage;
    std::string mDetails;
    std::string mName;
    uint32_t mMessageStringCode = 0;
    uint32_t mDetailsStringCode = 0;
  };

  // Registration arrays. Strings end at the first row with code 0 and a null text; errors at the
  // first row whose six fields are all 0 or null.
  struct StringRegistration {
    uint32_t mCode;
    const char* mText;
  };
  struct ErrorRegistration {
    uint32_t mCode;
    const char* mMessage;
    const char* mDetails;
    const char* mName;
    uint32_t mMessageStringCode;
    uint32_t mDetailsStringCode;
  };

  // Table mask bits of Load and ImportLibrary.
  static constexpr int kStrings = 1;
  static constexpr int kErrors = 2;

  ResourceTables();
  ~ResourceTables();
  ResourceTables(const ResourceTables&) = delete;
  ResourceTables& operator=(const ResourceTables&) = delete;

  // The process instance, created on first use (once, also when several threads ask at once).
  static ResourceTables& Instance();

  void AddStrings(const StringRegistration* inRows, bool inHidden);
  void AddErrorRows(const ErrorRegistration* inRows, bool inHidden);

  // Imports the asked tables of every recorded library, once in the life of the tables.
  void Load(bool inBuiltInOnly, int inTableMask);
  // Imports the asked tables of one library file.
  void ImportLibrary(const MBString& inPath, int inTableMask);

  // Row counts, and the code of the n-th row (0-based) in ascending code order, read as unsigned;
  // with inBuiltInOnly imported rows are skipped. An index outside the rows gives 0.
  int GetErrorCount(bool inBuiltInOnly);
  int GetStringCount(bool inBuiltInOnly);
  uint32_t GetErrorCodeByIndex(int inIndex, bool inBuiltInOnly);
  uint32_t GetStringCodeByIndex(int inIndex, bool inBuiltInOnly);
  // The string code that replaces an error's message or details text; 0 when it has none or the
  // error is unknown (or imported, with inBuiltInOnly).
  uint32_t GetErrorStringCode(uint32_t inCode, bool inBuiltInOnly);
  uint32_t GetErrorDetailsCode(uint32_t inCode, bool inBuiltInOnly);

  // Lookups; a miss is the shared empty text, never null.
  const char* GetErrorString(uint32_t inCode, bool inBuiltInOnly);
  const char* GetErrorDetails(uint32_t inCode, bool inBuiltInOnly);
  const char* GetErrorName(uint32_t inCode, bool inBuiltInOnly);
  const char* FindText(uint32_t inCode, bool inBuiltInOnly);

  const Status& GetStatus() const { return mStatus; }

private:
  const ErrorRow* FindError(uint32_t inCode, bool inBuiltInOnly);
  template <typename Row>
  static int CountRows(const std::map<uint32_t, Row>& inRows, bool inBuiltInOnly);
  template <typename Row>
  static uint32_t CodeAt(const std::map<uint32_t, Row>& inRows, int inIndex, bool inBuiltInOnly);
  const char* ErrorText(uint32_t inCode, bool inBuiltInOnly, bool inDetails);

  // Used while importing (under mLoadLock).
  Status mStatus;
  std::map<uint32_t, StringRow> mStrings;
  std::map<uint32_t, ErrorRow> mErrors;
  std::atomic<bool> mStringsLoaded{false};
  std::atomic<bool> mErrorsLoaded{false};
  // Readers share the maps; registrations and imports write them alone. The one-time import runs
  // under its own lock so that concurrent first lookups wait for it instead of importing twice.
  mutable std::shared_mutex mRowsLock;
  std::mutex mLoadLock;
};

// Texts of an error code from the process tables (loaded on first use); the empty text for a miss.
const char* GetErrorString(uint32_t inCode, bool inBuiltInOnly = false);
const char* GetErrorDetails(uint32_t inCode, bool inBuiltInOnly = false);
const char* GetErrorName(uint32_t inCode, bool inBuiltInOnly = false);

}  // namespace vek
