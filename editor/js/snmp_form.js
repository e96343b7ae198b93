// snmp_form.js: one form for an SNMP test or SNMP value element.
//
// The agent and community (the element's line), the object asked (by
// number or by a common name with its instance), the condition in natural
// order ("> 0", "= up", "!= 2", written to the map in its classic form),
// the pass and fail pictures and the link target (the element's SNMP
// test) are on one form, with Test now, which asks the agent from the
// server and says what came back. The SNMP version of the agent (the
// map's "agent,HOST,VERSION" line; default: none, the server's SNMP
// configuration decides) travels in Results as the field "agent:HOST".
// Changing the agent or community offers to change it on every element of
// the map on the same agent: this page's in the page (saved with Save),
// the other pages' at once in the map file, by the editor
// ("?agentchange=1"), which refuses when the map changed since this page
// was loaded.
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
  // Where an agent change for the other pages goes.
  var kChangeQuery = "?agentchange=1";
  // The Results field of an agent's SNMP version, before the agent.
  var kVersionField = "agent:";
  // The SNMP versions the form offers: [value, label].
  var kVersions = [["", "default (the server's SNMP configuration)"], ["1", "1"], ["2c", "2c"]];
  // The session storage key of what an agent change did to other pages,
  // said on the page that comes back.
  var kNoteKey = "korvadex.agentchange";
  // A link line's fields: "P,NAME,link,FROM,TO,IFINDEX,IFNAME,WIDTH,
  // LABEL,BANDWIDTH,AGENT,COMMUNITY" (the community the rest).
  var kLinkAgent = 10;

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
  // An agent change for the other pages is on its way.
  var changing = false;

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
    var vrow = cbe.make("label", "kx-row");
    vrow.appendChild(document.createTextNode("SNMP version "));
    var version = cbe.make("select");
    version.name = "kxversion";
    version.title = "The SNMP version every question to this agent goes in (the map's agent line)";
    kVersions.forEach(function (v) {
      var opt = document.createElement("option");
      opt.value = v[0];
      opt.textContent = v[1];
      version.appendChild(opt);
    });
    vrow.appendChild(version);
    fields.kxversion = version;
    box.appendChild(vrow);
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
    buttons.appendChild(cbe.button("Test now", "kxtestnow", "Ask the agent now, from the server", testNow));
    buttons.appendChild(cbe.button("Update", "kxsnmpok", "Change the element and its test (Save writes the map)", apply));
    buttons.appendChild(cbe.button("Cancel", "kxsnmpcancel", "Close without changing anything", function () {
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
    fields.kxversion.value = versionOf(r.name);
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
    body.set("version", fields.kxversion.value);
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

  // The Results field of agent `agent`'s SNMP version, or null.
  function versionField(agent) {
    var found = null;
    Array.prototype.forEach.call(ed.st.results.elements, function (f) {
      if (f.name === kVersionField + agent) found = f;
    });
    return found;
  }

  // The SNMP version chosen for `agent`: "1", "2c" or "" (default).
  function versionOf(agent) {
    var f = versionField(agent);
    return f && (f.value === "1" || f.value === "2c") ? f.value : "";
  }

  // Sets the SNMP version of `agent` in Results. True when it changed.
  function setVersion(agent, version) {
    if (versionOf(agent) === version) return false;
    var f = versionField(agent);
    if (!f) {
      f = document.createElement("input");
      f.type = "hidden";
      f.name = kVersionField + agent;
      ed.st.results.appendChild(f);
    }
    f.value = version;
    return true;
  }

  // The link line `line` with agent `from` changed to `to` (and the
  // community to `community` unless it is null), or null when it is no
  // link on agent `from`.
  function linkOnAgent(line, from, to, community) {
    var f = String(line).split(",");
    if (f.length <= kLinkAgent || String(f[2]).toLowerCase() !== "link" || f[kLinkAgent] !== from) return null;
    var head = f.slice(0, kLinkAgent);
    var rest = f.slice(kLinkAgent + 1).join(",");
    return head.concat([to, community === null ? rest : community]).join(",");
  }

  // Asks the editor to change agent `from` on the other pages of the map;
  // calls done(answer) with its JSON answer, or says why it did not work.
  function changeElsewhere(from, to, community, done) {
    var st = ed.st;
    changing = true;
    var body = new URLSearchParams();
    body.set("map", st.map);
    body.set("rev", st.results.elements.namedItem("rev").value);
    body.set("page", st.page);
    body.set("from", from);
    body.set("to", to);
    if (community !== null) body.set("community", community);
    say("Changing agent " + from + " on the other pages ...");
    fetch(st.base + kChangeQuery, { method: "POST", body: body, credentials: "same-origin" })
      .then(function (r) {
        if (!r.ok) throw new Error("the editor answered " + r.status);
        return r.json();
      })
      .then(function (a) {
        changing = false;
        if (a.status !== "changed" && a.status !== "unchanged") {
          say("Nothing was changed: " + a.message, true);
          return;
        }
        done(a);
      })
      .catch(function (e) {
        changing = false;
        say("Nothing was changed: the agent change did not work (" + e.message + ").", true);
      });
  }

  // What an agent change did to other pages, in words.
  function changedWords(a) {
    if (!a.changed.length) return "";
    return "Agent changed in the map file on " + a.changed.length + " element(s) of other pages: " +
      a.changed.map(function (c) {
        return c.page + " " + c.number + " (" + c.kind + (c.name ? " " + c.name : "") + ")";
      }).join(", ") + ".";
  }

  // Changes the element and its test; offers the new agent and community
  // to every other element of the map on the old agent.
  function apply() {
    // One agent change at a time: the page goes on from its answer.
    if (changing) return;
    var f = read();
    if (!f) return;
    var g = korvadexGrammar;
    var st = ed.st;
    var oldAgent = rec.name;
    var oldCommunity = rec.text;
    var n = f.test.n;
    var tables = false;
    var newTest = isNaN(n);
    if (!newTest) {
      var t = g.testOf(st.tests, n);
      tables = g.composeTest(t) !== g.composeTest(f.test);
    } else if (g.freeNumber(st.tests.map(function (x) { return x.n; })) < 0) {
      say("No SNMP test number is free.", true);
      return;
    }
    var agentChanged = f.agent !== oldAgent || f.community !== oldCommunity;
    var community = f.community !== oldCommunity ? f.community : null;
    // This page's other elements and links on the old agent.
    var others = [];
    var links = [];
    if (agentChanged) {
      st.elements.forEach(function (e) {
        if (e === rec) return;
        if (opens(e) && e.name === oldAgent) others.push(e);
        else if (linkOnAgent(e.field.value, oldAgent, f.agent, community) !== null) links.push(e);
      });
    }
    var elsewhere = agentChanged ? otherPagesUsing(oldAgent) : [];
    // Other pages may hold links on the agent, which the page does not list.
    var otherPages = st.map && st.pageExists && ed.pageNames().length > 1;
    var all = false;
    if (agentChanged && (others.length || links.length || otherPages)) {
      all = window.confirm("Change agent " + oldAgent + (f.agent !== oldAgent ? " to " + f.agent : "") +
        (community !== null ? " (with the new community)" : "") +
        " on every element of the map that uses it: " + (others.length + links.length) +
        " other element(s) of this page" + (otherPages ? ", and the other pages' SNMP elements and links" +
        (elsewhere.length ? " (SNMP elements on " + elsewhere.join(", ") + ")" : "") +
        "? The other pages change in the map file at once (the map's history keeps the version before); " +
        "this page's changes are saved with Save." : "?"));
    }
    var finish = function (a) {
      if (newTest) {
        n = g.freeNumber(st.tests.map(function (x) { return x.n; }));
        f.test.n = n;
        st.tests.push(f.test);
        var input = document.createElement("input");
        input.type = "hidden";
        input.name = "snmp" + n;
        st.results.appendChild(input);
        tables = true;
      } else if (tables) {
        var t2 = g.testOf(st.tests, n);
        ["link", "cond", "oid", "pass", "fail"].forEach(function (k) { t2[k] = f.test[k]; });
      }
      if (setVersion(f.agent, fields.kxversion.value)) tables = true;
      var changed = all ? [rec].concat(others) : [rec];
      var page = false;
      changed.forEach(function (e) {
        e.name = f.agent;
        if (e === rec || community !== null) e.text = f.community;
        if (e === rec) e.index = String(n);
        var line = e.prefix + g.elementText(e);
        if (line !== e.field.value) { e.field.value = line; page = true; }
      });
      if (all) {
        links.forEach(function (e) {
          e.field.value = linkOnAgent(e.field.value, oldAgent, f.agent, community);
          page = true;
        });
      }
      if (a) {
        // The map file changed on other pages only: this page's state goes
        // on from the file's new revision.
        if (a.revision) st.results.elements.namedItem("rev").value = a.revision;
        var words = changedWords(a);
        if (words) {
          try { window.sessionStorage.setItem(kNoteKey, words); } catch (e) { /* not kept */ }
        }
      }
      if (!page && !tables) { cbe.hide(box); return; }
      ed.post("Fo", { page: page || st.dirtyPage, tables: tables || st.dirtyTables, select: rec.v });
    };
    if (all && otherPages) changeElsewhere(oldAgent, f.agent, community, finish);
    else finish(null);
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
    // What an agent change did to the other pages, said once.
    var note = null;
    try {
      note = window.sessionStorage.getItem(kNoteKey);
      window.sessionStorage.removeItem(kNoteKey);
    } catch (e) { note = null; }
    if (note) ed.notify(note);
  }

  if (typeof document !== "undefined") cbe.ready(start);

  return {
    objects: kObjects,
    classicCondition: classicCondition,
    naturalCondition: naturalCondition,
    oidOf: oidOf,
    nameOf: nameOf,
    linkOnAgent: linkOnAgent,
    changedWords: changedWords,
    opens: opens,
    open: open
  };
})();

if (typeof module !== "undefined") module.exports = korvadexSnmpForm;
