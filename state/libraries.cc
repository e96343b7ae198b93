// SQLite and hiredis loaded at first need with dlopen().
#include "state/libraries.h"

#include <dlfcn.h>

namespace libraries {

namespace {

// The sonames of the libraries the build found (state/CMakeLists.txt).
constexpr const char kSqliteName[] = KORVADEX_SQLITE_SONAME;
constexpr const char kHiredisName[] = KORVADEX_HIREDIS_SONAME;

// Resolves |name| from |handle| into |slot|; false (|why| set) when missing.
template <typename Pointer>
bool resolve(void* handle, const char* library, const char* name, Pointer* slot,
             std::string* why) {
  *slot = reinterpret_cast<Pointer>(dlsym(handle, name));
  // A symbol that dlsym cannot find leaves |slot| null, and |why| names both the library and the
  // symbol.
  if (*slot != nullptr) return true;
  *why = std::string(library) + " has no " + name;
  return false;
}

// Opens |library|; nullptr with |why| set when it cannot be loaded.
void* open_library(const char* library, std::string* why) {
  // RTLD_LOCAL: nothing else of the process binds to the library's names.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  // dlerror() may give no message, so a generic text naming the library is used instead.
  if (handle == nullptr) {
    const char* error = dlerror();
    *why = error != nullptr ? error : std::string("cannot load ") + library;
  }
  return handle;
}

bool load_sqlite(Sqlite* f, std::string* why) {
  void* h = open_library(kSqliteName, why);
  if (h == nullptr) return false;
  const char* l = kSqliteName;
  // The && chain stops at the first symbol that cannot be resolved, so |why| names that symbol.
  // Any table left partly filled is never handed out, because loaded() keeps its result null when
  // this returns false.
  return resolve(h, l, "sqlite3_open_v2", &f->open_v2, why) &&
         resolve(h, l, "sqlite3_close_v2", &f->close_v2, why) &&
         resolve(h, l, "sqlite3_busy_timeout", &f->busy_timeout, why) &&
         resolve(h, l, "sqlite3_extended_result_codes", &f->extended_result_codes, why) &&
         resolve(h, l, "sqlite3_exec", &f->exec, why) &&
         resolve(h, l, "sqlite3_prepare_v2", &f->prepare_v2, why) &&
         resolve(h, l, "sqlite3_finalize", &f->finalize, why) &&
         resolve(h, l, "sqlite3_step", &f->step, why) &&
         resolve(h, l, "sqlite3_reset", &f->reset, why) &&
         resolve(h, l, "sqlite3_bind_text", &f->bind_text, why) &&
         resolve(h, l, "sqlite3_bind_blob", &f->bind_blob, why) &&
         resolve(h, l, "sqlite3_bind_int64", &f->bind_int64, why) &&
         resolve(h, l, "sqlite3_column_blob", &f->column_blob, why) &&
         resolve(h, l, "sqlite3_column_bytes", &f->column_bytes, why) &&
         resolve(h, l, "sqlite3_changes", &f->changes, why) &&
         resolve(h, l, "sqlite3_errmsg", &f->errmsg, why) &&
         resolve(h, l, "sqlite3_errstr", &f->errstr, why) &&
         resolve(h, l, "sqlite3_file_control", &f->file_control, why) &&
         resolve(h, l, "sqlite3_config", &f->config, why);
}

bool load_hiredis(Hiredis* f, std::string* why) {
  void* h = open_library(kHiredisName, why);
  if (h == nullptr) return false;
  const char* l = kHiredisName;
  // The same all-or-nothing resolution is applied to the hiredis entry points.
  return resolve(h, l, "redisConnectWithTimeout", &f->connect_with_timeout, why) &&
         resolve(h, l, "redisConnectUnixWithTimeout", &f->connect_unix_with_timeout, why) &&
         resolve(h, l, "redisSetTimeout", &f->set_timeout, why) &&
         resolve(h, l, "redisAppendFormattedCommand", &f->append_formatted_command, why) &&
         resolve(h, l, "redisBufferWrite", &f->buffer_write, why) &&
         resolve(h, l, "redisBufferRead", &f->buffer_read, why) &&
         resolve(h, l, "redisGetReplyFromReader", &f->reply_from_reader, why) &&
         resolve(h, l, "freeReplyObject", &f->free_reply_object, why) &&
         resolve(h, l, "redisFree", &f->free, why);
}

// One attempt per process: a library that is missing stays missing.
template <typename Table>
const Table* loaded(bool (*load)(Table*, std::string*), std::string* why) {
  // loaded<Sqlite> and loaded<Hiredis> are separate instantiations, so each library has its own
  // attempt flag, table and failure text.
  static bool attempted = false;
  static Table table;
  static const Table* result = nullptr;
  static std::string failure;
  // Only the first call tries to load; every later call returns the same table or repeats the same
  // failure text.
  if (!attempted) {
    attempted = true;
    if (load(&table, &failure)) result = &table;
  }
  // |why| is written only on failure and is left untouched on success.
  if (result == nullptr) *why = failure;
  return result;
}

}  // namespace

// The returned pointer refers to a function-static table, so it stays valid for the rest of the
// process.
const Sqlite* sqlite(std::string* why) { return loaded(load_sqlite, why); }
const Hiredis* hiredis(std::string* why) { return loaded(load_hiredis, why); }

}  // namespace libraries
