// The Redis engine: GET, SET with PX (expiry) and NX (in-flight marks), DEL,
// each command bounded by the connect and command time-out.  The first
// error of any kind (refused, timed out, an answer that is no Redis reply)
// ends the connection for the rest of the process.
#include <sys/time.h>

#include <string>

#include "common/str.h"
#include "state/engines.h"
#include "state/libraries.h"

namespace redis_engine {

namespace {

const libraries::Hiredis* g_lib = nullptr;  // set by open()
redisContext* g_context = nullptr;
std::string g_error;

struct timeval time_out(int ms) {
  struct timeval tv;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return tv;
}

// Drops the connection after |why|; every later call answers kDown.
store::Status down(const std::string& why) {
  g_error = why;
  if (g_context != nullptr) g_lib->free(g_context);
  g_context = nullptr;
  return store::kDown;
}

// Runs one command of |parts|; nullptr (and the connection dropped) on an
// error of the connection or a reply of an error.
redisReply* command(std::initializer_list<std::string_view> parts) {
  if (g_context == nullptr) return nullptr;
  const char* argv[6];
  size_t lengths[6];
  int argc = 0;
  for (std::string_view part : parts) {
    argv[argc] = part.data();
    lengths[argc] = part.size();
    ++argc;
  }
  auto* reply = static_cast<redisReply*>(
      g_lib->command_argv(g_context, argc, argv, lengths));
  if (reply == nullptr) {
    down(g_context->errstr[0] != '\0' ? g_context->errstr : "no answer");
    return nullptr;
  }
  if (reply->type == REDIS_REPLY_ERROR) {
    down(std::string("Redis answered: ") + std::string(reply->str, reply->len));
    g_lib->free_reply_object(reply);
    return nullptr;
  }
  return reply;
}

std::string prefixed(std::string_view key) {
  return std::string(store::kRedisKeyPrefix) + std::string(key);
}

}  // namespace

bool open(const store::Place& place, std::string* why) {
  close();
  g_error.clear();
  g_lib = libraries::hiredis(why);
  if (g_lib == nullptr) return false;
  if (!place.socket.empty()) {
    g_context = g_lib->connect_unix_with_timeout(place.socket.c_str(),
                                            time_out(store::kRedisTimeoutMs));
  } else {
    g_context = g_lib->connect_with_timeout(place.host.c_str(), place.port,
                                        time_out(store::kRedisTimeoutMs));
  }
  const std::string where =
      place.socket.empty() ? str::format("Redis at %s:%d", place.host.c_str(), place.port)
                           : "Redis at " + place.socket;
  if (g_context == nullptr || g_context->err != 0) {
    *why = where + ": " + (g_context != nullptr ? g_context->errstr : "cannot connect");
    down(*why);
    return false;
  }
  if (g_lib->set_timeout(g_context, time_out(store::kRedisCommandTimeoutMs)) != REDIS_OK) {
    *why = where + ": cannot set the time-out";
    down(*why);
    return false;
  }
  const std::string db = std::to_string(place.db);
  redisReply* reply = place.db != 0 ? command({"SELECT", db}) : command({"PING"});
  if (reply == nullptr) {
    *why = where + ": " + g_error;
    return false;
  }
  const bool sound = reply->type == REDIS_REPLY_STATUS;
  g_lib->free_reply_object(reply);
  if (!sound) {
    *why = where + ": an answer that is no Redis status";
    down(*why);
    return false;
  }
  return true;
}

store::Status get(std::string_view key, std::string* value) {
  redisReply* reply = command({"GET", prefixed(key)});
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
  const std::string ttl = std::to_string(ttl_ms);
  redisReply* reply = command({"SET", prefixed(key), value, "PX", ttl});
  if (reply == nullptr) return store::kDown;
  g_lib->free_reply_object(reply);
  return store::kHit;
}

store::Status claim(std::string_view key, std::string_view value, int64_t ttl_ms) {
  const std::string ttl = std::to_string(ttl_ms);
  redisReply* reply = command({"SET", prefixed(key), value, "NX", "PX", ttl});
  if (reply == nullptr) return store::kDown;
  const store::Status status =
      reply->type == REDIS_REPLY_STATUS ? store::kHit : store::kMiss;
  g_lib->free_reply_object(reply);
  return status;
}

store::Status release(std::string_view key) {
  redisReply* reply = command({"DEL", prefixed(key)});
  if (reply == nullptr) return store::kDown;
  g_lib->free_reply_object(reply);
  return store::kHit;
}

namespace {

// Sends the command of |parts| without waiting for its reply.
bool append(std::initializer_list<std::string_view> parts) {
  const char* argv[6];
  size_t lengths[6];
  int argc = 0;
  for (std::string_view part : parts) {
    argv[argc] = part.data();
    lengths[argc] = part.size();
    ++argc;
  }
  return g_lib->append_command_argv(g_context, argc, argv, lengths) == REDIS_OK;
}

// The next reply of the commands sent by append(); nullptr (and the
// connection dropped) when none comes.
redisReply* next_reply() {
  void* raw = nullptr;
  if (g_lib->get_reply(g_context, &raw) != REDIS_OK || raw == nullptr) {
    down(g_context->errstr[0] != '\0' ? g_context->errstr : "no answer");
    return nullptr;
  }
  return static_cast<redisReply*>(raw);
}

// Sends MGET of |keys| without waiting for its reply.
bool append_mget(const std::vector<std::string>& keys) {
  std::vector<std::string> prefixed_keys;
  std::vector<const char*> argv = {"MGET"};
  std::vector<size_t> lengths = {4};
  prefixed_keys.reserve(keys.size());
  for (const std::string& key : keys) prefixed_keys.push_back(prefixed(key));
  for (const std::string& key : prefixed_keys) {
    argv.push_back(key.data());
    lengths.push_back(key.size());
  }
  return g_lib->append_command_argv(g_context, static_cast<int>(argv.size()),
                                    argv.data(), lengths.data()) == REDIS_OK;
}

// Reads the reply of append_mget(|keys|) into |values| and |found|.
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

}  // namespace

store::Status get_many(const std::vector<std::string>& keys,
                       std::vector<std::string>* values, std::vector<bool>* found) {
  values->assign(keys.size(), std::string());
  found->assign(keys.size(), false);
  if (g_context == nullptr) return store::kDown;
  if (keys.empty()) return store::kHit;
  if (!append_mget(keys)) return down("cannot send MGET");
  return take_mget(keys, values, found);
}

store::Status put_many(const std::vector<std::pair<std::string, std::string>>& entries,
                       int64_t ttl_ms, const std::vector<std::string>& removals) {
  if (g_context == nullptr) return store::kDown;
  // Every command is sent before the first reply is read: one round trip.
  const std::string ttl = std::to_string(ttl_ms);
  for (const auto& entry : entries) {
    if (!append({"SET", prefixed(entry.first), entry.second, "PX", ttl})) {
      return down("cannot send SET");
    }
  }
  for (const std::string& key : removals) {
    if (!append({"DEL", prefixed(key)})) return down("cannot send DEL");
  }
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
  for (const std::string& mark : marks) {
    if (!append({"SET", prefixed(mark), value, "NX", "PX", ttl})) {
      return down("cannot send SET");
    }
  }
  if (!keys.empty() && !append_mget(keys)) return down("cannot send MGET");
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
}

}  // namespace redis_engine
