// map_grammar.js: the map file's text grammar, as the editor page needs it.
//
// Element lines, page header lines, HREF and SNMP test entries, the SNMP
// test conditions, and the rules for page and map names, all as plain text:
// nothing here touches the page. That keeps the grammar in one place that
// the forms and the page controller share, and lets node test it without a
// browser. In the page it is the one global object `korvadexGrammar`; under
// node it is the module's export.
"use strict";

var korvadexGrammar = (function () {
  // Element type letters by type code.
  var kTypeLetters = "tiTIBSCV";
  // The name of each type code, as the element form's type list shows it.
  var kTypeNames = ["Text", "Image", "Text", "Image", "Button", "SNMP Test",
    "SNMP Tests Summary", "SNMP Value"];
  // The type list's names, and the type letter each gives an element (its
  // case is set by the index, see typeLetter()).
  var kListNames = ["Button", "Image", "Text", "SNMP Test", "SNMP Tests Summary", "SNMP Value"];
  var kListLetters = "bitSCV";
  // Element kinds (type letters in upper case) that need a link index; that
  // take their index from the SNMP tests rather than the HREFs; that are
  // drawn without size and colours.
  var kNeedsLink = "BSCV";
  var kLinksTest = "SV";
  var kUnsized = "BSC";
  // Highest HREF and SNMP test number.
  var kMaxSlot = 98;
  // Longest page name the editor can find again in a map file.
  var kMaxPageName = 48;
  // Characters a page or map name may not hold: the map file's delimiter,
  // and what would change the meaning of the editor's address
  // ("?map+page": "+" splits words, "=" stops the splitting, "#", "%", "&"
  // and quotes cannot stand there as they are).
  var kBadNameChars = /[,+=#%&"'\\<>?\x00-\x1f]/;
  // What a map file name may not hold besides: it names a file.
  var kBadFileNameChars = /[./\\\s]/;
  // A comma ends a header field, so the title and header text (both HTML)
  // carry it as its character reference.
  var kCommaReference = "&#44;";
  // The operators after a quoted value, and after a number.
  var kStringOperators = ["eq", "neq"];
  var kNumberOperators = ["=", "<=", "<", ">=", ">", "!="];
  // An OID as the tests field may end with it.
  var kOid = /^-?[0-9A-Za-z.]+$/;
  // An OID as the viewer can ask for it: numbers and dots, at least two
  // numbers (symbolic names need MIB files the viewer does not load).
  var kNumericOid = /^\.?\d+(\.\d+)+$/;
  // The same with the viewer's display form words after it: .rate or .bits
  // and then .pctN (N digits, an optional k, M, G or T), or .uptime.
  var kFormedOid = /^\.?\d+(\.\d+)+(\.uptime|(\.(rate|bits))?(\.pct\d{1,15}[kMGT]?)?)$/;
  // A whole number of seconds or pixels.
  var kWholeNumber = /^\d+$/;
  // Colours a browser knows by name (CSS), besides #rgb and #rrggbb.
  var kColourNames = ("aliceblue antiquewhite aqua aquamarine azure beige bisque black " +
    "blanchedalmond blue blueviolet brown burlywood cadetblue chartreuse chocolate coral " +
    "cornflowerblue cornsilk crimson cyan darkblue darkcyan darkgoldenrod darkgray darkgreen " +
    "darkgrey darkkhaki darkmagenta darkolivegreen darkorange darkorchid darkred darksalmon " +
    "darkseagreen darkslateblue darkslategray darkslategrey darkturquoise darkviolet deeppink " +
    "deepskyblue dimgray dimgrey dodgerblue firebrick floralwhite forestgreen fuchsia " +
    "gainsboro ghostwhite gold goldenrod gray green greenyellow grey honeydew hotpink " +
    "indianred indigo ivory khaki lavender lavenderblush lawngreen lemonchiffon lightblue " +
    "lightcoral lightcyan lightgoldenrodyellow lightgray lightgreen lightgrey lightpink " +
    "lightsalmon lightseagreen lightskyblue lightslategray lightslategrey lightsteelblue " +
    "lightyellow lime limegreen linen magenta maroon mediumaquamarine mediumblue " +
    "mediumorchid mediumpurple mediumseagreen mediumslateblue mediumspringgreen " +
    "mediumturquoise mediumvioletred midnightblue mintcream mistyrose moccasin navajowhite " +
    "navy oldlace olive olivedrab orange orangered orchid palegoldenrod palegreen " +
    "paleturquoise palevioletred papayawhip peachpuff peru pink plum powderblue purple " +
    "rebeccapurple red rosybrown royalblue saddlebrown salmon sandybrown seagreen seashell " +
    "sienna silver skyblue slateblue slategray slategrey snow springgreen steelblue tan teal " +
    "thistle tomato turquoise violet wheat white whitesmoke yellow yellowgreen " +
    "transparent").split(" ");
  var kHexColour = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i;
  // An SNMP agent: an optional transport, then a host name, an IPv4
  // address or an IPv6 address in brackets, then an optional port.
  var kTransport = /^(udp|tcp|udp6|tcp6|udpv6|tcpv6|udpipv6|tcpipv6):/i;
  var kHostName = /^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$/;
  var kIpv4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;
  var kIpv6 = /^[0-9A-Fa-f:.]*:[0-9A-Fa-f:.]*$/;
  var kMaxPort = 65535;
  var kMaxOctet = 255;

  // ---------------------------------------------------------------------
  // Fields and element lines.

  // Splits `text` at commas into `count` fields; the last takes the rest of
  // the text, and fields the text does not reach are empty.
  function splitFields(text, count) {
    var out = [];
    var rest = text;
    for (var i = 0; i < count - 1; i++) {
      var c = rest === null ? -1 : rest.indexOf(",");
      if (c < 0) {
        out.push(rest === null ? "" : rest);
        rest = null;
      } else {
        out.push(rest.slice(0, c));
        rest = rest.slice(c + 1);
      }
    }
    out.push(rest === null ? "" : rest);
    return out;
  }

  // The type code (0 to 7) of an element's type letter and index, or -1:
  // the letter's case follows from whether the index is empty. The folded
  // type is looked up in kTypeLetters as a whole, as the map reader does.
  function typeCode(type, index) {
    var t = type;
    if (t.length) {
      t = (index !== "" ? t.charAt(0).toUpperCase() : t.charAt(0).toLowerCase()) + t.slice(1);
    }
    return kTypeLetters.indexOf(t);
  }

  // True when the element of this type code links to an SNMP test.
  function usesTest(code) {
    return code === 5 || code === 7;
  }

  // The type list's name of a type code ("Text" for an unknown one).
  function typeName(code) {
    return kTypeNames[code] || "Text";
  }

  // The type letter of a type list name ("t" for an unknown one).
  function listLetter(name) {
    var i = kListNames.indexOf(name);
    return kListLetters.charAt(i < 0 ? 2 : i);
  }

  // The type letter an element line gets: lower case without an index,
  // upper case with one.
  function typeLetter(letter, index) {
    return index === "" ? letter.toLowerCase() : letter.toUpperCase();
  }

  // True when `letter` (either case) is one of the kinds in `kinds`.
  function isKind(letter, kinds) {
    return letter.length === 1 && kinds.indexOf(letter.toUpperCase()) >= 0;
  }

  // True when an element of this type letter needs a link index.
  function needsLink(letter) {
    return isKind(letter, kNeedsLink);
  }

  // True when an element of this type letter takes its index from the SNMP
  // tests.
  function linksTest(letter) {
    return isKind(letter, kLinksTest);
  }

  // True when an element of this type letter is drawn with its size and
  // colours (buttons, SNMP tests and summaries take only a position).
  function takesSize(letter) {
    return letter.length === 1 && !isKind(letter, kUnsized);
  }

  // Splits an element line (page name first) into a record.
  function parseElement(line) {
    var c = line.indexOf(",");
    var prefix = c < 0 ? "" : line.slice(0, c + 1);
    var f = splitFields(c < 0 ? line : line.slice(c + 1), 10);
    var el = {
      prefix: prefix,
      name: f[0], type: f[1], index: f[2], top: f[3], left: f[4],
      width: f[5], height: f[6], color: f[7], background: f[8], text: f[9]
    };
    el.code = typeCode(el.type, el.index);
    return el;
  }

  // The element text of a record: its line without the page name.
  function elementText(e) {
    return [e.name, e.type, e.index, e.top, e.left, e.width, e.height,
      e.color, e.background, e.text].join(",");
  }

  // ---------------------------------------------------------------------
  // Page header lines.

  // Splits a page header line "P,P,title,header,refresh,background", or
  // gives null when it is not the header line of `page`.
  function parseHeader(pt, page) {
    var key = page + "," + page + ",";
    if (pt.slice(0, key.length) !== key) return null;
    var f = splitFields(pt.slice(key.length), 4);
    return { title: f[0], header: f[1], refresh: f[2], background: f[3] };
  }

  // The page header line for a page name and its four fields.
  function composeHeader(page, h) {
    return [page, page, h.title, h.header, h.refresh, h.background].join(",");
  }

  // A title or header text as its header field holds it: commas as
  // character references.
  function headerText(s) {
    return s.replace(/,/g, kCommaReference);
  }

  // ---------------------------------------------------------------------
  // HREFs and SNMP tests.

  // The value of HREF n in a list of {n, value}, or null.
  function hrefValue(hrefs, n) {
    for (var i = 0; i < hrefs.length; i++) if (hrefs[i].n === n) return hrefs[i].value;
    return null;
  }

  // SNMP test n in a list of tests, or null.
  function testOf(tests, n) {
    for (var i = 0; i < tests.length; i++) if (tests[i].n === n) return tests[i];
    return null;
  }

  // The lowest number from 0 to 98 not in `used`, or -1.
  function freeNumber(used) {
    for (var n = 0; n <= kMaxSlot; n++) if (used.indexOf(n) < 0) return n;
    return -1;
  }

  // The number an index field's text names: 0 to 98, "" when empty, NaN
  // when it is anything else.
  function slotNumber(text) {
    var v = text.trim();
    if (v === "") return "";
    return /^\d+$/.test(v) && +v <= kMaxSlot ? +v : NaN;
  }

  // True when a condition text ends with an operator, as the editor's
  // stored condition part always does.
  function endsWithOperator(s) {
    return /(<=|>=|!=|=|<|>|neq|eq)\s*$/.test(s);
  }

  // True when the value of an SNMP test line (link,tests,pass,fail) is in
  // the grammar the editor splits into parts and composes back: the tests
  // field is blanks, items (a value, blanks, its operator, blanks), then at
  // most one number as the OID, then blanks. A value is a double-quoted
  // string ("" inside for one quote) closed before the field ends, or a
  // number: an optional "-" and a run of digits, letters and full stops,
  // not empty. A string takes "eq" or "neq", a number "=", "<=", "<", ">=",
  // ">" or "!=". The server's editor/snmp_parts.cc covered() is the same
  // grammar: a value outside it comes in whole as the link part and goes
  // back as written.
  function testCovered(value) {
    var s = String(value);
    var i = s.indexOf(",");
    if (i < 0) return true;
    i++;
    var n = s.length;
    function blanks() { while (i < n && s.charAt(i) === " ") i++; }
    function fieldEnds() { return i >= n || s.charAt(i) === ","; }
    // Reads the operator of `ops` at i; false when none stands there.
    function operator(ops) {
      blanks();
      for (var k = 0; k < ops.length; k++) {
        if (s.substr(i, ops[k].length) === ops[k]) { i += ops[k].length; return true; }
      }
      return false;
    }
    for (;;) {
      blanks();
      if (fieldEnds()) return true;
      if (s.charAt(i) === "\"") {
        var closed = false;
        for (i++; i < n; i++) {
          if (s.charAt(i) !== "\"") continue;
          if (s.charAt(i + 1) === "\"") { i++; continue; }
          i++;
          closed = true;
          break;
        }
        if (!closed || !operator(kStringOperators)) return false;
        continue;
      }
      if (s.charAt(i) === "-") i++;
      var run = i;
      while (i < n && /[0-9A-Za-z.]/.test(s.charAt(i))) i++;
      if (i === run) return false;
      var afterValue = i;
      blanks();
      // A number with nothing after it but blanks is the OID.
      if (fieldEnds()) return true;
      i = afterValue;
      if (!operator(kNumberOperators)) return false;
    }
  }

  // The SNMP tests of the page's `snmps` array (seven entries a test: its
  // number, link and tests run together, then the five stored parts), as
  // [{n, link, cond, oid, pass, fail}], or null when `a` is no array. The
  // parts always stand in their places; a line outside the grammar
  // (testCovered()) comes whole as the link, the other parts empty, and
  // composeTest() gives it back as written. A condition is read only when
  // it ends with an operator, as the server writes it; any other is kept
  // as it came, never split again.
  function testsFromScript(a) {
    var list = [];
    if (!Array.isArray(a)) return null;
    for (var i = 0; i + 6 < a.length; i += 7) {
      var p = [a[i + 2], a[i + 3], a[i + 4], a[i + 5], a[i + 6]].map(function (x) {
        return x == null ? "" : String(x);
      });
      var t = { n: parseInt(a[i], 10), link: p[0] };
      t.cond = endsWithOperator(p[1]) ? formatCondition(p[1]) : p[1];
      t.oid = p[2]; t.pass = p[3]; t.fail = p[4];
      if (!isNaN(t.n)) list.push(t);
    }
    return list;
  }

  // An SNMP test in the map file's grammar: link,tests,pass,fail, where the
  // tests field is the condition items followed by the OID.
  function composeTest(t) {
    if (t.cond === "" && t.oid === "" && t.pass === "" && t.fail === "") return t.link;
    var tests = t.cond === "" ? t.oid : t.cond + " " + t.oid;
    return [t.link, tests, t.pass, t.fail].join(",");
  }

  // True when `s` is an OID as the tests field may end with it.
  function isOid(s) {
    return kOid.test(s);
  }

  // ---------------------------------------------------------------------
  // SNMP test conditions.

  // Reads a condition text (the test items before the OID) by the map
  // file's grammar: each item a number or a double-quoted string followed by
  // its operator. Returns {items: [[value, operator], ...]} or {error}.
  function readCondition(s) {
    var i = 0;
    var n = s.length;
    var items = [];
    // Skips the blanks at i.
    function blanks() { while (i < n && s.charAt(i) === " ") i++; }
    for (;;) {
      blanks();
      if (i >= n) return { items: items };
      var start = i;
      var ops;
      if (s.charAt(i) === "\"") {
        i++;
        var closed = false;
        while (i < n) {
          if (s.charAt(i) === "\"") {
            if (s.charAt(i + 1) === "\"") { i += 2; continue; }
            i++;
            closed = true;
            break;
          }
          i++;
        }
        if (!closed) return { error: "a quoted value has no closing double quote" };
        ops = kStringOperators;
      } else {
        if (s.charAt(i) === "-") i++;
        while (i < n && /[0-9A-Za-z.]/.test(s.charAt(i))) i++;
        if (i === start) return { error: "'" + s.charAt(i) + "' cannot start a value" };
        ops = kNumberOperators;
      }
      var value = s.slice(start, i);
      blanks();
      var op = "";
      for (var k = 0; k < ops.length; k++) {
        if (s.substr(i, ops[k].length) === ops[k]) { op = ops[k]; break; }
      }
      if (!op) {
        return { error: "the value " + value + " needs an operator after it (" +
          (value.charAt(0) === "\"" ? "eq, neq" : "=, <=, <, >=, >, !=") + ")" };
      }
      i += op.length;
      items.push([value, op]);
    }
  }

  // An error text for a condition the grammar cannot read, or "".
  function checkCondition(s) {
    return readCondition(s).error || "";
  }

  // A condition written the one way this editor writes it: a blank between
  // each value and its operator and between items ("0 <= 90 >"); text
  // the grammar cannot read stays as it is.
  function formatCondition(s) {
    var c = readCondition(s);
    if (c.error) return s.trim();
    return c.items.map(function (it) { return it[0] + " " + it[1]; }).join(" ");
  }

  // ---------------------------------------------------------------------
  // Values checked where they are typed. Each gives why a value cannot be
  // used (a sentence for the operator), or "" when it can; the callers trim.

  // A page's refresh: empty (none) or a whole number of seconds.
  function refreshProblem(s) {
    if (s === "" || kWholeNumber.test(s)) return "";
    return "The refresh must be empty (no refresh) or a whole number of seconds, such as 30.";
  }

  // A colour: empty (none), a CSS colour name, #rgb or #rrggbb.
  function colourProblem(s) {
    if (s === "" || kHexColour.test(s) || kColourNames.indexOf(s.toLowerCase()) >= 0) return "";
    return "'" + s + "' is no colour: write a colour name (such as red) or #rgb or #rrggbb.";
  }

  // A width or height: empty or a whole number of pixels.
  function sizeProblem(s, what) {
    if (s === "" || kWholeNumber.test(s)) return "";
    return what + " must be a whole number of pixels (or empty).";
  }

  // The port after a host, "" when there is none; null when it is no port.
  function portOf(rest) {
    if (rest === "") return "";
    if (rest.charAt(0) !== ":" || !kWholeNumber.test(rest.slice(1))) return null;
    var port = +rest.slice(1);
    return port >= 1 && port <= kMaxPort ? rest.slice(1) : null;
  }

  // True when `host` is a host name or an IPv4 address.
  function isHost(host) {
    var v4 = kIpv4.exec(host);
    if (v4) return v4.slice(1).every(function (o) { return +o <= kMaxOctet; });
    // A name made of digits and dots alone would be a broken address.
    return kHostName.test(host) && !/^[\d.]+$/.test(host);
  }

  // An SNMP agent: host, IPv4 address or [IPv6 address], with an optional
  // ":port", after an optional transport such as "udp6:".
  function agentProblem(s) {
    var rest = s.replace(kTransport, "");
    var ok;
    if (rest.charAt(0) === "[") {
      var close = rest.indexOf("]");
      ok = close > 1 && kIpv6.test(rest.slice(1, close)) && portOf(rest.slice(close + 1)) !== null;
    } else {
      var colon = rest.lastIndexOf(":");
      var host = colon < 0 ? rest : rest.slice(0, colon);
      ok = isHost(host) && portOf(colon < 0 ? "" : rest.slice(colon)) !== null;
    }
    if (ok) return "";
    return "'" + s + "' is no SNMP agent: write a host name or address with an optional :port, " +
      "such as 10.0.0.1, router.example.net:1161 or udp6:[::1]:161.";
  }

  // An OID in dotted numbers, as the viewer asks for it, with its display
  // form words if any.
  function oidProblem(s) {
    if (kNumericOid.test(s) || kFormedOid.test(s)) return "";
    return "Enter the OID in dotted numbers, such as 1.3.6.1.2.1.1.3.0 (names of a MIB cannot be used), " +
      "optionally with a display form: .rate, .bits, .uptime, .pct100 (see the README).";
  }

  // ---------------------------------------------------------------------
  // Editing history: the page's state as a list of [field name, value],
  // the fields of the form Results but `cmd` and `rev`.

  // True when two states hold the same fields with the same values.
  function sameState(a, b) {
    if (!a || !b || a.length !== b.length) return false;
    for (var i = 0; i < a.length; i++) {
      if (a[i][0] !== b[i][0] || a[i][1] !== b[i][1]) return false;
    }
    return true;
  }

  // True when state `b` can be reached from state `a` in the page alone:
  // the same fields, and the element lines that differ differ only in
  // their position and size (what the page draws again by itself).
  function placesOnly(a, b) {
    if (!a || !b || a.length !== b.length) return false;
    for (var i = 0; i < a.length; i++) {
      if (a[i][0] !== b[i][0]) return false;
      if (a[i][1] === b[i][1]) continue;
      if (!/^v\d+$/.test(a[i][0])) return false;
      var x = parseElement(a[i][1]);
      var y = parseElement(b[i][1]);
      x.top = y.top; x.left = y.left; x.width = y.width; x.height = y.height;
      if (x.prefix + elementText(x) !== b[i][1]) return false;
    }
    return true;
  }

  // The fields of the table section: HREFs, SNMP tests and the links'
  // colour scale (scale_form.js).
  var kTableField = /^((href|snmp)\d+|linkscale)$/;

  // Whether the page fields (pt and the element lines) and the table fields
  // (HREFs, SNMP tests, the scale) of state `a` differ from those of state
  // `b`, as {page, tables}.
  function stateChanges(a, b) {
    var out = { page: false, tables: false };
    var map = {};
    (b || []).forEach(function (f) { map[f[0]] = f[1]; });
    var names = {};
    (a || []).forEach(function (f) {
      names[f[0]] = true;
      if (map[f[0]] !== f[1]) out[kTableField.test(f[0]) ? "tables" : "page"] = true;
    });
    (b || []).forEach(function (f) {
      if (!names[f[0]]) out[kTableField.test(f[0]) ? "tables" : "page"] = true;
    });
    return out;
  }

  // Records a step: `before` goes on top of the undo list (which keeps at
  // most `limit` steps, dropping the oldest) and the redo list empties.
  function recordStep(history, before, limit) {
    history.undo.push(before);
    while (history.undo.length > limit) history.undo.shift();
    history.redo = [];
    return history;
  }

  // ---------------------------------------------------------------------
  // Page and map names.

  // Why a page or map name (`what` says which) cannot be used, or "".
  function nameProblem(name, what) {
    if (name === "") return "Enter the " + what + " name.";
    if (kBadNameChars.test(name)) {
      return "The " + what + " name cannot hold any of , + = # % & ' \" \\ < > ?";
    }
    return "";
  }

  // Why a new page name cannot be used (its form, not whether it is
  // taken), or "".
  function pageNameProblem(name) {
    var bad = nameProblem(name, "page");
    if (bad) return bad;
    if (name.length > kMaxPageName) return "A page name holds at most " + kMaxPageName + " characters.";
    return "";
  }

  // Why a new map file name cannot be used, or "".
  function mapNameProblem(name) {
    var bad = nameProblem(name, "map file");
    if (!bad && kBadFileNameChars.test(name)) {
      bad = "The map file name cannot hold a full stop, a slash, a backslash or a blank.";
    }
    return bad;
  }

  // The name offered for a copy of `page`: "PageCopy", else "PageCopy2",
  // "PageCopy3" ..., the first not in `names`, cut to the longest page name.
  function copyPageName(page, names) {
    var name = page + "Copy";
    for (var i = 2; names.indexOf(name) >= 0; i++) name = page + "Copy" + i;
    return name.slice(0, kMaxPageName);
  }

  // A map's bytes that are no part of a UTF-8 character (a map written in
  // Latin-1) stand in the page as U+F700 plus the byte (U+F780 to U+F7FF),
  // as the editor writes them; the addresses of the editor and the viewer
  // carry the bytes themselves, percent-encoded ("Caf%E9").
  var kByteBase = 0xF700;
  // The UTF-8 form of those characters: EF, then 9E or 9F, then the last byte.
  var kByteCharacterForm = /%EF%9([EF])%([89AB][0-9A-F])/g;

  // The length of the well-formed UTF-8 character that starts at `at` of
  // the byte list `bytes`, or 0 when none does (no overlong forms, no
  // surrogates, nothing above U+10FFFF), as the editor reads its maps.
  function characterLength(bytes, at) {
    var lead = bytes[at];
    if (lead < 0x80) return 1;
    var length = 0, low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead === 0xE0) low = 0xA0;
      if (lead === 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead === 0xF0) low = 0x90;
      if (lead === 0xF4) high = 0x8F;
    } else {
      return 0;
    }
    for (var i = 1; i < length; i++) {
      if (at + i >= bytes.length || bytes[at + i] < low || bytes[at + i] > high) return 0;
      low = 0x80;
      high = 0xBF;
    }
    return length;
  }

  // A word of an address ("Caf%E9", "Gar%C3%A7on") as the page shows the
  // name: its bytes read as UTF-8, a byte that is no part of a character
  // (and each byte of a character U+F780 to U+F7FF itself) as U+F700 plus
  // the byte. A "%" without two hex digits stands as it is.
  function decodeWord(word) {
    var bytes = [];
    for (var i = 0; i < word.length; i++) {
      var hex = word.charAt(i) === "%" ? /^[0-9A-Fa-f]{2}$/.exec(word.substr(i + 1, 2)) : null;
      if (hex) {
        bytes.push(parseInt(hex[0], 16));
        i += 2;
        continue;
      }
      // Characters that came unencoded go as their UTF-8 bytes.
      var code = word.codePointAt(i);
      if (code > 0xFFFF) i++;
      var one = new TextEncoder().encode(String.fromCodePoint(code));
      for (var k = 0; k < one.length; k++) bytes.push(one[k]);
    }
    var out = "";
    for (var at = 0; at < bytes.length;) {
      var length = characterLength(bytes, at);
      if (length === 3 && bytes[at] === 0xEF && (bytes[at + 1] === 0x9E || bytes[at + 1] === 0x9F)) length = -3;
      if (length <= 0) {
        var count = length === -3 ? 3 : 1;
        for (var b = 0; b < count; b++) out += String.fromCharCode(kByteBase + bytes[at + b]);
        at += count;
        continue;
      }
      out += decodeURIComponent(bytes.slice(at, at + length).map(function (x) {
        return "%" + (x < 16 ? "0" : "") + x.toString(16);
      }).join(""));
      at += length;
    }
    return out;
  }

  // A name as the page shows it, for an address: encodeURIComponent's
  // form, save that each of U+F780 to U+F7FF goes as the byte it stands
  // for, so the viewer and the editor read the map's own bytes.
  function encodeWord(name) {
    return encodeURIComponent(name).replace(kByteCharacterForm, function (all, second, last) {
      var byte = parseInt(last, 16) + (second === "F" ? 0x40 : 0);
      return "%" + byte.toString(16).toUpperCase();
    });
  }

  return {
    kMaxSlot: kMaxSlot,
    kMaxPageName: kMaxPageName,
    splitFields: splitFields,
    typeCode: typeCode,
    usesTest: usesTest,
    typeName: typeName,
    listLetter: listLetter,
    typeLetter: typeLetter,
    needsLink: needsLink,
    linksTest: linksTest,
    takesSize: takesSize,
    parseElement: parseElement,
    elementText: elementText,
    parseHeader: parseHeader,
    composeHeader: composeHeader,
    headerText: headerText,
    hrefValue: hrefValue,
    testOf: testOf,
    freeNumber: freeNumber,
    slotNumber: slotNumber,
    endsWithOperator: endsWithOperator,
    testCovered: testCovered,
    testsFromScript: testsFromScript,
    composeTest: composeTest,
    isOid: isOid,
    refreshProblem: refreshProblem,
    colourProblem: colourProblem,
    sizeProblem: sizeProblem,
    agentProblem: agentProblem,
    oidProblem: oidProblem,
    sameState: sameState,
    placesOnly: placesOnly,
    stateChanges: stateChanges,
    recordStep: recordStep,
    readCondition: readCondition,
    checkCondition: checkCondition,
    formatCondition: formatCondition,
    nameProblem: nameProblem,
    pageNameProblem: pageNameProblem,
    mapNameProblem: mapNameProblem,
    copyPageName: copyPageName,
    decodeWord: decodeWord,
    encodeWord: encodeWord
  };
})();

if (typeof module !== "undefined") module.exports = korvadexGrammar;
