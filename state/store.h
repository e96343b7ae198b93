// The state store: a small cache shared by every viewer process (and, with
// Redis, every web server), never the truth.  Losing it loses a few
// seconds of answers and the history of results, nothing an operator made.
//
// One narrow interface, two engines chosen by the installation's settings:
//   statedir DIR                 SQLite, one file DIR/state.sqlite (WAL)
//   state redis://HOST:PORT/DB   Redis over TCP (PORT 6379, DB 0 if absent)
//   state unix:/PATH[?db=N]      Redis over a unix socket
// ("state" wins when both are set).  Without either nothing is stored.
//
// The store is opened at the first call that needs it, never at start-up,
// so a page without SNMP questions does not pay for it.  Every call is
// bounded in time (a busy time-out, a connect and command time-out), and
// none fails the page: a store that cannot be used answers kDown, and one
// line saying why goes to the error stream (the web server's error log)
// once per process.  Entries expire by themselves; keys are formed by
// key() and never hold what they were formed from in clear.
#ifndef KORVADEX_STATE_STORE_H_
#define KORVADEX_STATE_STORE_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace store {

// The SQLite database's file name in the state folder.
constexpr const char kDatabaseName[] = "state.sqlite";
// How long SQLite waits for another process's write lock: an SQLite write
// takes well under a millisecond, so a lock held longer than this is stuck
// and the view goes on without the store rather than wait.
constexpr int kBusyTimeoutMs = 250;
// Redis connect time-out: a Redis on the network accepts in well under a
// millisecond; one that takes longer is treated as down before an SNMP
// time-out (a second) could be lost to it.
constexpr int kRedisTimeoutMs = 100;
// Redis command time-out: longer than the connect time-out, since a busy
// web server may not run the view for a while between a command and its
// answer, and still a quarter of an SNMP time-out.
constexpr int kRedisCommandTimeoutMs = 250;
// Redis's own port when the address names none.
constexpr int kRedisDefaultPort = 6379;
// The prefix of every key in Redis, so a shared Redis can tell ours apart.
constexpr const char kRedisKeyPrefix[] = "korvadex:";
// A key of key() is this many hexadecimal digits (128 bits of SipHash).
constexpr size_t kKeyLength = 32;
// Every stored value is at most this long; a longer value is not stored.
constexpr size_t kMaxValueLength = 4096;

enum Engine { kEngineNone = 0, kEngineSqlite, kEngineRedis };

// Where the store lives, read from the settings by parse_place().
struct Place {
  Engine engine = kEngineNone;
  std::string dir;     // SQLite: the state folder
  std::string host;    // Redis over TCP
  int port = kRedisDefaultPort;
  std::string socket;  // Redis over a unix socket (host empty)
  int db = 0;          // Redis database number
};

// Reads the place from the settings' "statedir" and "state" values (empty
// when absent).  Returns false with |error| set when "state" is given but
// is no address of the forms above; |place| is then kEngineNone.
bool parse_place(std::string_view statedir, std::string_view state,
                 Place* place, std::string* error);

// Sets where the store lives; nothing is opened until it is used.  A
// place of kEngineNone switches the store off.  Closes a store open before
// and allows one more line to the error stream.
void configure(const Place& place);

// True when a store is configured (it may still turn out to be down).
bool configured();

// Outcomes of the calls below.
enum Status {
  kHit = 0,   // found (get), done (put, release), held (claim)
  kMiss = 1,  // not found or expired (get), held by another (claim)
  kDown = 2,  // no store configured, or it cannot be used now
};

// The value stored under |key|, unless it has expired.
Status get(std::string_view key, std::string* value);

// Stores |value| under |key| for |ttl_ms| milliseconds (at least 1).
Status put(std::string_view key, std::string_view value, int64_t ttl_ms);

// The in-flight mark of single flight: stores |value| under |key| for
// |ttl_ms| only when no unexpired entry is there.  kHit: this caller holds
// the mark now; kMiss: another holds it.  With SQLite, whose entries keep
// their expiry as a time of the clock, an entry that expires more than
// |ttl_ms| and kClockSlackMs from now was claimed before the clock was set
// back, and is taken as expired: the views of one installation claim a
// key for the same time.
Status claim(std::string_view key, std::string_view value, int64_t ttl_ms);
// How much later than a claim made now an SQLite entry may expire and
// still be taken as one claimed since: the claimer read the clock before
// it waited for the write lock (at most kBusyTimeoutMs), and another
// process may have claimed the key meanwhile.
constexpr int64_t kClockSlackMs = 1000;

// Removes |key| (the end of an in-flight mark).
Status release(std::string_view key);

// The values of |keys| at once (one transaction, one Redis round trip):
// |values| and |found| get one entry per key.  kHit when the store
// answered (whatever it found), kDown when it cannot be used.
Status get_many(const std::vector<std::string>& keys,
                std::vector<std::string>* values, std::vector<bool>* found);

// Stores every (key, value) of |entries| for |ttl_ms| and removes every key
// of |removals|, at once (one transaction, one Redis round trip).
Status put_many(const std::vector<std::pair<std::string, std::string>>& entries,
                int64_t ttl_ms, const std::vector<std::string>& removals = {});

// Claims each mark of |marks| as claim() does (|held| gets kHit or kMiss
// for each), then reads |keys| as get_many() does, at once: one write
// transaction, one Redis round trip.  A holder that put its answers and
// ended its mark before this call is seen in |values|.  kHit when the
// store answered, kDown (every |held| kDown) when it cannot be used.
Status claim_many(const std::vector<std::string>& marks, std::string_view value,
                  int64_t ttl_ms, std::vector<Status>* held,
                  const std::vector<std::string>& keys,
                  std::vector<std::string>* values, std::vector<bool>* found);

// The key of |parts|: a keyed hash (SipHash-2-4, 128 bits, as hexadecimal
// digits) under a secret kept in the store itself, after a one-letter
// |kind| that keeps kinds of entries apart.  Parts are length-prefixed, so
// ("ab", "c") and ("a", "bc") differ.  Empty when the store is down.
std::string key(char kind, std::initializer_list<std::string_view> parts);

// Records that the result |result| is seen now (|now| in seconds since the
// epoch) for the subject of |key| and returns since when the subject has
// had that result: |now| when it changed (or was never seen), the earlier
// time when it is unchanged.  0 when the store is down.  The record lasts
// kResultMemorySeconds after it was last seen.
int64_t note_result(std::string_view key, std::string_view result,
                    int64_t now);
// note_result() for each (key, result) of |seen| at once: one read of all
// the records and one write of those that change (one transaction each,
// or one Redis round trip each); |since| gets one time per entry, all 0
// when the store is down.
void note_results(const std::vector<std::pair<std::string, std::string>>& seen,
                  int64_t now, std::vector<int64_t>* since);
// A result nobody has looked at for this long is forgotten: a month covers
// a holiday of the whole NOC.
constexpr int64_t kResultMemorySeconds = 31 * 24 * 3600;
// An unchanged result's record is written again after this long, so that
// it does not expire while the result holds.
constexpr int64_t kResultRewriteSeconds = 24 * 3600;

// The clock the store's expiry and the answers use: milliseconds since the
// epoch.
int64_t now_ms();

// SipHash-2-4 of |data| under the 128-bit key |k0|, |k1| (exposed for the
// tests' reference vectors).
uint64_t siphash(uint64_t k0, uint64_t k1, std::string_view data);

// Writes one line "korvadex: state store: |what|" to the error stream,
// once per configure() (later calls write nothing): a store that is down
// says so once, not once per question.
void report(const std::string& what);

// Closes the store (the program's end; tests between cases).
void close();

}  // namespace store

#endif  // KORVADEX_STATE_STORE_H_
