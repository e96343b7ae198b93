// The two engines behind store.h, each as free functions over a state of
// its own (one open store per process).  Only store.cc calls them; each
// answers in store::Status and leaves logging to report().
#ifndef KORVADEX_STATE_ENGINES_H_
#define KORVADEX_STATE_ENGINES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/store.h"

namespace sqlite_engine {

// Opens (creating when missing) the database in |dir|.  A file that is no
// database or is corrupt is moved aside under a name with ".broken-" and
// the time, and a new one is started (reported).  False with |why| when
// no database can be used.
bool open(const std::string& dir, std::string* why);
store::Status get(std::string_view key, int64_t now, std::string* value);
store::Status put(std::string_view key, std::string_view value, int64_t expires);
// Stores |value| under |key| until |expires| when the entry there has
// expired at |now|, or when it expires more than store::kClockSlackMs after
// |expires|: no claim since could have set it so late, so it was written
// before the machine's clock was set back (a mark of a view that died
// then would otherwise hold for as long as the clock went back).
store::Status claim(std::string_view key, std::string_view value, int64_t now,
                    int64_t expires);
store::Status release(std::string_view key);
// Stores |value| under |key| until |expires| only when the entry there holds
// |old| (expired or not): kHit when it did, kMiss when it holds another.
store::Status replace(std::string_view key, std::string_view old,
                      std::string_view value, int64_t expires);
// A transaction around several calls: writes once, reads one snapshot.
store::Status begin(bool write);
store::Status commit();
void close();

}  // namespace sqlite_engine

namespace redis_engine {

// Connects within store::kRedisTimeoutMs and selects the database.  False
// with |why| when Redis cannot be reached or refuses.
bool open(const store::Place& place, std::string* why);
store::Status get(std::string_view key, std::string* value);
store::Status put(std::string_view key, std::string_view value, int64_t ttl_ms);
store::Status claim(std::string_view key, std::string_view value, int64_t ttl_ms);
store::Status release(std::string_view key);
// Sets |key| to |value| for |ttl_ms| only when it holds |old|, in one step
// of the server (a script): kHit when it did, kMiss when it holds another.
store::Status replace(std::string_view key, std::string_view old,
                      std::string_view value, int64_t ttl_ms);
store::Status get_many(const std::vector<std::string>& keys,
                       std::vector<std::string>* values, std::vector<bool>* found);
store::Status put_many(const std::vector<std::pair<std::string, std::string>>& entries,
                       int64_t ttl_ms, const std::vector<std::string>& removals);
// SET NX of every mark, then MGET of |keys|, in one round trip.
store::Status claim_many(const std::vector<std::string>& marks, std::string_view value,
                         int64_t ttl_ms, std::vector<store::Status>* held,
                         const std::vector<std::string>& keys,
                         std::vector<std::string>* values, std::vector<bool>* found);
// Why the last call answered kDown.
std::string last_error();
void close();

}  // namespace redis_engine

#endif  // KORVADEX_STATE_ENGINES_H_
