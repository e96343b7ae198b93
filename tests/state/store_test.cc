// Tests of the state store against real SQLite files and a real
// redis-server on a loopback port, good and bad.
#include "state/store.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "redis_server.h"
#include "test_files.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Every engine the tests run the same cases against.
struct EngineCase {
  const char* name;
  store::Place place;
};

class StoreEngines : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_files::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    store::Place sqlite;
    sqlite.engine = store::kEngineSqlite;
    sqlite.dir = dir_;
    cases_.push_back({"sqlite", sqlite});
    if (!redis_server::available()) {
      ADD_FAILURE() << "redis-server is not installed (scripts/test installs it)";
      return;
    }
    ASSERT_TRUE(redis_server::start(&redis_));
    store::Place tcp;
    tcp.engine = store::kEngineRedis;
    tcp.host = "127.0.0.1";
    tcp.port = redis_.port;
    tcp.db = 3;
    cases_.push_back({"redis tcp", tcp});
    store::Place unix_socket;
    unix_socket.engine = store::kEngineRedis;
    unix_socket.socket = redis_.socket;
    cases_.push_back({"redis unix", unix_socket});
  }
  void TearDown() override {
    store::configure(store::Place());
    redis_server::stop(&redis_);
    test_files::remove_tree(dir_);
  }
  std::string dir_;
  redis_server::Server redis_;
  std::vector<EngineCase> cases_;
};

TEST_F(StoreEngines, GetPutExpireClaimRelease) {
  for (const EngineCase& c : cases_) {
    SCOPED_TRACE(c.name);
    store::configure(c.place);
    std::string value = "untouched";
    EXPECT_EQ(store::get("k1", &value), store::kMiss);
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(store::put("k1", std::string("a\0b", 3), 10000), store::kHit);
    EXPECT_EQ(store::get("k1", &value), store::kHit);
    EXPECT_EQ(value, std::string("a\0b", 3));
    EXPECT_EQ(store::put("k1", "second", 10000), store::kHit);
    EXPECT_EQ(store::get("k1", &value), store::kHit);
    EXPECT_EQ(value, "second");
    // Entries expire by themselves.
    EXPECT_EQ(store::put("short", "x", 50), store::kHit);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(store::get("short", &value), store::kMiss);
    // In-flight marks: one holder at a time, free again when released or
    // expired.
    EXPECT_EQ(store::claim("flight", "1", 10000), store::kHit);
    EXPECT_EQ(store::claim("flight", "2", 10000), store::kMiss);
    EXPECT_EQ(store::get("flight", &value), store::kHit);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(store::release("flight"), store::kHit);
    EXPECT_EQ(store::claim("flight", "3", 50), store::kHit);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(store::claim("flight", "4", 10000), store::kHit);
    // Too long a value is not stored.
    EXPECT_EQ(store::put("big", std::string(store::kMaxValueLength + 1, 'x'), 1000),
              store::kMiss);
    store::close();
  }
}

TEST_F(StoreEngines, ManyAtOnce) {
  for (const EngineCase& c : cases_) {
    SCOPED_TRACE(c.name);
    store::configure(c.place);
    EXPECT_EQ(store::put_many({{"m1", "one"}, {"m2", std::string("t\0o", 3)}, {"m3", ""}}, 10000),
              store::kHit);
    std::vector<std::string> values;
    std::vector<bool> found;
    EXPECT_EQ(store::get_many({"m1", "nothing", "m2", "m3"}, &values, &found), store::kHit);
    EXPECT_EQ(found, (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(values, (std::vector<std::string>{"one", "", std::string("t\0o", 3), ""}));
    EXPECT_EQ(store::get_many({}, &values, &found), store::kHit);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(store::put_many({}, 1000), store::kHit);
    // Puts and removals go in one write.
    EXPECT_EQ(store::put("gone", "x", 10000), store::kHit);
    EXPECT_EQ(store::put_many({{"m1", "uno"}}, 10000, {"gone", "never-there"}), store::kHit);
    EXPECT_EQ(store::get_many({"m1", "gone"}, &values, &found), store::kHit);
    EXPECT_EQ(found, (std::vector<bool>{true, false}));
    EXPECT_EQ(values[0], "uno");
    EXPECT_EQ(store::put_many({}, 10000, {"m1"}), store::kHit);
    EXPECT_EQ(store::get("m1", &values[0]), store::kMiss);
    store::close();
  }
}

TEST_F(StoreEngines, ClaimManyThenReadsInOneStep) {
  for (const EngineCase& c : cases_) {
    SCOPED_TRACE(c.name);
    store::configure(c.place);
    ASSERT_EQ(store::claim("held", "other", 10000), store::kHit);
    ASSERT_EQ(store::put("answer", "42", 10000), store::kHit);
    std::vector<store::Status> held;
    std::vector<std::string> values;
    std::vector<bool> found;
    EXPECT_EQ(store::claim_many({"free", "held", "free2"}, "me", 10000, &held,
                                {"answer", "missing"}, &values, &found),
              store::kHit);
    EXPECT_EQ(held, (std::vector<store::Status>{store::kHit, store::kMiss, store::kHit}));
    EXPECT_EQ(found, (std::vector<bool>{true, false}));
    EXPECT_EQ(values[0], "42");
    std::string value;
    EXPECT_EQ(store::get("free", &value), store::kHit);
    EXPECT_EQ(value, "me");
    EXPECT_EQ(store::get("held", &value), store::kHit);
    EXPECT_EQ(value, "other");
    // An expired mark is taken; nothing to read is no read.
    EXPECT_EQ(store::claim("short", "old", 30), store::kHit);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(store::claim_many({"short"}, "new", 10000, &held, {}, &values, &found),
              store::kHit);
    EXPECT_EQ(held, (std::vector<store::Status>{store::kHit}));
    EXPECT_TRUE(found.empty());
    store::close();
  }
}

TEST_F(StoreEngines, KeysAreKeyedHashesSharedByEveryProcess) {
  for (const EngineCase& c : cases_) {
    SCOPED_TRACE(c.name);
    store::configure(c.place);
    const std::string a = store::key('a', {"10.0.0.1:161", "s3cret-community", "1.3.6.1"});
    EXPECT_EQ(a.size(), store::kKeyLength);
    EXPECT_EQ(a.find("s3cret"), std::string::npos);
    EXPECT_NE(a, store::key('b', {"10.0.0.1:161", "s3cret-community", "1.3.6.1"}));
    EXPECT_NE(a, store::key('a', {"10.0.0.1:16", "1s3cret-community", "1.3.6.1"}));
    // Another process (a fresh opening) forms the same key from the secret
    // kept in the store.
    store::close();
    store::configure(c.place);
    EXPECT_EQ(a, store::key('a', {"10.0.0.1:161", "s3cret-community", "1.3.6.1"}));
    store::close();
  }
}

void expect_one_line(const std::string& report, const char* word);

// A damaged secret (the entry under the secret's own key) is replaced by
// a new one, once, with one line; the store serves again at once, and
// later openings use the new secret without a word.
TEST_F(StoreEngines, ADamagedSecretIsReplaced) {
  const struct {
    const char* what;
    std::string text;
  } damages[] = {
      {"too short", "xyz"},
      {"empty", ""},
      {"one digit short", std::string(63, 'a')},
      {"one digit long", std::string(65, 'a')},
      {"no hexadecimal digits", std::string(64, 'g')},
      {"capital digits", std::string(64, 'A')},
      {"a NUL inside", std::string(31, 'a') + std::string(1, '\0') + std::string(32, 'a')},
  };
  for (const EngineCase& c : cases_) {
    for (const auto& d : damages) {
      SCOPED_TRACE(std::string(c.name) + ": " + d.what);
      store::configure(c.place);
      const std::string before = store::key('a', {"x"});
      ASSERT_FALSE(before.empty());
      ASSERT_EQ(store::put("secret", d.text, 100000), store::kHit);
      store::close();
      testing::internal::CaptureStderr();
      store::configure(c.place);
      const std::string after = store::key('a', {"x"});
      EXPECT_EQ(after.size(), store::kKeyLength);
      EXPECT_NE(after, before);
      EXPECT_EQ(store::put("k", "v", 10000), store::kHit);
      std::string value;
      EXPECT_EQ(store::get("k", &value), store::kHit);
      store::close();
      store::configure(c.place);
      EXPECT_EQ(store::key('a', {"x"}), after);
      store::close();
      expect_one_line(testing::internal::GetCapturedStderr(), "a new one replaces it");
    }
  }
}

// Processes that find the damaged secret at once end up with one secret.
TEST_F(StoreEngines, ProcessesThatFindADamagedSecretAtOnceShareItsReplacement) {
  constexpr int kProcesses = 12;
  for (const EngineCase& c : cases_) {
    SCOPED_TRACE(c.name);
    store::configure(c.place);
    ASSERT_EQ(store::put("secret", "damaged", 100000), store::kHit);
    store::close();
    // Each child says the key it forms, in one write to a shared pipe, once
    // every child has opened the store (they wait at a gate).
    int keys[2], gate[2];
    ASSERT_EQ(pipe(keys), 0);
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        close(keys[0]);
        close(gate[1]);
        char byte;
        if (read(gate[0], &byte, 1) != 0) _exit(1);
        store::configure(c.place);
        const std::string line = store::key('a', {"x"}) + "\n";
        _exit(write(keys[1], line.data(), line.size()) ==
                      static_cast<ssize_t>(line.size())
                  ? 0
                  : 1);
      }
      children.push_back(pid);
    }
    close(keys[1]);
    close(gate[0]);
    close(gate[1]);  // opens the gate
    std::string lines;
    char buffer[512];
    for (ssize_t n; (n = read(keys[0], buffer, sizeof buffer)) > 0;) lines.append(buffer, n);
    close(keys[0]);
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    store::configure(c.place);
    const std::string kept = store::key('a', {"x"});
    store::close();
    ASSERT_EQ(kept.size(), store::kKeyLength);
    std::string expected;
    for (int i = 0; i < kProcesses; ++i) expected += kept + "\n";
    EXPECT_EQ(lines, expected);
  }
}

TEST_F(StoreEngines, ResultsKeepTheirSince) {
  for (const EngineCase& c : cases_) {
    SCOPED_TRACE(c.name);
    store::configure(c.place);
    const std::string k = store::key('t', {"test"});
    EXPECT_EQ(store::note_result(k, "fail", 1000), 1000);
    EXPECT_EQ(store::note_result(k, "fail", 1060), 1000);
    EXPECT_EQ(store::note_result(k, "pass", 1120), 1120);
    EXPECT_EQ(store::note_result(k, "pass", 1180), 1120);
    // An unchanged result is not written again within a day.
    std::string record;
    EXPECT_EQ(store::get(k, &record), store::kHit);
    EXPECT_EQ(record, "1120 1120 pass");
    // A damaged record starts over.
    EXPECT_EQ(store::put(k, "12x pass", 10000), store::kHit);
    EXPECT_EQ(store::note_result(k, "pass", 1300), 1300);
    // A record from the future (a clock set back) starts over too.
    EXPECT_EQ(store::put(k, "99999 99999 pass", 10000), store::kHit);
    EXPECT_EQ(store::note_result(k, "pass", 1400), 1400);
    store::close();
  }
}

TEST_F(StoreEngines, OneClaimWinsAmongManyProcesses) {
  constexpr int kProcesses = 12;
  for (const EngineCase& c : cases_) {
    SCOPED_TRACE(c.name);
    store::configure(c.place);
    ASSERT_EQ(store::put("warm", "x", 1000), store::kHit);  // secret made
    store::close();
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        store::configure(c.place);
        const store::Status status = store::claim("race", std::to_string(i), 10000);
        _exit(status == store::kHit ? 10 : status == store::kMiss ? 11 : 12);
      }
      children.push_back(pid);
    }
    int won = 0, lost = 0;
    for (pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 10) ++won;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 11) ++lost;
    }
    EXPECT_EQ(won, 1);
    EXPECT_EQ(lost, kProcesses - 1);
  }
}

// Runs |sql| on the SQLite store of |dir| as another program would.
bool run_sql(const std::string& dir, const std::string& sql) {
  sqlite3* db = nullptr;
  const bool ok =
      sqlite3_open((dir + "/" + store::kDatabaseName).c_str(), &db) == SQLITE_OK &&
      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// An SQLite entry keeps its expiry as a time of the clock: a mark claimed
// with the clock ahead (and never released: its view died) expires as much
// later once the clock is set back.  A claim takes a mark that expires
// later than any claim since could have set it; a mark claimed since, even
// by a process that waited for the lock, stays held.
TEST(StoreClock, SqliteClaimsTakeMarksClaimedBeforeTheClockWentBack) {
  const std::string dir = test_files::make_temp_dir();
  store::Place place;
  place.engine = store::kEngineSqlite;
  place.dir = dir;
  constexpr int64_t kTtl = 10000;
  const struct {
    const char* what;
    int64_t ahead_ms;  // how much later than a claim now the mark expires
    bool many;         // claimed by claim_many() instead of claim()
    store::Status held;
  } cases[] = {
      {"claimed an hour ahead", 3600 * 1000, false, store::kHit},
      {"claimed an hour ahead, many", 3600 * 1000, true, store::kHit},
      {"claimed five seconds ahead", 5000, false, store::kHit},
      {"claimed five seconds ahead, many", 5000, true, store::kHit},
      {"claimed a moment ago", 0, false, store::kMiss},
      {"claimed by one that waited for the lock", store::kClockSlackMs / 2, true,
       store::kMiss},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store::configure(place);
    ASSERT_EQ(store::claim("mark", "other", kTtl), store::kHit);
    store::close();
    ASSERT_TRUE(run_sql(dir, "UPDATE entries SET expires = expires + " +
                                 std::to_string(c.ahead_ms) + " WHERE key = 'mark'"));
    store::configure(place);
    store::Status held = store::kDown;
    if (c.many) {
      std::vector<store::Status> marks;
      std::vector<std::string> values;
      std::vector<bool> found;
      EXPECT_EQ(store::claim_many({"mark"}, "me", kTtl, &marks, {}, &values, &found),
                store::kHit);
      held = marks.at(0);
    } else {
      held = store::claim("mark", "me", kTtl);
    }
    EXPECT_EQ(held, c.held);
    std::string value;
    EXPECT_EQ(store::get("mark", &value), store::kHit);
    EXPECT_EQ(value, c.held == store::kHit ? "me" : "other");
    EXPECT_EQ(store::release("mark"), store::kHit);
    store::close();
  }
  store::configure(store::Place());
  test_files::remove_tree(dir);
}

TEST(StoreSiphash, ReferenceVectors) {
  // The reference key 00..0f; messages 00, 01, ... of length 0 and 15.
  const uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  std::string message;
  EXPECT_EQ(store::siphash(k0, k1, message), 0x726fdb47dd0e0e31ULL);
  for (int i = 0; i < 15; ++i) message.push_back(static_cast<char>(i));
  EXPECT_EQ(store::siphash(k0, k1, message), 0xa129ca6149be45e5ULL);
  message.push_back(15);
  EXPECT_EQ(store::siphash(k0, k1, message), 0x3f2acc7f57c29bdbULL);
}

TEST(StorePlace, SettingsGiveTheEngine) {
  const struct {
    const char* statedir;
    const char* state;
    bool ok;
    store::Engine engine;
    const char* host;
    int port;
    const char* socket;
    int db;
  } cases[] = {
      {"", "", true, store::kEngineNone, "", 6379, "", 0},
      {"/var/lib/korvadex/state", "", true, store::kEngineSqlite, "", 6379, "", 0},
      {"/x", "redis://127.0.0.1:7000/2", true, store::kEngineRedis, "127.0.0.1", 7000, "", 2},
      {"", "redis://cache.example.net", true, store::kEngineRedis, "cache.example.net", 6379, "", 0},
      {"", "redis://[::1]:6380/1", true, store::kEngineRedis, "::1", 6380, "", 1},
      {"", "redis://[::1]", true, store::kEngineRedis, "::1", 6379, "", 0},
      {"", "unix:/run/redis/redis.sock", true, store::kEngineRedis, "", 6379, "/run/redis/redis.sock", 0},
      {"", "unix:/run/redis.sock?db=4", true, store::kEngineRedis, "", 6379, "/run/redis.sock", 4},
      {"", "redis://host:0", false, store::kEngineNone, "", 6379, "", 0},
      {"", "redis://host:99999", false, store::kEngineNone, "", 6379, "", 0},
      {"", "redis://host:12x", false, store::kEngineNone, "", 6379, "", 0},
      {"", "redis://host/abc", false, store::kEngineNone, "", 6379, "", 0},
      {"", "redis://:6379", false, store::kEngineNone, "", 6379, "", 0},
      {"", "redis://[::1", false, store::kEngineNone, "", 6379, "", 0},
      {"", "unix:relative.sock", false, store::kEngineNone, "", 6379, "", 0},
      {"", "memcached://x", false, store::kEngineNone, "", 6379, "", 0},
  };
  for (const auto& c : cases) {
    store::Place place;
    std::string error;
    EXPECT_EQ(store::parse_place(c.statedir, c.state, &place, &error), c.ok) << c.state;
    EXPECT_EQ(place.engine, c.engine) << c.state;
    EXPECT_EQ(place.host, c.host) << c.state;
    EXPECT_EQ(place.port, c.port) << c.state;
    EXPECT_EQ(place.socket, c.socket) << c.state;
    EXPECT_EQ(place.db, c.db) << c.state;
    EXPECT_EQ(error.empty(), c.ok) << c.state;
  }
}

// Runs |use| against a store at |place| and returns what went to the
// error stream; the store must answer kDown and say so in one line.
std::string down_report(const store::Place& place, double* seconds) {
  testing::internal::CaptureStderr();
  store::configure(place);
  const Clock::time_point start = Clock::now();
  std::string value;
  EXPECT_EQ(store::get("k", &value), store::kDown);
  EXPECT_EQ(store::put("k", "v", 1000), store::kDown);
  EXPECT_EQ(store::claim("k", "v", 1000), store::kDown);
  std::vector<store::Status> held;
  std::vector<std::string> values;
  std::vector<bool> found;
  EXPECT_EQ(store::claim_many({"m"}, "v", 1000, &held, {"k"}, &values, &found), store::kDown);
  EXPECT_EQ(held, std::vector<store::Status>{store::kDown});
  EXPECT_EQ(found, std::vector<bool>{false});
  EXPECT_TRUE(store::key('a', {"x"}).empty());
  EXPECT_EQ(store::note_result("k", "pass", 5), 0);
  *seconds = seconds_since(start);
  store::configure(store::Place());
  return testing::internal::GetCapturedStderr();
}

// One line, naming the state store.
void expect_one_line(const std::string& report, const char* word) {
  EXPECT_EQ(report.find("korvadex: state store: "), 0u) << report;
  EXPECT_NE(report.find(word), std::string::npos) << report;
  EXPECT_EQ(report.find('\n'), report.size() - 1) << report;
}

TEST(StoreBad, SqliteFolderMissingOrNoFolder) {
  const std::string dir = test_files::make_temp_dir();
  store::Place place;
  place.engine = store::kEngineSqlite;
  double seconds;
  place.dir = dir + "/missing";
  expect_one_line(down_report(place, &seconds), "missing");
  ASSERT_TRUE(test_files::write_file(dir + "/file", "x"));
  place.dir = dir + "/file";
  expect_one_line(down_report(place, &seconds), "file");
  // A folder nobody, root included, may create files in.
  place.dir = "/proc";
  expect_one_line(down_report(place, &seconds), "/proc");
  test_files::remove_tree(dir);
}

TEST(StoreBad, SqliteReadOnlyFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const std::string dir = test_files::make_temp_dir();
  chmod(dir.c_str(), 0500);
  store::Place place;
  place.engine = store::kEngineSqlite;
  place.dir = dir;
  double seconds;
  expect_one_line(down_report(place, &seconds), dir.c_str());
  chmod(dir.c_str(), 0700);
  test_files::remove_tree(dir);
}

TEST(StoreBad, SqliteRootKeepsOutOfAnotherUsersFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can write another user's folder";
  const std::string dir = test_files::make_temp_dir();
  // The web server user's store, as the package makes it.
  ASSERT_EQ(chown(dir.c_str(), 33, 33), 0);
  store::Place place;
  place.engine = store::kEngineSqlite;
  place.dir = dir;
  double seconds;
  expect_one_line(down_report(place, &seconds), "not used by root");
  // Nothing of root's is left for that user to trip over.
  struct stat file;
  EXPECT_NE(stat((dir + "/" + store::kDatabaseName).c_str(), &file), 0);
  test_files::remove_tree(dir);
}

// The bytes of a database file of |sql|, as another program made it.
std::string database_of(const std::string& sql) {
  const std::string dir = test_files::make_temp_dir();
  std::string bytes;
  if (run_sql(dir, sql)) bytes = test_files::read_file(dir + "/" + store::kDatabaseName);
  test_files::remove_tree(dir);
  return bytes;
}

TEST(StoreBad, SqliteCorruptFilesAreMovedAside) {
  // A sound database of another shape is moved aside in the log mode the
  // store's opening switched it to: its header differs, its tables not.
  const struct {
    const char* what;
    std::string content;
    bool database;
  } cases[] = {
      {"no database", std::string(8192, 'x'), false},
      {"a damaged header", std::string("SQLite format 3\0", 16) + std::string(8176, '\xff'),
       false},
      {"a table of another shape",
       database_of("CREATE TABLE entries(x); INSERT INTO entries VALUES(1)"), true},
      {"a table short of a column",
       database_of("CREATE TABLE entries(key TEXT PRIMARY KEY, value BLOB NOT NULL);"
                   " INSERT INTO entries VALUES('k', 'v')"),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.content.size(), 0u);
    const std::string dir = test_files::make_temp_dir();
    ASSERT_TRUE(test_files::write_file(dir + "/" + store::kDatabaseName, c.content));
    store::Place place;
    place.engine = store::kEngineSqlite;
    place.dir = dir;
    testing::internal::CaptureStderr();
    store::configure(place);
    EXPECT_EQ(store::put("k", "v", 10000), store::kHit);
    std::string value;
    EXPECT_EQ(store::get("k", &value), store::kHit);
    store::configure(store::Place());
    const std::string report = testing::internal::GetCapturedStderr();
    expect_one_line(report, "moved aside");
    int broken = 0;
    for (const std::string& name : test_files::directory_names(dir)) {
      if (name.find(".broken-") == std::string::npos || name.back() == 'l' ||
          name.back() == 'm') {
        continue;  // not the database, or its log or the log's index
      }
      const std::string aside = test_files::read_file(dir + "/" + name);
      if (c.database ? aside.size() == c.content.size() &&
                           aside.compare(100, std::string::npos, c.content, 100) == 0
                     : aside == c.content) {
        ++broken;
      }
    }
    EXPECT_EQ(broken, 1);
    test_files::remove_tree(dir);
  }
}

TEST(StoreBad, SqliteUnderAFileSizeLimitGoesDownWithoutEndingTheProcess) {
  const std::string dir = test_files::make_temp_dir();
  ASSERT_FALSE(dir.empty());
  // A child under a limit of 16 kB a file writes past it: the store is
  // down and the process goes on (it says so by its exit status).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const struct rlimit limit = {16 * 1024, 16 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    store::Place place;
    place.engine = store::kEngineSqlite;
    place.dir = dir;
    store::configure(place);
    const std::string value(1000, 'v');
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 64; ++i) entries.push_back({"k" + std::to_string(i), value});
    const store::Status status = store::put_many(entries, 100000, {});
    store::close();
    _exit(status == store::kDown ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  test_files::remove_tree(dir);
}

TEST(StoreBad, SqliteLockedForLongGivesUpWithinItsBusyTime) {
  const std::string dir = test_files::make_temp_dir();
  store::Place place;
  place.engine = store::kEngineSqlite;
  place.dir = dir;
  store::configure(place);
  ASSERT_EQ(store::put("k", "v", 100000), store::kHit);
  store::close();
  // Another process holds the write lock for the whole case (within one
  // process SQLite tells a lock apart without its busy handler): it says
  // so on |held| and lets go when |done| closes.
  int held[2], done[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    close(held[0]);
    close(done[1]);
    sqlite3* other = nullptr;
    char c = 0;
    if (sqlite3_open((dir + "/" + store::kDatabaseName).c_str(), &other) == SQLITE_OK &&
        sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
      c = 'y';
    }
    if (write(held[1], &c, 1) != 1 || read(done[0], &c, 1) < 0) _exit(1);
    _exit(0);
  }
  close(held[1]);
  close(done[0]);
  char locked = 0;
  ASSERT_EQ(read(held[0], &locked, 1), 1);
  ASSERT_EQ(locked, 'y');
  // Each kind of write: one statement, and transactions of several.
  const struct {
    const char* what;
    void (*write)();
  } writes[] = {
      {"put", [] { store::put("k", "w", 1000); }},
      {"put_many", [] { store::put_many({{"k", "w"}, {"l", "x"}}, 1000, {"m"}); }},
      {"claim_many", [] {
         std::vector<store::Status> marks;
         std::vector<std::string> values;
         std::vector<bool> found;
         store::claim_many({"mark"}, "1", 1000, &marks, {"k"}, &values, &found);
       }},
      {"note_results", [] {
         std::vector<int64_t> since;
         store::note_results({{"t", "fail"}}, 5, &since);
       }},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.what);
    testing::internal::CaptureStderr();
    store::configure(place);
    std::string value;
    // Readers go on in WAL mode; the writer gives up within its busy time,
    // and the store is down for the rest of the view.
    EXPECT_EQ(store::get("k", &value), store::kHit);
    const Clock::time_point start = Clock::now();
    w.write();
    EXPECT_LT(seconds_since(start), 1.0);
    EXPECT_EQ(store::get("k", &value), store::kDown);
    store::configure(store::Place());
    expect_one_line(testing::internal::GetCapturedStderr(), "lock");
  }
  close(done[1]);
  close(held[0]);
  waitpid(holder, nullptr, 0);
  test_files::remove_tree(dir);
}

TEST(StoreBad, RedisRefusingSilentOrSpeakingGarbage) {
  store::Place place;
  place.engine = store::kEngineRedis;
  place.host = "127.0.0.1";
  double seconds;
  // Nobody listens.
  place.port = redis_server::free_tcp_port();
  expect_one_line(down_report(place, &seconds), "refused");
  EXPECT_LT(seconds, 1.0);
  // A listener that never answers: the command time-out ends it.
  int port = 0;
  pid_t silent = redis_server::start_fake(false, &port);
  ASSERT_GT(silent, 0);
  place.port = port;
  expect_one_line(down_report(place, &seconds), "127.0.0.1");
  EXPECT_LT(seconds, 1.0);
  redis_server::stop_fake(silent);
  // A server that answers what no Redis says.
  pid_t garbage = redis_server::start_fake(true, &port);
  ASSERT_GT(garbage, 0);
  place.port = port;
  expect_one_line(down_report(place, &seconds), "127.0.0.1");
  EXPECT_LT(seconds, 1.0);
  redis_server::stop_fake(garbage);
  // A server that sends its answer a byte at a time, each well within the
  // command time-out: the whole answer is due within it (4 s of bytes).
  pid_t trickling = redis_server::start_trickling(20, 200, &port);
  ASSERT_GT(trickling, 0);
  place.port = port;
  expect_one_line(down_report(place, &seconds), "127.0.0.1");
  EXPECT_LT(seconds, 1.0);
  redis_server::stop_fake(trickling);
  // A unix socket that is not there.
  store::Place missing;
  missing.engine = store::kEngineRedis;
  missing.socket = "/nonexistent/redis.sock";
  expect_one_line(down_report(missing, &seconds), "/nonexistent/redis.sock");
}

}  // namespace
