// The wall presentation.  Map fields are their author's HTML and go out as
// they stand where the classic page writes them; what this module adds
// around them (tooltips, labels, the index, the problem banner) holds
// request words, agents' answers and map names, so it goes out escaped.
#include "viewer/wall.h"

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "common/html.h"
#include "common/lines.h"
#include "common/frame.h"
#include "common/str.h"
#include "mapfile/drawing.h"
#include "viewer/answers.h"
#include "viewer/openmap.h"
#include "viewer/render.h"

namespace wall {

namespace {

// The words of state, in the tooltip and the element's class.
constexpr const char kUpWord[] = "up";
constexpr const char kDownWord[] = "down";
// A summary's tooltip names at most this many failing tests; a page of
// hundreds would make a tooltip no screen can show.
constexpr size_t kMaxListedFailures = 8;
// Between the lines of a tooltip, and where an accessible label joins them.
constexpr const char kTooltipLineEnd[] = "\n";
constexpr const char kLabelJoin[] = "; ";
// A block without a width or height is taken to cover this much when the
// drawing's size is estimated for browsers without script (the script
// measures what the blocks really cover).
constexpr int kAssumedBlockWidth = 100;
constexpr int kAssumedBlockHeight = 24;
// Room left on the right and below the blocks, as the script leaves it.
constexpr int kDrawingMargin = 32;
// No estimate goes beyond this many pixels, whatever a field says.
constexpr long long kMaxDrawingSide = 100000;
// The title of the index page.
constexpr const char kIndexTitle[] = "KORVADEX maps";
// Bytes of a background's address that cannot stand as they are within
// the style attribute's url('...'): the quotes, what escapes or ends it.
// They go percent-encoded, which names the same file.
constexpr std::string_view kUrlBytesToEncode = "'\"\\()";
// The script tag's handler for a script that did not load (the server
// failed that one request while the page came): it asks for the script
// again every so many seconds, as the error page asks for the page;
// without it the page would stand unrefreshed, looking current, until
// someone reloads it.  %lld: the milliseconds.
constexpr const char kScriptRetryFormat[] =
    " onerror=\"var s=this;setTimeout(function(){"
    "var n=document.createElement('script');n.src=s.src;n.onerror=s.onerror;"
    "s.replaceWith(n)},%lld)\"";

// The reason of an agent that does not answer, with the time waited.
constexpr const char kNoAnswerFormat[] =
    "no answer within %lld s (agent down, wrong address or wrong community)";
constexpr int64_t kMillisecondsPerSecond = 1000;
// The reasons in words, by QueryReason.
constexpr const char* kReasonTexts[] = {
    "answered",                          // kReasonNone
    kNoAnswerFormat,                     // kReasonNoAnswer, a format
    "no such object on the agent",       // kReasonNoSuchObject
    "SNMPv3 authentication failed",      // kReasonAuthentication
    "the agent answered with an error",  // kReasonAgentError
    "the request could not be sent (unknown agent address or no SNMP "
    "library)",                          // kReasonNotSent
};
constexpr int kReasonCount = sizeof(kReasonTexts) / sizeof(kReasonTexts[0]);

// How a condition "x op v" of a test reads for the value v: the operator
// turned around, so that it reads "v op' x".
const char* turned_operator(mapfile::Operator op) {
  switch (op) {
    case mapfile::kOpEqual:        return "=";
    case mapfile::kOpLessEqual:    return ">=";
    case mapfile::kOpLess:         return ">";
    case mapfile::kOpGreaterEqual: return "<=";
    case mapfile::kOpGreater:      return "<";
    case mapfile::kOpNotEqual:     return "!=";
    default:                       return "";
  }
}

// One condition in words, for "expected".
std::string condition_text(const mapfile::TestItem& item) {
  switch (item.op) {
    case mapfile::kOpStringEqual:
      return "the text \"" + item.value + "\"";
    case mapfile::kOpStringNotEqual:
      return "not the text \"" + item.value + "\"";
    default:
      return std::string(turned_operator(item.op)) + " " + item.value;
  }
}

// The tooltip's lines as one text, each line ended by |join| but the last.
std::string join_lines(const Explanation& e, const char* join) {
  std::string text = e.up ? kUpWord : kDownWord;
  text += ": " + e.reason;
  const struct {
    const char* label;
    const std::string* value;
  } lines[] = {{"agent", &e.agent},       {"object", &e.object},
               {"expected", &e.expected}, {"got", &e.got},
               {"since", &e.since}};
  for (const auto& line : lines) {
    if (line.value->empty()) continue;
    text += join;
    text += line.label;
    text += ": ";
    text += *line.value;
  }
  return text;
}

// True when link |target| leads away from page |page| of map |map|: not
// when it is empty or asks the viewer for this very page.
bool leads_elsewhere(const std::string& target, const std::string& map,
                     const std::string& page) {
  if (target.empty()) return false;
  const size_t ask = target.rfind('?');
  if (ask == std::string::npos) return true;
  const std::string words = target.substr(ask + 1);
  return words != map + "+" + page && words != html::query_word(map) + "+" +
                                                   html::query_word(page);
}

// The size the elements of |page| cover, estimated from their fields:
// "width:Wpx;height:Hpx".
std::string drawing_size(const mapfile::Page& page) {
  int width = 0;
  int height = 0;
  for (const mapfile::Element& element : page.elements) {
    if (element.type_code == mapfile::kNoType) continue;
    const int w = mapfile::parse_decimal(element.width);
    const int h = mapfile::parse_decimal(element.height);
    // Fields are clamped ints: the sums stay within long long.
    const long long right = static_cast<long long>(
        mapfile::parse_decimal(element.left)) + (w > 0 ? w : kAssumedBlockWidth);
    const long long bottom = static_cast<long long>(
        mapfile::parse_decimal(element.top)) + (h > 0 ? h : kAssumedBlockHeight);
    width = static_cast<int>(std::clamp<long long>(right, width, kMaxDrawingSide));
    height = static_cast<int>(std::clamp<long long>(bottom, height, kMaxDrawingSide));
  }
  return "width:" + std::to_string(width + kDrawingMargin) + "px;height:" +
         std::to_string(height + kDrawingMargin) + "px";
}

// |address| for the style attribute's url('...'): blanks, control bytes
// and kUrlBytesToEncode percent-encoded, the rest as it stands.
std::string style_url(const std::string& address) {
  std::string out;
  for (const char c : address) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 0x7F ||
        kUrlBytesToEncode.find(c) != std::string_view::npos) {
      out += str::format("%%%02X", byte);
    } else {
      out += c;
    }
  }
  return out;
}

// Writes the opening of block |number| of |element| with |classes|.
void write_block_open(const mapfile::Element& element, int number,
                      const std::string& classes) {
  std::string open = drawing::block_open(element, number);
  const size_t style = open.find(" style=");
  if (style != std::string::npos) {
    open.insert(style, " class=\"" + classes + "\"");
  }
  frame::write(open);
}

// Writes SNMP element |element| (its answers in |answers| at |index|) as a
// block with its tooltip and accessible label, raising |number|.
void write_snmp_element(const mapfile::Element& element,
                        const mapfile::SlotTable& table,
                        evaluation::PageAnswers* answers, size_t index,
                        int* number, const std::string& map,
                        const std::string& page) {
  const evaluation::ElementAnswer& answer = answers->elements[index];
  Explanation explanation;
  std::string shown;
  const mapfile::ElementType type = element.type_code;
  if (type == mapfile::kSnmpSummary) {
    evaluation::Summary* summary = &answers->summaries[answer.summary];
    const bool pass = evaluation::summary_passes(summary);
    explanation = explain_summary(element.name, summary->tests);
    explanation.up = pass;
    shown = evaluation::summary_image(element.text, pass);
  } else {
    const evaluation::Display display =
        evaluation::finish_question(answer.question, type);
    // A test is up as it shows; a value that reads as the agent's "no
    // such object" is down, though it shows what came.
    explanation = explain_question(answer.question, type);
    explanation.since = answers::since_text(display.since);
    // The agent's answer is not the map author's HTML.
    shown = type == mapfile::kSnmpValue ? html::escape_text(display.text)
                                        : display.text;
  }
  // With a state store an SNMP Test says since when it shows its state; a
  // summary's and a value's time is not kept.
  const std::string target = render::link_target(element, table);
  std::string classes = "kx-snmp ";
  classes += explanation.up ? "kx-up" : "kx-down";
  if (type == mapfile::kSnmpValue) {
    classes += leads_elsewhere(target, map, page) ? " kx-value kx-away"
                                                  : " kx-value";
  }
  write_block_open(element, (*number)++, classes);
  frame::write("<a href=\"");
  frame::write(target);
  frame::write("\" title=\"");
  frame::write(html::escape_text(tooltip_text(explanation)));
  frame::write("\" aria-label=\"");
  frame::write(html::escape_text(join_lines(explanation, kLabelJoin)));
  frame::write("\">");
  if (type == mapfile::kSnmpValue) {
    frame::write(shown);
  } else {
    frame::write("<img border=\"0\" alt=\"");
    frame::write(element.name);
    frame::write("\" src=\"");
    frame::write(shown);
    frame::write("\">");
  }
  frame::write("</a></div>\n");
}

// Writes the head of a wall document with |title| (already fit for the
// page) up to the body's opening tag, not included.
void write_head(const std::string& title) {
  frame::write("<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>");
  frame::write(title);
  frame::write("</title>\n<meta name=\"viewport\" "
               "content=\"width=device-width, initial-scale=1\">\n"
               "<link rel=\"stylesheet\" href=\"");
  frame::write(kStylePath);
  frame::write("\">\n");
}

// Writes the script's tag, which asks for the script again when it does
// not load.
void write_script() {
  frame::write("<script src=\"");
  frame::write(kScriptPath);
  frame::write("\" defer");
  frame::writef(kScriptRetryFormat,
                static_cast<long long>(kErrorRefreshSeconds *
                                       kMillisecondsPerSecond));
  frame::write("></script>\n");
}

// Writes the end of a wall document and marks it complete.
void write_end() {
  // The script takes a page as whole only when this mark closes it.
  frame::write("<div id=\"kx-end\" hidden></div>\n");
  frame::write_piece(frame::kPageEnd, frame::kStateComplete);
}

}  // namespace

int refresh_seconds(const std::string& text) {
  if (text.empty()) return kDefaultRefreshSeconds;
  const int seconds = mapfile::parse_decimal(text);
  if (seconds <= 0) return kDefaultRefreshSeconds;
  return std::clamp(seconds, kMinRefreshSeconds, kMaxRefreshSeconds);
}

std::string expected_text(const mapfile::SnmpTest& test) {
  std::string numbers;
  std::string texts;
  for (const mapfile::TestItem& item : test.items) {
    const bool textual = item.op == mapfile::kOpStringEqual ||
                         item.op == mapfile::kOpStringNotEqual;
    std::string* into = textual ? &texts : &numbers;
    if (!into->empty()) *into += " and ";
    *into += condition_text(item);
  }
  if (!numbers.empty()) numbers = "a value " + numbers;
  if (!numbers.empty() && !texts.empty()) return numbers + " and " + texts;
  return numbers + texts;
}

std::string failed_condition(const mapfile::SnmpTest& test,
                             const std::string& value,
                             const std::string& shown) {
  const double number = evaluation::number_of_text(value);
  const std::string& named = shown.empty() ? value : shown;
  for (const mapfile::TestItem& item : test.items) {
    if (evaluation::test_item_holds(item, number, value)) continue;
    switch (item.op) {
      case mapfile::kOpStringEqual:
        return "\"" + named + "\" is not \"" + item.value + "\"";
      case mapfile::kOpStringNotEqual:
        return "\"" + named + "\" is the text it must not be";
      default:
        return named + " is not " + turned_operator(item.op) + " " +
               item.value;
    }
  }
  return std::string();
}

std::string reason_text(snmpquery::QueryReason reason) {
  const int at = static_cast<int>(reason);
  if (at < 0 || at >= kReasonCount) return kReasonTexts[0];
  if (reason == snmpquery::kReasonNoAnswer) {
    // The time the library waited under this installation's configuration
    // (6 s with its defaults), in whole seconds rounded up.
    const int64_t ms = snmpquery::silent_agent_ms();
    return str::format(kNoAnswerFormat, static_cast<long long>(
        (ms + kMillisecondsPerSecond - 1) / kMillisecondsPerSecond));
  }
  return kReasonTexts[at];
}

Explanation explain_question(const evaluation::Question& question,
                             mapfile::ElementType type) {
  Explanation e;
  e.agent = question.agent;
  if (question.test == nullptr) {
    e.reason = "no SNMP test of this number in the map's table";
    return e;
  }
  const mapfile::SnmpTest& test = *question.test;
  e.object = test.oid;
  if (type == mapfile::kSnmpTest) e.expected = expected_text(test);
  if (question.ticket == evaluation::kNoTicket) {
    e.reason = test.has_oid ? "the object is not a numeric OID"
                            : "the SNMP test names no object to ask";
    return e;
  }
  std::string value;
  const snmpquery::QueryStatus status =
      answers::wait(question.ticket, type == mapfile::kSnmpValue, &value);
  const snmpquery::QueryReason reason = answers::reason(question.ticket);
  if (status != snmpquery::kQueryAnswered) {
    // An answered question whose display form shows nothing says why.
    const std::string problem = reason == snmpquery::kReasonNone
                                    ? answers::form_problem(question.ticket)
                                    : std::string();
    e.reason = !problem.empty() ? problem
               : reason == snmpquery::kReasonNone
                   ? reason_text(snmpquery::kReasonAgentError)
                   : reason_text(reason);
    return e;
  }
  // The test compares the form's number whole; the words show it as the
  // form does (the same text for a raw value).
  std::string shown = value;
  if (type == mapfile::kSnmpTest) answers::wait(question.ticket, true, &shown);
  e.got = shown;
  e.up = evaluation::judge_answer(test, type, status, value).pass &&
         (type == mapfile::kSnmpTest ||
          reason != snmpquery::kReasonNoSuchObject);
  if (reason == snmpquery::kReasonNoSuchObject) {
    e.reason = reason_text(reason);
  } else if (type == mapfile::kSnmpTest && !e.up) {
    e.reason = failed_condition(test, value, shown);
  } else {
    e.reason = type == mapfile::kSnmpTest ? "every condition holds"
                                          : reason_text(reason);
  }
  return e;
}

std::string tooltip_text(const Explanation& explanation) {
  return join_lines(explanation, kTooltipLineEnd);
}

Explanation explain_summary(const std::string& page,
                            const std::vector<evaluation::Question>& tests) {
  Explanation e;
  std::string failures;
  size_t failing = 0;
  for (const evaluation::Question& test : tests) {
    const Explanation one = explain_question(test, mapfile::kSnmpTest);
    if (one.up) continue;
    ++failing;
    if (failing > kMaxListedFailures) continue;
    if (!failures.empty()) failures += "; ";
    if (test.test == nullptr && test.agent.empty()) {
      failures += "a page too deep to be read";
      continue;
    }
    failures += one.agent;
    if (!one.object.empty()) failures += " " + one.object;
    failures += " (" + one.reason + ")";
  }
  if (failing > kMaxListedFailures) {
    failures += "; and " + std::to_string(failing - kMaxListedFailures) +
                " more";
  }
  e.up = failing == 0;
  const std::string count = std::to_string(tests.size());
  if (tests.empty()) {
    e.reason = "no tests on page " + page;
  } else if (failing == 0) {
    e.reason = "all " + count + " tests on page " + page + " pass";
  } else {
    e.reason = std::to_string(failing) + " of " + count + " tests on page " +
               page + " fail: " + failures;
  }
  return e;
}

void write_page(const mapfile::Page& page, const std::string& name,
                const mapfile::SlotTable& table,
                evaluation::PageAnswers* answers, const std::string& map,
                const std::string& company_html, links::PageLinks* links) {
  mapfile::PageHeader header;
  if (mapfile::is_page_header(page.first_line, name)) {
    header = mapfile::split_page_header(
        std::string_view(page.first_line).substr(2 * (name.size() + 1)));
  }
  const std::string refresh = std::to_string(refresh_seconds(header.refresh));
  write_head(header.title);
  // Without script the page still refreshes, whole.
  frame::write("<noscript><meta http-equiv=\"Refresh\" content=\"");
  frame::write(refresh);
  frame::write("\"></noscript>\n");
  write_script();
  frame::write_piece(frame::kBodyOpen, frame::kStateBodyOpen);
  frame::write(" class=\"kx-wall\" data-refresh=\"");
  frame::write(refresh);
  frame::write("\">\n<div id=\"kx-stage\"><div id=\"kx-drawing\"");
  if (!header.background.empty()) {
    frame::write(" data-background=\"");
    frame::write(html::attribute_value(header.background));
    frame::write("\"");
  }
  frame::write(" style=\"");
  frame::write(drawing_size(page));
  if (!header.background.empty()) {
    frame::write(";background-image:url('");
    frame::write(style_url(header.background));
    frame::write("')");
  }
  frame::write("\">\n<div id=\"kx-header\">");
  frame::write(header.header);
  frame::write("</div>\n");
  int number = 1;
  for (size_t i = 0; i < page.elements.size(); ++i) {
    const mapfile::Element& element = page.elements[i];
    // Links and legends are numbered apart, as on the classic page.
    if (links != nullptr && element.type_code == mapfile::kNoType) {
      links::write_drawing(page, i, links);
      continue;
    }
    if (element.type_code == mapfile::kSnmpTest ||
        element.type_code == mapfile::kSnmpValue ||
        element.type_code == mapfile::kSnmpSummary) {
      write_snmp_element(element, table, answers, i, &number, map, name);
    } else {
      render::write_element(element, table, answers, i, &number);
    }
  }
  frame::write("</div></div>\n"
               "<div id=\"kx-banner\" role=\"status\" hidden></div>\n");
  if (!company_html.empty()) {
    frame::write("<div id=\"kx-footer\">");
    frame::write(company_html);
    frame::write("</div>\n");
  }
  write_end();
}

std::string problem_text(frame::Error code, const std::string& map,
                         const std::string& page) {
  if (code == frame::kPageNotFound) {
    return "page '" + page + "' of map '" + map + "' not found";
  }
  if (code == frame::kCouldNotOpenFile) return "map '" + map + "' not found";
  return "map '" + map + "': " + frame::message_text(code);
}

void write_error_page(const std::string& problem, frame::Error code,
                      const std::string& message) {
  const std::string shown = html::escape_text(problem);
  write_head("KORVADEX: " + shown);
  // The script asks again and puts the wall page in place once it comes;
  // a reload would leave the screen on whatever error the web server
  // answers it with.  Without script a reload is all there is.
  frame::writef("<noscript><meta http-equiv=\"Refresh\" content=\"%d\">"
                "</noscript>\n",
                kErrorRefreshSeconds);
  write_script();
  frame::write_piece(frame::kBodyOpen, frame::kStateBodyOpen);
  frame::writef(" class=\"kx-wall-error\" data-refresh=\"%d\" data-problem=\"",
                kErrorRefreshSeconds);
  frame::write(shown);
  frame::write("\">\n<h1>");
  frame::write(shown);
  frame::writef("</h1>\n<p>This page tries again every %d s.</p>\n",
                kErrorRefreshSeconds);
  frame::write(message);
  if (code != frame::kOk && code != frame::kPageNotFound) {
    frame::writef("Error %d %s\n", code, frame::message_text(code));
  }
  write_end();
}

std::vector<std::string> map_names(const std::string& configdir) {
  std::vector<std::string> names;
  DIR* listing = opendir(configdir.c_str());
  if (listing == nullptr) return names;
  const std::string_view extension = mapfile::kMapExtension;
  while (const dirent* entry = readdir(listing)) {
    std::string_view file = entry->d_name;
    if (file.size() <= extension.size() ||
        file.substr(file.size() - extension.size()) != extension) {
      continue;
    }
    std::string name(file.substr(0, file.size() - extension.size()));
    // Hidden files are no one's map to show (the editor keeps its own
    // there).
    if (name[0] == '.' || !mapfile::is_safe_map_name(name)) continue;
    names.push_back(name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  if (names.size() > kMaxIndexMaps) names.resize(kMaxIndexMaps);
  return names;
}

std::vector<std::string> page_names(const std::string& configdir,
                                    const std::string& name) {
  std::vector<std::string> pages;
  openmap::OpenMap map;
  std::string path;
  if (openmap::open_map(configdir, name, &map, &path) != frame::kOk) {
    return pages;
  }
  std::fseek(map.file, map.first_page, SEEK_SET);
  std::string line;
  while (pages.size() < kMaxIndexPages &&
         lines::read_line(map.file, &line) > 0) {
    if (!mapfile::is_any_page_header(line)) continue;
    std::string page(mapfile::first_page_name(line));
    if (std::find(pages.begin(), pages.end(), page) == pages.end()) {
      pages.push_back(page);
    }
  }
  return pages;
}

void write_index(const std::string& configdir) {
  write_head(kIndexTitle);
  frame::write_piece(frame::kBodyOpen, frame::kStateBodyOpen);
  frame::write(" class=\"kx-index\">\n<h1>");
  frame::write(kIndexTitle);
  frame::write("</h1>\n");
  const std::vector<std::string> maps = map_names(configdir);
  if (maps.empty()) frame::write("<p>No maps yet.</p>\n");
  frame::write("<ul>\n");
  for (const std::string& map : maps) {
    // Names come from the file system: escaped, and encoded in the links.
    const std::string word = html::query_word(map);
    frame::write("<li><a href=\"?");
    frame::write(word);
    frame::write("\">");
    frame::write(html::escape_text(map));
    frame::write("</a>");
    const std::vector<std::string> pages = page_names(configdir, map);
    if (!pages.empty()) frame::write("\n<ul>\n");
    for (const std::string& page : pages) {
      frame::write("<li><a href=\"?");
      frame::write(word);
      frame::write("+");
      frame::write(html::query_word(page));
      frame::write("\">");
      frame::write(html::escape_text(page));
      frame::write("</a></li>\n");
    }
    if (!pages.empty()) frame::write("</ul>\n");
    frame::write("</li>\n");
  }
  frame::write("</ul>\n");
  write_end();
}

}  // namespace wall
