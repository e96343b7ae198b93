// Unit tests of the editor's form decoder, command lookup, request values,
// SNMP test parts and element commands.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "editor/commands.h"
#include "editor/interface_list.h"
#include "snmp_agent.h"
#include "test_files.h"
#include "editor/history.h"
#include "editor/revision.h"
#include "editor/intake.h"
#include "editor/overlay.h"
#include "editor/snmp_parts.h"
#include "editor/working_image.h"

namespace {

using Fields = std::vector<std::string>;

struct DecodeCase {
  std::string raw;
  int count;
  Fields fields;
};

TEST(EditorFormDecoder, DecodesFieldsInOnePass) {
  const DecodeCase cases[] = {
      {"", 0, {}},
      {"cmd=Sa&pt=x", 2, {"cmd=Sa", "pt=x"}},
      {"cmd=Sa&pt=x&", 2, {"cmd=Sa", "pt=x"}},
      {"cmd=Sa&&pt=x", 3, {"cmd=Sa", "", "pt=x"}},
      {"&", 1, {""}},
      {"a%41b+c", 1, {"aAb c"}},
      {"%2b%2B", 1, {"++"}},
      {"%7z", 1, {"p"}},            // z counts as 0
      {"%zz", 1, {" "}},            // gives NUL, which becomes a blank
      {"v1=a%26b%3Dc&x", 2, {"v1=a&b=c", "x"}},  // encoded & and = stay
      {"a%&bc", 1, {"a\x0b" "c"}},  // "&" taken as a digit counting 0
      {"a%0D%0Ab%00c", 1, {"a  b c"}},
      {"a\r\nb", 1, {"a  b"}},
      {std::string("a\0b", 3), 1, {"a b"}},
      {"a%", 1, {"a%"}},            // too short: stays as it stands
      {"a%4", 1, {"a%4"}},
      {"a%41", 1, {"aA"}},
      // A map byte the page carried as a character comes back as the byte.
      {"v1=M%EF%9F%BCnchen&v2=%C3%BC", 2, {"v1=M\xFCnchen", "v2=\xC3\xBC"}},
  };
  for (const DecodeCase& c : cases) {
    Fields fields;
    EXPECT_EQ(intake::decode_form_body(c.raw, &fields), c.count) << c.raw;
    EXPECT_EQ(fields, c.fields) << c.raw;
  }
}

TEST(EditorFormDecoder, TheInterfaceListTakesTheMapsBytesBack) {
  std::string agent;
  std::string community;
  std::string version;
  EXPECT_TRUE(interface_list::read_fields("agent=a%3A1&community=gr%EF%9F%BC%C3%BC&version=2c",
                                          &agent, &community, &version));
  EXPECT_EQ(agent, "a:1");
  EXPECT_EQ(community, "gr\xFC\xC3\xBC");
  EXPECT_EQ(version, "2c");
}

TEST(EditorFormDecoder, ReadsNoMoreThanTheLengthAndStopsAtTheInputEnd) {
  const std::string input = "cmd=Sa&pt=Home,Home,t,,0,";
  std::FILE* file = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  ASSERT_NE(file, nullptr);
  Fields fields;
  EXPECT_EQ(intake::read_form_body(file, 9, &fields), 2);
  EXPECT_EQ(fields, (Fields{"cmd=Sa", "pt"}));
  // A body shorter than its length is decoded as far as it arrived.
  EXPECT_EQ(intake::read_form_body(file, 1000, &fields), 1);
  EXPECT_EQ(fields, (Fields{"=Home,Home,t,,0,"}));
  std::fclose(file);
}

TEST(EditorFormDecoder, WalkStopsAtTheFirstEmptyField) {
  EXPECT_EQ(intake::walk_fields({"cmd=Sa", "", "pt=x"}), (Fields{"cmd=Sa"}));
  EXPECT_EQ(intake::walk_fields({"", "pt=x"}), Fields{});
  EXPECT_EQ(intake::walk_fields({"a", "b"}), (Fields{"a", "b"}));
}

TEST(EditorCommands, FindCommandTakesFirstOccurrenceDividedByTwo) {
  const struct {
    const char* code;
    int index;
  } cases[] = {
      {"Sa", 0},  {"Ad", 1},  {"Co", 2},  {"De", 3},  {"Mo", 4},  {"Po", 5},
      {"Pa", 6},  {"Pc", 7},  {"Pd", 8},  {"Fo", 9},  {"Fa", 10}, {"Fc", 11},
      {"Fd", 12}, {"Hc", 13}, {"Hd", 14}, {"Hm", 15}, {"Sc", 16}, {"Sd", 17},
      {"Sm", 18}, {"", 0},    {"aA", 0},  {"dC", 1},  {"S", 0},   {"m", 15},
      {"Zz", -1}, {"sa", -1}, {"SA", -1}, {"Sm,5", 18},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(intake::find_command(c.code), c.index) << c.code;
  }
}

TEST(EditorRequestValues, TakesCommandArgumentAndPageHeader) {
  struct Case {
    Fields fields;
    int command;
    std::string argument;
    std::string page_header;
    bool from_form;
  };
  const Case cases[] = {
      {{"cmd=Fa,plan2"}, intake::kAddFile, "plan2", "", false},
      {{"cmd=Fa"}, intake::kAddFile, "", "", false},
      {{"cmd="}, intake::kSave, "", "", false},
      {{"cmd=Zz,1"}, intake::kNoCommand, "1", "", false},
      {{"cmd=Mo,3,Lamp,i,,10,10,,,,,a,b"}, intake::kModifyElement, "3,Lamp,i,,10,10,,,,,a,b", "",
       false},
      {{"pt=Home,Home,My title,,0,", "cmd=Sa"}, intake::kSave, "", "Home,Home,My title,,0,", false},
      {{"cmd=Sa", "cmd=Ad"}, intake::kAddElement, "", "", false},   // the later wins
      {{"Cmd=Sa", "pt"}, intake::kNoCommand, "", "", false},         // exact names only
      {{"MapFile=plan2"}, intake::kAddFile, "plan2", "", true},
      {{"MapFile=plan2", "cmd=Fo"}, intake::kOpenFile, "", "", false},
  };
  for (const Case& c : cases) {
    intake::Request request;
    intake::take_request_values(c.fields, &request);
    EXPECT_EQ(request.command, c.command) << c.fields[0];
    EXPECT_EQ(request.argument, c.argument) << c.fields[0];
    EXPECT_EQ(request.page_header, c.page_header) << c.fields[0];
    EXPECT_EQ(request.from_new_map_form, c.from_form) << c.fields[0];
  }
}

TEST(EditorRequestValues, PageMessageIsCutTo127Bytes) {
  intake::Outcome outcome;
  intake::set_page_message(&outcome, std::string(300, 'm'));
  EXPECT_EQ(outcome.message.size(), intake::kMaxPageMessage);
  intake::set_page_message(&outcome, "short");
  EXPECT_EQ(outcome.message, "short");
  // A character straddling the last byte is left out whole.
  const std::string names = std::string(intake::kMaxPageMessage - 1, 'm') + "\xC3\xA9";
  intake::set_page_message(&outcome, names);
  EXPECT_EQ(outcome.message, std::string(intake::kMaxPageMessage - 1, 'm'));
}

struct PartsCase {
  std::string value;
  std::string part[5];
};

TEST(EditorSnmpParts, SplitsIntoLinkConditionOidPassFail) {
  const PartsCase cases[] = {
      {"a,0 < 100 > 1.3.6.1.2.1.2.2.1.10.1,ok.gif,bad.gif",
       {"a", "0< 100>", "1.3.6.1.2.1.2.2.1.10.1", "ok.gif", "bad.gif"}},
      {"a,\"up\" eq 1.3.6.1,ok.gif,bad.gif", {"a", "\\\"up\\\"eq", "1.3.6.1", "ok.gif", "bad.gif"}},
      {"a,\"say \"\"hi\"\", x\" neq 1.3,p,f",
       {"a", "\\\"say \\\"\\\"hi\\\"\\\", x\\\"neq", "1.3", "p", "f"}},
      {"a,-5 <= 1.3,p,f", {"a", "-5<=", "1.3", "p", "f"}},
      {"a,0<100>1.3.6.1,p,f", {"a", "0< 100>", "1.3.6.1", "p", "f"}},
      // Only the OID: the condition is empty, pass and fail keep their places.
      {"a,1.3.6.1,ok.gif,bad.gif", {"a", "", "1.3.6.1", "ok.gif", "bad.gif"}},
      // Only test items: the OID is empty.
      {"a,0 < 100 >,p,f", {"a", "0< 100> ", "", "p", "f"}},
      {"a,,p,f", {"a", "", "", "p", "f"}},
      {"a,1.3,p,f,with,commas", {"a", "", "1.3", "p", "f,with,commas"}},
      {"a,1.3,p", {"a", "", "1.3", "p", ""}},
      {"a", {"a", "", "", "", ""}},
      {"", {"", "", "", "", ""}},
      // The tests field runs to the line end: no pass and fail.
      {"a,0 < 1.3.6", {"a", "0<", "1.3.6", "", ""}},
      // Outside the grammar the value is kept whole: an unclosed string, a
      // number followed by "eq", values without an operator before the OID,
      // a character that begins no item.
      {"a,\"open", {"a,\"open", "", "", "", ""}},
      {"a,5 eq 1.3,p,f", {"a,5 eq 1.3,p,f", "", "", "", ""}},
      {"a,0 < 5 1.3 = 2,p,f", {"a,0 < 5 1.3 = 2,p,f", "", "", "", ""}},
      {"a,5 6,p,f", {"a,5 6,p,f", "", "", "", ""}},
      {"a,0 < # 1.3,p,f", {"a,0 < # 1.3,p,f", "", "", "", ""}},
      {"a,# x,p,f", {"a,# x,p,f", "", "", "", ""}},
      // The viewer's display form words stay with the OID.
      {"a,800000000 > 1.3.6.1.2.1.2.2.1.10.2.bits.pct1G,p,f",
       {"a", "800000000>", "1.3.6.1.2.1.2.2.1.10.2.bits.pct1G", "p", "f"}},
      {"a,1.3.6.1.2.1.1.3.0.uptime,,", {"a", "", "1.3.6.1.2.1.1.3.0.uptime", "", ""}},
  };
  for (const PartsCase& c : cases) {
    snmp_parts::TestParts parts;
    snmp_parts::split_test(c.value, &parts);
    for (int i = 0; i < snmp_parts::kPartCount; ++i) {
      EXPECT_EQ(parts.part[i], c.part[i]) << c.value << " part " << i + 1;
    }
  }
}

TEST(EditorSnmpParts, CoveredIsTheGrammarThePageComposesBack) {
  const struct {
    const char* value;
    bool covered;
  } cases[] = {
      {"", true},
      {"a", true},
      {"a,", true},
      {"a,,p,f", true},
      {"a,1.3.6.1,p,f", true},
      {"a, 0 < 100 > 1.3.6.1 ,p,f", true},
      {"a,0<100>1.3,p", true},
      {"a,-5 <= x.1", true},
      {"a,\"up\" eq 1.3,p,f", true},
      {"a,\"say \"\"hi\"\", x\" neq 1.3,p,f", true},
      {"a,0 < 100 >,p,f", true},
      {"a,5 6,p,f", false},
      {"a,5 eq 1.3,p,f", false},
      {"a,\"up\" = 1.3,p,f", false},
      {"a,\"open", false},
      {"a,\"up\",p,f", false},
      {"a,< 5 1.3,p,f", false},
      {"a,- < 1.3,p,f", false},
      {"a,1.3 x,p,f", false},
      {"a,1.3\t,p,f", false},
      {"a,IF-MIB::ifInOctets.1,p,f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(snmp_parts::covered(c.value), c.covered) << c.value;
}

TEST(EditorSnmpParts, CopyTestValueEndsTheConditionBeforeTheLastValue) {
  std::string out = "0< ";
  size_t in = 0;
  EXPECT_EQ(snmp_parts::copy_test_value("1.3.6 ,p", &in, &out), snmp_parts::kNumber);
  EXPECT_EQ(out, std::string("0<\0" "1.3.6", 8));
  EXPECT_EQ(in, 6u);
  out = "x ";
  in = 0;
  EXPECT_EQ(snmp_parts::copy_test_value(" \"a\"\"b\" eq 1", &in, &out), snmp_parts::kString);
  EXPECT_EQ(out, "x \\\"a\\\"\\\"b\\\"");
  EXPECT_EQ(in, 8u);
}

TEST(EditorSnmpParts, CopyTestOperatorTriesOperatorsOfTheValueKind) {
  const struct {
    const char* text;
    snmp_parts::ValueKind kind;
    std::string out;
    size_t in;
  } cases[] = {
      {" <= 5", snmp_parts::kNumber, "<= ", 4},
      {"<5", snmp_parts::kNumber, "< ", 1},
      {">=5", snmp_parts::kNumber, ">= ", 2},
      {"!=5", snmp_parts::kNumber, "!= ", 2},
      {"eq 5", snmp_parts::kNumber, std::string(1, '\0'), 0},
      {"neq 5", snmp_parts::kString, "neq ", 4},
      {"= 5", snmp_parts::kString, std::string(1, '\0'), 0},
      {" ,p", snmp_parts::kNumber, std::string(1, '\0'), 1},
  };
  for (const auto& c : cases) {
    std::string out;
    size_t in = 0;
    snmp_parts::copy_test_operator(c.text, &in, c.kind, &out);
    EXPECT_EQ(out, c.out) << c.text;
    EXPECT_EQ(in, c.in) << c.text;
  }
}

TEST(EditorElementCommand, AppliesElementNumberToPostedLines) {
  const Fields posted = {"cmd=x", "v1=P,A,t", "v2=P,B,t", "v3=P,C,t", "v13=P,M,t", "v4=",
                         "href0=x"};
  struct Case {
    intake::Command command;
    std::string argument;
    Fields lines;
  };
  const Case cases[] = {
      {intake::kDeleteElement, "3", {"P,A,t", "P,B,t", "P,M,t"}},
      {intake::kDeleteElement, "3,anything", {"P,A,t", "P,B,t", "P,M,t"}},
      {intake::kDeleteElement, "30", {"P,A,t", "P,B,t", "P,C,t", "P,M,t"}},
      {intake::kModifyElement, "2,Z,i,,1,1", {"P,A,t", "P,Z,i,,1,1", "P,C,t", "P,M,t"}},
      {intake::kCopyElement, "1,Copy1,t", {"P,A,t", "P,Copy1,t", "P,B,t", "P,C,t", "P,M,t"}},
      {intake::kCopyElement, "13", {"P,A,t", "P,B,t", "P,C,t", "P,M,t", "P,"}},
      {intake::kAddElement, "1", {"P,A,t", "P,B,t", "P,C,t", "P,M,t"}},
      {intake::kDeleteElement, std::string(19, '1'), {"P,A,t", "P,B,t", "P,C,t", "P,M,t"}},
  };
  for (const Case& c : cases) {
    Fields lines;
    commands::apply_element_command(posted, c.argument, c.command, "P", &lines);
    EXPECT_EQ(lines, c.lines) << c.command << " " << c.argument;
  }
}

TEST(EditorRevision, IsAHashOfTheBytes) {
  const struct {
    std::string content;
    std::string revision;
  } cases[] = {
      {"", "cbf29ce484222325"},
      {"a", "af63dc4c8601ec8c"},
      // An empty map as the editor writes it.
      {"korvadex v1.1,\r\n\r\n\r\n", "e8a141653f92c97c"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.revision, revision::of_content(c.content));
  // A line end more, or CR LF against LF, is another revision.
  EXPECT_NE(revision::of_content("a\r\n"), revision::of_content("a\n"));
  EXPECT_EQ(revision::kNoFile, revision::of_file("/nonexistent/plan.csv"));
}

TEST(EditorRevision, LockExcludesOthersUntilReleased) {
  char pattern[] = "/tmp/korvadex-lock-XXXXXX";
  const std::string dir = std::string(mkdtemp(pattern)) + "/";
  revision::DirectoryLock held;
  ASSERT_EQ(frame::kOk, revision::lock(dir, &held));
  ASSERT_GE(held.fd, 0);
  const std::string path = dir + revision::kLockFileName;
  const int other = open(path.c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  EXPECT_NE(0, flock(other, LOCK_EX | LOCK_NB)) << "a second holder got the lock";
  revision::release(&held);
  EXPECT_EQ(-1, held.fd);
  EXPECT_EQ(0, flock(other, LOCK_EX | LOCK_NB));
  close(other);
  // A directory that cannot hold the lock file cannot be written: no lock.
  revision::DirectoryLock none;
  EXPECT_EQ(frame::kOk, revision::lock("/nonexistent/", &none));
  EXPECT_EQ(-1, none.fd);
  unlink(path.c_str());
  rmdir(dir.c_str());
}

// A request that took the lock and never released it left its descriptor
// open: harmless in a CGI process, a leak in a long-lived one.
TEST(EditorRevision, LockClosesItsDescriptorWhenItsHolderEnds) {
  char pattern[] = "/tmp/korvadex-lock-XXXXXX";
  const std::string dir = std::string(mkdtemp(pattern)) + "/";
  const std::string path = dir + revision::kLockFileName;
  int held_fd = -1;
  {
    revision::DirectoryLock held;
    ASSERT_EQ(frame::kOk, revision::lock(dir, &held));
    held_fd = held.fd;
    ASSERT_GE(held_fd, 0);
  }
  EXPECT_EQ(-1, fcntl(held_fd, F_GETFD)) << "the lock's descriptor is still open";
  EXPECT_EQ(EBADF, errno);
  // The lock is free again for the next holder, and a lock released by
  // hand is not closed again when its holder ends: the descriptor opened
  // after the release (which gets the released number) stays open.
  int other = -1;
  {
    revision::DirectoryLock next;
    ASSERT_EQ(frame::kOk, revision::lock(dir, &next));
    revision::release(&next);
    other = open(path.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
  }
  EXPECT_NE(-1, fcntl(other, F_GETFD));
  EXPECT_EQ(0, flock(other, LOCK_EX | LOCK_NB));
  close(other);
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST(EditorHistory, VersionNames) {
  const struct {
    const char* id;
    bool valid;
  } cases[] = {
      {"20261208T071502.123456789Z", true},
      {"20261208T071502.123456789Z-2", true},
      {"20261208T071502.123456789Z-", false},
      {"20261208T071502.123456789Z-x", false},
      {"20261208T071502.12345678Z", false},
      {"20261208-071502.123456789Z", false},
      {"../20261208T071502.123456789Z", false},
      {"20261208T071502.123456789Z/..", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.valid, history::is_version_id(c.id)) << c.id;
  EXPECT_EQ("/m/.history/plan.csv/", history::map_folder("/m/", "plan"));
  // A version's time, for how long a deleted map's versions stay.
  EXPECT_EQ(0, history::version_seconds("19700101T000000.000000000Z"));
  EXPECT_EQ(1796714102, history::version_seconds("20261208T071502.123456789Z-2"));
  EXPECT_EQ(-1, history::version_seconds("20261208T071502"));
}

}  // namespace

namespace {

TEST(EditorToolSettings, TheViewerStandsBesideTheEditorUnlessConfigured) {
  const struct {
    std::string configured;
    std::string script_name;
    std::string viewer;
  } cases[] = {
      {"", "/cgi-bin/korvadexed", "/cgi-bin/korvadex"},
      {"", "/cgi-bin/korvadexed.exe", "/cgi-bin/korvadex.exe"},
      {"", "korvadexed", "korvadex"},
      {"", "/noc/korvadexed/", "korvadex"},
      {"", "/cgi-bin/mapedit", "korvadex"},
      {"", "", "korvadex"},
      {"https://noc.example/view", "/cgi-bin/korvadexed", "https://noc.example/view"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.viewer, overlay::viewer_address(c.configured, c.script_name)) << c.script_name;
  }
}

// The history's bounds: a table of map directories (versions as "map:stamp
// size", maps on disk) and what a prune leaves.
TEST(History, PruneKeepsTheNewestOfEachMapWithinTheBounds) {
  // Stamps as days after the epoch, for reading; a day has 86400 seconds.
  auto stamp = [](int day) {
    char text[64];
    std::snprintf(text, sizeof text, "197001%02dT000000.000000000Z", day + 1);
    return std::string(text);
  };
  struct Version {
    std::string map;
    int day;
    size_t size;
  };
  const struct {
    const char* what;
    std::vector<Version> versions;
    std::vector<std::string> on_disk;
    long long max_bytes;
    long long deleted_days;
    int now_day;
    std::vector<std::string> left;  // "map:day", sorted
  } cases[] = {
      {"within the bounds nothing goes", {{"a", 1, 10}, {"a", 2, 10}, {"b", 3, 10}}, {"a", "b"},
       30, 30, 5, {"a:1", "a:2", "b:3"}},
      {"oldest first over every map", {{"a", 1, 10}, {"b", 2, 10}, {"a", 3, 10}, {"b", 4, 10}},
       {"a", "b"}, 25, 30, 5, {"a:3", "b:4"}},
      {"the newest of a map stays whatever its size", {{"a", 1, 10}, {"a", 2, 100}}, {"a"}, 5,
       30, 5, {"a:2"}},
      {"a deleted map's newest stays under the cap", {{"a", 1, 10}, {"gone", 2, 50}}, {"a"},
       20, 30, 5, {"a:1", "gone:2"}},
      {"a map deleted too long ago goes whole",
       {{"a", 1, 10}, {"gone", 1, 10}, {"gone", 2, 10}, {"new", 9, 10}}, {"a"}, 100, 3, 10,
       {"a:1", "new:9"}},
      {"days 0: at the next save after the deletion", {{"gone", 3, 10}}, {}, 100, 0, 4, {}},
  };
  for (const auto& c : cases) {
    const std::string dir = test_files::make_temp_dir() + "/";
    ASSERT_NE(dir, "/");
    mkdir((dir + history::kHistoryFolder).c_str(), 0755);
    for (const std::string& map : c.on_disk) test_files::write_file(dir + map + ".csv", "x");
    for (const Version& v : c.versions) {
      const std::string folder = history::map_folder(dir, v.map);
      mkdir(folder.c_str(), 0755);
      test_files::write_file(folder + stamp(v.day), std::string(v.size, 'v'));
    }
    history::Limits limits;
    limits.count = 20;
    limits.max_bytes = c.max_bytes;
    limits.deleted_seconds = c.deleted_days * 86400;
    history::prune(dir, limits, c.now_day * 86400LL);
    std::vector<std::string> left;
    for (const std::string& folder :
         test_files::directory_names(dir + history::kHistoryFolder)) {
      const std::string map = folder.substr(0, folder.size() - 4);
      for (const history::Version& v : history::list(dir, map)) {
        left.push_back(map + ":" + std::to_string(history::version_seconds(v.id) / 86400));
      }
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(c.left, left) << c.what;
    test_files::remove_tree(dir);
  }
}

// The interface list asks the agent in the SNMP version the map chose for
// it: an agent that answers only SNMPv2c is walked (its table under the
// test subtree has no interfaces) when the page says "2c", and seems silent
// when asked in SNMPv1.
TEST(InterfaceList, WalksInTheMapsVersionOfTheAgent) {
  if (!snmp_agent::pysnmp_available()) GTEST_SKIP() << "python3-pysnmp4 missing";
  const std::string conf = snmp_agent::configure_library("defVersion 1\nretries 0\ntimeout 1\n");
  snmpquery::prepare_snmp_environment();
  snmp_agent::Agent agent;
  ASSERT_TRUE(snmp_agent::start_pysnmp_agent(&agent, 0, {"--versions", "2c"}));
  const std::string address = "127.0.0.1:" + std::to_string(agent.port);
  const struct {
    std::string version;
    const char* error;
  } cases[] = {
      {"2c", "the agent lists no interface"},
      {"1", "the agent does not answer"},
      {"", "the agent does not answer"},
  };
  for (const auto& c : cases) {
    std::string name, community, version;
    ASSERT_TRUE(interface_list::read_fields(
        "agent=" + address + "&community=public&version=" + c.version, &name, &community,
        &version));
    EXPECT_EQ(c.version, version);
    std::vector<interface_list::Interface> list;
    std::string error;
    interface_list::walk(name, community, version, &list, &error);
    EXPECT_EQ(c.error, error) << c.version;
  }
  snmp_agent::stop_agent(&agent);
  test_files::remove_tree(conf);
}

// The interface list of an agent with more interfaces than a walk reads
// says that it was cut, so that no one looks for the ones after; one with
// exactly as many lists them all without a word.
TEST(InterfaceList, SaysWhenTheListIsCut) {
  if (!snmp_agent::pysnmp_available()) GTEST_SKIP() << "python3-pysnmp4 missing";
  // A walk of a thousand steps may take seconds from a Python agent; the
  // whole walk waits no longer than one question to a silent agent.
  const std::string conf = snmp_agent::configure_library("timeout 60\nretries 0\n");
  snmpquery::prepare_snmp_environment();
  if (snmpquery::silent_agent_ms() < 60000) {
    test_files::remove_tree(conf);
    GTEST_SKIP() << "the SNMP library was configured before: run this test alone";
  }
  const struct {
    int interfaces;
    size_t listed;
    const char* error;
  } cases[] = {
      {1024, 1024, ""},
      {1025, 1024,
       "the agent has more than 1,024 interfaces: only the first 1,024 are listed "
       "(type the ifIndex of another)"},
      {1500, 1024,
       "the agent has more than 1,024 interfaces: only the first 1,024 are listed "
       "(type the ifIndex of another)"},
  };
  for (const auto& c : cases) {
    snmp_agent::Agent agent;
    ASSERT_TRUE(snmp_agent::start_pysnmp_agent(
        &agent, 0, {"--interfaces", std::to_string(c.interfaces)}));
    std::vector<interface_list::Interface> list;
    std::string error;
    interface_list::walk("127.0.0.1:" + std::to_string(agent.port), "public", "2c", &list,
                         &error);
    snmp_agent::stop_agent(&agent);
    EXPECT_EQ(c.error, error) << c.interfaces;
    ASSERT_EQ(c.listed, list.size()) << c.interfaces;
    EXPECT_EQ("1", list.front().index) << c.interfaces;
    EXPECT_EQ("port1024", list.back().name) << c.interfaces;
    EXPECT_EQ("1", list.back().status) << c.interfaces;
  }
  test_files::remove_tree(conf);
}

// The map as read: the lines after the page section's end are kept whole,
// empty ones too, up to the end of the file, and only there does the tail
// end.
TEST(EditorMapText, KeepsEveryLineAfterThePageSection) {
  const std::string long_line(1500, 'l');
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> section;
    std::vector<std::string> tail;
  } cases[] = {
      {"no tail", "korvadex v1.1,\r\n\r\nP,P,t\r\n\r\n", {"P,P,t"}, {}},
      {"no end of the page section", "korvadex v1.1,\r\n\r\nP,P,t", {"P,P,t"}, {}},
      {"an empty line after the end", "korvadex v1.1,\r\n\r\nP,P,t\r\n\r\n\r\n",
       {"P,P,t"}, {""}},
      {"lines of both ends, the last without",
       "korvadex v1.1,\r\n\r\nP,P,t\r\n\r\nQ,Q,t\n\r\n" + long_line + "\r\nQ,x",
       {"P,P,t"}, {"Q,Q,t", "", long_line, "Q,x"}},
      {"an empty page section", "korvadex v1.1,\r\n\r\n\r\nQ,Q,t\r\n", {}, {"Q,Q,t"}},
  };
  for (const auto& c : cases) {
    test_files::Installation installation;
    const std::string path = installation.maps + "/m.csv";
    ASSERT_TRUE(test_files::write_file(path, c.bytes)) << c.what;
    working_image::MapText text;
    std::string message;
    ASSERT_EQ(working_image::read_map_text(path, &text, &message), frame::kOk) << c.what;
    EXPECT_EQ(text.section, c.section) << c.what;
    EXPECT_EQ(text.tail, c.tail) << c.what;
  }
}

}  // namespace
