// The viewer with a state store, as whole programs: many viewer processes
// at once against a real snmpd behind a counting relay, with SQLite files
// and a private redis-server; bad stores; display forms and rates; the
// check's "failing since".
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cgi_run.h"
#include "counting_relay.h"
#include "redis_server.h"
#include "snmp_agent.h"
#include "test_files.h"

namespace {

snmp_agent::Agent g_agent;
bool g_agent_ok = false;
int g_silent_fd = -1;
int g_silent_port = 0;
std::string g_conf_dir;
redis_server::Server g_redis;
bool g_redis_ok = false;
counting_relay::Relay g_relay;
// A relay in front of the silent socket: it counts what a view sends to an
// agent that never answers.
counting_relay::Relay g_silent_relay;

// The library of the viewer processes: SNMPv2c, no retries, a one-second
// time-out, so a silent agent costs one second.
constexpr const char kLibraryConfig[] =
    "defVersion 2c\ndefCommunity public\nretries 0\ntimeout 1\n";
// Viewer processes started at once for the single-flight cases.
constexpr int kViewers = 12;

class Environment : public testing::Environment {
 public:
  void SetUp() override {
    g_conf_dir = snmp_agent::configure_library(kLibraryConfig);
    g_agent_ok = snmp_agent::start_agent(&g_agent);
    g_silent_fd = snmp_agent::open_silent_socket(&g_silent_port);
    if (g_agent_ok) counting_relay::start(&g_relay, g_agent.port);
    if (g_silent_fd >= 0) counting_relay::start(&g_silent_relay, g_silent_port);
    g_redis_ok = redis_server::available() && redis_server::start(&g_redis);
  }
  void TearDown() override {
    counting_relay::stop(&g_relay);
    counting_relay::stop(&g_silent_relay);
    redis_server::stop(&g_redis);
    snmp_agent::stop_agent(&g_agent);
    if (g_silent_fd >= 0) close(g_silent_fd);
    test_files::remove_tree(g_conf_dir);
  }
};

testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new Environment);

std::string relayed() { return "127.0.0.1:" + std::to_string(g_relay.port); }
std::string silent() { return "127.0.0.1:" + std::to_string(g_silent_relay.port); }

// A map of one page "home": SNMP test N+1 asks |oids|[N], and element N an
// SNMP Value (or, with |tests|, an SNMP Test) of it from |agents|[N].
std::string map_of(const std::vector<std::string>& agents,
                   const std::vector<std::string>& oids, bool tests = false) {
  std::string map = "korvadex v1.1,\r\n";
  for (size_t i = 0; i < oids.size(); ++i) {
    map += "snmp" + std::to_string(i + 1) + ",l.html," + oids[i] + ",up.gif,down.gif\r\n";
  }
  map += "\r\nhome,home,Shared,,,\r\n";
  for (size_t i = 0; i < agents.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    map += "home," + agents[i] + (tests ? ",S," : ",V,") + n + "," + n + "," + n +
           ",,,,,public\r\n";
  }
  return map + "\r\n";
}

// The installation of one case: its map "m" and configuration lines.
struct Case {
  test_files::Installation inst;
  std::string state_dir;
  Case(const std::string& map, const std::string& settings) {
    state_dir = inst.root + "/state";
    mkdir(state_dir.c_str(), 0700);
    std::string lines = settings;
    for (size_t at; (at = lines.find("@STATE@")) != std::string::npos;) {
      lines.replace(at, 7, state_dir);
    }
    inst.configure(lines);
    test_files::write_file(inst.maps + "/m.csv", map);
  }
};

// The launch of a viewer of |c| with |args|, its SNMP library configured
// in |conf_dir| (the case's SNMPv2c one when empty).
cgi_run::Launch launch_of(const Case& c, const std::vector<std::string>& args,
                          const std::string& conf_dir = std::string()) {
  const std::string& conf = conf_dir.empty() ? g_conf_dir : conf_dir;
  cgi_run::Launch launch;
  launch.program = KORVADEX_PROGRAM;
  launch.args = args;
  launch.env = cgi_run::sanitizer_environment();
  launch.env.push_back("KORVADEX_REGISTRY=" + c.inst.registry);
  launch.env.push_back("SNMPCONFPATH=" + conf);
  launch.env.push_back("SNMP_PERSISTENT_DIR=" + conf + "/persist");
  launch.capture_err = true;
  return launch;
}

cgi_run::Outcome view(const Case& c, const std::vector<std::string>& args = {"m"}) {
  return cgi_run::run(launch_of(c, args));
}

// Runs |count| viewers of |c| at once (they wait at one gate), their
// library configured in |conf_dir| as launch_of() has it.
std::vector<cgi_run::Outcome> view_at_once(const Case& c, int count,
                                           const std::string& conf_dir = std::string()) {
  int gate[2];
  EXPECT_EQ(pipe(gate), 0);
  std::vector<cgi_run::Child> children;
  for (int i = 0; i < count; ++i) {
    cgi_run::Launch launch = launch_of(c, {"m"}, conf_dir);
    launch.gate_fd = gate[0];
    launch.gate_write_fd = gate[1];
    children.push_back(cgi_run::start(launch));
  }
  close(gate[0]);
  close(gate[1]);
  return cgi_run::finish(&children);
}

int lines_of_store(const std::string& err) {
  int lines = 0;
  for (size_t at = 0; (at = err.find("korvadex: state store: ", at)) != std::string::npos; ++at) {
    ++lines;
  }
  return lines;
}

// The stores the sharing cases run against; |other| picks Redis databases
// of their own, for a case that must not see the answers of the others.
std::vector<std::pair<std::string, std::string>> stores(bool other = false) {
  std::vector<std::pair<std::string, std::string>> out = {
      {"sqlite", "statedir @STATE@\n"}};
  if (g_redis_ok) {
    const int db = other ? 3 : 1;
    out.push_back({"redis", "state redis://127.0.0.1:" + std::to_string(g_redis.port) +
                                "/" + std::to_string(db) + "\n"});
    out.push_back({"redis unix",
                   "state unix:" + g_redis.socket + "?db=" + std::to_string(db + 1) + "\n"});
  }
  return out;
}

std::vector<std::string> subtree_oids(int count) {
  std::vector<std::string> oids;
  for (int i = 1; i <= count; ++i) {
    oids.push_back(std::string(snmp_agent::kTestSubtree) + ".1." + std::to_string(i) + ".0");
  }
  return oids;
}

TEST(SharedAnswers, ManyViewersAskOncePerWindow) {
  ASSERT_TRUE(g_agent_ok);
  ASSERT_TRUE(g_redis_ok) << "redis-server is needed (scripts/test installs it)";
  const std::vector<std::string> oids = subtree_oids(15);
  const std::string map = map_of(std::vector<std::string>(15, relayed()), oids);
  // One viewer alone, without a store: what every view must show, and
  // the datagrams one view sends.
  Case plain(map, "");
  counting_relay::take_count(&g_relay);
  const cgi_run::Outcome alone = view(plain);
  const long one_view = counting_relay::take_count(&g_relay);
  ASSERT_EQ(alone.status, 0);
  ASSERT_NE(alone.out.find(">42</a>"), std::string::npos) << alone.out;
  ASSERT_GE(one_view, 1);
  for (const auto& store : stores()) {
    SCOPED_TRACE(store.first);
    // Without sharing, every viewer asks.
    Case unshared(map, store.second);
    view_at_once(unshared, kViewers);
    EXPECT_EQ(counting_relay::take_count(&g_relay), one_view * kViewers);
    Case shared(map, store.second + "share 30\n");
    const std::vector<cgi_run::Outcome> all = view_at_once(shared, kViewers);
    EXPECT_EQ(counting_relay::take_count(&g_relay), one_view);
    for (const cgi_run::Outcome& o : all) {
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.out, alone.out);
      EXPECT_EQ(o.err, "");
    }
    // Views later in the window ask nobody.
    EXPECT_EQ(view(shared).out, alone.out);
    EXPECT_EQ(counting_relay::take_count(&g_relay), 0);
    // The check answers from the store too, and asks live on request.
    Case checked(map_of(std::vector<std::string>(15, relayed()), oids, true),
                 store.second + "share 30\n");
    view(checked, {"--check", "m"});
    counting_relay::take_count(&g_relay);
    const cgi_run::Outcome check = view(checked, {"--check", "m"});
    EXPECT_EQ(check.status, 0) << check.out;  // answered, no items: pass
    EXPECT_EQ(counting_relay::take_count(&g_relay), 0);
    EXPECT_EQ(view(checked, {"--check", "--live", "m"}).out, check.out);
    EXPECT_EQ(counting_relay::take_count(&g_relay), one_view);
  }
}

// The C library's time faker (Debian's libfaketime), which runs a view
// with its clock ahead.
constexpr const char kFakeTimeLibrary[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// The entry of |env| named |name| ("NAME="), with |more| added to its value.
void add_to_entry(std::vector<std::string>* env, const std::string& name,
                  const std::string& more) {
  for (std::string& entry : *env) {
    if (entry.compare(0, name.size(), name) == 0) {
      entry += more;
      return;
    }
  }
}

// The rate of element |id| of |page|, per second; -1 when it shows none.
double rate_of(const std::string& page, const std::string& id = "x1") {
  const std::regex shown(id + "\"[^\\n]*\\n<a href=\"l.html\">([0-9.]+) (k)?/s</a>");
  std::smatch m;
  if (!std::regex_search(page, m, shown)) return -1;
  return std::atof(m[1].str().c_str()) * (m[2].matched ? 1000 : 1);
}

// The launch of a viewer of |c| whose clock runs an hour ahead, as every
// view's did before the clock was set back an hour; its library configured
// in |conf_dir| as launch_of() has it.
cgi_run::Launch ahead_of(const Case& c, const std::string& conf_dir = std::string()) {
  cgi_run::Launch ahead = launch_of(c, {"m"}, conf_dir);
  ahead.env.push_back("LD_PRELOAD=" + std::string(kFakeTimeLibrary));
  ahead.env.push_back("FAKETIME=+1h");
  // The address sanitizer's runtime otherwise insists on coming first.
  add_to_entry(&ahead.env, "ASAN_OPTIONS=", ":verify_asan_link_order=0");
  return ahead;
}

// Answers and silences stored by a view whose clock ran an hour ahead (as
// every view's did before the clock was set back an hour) are not used
// once the clock is back, although the store keeps them for another hour:
// the next view asks both agents again, and the view after it is answered
// from what that one stored.
TEST(SharedAnswers, AClockSetBackLeavesNoStaleAnswers) {
  ASSERT_TRUE(g_agent_ok);
  // The silent agent's silence of an earlier case would answer for it.
  ASSERT_TRUE(!g_redis_ok || redis_server::flush(g_redis));
  ASSERT_EQ(access(kFakeTimeLibrary, R_OK), 0) << "libfaketime is needed (scripts/test installs it)";
  const std::string map = map_of({relayed(), silent()}, subtree_oids(2));
  for (const auto& store : stores()) {
    SCOPED_TRACE(store.first);
    Case c(map, store.second + "share 30\n");
    counting_relay::take_count(&g_relay);
    counting_relay::take_count(&g_silent_relay);
    const cgi_run::Outcome early = cgi_run::run(ahead_of(c));
    const long asked = counting_relay::take_count(&g_relay);
    const long asked_silent = counting_relay::take_count(&g_silent_relay);
    ASSERT_GE(asked, 1);
    ASSERT_GE(asked_silent, 1);
    EXPECT_NE(early.out.find(">N/A</a>"), std::string::npos) << early.out;

    const cgi_run::Outcome back = view(c);
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.out, early.out);
    EXPECT_EQ(counting_relay::take_count(&g_relay), asked);
    EXPECT_EQ(counting_relay::take_count(&g_silent_relay), asked_silent);
    EXPECT_EQ(view(c).out, early.out);
    EXPECT_EQ(counting_relay::take_count(&g_relay), 0);
    EXPECT_EQ(counting_relay::take_count(&g_silent_relay), 0);
  }
}

// The entries of the SQLite store of |state_dir| but its secret that
// expire more than half an hour from now.
int entries_far_ahead(const std::string& state_dir) {
  sqlite3* db = nullptr;
  int count = -1;
  const std::string sql =
      "SELECT count(*) FROM entries WHERE key <> 'secret' AND expires > " +
      std::to_string((static_cast<long long>(std::time(nullptr)) + 1800) * 1000);
  if (sqlite3_open((state_dir + "/state.sqlite").c_str(), &db) == SQLITE_OK) {
    sqlite3_exec(db, sql.c_str(),
                 [](void* out, int, char** row, char**) {
                   *static_cast<int*>(out) = std::atoi(row[0]);
                   return 0;
                 },
                 &count, nullptr);
  }
  sqlite3_close(db);
  return count;
}

// A view that dies while it holds an agent's in-flight mark, with the clock
// an hour ahead, leaves a mark that SQLite keeps for an hour once the clock
// is set back.  The next view does not wait for it (it waited the mark's
// bound for each question and then asked each alone, a request apiece):
// it asks the agent's questions together, as the view that died did.
TEST(SharedAnswers, AClockSetBackLeavesNoMarkToWaitFor) {
  ASSERT_TRUE(g_agent_ok);
  ASSERT_TRUE(!g_redis_ok || redis_server::flush(g_redis));
  ASSERT_EQ(access(kFakeTimeLibrary, R_OK), 0) << "libfaketime is needed (scripts/test installs it)";
  constexpr int kQuestions = 3;
  const std::string map =
      map_of(std::vector<std::string>(kQuestions, silent()), subtree_oids(kQuestions));
  // The view that dies waits for a three-second time-out: it is killed
  // well after it claimed the mark, however slowly it started.
  const std::string conf = test_files::make_temp_dir();
  test_files::write_file(conf + "/snmp.conf",
                         "defVersion 2c\ndefCommunity public\nretries 0\ntimeout 3\n");
  mkdir((conf + "/persist").c_str(), 0700);
  mkdir((conf + "/persist/cert_indexes").c_str(), 0700);
  for (const auto& store : stores()) {
    SCOPED_TRACE(store.first);
    Case c(map, store.second + "share 30\n");
    cgi_run::Launch ahead = ahead_of(c, conf);
    ahead.kill_after_us = 1500 * 1000;
    EXPECT_EQ(cgi_run::run(ahead).signal, SIGKILL);
    if (store.first == "sqlite") {
      EXPECT_EQ(entries_far_ahead(c.state_dir), 1);  // the mark
    }
    const long asked = counting_relay::take_count(&g_silent_relay);
    ASSERT_GE(asked, 1);
    const cgi_run::Outcome back = view(c);
    EXPECT_EQ(back.status, 0);
    EXPECT_NE(back.out.find(">N/A</a>"), std::string::npos) << back.out;
    EXPECT_EQ(back.err, "");
    EXPECT_EQ(counting_relay::take_count(&g_silent_relay), asked);
  }
  test_files::remove_tree(conf);
}

// Two samples of a counter stored by a view whose clock ran an hour ahead
// are not the rate of the views once the clock is back (they showed that
// moment's rate until the pair expired, an hour and a quarter later): the
// next view takes its own two samples, and the view after it shows theirs.
TEST(SharedAnswers, AClockSetBackLeavesNoStaleRate) {
  ASSERT_TRUE(g_agent_ok);
  ASSERT_TRUE(!g_redis_ok || redis_server::flush(g_redis));
  ASSERT_EQ(access(kFakeTimeLibrary, R_OK), 0) << "libfaketime is needed (scripts/test installs it)";
  const std::string map = map_of({relayed()}, {"1.3.6.1.2.1.11.1.0.rate"});
  for (const auto& store : stores()) {
    SCOPED_TRACE(store.first);
    Case c(map, store.second + "share 30\n");
    counting_relay::take_count(&g_relay);
    const cgi_run::Outcome early = cgi_run::run(ahead_of(c));
    EXPECT_GE(rate_of(early.out), 0) << early.out;
    EXPECT_EQ(counting_relay::take_count(&g_relay), 2);  // two samples
    const cgi_run::Outcome back = view(c);
    EXPECT_GE(rate_of(back.out), 0) << back.out;
    EXPECT_EQ(counting_relay::take_count(&g_relay), 2);
    const cgi_run::Outcome next = view(c);
    EXPECT_EQ(next.out, back.out);
    EXPECT_EQ(counting_relay::take_count(&g_relay), 0);
  }
}

// The transactions a view committed to the SQLite store of |state_dir|,
// told from the commit frames of its log.  The log must have been emptied
// before the view (empty_log()) and held open since, so the view's closing
// did not fold it into the database.
int commits_in_log(const std::string& state_dir) {
  const std::string log = test_files::read_file(state_dir + "/state.sqlite-wal");
  constexpr size_t kLogHeader = 32, kFrameHeader = 24;
  if (log.size() < kLogHeader) return 0;
  auto word = [&log](size_t at) {
    uint32_t n = 0;
    for (size_t i = 0; i < 4; ++i) n = n << 8 | static_cast<unsigned char>(log[at + i]);
    return n;
  };
  const size_t frame = kFrameHeader + word(8);
  int commits = 0;
  // A commit frame holds the database's size in pages after the commit.
  for (size_t at = kLogHeader; at + frame <= log.size(); at += frame) {
    if (word(at + 4) != 0) ++commits;
  }
  return commits;
}

TEST(SharedAnswers, AFreshViewWritesTheStoreTwice) {
  ASSERT_TRUE(g_agent_ok);
  // Forty values of one agent: several requests, answered one by one.
  const std::string map =
      map_of(std::vector<std::string>(40, relayed()), subtree_oids(40));
  const cgi_run::Outcome classic = view(Case(map, ""));
  Case c(map, "statedir @STATE@\nshare 1\n");
  ASSERT_EQ(view(c).out, classic.out);  // the database and its secret made
  sleep(2);                              // the window has passed
  // This connection keeps the log from being folded in when the view ends.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((c.state_dir + "/state.sqlite").c_str(), &db), SQLITE_OK);
  // The expired answers go now: a view's opening sweeps a few now and
  // then, which would be a write of its own.
  const std::string sweep = "DELETE FROM entries WHERE expires <= " +
                            std::to_string(static_cast<long long>(std::time(nullptr)) * 1000);
  ASSERT_EQ(sqlite3_exec(db, sweep.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_GT(sqlite3_changes(db), 0);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "SELECT count(*) FROM entries", nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(commits_in_log(c.state_dir), 0);
  counting_relay::take_count(&g_relay);
  const cgi_run::Outcome fresh = view(c);
  EXPECT_EQ(fresh.out, classic.out);
  EXPECT_EQ(fresh.err, "");
  EXPECT_GE(counting_relay::take_count(&g_relay), 2);  // asked afresh
  // The claim of the agent's mark, then its answers with the end of the
  // mark: not a write per request, nor one for the end of the mark.
  EXPECT_EQ(commits_in_log(c.state_dir), 2);
  sqlite3_close(db);
}

TEST(SharedAnswers, ASilentAgentCostsOneTimeOutPerWindow) {
  ASSERT_TRUE(g_agent_ok);
  // The silent agent's silence of an earlier case would answer for it.
  ASSERT_TRUE(!g_redis_ok || redis_server::flush(g_redis));
  const std::string map = map_of({silent(), relayed(), silent()},
                                 subtree_oids(3));
  Case plain(map, "");
  const cgi_run::Outcome classic = view(plain);
  for (const auto& store : stores()) {
    SCOPED_TRACE(store.first);
    Case shared(map, store.second + "share 30\n");
    counting_relay::take_count(&g_silent_relay);
    const cgi_run::Outcome first = view(shared);
    EXPECT_EQ(first.out, classic.out);
    EXPECT_EQ(first.err, "");
    // One request to the silent agent (no retries) and its probe, one
    // time-out.
    EXPECT_EQ(counting_relay::take_count(&g_silent_relay), 2);
    // The others in the window: the failure at once, the same page, and
    // not one more datagram to the silent agent.
    const std::vector<cgi_run::Outcome> later = view_at_once(shared, 4);
    for (const cgi_run::Outcome& o : later) {
      EXPECT_EQ(o.out, classic.out);
      EXPECT_EQ(o.err, "");
    }
    EXPECT_EQ(counting_relay::take_count(&g_silent_relay), 0);
  }
}

// Two installations share a store, one with a far longer window: once its
// answers are older than the other's window (and the 7 s an answer may
// wait for its agent's others), the other asks again instead of showing
// them; the longer one still takes them.
TEST(SharedAnswers, ALongerWindowOfAnotherInstallationShowsNoStaleAnswer) {
  ASSERT_TRUE(g_agent_ok);
  const std::string map = map_of({relayed()}, {"1.3.6.1.2.1.1.3.0"});
  std::vector<std::unique_ptr<Case>> longer, shorter;
  std::vector<std::string> names;
  for (const auto& store : stores(true)) {
    longer.push_back(std::make_unique<Case>(map, store.second + "share 600\n"));
    std::string settings = store.second;
    const size_t at = settings.find("@STATE@");
    if (at != std::string::npos) settings.replace(at, 7, longer.back()->state_dir);
    shorter.push_back(std::make_unique<Case>(map, settings + "share 1\n"));
    names.push_back(store.first);
    EXPECT_EQ(view(*longer.back()).err, "");
  }
  std::this_thread::sleep_for(std::chrono::seconds(9));
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    counting_relay::take_count(&g_relay);
    EXPECT_EQ(view(*longer[i]).err, "");
    EXPECT_EQ(counting_relay::take_count(&g_relay), 0);
    EXPECT_EQ(view(*shorter[i]).err, "");
    EXPECT_GE(counting_relay::take_count(&g_relay), 1);
  }
}

TEST(SharedAnswers, TheOthersWaitAsLongAsTheAskersTimeOut) {
  ASSERT_TRUE(g_agent_ok);
  // The silent agent's silence of an earlier case would answer for it.
  ASSERT_TRUE(!g_redis_ok || redis_server::flush(g_redis));
  ASSERT_GE(g_silent_fd, 0);
  // A library time-out past the bound of the library's defaults (7 s): the
  // views that wait for the one asking wait as long as its time-out, and
  // do not ask the silent agent themselves.
  const std::string conf = test_files::make_temp_dir();
  test_files::write_file(conf + "/snmp.conf",
                         "defVersion 2c\ndefCommunity public\nretries 0\ntimeout 8\n");
  mkdir((conf + "/persist").c_str(), 0700);
  mkdir((conf + "/persist/cert_indexes").c_str(), 0700);
  const std::string map = map_of({silent()}, subtree_oids(1));
  counting_relay::take_count(&g_silent_relay);
  const cgi_run::Outcome classic = view(Case(map, ""));  // a one-second time-out
  const long one_view = counting_relay::take_count(&g_silent_relay);
  std::vector<std::pair<std::string, std::string>> engines = stores();
  engines.resize(std::min<size_t>(engines.size(), 2));  // SQLite, Redis by TCP
  for (const auto& store : engines) {
    SCOPED_TRACE(store.first);
    Case shared(map, store.second + "share 30\n");
    counting_relay::take_count(&g_silent_relay);
    for (const cgi_run::Outcome& o : view_at_once(shared, 4, conf)) {
      EXPECT_EQ(o.out, classic.out);
      EXPECT_EQ(o.err, "");
    }
    EXPECT_EQ(counting_relay::take_count(&g_silent_relay), one_view);
  }
  test_files::remove_tree(conf);
}

TEST(SharedAnswers, BadStoresRenderThePageAndSayWhyOnce) {
  ASSERT_TRUE(g_agent_ok);
  const std::string map = map_of({relayed(), relayed()}, subtree_oids(2));
  Case plain(map, "");
  const cgi_run::Outcome classic = view(plain);
  int garbage_port = 0, mute_port = 0;
  const pid_t garbage = redis_server::start_fake(true, &garbage_port);
  const pid_t mute = redis_server::start_fake(false, &mute_port);
  const struct {
    const char* what;
    std::string settings;
    std::string database;  // written as the database file first
  } cases[] = {
      {"missing folder", "statedir /nonexistent/korvadex/state\n", ""},
      {"folder that is a file", "statedir /etc/hostname\n", ""},
      {"no address", "state http://x/\n", ""},
      {"refusing Redis",
       "state redis://127.0.0.1:" + std::to_string(redis_server::free_tcp_port()) + "\n", ""},
      {"mute Redis", "state redis://127.0.0.1:" + std::to_string(mute_port) + "\n", ""},
      {"garbage Redis", "state redis://127.0.0.1:" + std::to_string(garbage_port) + "\n", ""},
      {"corrupt database", "statedir @STATE@\n", std::string(4096, 'z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Case bad(map, c.settings + "share 10\n");
    if (!c.database.empty()) {
      test_files::write_file(bad.state_dir + "/state.sqlite", c.database);
    }
    const cgi_run::Outcome o = view(bad);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, classic.out);
    EXPECT_EQ(lines_of_store(o.err), 1) << o.err;
    // Far below the library's default time-out (6 s), which a store that
    // does not answer must never cost; loose for sanitizer builds.
    EXPECT_LT(o.seconds, 3.0) << "waited for the store";
    if (!c.database.empty()) {
      // Moved aside and started anew: the next view is quiet.
      const cgi_run::Outcome next = view(bad);
      EXPECT_EQ(next.out, classic.out);
      EXPECT_EQ(next.err, "");
    }
  }
  redis_server::stop_fake(garbage);
  redis_server::stop_fake(mute);
}

// A store on a full disk and one in a folder the web server may not write:
// the page is the classic one and the error log has one line.  A full disk
// is a file size limit (SIGXFSZ ignored, so a write fails with EFBIG); a
// read-only folder is one mounted read-only in a private mount namespace
// when root (who ignores modes), else one without write permission.
TEST(SharedAnswers, FullAndReadOnlyStoresRenderThePageAndSayWhyOnce) {
  ASSERT_TRUE(g_agent_ok);
  const std::string map = map_of({relayed(), relayed()}, subtree_oids(2));
  Case plain(map, "");
  const cgi_run::Outcome classic = view(plain);
  {
    SCOPED_TRACE("full disk");
    Case full(map, "statedir @STATE@\nshare 10\n");
    cgi_run::Launch launch = launch_of(full, {"m"});
    launch.fsize_limit = 1024;
    const cgi_run::Outcome o = cgi_run::run(launch);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, classic.out);
    EXPECT_EQ(lines_of_store(o.err), 1) << o.err;
  }
  {
    SCOPED_TRACE("read-only folder");
    Case read_only(map, "statedir @STATE@\nshare 10\n");
    cgi_run::Launch launch = launch_of(read_only, {"m"});
    if (geteuid() == 0) {
      const int probe = std::system("unshare -m true >/dev/null 2>&1");
      if (probe != 0) GTEST_SKIP() << "no private mount namespace for a read-only folder";
      launch.prefix = {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                       "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && "
                       "shift && exec \"$@\"",
                       "sh", read_only.state_dir};
    } else {
      chmod(read_only.state_dir.c_str(), 0500);
    }
    const cgi_run::Outcome o = cgi_run::run(launch);
    chmod(read_only.state_dir.c_str(), 0700);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, classic.out);
    EXPECT_EQ(lines_of_store(o.err), 1) << o.err;
    EXPECT_NE(o.err.find(read_only.state_dir), std::string::npos) << o.err;
  }
}

TEST(SharedAnswers, DisplayFormsAndRates) {
  ASSERT_TRUE(g_agent_ok);
  const std::string sub = snmp_agent::kTestSubtree;
  // snmpInPkts rises with every request the agent gets; the loopback
  // interface's octets count in Counter64.
  const std::vector<std::string> oids = {
      "1.3.6.1.2.1.11.1.0.rate", "1.3.6.1.2.1.31.1.1.1.6.1.bits",
      "1.3.6.1.2.1.1.3.0.uptime", sub + ".1.9.0.pct200", sub + ".1.5.0.uptime",
      "1.3.6.1.2.1.11.1.0.rate.pct1k", sub + ".1.6.0.pct100"};
  const std::string map = map_of(std::vector<std::string>(oids.size(), relayed()), oids);
  const std::regex rate("x1\"[^\\n]*\\n<a href=\"l.html\">[0-9.]+ (k)?/s</a>");
  const std::regex bits("x2\"[^\\n]*\\n<a href=\"l.html\">[0-9.]+ [kMG]?b/s</a>");
  const std::regex uptime("x3\"[^\\n]*\\n<a href=\"l.html\">([0-9]+ s|[0-9]+ m|[0-9]+ h [0-9]+ m)</a>");
  for (const char* settings : {"", "statedir @STATE@\n"}) {
    SCOPED_TRACE(settings);
    Case c(map, settings);
    const cgi_run::Outcome first = view(c);
    EXPECT_TRUE(std::regex_search(first.out, rate)) << first.out;
    EXPECT_TRUE(std::regex_search(first.out, bits)) << first.out;
    EXPECT_TRUE(std::regex_search(first.out, uptime)) << first.out;
    EXPECT_NE(first.out.find(">25%</a>"), std::string::npos);
    EXPECT_NE(first.out.find(">2 m</a>"), std::string::npos);  // 12345 ticks
    EXPECT_NE(first.out.find("x6\" style=\"position:absolute;top:6px;left:6px\">\n<a href=\"l.html\">"),
              std::string::npos);
    EXPECT_NE(first.out.find(">N/A</a>"), std::string::npos);  // "Home Page" has no per cent
    EXPECT_EQ(first.err, "");
  }
  // The page's values go in one request and the rates' samples (with
  // sysUpTime) in one of their own; the first view takes a second sample
  // (a third request); with a store a later view finds the earlier sample
  // and asks the two requests once.
  Case stored(map, "statedir @STATE@\n");
  counting_relay::take_count(&g_relay);
  view(stored);
  EXPECT_EQ(counting_relay::take_count(&g_relay), 3);
  sleep(1);
  const cgi_run::Outcome later = view(stored);
  EXPECT_TRUE(std::regex_search(later.out, rate)) << later.out;
  EXPECT_EQ(counting_relay::take_count(&g_relay), 2);
  // Sharing: the views later in the window show the rate of the first
  // view's two samples and ask nothing, not even a second sample.
  for (const auto& store : stores()) {
    SCOPED_TRACE(store.first);
    Case shared(map, store.second + "share 30\n");
    const cgi_run::Outcome one = view(shared);
    EXPECT_EQ(counting_relay::take_count(&g_relay), 3);
    for (int i = 0; i < 2; ++i) {
      const cgi_run::Outcome again = view(shared);
      EXPECT_EQ(again.out, one.out);
      EXPECT_EQ(counting_relay::take_count(&g_relay), 0);
    }
  }
  // Views that start together with no sample stored take one second
  // sample in all, and all show its rate.
  for (const auto& store : stores(true)) {
    SCOPED_TRACE(store.first);
    Case together(map, store.second + "share 30\n");
    const std::vector<cgi_run::Outcome> all = view_at_once(together, kViewers);
    EXPECT_EQ(counting_relay::take_count(&g_relay), 3);
    for (const cgi_run::Outcome& o : all) {
      EXPECT_EQ(o.out, all[0].out);
      EXPECT_TRUE(std::regex_search(o.out, rate)) << o.out;
      EXPECT_EQ(o.err, "");
    }
  }
}

TEST(SharedAnswers, ARateSpansASecondAtLeast) {
  ASSERT_TRUE(g_agent_ok);
  // snmpInPkts counts the requests the agent gets: one per view here, so
  // a rate over a second is about 2 per second, and one over the moment
  // between two views is one request over that moment.
  Case c(map_of({relayed()}, {"1.3.6.1.2.1.11.1.0.rate"}), "statedir @STATE@\n");
  counting_relay::take_count(&g_relay);
  const cgi_run::Outcome first = view(c);  // two samples a second apart
  EXPECT_EQ(counting_relay::take_count(&g_relay), 2);
  EXPECT_GE(rate_of(first.out), 0) << first.out;
  // Without sharing, a view right after it spans its rate from the first
  // view's first sample: past a second, not the moment since its second.
  for (int i = 0; i < 2; ++i) {
    const cgi_run::Outcome next = view(c);
    EXPECT_EQ(counting_relay::take_count(&g_relay), 1);
    const double rate = rate_of(next.out);
    EXPECT_GE(rate, 0) << next.out;
    EXPECT_LT(rate, 5) << next.out;
    EXPECT_EQ(next.err, "");
  }
  // A second on, the stored later sample is old enough to be the older.
  sleep(1);
  const cgi_run::Outcome later = view(c);
  EXPECT_EQ(counting_relay::take_count(&g_relay), 1);
  EXPECT_GE(rate_of(later.out), 0) << later.out;
  EXPECT_LT(rate_of(later.out), 5) << later.out;
}

// sysUpTime counts a hundred ticks a second, so its rate is 100 per
// second whatever the page does.  Without a store, a page that first waits
// for a silent agent's element comes to the rate's first sample a
// time-out after it arrived: the interval runs between the answers'
// arrivals, not between the moments the page took them (the rate was
// shown twice as high).
TEST(SharedAnswers, ARateSpansTheTimeBetweenItsAnswers) {
  ASSERT_TRUE(g_agent_ok);
  Case c(map_of({silent(), relayed()},
                {std::string(snmp_agent::kTestSubtree) + ".1.1.0", "1.3.6.1.2.1.1.3.0.rate"}),
         "");
  const cgi_run::Outcome o = view(c);
  const double rate = rate_of(o.out, "x2");
  EXPECT_GT(rate, 80) << o.out;
  EXPECT_LT(rate, 120) << o.out;
}

// The view of |c| with its time of day offset by what file |offset| says
// when the view reads it (libfaketime), its monotonic clock untouched.
cgi_run::Launch launch_with_clock_file(const Case& c, const std::string& offset) {
  cgi_run::Launch launch = launch_of(c, {"m"});
  launch.env.push_back("LD_PRELOAD=" + std::string(kFakeTimeLibrary));
  launch.env.push_back("FAKETIME_TIMESTAMP_FILE=" + offset);
  launch.env.push_back("FAKETIME_NO_CACHE=1");
  launch.env.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
  add_to_entry(&launch.env, "ASAN_OPTIONS=", ":verify_asan_link_order=0");
  return launch;
}

// sysUpTime's rate is 100 a second.  A time of day set back 0.8 s while
// a first view pauses between its samples (a step of NTP, a virtual
// machine resumed) left 0.2 s between their times, and the rate read five
// times too high; set on, too low.  The interval is measured on the clock
// that never steps.
TEST(SharedAnswers, AClockSteppedDuringTheFirstViewsPauseLeavesTheRateRight) {
  ASSERT_TRUE(g_agent_ok);
  ASSERT_EQ(access(kFakeTimeLibrary, R_OK), 0) << "libfaketime is needed (scripts/test installs it)";
  const std::string dir = test_files::make_temp_dir();
  const std::string offset = dir + "/offset";
  for (const char* step : {"-0.8", "+5"}) {
    SCOPED_TRACE(step);
    Case c(map_of({relayed()}, {"1.3.6.1.2.1.1.3.0.rate"}), "");
    ASSERT_TRUE(test_files::write_file(offset, "+0\n"));
    const cgi_run::Launch launch = launch_with_clock_file(c, offset);
    std::vector<cgi_run::Child> children;
    children.push_back(cgi_run::start(launch));
    // Within the pause of a second after the first sample.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(test_files::write_file(offset, std::string(step) + "\n"));
    const std::vector<cgi_run::Outcome> o = cgi_run::finish(&children);
    const double rate = rate_of(o[0].out);
    EXPECT_GT(rate, 80) << o[0].out;
    EXPECT_LT(rate, 120) << o[0].out;
  }
  // Set back while the page waits for a silent agent after its first
  // sample (a second, the library's time-out here), the pause before the
  // second sample lasted as long as the step: the view hung for 20 s.
  ASSERT_GE(g_silent_fd, 0);
  Case c(map_of({relayed(), silent()},
                {"1.3.6.1.2.1.1.3.0.rate", std::string(snmp_agent::kTestSubtree) + ".1.1.0"}),
         "");
  ASSERT_TRUE(test_files::write_file(offset, "+0\n"));
  const cgi_run::Launch launch = launch_with_clock_file(c, offset);
  const auto started = std::chrono::steady_clock::now();
  std::vector<cgi_run::Child> children;
  children.push_back(cgi_run::start(launch));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(test_files::write_file(offset, "-20\n"));
  const std::vector<cgi_run::Outcome> o = cgi_run::finish(&children);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(took, 10);
  const double rate = rate_of(o[0].out);
  EXPECT_GT(rate, 80) << o[0].out;
  EXPECT_LT(rate, 120) << o[0].out;
  test_files::remove_tree(dir);
}

// A script behind the agent (snmpd's pass_persist): .3.1.0 is a Counter32
// of the clock's milliseconds, so its rate is 1000 a second; each value
// under .3.2 takes kSlowValueSeconds to read.
constexpr const char kClockScript[] =
    "import sys, time\n"
    "while True:\n"
    "    line = sys.stdin.readline()\n"
    "    if not line:\n"
    "        break\n"
    "    line = line.strip()\n"
    "    if line == 'PING':\n"
    "        print('PONG', flush=True)\n"
    "    elif line in ('get', 'getnext', 'set'):\n"
    "        oid = sys.stdin.readline().strip()\n"
    "        if line == 'set':\n"
    "            sys.stdin.readline()\n"
    "        if line == 'get' and oid == '.1.3.6.1.4.1.99999.3.1.0':\n"
    "            print(oid, 'counter', int(time.time() * 1000) % 2**32, sep='\\n', flush=True)\n"
    "        elif line == 'get' and oid.startswith('.1.3.6.1.4.1.99999.3.2.'):\n"
    "            time.sleep(float(sys.argv[1]))\n"
    "            print(oid, 'integer', 7, sep='\\n', flush=True)\n"
    "        else:\n"
    "            print('NONE', flush=True)\n";
constexpr const char kSlowValueSeconds[] = "0.025";
constexpr int kSlowValues = 24;

// A rate beside values its agent is slow to read is right.  The rate's
// samples were asked in the page's request, which the agent answered
// only once it had read the slow values (0.6 s after it read the
// counter), while the second sample came at once: the interval between
// the answers was short of the one between the readings by that much, and
// the rate read 1.6 to 1.8 times too high on a first view; a later view
// without sharing, whose sample came so late against a quick one stored,
// read it too low, and one with sharing showed the first view's rate.
TEST(SharedAnswers, ARateBesideValuesTheAgentIsSlowToReadIsRight) {
  const std::string script_dir = test_files::make_temp_dir();
  ASSERT_TRUE(test_files::write_file(script_dir + "/clock.py", kClockScript));
  snmp_agent::Agent slow;
  slow.extra_config = "pass_persist .1.3.6.1.4.1.99999.3 " +
                      std::string(snmp_agent::kPythonProgram) + " " + script_dir +
                      "/clock.py " + kSlowValueSeconds + "\n";
  ASSERT_TRUE(snmp_agent::start_agent(&slow));
  const std::string agent = "127.0.0.1:" + std::to_string(slow.port);
  const std::string sub = std::string(snmp_agent::kTestSubtree) + ".3.";
  std::vector<std::string> oids = {sub + "1.0.rate"};
  for (int i = 1; i <= kSlowValues; ++i) oids.push_back(sub + "2." + std::to_string(i) + ".0");
  const std::string map = map_of(std::vector<std::string>(oids.size(), agent), oids);
  std::vector<std::pair<std::string, std::string>> settings = {{"no store", ""}};
  for (const auto& store : stores(true)) {
    settings.push_back({store.first, store.second});
    settings.push_back({store.first + ", shared", store.second + "share 30\n"});
  }
  for (const auto& setting : settings) {
    SCOPED_TRACE(setting.first);
    if (g_redis_ok) redis_server::flush(g_redis);
    Case c(map, setting.second);
    // A first view; a later one, from its own sample and the first's
    // (or, sharing, from the first's pair).
    for (int view_number = 1; view_number <= 2; ++view_number) {
      const cgi_run::Outcome o = view(c);
      const double rate = rate_of(o.out);
      EXPECT_GT(rate, 900) << view_number << o.out;
      EXPECT_LT(rate, 1100) << view_number << o.out;
      EXPECT_EQ(o.err, "");
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    }
  }
  snmp_agent::stop_agent(&slow);
  test_files::remove_tree(script_dir);
}

TEST(SharedAnswers, TestsWithFormsCompareTheFormsNumber) {
  ASSERT_TRUE(g_agent_ok);
  const std::string sub = snmp_agent::kTestSubtree;
  const std::vector<std::string> oids = {
      "20 < " + sub + ".1.9.0.pct200",       // 25% passes
      "30 < " + sub + ".1.9.0.pct200",       // fails
      "0 <= 1.3.6.1.2.1.11.1.0.rate",        // a rate passes
      "100 <= " + sub + ".1.5.0.uptime"};    // ticks compared: passes
  Case c(map_of(std::vector<std::string>(oids.size(), relayed()), oids, true), "");
  const cgi_run::Outcome o = view(c);
  const std::string alt = "alt=\"" + relayed() + "\" src=\"";
  EXPECT_NE(o.out.find("top:1px;left:1px\">\n<a href=\"l.html\"><img border=\"0\" " + alt + "up.gif"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("top:2px;left:2px\">\n<a href=\"l.html\"><img border=\"0\" " + alt + "down.gif"), std::string::npos);
  EXPECT_NE(o.out.find("top:3px;left:3px\">\n<a href=\"l.html\"><img border=\"0\" " + alt + "up.gif"), std::string::npos);
  EXPECT_NE(o.out.find("top:4px;left:4px\">\n<a href=\"l.html\"><img border=\"0\" " + alt + "up.gif"), std::string::npos);
}

// Texts strtod() reads as numbers that are none, or whose per cent is
// none: each shows "N/A" and fails its test.  (Their formed numbers were
// compared as the texts "inf" and "nan", which read as 0, so every
// "below" test passed.)  Ticks past 2^64 as uptime show the most
// a tick count holds, not "0 s".
TEST(SharedAnswers, AFormOfNoFiniteNumberFails) {
  snmp_agent::Agent odd;
  odd.extra_config =
      "override .1.3.6.1.4.1.99999.7.1.0 octet_str \"1e400\"\n"
      "override .1.3.6.1.4.1.99999.7.2.0 octet_str \"inf\"\n"
      "override .1.3.6.1.4.1.99999.7.3.0 octet_str \"nan\"\n"
      "override .1.3.6.1.4.1.99999.7.4.0 octet_str \"1e307\"\n"
      "override .1.3.6.1.4.1.99999.7.5.0 octet_str \"1e300\"\n";
  ASSERT_TRUE(snmp_agent::start_agent(&odd));
  const std::string sub = std::string(snmp_agent::kTestSubtree) + ".7.";
  const std::vector<std::string> oids = {
      "90 > " + sub + "1.0.pct100", "90 > " + sub + "2.0.pct100",
      "90 > " + sub + "3.0.pct100", "90 > " + sub + "4.0.pct1",
      "90 > " + sub + "1.0.uptime", sub + "5.0.uptime"};
  const std::string agent = "127.0.0.1:" + std::to_string(odd.port);
  const std::vector<std::string> agents(oids.size(), agent);
  Case tests(map_of(agents, oids, true), "");
  Case values(map_of(agents, oids), "");
  const cgi_run::Outcome judged = view(tests);
  const cgi_run::Outcome shown = view(values);
  snmp_agent::stop_agent(&odd);
  const std::string alt = "<img border=\"0\" alt=\"" + agent + "\" src=\"";
  for (int n = 1; n <= 5; ++n) {
    const std::string at = "top:" + std::to_string(n) + "px;left:" + std::to_string(n) +
                           "px\">\n<a href=\"l.html\">";
    EXPECT_NE(judged.out.find(at + alt + "down.gif"), std::string::npos) << n << judged.out;
    EXPECT_NE(shown.out.find(at + "N/A</a>"), std::string::npos) << n << shown.out;
  }
  EXPECT_NE(shown.out.find("top:6px;left:6px\">\n<a href=\"l.html\">2135039823346 d 0 h 18 m</a>"),
            std::string::npos) << shown.out;
}

// A failing test of a display form names its value as the form shows it,
// in the check's long output and the wall's tooltip, though it compares
// the number whole (7.0000000000000009 for 0.07 of 1).
TEST(SharedAnswers, AFailingFormIsNamedAsItIsShown) {
  snmp_agent::Agent odd;
  odd.extra_config = "override .1.3.6.1.4.1.99999.7.6.0 octet_str \"0.07\"\n";
  ASSERT_TRUE(snmp_agent::start_agent(&odd));
  const std::string oid = "5 > " + std::string(snmp_agent::kTestSubtree) + ".7.6.0.pct1";
  const std::string agent = "127.0.0.1:" + std::to_string(odd.port);
  const std::string map = map_of({agent}, {oid}, true);
  Case classic(map, "");
  Case wall(map, "wall on\n");
  const cgi_run::Outcome checked = view(classic, {"--check", "m"});
  const cgi_run::Outcome page = view(wall);
  snmp_agent::stop_agent(&odd);
  EXPECT_EQ(checked.status, 2);
  EXPECT_NE(checked.out.find("got '7%'"), std::string::npos) << checked.out;
  EXPECT_NE(page.out.find("7% is not &lt; 5"), std::string::npos) << page.out;
  EXPECT_EQ(page.out.find("0000000"), std::string::npos) << page.out;
}

TEST(SharedAnswers, TheCheckSaysSinceWhenATestFails) {
  ASSERT_TRUE(g_agent_ok);
  const std::string sub = snmp_agent::kTestSubtree;
  const std::string map = map_of({relayed(), relayed()},
                                 {"1 = " + sub + ".1.1.0", "42 = " + sub + ".1.1.0"}, true);
  for (const auto& store : stores()) {
    SCOPED_TRACE(store.first);
    Case c(map, store.second);
    const cgi_run::Outcome first = view(c, {"--check", "m"});
    EXPECT_EQ(first.status, 2);
    const std::regex since(
        "^KORVADEX CRITICAL - 1 of 2 tests failing: 127.0.0.1:[0-9]+ 1.1.0 "
        "[^\\n]*\\n"
        "127.0.0.1:[0-9]+ 1.1.0: agent [^\\n]*\\n"
        "127.0.0.1:[0-9]+ 1.1.0: failing since 20[0-9][0-9]-[01][0-9]-[0-3][0-9] "
        "[0-2][0-9]:[0-5][0-9] UTC\\n$");
    EXPECT_TRUE(std::regex_search(first.out, since)) << first.out;
    sleep(1);
    // The time of the change stays while the result does.
    EXPECT_EQ(view(c, {"--check", "m"}).out.substr(first.out.find('\n')),
              first.out.substr(first.out.find('\n')));
  }
  // The wall screen's tooltip of a test says it too; the classic page
  // does not.
  for (const auto& store : stores()) {
    SCOPED_TRACE(store.first);
    Case wall(map, store.second + "wall on\n");
    const cgi_run::Outcome page = view(wall);
    const std::regex since_line("since: 20[0-9][0-9]-[01][0-9]-[0-3][0-9] "
                                "[0-2][0-9]:[0-5][0-9] UTC");
    EXPECT_TRUE(std::regex_search(page.out, since_line)) << page.out;
    Case classic(map, store.second);
    EXPECT_EQ(view(classic).out.find("since"), std::string::npos);
  }
  // Without a store no line says since when.
  Case plain(map, "");
  const cgi_run::Outcome o = view(plain, {"--check", "m"});
  EXPECT_EQ(o.out.find("failing since"), std::string::npos) << o.out;
}

TEST(SharedAnswers, TheWallSaysHowLongTheLibraryWaitedForASilentAgent) {
  ASSERT_GE(g_silent_fd, 0);
  // The views' library waits one second, not its defaults' six.
  const std::string map = map_of({silent()}, {".1.3.6.1.2.1.1.5.0"}, true);
  Case wall(map, "wall on\n");
  const cgi_run::Outcome o = view(wall);
  EXPECT_NE(o.out.find("title=\"down: no answer within 1 s (agent down, wrong "
                       "address or wrong community)\n"),
            std::string::npos) << o.out;
}

TEST(SharedAnswers, TheWallSaysWhyATestFailsFromTheStoreToo) {
  ASSERT_TRUE(g_agent_ok);
  const std::string sub = snmp_agent::kTestSubtree;
  const struct {
    std::string what, library, oid, reason;
  } cases[] = {
      {"SNMPv1 noSuchName", "defVersion 1\ndefCommunity public\n",
       sub + ".1.99.0", "no such object on the agent"},
      {"SNMPv3 with a wrong passphrase",
       "defVersion 3\ndefSecurityName " + std::string(snmp_agent::kV3User) +
           "\ndefSecurityLevel authPriv\ndefAuthType SHA\n"
           "defAuthPassphrase notthepassphrase\ndefPrivType AES\n"
           "defPrivPassphrase " + snmp_agent::kV3PrivPassphrase + "\n",
       sub + ".1.1.0", "SNMPv3 authentication failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The library's configuration of these views alone.
    const std::string conf = test_files::make_temp_dir();
    test_files::write_file(conf + "/snmp.conf", c.library + "retries 0\ntimeout 1\n");
    mkdir((conf + "/persist").c_str(), 0700);
    const std::string agent = "127.0.0.1:" + std::to_string(g_agent.port);
    const std::string map = "korvadex v1.1,\r\nsnmp1,," + c.oid +
                            ",up.gif,down.gif\r\n\r\nhome,home,W,,,\r\nhome," +
                            agent + ",S,1,1,1,,,,,public\r\n\r\n";
    const std::string title = "title=\"down: " + c.reason + "\n";
    for (const auto& store : stores()) {
      SCOPED_TRACE(store.first);
      Case wall(map, store.second + "share 30\nwall on\n");
      // The view that asks, then one that takes the failure from the store.
      for (int view_number = 1; view_number <= 2; ++view_number) {
        const cgi_run::Outcome o = cgi_run::run(launch_of(wall, {"m"}, conf));
        EXPECT_NE(o.out.find(title), std::string::npos) << view_number << o.out;
      }
    }
    test_files::remove_tree(conf);
  }
}

}  // namespace
