// Answers of the viewer's SNMP questions as the page uses them: asked live
// (snmpquery.h), or shared between viewer processes through the state
// store (state/store.h), and shown in the display form the OID asks for
// (valueform.h).  The evaluation asks its questions here; without a store
// and without forms every call passes straight to the query, so a classic
// page is asked and shown exactly as before.
//
// Sharing ("share SECONDS" with a store): each distinct (agent, community,
// OID) is asked at most once per window by all processes.  A question with
// a fresh answer in the store is not asked; one that another process is
// asking now (its in-flight mark) waits for that answer, at most as long
// as the asker's SNMP time-outs take; one whose agent was silent in the
// window fails at once.
// An answer is put into the store with the other answers its view asks of
// the same agent, in one write, once they are all in (or at a later answer
// once it has waited kPublishDelayMs): a view that waits for them needs
// them all.
//
// Rates: a rate form needs two samples of the counter (with the agent's
// sysUpTime, asked beside it).  The store keeps two samples of every
// counter a map shows as a rate, the later one a rate's least span or more
// after the earlier; without one that spans a rate with this view's sample
// (counters::spans_a_rate(): a first view, a long pause, or no store), the
// page takes a second sample after a pause of at most
// kSecondSampleDelayMs, once for the whole page.
#ifndef KORVADEX_VIEWER_ANSWERS_H_
#define KORVADEX_VIEWER_ANSWERS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/config.h"
#include "mapfile/snmp_test.h"
#include "state/counters.h"
#include "state/store.h"
#include "viewer/snmpquery.h"

namespace answers {

// Names one question of start().
using Ticket = int;
constexpr Ticket kNoTicket = -1;

// The in-flight mark of the process that asks lasts as long as its SNMP
// library takes for an agent that never answers (snmpquery::silent_agent_ms())
// and this margin, so a process that died asking holds nobody; the mark
// holds that bound, and a view waits for the holder's answers that long.
constexpr int64_t kFlightMarginMs = 1000;
// The bound of a mark that holds none (an older viewer's "1") or an
// unreadable one: the library's default retries and time-out (6 x 1 s) and
// the margin.
constexpr int64_t kFlightWaitMs = 7000;
// No bound is taken as longer than an hour, whatever a mark holds.
constexpr int64_t kMaxFlightWaitMs = 60 * 60 * 1000;
// How often a waiting view looks into the store for that answer.
constexpr int kPollMs = 5;
// How long an answer waits for the other answers of its agent: a page's
// requests to a live agent come back within milliseconds of each other,
// so they go in one write, not one per request.  An answer that has
// waited longer goes in with the next one to arrive (at the latest with
// the slow request's own answer or time-out).
constexpr int64_t kPublishDelayMs = 50;
// The store keeps a counter's samples as long as they may give a rate.
constexpr int64_t kSampleMemoryMs =
    static_cast<int64_t>(counters::kMaxRateSpanSeconds * 1000);
// The pause before a page's second sample: a rate's least span.
constexpr int64_t kSecondSampleDelayMs =
    static_cast<int64_t>(counters::kMinRateSpanSeconds * 1000);

// How the answers are found.
struct Setup {
  int share_seconds = 0;  // 0: every answer asked live
  bool live = false;      // ask live even when sharing (answers still go
                          // to the store for the others)
  store::Place place;     // kEngineNone: no store
};

// The setup of |settings|: their store and sharing window; |live| as given.
// A "state" setting that is no address is reported (one line to the error
// stream) and leaves the store off.
Setup setup_of(const config::Settings& settings, bool live);

// Takes |setup| for the questions that follow.  Opens nothing: the store is
// opened by the first question that needs it.
void configure(const Setup& setup);

// Starts the question of an element: agent |agent|, community |community|
// and the OID item |oid_text| of its test, with its form words
// (valueform.h).  kNoTicket when the OID may not be sent.  A rate's
// samples go in requests of their own (snmpquery::start_sample_query());
// |with_samples| puts the question there too: a link's status and facts,
// interface objects its agent reads as fast as the counters, so that a
// link's questions take one request, not two.
Ticket start(const std::string& agent, const std::string& community,
             const std::string& oid_text, bool with_samples = false);

// Waits for the answer of |ticket|.  |value| gets the text an SNMP Value
// element shows (|shown|) or the text the test items compare (the number
// of the form); the two are the same for an OID without form words.  A rate
// that cannot be had (a first sample failed, the counter fell, the agent
// restarted) is kQueryFailed.
snmpquery::QueryStatus wait(Ticket ticket, bool shown, std::string* value);

// Why the question of |ticket| got what it got: the query's own reason
// when this view asked it live; for an answer shared through the store,
// told from its status and value.
snmpquery::QueryReason reason(Ticket ticket);

// Why |ticket| has nothing to show although its question was answered: its
// display form needs a number and the answer is none, or a rate could not
// be had this time.  Empty when it shows a value or when the question
// itself failed (reason() says why then).
std::string form_problem(Ticket ticket);

// Records that the SNMP test |test| asked by |ticket| now |pass|es or not,
// and returns since when (seconds since the epoch) it has had that result,
// as seen by any view; 0 without a store (or with one that is down).
int64_t note_test_result(Ticket ticket, const mapfile::SnmpTest& test,
                         bool pass);

// One test result for note_test_results().
struct TestNote {
  Ticket ticket = kNoTicket;
  const mapfile::SnmpTest* test = nullptr;
  bool pass = false;
};

// note_test_result() for every note of |notes| at once (one read and at
// most one write of the store): |since| gets one time per note.
void note_test_results(const std::vector<TestNote>& notes,
                       std::vector<int64_t>* since);

// True when the answers are asked live (--check --live): nothing a view
// keeps in the store stands in for a question.
bool asks_live();

// The time |seconds| (since the epoch) as the check's and the wall's
// "since" lines show it: "2026-12-08 14:02 UTC"; empty for 0 or less.
std::string since_text(int64_t seconds);

// Forgets every question, as snmpquery::forget_queries() (which it calls),
// and closes the store (opened again by the next question that needs it).
void forget();

}  // namespace answers

#endif  // KORVADEX_VIEWER_ANSWERS_H_
