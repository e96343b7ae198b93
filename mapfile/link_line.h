// Links between devices in a map file: the grammar of link and legend lines
// (page lines whose type field is a word), of the colour scale and of the
// per-agent SNMP version (table lines).  Readers and writers are symmetric:
// a line read and written again is the line that was read, for every line
// the writer itself makes.  Nothing here touches a file or the response.
//
// Page lines (after "P,"):
//   NAME,link,FROM,TO,IFINDEX,IFNAME,WIDTH,LABEL,BANDWIDTH,AGENT,COMMUNITY
//   NAME,legend,,TOP,LEFT,WIDTH,HEIGHT,COLOR,BACKGROUND,CAPTION
// Table lines:
//   scale,0 #7fb3d5,1 #2e9d4a,...,over #9b1fd1,down #303030,unknown #a0a0a0
//   agent,HOST,VERSION            (VERSION "1" or "2c")
// Element type letters are single letters, so an older reader takes these
// page lines for elements of no type and skips them, and the table words
// begin neither with "href" nor with "snmp", so it ignores those too.
#ifndef KORVADEX_MAPFILE_LINK_LINE_H_
#define KORVADEX_MAPFILE_LINK_LINE_H_

#include <string>
#include <string_view>
#include <vector>

#include "mapfile/map_file.h"

namespace link_line {

// The type words of the page lines and the words of the table lines.
constexpr std::string_view kLinkWord = "link";
constexpr std::string_view kLegendWord = "legend";
constexpr std::string_view kScaleWord = "scale";
constexpr std::string_view kAgentWord = "agent";

// An end written "@LEFT:TOP" is a point of the page, not an element.
constexpr char kPointMark = '@';
constexpr char kPointSeparator = ':';
// Label words, joined by "+" in the label field (empty: no label).
constexpr std::string_view kLabelRate = "rate";
constexpr std::string_view kLabelPercent = "percent";
constexpr std::string_view kLabelMiddle = "middle";
constexpr char kWordJoin = '+';
// The two directions' bandwidths are written "FROM_TO/TO_FROM".
constexpr char kBandwidthSeparator = '/';
// A line is drawn this wide when its width field is empty, and no wider
// than the maximum (a wider one covers the devices it joins).
constexpr int kDefaultWidth = 6;
constexpr int kMaxWidth = 40;
// Page coordinates beyond this are typing errors, not pages.
constexpr int kMaxCoordinate = 100000;
// An ifIndex is a positive Integer32.
constexpr long long kMaxIfIndex = 2147483647;
// Bandwidths above 10 Pb/s are typing errors.
constexpr double kMaxBandwidth = 1e16;
// A scale has at most this many bands: more are no longer told apart.
constexpr size_t kMaxBands = 16;
// The SNMP version words of an agent line.
constexpr std::string_view kVersion1Word = "1";
constexpr std::string_view kVersion2cWord = "2c";

// Why a line is no valid link, scale or agent line.
enum Error {
  kOk = 0,
  kNoEnd,          // FROM or TO is empty
  kBadPoint,       // "@..." is not "@LEFT:TOP" with two numbers
  kBadIfIndex,     // the interface is not a positive number
  kBadWidth,       // the width is not a number from 1 to kMaxWidth
  kBadLabel,       // a label word is not rate, percent or middle
  kBadBandwidth,   // a bandwidth is not a number with k, M, G or T
  kNoAgent,        // a link with an interface names no agent
  kBadBand,        // a scale band is not "PERCENT COLOUR" ascending
  kBadColour,      // a colour is not #rgb, #rrggbb or a colour name
  kTooManyBands,   // more than kMaxBands bands
  kBadVersion,     // an agent line's version is not 1 or 2c
  kNoHost,         // an agent line names no agent
  kErrorCount,
};

// The message of each error, for the editor's warnings.
extern const char* const kErrorMessages[kErrorCount];

// One end of a link: an element of the page (by its name) or a point.
struct End {
  bool is_point = false;
  std::string element;  // the element's name
  int left = 0;         // the point
  int top = 0;
};

// What a link's labels show.
struct Label {
  bool rate = false;
  bool percent = false;
  bool middle = false;  // one label in the middle instead of one a half
};

// A link line.  The interface belongs to the FROM end's device: its out
// octets flow from FROM to TO, its in octets from TO to FROM.
struct Link {
  std::string name;
  End from;
  End to;
  long long if_index = 0;       // 0: no interface named
  std::string if_name;          // the ifName it had when picked (optional)
  std::string width;            // as written; width_px() reads it
  Label label;
  std::string bandwidth;        // as written; bandwidths() reads it
  std::string agent;            // as SNMP elements name agents
  std::string community;        // the rest of the line
};

// The scale: bands by their lowest per cent, ascending, and the colours
// of an oversubscribed, a down and an unknown link.
struct Band {
  double from = 0;  // per cent
  std::string colour;
};
struct Scale {
  std::vector<Band> bands;
  std::string over;
  std::string down;
  std::string unknown;
};

// SNMP versions an agent line can choose.
enum Version { kLibraryVersion = 0, kVersion1, kVersion2c };

// True when |element| (a page line split as an element) is a link or a
// legend line: its type field is that word, in any letter case.
bool is_link(const mapfile::Element& element);
bool is_legend(const mapfile::Element& element);

// Reads the link line whose text after "P," split as an element is
// |element|.  Returns kOk and fills |link|, or the first error found.
Error parse_link(const mapfile::Element& element, Link* link);
// The same from the text after "P,".
Error parse_link_text(std::string_view text, Link* link);

// The text after "P," of |link|'s line.
std::string format_link(const Link& link);

// The line width in pixels (kDefaultWidth when the field is empty).
int width_px(const Link& link);

// The stated bandwidths in bits per second, FROM to TO and back; 0 for a
// direction whose speed comes from the agent.
void bandwidths(const Link& link, double* from_to, double* to_from);

// Reads a bits per second text: digits with an optional fraction and an
// optional k, M, G or T (powers of 1000).  False when it is none.
bool parse_bits(std::string_view text, double* bits);

// The default scale: idle to full, a distinct colour above 100 %.
Scale default_scale();

// Reads the text after "scale," into |scale| (missing over, down and
// unknown colours keep the default's).
Error parse_scale(std::string_view text, Scale* scale);

// The text after "scale," of |scale|.
std::string format_scale(const Scale& scale);

// The colour of a utilisation of |percent| (above 100: the over colour).
const std::string& colour_for(const Scale& scale, double percent);

// True when |colour| is "#rgb", "#rrggbb" or letters only: nothing that
// could leave a style attribute.
bool is_colour(std::string_view colour);

// Reads the text after "agent," into its agent and version.
Error parse_agent(std::string_view text, std::string* host, Version* version);

// The text after "agent," for |host| and |version| (not kLibraryVersion).
std::string format_agent(const std::string& host, Version version);

// What the table lines of these kinds give a page.
struct TableLines {
  Scale scale = default_scale();
  std::vector<std::pair<std::string, Version>> agents;
};

// True when a table line begins with "scale," or "agent,".
bool is_link_table_line(std::string_view line);

// Takes one table line (a scale or agent line) into |lines|.  A malformed
// one changes nothing and gives its error; a later scale line replaces an
// earlier one, a later agent line for the same agent its version.
Error add_table_line(std::string_view line, TableLines* lines);

// The version chosen for |agent|, kLibraryVersion when none.
Version version_of(const TableLines& lines, const std::string& agent);

// The editor's warning for a malformed link, scale or agent |line|.
std::string warning(std::string_view line, Error error);

}  // namespace link_line

#endif  // KORVADEX_MAPFILE_LINK_LINE_H_
