// Links on a viewer page.  Every block is absolutely positioned with inline
// styles: a half is a rotated bar, its arrowhead a rotated border triangle,
// so a page with links stays HTML 4.01 Transitional and costs no request.
#include "viewer/links.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "common/html.h"
#include "common/frame.h"
#include "common/str.h"
#include "state/counters.h"
#include "state/store.h"

namespace links {

const char* const kReasonTexts[kReasonCount] = {
    "",
    "an end is not an element of this page",
    "the link names no interface",
    "the agent does not answer",
    "the agent refused the question",
    "the agent has no such interface",
    "the interface now has another name",
    "the agent's answer is not a counter",
    "the interface has no speed and the link states none",
    ("no rate this time: the counter went back, the agent restarted or a "
     "sample failed"),
    "the counter jumped: the rate is past any speed",
    "the interface is down",
    ("the question could not be sent (unknown agent address or no SNMP "
     "library)"),
    ("the interface is faster than ifSpeed can tell (4.29 Gb/s) and the "
     "link states no bandwidth"),
};

namespace {

// The interface table's columns: ifTable, and ifXTable for the 64-bit
// counters, the speed in Mb/s, the name and the alias.
constexpr const char kIfDescr[] = ".1.3.6.1.2.1.2.2.1.2";
constexpr const char kIfSpeed[] = ".1.3.6.1.2.1.2.2.1.5";
constexpr const char kIfOperStatus[] = ".1.3.6.1.2.1.2.2.1.8";
constexpr const char kIfInOctets[] = ".1.3.6.1.2.1.2.2.1.10";
constexpr const char kIfOutOctets[] = ".1.3.6.1.2.1.2.2.1.16";
constexpr const char kIfName[] = ".1.3.6.1.2.1.31.1.1.1.1";
constexpr const char kIfHCInOctets[] = ".1.3.6.1.2.1.31.1.1.1.6";
constexpr const char kIfHCOutOctets[] = ".1.3.6.1.2.1.31.1.1.1.10";
constexpr const char kIfHighSpeed[] = ".1.3.6.1.2.1.31.1.1.1.15";
constexpr const char kIfAlias[] = ".1.3.6.1.2.1.31.1.1.1.18";
// The form word that asks for a counter's rate per second (valueform.h).
constexpr const char kRateForm[] = ".rate";
// ifHighSpeed counts in millions of bits per second.
constexpr uint64_t kHighSpeedUnit = 1000000;
// Octets to bits.
constexpr double kBitsPerOctet = 8;
// The ifOperStatus words by value (1 to 7).
constexpr const char* kOperStatusWords[] = {
    "up", "down", "testing", "unknown", "dormant", "notPresent",
    "lowerLayerDown"};
// When a link went up or down, in the tooltip: the check's form.
constexpr const char kSinceFormat[] = "%Y-%m-%d %H:%M UTC";
// What a label shows for a direction that is down or unknown.
constexpr const char kDownLabel[] = "down";
constexpr const char kUnknownLabel[] = "?";
// The tooltip's line break, as a character reference inside the title.
constexpr const char kTooltipBreak[] = "&#10;";
// The arrowhead of a line |w| wide: this much longer than wide.
constexpr int kArrowLengthPerWidth = 2;
constexpr int kArrowExtra = 4;
// Where a legend's rows stand and how big its swatches are.
constexpr int kSwatchWidth = 28;
constexpr int kSwatchHeight = 8;
// The labels' and legends' type: small, legible over any background.
constexpr const char kLabelStyle[] =
    "font:11px sans-serif;background:#fff;color:#000;"
    "border:1px solid gray;padding:0 2px;white-space:nowrap";

// Starts the question of column |column| at the link's ifIndex, with the
// form word |form| ("" or ".rate").
answers::Ticket ask(const link_line::Link& link, const char* column,
                    const char* form) {
  // With the counters' samples, so that the link asks in one request.
  return answers::start(link.agent, link.community,
                        std::string(column) + "." +
                            std::to_string(link.if_index) + form,
                        true);
}

// The answer of |ticket|; |status| its status (kQueryFailed for none).
std::string answer_of(answers::Ticket ticket, snmpquery::QueryStatus* status) {
  std::string value;
  *status = ticket == answers::kNoTicket
                ? snmpquery::kQueryFailed
                : answers::wait(ticket, false, &value);
  return value;
}

// Reads a counter or gauge answer: digits only.
bool read_unsigned(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t read = 0;
  for (char c : text) {
    if (!str::is_digit(c)) return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (read > (UINT64_MAX - digit) / 10) return false;
    read = read * 10 + digit;
  }
  *value = read;
  return true;
}

// Why the counter of |ticket|, answered |status| and |value|, gives no
// figures, or kNoReason.
Reason failure_of_ticket(answers::Ticket ticket, snmpquery::QueryStatus status,
                         const std::string& value) {
  const snmpquery::QueryReason query =
      status == snmpquery::kQueryFailed && ticket != answers::kNoTicket
          ? answers::reason(ticket)
          : snmpquery::kReasonAgentError;
  return failure_reason(status, value, query);
}

// Both directions unknown for |reason|.
void set_unknown(PageLink* link, Reason reason) {
  link->from_to = Direction();
  link->from_to.reason = reason;
  link->to_from = link->from_to;
  link->judged = true;
}

// The speed of |link| in one direction: the stated bandwidth, else what
// the agent answered (|answered|, bits per second, 0 when none).
double speed_of(double stated, double answered) {
  return stated > 0 ? stated : answered;
}

// True when |link| needs the agent's speed: it states no bandwidth for a
// direction.
bool needs_speed(const PageLink& link) {
  double from_to = 0;
  double to_from = 0;
  link_line::bandwidths(link.link, &from_to, &to_from);
  return from_to <= 0 || to_from <= 0;
}

// The text of an answered name or alias, empty when there is none.
std::string text_answer(answers::Ticket ticket) {
  snmpquery::QueryStatus status;
  std::string text = answer_of(ticket, &status);
  if (status != snmpquery::kQueryAnswered || text == snmpquery::kNoSuchValue) {
    text.clear();
  }
  return text;
}

// Judges one link whose first and second samples are in.  Since when it
// is up or down is judge_links()'s, for all links at once.
void judge_link(PageLink* link) {
  if (link->judged) return;
  if (link->fixed_reason != kNoReason) {
    set_unknown(link, link->fixed_reason);
    return;
  }
  const Tickets& t = link->tickets;
  snmpquery::QueryStatus status;
  // Name and alias first: they tell a vanished interface apart.  Kept
  // facts stand for the answers.
  if (!link->kept) {
    link->facts.name = text_answer(t.name);
    link->facts.alias = text_answer(t.alias);
    link->facts.speed = 0;
    if (t.speed != answers::kNoTicket) {
      const std::string speed = answer_of(t.speed, &status);
      const snmpquery::QueryStatus speed_status = status;
      const std::string high = answer_of(t.high_speed, &status);
      link->facts.speed = interface_speed(speed_status, speed, status, high,
                                          &link->speed_beyond);
    }
    link->facts.time_ms = store::now_ms();
  }
  link->if_name = link->facts.name;
  link->if_alias = link->facts.alias;
  const std::string out = answer_of(t.out, &status);
  const snmpquery::QueryStatus out_status = status;
  const std::string in = answer_of(t.in, &status);
  const snmpquery::QueryStatus in_status = status;
  Reason reason = failure_of_ticket(t.out, out_status, out);
  if (reason == kNoReason) reason = failure_of_ticket(t.in, in_status, in);
  if (reason != kNoReason) {
    set_unknown(link, reason);
    return;
  }
  if (!link->link.if_name.empty() && !link->if_name.empty() &&
      link->if_name != link->link.if_name) {
    set_unknown(link, kRenamed);
    return;
  }
  // An agent without ifOperStatus says nothing of up or down: no since.
  link->oper_status = answer_of(t.status, &status);
  if (status != snmpquery::kQueryAnswered ||
      link->oper_status == snmpquery::kNoSuchValue) {
    link->oper_status.clear();
  }

  double stated_from_to = 0;
  double stated_to_from = 0;
  link_line::bandwidths(link->link, &stated_from_to, &stated_to_from);
  const double answered_speed = static_cast<double>(link->facts.speed);
  const std::string out_rate = answer_of(t.out_rate, &status);
  link->from_to = judge_direction(out_status, out, status, out_rate,
                                  speed_of(stated_from_to, answered_speed));
  const std::string in_rate = answer_of(t.in_rate, &status);
  link->to_from = judge_direction(in_status, in, status, in_rate,
                                  speed_of(stated_to_from, answered_speed));
  for (Direction* d : {&link->from_to, &link->to_from}) {
    if (d->reason == kNoSpeed && link->speed_beyond) d->reason = kSpeedBeyond;
  }
  link->sound = link->from_to.state == kMeasured && link->to_from.state == kMeasured;
  // Down outranks everything the counters say.
  if (!link->oper_status.empty() && link->oper_status != kOperStatusUp) {
    for (Direction* d : {&link->from_to, &link->to_from}) {
      d->state = kDown;
      d->reason = kOperDown;
    }
  }
  link->judged = true;
}

// Since when each link of |links| is up or down: the store keeps when
// that last changed, as it does for an SNMP test asking ifOperStatus = 1;
// all links in one read and one write.
void note_since(PageLinks* links) {
  std::vector<mapfile::SnmpTest> tests;
  std::vector<PageLink*> noted;
  for (PageLink& link : links->links) {
    if (link.fixed_reason != kNoReason || link.oper_status.empty()) continue;
    mapfile::SnmpTest up;
    up.items.push_back(mapfile::TestItem{kOperStatusUp, mapfile::kOpEqual});
    up.oid = std::string(kIfOperStatus) + "." + std::to_string(link.link.if_index);
    up.has_oid = true;
    tests.push_back(up);
    noted.push_back(&link);
  }
  std::vector<answers::TestNote> notes;
  for (size_t i = 0; i < noted.size(); ++i) {
    answers::TestNote note;
    note.ticket = noted[i]->tickets.status;
    note.test = &tests[i];
    note.pass = noted[i]->oper_status == kOperStatusUp;
    notes.push_back(note);
  }
  std::vector<int64_t> since;
  answers::note_test_results(notes, &since);
  for (size_t i = 0; i < noted.size(); ++i) noted[i]->since = since[i];
}

// Keeps in the store the facts of the links that asked them and whose
// counters gave rates, and drops the kept facts of the links whose
// counters failed (a restart may have moved their ifIndex).
void keep_facts(PageLinks* links) {
  std::vector<std::pair<std::string, std::string>> keep;
  for (const PageLink& link : links->links) {
    if (link.facts_key.empty() || link.kept || !link.sound) continue;
    if (link.facts.name.empty() || (needs_speed(link) && link.facts.speed == 0)) {
      continue;
    }
    keep.emplace_back(link.facts_key, encode_facts(link.facts));
  }
  store::put_many(keep, kFactsMemoryMs);
  for (const PageLink& link : links->links) {
    if (link.kept && !link.sound) store::release(link.facts_key);
  }
}

// The centre of element |element|: its box's middle when its size is
// given, else its top left corner.
bool centre_of(const mapfile::Element& element, double* x, double* y) {
  if (element.left.empty() || element.top.empty()) return false;
  *x = mapfile::parse_decimal(element.left);
  *y = mapfile::parse_decimal(element.top);
  const int width = mapfile::parse_decimal(element.width);
  const int height = mapfile::parse_decimal(element.height);
  if (width > 0) *x += width / 2.0;
  if (height > 0) *y += height / 2.0;
  return true;
}

// True when |element| has a width and a height: a device's picture.
bool has_size(const mapfile::Element& element) {
  return mapfile::parse_decimal(element.width) > 0 &&
         mapfile::parse_decimal(element.height) > 0;
}

// The place of |end| on |page|: a point, or the element of that name
// (links and legends are none).  Where a device's picture and its caption
// or link share a name, the first element with a size is the end, else
// the first of that name.
bool place_of(const mapfile::Page& page, const link_line::End& end, double* x,
              double* y) {
  if (end.is_point) {
    *x = end.left;
    *y = end.top;
    return true;
  }
  const mapfile::Element* first = nullptr;
  for (const mapfile::Element& element : page.elements) {
    if (element.type_code == mapfile::kNoType || element.name != end.element) {
      continue;
    }
    if (has_size(element)) return centre_of(element, x, y);
    if (first == nullptr) first = &element;
  }
  return first != nullptr && centre_of(*first, x, y);
}

// A number of pixels for a style.
std::string px(double value) {
  return std::to_string(static_cast<long>(std::lround(value))) + "px";
}

// The colour of |direction| on |scale|.
const std::string& colour_of(const Direction& direction,
                             const link_line::Scale& scale) {
  switch (direction.state) {
    case kDown:
      return scale.down;
    case kMeasured:
      return link_line::colour_for(scale, direction.percent);
    default:
      return scale.unknown;
  }
}

// Writes one half from (x, y) towards the middle (mx, my), ending in an
// arrowhead whose tip is the middle; its tooltip is the link's block's.
void write_half(double x, double y, double mx, double my, int width,
                const Direction& direction, const link_line::Scale& scale) {
  const double dx = mx - x;
  const double dy = my - y;
  const double length = std::sqrt(dx * dx + dy * dy);
  const double angle = std::atan2(dy, dx) * 180.0 / M_PI;
  const int arrow = kArrowLengthPerWidth * width + kArrowExtra;
  const int half_arrow = width / 2 + kArrowExtra;
  const double shaft = std::max(0.0, length - arrow);
  const std::string& colour = colour_of(direction, scale);
  // A single origin value leaves the other at its centre: the half turns
  // about the middle of its start.
  const std::string rotate = str::format(
      "transform-origin:0;transform:rotate(%.2fdeg)", angle);
  // The shaft: a bar, or for a down link a dashed border of its width.
  frame::write("<div style=\"position:absolute;left:");
  frame::write(px(x));
  frame::write(";top:");
  frame::write(px(y - width / 2.0));
  frame::write(";width:");
  frame::write(px(shaft));
  if (direction.state == kDown) {
    frame::write(";height:0;border-top:");
    frame::write(px(width));
    frame::write(" dashed ");
  } else {
    frame::write(";height:");
    frame::write(px(width));
    frame::write(";background:");
  }
  frame::write(colour);
  frame::write(";");
  frame::write(rotate);
  frame::write("\"></div>\n");
  // The arrowhead: its base on the shaft's end, its tip on the middle.
  const double ex = x + (length > 0 ? dx * shaft / length : 0);
  const double ey = y + (length > 0 ? dy * shaft / length : 0);
  frame::write("<div style=\"position:absolute;left:");
  frame::write(px(ex));
  frame::write(";top:");
  frame::write(px(ey - half_arrow));
  // An empty placed block is as small as its borders: the left one is
  // the arrowhead, the top and bottom ones clear, the right one none.
  frame::write(";border:");
  frame::write(px(half_arrow));
  frame::write(" solid transparent;border-right:0;border-left:");
  frame::write(px(arrow));
  frame::write(" solid ");
  frame::write(colour);
  frame::write(";");
  frame::write(rotate);
  frame::write("\"></div>\n");
}

// Writes a label with |text| centred on (x, y); its tooltip is the link's
// block's.
void write_label(double x, double y, const std::string& text) {
  frame::write("<div style=\"position:absolute;left:");
  frame::write(px(x));
  frame::write(";top:");
  frame::write(px(y));
  frame::write(";transform:translate(-50%,-50%);");
  frame::write(kLabelStyle);
  frame::write("\">");
  frame::write(html::escape_text(text));
  frame::write("</div>\n");
}

// One direction's line of the tooltip.
std::string direction_line(const std::string& from, const std::string& to,
                           const Direction& d) {
  std::string line = from + " to " + to + ": ";
  if (d.state == kMeasured) {
    line += counters::si_text(d.bits_per_second, "b/s");
    std::string percent;
    if (counters::per_cent_text(d.bits_per_second, d.speed, &percent)) {
      line += ", " + percent + " of " + counters::si_text(d.speed, "b/s");
    }
    return line;
  }
  if (d.state == kDown) return line + kDownLabel;
  return line + "unknown: " + kReasonTexts[d.reason];
}

// An end's name in the tooltip.
std::string end_name(const link_line::End& end) {
  if (!end.is_point) return end.element;
  return str::format("(%d, %d)", end.left, end.top);
}

// Writes a link: its halves, arrowheads and labels.
void write_link(const mapfile::Page& page, PageLink* link, PageLinks* links) {
  judge_links(links);
  const link_line::Link& line = link->link;
  double ax = 0, ay = 0, bx = 0, by = 0;
  const bool have_a = place_of(page, line.from, &ax, &ay);
  const bool have_b = place_of(page, line.to, &bx, &by);
  if (!have_a || !have_b) {
    set_unknown(link, kMissingEnd);
    // A missing end stands a stub's length from the other one.
    if (!have_a && !have_b) {
      ax = ay = by = kStubLength;
      bx = 2 * kStubLength;
    } else if (!have_a) {
      ax = bx - kStubLength;
      ay = by;
    } else {
      bx = ax + kStubLength;
      by = ay;
    }
  }
  const double mx = (ax + bx) / 2;
  const double my = (ay + by) / 2;
  const int width = link_line::width_px(line);
  // The tooltip holds agents' answers: escaped, then its line breaks as
  // references.
  std::string broken;
  for (char c : html::escape_text(tooltip(*link))) {
    if (c == '\n') {
      broken += kTooltipBreak;
    } else {
      broken.push_back(c);
    }
  }
  // The tooltip stands once on the block, whose halves and labels show
  // it as their own; the editor's canvas reads it there too.
  frame::writef("<div id=\"link%d\" title=\"", ++links->drawn);
  frame::write(broken);
  frame::write("\">\n");
  write_half(ax, ay, mx, my, width, link->from_to, links->table.scale);
  write_half(bx, by, mx, my, width, link->to_from, links->table.scale);
  const link_line::Label& label = line.label;
  if (label.rate || label.percent) {
    if (label.middle) {
      write_label(mx, my,
                  label_text(link->from_to, label) + " | " +
                      label_text(link->to_from, label));
    } else {
      write_label((ax + mx) / 2, (ay + my) / 2, label_text(link->from_to, label));
      write_label((bx + mx) / 2, (by + my) / 2, label_text(link->to_from, label));
    }
  }
  frame::write("</div>\n");
}

// The lower bound of band |i| and the upper one (the next band's, or 100).
std::string band_text(const link_line::Scale& scale, size_t i) {
  auto number = [](double value) {
    std::string text = str::format("%.2f", value);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
  };
  const double to = i + 1 < scale.bands.size() ? scale.bands[i + 1].from : 100;
  return number(scale.bands[i].from) + " - " + number(to) + " %";
}

// One row of a legend: a swatch of |colour| (dashed for |dashed|), |text|.
void write_legend_row(const std::string& colour, bool dashed,
                      const std::string& text) {
  frame::write("<div style=\"white-space:nowrap\"><span style=\"display:inline-block;width:");
  frame::write(px(kSwatchWidth));
  if (dashed) {
    frame::write(";height:0;border-top:");
    frame::write(px(kSwatchHeight));
    frame::write(" dashed ");
  } else {
    frame::write(";height:");
    frame::write(px(kSwatchHeight));
    frame::write(";background:");
  }
  frame::write(colour);
  frame::write(";margin-right:6px\"></span>");
  frame::write(text);
  frame::write("</div>\n");
}

// Writes a legend element: its caption (the map author's HTML) and a row
// for each band and each state of the scale in use.
void write_legend(const mapfile::Element& element, PageLinks* links) {
  const link_line::Scale& scale = links->table.scale;
  frame::writef("<div id=\"legend%d\" style=\"position:absolute", ++links->drawn);
  const struct {
    const char* property;
    const std::string* value;
    const char* unit;
  } rows[] = {{";top:", &element.top, "px"},
              {";left:", &element.left, "px"},
              {";width:", &element.width, "px"},
              {";height:", &element.height, "px"},
              {";color:", &element.color, ""},
              {";background:", &element.background, ""}};
  for (const auto& row : rows) {
    if (row.value->empty()) continue;
    frame::write(row.property);
    frame::write(*row.value);
    frame::write(row.unit);
  }
  frame::write(";font:11px sans-serif;padding:4px\">\n");
  if (!element.text.empty()) {
    frame::write(element.text);
    frame::write("\n");
  }
  for (size_t i = 0; i < scale.bands.size(); ++i) {
    write_legend_row(scale.bands[i].colour, false, band_text(scale, i));
  }
  write_legend_row(scale.over, false, "over 100 %");
  write_legend_row(scale.down, true, kDownLabel);
  write_legend_row(scale.unknown, false, "unknown");
  frame::write("</div>\n");
}

// With a store, finds the facts the store kept of each link's interface
// (one read for all): a link whose facts are there and young enough asks
// none of them.
void find_facts(PageLinks* links) {
  if (!store::configured()) return;
  std::vector<std::string> keys;
  std::vector<PageLink*> wanted;
  for (PageLink& link : links->links) {
    if (link.fixed_reason != kNoReason) continue;
    link.facts_key = store::key(
        'l', {link.link.agent, link.link.community, link.counter64 ? "2c" : "1",
              std::to_string(link.link.if_index)});
    if (link.facts_key.empty()) return;  // the store is down
    keys.push_back(link.facts_key);
    wanted.push_back(&link);
  }
  // --check --live asks everything afresh, and keeps what it learnt.
  if (keys.empty() || answers::asks_live()) return;
  std::vector<std::string> values;
  std::vector<bool> found;
  if (store::get_many(keys, &values, &found) != store::kHit) return;
  const int64_t now = store::now_ms();
  for (size_t i = 0; i < wanted.size(); ++i) {
    Facts facts;
    if (!found[i] || !decode_facts(values[i], &facts)) continue;
    if (facts.time_ms > now || now - facts.time_ms >= kFactsMemoryMs) continue;
    if (facts.name.empty() || (needs_speed(*wanted[i]) && facts.speed == 0)) {
      continue;
    }
    wanted[i]->kept = true;
    wanted[i]->facts = facts;
  }
}

}  // namespace

void choose_agent_versions(const mapfile::SlotTable& table, PageLinks* links) {
  links->table = link_line::TableLines();
  for (const std::string& line : table.link_lines) {
    link_line::add_table_line(line, &links->table);
  }
  for (const auto& agent : links->table.agents) {
    snmpquery::set_agent_version(agent.first,
                                 agent.second == link_line::kVersion1
                                     ? snmpquery::kAgentVersion1
                                     : snmpquery::kAgentVersion2c);
  }
}

void start_link_questions(const mapfile::Page& page, PageLinks* links) {
  links->links.clear();
  links->judged = false;
  for (size_t i = 0; i < page.elements.size(); ++i) {
    const mapfile::Element& element = page.elements[i];
    if (element.type_code != mapfile::kNoType || !link_line::is_link(element)) {
      continue;
    }
    PageLink link;
    link.line = i;
    if (link_line::parse_link(element, &link.link) != link_line::kOk) continue;
    if (link.link.if_index == 0) link.fixed_reason = kNoInterface;
    link.counter64 = link_line::version_of(links->table, link.link.agent) ==
                     link_line::kVersion2c;
    links->links.push_back(link);
  }
  find_facts(links);
  // The counters go first, so they stand first in their agent's request
  // as they do in the second sample's: the agent reads both samples at the
  // same point of its answer, and the answers' times measure the interval.
  for (PageLink& link : links->links) {
    if (link.fixed_reason != kNoReason) continue;
    const char* out = link.counter64 ? kIfHCOutOctets : kIfOutOctets;
    const char* in = link.counter64 ? kIfHCInOctets : kIfInOctets;
    link.tickets.out = ask(link.link, out, "");
    link.tickets.in = ask(link.link, in, "");
    link.tickets.out_rate = ask(link.link, out, kRateForm);
    link.tickets.in_rate = ask(link.link, in, kRateForm);
  }
  for (PageLink& link : links->links) {
    if (link.fixed_reason != kNoReason) continue;
    const link_line::Link& line = link.link;
    Tickets& t = link.tickets;
    t.status = ask(line, kIfOperStatus, "");
    if (link.kept) continue;
    if (needs_speed(link)) {
      // ifSpeed is exact below 4.29 Gb/s; ifHighSpeed (SNMPv2c: an SNMPv1
      // agent without it would fail the whole request) says the rest.
      t.speed = ask(line, kIfSpeed, "");
      if (link.counter64) t.high_speed = ask(line, kIfHighSpeed, "");
    }
    // SNMPv1 agents often lack ifXTable: their interfaces go by ifDescr.
    t.name = ask(line, link.counter64 ? kIfName : kIfDescr, "");
    if (link.counter64) t.alias = ask(line, kIfAlias, "");
  }
}

void judge_links(PageLinks* links) {
  if (links->judged) return;
  links->judged = true;
  for (PageLink& link : links->links) judge_link(&link);
  if (!store::configured()) return;
  note_since(links);
  keep_facts(links);
}

std::string encode_facts(const Facts& facts) {
  return str::format("%s%lld %llu %zu:", kFactsTag,
                     static_cast<long long>(facts.time_ms),
                     static_cast<unsigned long long>(facts.speed),
                     facts.name.size()) +
         facts.name + str::format(" %zu:", facts.alias.size()) + facts.alias;
}

bool decode_facts(const std::string& text, Facts* facts) {
  const std::string tag = kFactsTag;
  if (text.compare(0, tag.size(), tag) != 0) return false;
  size_t at = tag.size();
  // A number of digits only, then |end|.
  auto number = [&](char end, uint64_t* value) {
    const size_t start = at;
    while (at < text.size() && str::is_digit(text[at])) ++at;
    if (at == start || at >= text.size() || text[at] != end) return false;
    if (!read_unsigned(text.substr(start, at - start), value)) return false;
    ++at;
    return true;
  };
  // A text of the length before it.
  auto counted = [&](std::string* value) {
    uint64_t length = 0;
    if (!number(':', &length) || length > snmpquery::kMaxValueLength ||
        length > text.size() - at) {
      return false;
    }
    *value = text.substr(at, length);
    at += length;
    return true;
  };
  Facts read;
  uint64_t time_ms = 0;
  if (!number(' ', &time_ms) || time_ms > static_cast<uint64_t>(INT64_MAX) ||
      !number(' ', &read.speed) || !counted(&read.name) ||
      at >= text.size() || text[at++] != ' ' || !counted(&read.alias) ||
      at != text.size()) {
    return false;
  }
  read.time_ms = static_cast<int64_t>(time_ms);
  *facts = read;
  return true;
}

Reason failure_reason(snmpquery::QueryStatus status, const std::string& value,
                      snmpquery::QueryReason query) {
  if (status == snmpquery::kQueryNoAnswer) return kNoAnswer;
  if (status != snmpquery::kQueryAnswered) {
    // An SNMPv1 agent says noSuchName, an error of the whole request,
    // where an SNMPv2c agent answers noSuchInstance.
    if (query == snmpquery::kReasonNoSuchObject) return kNoSuchInterface;
    if (query == snmpquery::kReasonNoAnswer) return kNoAnswer;
    if (query == snmpquery::kReasonNotSent) return kNotSent;
    return kRefused;
  }
  if (value == snmpquery::kNoSuchValue) return kNoSuchInterface;
  return kNoReason;
}

uint64_t interface_speed(snmpquery::QueryStatus speed_status,
                         const std::string& speed,
                         snmpquery::QueryStatus high_status,
                         const std::string& high_speed, bool* beyond) {
  *beyond = false;
  uint64_t bits = 0;
  const bool have_speed =
      speed_status == snmpquery::kQueryAnswered && read_unsigned(speed, &bits);
  if (have_speed && bits > 0 && bits < kIfSpeedBeyond) return bits;
  uint64_t megabits = 0;
  if (high_status == snmpquery::kQueryAnswered &&
      read_unsigned(high_speed, &megabits) && megabits > 0 &&
      megabits <= UINT64_MAX / kHighSpeedUnit) {
    return megabits * kHighSpeedUnit;
  }
  *beyond = have_speed && bits >= kIfSpeedBeyond;
  return 0;
}

Direction judge_direction(snmpquery::QueryStatus status,
                          const std::string& value,
                          snmpquery::QueryStatus rate_status,
                          const std::string& rate, double speed) {
  Direction d;
  d.speed = speed;
  d.reason = failure_reason(status, value, snmpquery::kReasonAgentError);
  if (d.reason != kNoReason) return d;
  uint64_t counter = 0;
  if (!read_unsigned(value, &counter)) {
    d.reason = kNotACounter;
    return d;
  }
  // The counter is there, so a missing rate is a counter that fell or an
  // agent that restarted between the samples, or a second sample that
  // failed.
  char* end = nullptr;
  const double per_second = std::strtod(rate.c_str(), &end);
  if (rate_status != snmpquery::kQueryAnswered || end == rate.c_str() ||
      !std::isfinite(per_second) || per_second < 0) {
    d.reason = kCounterReset;
    return d;
  }
  d.bits_per_second = per_second * kBitsPerOctet;
  if (speed <= 0) {
    d.reason = kNoSpeed;
    return d;
  }
  d.percent = 100.0 * d.bits_per_second / speed;
  if (d.percent > kMaxPlausiblePercent) {
    d.reason = kCounterJumped;
    return d;
  }
  d.state = kMeasured;
  return d;
}

void mark_missing_ends(const mapfile::Page& page, PageLinks* links) {
  for (PageLink& link : links->links) {
    double x = 0, y = 0;
    if (!place_of(page, link.link.from, &x, &y) ||
        !place_of(page, link.link.to, &x, &y)) {
      set_unknown(&link, kMissingEnd);
    }
  }
}

void write_drawing(const mapfile::Page& page, size_t index, PageLinks* links) {
  const mapfile::Element& element = page.elements[index];
  if (link_line::is_legend(element)) {
    write_legend(element, links);
    return;
  }
  for (PageLink& link : links->links) {
    if (link.line == index) {
      write_link(page, &link, links);
      return;
    }
  }
}

std::string label_text(const Direction& direction,
                       const link_line::Label& label) {
  if (direction.state == kDown) return kDownLabel;
  if (direction.state != kMeasured) return kUnknownLabel;
  std::string text;
  if (label.rate) text = counters::si_text(direction.bits_per_second, "b/s");
  std::string percent;
  if (label.percent &&
      counters::per_cent_text(direction.bits_per_second, direction.speed,
                              &percent)) {
    if (!text.empty()) text.push_back(' ');
    text += percent;
  }
  return text;
}

std::string tooltip(const PageLink& link) {
  const link_line::Link& line = link.link;
  const std::string from = end_name(line.from);
  const std::string to = end_name(line.to);
  std::string text = line.name.empty() ? from + " - " + to
                                       : line.name + ": " + from + " - " + to;
  if (line.if_index != 0) {
    text += "\n";
    text += link.if_name.empty() ? line.if_name : link.if_name;
    if (!link.if_alias.empty()) text += " \"" + link.if_alias + "\"";
    text += str::format(" (ifIndex %lld on %s)", line.if_index,
                        line.agent.c_str());
  }
  const bool down = link.from_to.state == kDown;
  if (link.since > 0) {
    // "up since 2026-12-08 14:02 UTC", as the check says "failing since".
    const time_t when = static_cast<time_t>(link.since);
    struct tm parts;
    char stamp[32];
    if (gmtime_r(&when, &parts) != nullptr &&
        std::strftime(stamp, sizeof stamp, kSinceFormat, &parts) != 0) {
      text += str::format("\n%s since %s", down ? "down" : "up", stamp);
    }
  }
  if (down) {
    const int status = mapfile::parse_decimal(link.oper_status);
    text += "\ndown: ifOperStatus ";
    text += link.oper_status;
    if (status >= 1 && status <= 7) {
      text += " (";
      text += kOperStatusWords[status - 1];
      text += ")";
    }
  } else if (link.from_to.state == kUnknown &&
             link.to_from.state == kUnknown &&
             link.from_to.reason == link.to_from.reason) {
    text += "\nunknown: ";
    text += kReasonTexts[link.from_to.reason];
  } else {
    text += "\n" + direction_line(from, to, link.from_to);
    text += "\n" + direction_line(to, from, link.to_from);
  }
  return text;
}

}  // namespace links
