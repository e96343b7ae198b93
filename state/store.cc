// The state store's one interface over its two engines.
#include "state/store.h"

#include <endian.h>
#include <sys/random.h>
#include <sys/time.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "common/str.h"
#include "state/engines.h"

namespace store {

namespace {

constexpr std::string_view kRedisScheme = "redis://";
constexpr std::string_view kUnixScheme = "unix:";
constexpr std::string_view kUnixDbMark = "?db=";
// The entry that holds the hashing secret, under a key of its own.
constexpr const char kSecretKey[] = "secret";
// The secret stays for ten years; a lost secret costs one window of answers.
constexpr int64_t kSecretMs = int64_t{10} * 365 * 24 * 3600 * 1000;
// The secret's length in bytes (two SipHash keys of 128 bits each).
constexpr size_t kSecretBytes = 32;
// Highest Redis database number a setting may name (Redis's default has 16;
// larger configurations exist, so only absurd numbers are refused).
constexpr int kMaxRedisDb = 1 << 20;
constexpr int kMaxPort = 65535;

enum OpenState { kClosed, kOpen, kFailed };

Place g_place;
OpenState g_state = kClosed;
bool g_reported = false;
uint64_t g_secret[4] = {0, 0, 0, 0};

// Reads a whole decimal number of |text| into |out| up to |max|.
bool read_number(std::string_view text, int max, int* out) {
  if (text.empty() || text.size() > 9) return false;
  int n = 0;
  for (char c : text) {
    if (!str::is_digit(c)) return false;
    n = n * 10 + (c - '0');
  }
  if (n > max) return false;
  *out = n;
  return true;
}

uint64_t rotate(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(uint64_t* v) {
  v[0] += v[1]; v[1] = rotate(v[1], 13); v[1] ^= v[0]; v[0] = rotate(v[0], 32);
  v[2] += v[3]; v[3] = rotate(v[3], 16); v[3] ^= v[2];
  v[0] += v[3]; v[3] = rotate(v[3], 21); v[3] ^= v[0];
  v[2] += v[1]; v[1] = rotate(v[1], 17); v[1] ^= v[2]; v[2] = rotate(v[2], 32);
}

std::string hex(const void* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < length; ++i) {
    out.push_back(kDigits[p[i] >> 4]);
    out.push_back(kDigits[p[i] & 15]);
  }
  return out;
}

// Reads the secret of |text| (hexadecimal digits) into g_secret.
bool take_secret(std::string_view text) {
  if (text.size() != kSecretBytes * 2) return false;
  unsigned char bytes[kSecretBytes];
  for (size_t i = 0; i < kSecretBytes; ++i) {
    int byte = 0;
    for (size_t j = 0; j < 2; ++j) {
      const char c = text[2 * i + j];
      int digit;
      if (str::is_digit(c)) {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else {
        return false;
      }
      byte = byte * 16 + digit;
    }
    bytes[i] = static_cast<unsigned char>(byte);
  }
  std::memcpy(g_secret, bytes, sizeof g_secret);
  return true;
}

Status engine_get(std::string_view key, std::string* value) {
  if (g_place.engine == kEngineSqlite) return sqlite_engine::get(key, now_ms(), value);
  return redis_engine::get(key, value);
}

Status engine_claim(std::string_view key, std::string_view value, int64_t ttl_ms) {
  if (g_place.engine == kEngineSqlite) {
    const int64_t now = now_ms();
    return sqlite_engine::claim(key, value, now, now + ttl_ms);
  }
  return redis_engine::claim(key, value, ttl_ms);
}

// After an engine call: a Redis that went down is reported.
Status checked(Status status) {
  if (status == kDown) {
    if (g_place.engine == kEngineRedis) report(redis_engine::last_error());
    g_state = kFailed;
  }
  return status;
}

// A new secret as hexadecimal digits into |text|; false with |why| when
// the system gives no random bytes.
bool new_secret(std::string* text, std::string* why) {
  unsigned char bytes[kSecretBytes];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    *why = "no random bytes for the secret";
    return false;
  }
  *text = hex(bytes, sizeof bytes);
  return true;
}

// Reads the hashing secret, making one when the store has none, and a new
// one in place of a damaged one: the store is a cache, so a new secret
// only orphans the entries under the old one, which expire by themselves.
bool load_secret(std::string* why) {
  std::string text;
  Status status = engine_get(kSecretKey, &text);
  if (status == kMiss) {
    std::string fresh;
    if (!new_secret(&fresh, why)) return false;
    // Another process may make it at the same time: the first one stays.
    status = engine_claim(kSecretKey, fresh, kSecretMs);
    if (status != kDown) status = engine_get(kSecretKey, &text);
  } else if (status == kHit && !take_secret(text)) {
    std::string fresh;
    if (!new_secret(&fresh, why)) return false;
    // Another process may find the damage at the same time: the first
    // replaces it, and the others read its secret.
    status = g_place.engine == kEngineSqlite
                 ? sqlite_engine::replace(kSecretKey, text, fresh, now_ms() + kSecretMs)
                 : redis_engine::replace(kSecretKey, text, fresh, kSecretMs);
    if (status == kHit) {
      report("the stored secret was damaged: a new one replaces it, and the "
             "entries kept under the old one expire by themselves");
    }
    if (status != kDown) status = engine_get(kSecretKey, &text);
  }
  if (status == kHit && take_secret(text)) return true;
  if (status == kDown) {
    *why = g_place.engine == kEngineRedis ? redis_engine::last_error()
                                          : "the secret cannot be read";
  } else {
    *why = "the stored secret is damaged";
  }
  return false;
}

// Opens the store at the first call; false when it cannot be used.
bool ready() {
  if (g_state == kOpen) return true;
  if (g_state == kFailed || g_place.engine == kEngineNone) return false;
  std::string why;
  bool opened = g_place.engine == kEngineSqlite
                    ? sqlite_engine::open(g_place.dir, &why)
                    : redis_engine::open(g_place, &why);
  if (opened && !load_secret(&why)) opened = false;
  if (!opened) {
    report(why + "; answers are asked live");
    g_state = kFailed;
    return false;
  }
  g_state = kOpen;
  return true;
}

}  // namespace

void report(const std::string& what) {
  if (g_reported) return;
  g_reported = true;
  std::fprintf(stderr, "korvadex: state store: %s\n", what.c_str());
  std::fflush(stderr);
}

bool parse_place(std::string_view statedir, std::string_view state,
                 Place* place, std::string* error) {
  *place = Place();
  if (state.empty()) {
    if (!statedir.empty()) {
      place->engine = kEngineSqlite;
      place->dir = std::string(statedir);
    }
    return true;
  }
  Place out;
  out.engine = kEngineRedis;
  if (str::starts_with(state, kRedisScheme)) {
    std::string_view rest = state.substr(kRedisScheme.size());
    const size_t slash = rest.find('/');
    if (slash != std::string_view::npos) {
      if (!read_number(rest.substr(slash + 1), kMaxRedisDb, &out.db)) {
        *error = "the database of 'state' is no number";
        return false;
      }
      rest = rest.substr(0, slash);
    }
    // An IPv6 address comes in brackets: [::1]:6379.
    size_t colon = rest.rfind(':');
    if (!rest.empty() && rest[0] == '[') {
      const size_t close = rest.find(']');
      if (close == std::string_view::npos) {
        *error = "'state' has an unclosed [";
        return false;
      }
      out.host = std::string(rest.substr(1, close - 1));
      colon = close + 1 < rest.size() && rest[close + 1] == ':' ? close + 1
                                                                : std::string_view::npos;
    } else {
      out.host = std::string(rest.substr(0, colon));
    }
    if (colon != std::string_view::npos &&
        (!read_number(rest.substr(colon + 1), kMaxPort, &out.port) || out.port == 0)) {
      *error = "the port of 'state' is no port";
      return false;
    }
    if (out.host.empty()) {
      *error = "'state' names no host";
      return false;
    }
  } else if (str::starts_with(state, kUnixScheme)) {
    std::string_view path = state.substr(kUnixScheme.size());
    const size_t mark = path.find(kUnixDbMark);
    if (mark != std::string_view::npos) {
      if (!read_number(path.substr(mark + kUnixDbMark.size()), kMaxRedisDb, &out.db)) {
        *error = "the database of 'state' is no number";
        return false;
      }
      path = path.substr(0, mark);
    }
    if (path.empty() || path[0] != '/') {
      *error = "'state unix:' needs an absolute socket path";
      return false;
    }
    out.socket = std::string(path);
  } else {
    *error = "'state' is neither redis://HOST:PORT/DB nor unix:/PATH";
    return false;
  }
  *place = out;
  return true;
}

void configure(const Place& place) {
  close();
  g_place = place;
  g_reported = false;
}

bool configured() { return g_place.engine != kEngineNone; }

Status get(std::string_view key, std::string* value) {
  if (!ready()) return kDown;
  return checked(engine_get(key, value));
}

Status put(std::string_view key, std::string_view value, int64_t ttl_ms) {
  if (!ready()) return kDown;
  if (value.size() > kMaxValueLength) return kMiss;
  if (ttl_ms < 1) ttl_ms = 1;
  if (g_place.engine == kEngineSqlite) {
    return checked(sqlite_engine::put(key, value, now_ms() + ttl_ms));
  }
  return checked(redis_engine::put(key, value, ttl_ms));
}

Status claim(std::string_view key, std::string_view value, int64_t ttl_ms) {
  if (!ready()) return kDown;
  if (ttl_ms < 1) ttl_ms = 1;
  return checked(engine_claim(key, value, ttl_ms));
}

Status release(std::string_view key) {
  if (!ready()) return kDown;
  if (g_place.engine == kEngineSqlite) return checked(sqlite_engine::release(key));
  return checked(redis_engine::release(key));
}

namespace {

// Reads |keys| as at |now| within the SQLite transaction begun; kDown when
// the store failed on the way.
Status read_begun(const std::vector<std::string>& keys, int64_t now,
                  std::vector<std::string>* values, std::vector<bool>* found) {
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string value;
    const Status status = checked(sqlite_engine::get(keys[i], now, &value));
    if (status == kDown) return kDown;
    if (status == kHit) {
      (*values)[i] = std::move(value);
      (*found)[i] = true;
    }
  }
  return kHit;
}

}  // namespace

Status get_many(const std::vector<std::string>& keys,
                std::vector<std::string>* values, std::vector<bool>* found) {
  values->assign(keys.size(), std::string());
  found->assign(keys.size(), false);
  if (!ready()) return kDown;
  if (g_place.engine == kEngineRedis) {
    return checked(redis_engine::get_many(keys, values, found));
  }
  // One read transaction: one snapshot, one lock.
  if (checked(sqlite_engine::begin(false)) == kDown) return kDown;
  if (read_begun(keys, now_ms(), values, found) == kDown) return kDown;
  return checked(sqlite_engine::commit()) == kDown ? kDown : kHit;
}

Status put_many(const std::vector<std::pair<std::string, std::string>>& entries,
                int64_t ttl_ms, const std::vector<std::string>& removals) {
  if (!ready()) return kDown;
  if (entries.empty() && removals.empty()) return kHit;
  if (ttl_ms < 1) ttl_ms = 1;
  if (g_place.engine == kEngineRedis) {
    return checked(redis_engine::put_many(entries, ttl_ms, removals));
  }
  // One write transaction: one lock and one commit for all.
  if (checked(sqlite_engine::begin(true)) == kDown) return kDown;
  const int64_t expires = now_ms() + ttl_ms;
  for (const auto& entry : entries) {
    if (entry.second.size() > kMaxValueLength) continue;
    if (checked(sqlite_engine::put(entry.first, entry.second, expires)) == kDown) {
      return kDown;
    }
  }
  for (const std::string& key : removals) {
    if (checked(sqlite_engine::release(key)) == kDown) return kDown;
  }
  return checked(sqlite_engine::commit());
}

Status claim_many(const std::vector<std::string>& marks, std::string_view value,
                  int64_t ttl_ms, std::vector<Status>* held,
                  const std::vector<std::string>& keys,
                  std::vector<std::string>* values, std::vector<bool>* found) {
  held->assign(marks.size(), kDown);
  values->assign(keys.size(), std::string());
  found->assign(keys.size(), false);
  if (!ready()) return kDown;
  if (ttl_ms < 1) ttl_ms = 1;
  Status status;
  if (g_place.engine == kEngineRedis) {
    status = checked(redis_engine::claim_many(marks, value, ttl_ms, held, keys, values,
                                              found));
  } else {
    // One write transaction: a holder's answers and the end of its mark
    // are written in one, so a mark found free comes with its answers.
    status = checked(sqlite_engine::begin(true));
    const int64_t now = now_ms();
    for (size_t i = 0; i < marks.size() && status != kDown; ++i) {
      status = checked(sqlite_engine::claim(marks[i], value, now, now + ttl_ms));
      (*held)[i] = status;
    }
    if (status != kDown) status = read_begun(keys, now, values, found);
    if (status != kDown) status = checked(sqlite_engine::commit());
  }
  if (status == kDown) {
    held->assign(marks.size(), kDown);
    values->assign(keys.size(), std::string());
    found->assign(keys.size(), false);
    return kDown;
  }
  return kHit;
}

uint64_t siphash(uint64_t k0, uint64_t k1, std::string_view data) {
  uint64_t v[4] = {k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL,
                   k0 ^ 0x6c7967656e657261ULL, k1 ^ 0x7465646279746573ULL};
  const size_t whole = data.size() / 8 * 8;
  for (size_t i = 0; i < whole; i += 8) {
    // The word's bytes in little-endian order, as SipHash reads them.
    uint64_t m;
    std::memcpy(&m, data.data() + i, sizeof m);
    m = le64toh(m);
    v[3] ^= m;
    sip_round(v);
    sip_round(v);
    v[0] ^= m;
  }
  uint64_t last = static_cast<uint64_t>(data.size() & 0xff) << 56;
  for (size_t j = 0; j < data.size() - whole; ++j) {
    last |= static_cast<uint64_t>(static_cast<unsigned char>(data[whole + j])) << (8 * j);
  }
  v[3] ^= last;
  sip_round(v);
  sip_round(v);
  v[0] ^= last;
  v[2] ^= 0xff;
  for (int i = 0; i < 4; ++i) sip_round(v);
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

std::string key(char kind, std::initializer_list<std::string_view> parts) {
  if (!ready()) return std::string();
  // A page forms a key per question: the text hashed is formed in place.
  static std::string data;
  data.assign(1, kind);
  for (std::string_view part : parts) {
    char digits[24];
    const auto length = std::to_chars(digits, digits + sizeof digits, part.size());
    data.append(digits, length.ptr);
    data.push_back(':');
    data.append(part);
  }
  const uint64_t halves[2] = {siphash(g_secret[0], g_secret[1], data),
                              siphash(g_secret[2], g_secret[3], data)};
  return hex(halves, sizeof halves);
}

namespace {

// Reads the stored record |stored| of a result (see note_result()) and
// decides, for |result| seen at |now|, since when it holds and whether the
// record must be written again (|record| then gets its text).
int64_t next_record(std::string_view stored, bool found, std::string_view result,
                    int64_t now, std::string* record) {
  // An entry is "SINCE WRITTEN RESULT": when the result began, when the
  // entry was last written (both in seconds), the result.  It is written
  // again when the result changes or once a day, so a result that holds
  // for months keeps its entry alive without a write per view.
  int64_t since = 0, written = 0;
  bool same = false;
  if (found) {
    size_t i = 0;
    int64_t* fields[2] = {&since, &written};
    bool sound = true;
    for (int64_t* field : fields) {
      const size_t start = i;
      while (i < stored.size() && i - start < 18 && str::is_digit(stored[i])) {
        *field = *field * 10 + (stored[i] - '0');
        ++i;
      }
      if (i == start || i >= stored.size() || stored[i] != ' ') {
        sound = false;
        break;
      }
      ++i;
    }
    same = sound && stored.substr(i) == result && since <= now && written <= now;
  }
  if (!same) {
    since = now;
    written = 0;
  }
  record->clear();
  if (!same || now - written >= kResultRewriteSeconds) {
    *record = std::to_string(since) + " " + std::to_string(now) + " " +
              std::string(result);
  }
  return since;
}

}  // namespace

int64_t note_result(std::string_view subject, std::string_view result,
                    int64_t now) {
  std::string stored;
  const Status status = get(subject, &stored);
  if (status == kDown) return 0;
  std::string record;
  const int64_t since = next_record(stored, status == kHit, result, now, &record);
  if (!record.empty()) put(subject, record, kResultMemorySeconds * 1000);
  return since;
}

void note_results(const std::vector<std::pair<std::string, std::string>>& seen,
                  int64_t now, std::vector<int64_t>* since) {
  since->assign(seen.size(), 0);
  if (seen.empty()) return;
  std::vector<std::string> keys;
  for (const auto& one : seen) keys.push_back(one.first);
  std::vector<std::string> values;
  std::vector<bool> found;
  if (get_many(keys, &values, &found) != kHit) return;
  std::vector<std::pair<std::string, std::string>> records;
  for (size_t i = 0; i < seen.size(); ++i) {
    std::string record;
    (*since)[i] = next_record(values[i], found[i], seen[i].second, now, &record);
    if (!record.empty()) records.emplace_back(seen[i].first, record);
  }
  put_many(records, kResultMemorySeconds * 1000);
}

int64_t now_ms() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

void close() {
  sqlite_engine::close();
  redis_engine::close();
  g_state = kClosed;
}

}  // namespace store
