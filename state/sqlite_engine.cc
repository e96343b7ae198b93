// The SQLite engine: one table of entries with their expiry, in WAL mode so
// readers never wait for a writer, with a busy time-out for writers.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>

#include "common/str.h"
#include "state/engines.h"
#include "state/libraries.h"

namespace sqlite_engine {

namespace {

constexpr const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS entries("
    "key TEXT PRIMARY KEY, value BLOB NOT NULL, expires INTEGER NOT NULL)"
    " WITHOUT ROWID";
constexpr const char kGet[] =
    "SELECT value FROM entries WHERE key = ?1 AND expires > ?2";
constexpr const char kPut[] =
    "INSERT OR REPLACE INTO entries(key, value, expires) VALUES(?1, ?2, ?3)";
// Takes the key only when its entry has expired or is missing, or expires
// later (?5) than any claim could have set it since (engines.h).
constexpr const char kClaim[] =
    "INSERT INTO entries(key, value, expires) VALUES(?1, ?2, ?3)"
    " ON CONFLICT(key) DO UPDATE SET value = excluded.value,"
    " expires = excluded.expires WHERE entries.expires <= ?4 OR entries.expires > ?5";
constexpr const char kRelease[] = "DELETE FROM entries WHERE key = ?1";
// Replaces the value only when it is the one the caller read; a value
// another program wrote as text compares as its bytes.
constexpr const char kReplace[] =
    "UPDATE entries SET value = ?3, expires = ?4"
    " WHERE key = ?1 AND CAST(value AS BLOB) = ?2";
// Expired entries go a few at a time, so no view pays for a long sweep.
constexpr const char kSweep[] =
    "DELETE FROM entries WHERE key IN"
    " (SELECT key FROM entries WHERE expires <= ?1 LIMIT 64)";
// One opening in this many sweeps: enough to keep up with a page of
// questions per view, while most views write nothing extra.
constexpr unsigned kSweepOneIn = 16;
// The pause between tries of a statement that met another's lock.
constexpr int kRetryPauseMs = 5;
// The mode of a new database file: the web server's user reads and writes.
constexpr mode_t kFileMode = 0600;

const libraries::Sqlite* g_lib = nullptr;  // set by open()
sqlite3* g_db = nullptr;
std::string g_path;
sqlite3_stmt* g_get = nullptr;
sqlite3_stmt* g_put = nullptr;
sqlite3_stmt* g_claim = nullptr;
sqlite3_stmt* g_release = nullptr;
sqlite3_stmt* g_begin_read = nullptr;
sqlite3_stmt* g_begin_write = nullptr;
sqlite3_stmt* g_commit = nullptr;

// Every prepared statement with its text: prepared once per opening, so a
// view parses no SQL after it.
struct Prepared {
  sqlite3_stmt** stmt;
  const char* sql;
};
const Prepared kPrepared[] = {
    {&g_get, kGet},
    {&g_put, kPut},
    {&g_claim, kClaim},
    {&g_release, kRelease},
    {&g_begin_read, "BEGIN"},
    {&g_begin_write, "BEGIN IMMEDIATE"},
    {&g_commit, "COMMIT"},
};

void finalize_all() {
  if (g_lib == nullptr) return;
  for (const Prepared& p : kPrepared) {
    g_lib->finalize(*p.stmt);
    *p.stmt = nullptr;
  }
}

void close_db() {
  finalize_all();
  if (g_db != nullptr) g_lib->close_v2(g_db);
  g_db = nullptr;
}

// True for the errors that say the file is no (sound) database.
bool is_broken(int code) {
  code &= 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// Runs |sql| again while another process's first opening holds the lock
// (the switch to WAL and the schema are made under a lock that the busy
// handler does not wait for), within the busy time-out in all: each try
// may itself wait the busy time-out, so the tries are bounded by the clock,
// not by their count.
int exec_patiently(const char* sql) {
  const int64_t deadline = store::now_ms() + store::kBusyTimeoutMs;
  for (;;) {
    const int code = g_lib->exec(g_db, sql, nullptr, nullptr, nullptr);
    if ((code & 0xff) != SQLITE_BUSY && (code & 0xff) != SQLITE_LOCKED) return code;
    if (store::now_ms() >= deadline) return code;
    usleep(kRetryPauseMs * 1000);
  }
}

// Prepares every statement of kPrepared; the SQLite code of the first that
// fails (SQLITE_ERROR when the table is missing).
int prepare_all() {
  for (const Prepared& p : kPrepared) {
    const int code = g_lib->prepare_v2(g_db, p.sql, -1, p.stmt, nullptr);
    if (code != SQLITE_OK) {
      finalize_all();
      return code;
    }
  }
  return SQLITE_OK;
}

// Opens |g_path| and prepares everything; the SQLite code on failure.
int open_db(std::string* why) {
  int code = g_lib->open_v2(g_path.c_str(), &g_db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                 SQLITE_OPEN_NOMUTEX,
                             nullptr);
  if (code == SQLITE_OK) {
    g_lib->busy_timeout(g_db, store::kBusyTimeoutMs);
    g_lib->extended_result_codes(g_db, 1);
    // The log and its index stay when the last process closes the
    // database (emptied, not removed): each view would otherwise make
    // both files again and remove them at its end.
    int persist = 1;
    g_lib->file_control(g_db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    // The store is a cache: no write waits for the disk.  A file that a
    // machine's crash leaves broken is moved aside at its next opening,
    // which costs a few seconds of answers.  A small log: a process that
    // opens the database when no other has it open reads the whole log
    // first; the last one to close it empties it.
    code = g_lib->exec(g_db,
                       "PRAGMA synchronous=OFF;"
                       "PRAGMA wal_autocheckpoint=64;"
                       "PRAGMA journal_size_limit=0",
                       nullptr, nullptr, nullptr);
  }
  // A database made before has the table and is in WAL mode already (both
  // stay in the file); only a new one needs them.
  if (code == SQLITE_OK) code = prepare_all();
  if ((code & 0xff) == SQLITE_ERROR || (code & 0xff) == SQLITE_BUSY ||
      (code & 0xff) == SQLITE_LOCKED) {
    code = exec_patiently("PRAGMA journal_mode=WAL");
    if (code == SQLITE_OK) code = exec_patiently(kSchema);
    if (code == SQLITE_OK) code = prepare_all();
    // The table is there and the statements still do not fit it: a table
    // of another shape under its name is no store of ours, and is moved
    // aside as a broken file is (it kept the store down for good).
    if (code == SQLITE_ERROR) code = SQLITE_NOTADB;
  }
  if (code != SQLITE_OK) {
    *why = str::format("%s: %s", g_path.c_str(),
                       g_db != nullptr ? g_lib->errmsg(g_db) : g_lib->errstr(code));
    close_db();
  }
  return code;
}

// Moves the broken database (and its WAL and shared-memory files) aside.
bool move_aside(std::string* why) {
  const std::string aside =
      str::format("%s.broken-%lld-%d", g_path.c_str(),
                  static_cast<long long>(std::time(nullptr)), static_cast<int>(getpid()));
  if (std::rename(g_path.c_str(), aside.c_str()) != 0) {
    *why = str::format("%s is broken and cannot be moved aside", g_path.c_str());
    return false;
  }
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string from = g_path + suffix;
    std::rename(from.c_str(), (aside + suffix).c_str());
  }
  store::report(str::format("%s was broken: moved aside to %s, a new one started",
                            g_path.c_str(), aside.c_str()));
  return true;
}

// Starts over with a new database after |code| said the file is broken.
bool renew(int code, std::string* why) {
  if (!is_broken(code)) return false;
  close_db();
  if (!move_aside(why)) return false;
  return open_db(why) == SQLITE_OK;
}

// Runs |stmt| to its end; the SQLite code of the last step.
int run(sqlite3_stmt* stmt) {
  int code;
  while ((code = g_lib->step(stmt)) == SQLITE_ROW) {
  }
  g_lib->reset(stmt);
  return code == SQLITE_DONE ? SQLITE_OK : code;
}

// run() again while another process's first opening holds the lock, as
// exec_patiently() does.
int run_patiently(sqlite3_stmt* stmt) {
  const int64_t deadline = store::now_ms() + store::kBusyTimeoutMs;
  for (;;) {
    const int code = run(stmt);
    if ((code & 0xff) != SQLITE_BUSY && (code & 0xff) != SQLITE_LOCKED) return code;
    if (store::now_ms() >= deadline) return code;
    usleep(kRetryPauseMs * 1000);
  }
}

// Texts and blobs are bound without a copy (SQLITE_STATIC): each call binds
// its statement's parameters anew, from the caller's strings, which outlive
// the statement's run.
void bind_text(sqlite3_stmt* stmt, int at, std::string_view text) {
  g_lib->bind_text(stmt, at, text.data(), static_cast<int>(text.size()),
                    SQLITE_STATIC);
}

// After a failed statement: a broken database is renewed (the call is then
// a miss), anything else is kDown.
store::Status failed(int code) {
  std::string why;
  if (is_broken(code)) {
    if (renew(code, &why)) return store::kMiss;
    store::report(why);
    return store::kDown;
  }
  store::report(str::format("%s: %s", g_path.c_str(), g_lib->errstr(code)));
  return store::kDown;
}

}  // namespace

bool open(const std::string& dir, std::string* why) {
  close();
  g_lib = libraries::sqlite(why);
  if (g_lib == nullptr) return false;
  // Before the library's first opening: a view's one short connection
  // needs neither the memory statistics (a lock and counters around each
  // allocation) nor the lookaside slab each connection would lay out.
  // Later calls (a library another part of the process opened first) are
  // refused by SQLite and change nothing.
  static bool configured = false;
  if (!configured) {
    configured = true;
    g_lib->config(SQLITE_CONFIG_MEMSTATUS, 0);
    g_lib->config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
  }
  // Under a file size limit (a web server's or service's RLIMIT_FSIZE) a
  // write past it raises SIGXFSZ, which ends the process mid-page; ignored,
  // the write fails and the store goes down like on a full disk.  A
  // handler the program set stays.
  struct sigaction file_size;
  if (sigaction(SIGXFSZ, nullptr, &file_size) == 0 && file_size.sa_handler == SIG_DFL) {
    std::signal(SIGXFSZ, SIG_IGN);
  }
  // Root (an operator running the check from a shell or cron) would make
  // the files its own, with its rights only, in the web server user's
  // folder: that user's viewer could no longer open them.  Root keeps out
  // of another user's store and asks live.
  struct stat folder;
  if (geteuid() == 0 && stat(dir.c_str(), &folder) == 0 && folder.st_uid != 0) {
    *why = dir + ": the folder of user " + std::to_string(folder.st_uid) +
           ", not used by root";
    return false;
  }
  g_path = dir;
  if (!g_path.empty() && g_path.back() != '/') g_path += '/';
  g_path += store::kDatabaseName;
  // The file is made with the web server user's own rights only.
  const mode_t old_mask = umask(0777 & ~kFileMode);
  int code = open_db(why);
  if (code != SQLITE_OK && is_broken(code)) {
    std::string broken_why;
    if (move_aside(&broken_why)) {
      code = open_db(why);
    } else {
      *why = broken_why;
    }
  }
  umask(old_mask);
  if (code != SQLITE_OK) return false;
  static std::minstd_rand chance(static_cast<unsigned>(getpid()));
  if (chance() % kSweepOneIn == 0) {
    sqlite3_stmt* sweep = nullptr;
    if (g_lib->prepare_v2(g_db, kSweep, -1, &sweep, nullptr) == SQLITE_OK) {
      g_lib->bind_int64(sweep, 1, store::now_ms());
      run(sweep);
    }
    g_lib->finalize(sweep);
  }
  return true;
}

store::Status get(std::string_view key, int64_t now, std::string* value) {
  if (g_db == nullptr) return store::kDown;
  bind_text(g_get, 1, key);
  g_lib->bind_int64(g_get, 2, now);
  int code = g_lib->step(g_get);
  store::Status status = store::kMiss;
  if (code == SQLITE_ROW) {
    const void* bytes = g_lib->column_blob(g_get, 0);
    const int length = g_lib->column_bytes(g_get, 0);
    value->assign(bytes != nullptr ? static_cast<const char*>(bytes) : "",
                  bytes != nullptr ? static_cast<size_t>(length) : 0);
    status = store::kHit;
  } else if (code != SQLITE_DONE) {
    g_lib->reset(g_get);
    return failed(code);
  }
  g_lib->reset(g_get);
  return status;
}

store::Status put(std::string_view key, std::string_view value, int64_t expires) {
  if (g_db == nullptr) return store::kDown;
  bind_text(g_put, 1, key);
  g_lib->bind_blob(g_put, 2, value.data(), static_cast<int>(value.size()),
                    SQLITE_STATIC);
  g_lib->bind_int64(g_put, 3, expires);
  const int code = run(g_put);
  return code == SQLITE_OK ? store::kHit : failed(code);
}

store::Status claim(std::string_view key, std::string_view value, int64_t now,
                    int64_t expires) {
  if (g_db == nullptr) return store::kDown;
  bind_text(g_claim, 1, key);
  g_lib->bind_blob(g_claim, 2, value.data(), static_cast<int>(value.size()),
                    SQLITE_STATIC);
  g_lib->bind_int64(g_claim, 3, expires);
  g_lib->bind_int64(g_claim, 4, now);
  g_lib->bind_int64(g_claim, 5, expires + store::kClockSlackMs);
  const int code = run(g_claim);
  if (code != SQLITE_OK) return failed(code);
  return g_lib->changes(g_db) == 1 ? store::kHit : store::kMiss;
}

store::Status release(std::string_view key) {
  if (g_db == nullptr) return store::kDown;
  bind_text(g_release, 1, key);
  const int code = run(g_release);
  return code == SQLITE_OK ? store::kHit : failed(code);
}

store::Status replace(std::string_view key, std::string_view old,
                      std::string_view value, int64_t expires) {
  if (g_db == nullptr) return store::kDown;
  // Prepared here, not at each opening: only a damaged entry needs it.
  sqlite3_stmt* stmt = nullptr;
  int code = g_lib->prepare_v2(g_db, kReplace, -1, &stmt, nullptr);
  if (code == SQLITE_OK) {
    bind_text(stmt, 1, key);
    g_lib->bind_blob(stmt, 2, old.data(), static_cast<int>(old.size()), SQLITE_STATIC);
    g_lib->bind_blob(stmt, 3, value.data(), static_cast<int>(value.size()),
                     SQLITE_STATIC);
    g_lib->bind_int64(stmt, 4, expires);
    code = run(stmt);
  }
  g_lib->finalize(stmt);
  if (code != SQLITE_OK) return failed(code);
  return g_lib->changes(g_db) == 1 ? store::kHit : store::kMiss;
}

store::Status begin(bool write) {
  if (g_db == nullptr) return store::kDown;
  const int code = run_patiently(write ? g_begin_write : g_begin_read);
  return code == SQLITE_OK ? store::kHit : failed(code);
}

store::Status commit() {
  if (g_db == nullptr) return store::kDown;
  const int code = run_patiently(g_commit);
  if (code == SQLITE_OK) return store::kHit;
  g_lib->exec(g_db, "ROLLBACK", nullptr, nullptr, nullptr);
  return failed(code);
}

void close() { close_db(); }

}  // namespace sqlite_engine
