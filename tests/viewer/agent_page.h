// A page of one value from each of several agents, viewed as a whole
// program, for the tests of how the viewer reaches its agents (names
// looked up, connections and discoveries bounded).
#ifndef KORVADEX_TESTS_VIEWER_AGENT_PAGE_H_
#define KORVADEX_TESTS_VIEWER_AGENT_PAGE_H_

#include <string>
#include <vector>

#include "cgi_run.h"
#include "snmp_agent.h"
#include "test_files.h"

namespace agent_page {

// The name of the map in the installation.
constexpr const char kMapName[] = "m";

// A map of one page: a value from each of |agents|, all asking the same
// value of the private agent's subtree.
inline std::string map_of(const std::vector<std::string>& agents) {
  std::string map = "korvadex v1.1,\r\nsnmp1,l.html," +
                    std::string(snmp_agent::kTestSubtree) +
                    ".1.1.0,up.gif,down.gif\r\n\r\nhome,home,Agents,,,\r\n";
  for (size_t i = 0; i < agents.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    map += "home," + agents[i] + ",V,1," + n + "," + n + ",,,,,public\r\n";
  }
  return map + "\r\n";
}

// How many elements of |page| failed.
inline size_t failures_in(const std::string& page) {
  size_t failed = 0;
  for (size_t at = 0; (at = page.find("\">N/A</a>", at)) != std::string::npos; ++at) {
    ++failed;
  }
  return failed;
}

// The viewer's run of kMapName in |inst|, its library configured in |conf|
// (snmp_agent::configure_library()), killed after |kill_after_us|.
inline cgi_run::Launch launch(const test_files::Installation& inst, const std::string& conf,
                              long kill_after_us) {
  cgi_run::Launch launch;
  launch.program = KORVADEX_PROGRAM;
  launch.args = {kMapName};
  launch.env = cgi_run::sanitizer_environment();
  launch.env.push_back("KORVADEX_REGISTRY=" + inst.registry);
  launch.env.push_back("SNMPCONFPATH=" + conf);
  launch.env.push_back("SNMP_PERSISTENT_DIR=" + conf + "/persist");
  launch.capture_err = true;
  launch.kill_after_us = kill_after_us;
  return launch;
}

}  // namespace agent_page

#endif  // KORVADEX_TESTS_VIEWER_AGENT_PAGE_H_
