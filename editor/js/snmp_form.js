// snmp_form.js: one form for an SNMP test or SNMP value element.
//
// The agent and community (the element's line), the object asked (by
// number or by a common name with its instance), the condition in natural
// order ("> 0", "= up", "!= 2", written to the map in its classic form),
// the pass and fail pictures and the link target (the element's SNMP
// test) are on one form, with Test now, which asks the agent from the
// server and says what came back. Changing the agent or community offers
// to change it on the page's other elements that use the same agent.
//
// The conversions (natural conditions, object names) are free of the page
// and tested under node.
"use strict";

var korvadexSnmpForm = (function () {
  // The common objects by name: [name, OID, takes an instance]. A scalar
  // ends in .0; a table column needs the row (an interface number).
  var kObjects = [
    ["sysDescr", ".1.3.6.1.2.1.1.1.0", false],
    ["sysObjectID", ".1.3.6.1.2.1.1.2.0", false],
    ["sysUpTime", ".1.3.6.1.2.1.1.3.0", false],
    ["sysContact", ".1.3.6.1.2.1.1.4.0", false],
    ["sysName", ".1.3.6.1.2.1.1.5.0", false],
    ["sysLocation", ".1.3.6.1.2.1.1.6.0", false],
    ["ifNumber", ".1.3.6.1.2.1.2.1.0", false],
    ["ifDescr", ".1.3.6.1.2.1.2.2.1.2", true],
    ["ifSpeed", ".1.3.6.1.2.1.2.2.1.5", true],
    ["ifAdminStatus", ".1.3.6.1.2.1.2.2.1.7", true],
    ["ifOperStatus", ".1.3.6.1.2.1.2.2.1.8", true],
    ["ifInOctets", ".1.3.6.1.2.1.2.2.1.10", true],
    ["ifInErrors", ".1.3.6.1.2.1.2.2.1.14", true],
    ["ifOutOctets", ".1.3.6.1.2.1.2.2.1.16", true],
    ["ifOutErrors", ".1.3.6.1.2.1.2.2.1.20", true],
    ["ifName", ".1.3.6.1.2.1.31.1.1.1.1", true],
    ["ifHCInOctets", ".1.3.6.1.2.1.31.1.1.1.6", true],
    ["ifHCOutOctets", ".1.3.6.1.2.1.31.1.1.1.10", true],
    ["hrSystemUptime", ".1.3.6.1.2.1.25.1.1.0", false]
  ];
  // Natural operators and the classic one that says the same with the
  // value first ("> 0" is "0 <": 0 is less than the answer).
  var kFlip = { "<": ">", ">": "<", "<=": ">=", ">=": "<=", "=": "=", "!=": "!=" };
  // Words between conditions.
  var kAnd = /\s+and\s+|\s*&&\s*|\s*,\s*/;
  // A number as the classic grammar compares it.
  var kNumber = /^-?\d+(\.\d+)?$/;
  // Where Test now asks, below the editor's address.
  var kTestQuery = "?testnow=1";

  // The conditions of `s`, split at "and", "&&" or a comma outside double
  // quotes.
  function splitConditions(s) {
    var parts = [];
    var quoted = false;
    var from = 0;
    for (var i = 0; i < s.length; i++) {
      if (s.charAt(i) === "\"") { quoted = !quoted; continue; }
      if (quoted) continue;
      var m = /^(\s+and\s+|\s*&&\s*|\s*,\s*)/.exec(s.slice(i));
      if (m) {
        parts.push(s.slice(from, i));
        i += m[0].length - 1;
        from = i + 1;
      }
    }
    parts.push(s.slice(from));
    return parts;
  }

  // The classic condition of a natural one ("> 0 and < 100" gives
  // "0 < 100 >"), or {error}. Empty gives "" (no condition: a value).
  function classicCondition(text) {
    var s = String(text || "").trim();
    if (s === "") return { cond: "" };
    var parts = splitConditions(s);
    var out = [];
    for (var i = 0; i < parts.length; i++) {
      var m = /^(<=|>=|!=|==|=|<|>)\s*(.*)$/.exec(parts[i].trim());
      if (!m) return { error: "Write each condition as an operator and a value, such as > 0, = up or != 2." };
      var op = m[1] === "==" ? "=" : m[1];
      var value = m[2].trim();
      if (value === "") return { error: "'" + op + "' needs a value after it." };
      var quoted = /^"(.*)"$/.exec(value);
      if (!quoted && kNumber.test(value)) {
        out.push(value + " " + kFlip[op]);
        continue;
      }
      if (op !== "=" && op !== "!=") {
        return { error: "A text (" + value + ") can only be compared with = or !=." };
      }
      var t = quoted ? quoted[1] : value;
      out.push("\"" + t.replace(/"/g, "\"\"") + "\" " + (op === "=" ? "eq" : "neq"));
    }
    return { cond: out.join(" ") };
  }

  // The natural condition of a classic one, or the classic text as it is
  // when the grammar cannot read it.
  function naturalCondition(cond) {
    var c = korvadexGrammar.readCondition(String(cond || ""));
    if (c.error) return String(cond || "");
    return c.items.map(function (it) {
      var v = it[0];
      var op = it[1];
      if (v.charAt(0) === "\"") {
        var t = v.slice(1, -1).replace(/""/g, "\"");
        // Quoted again where it would read otherwise: as a number, with
        // its blanks cut, or split at "and" or a comma.
        if (kNumber.test(t) || t !== t.trim() || t === "" || kAnd.test(t) || t.charAt(0) === "\"") {
          t = "\"" + t + "\"";
        }
        return (op === "eq" ? "= " : "!= ") + t;
      }
      return kFlip[op] + " " + v;
    }).join(" and ");
  }

  // The numeric OID of what the object field holds: a numeric OID as it
  // is, a name ("sysUpTime"), or a name with its instance ("ifOperStatus.3"
  // or "ifOperStatus 3"); or {error}.
  function oidOf(text) {
    var s = String(text || "").trim();
    if (/^\.?\d+(\.\d+)+$/.test(s)) return { oid: s.charAt(0) === "." ? s : "." + s };
    var m = /^([A-Za-z][A-Za-z0-9]*)(?:[.\s]+(\d+(?:\.\d+)*))?$/.exec(s);
    if (m) {
      for (var i = 0; i < kObjects.length; i++) {
        var o = kObjects[i];
        if (o[0].toLowerCase() !== m[1].toLowerCase()) continue;
        if (o[2] && !m[2]) return { error: o[0] + " needs an instance: the interface number, such as " + o[0] + ".1" };
        if (!o[2] && m[2]) return { error: o[0] + " takes no instance." };
        return { oid: o[1] + (m[2] ? "." + m[2] : "") };
      }
    }
    return { error: "Give the object as a number (.1.3.6.1.2.1.1.3.0) or a name from the list (sysUpTime, ifOperStatus.1, ...)." };
  }

  // The name of a numeric OID when it is a common one ("ifOperStatus.3"),
  // else the OID as it is.
  function nameOf(oid) {
    var s = String(oid || "");
    if (s && s.charAt(0) !== ".") s = "." + s;
    for (var i = 0; i < kObjects.length; i++) {
      var o = kObjects[i];
      if (!o[2] && s === o[1]) return o[0];
      if (o[2] && s.indexOf(o[1] + ".") === 0 && /^\d+(\.\d+)*$/.test(s.slice(o[1].length + 1))) {
        return o[0] + "." + s.slice(o[1].length + 1);
      }
    }
    return String(oid || "");
  }

  // -------------------------------------------------------------------
  // In the page.

  var kFormId = "kx-snmpform";
  var ed = null;
  var box = null;
  var rec = null;
  var fields = {};

  // True when `r` is an element this form edits: an SNMP test or value.
  function opens(r) {
    return !!r && (r.code === 5 || r.code === 7);
  }

  function row(label, name, hint, list) {
    var p = cbe.make("label", "kx-row");
    p.appendChild(document.createTextNode(label + " "));
    var input = cbe.make("input");
    input.type = "text";
    input.name = name;
    input.title = hint;
    if (list) input.setAttribute("list", list);
    p.appendChild(input);
    fields[name] = input;
    box.appendChild(p);
  }

  function button(text, name, hint, fn) {
    var b = cbe.make("button", "kx-tool", text);
    b.type = "button";
    b.name = name;
    b.title = hint;
    b.addEventListener("click", function (ev) { ev.preventDefault(); fn(); });
    return b;
  }

  function build() {
    box = cbe.make("div", "AltBox kx-snmpform");
    box.id = kFormId;
    box.style.display = "none";
    box.appendChild(cbe.make("div", "kx-head", "SNMP element"));
    var names = cbe.make("datalist");
    names.id = "kx-objects";
    kObjects.forEach(function (o) {
      var opt = document.createElement("option");
      opt.value = o[2] ? o[0] + ".1" : o[0];
      opt.textContent = o[1] + (o[2] ? ".<instance>" : "");
      names.appendChild(opt);
    });
    box.appendChild(names);
    row("Agent", "kxagent", "The agent's address: host or host:port (udp 161 when no port)");
    row("Community", "kxcommunity", "The SNMP community the agent answers (never shown on the page)");
    row("Object", "kxobject", "What to ask: a name from the list (sysUpTime, ifOperStatus.1) or a numeric OID",
      "kx-objects");
    row("Condition", "kxcond", "When the test passes, answer first: > 0, = up, != 2, >= 10 and < 90; " +
      "empty: any answer passes");
    row("Pass picture", "kxpass", "The picture shown while the test passes");
    row("Fail picture", "kxfail", "The picture shown while it fails or the agent does not answer");
    row("Link", "kxlink", "Where the element links to (a page of the viewer, for instance)");
    var result = cbe.make("div", "kx-testresult");
    result.setAttribute("aria-live", "polite");
    fields.result = result;
    box.appendChild(result);
    var buttons = cbe.make("div", "kx-buttons");
    buttons.appendChild(button("Test now", "kxtestnow", "Ask the agent now, from the server", testNow));
    buttons.appendChild(button("Update", "kxsnmpok", "Change the element and its test (Save writes the map)", apply));
    buttons.appendChild(button("Cancel", "kxsnmpcancel", "Close without changing anything", function () {
      cbe.hide(box);
    }));
    box.appendChild(buttons);
    box.addEventListener("keydown", function (ev) {
      if (ev.key === "Enter" && ev.target.tagName === "INPUT") { ev.preventDefault(); apply(); }
    });
    document.body.appendChild(box);
    korvadexForms.ids.push(kFormId);
  }

  // The element's test record, or a new one when it has none yet.
  function testOfRec(r) {
    var n = r.index === "" ? NaN : parseInt(r.index, 10);
    var t = isNaN(n) ? null : korvadexGrammar.testOf(ed.st.tests, n);
    return t || { n: NaN, link: "", cond: "", oid: "", pass: "/images/pass.svg", fail: "/images/fail.svg" };
  }

  function open(r) {
    if (!box || !opens(r)) return;
    rec = r;
    var t = testOfRec(r);
    fields.kxagent.value = r.name;
    fields.kxcommunity.value = r.text;
    fields.kxobject.value = nameOf(t.oid);
    fields.kxcond.value = naturalCondition(t.cond);
    fields.kxpass.value = t.pass;
    fields.kxfail.value = t.fail;
    fields.kxlink.value = t.link;
    fields.result.textContent = "";
    var value = r.code === 7;
    fields.kxcond.parentNode.style.display = value ? "none" : "";
    fields.kxpass.parentNode.style.display = value ? "none" : "";
    fields.kxfail.parentNode.style.display = value ? "none" : "";
    ed.openForm(kFormId, (value ? "SNMP value: " : "SNMP test: ") + ed.describe(r));
    fields.kxagent.focus();
  }

  // What the form holds, checked: {agent, community, test} or null after
  // saying what is wrong.
  function read() {
    var g = korvadexGrammar;
    var agent = fields.kxagent.value.trim();
    var problem = g.agentProblem(agent);
    if (problem) { say(problem, true); fields.kxagent.focus(); return null; }
    var o = oidOf(fields.kxobject.value);
    if (o.error) { say(o.error, true); fields.kxobject.focus(); return null; }
    var c = rec.code === 7 ? { cond: "" } : classicCondition(fields.kxcond.value);
    if (c.error) { say(c.error, true); fields.kxcond.focus(); return null; }
    var bad = [fields.kxcommunity, fields.kxpass, fields.kxfail, fields.kxlink].filter(function (f) {
      return /[,\r\n]/.test(f.value) && f !== fields.kxlink;
    })[0];
    if (bad) { say("A comma cannot stand in " + bad.name.slice(2) + ".", true); bad.focus(); return null; }
    var t = testOfRec(rec);
    return {
      agent: agent,
      community: fields.kxcommunity.value.trim(),
      test: { n: t.n, link: fields.kxlink.value.trim(), cond: c.cond, oid: o.oid,
        pass: fields.kxpass.value.trim(), fail: fields.kxfail.value.trim() }
    };
  }

  function say(text, bad) {
    fields.result.textContent = text;
    fields.result.className = "kx-testresult" + (bad ? " kx-bad" : "");
  }

  // Asks the agent from the server and says what came back.
  function testNow() {
    var f = read();
    if (!f) return;
    say("Asking " + f.agent + " ...");
    var body = new URLSearchParams();
    body.set("agent", f.agent);
    body.set("community", f.community);
    body.set("test", korvadexGrammar.composeTest(f.test));
    body.set("kind", rec.code === 7 ? "V" : "S");
    fetch(ed.st.base + kTestQuery, { method: "POST", body: body, credentials: "same-origin" })
      .then(function (r) {
        if (!r.ok) throw new Error("the editor answered " + r.status);
        return r.json();
      })
      .then(function (a) {
        var got = a.answered ? "Answered: " + a.value + ". " : "";
        say(got + (a.pass ? (rec.code === 7 ? "The value shows." : "The test passes.")
          : "The test fails: " + a.reason + "."), !a.pass);
      })
      .catch(function (e) { say("Test now did not work: " + e.message + ".", true); });
  }

  // Changes the element and its test; offers the new agent and community
  // to the page's other elements that used the old ones.
  function apply() {
    var f = read();
    if (!f) return;
    var g = korvadexGrammar;
    var st = ed.st;
    var oldAgent = rec.name;
    var oldCommunity = rec.text;
    var n = f.test.n;
    var tables = false;
    if (isNaN(n)) {
      n = g.freeNumber(st.tests.map(function (t) { return t.n; }));
      if (n < 0) { say("No SNMP test number is free.", true); return; }
      f.test.n = n;
      st.tests.push(f.test);
      var input = document.createElement("input");
      input.type = "hidden";
      input.name = "snmp" + n;
      st.results.appendChild(input);
      tables = true;
    } else {
      var t = g.testOf(st.tests, n);
      if (g.composeTest(t) !== g.composeTest(f.test)) {
        ["link", "cond", "oid", "pass", "fail"].forEach(function (k) { t[k] = f.test[k]; });
        tables = true;
      }
    }
    var changed = [rec];
    var elsewhere = otherPagesUsing(oldAgent);
    if (f.agent !== oldAgent || f.community !== oldCommunity) {
      var others = st.elements.filter(function (e) {
        return e !== rec && opens(e) && e.name === oldAgent;
      });
      if (others.length && window.confirm("Change agent " + oldAgent + " to " + f.agent +
        (f.community !== oldCommunity ? " (with the new community)" : "") + " on the " + others.length +
        " other element(s) of this page that use it too?")) {
        changed = changed.concat(others);
      }
    }
    var page = false;
    changed.forEach(function (e) {
      e.name = f.agent;
      e.text = f.community;
      if (e === rec) e.index = String(n);
      var line = e.prefix + g.elementText(e);
      if (line !== e.field.value) { e.field.value = line; page = true; }
    });
    if (!page && !tables) { cbe.hide(box); return; }
    // Other pages' lines are not in this page: the operator is told where.
    if (elsewhere.length && (f.agent !== oldAgent || f.community !== oldCommunity)) {
      window.alert("Agent " + oldAgent + " is used on other pages too, which keep it: " +
        elsewhere.join(", ") + ".");
    }
    ed.post("Fo", { page: page || st.dirtyPage, tables: tables || st.dirtyTables, select: rec.v });
  }

  // The other pages with SNMP elements on agent `agent`, from the page's
  // list of the map's table users ("s,N,page,element,name").
  function otherPagesUsing(agent) {
    var pages = [];
    (Array.isArray(window.uses) ? window.uses : []).forEach(function (u) {
      var f = korvadexGrammar.splitFields(String(u), 5);
      if (f[0] === "s" && f[4] === agent && f[2] !== ed.st.page && pages.indexOf(f[2]) < 0) pages.push(f[2]);
    });
    return pages;
  }

  function start() {
    ed = window.korvadexEditor;
    if (!ed || !ed.st.ready || ed.st.dataBroken) return;
    build();
  }

  if (typeof document !== "undefined") cbe.ready(start);

  return {
    objects: kObjects,
    classicCondition: classicCondition,
    naturalCondition: naturalCondition,
    oidOf: oidOf,
    nameOf: nameOf,
    opens: opens,
    open: open
  };
})();

if (typeof module !== "undefined") module.exports = korvadexSnmpForm;
