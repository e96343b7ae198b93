// Links on viewer pages: a direction's rate and state from literal counter
// answers, the labels and tooltips, and whole pages of links against a
// private snmpd whose interface counters grow at rates the test sets.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cgi_run.h"
#include "counting_relay.h"
#include "snmp_agent.h"
#include "test_files.h"
#include "viewer/link_check.h"
#include "state/store.h"
#include "viewer/links.h"

namespace {

using links::Direction;

// --- One direction from two literal samples ------------------------------

TEST(LinkDirection, RatesAndStates) {
  const snmpquery::QueryStatus ok = snmpquery::kQueryAnswered;
  const snmpquery::QueryStatus failed = snmpquery::kQueryFailed;
  const snmpquery::QueryStatus silent = snmpquery::kQueryNoAnswer;
  const struct {
    const char* what;
    snmpquery::QueryStatus status;
    const char* value;
    snmpquery::QueryStatus rate_status;
    const char* rate;
    double speed;
    links::State state;
    links::Reason reason;
    double bits;  // when measured
  } cases[] = {
      {"measured", ok, "1000000", ok, "12500000", 1e9, links::kMeasured,
       links::kNoReason, 1e8},
      {"idle", ok, "5", ok, "0", 1e9, links::kMeasured, links::kNoReason, 0},
      {"oversubscribed", ok, "5", ok, "137500000", 1e9, links::kMeasured,
       links::kNoReason, 1.1e9},
      {"a silent agent", silent, "", silent, "", 1e9, links::kUnknown,
       links::kNoAnswer, 0},
      {"an error", failed, "", failed, "", 1e9, links::kUnknown,
       links::kRefused, 0},
      {"no such instance", ok, "U", failed, "", 1e9, links::kUnknown,
       links::kNoSuchInterface, 0},
      {"a string", ok, "abc", failed, "", 1e9, links::kUnknown,
       links::kNotACounter, 0},
      {"a negative number", ok, "-5", failed, "", 1e9, links::kUnknown,
       links::kNotACounter, 0},
      {"fell or restarted", ok, "10", failed, "", 1e9, links::kUnknown,
       links::kCounterReset, 0},
      {"a rate that is no number", ok, "10", ok, "x", 1e9, links::kUnknown,
       links::kCounterReset, 0},
      {"no speed", ok, "0", ok, "125", 0, links::kUnknown, links::kNoSpeed,
       1000},
      {"jumped", ok, "0", ok, "1000000000000", 1e9, links::kUnknown,
       links::kCounterJumped, 8e12},
  };
  for (const auto& c : cases) {
    const Direction d = links::judge_direction(c.status, c.value,
                                               c.rate_status, c.rate, c.speed);
    EXPECT_EQ(c.state, d.state) << c.what;
    EXPECT_EQ(c.reason, d.reason) << c.what;
    if (c.bits > 0) {
      EXPECT_DOUBLE_EQ(c.bits, d.bits_per_second) << c.what;
    }
  }
}

// Why a counter's answer gives no figures: the question's own reason tells
// an SNMPv1 agent's noSuchName (a whole request's error) and a question
// that was never sent from an agent's refusal.
TEST(LinkDirection, FailureReasons) {
  const snmpquery::QueryStatus ok = snmpquery::kQueryAnswered;
  const snmpquery::QueryStatus failed = snmpquery::kQueryFailed;
  const struct {
    const char* what;
    snmpquery::QueryStatus status;
    const char* value;
    snmpquery::QueryReason query;
    links::Reason reason;
  } cases[] = {
      {"a counter", ok, "12", snmpquery::kReasonNone, links::kNoReason},
      {"noSuchInstance (SNMPv2c)", ok, "U", snmpquery::kReasonNoSuchObject,
       links::kNoSuchInterface},
      {"noSuchName (SNMPv1)", failed, "", snmpquery::kReasonNoSuchObject,
       links::kNoSuchInterface},
      {"another error", failed, "", snmpquery::kReasonAgentError,
       links::kRefused},
      {"SNMPv3 refused", failed, "", snmpquery::kReasonAuthentication,
       links::kRefused},
      {"never sent", failed, "", snmpquery::kReasonNotSent, links::kNotSent},
      {"silent", snmpquery::kQueryNoAnswer, "", snmpquery::kReasonNoAnswer,
       links::kNoAnswer},
      {"silent, shared through the store", failed, "",
       snmpquery::kReasonNoAnswer, links::kNoAnswer},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.reason, links::failure_reason(c.status, c.value, c.query))
        << c.what;
  }
}

// An interface's speed: ifSpeed while it can hold it (exact), else
// ifHighSpeed in Mb/s.
TEST(LinkDirection, InterfaceSpeed) {
  const snmpquery::QueryStatus ok = snmpquery::kQueryAnswered;
  const snmpquery::QueryStatus failed = snmpquery::kQueryFailed;
  const struct {
    const char* what;
    snmpquery::QueryStatus speed_status;
    const char* speed;
    snmpquery::QueryStatus high_status;
    const char* high;
    uint64_t bits;
    bool beyond;
  } cases[] = {
      {"both agree", ok, "1000000000", ok, "1000", 1000000000, false},
      {"a T1: ifHighSpeed rounds it", ok, "1544000", ok, "2", 1544000, false},
      {"64 kb/s: ifHighSpeed says 0", ok, "64000", ok, "0", 64000, false},
      {"10 Gb/s: ifSpeed at its end", ok, "4294967295", ok, "10000",
       10000000000ull, false},
      {"SNMPv1 at 10 Gb/s", ok, "4294967295", failed, "", 0, true},
      {"no ifHighSpeed past the end", ok, "4294967295", ok, "U", 0, true},
      {"ifSpeed 0, ifHighSpeed set", ok, "0", ok, "100", 100000000, false},
      {"ifSpeed missing", ok, "U", ok, "40000", 40000000000ull, false},
      {"ifSpeed refused", failed, "", ok, "100", 100000000, false},
      {"neither", ok, "0", ok, "0", 0, false},
      {"no numbers", ok, "fast", ok, "-1", 0, false},
      {"SNMPv1, 100 Mb/s", ok, "100000000", failed, "", 100000000, false},
      {"ifHighSpeed past any Gauge32", ok, "0", ok, "99999999999999999999", 0,
       false},
  };
  for (const auto& c : cases) {
    bool beyond = !c.beyond;
    EXPECT_EQ(c.bits, links::interface_speed(c.speed_status, c.speed,
                                             c.high_status, c.high, &beyond))
        << c.what;
    EXPECT_EQ(c.beyond, beyond) << c.what;
  }
}

TEST(LinkDirection, Labels) {
  Direction measured;
  measured.state = links::kMeasured;
  measured.bits_per_second = 412e6;
  measured.speed = 1e9;
  measured.percent = 41.2;
  Direction down;
  down.state = links::kDown;
  const Direction unknown;
  link_line::Label rate{true, false, false};
  link_line::Label percent{false, true, false};
  link_line::Label both{true, true, false};
  EXPECT_EQ("412 Mb/s", links::label_text(measured, rate));
  EXPECT_EQ("41%", links::label_text(measured, percent));
  EXPECT_EQ("412 Mb/s 41%", links::label_text(measured, both));
  EXPECT_EQ("down", links::label_text(down, both));
  EXPECT_EQ("?", links::label_text(unknown, both));
}

TEST(LinkDirection, Tooltips) {
  links::PageLink link;
  ASSERT_EQ(link_line::kOk,
            link_line::parse_link_text(
                "uplink,link,core,north,3,,,rate,,10.0.0.1,secret", &link.link));
  link.if_name = "ge-0/0/3";
  link.if_alias = "to <north>";
  link.from_to = links::judge_direction(snmpquery::kQueryAnswered, "0",
                                        snmpquery::kQueryAnswered, "12500000",
                                        1e9);
  link.to_from = links::judge_direction(snmpquery::kQueryAnswered, "0",
                                        snmpquery::kQueryAnswered, "1250000",
                                        1e9);
  std::string tip = links::tooltip(link);
  EXPECT_EQ(
      "uplink: core - north\n"
      "ge-0/0/3 \"to <north>\" (ifIndex 3 on 10.0.0.1)\n"
      "core to north: 100 Mb/s, 10% of 1 Gb/s\n"
      "north to core: 10 Mb/s, 1% of 1 Gb/s",
      tip);
  EXPECT_EQ(std::string::npos, tip.find("secret"));  // never the community
  // With a store, since when it is up.
  link.since = 1796738520;
  EXPECT_NE(std::string::npos,
            links::tooltip(link).find("\nup since 2026-12-08 14:02 UTC\n"));
  link.since = 0;
  link.from_to.state = link.to_from.state = links::kDown;
  link.oper_status = "2";
  EXPECT_NE(std::string::npos,
            links::tooltip(link).find("down: ifOperStatus 2 (down)"));
  link.from_to = link.to_from = Direction();
  link.from_to.reason = link.to_from.reason = links::kNoAnswer;
  EXPECT_NE(std::string::npos,
            links::tooltip(link).find("unknown: the agent does not answer"));
}

// The kept facts of an interface: read back exactly, anything else
// refused.
TEST(LinkFacts, EncodedAndDecoded) {
  links::Facts facts;
  facts.time_ms = 1796738520123;
  facts.speed = 1000000000;
  facts.name = "ge-0/0/1";
  facts.alias = "to north: 2 x 10G";
  const std::string text = links::encode_facts(facts);
  EXPECT_EQ("i2 1796738520123 1000000000 8:ge-0/0/1 17:to north: 2 x 10G", text);
  links::Facts read;
  ASSERT_TRUE(links::decode_facts(text, &read));
  EXPECT_EQ(facts.time_ms, read.time_ms);
  EXPECT_EQ(facts.speed, read.speed);
  EXPECT_EQ(facts.name, read.name);
  EXPECT_EQ(facts.alias, read.alias);
  links::Facts empty;
  ASSERT_TRUE(links::decode_facts(links::encode_facts(empty), &read));
  EXPECT_EQ("", read.name);
  const std::string too_long(snmpquery::kMaxValueLength + 1, 'n');
  for (const std::string& bad :
       {std::string(""), std::string("i2 "), std::string("i1 1 2 1:a 0:"),
        std::string("i2 1 2 1:a 0: "), std::string("i2 1 2 2:a 0:"),
        std::string("i2 -1 2 1:a 0:"), std::string("i2 1 2 1:a0:"),
        std::string("i2 1 x 1:a 0:"), std::string("i2 1 2 1:a 1:"),
        std::string("i2 99999999999999999999 2 1:a 0:"),
        "i2 1 2 100:" + too_long.substr(0, 100) + " 0:"}) {
    links::Facts untouched;
    untouched.name = "kept";
    EXPECT_FALSE(links::decode_facts(bad, &untouched)) << bad;
    EXPECT_EQ("kept", untouched.name) << bad;
  }
}

// --- The check's judgement of links ---------------------------------------

TEST(LinkCheck, OptionsTakenOut) {
  const struct {
    std::vector<std::string> words;
    bool ok;
    std::vector<std::string> kept;
    double warning;
    double critical;
  } cases[] = {
      {{"korvadex", "--check", "m"}, true, {"korvadex", "--check", "m"}, -1, -1},
      {{"korvadex", "--check", "--link-warning", "80", "m", "--link-critical",
        "95.5", "p"},
       true, {"korvadex", "--check", "m", "p"}, 80, 95.5},
      {{"korvadex", "--check", "m", "--link-warning"}, false, {}, -1, -1},
      {{"korvadex", "--check", "--link-critical", "x", "m"}, false, {}, -1, -1},
      {{"korvadex", "--check", "--link-critical", "-5", "m"}, false, {}, -1, -1},
      {{"korvadex", "--check", "--link-critical", "1001", "m"}, false, {}, -1,
       -1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = c.words;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    int argc = static_cast<int>(argv.size());
    link_check::Thresholds t;
    std::string error;
    ASSERT_EQ(c.ok, link_check::take_options(&argc, argv.data(), &t, &error))
        << c.words.size();
    if (!c.ok) {
      EXPECT_NE(std::string::npos, error.find("per cent"));
      continue;
    }
    EXPECT_EQ(c.kept, std::vector<std::string>(argv.begin(), argv.begin() + argc));
    EXPECT_EQ(c.warning, t.warning);
    EXPECT_EQ(c.critical, t.critical);
  }
}

TEST(LinkCheck, VerdictAndLine) {
  links::PageLinks page;
  const struct {
    const char* line;
    double out_percent;  // < 0: unknown
    double in_percent;
  } rows[] = {
      {"calm,link,a,b,1,,,,,h,c", 10, 20},
      {"busy,link,a,b,2,,,,,h,c", 85, 5},
      {"full,link,a,b,3,,,,,h,c", 10, 97},
      {"dark,link,a,b,4,,,,,h,c", -1, -1},
  };
  for (const auto& row : rows) {
    links::PageLink link;
    ASSERT_EQ(link_line::kOk, link_line::parse_link_text(row.line, &link.link));
    for (auto [d, percent] : {std::pair{&link.from_to, row.out_percent},
                              std::pair{&link.to_from, row.in_percent}}) {
      if (percent < 0) continue;
      d->state = links::kMeasured;
      d->speed = 1e9;
      d->percent = percent;
      d->bits_per_second = percent * 1e7;
    }
    page.links.push_back(link);
  }
  link_check::Thresholds t;
  t.warning = 80;
  t.critical = 95;
  const link_check::LinkVerdict v = link_check::judge(&page, t);
  EXPECT_EQ(2, v.status);
  EXPECT_EQ(std::vector<std::string>{"full 97%"}, v.critical);
  EXPECT_EQ(std::vector<std::string>{"busy 85%"}, v.warning);
  EXPECT_EQ(
      " 'calm out'=100000000;800000000;950000000;0;1000000000"
      " 'calm in'=200000000;800000000;950000000;0;1000000000"
      " 'busy out'=850000000;800000000;950000000;0;1000000000"
      " 'busy in'=50000000;800000000;950000000;0;1000000000"
      " 'full out'=100000000;800000000;950000000;0;1000000000"
      " 'full in'=970000000;800000000;950000000;0;1000000000",
      v.perfdata);
  int status = 0;
  const std::string line = link_check::add_to_line(
      "KORVADEX OK - 2 of 2 tests pass | failing=0;;;0;2 tests=2", v, &status);
  EXPECT_EQ(2, status);
  EXPECT_EQ(0u, line.find("KORVADEX CRITICAL - 2 of 2 tests pass; links "
                          "critical: full 97%; links warning: busy 85% | "
                          "failing=0;;;0;2 tests=2 'calm out'="))
      << line;
  // Without thresholds nothing is judged; the data is still there.
  const link_check::LinkVerdict plain =
      link_check::judge(&page, link_check::Thresholds());
  EXPECT_EQ(0, plain.status);
  EXPECT_NE(std::string::npos, plain.perfdata.find("'full in'=970000000;;;0;"));
  status = 0;
  EXPECT_EQ(0u, link_check::add_to_line("KORVADEX OK - x | d", plain, &status)
                    .find("KORVADEX OK - x | d 'calm out'"));
  // A failing test stays critical whatever the links say.
  status = 2;
  link_check::Thresholds warn_only;
  warn_only.warning = 50;
  EXPECT_EQ(0u, link_check::add_to_line("KORVADEX CRITICAL - y | d",
                                        link_check::judge(&page, warn_only),
                                        &status)
                    .find("KORVADEX CRITICAL - y; links warning: busy 85%, "
                          "full 97% | d"));
  EXPECT_EQ(2, status);
}

// One link from a|b, its out direction measured (10 % of 1 Gb/s), its in
// direction as |in_state| with |in_bits| in its fields.
links::PageLinks one_link(const char* line, links::State in_state, double in_bits) {
  links::PageLinks page;
  links::PageLink link;
  EXPECT_EQ(link_line::kOk, link_line::parse_link_text(line, &link.link)) << line;
  link.from_to.state = links::kMeasured;
  link.from_to.speed = 1e9;
  link.from_to.bits_per_second = 1e8;
  link.from_to.percent = 10;
  link.to_from.state = in_state;
  link.to_from.speed = 1e9;
  link.to_from.bits_per_second = in_bits;
  link.to_from.percent = in_bits / 1e7;
  page.links.push_back(link);
  return page;
}

// A link's name cannot start the performance data in the status line, nor
// end it.
TEST(LinkCheck, NamesStayInTheStatusText) {
  const struct {
    const char* line;
    const char* summary;
  } cases[] = {
      {"up|link,link,a,b,1,,,,,h,c", "; links critical: up_link 97%"},
      {"up\tlink,link,a,b,1,,,,,h,c", "; links critical: up_link 97%"},
      {"'core'=1,link,a,b,1,,,,,h,c", "; links critical: _core__1 97%"},
  };
  for (const auto& c : cases) {
    links::PageLinks page = one_link(c.line, links::kMeasured, 9.7e8);
    link_check::Thresholds t;
    t.critical = 95;
    const link_check::LinkVerdict v = link_check::judge(&page, t);
    EXPECT_EQ(c.summary, link_check::summary_text(v)) << c.line;
    EXPECT_EQ(std::string::npos, v.perfdata.find('|')) << c.line;
  }
}

// A direction without figures is "U" in the performance data: never a
// rate of 0 nor the rate of a counter that jumped.
TEST(LinkCheck, DirectionsWithoutFiguresAreUndetermined) {
  const struct {
    const char* line;
    links::State in_state;
    double in_bits;  // what the in direction's fields hold
    const char* perfdata;
  } cases[] = {
      {"both,link,a,b,1,,,,,h,c", links::kMeasured, 2e8,
       " 'both out'=100000000;;950000000;0;1000000000"
       " 'both in'=200000000;;950000000;0;1000000000"},
      {"half,link,a,b,1,,,,,h,c", links::kUnknown, 0,
       " 'half out'=100000000;;950000000;0;1000000000"
       " 'half in'=U;;950000000;0;1000000000"},
      {"jumped,link,a,b,1,,,,,h,c", links::kUnknown, 5e13,
       " 'jumped out'=100000000;;950000000;0;1000000000"
       " 'jumped in'=U;;950000000;0;1000000000"},
  };
  for (const auto& c : cases) {
    links::PageLinks page = one_link(c.line, c.in_state, c.in_bits);
    link_check::Thresholds t;
    t.critical = 95;
    const link_check::LinkVerdict v = link_check::judge(&page, t);
    EXPECT_EQ(c.perfdata, v.perfdata) << c.line;
    EXPECT_EQ(0, v.status) << c.line;
  }
}

// Links that would share a name (two unnamed links between the same two
// devices, two links of one name) each get a performance series of their
// own, told apart as the tests' names are; an unnamed link goes by its
// ends.
TEST(LinkCheck, EachLinkIsItsOwnSeries) {
  links::PageLinks page;
  for (const char* line : {",link,a,b,1,,,,,h,c", ",link,a,b,2,,,,,h,c",
                           "up,link,a,b,3,,,,,h,c", "up,link,c,d,4,,,,,h,c",
                           "x|y,link,a,b,5,,,,,h,c", "x_y,link,a,b,6,,,,,h,c"}) {
    page.links.push_back(one_link(line, links::kMeasured, 9.7e8).links[0]);
  }
  link_check::Thresholds t;
  t.critical = 95;
  const link_check::LinkVerdict v = link_check::judge(&page, t);
  for (const char* label : {"'a-b out'=", "'a-b in'=", "'a-b #2 out'=", "'a-b #2 in'=",
                            "'up out'=", "'up in'=", "'up #2 out'=", "'up #2 in'=",
                            "'x_y out'=", "'x_y #2 out'="}) {
    const size_t at = v.perfdata.find(label);
    EXPECT_NE(std::string::npos, at) << label << " in " << v.perfdata;
    EXPECT_EQ(std::string::npos, v.perfdata.find(label, at + 1)) << label << " twice";
  }
  EXPECT_EQ(std::vector<std::string>(
                {"a-b 97%", "a-b #2 97%", "up 97%", "up #2 97%", "x_y 97%", "x_y #2 97%"}),
            v.critical);
}

// --- Whole pages against a private agent ---------------------------------

// The agent's interface columns come from this program, which snmpd keeps
// running (pass_persist), so a value is computed the moment it is asked:
// each line of the values file is "OID TYPE BASE [RATE]", and a line with
// a rate grows by RATE a second from the time on the file's first line.
constexpr const char kInterfaceScript[] =
    "import sys, time\n"
    "lines = open('@VALUES@').read().split('\\n')\n"
    "t0 = float(lines[0].split()[1])\n"
    "table = {}\n"
    "for line in lines[1:]:\n"
    "    f = line.split()\n"
    "    if f: table[f[0]] = f[1:]\n"
    "def value(oid):\n"
    "    kind, base = table[oid][0], table[oid][1]\n"
    "    if kind == 'string': return kind, base\n"
    "    v = float(base)\n"
    "    if len(table[oid]) > 2: v += float(table[oid][2]) * (time.time() - t0)\n"
    "    if kind == 'counter': v = v % 4294967296\n"
    "    return kind, '%.0f' % v\n"
    "while True:\n"
    "    command = sys.stdin.readline().strip()\n"
    "    if command == '': break\n"
    "    if command == 'PING': print('PONG', flush=True); continue\n"
    "    oid = sys.stdin.readline().strip()\n"
    "    if command == 'get': open('@VALUES@.asked', 'a').write(oid + '\\n')\n"
    "    if command == 'get' and oid in table:\n"
    "        kind, v = value(oid)\n"
    "        print(oid); print(kind); print(v, flush=True)\n"
    "    else:\n"
    "        print('NONE', flush=True)\n";

// The interface columns the links ask.
constexpr const char kHcIn[] = ".1.3.6.1.2.1.31.1.1.1.6.";
constexpr const char kHcOut[] = ".1.3.6.1.2.1.31.1.1.1.10.";
constexpr const char kHighSpeed[] = ".1.3.6.1.2.1.31.1.1.1.15.";
constexpr const char kName[] = ".1.3.6.1.2.1.31.1.1.1.1.";
constexpr const char kAlias[] = ".1.3.6.1.2.1.31.1.1.1.18.";
constexpr const char kOper[] = ".1.3.6.1.2.1.2.2.1.8.";
constexpr const char kIn32[] = ".1.3.6.1.2.1.2.2.1.10.";
constexpr const char kOut32[] = ".1.3.6.1.2.1.2.2.1.16.";
constexpr const char kSpeed32[] = ".1.3.6.1.2.1.2.2.1.5.";
constexpr const char kDescr[] = ".1.3.6.1.2.1.2.2.1.2.";

// An interface: name, speed in Mb/s, status, and its octets a second.
struct Interface {
  int index;
  const char* name;
  const char* speed;  // as the agent answers ifHighSpeed
  int oper;
  const char* out_rate;
  const char* in_rate;
};

std::string interface_values(const Interface& i) {
  const std::string n = std::to_string(i.index);
  return std::string(kName) + n + " string " + i.name + "\n" + kAlias + n +
         " string alias-" + i.name + "\n" + kHighSpeed + n + " gauge " +
         i.speed + "\n" + kOper + n + " integer " + std::to_string(i.oper) +
         "\n" + kHcOut + n + " counter64 1000000000 " + i.out_rate + "\n" +
         kHcIn + n + " counter64 1000000000 " + i.in_rate + "\n";
}

class LinkPage : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(test_files::make_temp_dir());
    const std::string values = *dir_ + "/values";
    const Interface interfaces[] = {
        {1, "ge-0/0/1", "1000", 1, "12500000", "187500000"},  // 10 %, 150 %
        {2, "ge-0/0/2", "1000", 2, "100", "100"},             // down
        {3, "ge-0/0/3", "0", 1, "2500000", "0"},              // no speed
        {4, "ge-0/0/4", "1000", 1, "1000000000000", "0"},     // jumps
    };
    std::string text = "t0 " + std::to_string(time(nullptr)) + "\n";
    for (const Interface& i : interfaces) text += interface_values(i);
    text += std::string(kHcOut) + "5 string abc\n" + kHcIn + "5 string abc\n" +
            kOper + "5 integer 1\n" + kHighSpeed + "5 gauge 1000\n";
    // SNMPv1 columns of interface 6: 32-bit counters, ifSpeed, ifDescr.
    text += std::string(kDescr) + "6 string eth6\n" + kSpeed32 +
            "6 gauge 100000000\n" + kOper + "6 integer 1\n" + kOut32 +
            "6 counter 4294000000 2500000\n" + kIn32 + "6 counter 5 0\n";
    // Interface 7: 64 kb/s, which ifHighSpeed rounds to 0; interface 8:
    // 10 Gb/s, past what ifSpeed holds, asked in SNMPv1.
    text += interface_values({7, "serial0", "0", 1, "4000", "0"}) + kSpeed32 +
            "7 gauge 64000\n";
    // Interface 10: no ifOperStatus.
    text += std::string(kName) + "10 string eth10\n" + kHighSpeed +
            "10 gauge 1000\n" + kHcOut + "10 counter64 5 1000\n" + kHcIn +
            "10 counter64 5 1000\n";
    text += std::string(kDescr) + "8 string xe8\n" + kSpeed32 +
            "8 gauge 4294967295\n" + kOper + "8 integer 1\n" + kOut32 +
            "8 counter 5 625000000\n" + kIn32 + "8 counter 5 0\n";
    std::string script = kInterfaceScript;
    for (size_t at; (at = script.find("@VALUES@")) != std::string::npos;) {
      script.replace(at, 8, values);
    }
    ASSERT_TRUE(test_files::write_file(values, text));
    ASSERT_TRUE(test_files::write_file(*dir_ + "/if.py", script));
    agent_ = new snmp_agent::Agent;
    agent_->extra_config =
        "pass_persist -p 1 .1.3.6.1.2.1.2.2.1 /usr/bin/python3 " + *dir_ + "/if.py\n" +
        "pass_persist -p 1 .1.3.6.1.2.1.31.1.1.1 /usr/bin/python3 " + *dir_ + "/if.py\n";
    ok_ = snmp_agent::start_agent(agent_);
    // The SNMPv1 link's agent: the same interfaces, its own process, so
    // its requests do not wait behind the other agent's.
    v1_agent_ = new snmp_agent::Agent;
    v1_agent_->extra_config = agent_->extra_config;
    ok_ = ok_ && snmp_agent::start_agent(v1_agent_);
    silent_fd_ = snmp_agent::open_silent_socket(&silent_port_);
  }
  static void TearDownTestSuite() {
    snmp_agent::stop_agent(agent_);
    delete agent_;
    snmp_agent::stop_agent(v1_agent_);
    delete v1_agent_;
    if (silent_fd_ >= 0) close(silent_fd_);
    test_files::remove_tree(*dir_);
    delete dir_;
  }

  // Renders |map| (its page "p") with the viewer; returns the page.
  static std::string render(const std::string& map, cgi_run::Outcome* out) {
    test_files::Installation inst;
    EXPECT_TRUE(test_files::write_file(inst.maps + "/m.csv", map));
    return view(inst, out);
  }

  // Renders page "p" of map "m" of |inst| with the viewer; returns the
  // page.
  static std::string view(const test_files::Installation& inst,
                          cgi_run::Outcome* out) {
    const std::string conf = inst.root + "/snmpconf";
    const std::string persistent = inst.root + "/persist";
    mkdir(conf.c_str(), 0755);
    mkdir(persistent.c_str(), 0700);
    mkdir((persistent + "/cert_indexes").c_str(), 0700);
    test_files::write_file(conf + "/snmp.conf", "retries 0\ntimeout 1\n");
    cgi_run::Launch launch;
    launch.program = KORVADEX_PROGRAM;
    launch.env = cgi_run::sanitizer_environment();
    // As a web server asks: the whole response, header and doctype too.
    launch.env.push_back("QUERY_STRING=m+p");
    launch.env.push_back("KORVADEX_REGISTRY=" + inst.registry);
    launch.env.push_back("SNMPCONFPATH=" + conf);
    launch.env.push_back("SNMP_PERSISTENT_DIR=" + persistent);
    launch.env.push_back("PATH=/usr/bin:/bin");
    launch.capture_err = true;
    *out = cgi_run::run(launch);
    return out->out;
  }

  // The OIDs the agents were asked since the last call.
  static std::string take_asked() {
    const std::string file = *dir_ + "/values.asked";
    const std::string asked = test_files::read_file(file);
    unlink(file.c_str());
    return asked;
  }

  static std::string agent() { return "127.0.0.1:" + std::to_string(agent_->port); }

  static std::string* dir_;
  static snmp_agent::Agent* agent_;
  static snmp_agent::Agent* v1_agent_;
  static bool ok_;
  static int silent_fd_;
  static int silent_port_;
};

std::string* LinkPage::dir_ = nullptr;
snmp_agent::Agent* LinkPage::agent_ = nullptr;
snmp_agent::Agent* LinkPage::v1_agent_ = nullptr;
bool LinkPage::ok_ = false;
int LinkPage::silent_fd_ = -1;
int LinkPage::silent_port_ = 0;

// The block of link |n| (1, 2, ...) of |page|.
std::string link_block(const std::string& page, int n) {
  const std::string open = "<div id=\"link" + std::to_string(n) + "\"";
  const size_t begin = page.find(open);
  if (begin == std::string::npos) return "";
  size_t end = page.find("<div id=\"link" + std::to_string(n + 1) + "\"", begin);
  if (end == std::string::npos) end = page.find("<div id=\"footer\"", begin);
  return page.substr(begin, end - begin);
}

// The numbers of the labels of a block, in order ("100 Mb/s 10%" gives
// 100 and 10).
std::vector<double> label_numbers(const std::string& block) {
  std::vector<double> numbers;
  const std::regex label("white-space:nowrap\">([0-9.]+) [MG]b/s ([0-9.]+)%<");
  for (auto it = std::sregex_iterator(block.begin(), block.end(), label);
       it != std::sregex_iterator(); ++it) {
    numbers.push_back(std::atof((*it)[1].str().c_str()));
    numbers.push_back(std::atof((*it)[2].str().c_str()));
  }
  return numbers;
}

TEST_F(LinkPage, EveryKindOfLinkOnOnePage) {
  ASSERT_TRUE(ok_);
  const std::string a = agent();
  const std::string dead = "127.0.0.1:" + std::to_string(silent_port_);
  const std::string map =
      "korvadex v1.1,\r\n"
      "agent," + a + ",2c\r\n"
      "agent," + dead + ",2c\r\n"
      "scale,0 #000001,1 #000002,40 #000003,90 #000004,over #000005,"
      "down #000006,unknown #000007\r\n"
      "\r\n"
      "p,p,Links,,,\r\n"
      "p,core,i,,100,100,40,40,,,router.svg\r\n"
      "p,north,i,,100,500,40,40,,,router.svg\r\n"
      // 1: measured, 10 % one way and oversubscribed the other
      "p,up,link,core,north,1,ge-0/0/1,8,rate+percent,," + a + ",public\r\n"
      // 2: down
      "p,down,link,core,north,2,,,rate,," + a + ",public\r\n"
      // 3: no interface
      "p,none,link,core,north,,,,rate,,,\r\n"
      // 4: an interface the agent does not have
      "p,gone,link,core,north,9,,,rate,," + a + ",public\r\n"
      // 5: an ifIndex that now has another name
      "p,renamed,link,core,north,1,eth9,,rate,," + a + ",public\r\n"
      // 6: speed 0 from the agent
      "p,slow,link,core,north,3,,,rate,," + a + ",public\r\n"
      // 7: speed 0, but the link states its bandwidth
      "p,stated,link,core,north,3,,,rate+percent,100M," + a + ",public\r\n"
      // 8: a counter that jumps
      "p,jump,link,core,north,4,,,rate,," + a + ",public\r\n"
      // 9: an agent answering strings for counters
      "p,typed,link,core,north,5,,,rate,," + a + ",public\r\n"
      // 10: an end that is not on the page
      "p,lost,link,core,nowhere,1,,,rate,," + a + ",public\r\n"
      // 11: an agent that does not answer
      "p,dead,link,@10:300,@200:300,1,,,rate,," + dead + ",public\r\n"
      // a malformed line: skipped, never a crash
      "p,bad,link,core,north,1,,99,rate,," + a + ",public\r\n"
      "p,key,legend,,400,10,,,,#ffffff,<b>Load</b>\r\n"
      "p,after,t,,1,1,,,,,still here\r\n"
      "\r\n";
  cgi_run::Outcome out;
  const std::string page = render(map, &out);
  ASSERT_EQ(0, out.status) << out.err;
  EXPECT_EQ("", out.err);
  EXPECT_NE(std::string::npos, page.find("still here"));
  // Elements keep their numbers: links are numbered apart.
  EXPECT_NE(std::string::npos, page.find("<div id=\"x3\""));
  EXPECT_EQ(std::string::npos, page.find("<div id=\"x4\""));
  EXPECT_EQ(std::string::npos, page.find("public"));  // no community shown

  const std::string up = link_block(page, 1);
  EXPECT_NE(std::string::npos, up.find("background:#000002")) << up;
  EXPECT_NE(std::string::npos, up.find("background:#000005")) << up;
  EXPECT_NE(std::string::npos, up.find("ge-0/0/1 &quot;alias-ge-0/0/1&quot;"));
  // The tooltip stands once, on the link's block, which its halves and
  // labels show as their own.
  EXPECT_EQ(0u, up.find("<div id=\"link1\" title=\"")) << up;
  EXPECT_EQ(std::string::npos, up.find("title=", up.find(">"))) << up;
  const std::vector<double> numbers = label_numbers(up);
  ASSERT_EQ(4u, numbers.size()) << up;
  // On a busy machine the answers' times move, so the rates hold within
  // 30 %: enough to tell bits from octets and the bands apart.
  EXPECT_NEAR(100, numbers[0], 30);
  EXPECT_NEAR(10, numbers[1], 3);
  EXPECT_NEAR(1500, numbers[2] * 1000, 450);  // "1.5 Gb/s" reads as 1.5
  EXPECT_NEAR(150, numbers[3], 45);

  const std::string down = link_block(page, 2);
  EXPECT_NE(std::string::npos, down.find("dashed #000006")) << down;
  EXPECT_NE(std::string::npos, down.find("down: ifOperStatus 2 (down)"));
  EXPECT_NE(std::string::npos, down.find(">down<"));

  const struct {
    int n;
    const char* why;
  } unknown[] = {
      {3, "the link names no interface"},
      {4, "the agent has no such interface"},
      {5, "the interface now has another name"},
      {6, "the interface has no speed and the link states none"},
      {8, "the counter jumped"},
      {9, "the agent&#39;s answer is not a counter"},
      {10, "an end is not an element of this page"},
      {11, "the agent does not answer"},
  };
  for (const auto& u : unknown) {
    const std::string block = link_block(page, u.n);
    EXPECT_NE(std::string::npos, block.find("background:#000007"))
        << u.n << block;
    EXPECT_NE(std::string::npos, block.find(u.why)) << u.n << block;
    EXPECT_NE(std::string::npos, block.find(">?<")) << u.n;
  }

  const std::vector<double> stated = label_numbers(link_block(page, 7));
  ASSERT_LE(2u, stated.size()) << link_block(page, 7);
  EXPECT_NEAR(20, stated[1], 6);  // 20 Mb/s of a stated 100 Mb/s

  // The page is HTML 4.01 Transitional (onsgmls, Debian's opensp).
  if (access("/usr/bin/onsgmls", X_OK) == 0) {
    const std::string file = *dir_ + "/page.html";
    ASSERT_TRUE(test_files::write_file(file, page));
    const std::string command = std::string(KORVADEX_VALIDATE_HTML) + " " +
                                file + " > " + *dir_ + "/valid.txt 2>&1";
    EXPECT_EQ(0, std::system(command.c_str()))
        << test_files::read_file(*dir_ + "/valid.txt");
  } else {
    ADD_FAILURE() << "onsgmls missing (Debian package opensp)";
  }
  // The malformed line is no block; the legend after it is the 12th.
  EXPECT_EQ(std::string::npos, page.find("title=\"bad"));
  const size_t legend = page.find("<div id=\"legend12\"");
  ASSERT_NE(std::string::npos, legend);
  for (const char* row : {"0 - 1 %", "90 - 100 %", "over 100 %", "unknown",
                          "<b>Load</b>", "dashed #000006"}) {
    EXPECT_NE(std::string::npos, page.find(row, legend)) << row;
  }
}

// SNMPv1: 32-bit counters, ifSpeed and ifDescr, and a counter that wraps
// between the samples.  A page of its own: its agent's answers are not
// waited for behind another agent's.
TEST_F(LinkPage, Snmpv1CountersWrap) {
  ASSERT_TRUE(ok_);
  const std::string v1 = "127.0.0.1:" + std::to_string(v1_agent_->port);
  const std::string map =
      "korvadex v1.1,\r\n"
      "agent," + v1 + ",1\r\n"
      "\r\n"
      "p,p,Links,,,\r\n"
      "p,core,i,,100,100,40,40,,,router.svg\r\n"
      "p,north,i,,100,500,40,40,,,router.svg\r\n"
      "p,v1,link,core,north,6,eth6,,rate+percent,," + v1 + ",public\r\n"
      "\r\n";
  cgi_run::Outcome out;
  const std::string page = render(map, &out);
  ASSERT_EQ(0, out.status) << out.err;
  // A wrap taken for a reset would give no rate, one missed terabits.
  const std::vector<double> old = label_numbers(link_block(page, 1));
  ASSERT_LE(2u, old.size()) << link_block(page, 1);
  EXPECT_NEAR(20, old[0], 6);  // 2.5 MB/s is 20 Mb/s, across the wrap
  EXPECT_NEAR(20, old[1], 6);  // of ifSpeed 100 Mb/s
  EXPECT_NE(std::string::npos, link_block(page, 1).find("eth6 (ifIndex 6"));
}

// What odd agents' interfaces show: an SNMPv1 agent's noSuchName is no
// such interface, not a refusal; a slow line's speed is its ifSpeed where
// ifHighSpeed rounds it to 0; an SNMPv1 interface past ifSpeed's range has
// no speed rather than a wrong one.
TEST_F(LinkPage, OddAgentsInterfaces) {
  ASSERT_TRUE(ok_);
  const std::string a = agent();
  const std::string v1 = "127.0.0.1:" + std::to_string(v1_agent_->port);
  const std::string map =
      "korvadex v1.1,\r\n"
      "agent," + a + ",2c\r\n"
      "agent," + v1 + ",1\r\n"
      "\r\n"
      "p,p,Links,,,\r\n"
      "p,v1gone,link,@10:10,@300:10,9,,,rate,," + v1 + ",public\r\n"
      "p,serial,link,@10:50,@300:50,7,,,rate+percent,," + a + ",public\r\n"
      "p,tengig,link,@10:90,@300:90,8,,,rate+percent,," + v1 + ",public\r\n"
      "\r\n";
  cgi_run::Outcome out;
  const std::string page = render(map, &out);
  ASSERT_EQ(0, out.status) << out.err;
  const std::string gone = link_block(page, 1);
  EXPECT_NE(std::string::npos, gone.find("the agent has no such interface"))
      << gone;
  const std::string serial = link_block(page, 2);
  EXPECT_NE(std::string::npos, serial.find("of 64 kb/s")) << serial;
  const std::regex percent("white-space:nowrap\">([0-9.]+) kb/s ([0-9.]+)%<");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(serial, m, percent)) << serial;
  EXPECT_NEAR(50, std::atof(m[2].str().c_str()), 15);  // 32 kb/s of 64
  const std::string tengig = link_block(page, 3);
  EXPECT_NE(std::string::npos,
            tengig.find("the interface is faster than ifSpeed can tell"))
      << tengig;
  EXPECT_EQ(std::string::npos, tengig.find("% of 4.29 Gb/s")) << tengig;
}

// With a store, a link says since when it is up or down only when its
// agent says whether it is: an interface without ifOperStatus has no
// since (it was taken for "not up" since the first view, and shown "up
// since" then).
TEST_F(LinkPage, NoStatusNoSince) {
  ASSERT_TRUE(ok_);
  const std::string a = agent();
  test_files::Installation inst;
  const std::string state = inst.root + "/state";
  ASSERT_EQ(0, mkdir(state.c_str(), 0700));
  inst.configure("statedir " + state + "\n");
  ASSERT_TRUE(test_files::write_file(
      inst.maps + "/m.csv",
      "korvadex v1.1,\r\nagent," + a + ",2c\r\n\r\np,p,Links,,,\r\n"
      "p,up,link,@10:10,@300:10,1,,,rate,," + a + ",public\r\n"
      "p,nostatus,link,@10:50,@300:50,10,,,rate,," + a + ",public\r\n"
      "p,down,link,@10:90,@300:90,2,,,rate,," + a + ",public\r\n"
      "\r\n"));
  cgi_run::Outcome out;
  const std::string page = view(inst, &out);
  ASSERT_EQ(0, out.status) << out.err;
  EXPECT_NE(std::string::npos, link_block(page, 1).find("&#10;up since "))
      << link_block(page, 1);
  const std::string none = link_block(page, 2);
  EXPECT_EQ(std::string::npos, none.find(" since ")) << none;
  EXPECT_EQ(std::string::npos, none.find("unknown")) << none;  // measured
  EXPECT_NE(std::string::npos, none.find("kb/s")) << none;
  EXPECT_NE(std::string::npos, link_block(page, 3).find("&#10;down since "))
      << link_block(page, 3);
}

// The check over a page of links: thresholds, the busy link named, and
// the data of every measured link.
TEST_F(LinkPage, CheckJudgesLinkLoad) {
  ASSERT_TRUE(ok_);
  const std::string a = agent();
  const std::string map =
      "korvadex v1.1,\r\n"
      "agent," + a + ",2c\r\n"
      "\r\n"
      "p,p,Links,,,\r\n"
      "p,core,i,,100,100,40,40,,,router.svg\r\n"
      "p,north,i,,100,500,40,40,,,router.svg\r\n"
      "p,up,link,core,north,1,,,rate,," + a + ",public\r\n"
      "p,down,link,core,north,2,,,rate,," + a + ",public\r\n"
      "\r\n";
  test_files::Installation inst;
  const std::string conf = inst.root + "/snmpconf";
  mkdir(conf.c_str(), 0755);
  test_files::write_file(conf + "/snmp.conf", "retries 0\ntimeout 1\n");
  ASSERT_TRUE(test_files::write_file(inst.maps + "/m.csv", map));
  cgi_run::Launch launch;
  launch.program = KORVADEX_PROGRAM;
  launch.args = {"--check", "m", "--link-warning", "60", "--link-critical",
                 "120"};
  launch.env = cgi_run::sanitizer_environment();
  launch.env.push_back("KORVADEX_REGISTRY=" + inst.registry);
  launch.env.push_back("SNMPCONFPATH=" + conf);
  launch.env.push_back("SNMP_PERSISTENT_DIR=" + inst.root + "/persist");
  const cgi_run::Outcome out = cgi_run::run(launch);
  // "up" runs at 150 % one way: past the critical 120 % (or, on a slow
  // machine, at least the warning's 60 %).
  EXPECT_TRUE(out.status == 1 || out.status == 2) << out.out;
  EXPECT_NE(std::string::npos, out.out.find("0 of 0 tests pass; links ")) << out.out;
  EXPECT_NE(std::string::npos, out.out.find(": up 1")) << out.out;
  EXPECT_NE(std::string::npos, out.out.find(" 'up out'=")) << out.out;
  EXPECT_NE(std::string::npos, out.out.find(" 'up in'=")) << out.out;
  EXPECT_EQ(std::string::npos, out.out.find("'down")) << out.out;
  EXPECT_EQ(std::string::npos, out.out.find("public"));
}

// The editor names a malformed link, scale or agent line and keeps every
// link line in the page it edits.
TEST(LinkEditor, MalformedLinesAreNamed) {
  test_files::Installation inst;
  const std::string map =
      "korvadex v1.1,\r\n"
      "scale,0 #fff,50 red;x\r\n"
      "agent,h,3\r\n"
      "agent,g,2c\r\n"
      "\r\n"
      "p,p,Links,,,\r\n"
      "p,a,t,,10,10,,,,,A\r\n"
      "p,good,link,a,@300:10,,,,rate,,,\r\n"
      "p,bad,link,a,@300:10,1,,99,rate,,h,c\r\n"
      "p,key,legend,,100,10,,,,,Load\r\n"
      "\r\n";
  ASSERT_TRUE(test_files::write_file(inst.maps + "/m.csv", map));
  cgi_run::Launch launch;
  launch.program = KORVADEX_EDITOR;
  launch.args = {"m", "p"};
  launch.env = cgi_run::sanitizer_environment();
  launch.env.push_back("KORVADEX_REGISTRY=" + inst.registry);
  launch.env.push_back("REMOTE_USER=operator");
  const cgi_run::Outcome out = cgi_run::run(launch);
  ASSERT_EQ(0, out.status) << out.out;
  EXPECT_NE(std::string::npos,
            out.out.find("bad,link,a,@300:10,1,,99,rate,,h,c - the width is "
                         "not a number of pixels from 1 to 40 - ignored"));
  EXPECT_NE(std::string::npos,
            out.out.find("scale,0 #fff,50 red;x - a colour is not"));
  EXPECT_NE(std::string::npos,
            out.out.find("agent,h,3 - an agent's SNMP version is 1 or 2c"));
  EXPECT_EQ(std::string::npos, out.out.find("good,link,a,@300:10,,,,rate,,, -"));
  EXPECT_EQ(std::string::npos, out.out.find("agent,g,2c -"));
  EXPECT_EQ(std::string::npos, out.out.find("unknown - ignored"));
  // Every line of the page goes to the script, links and legend included.
  EXPECT_NE(std::string::npos, out.out.find("var nels=4;"));
}

// A page whose map says nothing of links renders as before: the lines of
// links are no elements, and nothing is asked for them.
TEST_F(LinkPage, LinksWithoutAgentsCostNoQuestion) {
  const std::string map =
      "korvadex v1.1,\r\n\r\n"
      "p,p,Static,,,\r\n"
      "p,a,t,,10,10,,,,,A\r\n"
      "p,b,t,,10,300,,,,,B\r\n"
      "p,ab,link,a,b,,,,rate,,,\r\n"
      "\r\n";
  cgi_run::Outcome out;
  const std::string page = render(map, &out);
  ASSERT_EQ(0, out.status) << out.err;
  EXPECT_LT(out.seconds, 0.9);  // no second sample without counters
  EXPECT_NE(std::string::npos,
            link_block(page, 1).find("the link names no interface"));
}

// With a state store, an interface's name, alias and speed are kept there
// (links::kFactsMemoryMs) and a view asks only the counters and
// ifOperStatus, in one request per agent; kept facts past their age, a
// store that was lost and counters that fail send the view back to asking.
TEST_F(LinkPage, KeptFactsStandForTheirQuestions) {
  ASSERT_TRUE(ok_);
  counting_relay::Relay relay;
  ASSERT_TRUE(counting_relay::start(&relay, agent_->port));
  const std::string a = "127.0.0.1:" + std::to_string(relay.port);
  test_files::Installation inst;
  const std::string state = inst.root + "/state";
  ASSERT_EQ(0, mkdir(state.c_str(), 0700));
  inst.configure("statedir " + state + "\n");
  auto write_map = [&](const std::string& links) {
    ASSERT_TRUE(test_files::write_file(
        inst.maps + "/m.csv",
        "korvadex v1.1,\r\nagent," + a + ",2c\r\n\r\np,p,Links,,,\r\n" + links +
            "\r\n"));
  };
  const std::string up =
      "p,up,link,@10:10,@300:10,1,ge-0/0/1,,rate+percent,," + a + ",public\r\n";
  write_map(up);
  // The kept facts of |index| as the view's store holds them.
  store::Place place;
  place.engine = store::kEngineSqlite;
  place.dir = state;
  auto facts_key = [&](int index) {
    return store::key('l', {a, "public", "2c", std::to_string(index)});
  };
  auto keep = [&](int index, const std::string& name, int64_t age_ms) {
    store::configure(place);
    links::Facts facts;
    facts.time_ms = store::now_ms() - age_ms;
    facts.speed = 1000000000;
    facts.name = name;
    EXPECT_EQ(store::kHit, store::put(facts_key(index), links::encode_facts(facts),
                                      links::kFactsMemoryMs));
    store::close();
  };
  const std::string if_name = std::string(kName) + "1\n";
  const std::string if_alias = std::string(kAlias) + "1\n";
  const std::string if_speed = std::string(kHighSpeed) + "1\n";
  const std::string if_speed32 = std::string(kSpeed32) + "1\n";
  const std::string if_out = std::string(kHcOut) + "1\n";

  const struct {
    const char* what;
    std::function<void()> before;  // what happens before the view
    bool asks_facts;               // the view asks ifName, ifAlias, speed
    const char* shown;             // in the link's block
  } views[] = {
      {"first view: everything asked, the facts kept", [] {}, true,
       "ge-0/0/1 &quot;alias-ge-0/0/1&quot;"},
      {"second view: the kept facts stand", [] {}, false,
       "ge-0/0/1 &quot;alias-ge-0/0/1&quot;"},
      {"kept facts past their age are asked again",
       [&] { keep(1, "ge-0/0/1", links::kFactsMemoryMs + 1000); }, true,
       "ge-0/0/1 &quot;alias-ge-0/0/1&quot;"},
      // The ifIndex now names another interface: unseen while the kept
      // facts are young, caught when they are asked again.
      {"a rename within the age is not seen",
       [&] {
         write_map("p,up,link,@10:10,@300:10,1,eth9,,rate+percent,," + a +
                   ",public\r\n");
         keep(1, "eth9", 0);
       },
       false, "eth9 (ifIndex 1"},
      {"and is caught at the next asking",
       [&] { keep(1, "eth9", links::kFactsMemoryMs + 1000); }, true,
       "the interface now has another name"},
      {"a lost store asks everything",
       [&] {
         write_map(up);
         keep(1, "kept-name", 0);
         test_files::remove_tree(state);
         mkdir(state.c_str(), 0700);
       },
       true, "ge-0/0/1 &quot;alias-ge-0/0/1&quot;"},
  };
  for (const auto& v : views) {
    v.before();
    take_asked();
    counting_relay::take_count(&relay);
    cgi_run::Outcome out;
    const std::string page = view(inst, &out);
    const std::string asked = take_asked();
    ASSERT_EQ(0, out.status) << v.what << out.err;
    const std::string block = link_block(page, 1);
    EXPECT_NE(std::string::npos, block.find(v.shown)) << v.what << block;
    EXPECT_NE(std::string::npos, asked.find(if_out)) << v.what;
    for (const std::string& fact : {if_name, if_alias, if_speed, if_speed32}) {
      EXPECT_EQ(v.asks_facts, asked.find(fact) != std::string::npos)
          << v.what << ": " << fact << asked;
    }
    // One request to the agent, whatever the facts (they ride with the
    // counters' samples); a first view of a store takes its second sample
    // in one more.
    const long sent = counting_relay::take_count(&relay);
    if (std::string(v.what).rfind("first", 0) == 0 ||
        std::string(v.what).rfind("a lost", 0) == 0) {
      EXPECT_EQ(2, sent) << v.what;
    } else {
      EXPECT_EQ(1, sent) << v.what;
    }
  }

  // Counters that fail drop the kept facts: after a restart the ifIndex
  // may name another interface.
  write_map("p,gone,link,@10:10,@300:10,9,,,rate,," + a + ",public\r\n");
  keep(9, "eth-gone", 0);
  cgi_run::Outcome out;
  const std::string page = view(inst, &out);
  EXPECT_NE(std::string::npos,
            link_block(page, 1).find("the agent has no such interface"));
  store::configure(place);
  std::string value;
  EXPECT_EQ(store::kMiss, store::get(facts_key(9), &value)) << value;
  EXPECT_EQ(store::kHit, store::get(facts_key(1), &value));  // still kept
  store::close();
  store::configure(store::Place());

  // Without a store every view asks every fact.
  inst.configure("");
  write_map(up);
  for (int i = 0; i < 2; ++i) {
    take_asked();
    view(inst, &out);
    EXPECT_NE(std::string::npos, take_asked().find(if_name)) << i;
  }
  counting_relay::stop(&relay);
}

}  // namespace
