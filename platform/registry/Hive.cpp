#include "platform/registry/Hive.h"

#include "platform/machine/MachineRoot.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::registry {

namespace {

// "VKRG": marks a database as a hive, so a stray SQLite file is never taken for one.
constexpr int kApplicationId = 0x564B5247;
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 15000;

constexpr const char* kSchema =
    "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL, folded TEXT NOT NULL, nlen INTEGER NOT NULL,"
    " class TEXT NOT NULL DEFAULT '', written INTEGER NOT NULL DEFAULT 0);"
    "CREATE UNIQUE INDEX keys_child ON keys(parent, folded);"
    "CREATE TABLE vals(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
    " name TEXT NOT NULL, folded TEXT NOT NULL, nlen INTEGER NOT NULL, type INTEGER NOT NULL,"
    " data BLOB NOT NULL);"
    "CREATE UNIQUE INDEX vals_name ON vals(key, folded);"
    "CREATE INDEX vals_order ON vals(key, id);"
    "CREATE TABLE keysec(key INTEGER PRIMARY KEY, dacl BLOB);"
    "INSERT INTO keys(id, parent, name, folded, nlen) VALUES(1, 0, '', '', 0);"
    "PRAGMA application_id = 1447776839;"
    "PRAGMA user_version = 1;";

// Write time in 100-nanosecond ticks since 1601, as the callers of RegQueryInfoKey expect.
int64_t Now() {
  using namespace std::chrono;
  const auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return since1970 / 100 + 116444736000000000LL;
}

LSTATUS ResultFromErrno(int inErr) {
  switch (inErr) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP:
      return ERROR_ACCESS_DENIED;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_CANTOPEN;
  }
}

// Binds and steps one cached statement; resets it when it goes out of scope.
class Step {
public:
  explicit Step(sqlite3_stmt* inStatement) : mStatement(inStatement) {}
  ~Step() {
    sqlite3_reset(mStatement);
    sqlite3_clear_bindings(mStatement);
  }
  Step& Bind(int inIndex, int64_t inValue) {
    sqlite3_bind_int64(mStatement, inIndex, inValue);
    return *this;
  }
  Step& Bind(int inIndex, const std::string& inText) {
    sqlite3_bind_text(mStatement, inIndex, inText.data(), static_cast<int>(inText.size()),
                      SQLITE_STATIC);
    return *this;
  }
  Step& BindBlob(int inIndex, const void* inData, uint32_t inSize) {
    if (inSize == 0) sqlite3_bind_zeroblob(mStatement, inIndex, 0);
    else sqlite3_bind_blob(mStatement, inIndex, inData, static_cast<int>(inSize), SQLITE_STATIC);
    return *this;
  }
  // A value row of (name, type, data within its cap or null, length of the data).
  void ReadEntry(Hive::Entry& outEntry) {
    outEntry.mName = Text(0);
    outEntry.mType = static_cast<uint32_t>(Int(1));
    outEntry.mOversized = Int(3) > int64_t(MaxValueSizeOf(outEntry.mType));
    outEntry.mData = outEntry.mOversized ? std::string() : Blob(2);
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Next() { return sqlite3_step(mStatement); }
  int64_t Int(int inColumn) { return sqlite3_column_int64(mStatement, inColumn); }
  std::string Text(int inColumn) {
    const auto* text = sqlite3_column_text(mStatement, inColumn);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<size_t>(sqlite3_column_bytes(mStatement, inColumn)))
                : std::string();
  }
  std::string Blob(int inColumn) {
    const void* data = sqlite3_column_blob(mStatement, inColumn);
    const int size = sqlite3_column_bytes(mStatement, inColumn);
    return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size))
                : std::string();
  }

private:
  sqlite3_stmt* mStatement;
};

LSTATUS Done(int inCode) {
  return inCode == SQLITE_DONE || inCode == SQLITE_ROW ? ERROR_SUCCESS : ResultFromSqlite(inCode);
}

struct Cache {
  pid_t mPid = 0;
  std::map<std::string, std::shared_ptr<Hive>> mHives;
};

std::mutex gCacheMutex;
Cache* gCache = nullptr;

}  // namespace

LSTATUS ResultFromSqlite(int inCode) {
  switch (inCode & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_NOTADB:
      return ERROR_BADDB;
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA:
    case SQLITE_FORMAT:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
      return ERROR_REGISTRY_CORRUPT;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_TOOBIG:
      return ERROR_INVALID_PARAMETER;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

LSTATUS Hive::Get(const std::string& inPath, bool inCreate, std::shared_ptr<Hive>& outHive,
                  machine::Sharing inSharing) {
  std::lock_guard<std::mutex> lock(gCacheMutex);
  // A connection must not cross a fork: a child drops (and deliberately leaks) the parent's.
  if (!gCache || gCache->mPid != getpid()) {
    gCache = new Cache;
    gCache->mPid = getpid();
  }
  struct stat st {};
  const bool exists = lstat(inPath.c_str(), &st) == 0;
  const int statError = errno;
  if (auto found = gCache->mHives.find(inPath); found != gCache->mHives.end()) {
    // A hive file that was removed or replaced meanwhile is opened afresh; the old connection
    // goes when its last user lets go of it.
    if (exists && found->second->mDevice == st.st_dev && found->second->mInode == st.st_ino) {
      outHive = found->second;
      return ERROR_SUCCESS;
    }
    gCache->mHives.erase(found);
  }
  if (!exists) {
    errno = statError;
    if (errno != ENOENT && errno != ENOTDIR) return ResultFromErrno(errno);
    if (!inCreate) return ERROR_FILE_NOT_FOUND;
    const std::string root = machine::RootPath();
    if (inPath.compare(0, root.size() + 1, root + "/") != 0) return ERROR_INVALID_PARAMETER;
    const std::string relative = inPath.substr(root.size() + 1);
    const size_t slash = relative.find_last_of('/');
    if (slash != std::string::npos) {
      if (int err = machine::MakeFolder(relative.substr(0, slash))) return ResultFromErrno(err);
    }
    const int fd = open(inPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        machine::ObjectMode(inSharing));
    if (fd >= 0) {
      // A hive root makes for a user in their own folder is theirs.
      struct stat folder {};
      const std::string parent = inPath.substr(0, inPath.find_last_of('/'));
      int err = 0;
      if (geteuid() == 0 && stat(parent.c_str(), &folder) == 0 && folder.st_uid != 0 &&
          fchown(fd, folder.st_uid, static_cast<gid_t>(-1)) != 0)
        err = errno;
      if (!err) err = machine::ApplyObjectPermissions(fd, inSharing);
      close(fd);
      if (err) return ResultFromErrno(err);
    } else if (errno != EEXIST) {
      return ResultFromErrno(errno);
    }
  } else if (!S_ISREG(st.st_mode)) {
    return ERROR_BADDB;
  }
  // First opens of a hive are serialised across processes by a lock file in its folder: turning a
  // new file into a hive (WAL mode, schema) races badly, and SQLite reports such races as busy
  // without waiting. A retry covers what the lock does not (a peer's recovery of the log). Only
  // those who may write the folder take the lock: a reader who could hold it could stall them.
  const std::string folder = inPath.substr(0, inPath.find_last_of('/'));
  int folderFd = -1;
  if (access(folder.c_str(), W_OK) == 0) {
    folderFd = open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat owner {};
    // Root's lock in a user's own folder is given to that user, who takes it next.
    if (folderFd >= 0 && geteuid() == 0 && stat(folder.c_str(), &owner) == 0 && owner.st_uid != 0)
      (void)!fchown(folderFd, owner.st_uid, static_cast<gid_t>(-1));
    if (folderFd < 0 && errno != EACCES) return ResultFromErrno(errno);
  }
  while (folderFd >= 0 && flock(folderFd, LOCK_EX) != 0 && errno == EINTR) {
  }
  std::shared_ptr<Hive> hive;
  LSTATUS rc = ERROR_BUSY;
  for (int attempt = 0; rc == ERROR_BUSY && attempt < kBusyTimeoutMs / 10; ++attempt) {
    if (attempt) usleep(10000);
    hive.reset(new Hive);
    rc = hive->Open(inPath);
  }
  if (folderFd >= 0) close(folderFd);
  if (rc) return rc;
  if (lstat(inPath.c_str(), &st) != 0) return ResultFromErrno(errno);
  hive->mDevice = st.st_dev;
  hive->mInode = st.st_ino;
  gCache->mHives.emplace(inPath, hive);
  outHive = std::move(hive);
  return ERROR_SUCCESS;
}

Hive::~Hive() {
  for (auto& [sql, statement] : mStatements) sqlite3_finalize(statement);
  if (mDb) sqlite3_close_v2(mDb);
}

LSTATUS Hive::Open(const std::string& inPath) {
  const bool writable = access(inPath.c_str(), R_OK | W_OK) == 0;
  if (!writable && access(inPath.c_str(), R_OK) != 0) return ResultFromErrno(errno);
  const int flags = (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) |
                    SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
  int rc = sqlite3_open_v2(inPath.c_str(), &mDb, flags, nullptr);
  if (rc != SQLITE_OK) return ResultFromSqlite(rc);
  sqlite3_busy_timeout(mDb, kBusyTimeoutMs);
  if (writable && machine::Kind() == machine::RootKind::System) {
    // The log and its index stay when the last writer closes: a member of the root's group, who
    // may read the hive but not make files beside it, can read it only through them.
    int persist = 1;
    sqlite3_file_control(mDb, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  }
  sqlite3_extended_result_codes(mDb, 0);

  auto readId = [this](const char* inSql, int& outValue) -> LSTATUS {
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(mDb, inSql, -1, &statement, nullptr);
    if (code == SQLITE_OK) {
      code = sqlite3_step(statement);
      outValue = code == SQLITE_ROW ? sqlite3_column_int(statement, 0) : 0;
    }
    sqlite3_finalize(statement);
    return Done(code);
  };

  int appId = 0;
  if (LSTATUS status = readId("PRAGMA application_id", appId)) return status;
  if (appId != kApplicationId) {
    if (appId != 0 || !writable) return ERROR_BADDB;
    // A new file: make it a hive, unless another process does so first or it holds other tables.
    if (LSTATUS status = Exec("PRAGMA journal_mode=WAL")) return status;
    if (LSTATUS status = Exec("BEGIN IMMEDIATE")) return status;
    int tables = 0;
    LSTATUS status = readId("PRAGMA application_id", appId);
    if (!status && appId == 0) status = readId("SELECT count(*) FROM sqlite_master", tables);
    if (!status && appId == 0 && tables != 0) status = ERROR_BADDB;
    if (!status && appId == 0) status = Exec(kSchema);
    if (!status && appId != 0 && appId != kApplicationId) status = ERROR_BADDB;
    if (status) {
      Exec("ROLLBACK");
      return status;
    }
    if (LSTATUS commit = Exec("COMMIT")) return commit;
  }
  int version = 0;
  if (LSTATUS status = readId("PRAGMA user_version", version)) return status;
  if (version != kSchemaVersion) return ERROR_BADDB;
  if (writable) {
    Exec("PRAGMA synchronous=NORMAL");
    // Hives made before keys had access lists get the table on their first writable opening; a
    // reader of such a hive finds no list.
    if (LSTATUS status = Exec("CREATE TABLE IF NOT EXISTS keysec(key INTEGER PRIMARY KEY, dacl BLOB)")) return status;
  }
  return ERROR_SUCCESS;
}

LSTATUS Hive::Exec(const char* inSql) {
  return ResultFromSqlite(sqlite3_exec(mDb, inSql, nullptr, nullptr, nullptr));
}

LSTATUS Hive::Prepare(const char* inSql, sqlite3_stmt*& outStatement) {
  if (auto found = mStatements.find(inSql); found != mStatements.end()) {
    outStatement = found->second;
    return ERROR_SUCCESS;
  }
  const int rc = sqlite3_prepare_v3(mDb, inSql, -1, SQLITE_PREPARE_PERSISTENT, &outStatement, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(outStatement);
    outStatement = nullptr;
    return ResultFromSqlite(rc);
  }
  mStatements.emplace(inSql, outStatement);
  return ERROR_SUCCESS;
}

Hive::Transaction::Transaction(Hive& inHive, bool inWrite) : mHive(inHive), mLock(inHive.mMutex) {
  mStatus = mHive.Exec(inWrite ? "BEGIN IMMEDIATE" : "BEGIN");
  mOpen = mStatus == ERROR_SUCCESS;
}

Hive::Transaction::~Transaction() {
  if (mOpen) mHive.Exec("ROLLBACK");
}

LSTATUS Hive::Transaction::Commit() {
  if (!mOpen) return mStatus ? mStatus : ERROR_INVALID_PARAMETER;
  const LSTATUS rc = mHive.Exec("COMMIT");
  if (rc == ERROR_SUCCESS) mOpen = false;
  return rc;
}

#define VEK_PREPARE(var, sql)                            \
  static constexpr const char* var##Sql = sql;           \
  sqlite3_stmt* var = nullptr;                           \
  if (LSTATUS prepared = Prepare(var##Sql, var)) return prepared

LSTATUS Hive::KeyExists(int64_t inId, bool& outExists) {
  VEK_PREPARE(statement, "SELECT 1 FROM keys WHERE id = ?1");
  Step step(statement);
  const int rc = step.Bind(1, inId).Next();
  outExists = rc == SQLITE_ROW;
  return Done(rc);
}

LSTATUS Hive::FindChild(int64_t inParent, const std::string& inFolded, int64_t& outId) {
  VEK_PREPARE(statement, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
  Step step(statement);
  const int rc = step.Bind(1, inParent).Bind(2, inFolded).Next();
  outId = rc == SQLITE_ROW ? step.Int(0) : 0;
  return Done(rc);
}

LSTATUS Hive::CreateChild(int64_t inParent, const std::string& inName, const std::string& inFolded,
                          uint32_t inLength, const std::string& inClass, int64_t& outId) {
  VEK_PREPARE(statement,
              "INSERT INTO keys(parent, name, folded, nlen, class, written) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  {
    Step step(statement);
    const int rc = step.Bind(1, inParent)
                       .Bind(2, inName)
                       .Bind(3, inFolded)
                       .Bind(4, inLength)
                       .Bind(5, inClass)
                       .Bind(6, Now())
                       .Next();
    if (rc != SQLITE_DONE) return ResultFromSqlite(rc);
  }
  outId = sqlite3_last_insert_rowid(mDb);
  return Touch(inParent);
}

LSTATUS Hive::CountChildren(int64_t inId, int64_t& outCount) {
  VEK_PREPARE(statement, "SELECT count(*) FROM keys WHERE parent = ?1");
  Step step(statement);
  const int rc = step.Bind(1, inId).Next();
  outCount = rc == SQLITE_ROW ? step.Int(0) : 0;
  return Done(rc);
}

LSTATUS Hive::ChildAt(int64_t inId, uint32_t inIndex, std::string& outName, bool& outFound) {
  VEK_PREPARE(statement,
              "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2");
  Step step(statement);
  const int rc = step.Bind(1, inId).Bind(2, inIndex).Next();
  outFound = rc == SQLITE_ROW;
  if (outFound) outName = step.Text(0);
  return Done(rc);
}

LSTATUS Hive::Info(int64_t inId, KeyInfo& outInfo) {
  outInfo = KeyInfo{};
  {
    VEK_PREPARE(statement, "SELECT written FROM keys WHERE id = ?1");
    Step step(statement);
    const int rc = step.Bind(1, inId).Next();
    if (rc != SQLITE_ROW) return Done(rc);
    outInfo.mLastWriteTime = static_cast<uint64_t>(step.Int(0));
  }
  // A count and two maxima over the rows below the key.
  auto totals = [&](sqlite3_stmt* inStatement, uint32_t& outCount, uint32_t& outFirst,
                    uint32_t& outSecond) {
    Step step(inStatement);
    const int rc = step.Bind(1, inId).Next();
    if (rc != SQLITE_ROW) return Done(rc == SQLITE_DONE ? SQLITE_CORRUPT : rc);
    outCount = static_cast<uint32_t>(step.Int(0));
    outFirst = static_cast<uint32_t>(step.Int(1));
    outSecond = static_cast<uint32_t>(step.Int(2));
    return ERROR_SUCCESS;
  };
  VEK_PREPARE(keys,
              "SELECT count(*), coalesce(max(nlen), 0), coalesce(max(length(class)), 0) "
              "FROM keys WHERE parent = ?1");
  if (LSTATUS rc = totals(keys, outInfo.mSubKeys, outInfo.mMaxSubKeyLength, outInfo.mMaxClassLength))
    return rc;
  VEK_PREPARE(values,
              "SELECT count(*), coalesce(max(nlen), 0), coalesce(max(length(data)), 0) "
              "FROM vals WHERE key = ?1");
  return totals(values, outInfo.mValues, outInfo.mMaxValueNameLength, outInfo.mMaxValueLength);
}

LSTATUS Hive::DeleteKey(int64_t inId) {
  int64_t parent = 0;
  {
    VEK_PREPARE(statement, "SELECT parent FROM keys WHERE id = ?1");
    Step step(statement);
    const int rc = step.Bind(1, inId).Next();
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return ResultFromSqlite(rc);
    parent = step.Int(0);
  }
  {
    VEK_PREPARE(statement, "DELETE FROM vals WHERE key = ?1");
    Step step(statement);
    if (LSTATUS rc = Done(step.Bind(1, inId).Next())) return rc;
  }
  {
    VEK_PREPARE(statement, "DELETE FROM keys WHERE id = ?1");
    Step step(statement);
    if (LSTATUS rc = Done(step.Bind(1, inId).Next())) return rc;
  }
  {
    VEK_PREPARE(statement, "DELETE FROM keysec WHERE key = ?1");
    Step step(statement);
    if (LSTATUS rc = Done(step.Bind(1, inId).Next())) return rc;
  }
  return Touch(parent);
}

LSTATUS Hive::GetSecurity(int64_t inKey, Security& outSecurity) {
  outSecurity = Security{};
  sqlite3_stmt* statement = nullptr;
  // A hive made before access lists that this process may only read has no table: no lists.
  if (Prepare("SELECT dacl IS NULL, dacl FROM keysec WHERE key = ?1", statement)) return ERROR_SUCCESS;
  Step step(statement);
  const int rc = step.Bind(1, inKey).Next();
  if (rc == SQLITE_DONE) return ERROR_SUCCESS;
  if (rc != SQLITE_ROW) return ResultFromSqlite(rc);
  outSecurity.mHasList = true;
  outSecurity.mNullList = step.Int(0) != 0;
  if (!outSecurity.mNullList) outSecurity.mList = step.Blob(1);
  return ERROR_SUCCESS;
}

LSTATUS Hive::SetSecurity(int64_t inKey, const std::string* inList) {
  VEK_PREPARE(statement, "INSERT OR REPLACE INTO keysec(key, dacl) VALUES(?1, ?2)");
  Step step(statement);
  step.Bind(1, inKey);
  if (inList) {
    step.BindBlob(2, inList->data(), static_cast<uint32_t>(inList->size()));
  } else {
    sqlite3_bind_null(statement, 2);
  }
  return Done(step.Next());
}

LSTATUS Hive::DeleteTree(int64_t inId, bool inSelf) {
  // Collect the ids first: sub-keys are deleted with their values, leaves first.
  std::vector<int64_t> ids;
  {
    VEK_PREPARE(statement,
                "WITH RECURSIVE sub(id) AS (SELECT id FROM keys WHERE parent = ?1 "
                "UNION ALL SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id) "
                "SELECT id FROM sub");
    Step step(statement);
    step.Bind(1, inId);
    int rc;
    while ((rc = step.Next()) == SQLITE_ROW) ids.push_back(step.Int(0));
    if (rc != SQLITE_DONE) return ResultFromSqlite(rc);
  }
  for (int64_t id : ids) {
    {
      VEK_PREPARE(statement, "DELETE FROM vals WHERE key = ?1");
      Step step(statement);
      if (LSTATUS rc = Done(step.Bind(1, id).Next())) return rc;
    }
    {
      VEK_PREPARE(statement, "DELETE FROM keysec WHERE key = ?1");
      Step step(statement);
      if (LSTATUS rc = Done(step.Bind(1, id).Next())) return rc;
    }
    VEK_PREPARE(statement, "DELETE FROM keys WHERE id = ?1");
    Step step(statement);
    if (LSTATUS rc = Done(step.Bind(1, id).Next())) return rc;
  }
  if (inSelf) return DeleteKey(inId);
  VEK_PREPARE(statement, "DELETE FROM vals WHERE key = ?1");
  Step step(statement);
  if (LSTATUS rc = Done(step.Bind(1, inId).Next())) return rc;
  return Touch(inId);
}

LSTATUS Hive::Touch(int64_t inId) {
  VEK_PREPARE(statement, "UPDATE keys SET written = ?2 WHERE id = ?1");
  Step step(statement);
  return Done(step.Bind(1, inId).Bind(2, Now()).Next());
}

// The data only when within its type's cap, so that an oversized value is never loaded (SQLite
// knows a blob's length without reading it), then the length.
// The caps are bound as ?3 (texts) and ?4 (the rest).
#define VEK_CAPPED_DATA                                                                 \
  "CASE WHEN length(data) <= CASE WHEN type IN (4, 5) THEN 4 WHEN type = 11 THEN 8 "   \
  "WHEN type IN (1, 2, 6, 7) THEN ?3 ELSE ?4 END THEN data END, length(data)"

LSTATUS Hive::GetValue(int64_t inKey, const std::string& inFolded, Entry& outEntry, bool& outFound) {
  VEK_PREPARE(statement, "SELECT name, type, " VEK_CAPPED_DATA " FROM vals WHERE key = ?1 AND folded = ?2");
  Step step(statement);
  const int rc = step.Bind(1, inKey)
                     .Bind(2, inFolded)
                     .Bind(3, int64_t(kMaxTextValueSize))
                     .Bind(4, int64_t(kMaxOtherValueSize))
                     .Next();
  outFound = rc == SQLITE_ROW;
  if (outFound) step.ReadEntry(outEntry);
  return Done(rc);
}

LSTATUS Hive::SetValue(int64_t inKey, const std::string& inName, const std::string& inFolded,
                       uint32_t inLength, uint32_t inType, const void* inData, uint32_t inSize) {
  // An existing value keeps its name and its place in the enumeration order.
  VEK_PREPARE(statement,
              "INSERT INTO vals(key, name, folded, nlen, type, data) VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
              "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
  {
    Step step(statement);
    const int rc = step.Bind(1, inKey)
                       .Bind(2, inName)
                       .Bind(3, inFolded)
                       .Bind(4, inLength)
                       .Bind(5, inType)
                       .BindBlob(6, inData, inSize)
                       .Next();
    if (rc != SQLITE_DONE) return ResultFromSqlite(rc);
  }
  return Touch(inKey);
}

LSTATUS Hive::DeleteValue(int64_t inKey, const std::string& inFolded, bool& outFound) {
  {
    VEK_PREPARE(statement, "DELETE FROM vals WHERE key = ?1 AND folded = ?2");
    Step step(statement);
    if (LSTATUS rc = Done(step.Bind(1, inKey).Bind(2, inFolded).Next())) return rc;
  }
  outFound = sqlite3_changes(mDb) > 0;
  return outFound ? Touch(inKey) : ERROR_SUCCESS;
}

LSTATUS Hive::ValueAt(int64_t inKey, uint32_t inIndex, Entry& outEntry, bool& outFound) {
  VEK_PREPARE(statement,
              "SELECT name, type, " VEK_CAPPED_DATA " FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
  Step step(statement);
  const int rc = step.Bind(1, inKey)
                     .Bind(2, int64_t(inIndex))
                     .Bind(3, int64_t(kMaxTextValueSize))
                     .Bind(4, int64_t(kMaxOtherValueSize))
                     .Next();
  outFound = rc == SQLITE_ROW;
  if (outFound) step.ReadEntry(outEntry);
  return Done(rc);
}

#undef VEK_CAPPED_DATA
#undef VEK_PREPARE

}  // namespace platform::registry
