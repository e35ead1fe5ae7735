// One hive: an SQLite database under the machine root holding a tree of keys and their values.
// Each process keeps one connection per hive; the database runs in WAL mode with a busy timeout,
// so several processes read and write one hive at once.
#pragma once

#include "platform/machine/MachineRoot.h"
#include "platform/registry/RegistryTypes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::registry {

class Hive {
public:
  // The id of a hive's root key.
  static constexpr int64_t kRootId = 1;

  // The connection of this process to the hive file inPath. Without inCreate a missing file gives
  // ERROR_FILE_NOT_FOUND and nothing is created; with it the file (and its folder below the
  // machine root) is made, with the permissions of inSharing. A file that is not a hive gives
  // ERROR_BADDB and is left as it is.
  static LSTATUS Get(const std::string& inPath, bool inCreate, std::shared_ptr<Hive>& outHive,
                     machine::Sharing inSharing = machine::Sharing::GroupReads);

  ~Hive();
  Hive(const Hive&) = delete;
  Hive& operator=(const Hive&) = delete;

  // One transaction, holding the connection's lock. A write transaction takes the database's
  // write lock at once (waiting up to the busy timeout), so reads inside it see what it writes
  // over. Rolled back on destruction unless committed.
  class Transaction {
  public:
    Transaction(Hive& inHive, bool inWrite);
    ~Transaction();
    LSTATUS Status() const { return mStatus; }
    LSTATUS Commit();

  private:
    Hive& mHive;
    std::unique_lock<std::mutex> mLock;
    LSTATUS mStatus = ERROR_SUCCESS;
    bool mOpen = false;
  };

  struct Entry {
    std::string mName;  // as stored (UTF-8)
    uint32_t mType = 0;
    std::string mData;
    // Longer than its type may be (MaxValueSizeOf): mData is left empty, never loaded.
    bool mOversized = false;
  };

  // Key operations; call them inside a Transaction. Names are UTF-8, folded names their identity.
  LSTATUS KeyExists(int64_t inId, bool& outExists);
  LSTATUS FindChild(int64_t inParent, const std::string& inFolded, int64_t& outId);
  LSTATUS CreateChild(int64_t inParent, const std::string& inName, const std::string& inFolded,
                      uint32_t inLength, const std::string& inClass, int64_t& outId);
  LSTATUS CountChildren(int64_t inId, int64_t& outCount);
  LSTATUS ChildAt(int64_t inId, uint32_t inIndex, std::string& outName, bool& outFound);
  LSTATUS Info(int64_t inId, KeyInfo& outInfo);
  LSTATUS DeleteKey(int64_t inId);
  // Deletes every sub-key and value below inId, and inId itself when inSelf.
  LSTATUS DeleteTree(int64_t inId, bool inSelf);
  LSTATUS Touch(int64_t inId);

  // A key's own access list, as stored bytes: none, a null list (everyone may do everything) or
  // the list's bytes.
  struct Security {
    bool mHasList = false;
    bool mNullList = false;
    std::string mList;
  };
  LSTATUS GetSecurity(int64_t inKey, Security& outSecurity);
  // Null: a null list.
  LSTATUS SetSecurity(int64_t inKey, const std::string* inList);

  // Value operations.
  LSTATUS GetValue(int64_t inKey, const std::string& inFolded, Entry& outEntry, bool& outFound);
  LSTATUS SetValue(int64_t inKey, const std::string& inName, const std::string& inFolded,
                   uint32_t inLength, uint32_t inType, const void* inData, uint32_t inSize);
  LSTATUS DeleteValue(int64_t inKey, const std::string& inFolded, bool& outFound);
  LSTATUS ValueAt(int64_t inKey, uint32_t inIndex, Entry& outEntry, bool& outFound);

private:
  Hive() = default;
  LSTATUS Open(const std::string& inPath);
  LSTATUS Prepare(const char* inSql, sqlite3_stmt*& outStatement);
  LSTATUS Exec(const char* inSql);

  sqlite3* mDb = nullptr;
  dev_t mDevice = 0;  // the file the connection is on
  ino_t mInode = 0;
  std::mutex mMutex;
  std::unordered_map<const char*, sqlite3_stmt*> mStatements;
};

// Maps an SQLite result code to the registry's.
LSTATUS ResultFromSqlite(int inCode);

}  // namespace platform::registry
