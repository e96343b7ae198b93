// SQLite and hiredis, loaded when the store is first opened.  The viewer
// does not link them: a page that never opens the store (every static
// page, every installation without one) does not pay for mapping them,
// and the package uses the system's copies.  Each is opened by the soname
// of the library the build found, so the headers match it.
#ifndef KORVADEX_STATE_LIBRARIES_H_
#define KORVADEX_STATE_LIBRARIES_H_

#include <hiredis/hiredis.h>
#include <sqlite3.h>

#include <string>

namespace libraries {

// The SQLite functions the store calls, with their declared types.
struct Sqlite {
  decltype(&::sqlite3_open_v2) open_v2;
  decltype(&::sqlite3_close_v2) close_v2;
  decltype(&::sqlite3_busy_timeout) busy_timeout;
  decltype(&::sqlite3_extended_result_codes) extended_result_codes;
  decltype(&::sqlite3_exec) exec;
  decltype(&::sqlite3_prepare_v2) prepare_v2;
  decltype(&::sqlite3_finalize) finalize;
  decltype(&::sqlite3_step) step;
  decltype(&::sqlite3_reset) reset;
  decltype(&::sqlite3_bind_text) bind_text;
  decltype(&::sqlite3_bind_blob) bind_blob;
  decltype(&::sqlite3_bind_int64) bind_int64;
  decltype(&::sqlite3_column_blob) column_blob;
  decltype(&::sqlite3_column_bytes) column_bytes;
  decltype(&::sqlite3_changes) changes;
  decltype(&::sqlite3_errmsg) errmsg;
  decltype(&::sqlite3_errstr) errstr;
  decltype(&::sqlite3_file_control) file_control;
  decltype(&::sqlite3_config) config;
};

// The hiredis functions the store calls.
struct Hiredis {
  decltype(&::redisConnectWithTimeout) connect_with_timeout;
  decltype(&::redisConnectUnixWithTimeout) connect_unix_with_timeout;
  decltype(&::redisSetTimeout) set_timeout;
  decltype(&::redisAppendFormattedCommand) append_formatted_command;
  decltype(&::redisBufferWrite) buffer_write;
  decltype(&::redisBufferRead) buffer_read;
  decltype(&::redisGetReplyFromReader) reply_from_reader;
  decltype(&::freeReplyObject) free_reply_object;
  decltype(&::redisFree) free;
};

// The loaded library, or nullptr (with |why| set) when it or one of its
// functions cannot be found.  Loaded once per process.
const Sqlite* sqlite(std::string* why);
const Hiredis* hiredis(std::string* why);

}  // namespace libraries

#endif  // KORVADEX_STATE_LIBRARIES_H_
