// store_floor: the least a state store costs a view that asks afresh,
// whatever its page holds.  It does what such a view does to the store,
// for one key instead of a page's: loads the engine's library, opens the
// store and reads its secret, reads the key, claims the agent's mark and
// reads the key again, writes the answer with the end of the mark, and
// closes.  scripts/bench_viewer times it with and without a store, so the
// store's fixed cost is seen apart from its cost per key.  Built for the
// benchmark only; no program uses it.
//
//   store_floor none|DIR|redis://HOST:PORT/DB
//
// DIR is a state folder (SQLite).  Prints what the store answered.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "state/store.h"

namespace {

// The answer's life: shorter than the pause between two runs, so each run
// finds it expired, as a view whose answers have just expired does.
constexpr int64_t kAnswerTtlMs = 1;
// The mark's life: any that outlasts the run, since the write ends it.
constexpr int64_t kMarkTtlMs = 1000;

const char* said(store::Status status) {
  return status == store::kHit ? "hit" : status == store::kMiss ? "miss" : "down";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s none|DIR|redis://HOST:PORT/DB\n", argv[0]);
    return 2;
  }
  const std::string where = argv[1];
  store::Place place;
  std::string error;
  const bool redis = where.compare(0, 8, "redis://") == 0;
  if (where != "none" &&
      !store::parse_place(redis ? "" : where, redis ? where : "", &place, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  store::configure(place);
  if (!store::configured()) {
    std::printf("no store\n");
    return 0;
  }
  const std::vector<std::string> keys = {store::key('a', {"agent", "community", "oid"})};
  const std::vector<std::string> marks = {store::key('m', {"agent", "community"})};
  std::vector<std::string> values;
  std::vector<bool> found;
  const store::Status read = store::get_many(keys, &values, &found);
  std::vector<store::Status> held;
  const store::Status claimed =
      store::claim_many(marks, "pid", kMarkTtlMs, &held, keys, &values, &found);
  const store::Status written =
      store::put_many({{keys[0], "answer"}}, kAnswerTtlMs, marks);
  store::close();
  std::printf("read %s, claim %s (mark %s), write %s\n", said(read), said(claimed),
              held.empty() ? "-" : said(held[0]), said(written));
  return read == store::kDown || claimed == store::kDown || written == store::kDown;
}
