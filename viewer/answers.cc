// Shared answers, rates and results over the query and the state store.
#include "viewer/answers.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <vector>

#include "common/str.h"
#include "state/counters.h"
#include "state/entry.h"
#include "viewer/valueform.h"

namespace answers {

namespace {

// ASN.1 type bytes of the counters (the SNMP application types).
constexpr int kCounter32Type = 0x41;
constexpr int kCounter64Type = 0x46;
// The stored silence of an older viewer: its presence alone, no time.
constexpr int64_t kTimelessSilence = 1;
// The results a test record keeps.
constexpr const char kPassResult[] = "pass";
// How long the store keeps an agent's request bound: a day, so an agent
// that was replaced by one that takes larger answers is tried in full again.
constexpr int64_t kBatchMemoryMs = 24 * 60 * 60 * 1000;
// How a time of change reads, in UTC.
constexpr const char kSinceTimeFormat[] = "%Y-%m-%d %H:%M UTC";
constexpr const char kFailResult[] = "fail";
// Why a display form shows nothing although the agent answered.
constexpr const char kNotANumberProblem[] =
    "the answer is no number, and the display form needs one";
constexpr const char kNotACounterProblem[] =
    "the answer is no counter, so it has no rate";
constexpr const char kNoSecondSampleProblem[] =
    "no rate yet: the second sample of the counter failed";
// By counters::RateStatus.
constexpr const char* kRateProblems[] = {
    "",                                                 // kRateOk
    "no rate yet: the two samples came at one moment",  // kRateNoInterval
    "no rate this time: the counter changed its type",  // kRateKindChanged
    "no rate this time: the agent restarted",           // kRateRestarted
    "no rate this time: the counter went back",         // kRateBackwards
};
constexpr int kRateProblemCount = sizeof(kRateProblems) / sizeof(kRateProblems[0]);

// One distinct question (agent, community, OID) of this process.
struct Raw {
  std::string agent;
  std::string community;
  oid_text::Oid oid;
  bool unresolved = false;  // shared, not yet looked up (resolve_all())
  bool sample = false;      // a rate's counter or its sysUpTime: asked in
                            // requests of samples alone (start_sample_query())
  std::string key;     // its answer's key in the store; empty: not shared
  std::string flight;  // the key of its agent's in-flight mark
  std::string silent;  // the key of its agent's silence
  snmpquery::Ticket live = -1;  // its query while asked live
  int64_t steady_ms = 0;  // when its live answer came, on the clock that
                          // never steps (0: not asked live here)
  bool under_mark = false;  // asked under a mark this process holds
  bool deferred = false;    // another process asks its agent: read the store
  bool settled = false;
  entry::Answer answer;
};

// One ticket: a raw question in a form, with sysUpTime for rates.
struct Asked {
  int raw = -1;
  int uptime_raw = -1;
  valueform::Form form;
  bool done = false;
  snmpquery::QueryStatus status = snmpquery::kQueryFailed;
  double number = 0;
  // Rates: the sample this view read, and an older one when found.
  bool sample_read = false;  // first_samples() looked at it
  bool has_sample = false;
  counters::Sample sample;
  bool has_older = false;
  counters::Sample older;
  counters::RateStatus rate_status = counters::kRateOk;  // of the two samples
};

Setup g_setup;
std::vector<Raw> g_raws;
std::map<std::string, int> g_raw_of;  // by agent, community and OID
std::vector<Asked> g_asked;
std::map<std::string, Ticket> g_ticket_of;  // by agent, community, OID item
std::map<snmpquery::Ticket, int> g_raw_of_live;
bool g_second_round_done = false;
size_t g_resolved = 0;  // resolve_all() looked at the questions before it
size_t g_sampled = 0;   // first_samples() looked at the tickets before it
// The agents this view asked, each with the request bound the store gave
// it (0: none): an agent that drops answers too big for it without a word
// is asked in requests it answered from the first view on.
std::map<std::string, size_t> g_batch_of_agent;
// The in-flight marks this process holds, each with the questions asked
// under it and not yet settled.  A mark covers an agent with a community,
// not one question, so the process that holds it asks all of its page's
// questions to that agent in shared requests, as one view alone would.
std::map<std::string, int> g_held;

bool sharing() { return g_setup.share_seconds > 0 && store::configured(); }
int64_t share_ms() { return static_cast<int64_t>(g_setup.share_seconds) * 1000; }

// True when an answer or silence taken at |time_ms| may be used now: it
// was taken no later than one sharing window past now (room for the
// clocks of web servers that share a Redis).  One taken later was taken
// before the clock was set back, and the store would keep it for as long
// again as the clock went back.  Nor was it taken more than a window ago,
// and the longest an answer of a library with default settings waits for
// its agent's others before it is stored: an older one was stored by an
// installation that shares the store with a longer window, and is stale
// for this one.
bool taken_in_window(int64_t time_ms) {
  const int64_t now = store::now_ms();
  return time_ms <= now + share_ms() && time_ms >= now - share_ms() - kFlightWaitMs;
}

// Decodes the stored answer |value| into |answer|; false when it is none
// or was taken outside this window (taken_in_window()).
bool decode_trusted(const std::string& value, entry::Answer* answer) {
  return entry::decode_answer(value, answer) && taken_in_window(answer->time_ms);
}

// True when the stored silence |value| (the time the agent was found
// silent) holds now.  An older viewer's silence, or one that is no
// number, carries no time and holds as silences always did.
bool silence_holds(const std::string& value) {
  char* end = nullptr;
  const long long at = std::strtoll(value.c_str(), &end, 10);
  if (end == value.c_str() || *end != '\0' || at <= kTimelessSilence) return true;
  return taken_in_window(at);
}

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string key;
  for (std::string_view part : parts) {
    key.append(part);
    key.push_back('\0');
  }
  return key;
}

std::string_view oid_bytes(const oid_text::Oid& oid) {
  return std::string_view(reinterpret_cast<const char*>(oid.parts),
                          oid.count * sizeof oid.parts[0]);
}

void settle(Raw* raw, const entry::Answer& answer) {
  raw->settled = true;
  raw->answer = answer;
}

// Questions settled live and not yet put into the store.
std::vector<int> g_unpublished;

// True when every question asked under the in-flight mark |flight| is
// settled.
bool flight_settled(const std::string& flight) {
  for (const Raw& raw : g_raws) {
    if (raw.under_mark && !raw.settled && raw.flight == flight) return false;
  }
  return true;
}

// Puts the fresh answers of g_unpublished into the store for the others,
// with the silence of agents that did not answer, and ends the in-flight
// marks that no question waits under any more, in one write.  The answers
// asked under a mark wait for the others of that mark, unless they have
// waited kPublishDelayMs; |all| puts every one now.
void publish(bool all) {
  if (g_unpublished.empty()) return;
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<std::string> done_marks;
  std::vector<int> kept;
  std::map<std::string, bool> settled_flights;
  const int64_t now = store::now_ms();
  for (int index : g_unpublished) {
    Raw& raw = g_raws[index];
    if (!all && raw.under_mark && now - raw.answer.time_ms < kPublishDelayMs) {
      auto known = settled_flights.find(raw.flight);
      if (known == settled_flights.end()) {
        known = settled_flights.emplace(raw.flight, flight_settled(raw.flight)).first;
      }
      if (!known->second) {
        kept.push_back(index);
        continue;
      }
    }
    if (raw.live >= 0 && raw.answer.status != snmpquery::kQueryAnswered) {
      // A failure keeps why in its type, known once its round is over, so
      // that a view that takes it from the store says why as this one does.
      raw.answer.type = static_cast<int>(snmpquery::query_reason(raw.live));
    }
    if (!raw.key.empty()) {
      entries.emplace_back(raw.key, entry::encode_answer(raw.answer));
      if (raw.answer.status == snmpquery::kQueryNoAnswer && !raw.silent.empty()) {
        entries.emplace_back(raw.silent, std::to_string(raw.answer.time_ms));
      }
    }
    if (raw.under_mark) {
      raw.under_mark = false;
      auto held = g_held.find(raw.flight);
      if (held != g_held.end() && --held->second <= 0) {
        done_marks.push_back(raw.flight);
        g_held.erase(held);
      }
    }
  }
  g_unpublished = kept;
  store::put_many(entries, share_ms(), done_marks);
}

// When the live answer of |ticket| came, which a rate's interval is
// measured by: now when the query cannot tell.
int64_t arrival_ms(snmpquery::Ticket ticket) {
  const int64_t at = snmpquery::settled_at_ms(ticket);
  return at > 0 ? at : store::now_ms();
}

// The round hook: publishes what is ready.
void publish_ready() { publish(false); }

// Takes a live answer the moment the query settles it (snmpquery.h); the
// round hook (publish_ready()) puts into the store what is ready.
void on_settled(snmpquery::Ticket ticket) {
  auto found = g_raw_of_live.find(ticket);
  if (found == g_raw_of_live.end()) return;
  Raw& raw = g_raws[found->second];
  if (raw.settled) return;
  entry::Answer answer;
  answer.status = snmpquery::wait_for_query(ticket, &answer.value);
  answer.type = snmpquery::answer_type(ticket);
  answer.time_ms = arrival_ms(ticket);
  raw.steady_ms = snmpquery::settled_at_steady_ms(ticket);
  settle(&raw, answer);
  g_unpublished.push_back(found->second);
}

// This process's flight bound (answers.h): how long its marks last, and
// what they hold.  Loads the SNMP library, which a process that claims a
// mark needs anyway.
int64_t own_flight_ms() {
  static int64_t bound = 0;
  if (bound == 0) {
    bound = std::min(snmpquery::silent_agent_ms() + kFlightMarginMs, kMaxFlightWaitMs);
  }
  return bound;
}

// The value of this process's marks.
std::string own_mark() { return std::to_string(own_flight_ms()); }

// The flight bound stored mark |mark| holds; kFlightWaitMs when it holds
// none that could be a bound.
int64_t flight_bound_of(const std::string& mark) {
  char* end = nullptr;
  const long long ms = std::strtoll(mark.c_str(), &end, 10);
  if (end == mark.c_str() || *end != '\0' || ms < kFlightMarginMs || ms > kMaxFlightWaitMs) {
    return kFlightWaitMs;
  }
  return ms;
}

void ask_live(int index) {
  Raw& raw = g_raws[index];
  raw.deferred = false;
  raw.live = raw.sample ? snmpquery::start_sample_query(raw.agent, raw.community, raw.oid)
                        : snmpquery::start_query(raw.agent, raw.community, raw.oid);
  g_raw_of_live[raw.live] = index;
}

// Asks raw question |index| live under its agent's mark, which this process
// holds.
void ask_under_mark(int index) {
  Raw& raw = g_raws[index];
  raw.under_mark = true;
  ++g_held[raw.flight];
  ask_live(index);
}

// Claims the mark of |flight| (an agent with a community): kHit when this
// process holds it now (it asks), kMiss when another does, kDown without a
// store.
store::Status claim_flight(const std::string& flight) {
  if (g_held.count(flight) != 0) return store::kHit;
  const store::Status status = store::claim(flight, own_mark(), own_flight_ms());
  if (status == store::kHit) g_held[flight] = 0;
  return status;
}

// Settles those of |indexes| whose answers the store holds now; returns the
// others.
std::vector<int> from_store(const std::vector<int>& indexes) {
  std::vector<std::string> keys;
  for (int index : indexes) keys.push_back(g_raws[index].key);
  std::vector<std::string> values;
  std::vector<bool> found;
  if (store::get_many(keys, &values, &found) != store::kHit) return indexes;
  std::vector<int> rest;
  for (size_t i = 0; i < indexes.size(); ++i) {
    entry::Answer answer;
    if (found[i] && decode_trusted(values[i], &answer)) {
      settle(&g_raws[indexes[i]], answer);
    } else {
      rest.push_back(indexes[i]);
    }
  }
  return rest;
}

// Ends a mark this process claimed when no question is asked under it.
void drop_unused_mark(const std::string& flight) {
  auto held = g_held.find(flight);
  if (held != g_held.end() && held->second == 0) {
    store::release(flight);
    g_held.erase(held);
  }
}

// The store's key of the request bound of |agent|.
std::string batch_key(const std::string& agent) {
  return store::key('b', {agent});
}

// Takes the request bound the store kept for |agent| (|found|: there is
// one, |value|): its requests start at it in this view.
void take_batch(const std::string& agent, bool found, const std::string& value) {
  size_t bound = 0;
  if (found) {
    bound = static_cast<size_t>(std::strtoul(value.c_str(), nullptr, 10));
    if (bound > snmpquery::kMaxVariablesPerRequest) bound = 0;
  }
  g_batch_of_agent[agent] = bound;
  if (bound > 0) snmpquery::start_batches_at(agent, bound);
}

// At the first question to |agent| in this view, its requests start at the
// bound the store kept for it.
void remember_batch(const std::string& agent) {
  if (g_batch_of_agent.count(agent) > 0) return;
  std::string value;
  const bool found =
      store::configured() && store::get(batch_key(agent), &value) == store::kHit;
  take_batch(agent, found, value);
}

// Keeps the request bound this view learnt of each agent for later views.
void keep_batches() {
  if (!store::configured()) return;
  for (const auto& agent : g_batch_of_agent) {
    const size_t bound = snmpquery::remembered_batch(agent.first);
    if (bound == 0 || bound == agent.second) continue;
    store::put(batch_key(agent.first), std::to_string(bound), kBatchMemoryMs);
  }
}

// Settles raw question |index| with the stored answer |value| (|found|:
// there is one); false when there is none, or it cannot be read.
bool settle_stored(int index, bool found, const std::string& value) {
  entry::Answer answer;
  if (!found || !decode_trusted(value, &answer)) return false;
  settle(&g_raws[index], answer);
  return true;
}

// Resolves every question started since the last call: the answers the
// store holds settle them; the agents remembered as silent fail theirs;
// for each other agent this process claims the in-flight mark and asks
// them all, or, when another holds it, waits for its answers.  Done at the
// first wait, so that the store is read once for the whole page (the
// answers, the silences and the request bounds) and written once (the
// claims).
void resolve_all() {
  // Questions are only ever added: those since the last call are the
  // ones after g_resolved.
  std::vector<int> todo;
  for (size_t i = g_resolved; i < g_raws.size(); ++i) {
    if (g_raws[i].unresolved) {
      g_raws[i].unresolved = false;
      todo.push_back(static_cast<int>(i));
    }
  }
  g_resolved = g_raws.size();
  if (todo.empty()) return;
  // The keys of an agent with a community, made once for its questions;
  // the agents and their marks each once, in page order.
  std::map<std::string, size_t> flight_of;  // by agent and community
  std::vector<std::string> flights, silent_keys, new_agents;
  std::vector<size_t> flight_of_todo;  // the flight of each of |todo|
  for (int index : todo) {
    Raw& raw = g_raws[index];
    raw.key = store::key('a', {raw.agent, raw.community, oid_bytes(raw.oid)});
    const std::string pair = joined({raw.agent, raw.community});
    auto found = flight_of.find(pair);
    if (found == flight_of.end()) {
      found = flight_of.emplace(pair, flights.size()).first;
      flights.push_back(store::key('f', {raw.agent, raw.community}));
      silent_keys.push_back(store::key('s', {raw.agent, raw.community}));
    }
    flight_of_todo.push_back(found->second);
    raw.flight = flights[found->second];
    raw.silent = silent_keys[found->second];
    if (g_batch_of_agent.count(raw.agent) == 0 &&
        std::find(new_agents.begin(), new_agents.end(), raw.agent) == new_agents.end()) {
      new_agents.push_back(raw.agent);
    }
  }
  // One read: the answers, the silences and the request bounds.
  const bool down = g_raws[todo[0]].key.empty();
  const bool shared = !down && !g_setup.live;
  std::vector<std::string> keys;
  if (shared) {
    for (int index : todo) keys.push_back(g_raws[index].key);
    keys.insert(keys.end(), silent_keys.begin(), silent_keys.end());
  }
  const size_t batches_at = keys.size();
  if (!down) {
    for (const std::string& agent : new_agents) keys.push_back(batch_key(agent));
  }
  std::vector<std::string> values;
  std::vector<bool> found;
  if (keys.empty() || store::get_many(keys, &values, &found) != store::kHit) {
    values.assign(keys.size(), std::string());
    found.assign(keys.size(), false);
  }
  for (size_t a = 0; a < new_agents.size(); ++a) {
    const size_t at = batches_at + a;
    take_batch(new_agents[a], at < keys.size() && found[at],
               at < keys.size() ? values[at] : std::string());
  }
  if (!shared) {
    for (int index : todo) ask_live(index);
    return;
  }
  std::vector<std::vector<int>> groups(flights.size());  // the rest of each
  for (size_t i = 0; i < todo.size(); ++i) {
    if (!settle_stored(todo[i], found[i], values[i])) {
      groups[flight_of_todo[i]].push_back(todo[i]);
    }
  }
  // The marks to claim, and the rest of their questions to read again in
  // the same write: a holder before may have put its answers and ended its
  // mark between the read above and the claim.
  std::vector<size_t> claimed;
  std::vector<std::string> marks, again;
  for (size_t f = 0; f < flights.size(); ++f) {
    if (groups[f].empty()) continue;
    const size_t silence = todo.size() + f;
    if (found[silence] && silence_holds(values[silence])) {  // remembered as silent
      entry::Answer answer;
      answer.status = snmpquery::kQueryNoAnswer;
      answer.time_ms = store::now_ms();
      for (int index : groups[f]) settle(&g_raws[index], answer);
      continue;
    }
    if (g_held.count(flights[f]) != 0) {  // this view holds it already
      for (int index : groups[f]) ask_under_mark(index);
      continue;
    }
    claimed.push_back(f);
    marks.push_back(flights[f]);
    for (int index : groups[f]) again.push_back(g_raws[index].key);
  }
  if (marks.empty()) return;
  std::vector<store::Status> held;
  store::claim_many(marks, own_mark(), own_flight_ms(), &held, again, &values, &found);
  size_t at = 0;
  for (size_t c = 0; c < claimed.size(); ++c) {
    const std::vector<int>& group = groups[claimed[c]];
    if (held[c] == store::kMiss) {
      for (int index : group) g_raws[index].deferred = true;
    } else if (held[c] == store::kHit) {
      g_held[marks[c]] = 0;
      for (size_t i = 0; i < group.size(); ++i) {
        if (!settle_stored(group[i], found[at + i], values[at + i])) {
          ask_under_mark(group[i]);
        }
      }
      drop_unused_mark(marks[c]);
    } else {
      for (int index : group) ask_live(index);
    }
    at += group.size();
  }
}

int raw_question(const std::string& agent, const std::string& community,
                 const oid_text::Oid& oid, bool sample) {
  const std::string key = joined({agent, community, oid_bytes(oid)});
  auto found = g_raw_of.find(key);
  if (found != g_raw_of.end()) return found->second;
  // A shared question reads its agent's bound with its answer.
  if (!sharing()) remember_batch(agent);
  const int index = static_cast<int>(g_raws.size());
  Raw raw;
  raw.agent = agent;
  raw.community = community;
  raw.oid = oid;
  raw.sample = sample;
  g_raws.push_back(raw);
  g_raw_of.emplace(key, index);
  if (sharing()) {
    g_raws[index].unresolved = true;  // resolve_all() at the first wait
  } else {
    ask_live(index);
  }
  return index;
}

void sleep_ms(int64_t ms) {
  if (ms <= 0) return;
  struct timespec pause;
  pause.tv_sec = ms / 1000;
  pause.tv_nsec = (ms % 1000) * 1000000;
  while (nanosleep(&pause, &pause) != 0) {
  }
}

void wait_raw(int index);

// Waits for every question this process asks live (their answers are then
// in the store for the others).
void wait_own_live() {
  for (size_t i = 0; i < g_raws.size(); ++i) {
    if (g_raws[i].live >= 0 && !g_raws[i].settled) wait_raw(static_cast<int>(i));
  }
}

// Waits for the answers another process asks under the mark of raw
// question |index|'s agent; takes the mark over (and asks) when the holder
// is gone without them, or asks alone after the holder's flight bound.
void wait_deferred(int index) {
  // Own questions first: another process may be waiting for them.
  wait_own_live();
  const std::string flight = g_raws[index].flight;
  const int64_t start = store::now_ms();
  int64_t deadline = start + kFlightWaitMs;
  bool bound_read = false;
  bool taken_over = false;
  for (;;) {
    if (from_store({index}).empty()) {
      g_raws[index].deferred = false;
      return;
    }
    if (store::now_ms() >= deadline) break;
    const bool own = g_held.count(flight) != 0;
    std::string mark;
    const store::Status seen = own ? store::kHit : store::get(flight, &mark);
    if (seen == store::kDown) break;
    if (!own && seen == store::kHit && !bound_read) {
      // The holder's bound, from the first look at its mark.
      bound_read = true;
      deadline = start + flight_bound_of(mark);
    }
    if (own || (seen == store::kMiss && claim_flight(flight) == store::kHit)) {
      // The holder is done and this question was not among its own.
      if (from_store({index}).empty()) {
        g_raws[index].deferred = false;
        drop_unused_mark(flight);
        return;
      }
      taken_over = true;
      break;
    }
    sleep_ms(kPollMs);
  }
  // Every question of this process to that agent still waiting goes with
  // it, under the mark when it was taken over.
  for (size_t i = 0; i < g_raws.size(); ++i) {
    Raw& other = g_raws[i];
    if (!other.deferred || other.settled || other.flight != flight) continue;
    if (taken_over) {
      ask_under_mark(static_cast<int>(i));
    } else if (i == static_cast<size_t>(index)) {
      ask_live(index);
    }
  }
}

// Waits until raw question |index| is settled.
void wait_raw(int index) {
  resolve_all();
  if (g_raws[index].settled) return;
  if (g_raws[index].deferred) {
    wait_deferred(index);
    if (g_raws[index].settled) return;
  }
  const snmpquery::Ticket live = g_raws[index].live;
  entry::Answer answer;
  answer.status = snmpquery::wait_for_query(live, &answer.value);
  if (!g_raws[index].settled) {  // no hook without a store: settle here
    answer.type = snmpquery::answer_type(live);
    answer.time_ms = arrival_ms(live);
    g_raws[index].steady_ms = snmpquery::settled_at_steady_ms(live);
    settle(&g_raws[index], answer);
  }
  publish_ready();
}

// Reads a counter's value text: digits only, within 64 bits.
bool counter_value(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t n = 0;
  for (char c : text) {
    if (!str::is_digit(c)) return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return false;
    n = n * 10 + digit;
  }
  *value = n;
  return true;
}

counters::Kind kind_of(int type) {
  if (type == kCounter32Type) return counters::kCounter32;
  if (type == kCounter64Type) return counters::kCounter64;
  return counters::kOther;
}

// The sample of raw question |raw| with the sysUpTime of |uptime_raw|;
// false when the value is no counter reading.
bool sample_of(const entry::Answer& answer, const entry::Answer* uptime,
               counters::Sample* sample) {
  if (answer.status != snmpquery::kQueryAnswered) return false;
  counters::Sample s;
  if (!counter_value(answer.value, &s.value)) return false;
  s.kind = kind_of(answer.type);
  uint64_t ticks = 0;
  if (uptime != nullptr && uptime->status == snmpquery::kQueryAnswered &&
      counter_value(uptime->value, &ticks) && ticks <= UINT32_MAX) {
    s.has_uptime = true;
    s.uptime_ticks = static_cast<uint32_t>(ticks);
  }
  s.time = static_cast<double>(answer.time_ms) / 1000;
  *sample = s;
  return true;
}

// True when the later of the stored samples |stored| was taken after now
// (with the room taken_in_window() gives): they were stored before the
// clock was set back, and every view would show the rate of that moment
// until they expire, as long again as the clock went back.
bool sampled_later(const entry::Samples& stored) {
  return static_cast<int64_t>(stored.newer.time * 1000) > store::now_ms() + share_ms();
}

std::string samples_key(const Raw& raw) {
  return store::key('r', {raw.agent, raw.community, oid_bytes(raw.oid)});
}

// Takes the older sample for the rate of |asked| from the store's entry
// |text| under |key| (|found|: there is one) and adds to |puts| the entry
// that keeps this view's sample and the stored one before it, when that
// one is a rate's least span or more older.
void take_older(Asked* asked, const std::string& key, bool found,
                const std::string& text,
                std::vector<std::pair<std::string, std::string>>* puts) {
  entry::Samples stored;
  found = found && entry::decode_samples(text, &stored) && !sampled_later(stored);
  const counters::Sample& mine = asked->sample;
  entry::Samples next;
  next.newer = mine;
  if (found && stored.newer.time == mine.time && stored.newer.value == mine.value) {
    // The same answer another view saw: its rate is the stored one's.
    if (stored.has_older) {
      asked->older = stored.older;
      asked->has_older = true;
    }
    return;
  }
  if (found && stored.has_older && stored.newer.time > mine.time) {
    // This view's answer came from the store, and another view of the
    // window has taken a later sample since (its page's second sample):
    // the rate that view showed stands, and nobody asks the counter again
    // before the window ends.
    asked->older = stored.older;
    asked->sample = stored.newer;
    asked->has_older = true;
    return;
  }
  if (found && stored.newer.time < mine.time &&
      mine.time - stored.newer.time < counters::kMinRateSpanSeconds) {
    // Too soon after the stored sample (a view a moment before, without
    // sharing): the rate spans from the stored older one, and the pair
    // stays as it is, so that its later sample can age into the older one
    // of the views to come.  Without an older one this view takes its
    // second sample.
    if (stored.has_older && counters::spans_a_rate(stored.older, mine)) {
      asked->older = stored.older;
      asked->has_older = true;
    }
    return;
  }
  if (found && stored.newer.time < mine.time) {
    asked->older = stored.newer;
    asked->has_older = true;
    next.has_older = true;
    next.older = stored.newer;
  }
  if (!found || stored.newer.time < mine.time) {
    puts->emplace_back(key, entry::encode_samples(next));
  }
}

// Reads the first sample of every rate ticket not yet read and looks for
// an older one of each in the store, in one read and one write of it.
void first_samples() {
  // Tickets are only ever added: those before g_sampled were looked at.
  std::vector<Ticket> fresh;
  for (size_t i = g_sampled; i < g_asked.size(); ++i) {
    Asked& asked = g_asked[i];
    if (!valueform::needs_rate(asked.form) || asked.sample_read) continue;
    asked.sample_read = true;
    wait_raw(asked.raw);
    wait_raw(asked.uptime_raw);
    if (!sample_of(g_raws[asked.raw].answer, &g_raws[asked.uptime_raw].answer,
                   &asked.sample)) {
      continue;
    }
    asked.has_sample = true;
    fresh.push_back(static_cast<Ticket>(i));
  }
  g_sampled = g_asked.size();
  if (fresh.empty() || !store::configured()) return;
  std::vector<std::string> keys;
  for (Ticket t : fresh) keys.push_back(samples_key(g_raws[g_asked[t].raw]));
  std::vector<std::string> values;
  std::vector<bool> found;
  if (keys[0].empty() || store::get_many(keys, &values, &found) != store::kHit) {
    return;
  }
  std::vector<std::pair<std::string, std::string>> puts;
  for (size_t k = 0; k < fresh.size(); ++k) {
    Asked* asked = &g_asked[fresh[k]];
    take_older(asked, keys[k], found[k], values[k], &puts);
    // A pair is taken only when it spans a rate: not when the store's
    // sample is too old for one, nor a pair an older viewer kept too close.
    if (asked->has_older && !counters::spans_a_rate(asked->older, asked->sample)) {
      asked->has_older = false;
    }
  }
  store::put_many(puts, kSampleMemoryMs);
}

// Asks the rate tickets |tickets| again, live, and takes the answers as
// their second samples (the first becomes the older one); the pairs go to
// the store for later views.
void ask_second_samples(const std::vector<Ticket>& tickets) {
  std::vector<std::pair<snmpquery::Ticket, snmpquery::Ticket>> again;
  for (Ticket t : tickets) {
    const Raw& raw = g_raws[g_asked[t].raw];
    again.emplace_back(
        snmpquery::start_sample_query(raw.agent, raw.community, raw.oid),
        snmpquery::start_sample_query(raw.agent, raw.community, snmpquery::uptime_oid()));
  }
  std::vector<std::pair<std::string, std::string>> puts;
  for (size_t i = 0; i < tickets.size(); ++i) {
    Asked& asked = g_asked[tickets[i]];
    entry::Answer answer, uptime;
    answer.status = snmpquery::wait_for_query(again[i].first, &answer.value);
    answer.type = snmpquery::answer_type(again[i].first);
    answer.time_ms = arrival_ms(again[i].first);
    uptime.status = snmpquery::wait_for_query(again[i].second, &uptime.value);
    counters::Sample second;
    if (!sample_of(answer, &uptime, &second)) continue;
    asked.older = asked.sample;
    const int64_t first_steady = g_raws[asked.raw].steady_ms;
    const int64_t second_steady = snmpquery::settled_at_steady_ms(again[i].first);
    if (first_steady > 0 && second_steady >= first_steady) {
      // Both answers came to this process: their interval is the one the
      // clock that never steps measured, so a time of day set back or on
      // during the pause (by a second, the rate was many times too high)
      // moves the older sample's time with it.
      asked.older.time =
          static_cast<double>(answer.time_ms - (second_steady - first_steady)) / 1000;
    }
    asked.has_older = true;
    asked.sample = second;
    if (store::configured()) {
      entry::Samples next;
      next.has_older = true;
      next.older = asked.older;
      next.newer = second;
      const std::string key = samples_key(g_raws[asked.raw]);
      if (!key.empty()) puts.emplace_back(key, entry::encode_samples(next));
    }
  }
  if (store::configured()) store::put_many(puts, kSampleMemoryMs);
}

// Takes, for each rate ticket of |waiting|, a pair of samples another view
// kept after this view's first sample (that view's second sample); returns
// those still without one.
std::vector<Ticket> later_pairs(const std::vector<Ticket>& waiting) {
  std::vector<std::string> keys;
  for (Ticket t : waiting) keys.push_back(samples_key(g_raws[g_asked[t].raw]));
  std::vector<std::string> values;
  std::vector<bool> found;
  if (store::get_many(keys, &values, &found) != store::kHit) return waiting;
  std::vector<Ticket> rest;
  for (size_t k = 0; k < waiting.size(); ++k) {
    Asked& asked = g_asked[waiting[k]];
    entry::Samples stored;
    if (found[k] && entry::decode_samples(values[k], &stored) && stored.has_older &&
        stored.newer.time > asked.sample.time && !sampled_later(stored)) {
      asked.older = stored.older;
      asked.sample = stored.newer;
      asked.has_older = true;
    } else {
      rest.push_back(waiting[k]);
    }
  }
  return rest;
}

// The page's second sample, once: every rate ticket with a first sample and
// no older one is asked again, live, after the pause; its first sample
// becomes the older one.  With sharing, one view at a time takes the second
// samples of an agent with a community (a mark like the in-flight one):
// the views that start together after a quiet spell do not each ask again,
// they take the pair that view keeps.
void second_round() {
  if (g_second_round_done) return;
  g_second_round_done = true;
  first_samples();
  std::vector<Ticket> wanted;
  double latest = 0;
  for (size_t i = 0; i < g_asked.size(); ++i) {
    Asked& asked = g_asked[i];
    if (!valueform::needs_rate(asked.form) || asked.done) continue;
    if (asked.has_sample && !asked.has_older) {
      wanted.push_back(static_cast<Ticket>(i));
      if (asked.sample.time > latest) latest = asked.sample.time;
    }
  }
  if (wanted.empty()) return;
  // Every question is in before the query forgets them, so each can be
  // asked again.
  for (size_t i = 0; i < g_raws.size(); ++i) wait_raw(static_cast<int>(i));
  snmpquery::forget_queries();
  g_raw_of_live.clear();
  // The pause lasts what remains of a rate's least span after the latest
  // first sample, never longer: a time of day set back while the page
  // waited for another agent made it as long as the step (a view hung for
  // an hour after a step of an hour).  The interval is measured on the
  // clock that never steps all the same (ask_second_samples()).
  sleep_ms(std::min(kSecondSampleDelayMs,
                    static_cast<int64_t>(latest * 1000) + kSecondSampleDelayMs -
                        store::now_ms()));
  std::vector<Ticket> mine, others;  // asked here; taken from another view
  std::vector<std::string> marks;    // the marks this view holds
  std::vector<std::string> awaited;  // the marks others hold
  if (sharing() && !g_setup.live) {
    std::map<std::string, store::Status> mark_of;  // by agent and community
    for (Ticket t : wanted) {
      const Raw& raw = g_raws[g_asked[t].raw];
      const std::string mark = store::key('q', {raw.agent, raw.community});
      auto found = mark_of.find(mark);
      if (found == mark_of.end()) {
        found = mark_of.emplace(mark, store::claim(mark, own_mark(), own_flight_ms())).first;
        if (found->second == store::kHit) marks.push_back(mark);
        if (found->second == store::kMiss) awaited.push_back(mark);
      }
      (found->second == store::kMiss ? others : mine).push_back(t);
    }
    // A view that held a mark before may have kept its pairs between this
    // view's first look and its claim: those stand.
    mine = later_pairs(mine);
  } else {
    mine = wanted;
  }
  ask_second_samples(mine);
  for (const std::string& mark : marks) store::release(mark);
  // The pairs of the others' agents, as the view that asks them keeps them,
  // while a mark of theirs is held (and within the longest flight bound
  // they hold); the view asks itself what has none by then.
  const int64_t start = store::now_ms();
  int64_t bound = 0;  // 0: no mark seen held yet
  while (!others.empty()) {
    bool held = false;
    for (const std::string& mark : awaited) {
      std::string value;
      if (store::get(mark, &value) == store::kHit) {
        held = true;
        bound = std::max(bound, flight_bound_of(value));
        break;
      }
    }
    others = later_pairs(others);
    if (!held || store::now_ms() >= start + (bound > 0 ? bound : kFlightWaitMs)) break;
    sleep_ms(kPollMs);
  }
  ask_second_samples(others);
}

// Settles ticket |ticket|: its status and number.
void finish(Ticket ticket) {
  Asked* asked = &g_asked[ticket];
  if (asked->done) return;
  if (valueform::needs_rate(asked->form)) {
    first_samples();
    asked = &g_asked[ticket];
    if (asked->has_sample && !asked->has_older) {
      second_round();
      asked = &g_asked[ticket];
    }
    asked->done = true;
    if (!asked->has_sample || !asked->has_older) return;
    const counters::Rate rate = counters::rate(asked->older, asked->sample);
    asked->rate_status = rate.status;
    if (rate.status != counters::kRateOk) return;
    asked->status = snmpquery::kQueryAnswered;
    asked->number = rate.per_second;
    return;
  }
  wait_raw(asked->raw);
  const entry::Answer& answer = g_raws[asked->raw].answer;
  asked->done = true;
  asked->status = static_cast<snmpquery::QueryStatus>(answer.status);
  const bool formed = asked->form.kind != valueform::kRaw || asked->form.per_cent;
  if (formed && asked->status == snmpquery::kQueryAnswered) {
    // A form needs a number; a value that is none shows as failed.
    if (!valueform::read_number(asked->form, answer.value, &asked->number)) {
      asked->status = snmpquery::kQueryFailed;
    }
  }
}

}  // namespace

Setup setup_of(const config::Settings& settings, bool live) {
  Setup setup;
  setup.live = live;
  std::string error;
  if (!store::parse_place(settings.statedir, settings.state, &setup.place, &error)) {
    store::configure(store::Place());
    store::report(error + "; answers are asked live");
  }
  setup.share_seconds = settings.share;
  return setup;
}

void configure(const Setup& setup) {
  forget();
  g_setup = setup;
  store::configure(setup.place);
  if (store::configured()) {
    snmpquery::set_settle_hook(on_settled, publish_ready);
  } else {
    snmpquery::set_settle_hook(nullptr);
  }
}

Ticket start(const std::string& agent, const std::string& community,
             const std::string& oid_text, bool with_samples) {
  const std::string ticket_key = joined({agent, community, oid_text});
  auto found = g_ticket_of.find(ticket_key);
  if (found != g_ticket_of.end()) return found->second;
  std::string oid_part;
  Asked asked;
  valueform::split(oid_text, &oid_part, &asked.form);
  oid_text::Oid oid;
  if (oid_text::parse_oid_text(oid_part, &oid) != oid_text::kOidOk) return kNoTicket;
  const bool rate = valueform::needs_rate(asked.form);
  asked.raw = raw_question(agent, community, oid, rate || with_samples);
  if (rate) asked.uptime_raw = raw_question(agent, community, snmpquery::uptime_oid(), true);
  const Ticket ticket = static_cast<Ticket>(g_asked.size());
  g_asked.push_back(asked);
  g_ticket_of.emplace(ticket_key, ticket);
  return ticket;
}

snmpquery::QueryStatus wait(Ticket ticket, bool shown, std::string* value) {
  value->clear();
  if (ticket < 0 || static_cast<size_t>(ticket) >= g_asked.size()) {
    return snmpquery::kQueryFailed;
  }
  finish(ticket);
  const Asked& asked = g_asked[ticket];
  if (asked.status != snmpquery::kQueryAnswered) return asked.status;
  if (asked.form.kind == valueform::kRaw && !asked.form.per_cent) {
    *value = g_raws[asked.raw].answer.value;
  } else if (shown) {
    *value = valueform::shown(asked.form, asked.number);
  } else {
    *value = str::format("%.17g", valueform::form_number(asked.form, asked.number));
  }
  return asked.status;
}

std::string form_problem(Ticket ticket) {
  if (ticket < 0 || static_cast<size_t>(ticket) >= g_asked.size()) return "";
  finish(ticket);
  const Asked& asked = g_asked[ticket];
  if (asked.status == snmpquery::kQueryAnswered) return "";
  if (g_raws[asked.raw].answer.status != snmpquery::kQueryAnswered) return "";
  if (!valueform::needs_rate(asked.form)) return kNotANumberProblem;
  if (!asked.has_sample) return kNotACounterProblem;
  if (!asked.has_older) return kNoSecondSampleProblem;
  const int at = static_cast<int>(asked.rate_status);
  return at > 0 && at < kRateProblemCount ? kRateProblems[at] : "";
}

snmpquery::QueryReason reason(Ticket ticket) {
  if (ticket < 0 || static_cast<size_t>(ticket) >= g_asked.size()) {
    return snmpquery::kReasonNotSent;
  }
  finish(ticket);
  const Raw& raw = g_raws[g_asked[ticket].raw];
  if (raw.live >= 0) return snmpquery::query_reason(raw.live);
  switch (raw.answer.status) {
    case snmpquery::kQueryAnswered:
      return raw.answer.value == snmpquery::kNoSuchValue
                 ? snmpquery::kReasonNoSuchObject
                 : snmpquery::kReasonNone;
    case snmpquery::kQueryNoAnswer:
      return snmpquery::kReasonNoAnswer;
    default:
      // A failure keeps why in its type (publish()); an entry
      // without one says only that the agent answered an error.
      if (raw.answer.type > snmpquery::kReasonNone &&
          raw.answer.type <= snmpquery::kReasonNotSent) {
        return static_cast<snmpquery::QueryReason>(raw.answer.type);
      }
      return snmpquery::kReasonAgentError;
  }
}

namespace {

// The store's key of the result of SNMP test |test| asked by |ticket|;
// empty without a store.
std::string result_key(Ticket ticket, const mapfile::SnmpTest& test) {
  if (!store::configured() || ticket < 0 ||
      static_cast<size_t>(ticket) >= g_asked.size()) {
    return std::string();
  }
  const Raw& raw = g_raws[g_asked[ticket].raw];
  std::string items;
  for (const mapfile::TestItem& item : test.items) {
    items += joined({item.value, std::to_string(static_cast<int>(item.op))});
  }
  return store::key('t', {raw.agent, raw.community, test.oid, items});
}

}  // namespace

int64_t note_test_result(Ticket ticket, const mapfile::SnmpTest& test, bool pass) {
  const std::string key = result_key(ticket, test);
  if (key.empty()) return 0;
  return store::note_result(key, pass ? kPassResult : kFailResult,
                            store::now_ms() / 1000);
}

void note_test_results(const std::vector<TestNote>& notes,
                       std::vector<int64_t>* since) {
  since->assign(notes.size(), 0);
  std::vector<std::pair<std::string, std::string>> seen;
  std::vector<size_t> of_seen;
  for (size_t i = 0; i < notes.size(); ++i) {
    std::string key = result_key(notes[i].ticket, *notes[i].test);
    if (key.empty()) continue;
    seen.emplace_back(std::move(key), notes[i].pass ? kPassResult : kFailResult);
    of_seen.push_back(i);
  }
  std::vector<int64_t> found;
  store::note_results(seen, store::now_ms() / 1000, &found);
  for (size_t j = 0; j < of_seen.size(); ++j) (*since)[of_seen[j]] = found[j];
}

bool asks_live() { return g_setup.live; }

std::string since_text(int64_t seconds) {
  if (seconds <= 0) return std::string();
  const time_t when = static_cast<time_t>(seconds);
  struct tm parts;
  char text[32];
  if (gmtime_r(&when, &parts) == nullptr ||
      std::strftime(text, sizeof text, kSinceTimeFormat, &parts) == 0) {
    return std::string();
  }
  return text;
}

void forget() {
  publish(true);
  keep_batches();
  g_batch_of_agent.clear();
  snmpquery::forget_queries();
  // A mark of a question this view never waited for (a summary decided by
  // its first failure) would hold the others for nothing.
  for (const auto& held : g_held) store::release(held.first);
  g_held.clear();
  g_raws.clear();
  g_raw_of.clear();
  g_asked.clear();
  g_ticket_of.clear();
  g_raw_of_live.clear();
  g_unpublished.clear();
  g_second_round_done = false;
  g_resolved = 0;
  g_sampled = 0;
  // The last process to close the SQLite database folds its log into it,
  // so the next one need not read the log first.
  store::close();
}

}  // namespace answers
