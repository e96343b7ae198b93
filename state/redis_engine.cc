// The Redis engine: GET, SET with PX (expiry) and NX (in-flight marks), DEL,
// each command bounded by the connect and command time-out.  The first
// error of any kind (refused, timed out, an answer that is no Redis reply)
// ends the connection for the rest of the process.
//
// Every call forms its commands in Redis's protocol itself and sends them
// together before it reads the first reply: one round trip per call, and
// no formatting by the library per command.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstring>
#include <string>

#include "common/str.h"
#include "state/engines.h"
#include "state/libraries.h"

namespace redis_engine {

namespace {

// How long a host name of the setting may take to look up: a name server
// that answers does so within milliseconds; one that is silent would keep
// each view waiting as long as the resolver does (seconds per attempt).
constexpr int kLookupTimeoutMs = 250;

// Sets KEYS[1] to ARGV[2] for ARGV[3] ms when it holds ARGV[1]: the reply
// is SET's status then, and nil otherwise.
constexpr const char kReplaceScript[] =
    "if redis.call('GET', KEYS[1]) == ARGV[1] then"
    " return redis.call('SET', KEYS[1], ARGV[2], 'PX', ARGV[3]) end"
    " return false";

const libraries::Hiredis* g_lib = nullptr;  // set by open()
redisContext* g_context = nullptr;
std::string g_where;  // "Redis at HOST:PORT", for every message
std::string g_error;
std::string g_out;    // commands formed and not yet sent
// When the replies of the call under way must all be in (store::now_ms()):
// the socket's time-out bounds each read, not a reply that a server sends a
// byte at a time.
int64_t g_deadline = 0;
// The reply of open()'s first command (PING, or SELECT of the database)
// is read with the first call's replies: it costs no round trip of its own.
bool g_greeting_owed = false;

struct timeval time_out(int ms) {
  struct timeval tv;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return tv;
}

// Drops the connection after |why|; every later call answers kDown.
store::Status down(const std::string& why) {
  g_error = g_where + ": " + why;
  if (g_context != nullptr) g_lib->free(g_context);
  g_context = nullptr;
  g_greeting_owed = false;
  return store::kDown;
}

// Adds one bulk string, |prefix| then |text|, to the commands being formed.
void form_bulk(std::string_view prefix, std::string_view text) {
  g_out += '$';
  g_out += std::to_string(prefix.size() + text.size());
  g_out += "\r\n";
  g_out.append(prefix);
  g_out.append(text);
  g_out += "\r\n";
}

// Starts a command of |count| parts.
void form_command(size_t count) {
  g_out += '*';
  g_out += std::to_string(count);
  g_out += "\r\n";
}

// Adds the command of |parts| (none a key).
void form(std::initializer_list<std::string_view> parts) {
  form_command(parts.size());
  for (std::string_view part : parts) form_bulk("", part);
}

// Adds a key, with the prefix that tells our keys apart.
void form_key(std::string_view key) { form_bulk(store::kRedisKeyPrefix, key); }

// Adds SET of |key| to |value| expiring after |ttl| milliseconds; with
// |only_new| (NX) it sets only a key that is not there.
void form_set(std::string_view key, std::string_view value, std::string_view ttl,
              bool only_new) {
  form_command(only_new ? 6 : 5);
  form_bulk("", "SET");
  form_key(key);
  form_bulk("", value);
  if (only_new) form_bulk("", "NX");
  form_bulk("", "PX");
  form_bulk("", ttl);
}

// Adds a command of |verb| on one key (GET, DEL).
void form_on_key(std::string_view verb, std::string_view key) {
  form_command(2);
  form_bulk("", verb);
  form_key(key);
}

// Hands the commands formed to the library and starts the call's time;
// false (and the connection dropped) when it cannot take them.
bool send_formed() {
  g_deadline = store::now_ms() + store::kRedisCommandTimeoutMs;
  const bool taken = g_lib->append_formatted_command(g_context, g_out.data(),
                                                     g_out.size()) == REDIS_OK;
  g_out.clear();
  if (!taken) down("cannot send a command");
  return taken;
}

// Sets the socket's time-out to what is left of the call's; false when
// nothing is left.
bool time_left() {
  const int64_t left = g_deadline - store::now_ms();
  return left > 0 && g_lib->set_timeout(g_context, time_out(static_cast<int>(left))) ==
                         REDIS_OK;
}

// Sends the commands handed over and reads until a whole reply is in, as
// redisGetReply does, within the call's time; REDIS_ERR with the
// context's error, or with |*late| set when the time ran out.
int bounded_reply(void** raw, bool* late) {
  *late = false;
  if (g_lib->reply_from_reader(g_context, raw) != REDIS_OK) return REDIS_ERR;
  int written = 0;
  while (*raw == nullptr && !written) {
    *late = !time_left();
    if (*late) return REDIS_ERR;
    if (g_lib->buffer_write(g_context, &written) != REDIS_OK) return REDIS_ERR;
  }
  while (*raw == nullptr) {
    *late = !time_left();
    if (*late) return REDIS_ERR;
    if (g_lib->buffer_read(g_context) != REDIS_OK) return REDIS_ERR;
    if (g_lib->reply_from_reader(g_context, raw) != REDIS_OK) return REDIS_ERR;
  }
  return REDIS_OK;
}

// The next reply; nullptr (and the connection dropped) when none comes
// within the call's time or when the reply of open()'s greeting is no
// Redis status.
redisReply* next_reply() {
  for (;;) {
    void* raw = nullptr;
    bool late = false;
    if (bounded_reply(&raw, &late) != REDIS_OK || raw == nullptr) {
      down(late ? str::format("no whole answer within %d ms",
                              store::kRedisCommandTimeoutMs)
                : g_context->errstr[0] != '\0' ? g_context->errstr
                                                : "no answer");
      return nullptr;
    }
    auto* reply = static_cast<redisReply*>(raw);
    if (!g_greeting_owed) return reply;
    g_greeting_owed = false;
    const bool sound = reply->type == REDIS_REPLY_STATUS;
    const std::string refusal =
        reply->type == REDIS_REPLY_ERROR ? std::string(reply->str, reply->len) : "";
    g_lib->free_reply_object(reply);
    if (!sound) {
      down(refusal.empty() ? "an answer that is no Redis status"
                           : "Redis answered: " + refusal);
      return nullptr;
    }
  }
}

// Sends what is formed and reads the one reply it owes; nullptr (and the
// connection dropped) on an error of the connection or a reply of an error.
redisReply* run_formed() {
  if (!send_formed()) return nullptr;
  redisReply* reply = next_reply();
  if (reply == nullptr) return nullptr;
  if (reply->type == REDIS_REPLY_ERROR) {
    down(std::string("Redis answered: ") + std::string(reply->str, reply->len));
    g_lib->free_reply_object(reply);
    return nullptr;
  }
  return reply;
}

// Adds MGET of |keys|.
void form_mget(const std::vector<std::string>& keys) {
  form_command(keys.size() + 1);
  form_bulk("", "MGET");
  for (const std::string& key : keys) form_key(key);
}

// Reads the reply of form_mget(|keys|) into |values| and |found|.
store::Status take_mget(const std::vector<std::string>& keys,
                        std::vector<std::string>* values, std::vector<bool>* found) {
  redisReply* reply = next_reply();
  if (reply == nullptr) return store::kDown;
  store::Status status = store::kHit;
  if (reply->type != REDIS_REPLY_ARRAY || reply->elements != keys.size()) {
    status = down("MGET answered with no list of its keys");
  } else {
    for (size_t i = 0; i < keys.size(); ++i) {
      const redisReply* item = reply->element[i];
      if (item->type == REDIS_REPLY_STRING) {
        (*values)[i].assign(item->str, item->len);
        (*found)[i] = true;
      }
    }
  }
  g_lib->free_reply_object(reply);
  return status;
}

// One lookup of the Redis host per process.  The resolver's thread may
// outlive the wait for it, so what it reads and writes stays for the
// process's life.
struct Lookup {
  struct addrinfo hints;
  struct gaicb request;
  std::string name;
};

// Sets |address| to the address of |host| to connect to: |host| itself
// when it is an address in numbers or has no IPv4 address, else the first
// IPv4 address the resolver gives within kLookupTimeoutMs.  False with
// |why| when the resolver gives no answer in time or cannot be reached.
bool address_of(const std::string& host, std::string* address, std::string* why) {
  unsigned char numbers[sizeof(struct in6_addr)];
  *address = host;
  if (inet_pton(AF_INET, host.c_str(), numbers) == 1 ||
      inet_pton(AF_INET6, host.c_str(), numbers) == 1) {
    return true;
  }
  static Lookup* lookup = nullptr;
  if (lookup != nullptr) {
    // A second opening in one process (tests): the first lookup's name.
    if (gai_error(&lookup->request) == EAI_INPROGRESS) {
      *why = "the name of the Redis host is still being looked up";
      return false;
    }
    if (lookup->request.ar_result != nullptr) freeaddrinfo(lookup->request.ar_result);
  } else {
    lookup = new Lookup;
  }
  std::memset(&lookup->hints, 0, sizeof lookup->hints);
  std::memset(&lookup->request, 0, sizeof lookup->request);
  // What hiredis asks first (IPv4), so the address is the one it takes.
  lookup->hints.ai_family = AF_INET;
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->name = host;
  lookup->request.ar_name = lookup->name.c_str();
  lookup->request.ar_request = &lookup->hints;
  struct gaicb* list[] = {&lookup->request};
  // When the C library cannot start it, hiredis looks the name up itself.
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) return true;
  const int64_t deadline = store::now_ms() + kLookupTimeoutMs;
  int code;
  while ((code = gai_error(&lookup->request)) == EAI_INPROGRESS) {
    const int64_t left = deadline - store::now_ms();
    if (left <= 0) {
      *why = str::format("no address for %s within %d ms", host.c_str(), kLookupTimeoutMs);
      return false;
    }
    const struct timespec wait = {static_cast<time_t>(left / 1000),
                                  static_cast<long>(left % 1000) * 1000000};
    gai_suspend(list, 1, &wait);  // ends early on its end or a signal
  }
  // The resolver unreachable: hiredis would wait as long again.
  if (code == EAI_AGAIN) {
    *why = str::format("%s: %s", host.c_str(), gai_strerror(code));
    return false;
  }
  // No IPv4 address: hiredis looks for an IPv6 one itself, as it did.
  const struct addrinfo* found = lookup->request.ar_result;
  if (code != 0 || found == nullptr) return true;
  char text[INET_ADDRSTRLEN] = "";
  const auto* at = reinterpret_cast<const struct sockaddr_in*>(found->ai_addr);
  if (found->ai_family == AF_INET &&
      inet_ntop(AF_INET, &at->sin_addr, text, sizeof text) != nullptr) {
    *address = text;
  }
  return true;
}

}  // namespace

bool open(const store::Place& place, std::string* why) {
  close();
  g_error.clear();
  g_lib = libraries::hiredis(why);
  if (g_lib == nullptr) return false;
  g_where = place.socket.empty()
                ? str::format("Redis at %s:%d", place.host.c_str(), place.port)
                : "Redis at " + place.socket;
  if (!place.socket.empty()) {
    g_context = g_lib->connect_unix_with_timeout(place.socket.c_str(),
                                                 time_out(store::kRedisTimeoutMs));
  } else {
    std::string address, lookup_why;
    if (!address_of(place.host, &address, &lookup_why)) {
      down(lookup_why);
      *why = g_error;
      return false;
    }
    g_context = g_lib->connect_with_timeout(address.c_str(), place.port,
                                            time_out(store::kRedisTimeoutMs));
  }
  if (g_context == nullptr || g_context->err != 0) {
    down(g_context != nullptr ? g_context->errstr : "cannot connect");
    *why = g_error;
    return false;
  }
  if (g_lib->set_timeout(g_context, time_out(store::kRedisCommandTimeoutMs)) != REDIS_OK) {
    down("cannot set the time-out");
    *why = g_error;
    return false;
  }
  // A server that is no Redis, or refuses the database, is told by the
  // reply of this greeting, read before the first call's own.
  if (place.db != 0) {
    form({"SELECT", std::to_string(place.db)});
  } else {
    form({"PING"});
  }
  if (!send_formed()) {
    *why = g_error;
    return false;
  }
  g_greeting_owed = true;
  return true;
}

store::Status get(std::string_view key, std::string* value) {
  if (g_context == nullptr) return store::kDown;
  form_on_key("GET", key);
  redisReply* reply = run_formed();
  if (reply == nullptr) return store::kDown;
  store::Status status = store::kMiss;
  if (reply->type == REDIS_REPLY_STRING) {
    value->assign(reply->str, reply->len);
    status = store::kHit;
  } else if (reply->type != REDIS_REPLY_NIL) {
    status = down("GET answered with no string");
  }
  g_lib->free_reply_object(reply);
  return status;
}

store::Status put(std::string_view key, std::string_view value, int64_t ttl_ms) {
  if (g_context == nullptr) return store::kDown;
  form_set(key, value, std::to_string(ttl_ms), false);
  redisReply* reply = run_formed();
  if (reply == nullptr) return store::kDown;
  g_lib->free_reply_object(reply);
  return store::kHit;
}

// Runs the command formed, a SET that may find its condition unmet:
// kHit when the server set the key (its answer is a status), kMiss when
// it did not (nil), kDown when the server cannot be used.
store::Status run_formed_set() {
  redisReply* reply = run_formed();
  if (reply == nullptr) return store::kDown;
  const store::Status status =
      reply->type == REDIS_REPLY_STATUS ? store::kHit : store::kMiss;
  g_lib->free_reply_object(reply);
  return status;
}

store::Status claim(std::string_view key, std::string_view value, int64_t ttl_ms) {
  if (g_context == nullptr) return store::kDown;
  form_set(key, value, std::to_string(ttl_ms), true);
  return run_formed_set();
}

store::Status release(std::string_view key) {
  if (g_context == nullptr) return store::kDown;
  form_on_key("DEL", key);
  redisReply* reply = run_formed();
  if (reply == nullptr) return store::kDown;
  g_lib->free_reply_object(reply);
  return store::kHit;
}

store::Status replace(std::string_view key, std::string_view old,
                      std::string_view value, int64_t ttl_ms) {
  if (g_context == nullptr) return store::kDown;
  // Reading and setting in one script, so that of two processes that read
  // the same old value one sets its own and the other finds it there.
  form_command(7);
  form_bulk("", "EVAL");
  form_bulk("", kReplaceScript);
  form_bulk("", "1");
  form_key(key);
  form_bulk("", old);
  form_bulk("", value);
  form_bulk("", std::to_string(ttl_ms));
  return run_formed_set();
}

store::Status get_many(const std::vector<std::string>& keys,
                       std::vector<std::string>* values, std::vector<bool>* found) {
  values->assign(keys.size(), std::string());
  found->assign(keys.size(), false);
  if (g_context == nullptr) return store::kDown;
  if (keys.empty()) return store::kHit;
  form_mget(keys);
  if (!send_formed()) return store::kDown;
  return take_mget(keys, values, found);
}

store::Status put_many(const std::vector<std::pair<std::string, std::string>>& entries,
                       int64_t ttl_ms, const std::vector<std::string>& removals) {
  if (g_context == nullptr) return store::kDown;
  const std::string ttl = std::to_string(ttl_ms);
  for (const auto& entry : entries) form_set(entry.first, entry.second, ttl, false);
  for (const std::string& key : removals) form_on_key("DEL", key);
  if (!send_formed()) return store::kDown;
  for (size_t i = 0; i < entries.size() + removals.size(); ++i) {
    redisReply* reply = next_reply();
    if (reply == nullptr) return store::kDown;
    const bool error = reply->type == REDIS_REPLY_ERROR;
    g_lib->free_reply_object(reply);
    if (error) return down("Redis refused a SET or DEL");
  }
  return store::kHit;
}

store::Status claim_many(const std::vector<std::string>& marks, std::string_view value,
                         int64_t ttl_ms, std::vector<store::Status>* held,
                         const std::vector<std::string>& keys,
                         std::vector<std::string>* values, std::vector<bool>* found) {
  if (g_context == nullptr) return store::kDown;
  // The MGET goes after the SETs: Redis runs one connection's commands in
  // order, so a holder's answers put before its mark ended are seen.
  const std::string ttl = std::to_string(ttl_ms);
  for (const std::string& mark : marks) form_set(mark, value, ttl, true);
  if (!keys.empty()) form_mget(keys);
  if (!send_formed()) return store::kDown;
  for (size_t i = 0; i < marks.size(); ++i) {
    redisReply* reply = next_reply();
    if (reply == nullptr) return store::kDown;
    const int type = reply->type;
    g_lib->free_reply_object(reply);
    if (type == REDIS_REPLY_ERROR) return down("Redis refused a SET");
    (*held)[i] = type == REDIS_REPLY_STATUS ? store::kHit : store::kMiss;
  }
  if (keys.empty()) return store::kHit;
  return take_mget(keys, values, found);
}

std::string last_error() { return g_error; }

void close() {
  if (g_context != nullptr) g_lib->free(g_context);
  g_context = nullptr;
  g_greeting_owed = false;
  g_out.clear();
}

}  // namespace redis_engine
