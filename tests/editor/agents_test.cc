/*
 * Checks the agent-version and agent-change helpers on literal inputs: which posted "agent:"
 * fields become version choices, how choices rewrite "agent," lines of a map file, which request
 * fields make a valid change, how a change rewrites element and link lines and reports them, when
 * a rewrite makes a line longer than the line reader keeps whole, the JSON answer, and which query
 * selects this handler.
 */
#include "editor/agents.h"

#include <gtest/gtest.h>

namespace {

// Only a.example, b.example:1161 and c.example survive: an empty host, a comma or space in the
// host, version "3", a missing "=", a wrong prefix and a field not starting with "agent:" are all
// dropped. a.example keeps its first place but takes the later "2c", and an empty version is kept
// as a choice.
TEST(Agents, PostedVersionsTakeWellFormedFieldsLaterWinning) {
  const std::vector<std::string> fields = {
      "agent:a.example=1", "agent:b.example:1161=2c", "agent:a.example=2c", "agent:c.example=",
      "agent:=1",          "agent:bad,host=1",        "agent:bad host=1",   "agent:d.example=3",
      "agent:e.example",   "agentx:f.example=1",      "v1=Home,agent:x=1"};
  const std::vector<agents::VersionChoice> choices = agents::posted_versions(fields);
  ASSERT_EQ(3u, choices.size());
  EXPECT_EQ("a.example", choices[0].host);
  EXPECT_EQ("2c", choices[0].version);
  EXPECT_EQ("b.example:1161", choices[1].host);
  EXPECT_EQ("2c", choices[1].version);
  EXPECT_EQ("c.example", choices[2].host);
  EXPECT_EQ("", choices[2].version);
}

// Choosing "1" for a collapses both "agent,a" lines into one at the first one's place; an empty
// version drops the host's line; an unknown host with a version is appended at the end; an unknown
// host with an empty version changes nothing.
TEST(Agents, VersionsReplaceDropAndAppendAgentLines) {
  const std::vector<std::string> file = {"agent,a,2c", "scale,0 #fff", "agent,b,1", "agent,a,1",
                                         "agent,c,1"};
  const struct {
    std::vector<agents::VersionChoice> choices;
    std::vector<std::string> out;
  } cases[] = {
      {{}, file},
      {{{"a", "1"}}, {"agent,a,1", "scale,0 #fff", "agent,b,1", "agent,c,1"}},
      {{{"b", ""}, {"d", "2c"}}, {"agent,a,2c", "scale,0 #fff", "agent,a,1", "agent,c,1", "agent,d,2c"}},
      {{{"e", ""}}, file},
  };
  for (const auto& c : cases) {
    std::vector<std::string> out;
    agents::apply_versions(file, c.choices, &out);
    EXPECT_EQ(c.out, out);
  }
}

// map, rev, from and to are required, while page and community are optional; set_community follows
// whether a community field was given at all, so "community=" with nothing after it still sets it.
// A map name with "../" and a comma or space in from or to make the read fail.
TEST(Agents, ChangeReadsItsFields) {
  const struct {
    std::vector<std::string> fields;
    bool ok;
    bool set_community;
  } cases[] = {
      {{"map=plan", "rev=1-2-3", "page=Home", "from=a", "to=b", "community=new"}, true, true},
      {{"map=plan", "rev=1-2-3", "from=a", "to=b"}, true, false},
      {{"map=plan", "rev=1-2-3", "from=a", "to=a", "community="}, true, true},
      {{"rev=1-2-3", "from=a", "to=b"}, false, false},
      {{"map=../x", "rev=1-2-3", "from=a", "to=b"}, false, false},
      {{"map=plan", "from=a", "to=b"}, false, false},
      {{"map=plan", "rev=1", "to=b"}, false, false},
      {{"map=plan", "rev=1", "from=a", "to=b c"}, false, false},
      {{"map=plan", "rev=1", "from=a", "to=b,c"}, false, false},
      {{"map=plan", "rev=1", "from=a,b", "to=c"}, false, false},
  };
  for (const auto& c : cases) {
    agents::Change change;
    std::string map;
    std::string rev;
    EXPECT_EQ(c.ok, agents::read_change(c.fields, &change, &map, &rev)) << c.fields[0];
    if (c.ok) {
      EXPECT_EQ(c.set_community, change.set_community);
    }
  }
}

// With page Home skipped, the Home line stays; on Lab the S and second V lines of agent a get the
// new host and community, the V line being padded with empty fields to reach it, and the link's
// agent field (not its "a" endpoint) changes. The t line, host "other" and the LINK of agent b
// stay. The S line's trailing ", with a comma" goes with the old community. The numbers 1 and 4
// count Lab's element lines from one.
TEST(Agents, ChangeRewritesSnmpElementsAndLinksOutsideTheSkippedPage) {
  const std::vector<std::string> image = {
      "korvadex v1.1,",
      "agent,a,2c",
      "",
      "Home,Home,Home page,,0,",
      "Home,a,S,0,10,10,,,,,public",
      "Lab,Lab,Lab page,,0,",
      "Lab,a,S,0,10,10,,,,,public, with a comma",
      "Lab,a,t,,10,10,,,,,a text named a",
      "Lab,other,V,1,10,10,,,,,public",
      "Lab,a,V,1,20,20",
      "Lab,up,link,a,other,3,ge-0/0/1,6,rate,1G,a,public",
      "Lab,down,LINK,a,other,3,,6,,,b,public",
      "",
  };
  agents::Change change;
  change.from = "a";
  change.to = "a2:1161";
  change.set_community = true;
  change.community = "secret";
  change.skip_page = "Home";
  std::vector<std::string> lines = image;
  std::vector<agents::Changed> changed;
  agents::change_agent(change, 3, &lines, &changed);
  std::vector<std::string> expected = image;
  expected[6] = "Lab,a2:1161,S,0,10,10,,,,,secret";
  expected[9] = "Lab,a2:1161,V,1,20,20,,,,,secret";
  expected[10] = "Lab,up,link,a,other,3,ge-0/0/1,6,rate,1G,a2:1161,secret";
  EXPECT_EQ(expected, lines);
  ASSERT_EQ(3u, changed.size());
  EXPECT_EQ(1, changed[0].number);
  EXPECT_EQ("SNMP test", changed[0].kind);
  EXPECT_EQ(4, changed[1].number);
  EXPECT_EQ("SNMP value", changed[1].kind);
  EXPECT_EQ("link", changed[2].kind);
  EXPECT_EQ("up", changed[2].name);
  EXPECT_EQ("Lab", changed[2].page);

  // Without a community the communities stay; without a page to skip
  // every page changes.
  change.set_community = false;
  change.skip_page.clear();
  lines = image;
  changed.clear();
  agents::change_agent(change, 3, &lines, &changed);
  EXPECT_EQ("Home,a2:1161,S,0,10,10,,,,,public", lines[4]);
  EXPECT_EQ("Lab,a2:1161,S,0,10,10,,,,,public, with a comma", lines[6]);
  EXPECT_EQ("Lab,a2:1161,V,1,20,20", lines[9]);
  EXPECT_EQ(4u, changed.size());
}

// 1022 characters is the longest line allowed, 1023 too long; an overlong line only counts when
// the change made it, so an untouched long line passes while lengthening it fails.
TEST(Agents, AChangeThatMakesALineTooLongForTheViewerIsFound) {
  const std::string longest(1022, 'x');
  const std::string too_long(1023, 'x');
  const struct {
    std::vector<std::string> before;
    std::vector<std::string> after;
    bool overlong;
  } cases[] = {
      {{"a", "b"}, {"a", "c"}, false},
      {{"a", "b"}, {"a", longest}, false},
      {{"a", "b"}, {"a", too_long}, true},
      // A long line written by hand and left alone stays.
      {{too_long, "b"}, {too_long, "c"}, false},
      {{too_long, "b"}, {too_long + "y", "b"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.overlong, agents::rewrites_overlong_line(c.before, c.after))
        << c.after[1].size();
  }
}

TEST(Agents, AnswerNamesWhatChangedButNoCommunity) {
  agents::Changed c;
  c.page = "Lab \"1\"";
  c.number = 2;
  c.kind = "link";
  c.name = "</script>";
  EXPECT_EQ("{\"status\":\"changed\",\"message\":\"\",\"revision\":\"1-2\",\"changed\":["
            "{\"page\":\"Lab \\\"1\\\"\",\"number\":2,\"kind\":\"link\",\"name\":\"\\u003c/script\\u003e\"}]}\n",
            agents::answer_json("changed", "", "1-2", {c}));
}

// Only the exact query matches: "agentchange=10" is not taken for a prefix match, and an unset
// query is refused.
TEST(Agents, WantedOnlyForItsOwnQuery) {
  EXPECT_TRUE(agents::wanted("agentchange=1"));
  EXPECT_FALSE(agents::wanted(nullptr));
  EXPECT_FALSE(agents::wanted("agentchange=10"));
  EXPECT_FALSE(agents::wanted("plan+Home"));
}

}  // namespace
