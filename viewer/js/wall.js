// wall.js: the viewer's wall screen.  Scales the drawing to the window
// (proportions kept, centred), refreshes the page in place at its refresh
// rate by asking the viewer for the same address, and when that fails
// keeps the last good picture under a banner that says since when and why,
// trying again at the same rate.  On the viewer's error page it asks again
// until the wall page comes.  It fetches nothing but its own page's
// address and where the server sends that on within the site; pictures
// load as the page's markup names them.
(function () {
  "use strict";

  // The refresh when the page says none (the viewer always writes one).
  var kDefaultRefreshSeconds = 60;
  // How long an answer may take beyond the refresh: a page with a dead
  // agent takes the SNMP library's time-out (6 s) and more on a busy host.
  var kAnswerGraceMs = 20000;
  // The longest that grace grows to.  An installation's SNMP time-out may
  // be longer than the library's, so a page with a dead agent may take
  // longer than kAnswerGraceMs every time: the grace doubles after an
  // answer that did not come in time and is twice the last answer's time
  // after one that came.  Bounded, so that a connection that hangs (the
  // network gone without a word) is given up in a few minutes at most.
  var kMaxAnswerGraceMs = 10 * kAnswerGraceMs;
  // The width the drawing is laid out at while its blocks are measured, so
  // no block near its right edge wraps because of the old width.
  var kMeasureWidth = 100000;
  // The largest drawing the wall fits, in each direction: four 4K screens
  // side by side (15,360 px) and room.  A block that reaches beyond it was
  // placed by a typo (a coordinate or size with extra zeros); fitting it
  // would shrink the whole wall to nothing readable, so it does not decide
  // the scale and stays where its fields put it, outside the drawing.
  var kMaxDrawingSide = 16384;
  // Room left around the blocks on the right and below, as a page's
  // margin: pictures drawn on the background reach a little beyond the
  // blocks placed on them.
  var kMargin = 32;
  // A background at least this share of the drawing in each direction is
  // a picture, drawn once; a smaller one is a texture, tiled within the
  // drawing only.
  var kPictureShare = 0.5;
  // How long a refresh waits for the new pictures before it shows the new
  // page anyway (a picture late beyond that appears as it arrives): a
  // picture server that never answers must not stop the refreshes.
  var kPictureWaitMs = 10000;
  // The company footer takes at most this share of the window's height
  // from the drawing; a taller one covers the drawing's foot instead.
  var kMaxFooterShare = 0.5;
  // How many tries in a row the server may send the page's address on to
  // another site (HTTPS added, a login put in front) before the screen
  // loads the page anew to follow it there: a script cannot read another
  // site's answer, and a short detour (a maintenance page) must not take
  // the screen away for good.
  var kRedirectsBeforeLeaving = 3;
  // The most of an answer the screen reads: a wall page of thousands of
  // blocks comes to a few megabytes, and a server or proxy that streams
  // without end would otherwise take gigabytes of the screen's memory on
  // every try until the answer's time is up.
  var kMaxAnswerBytes = 32 * 1024 * 1024;

  var body = document.body;
  var lastGood = new Date();
  var timer = null;
  var background = { url: "", width: 0, height: 0 };
  var answerGrace = kAnswerGraceMs;
  var redirectsInARow = 0;

  function drawing() { return document.getElementById("kx-drawing"); }

  function refreshMs() {
    var n = parseInt(body.getAttribute("data-refresh"), 10);
    return (n > 0 ? n : kDefaultRefreshSeconds) * 1000;
  }

  // How long the next answer may take before it is given up.
  function answerLimitMs() { return refreshMs() + answerGrace; }

  // Learns from an answer that took |tookMs| (null: given up at its limit)
  // how long the next may take; see kMaxAnswerGraceMs.  Times come from
  // the monotonic clock, which a jump of the wall clock does not move.
  function answerTook(tookMs) {
    var grace = tookMs === null ? 2 * answerGrace : 2 * tookMs;
    answerGrace = Math.min(Math.max(grace, kAnswerGraceMs), kMaxAnswerGraceMs);
  }

  // The size the drawing's blocks cover, in its own pixels.
  function naturalSize(d) {
    d.style.width = kMeasureWidth + "px";
    var width = 1, height = 1;
    // Where |c| ends, right and below, in the drawing's pixels, unless it
    // reaches beyond the largest drawing.
    function count(c) {
      var left = 0, top = 0;
      for (var p = c; p && p !== d; p = p.offsetParent) {
        left += p.offsetLeft;
        top += p.offsetTop;
      }
      var right = left + c.offsetWidth, bottom = top + c.offsetHeight;
      if (right > kMaxDrawingSide || bottom > kMaxDrawingSide) return;
      width = Math.max(width, right);
      height = Math.max(height, bottom);
    }
    // A block in the flow (a link's group) is as wide as the drawing: the
    // placed blocks inside it count, not it.  Blocks inside a block count
    // too: an element text that leaves a tag open holds the blocks after
    // it (the map's HTML is its author's).
    function measure(parent) {
      for (var c = parent.firstElementChild; c; c = c.nextElementSibling) {
        // A drawing within a text (SVG) has no offsets; its box counts.
        if (!(c instanceof HTMLElement)) continue;
        if (c.id === "kx-header") {
          // A block as wide as the drawing: only its height counts.
          height = Math.max(height, c.offsetTop + c.offsetHeight);
        } else if (window.getComputedStyle(c).position !== "absolute") {
          measure(c);
          continue;
        } else {
          count(c);
        }
        c.querySelectorAll("div[id]").forEach(function (inner) {
          if (window.getComputedStyle(inner).position === "absolute") count(inner);
        });
      }
    }
    measure(d);
    return { width: width + kMargin, height: height + kMargin };
  }

  // Fits the drawing to the window: as large as it goes, proportions kept,
  // centred in the room the company footer leaves.
  function fit() {
    var d = drawing();
    if (!d) return;
    var size = naturalSize(d);
    d.style.width = size.width + "px";
    d.style.height = size.height + "px";
    if (background.width > 0) {
      var picture = background.width >= kPictureShare * size.width &&
        background.height >= kPictureShare * size.height;
      d.style.backgroundRepeat = picture ? "no-repeat" : "repeat";
    }
    var footer = document.getElementById("kx-footer");
    var roomWidth = window.innerWidth;
    var roomHeight = window.innerHeight -
      Math.min(footer ? footer.offsetHeight : 0, kMaxFooterShare * window.innerHeight);
    var scale = Math.min(roomWidth / size.width, roomHeight / size.height);
    var left = (roomWidth - size.width * scale) / 2;
    var top = (roomHeight - size.height * scale) / 2;
    d.style.transform = "translate(" + left + "px," + top + "px) scale(" + scale + ")";
  }

  // Learns the background picture's own size, to tell a picture from a
  // texture, then fits again.
  function learnBackground() {
    var d = drawing();
    var url = d ? d.getAttribute("data-background") || "" : "";
    if (url === background.url) return;
    background = { url: url, width: 0, height: 0 };
    if (!url) return;
    var img = new Image();
    img.onload = function () {
      if (background.url !== url) return;
      background.width = img.naturalWidth;
      background.height = img.naturalHeight;
      fit();
    };
    img.src = url;
  }

  // An element text with stray end tags (the map's HTML is its author's)
  // closes the drawing early, and the blocks after it land outside it,
  // neither fitted nor refreshed.  Whatever stands between the drawing's
  // end and the banner goes back into the drawing, in order, in |doc|.
  function gather(doc) {
    var d = doc.getElementById("kx-drawing");
    var banner = doc.getElementById("kx-banner");
    if (!d || !banner || !doc.body) return;
    for (var at = d; at && at !== doc.body; at = at.parentNode) {
      var n = at.nextSibling;
      while (n && n !== banner && !n.contains(banner)) {
        var next = n.nextSibling;
        // The line ends of a page that is as it should be stay.
        if (n.nodeType !== Node.TEXT_NODE || n.data.trim()) d.appendChild(n);
        n = next;
      }
      if (n) return;
    }
  }

  function twoDigits(n) { return (n < 10 ? "0" : "") + n; }

  // |t| as the banner says it: its time, and its date too unless it is
  // today's (after a night or a weekend a bare time reads as today's).
  function sinceText(t) {
    var time = twoDigits(t.getHours()) + ":" + twoDigits(t.getMinutes());
    var now = new Date();
    if (t.getFullYear() === now.getFullYear() && t.getMonth() === now.getMonth() &&
        t.getDate() === now.getDate()) {
      return time;
    }
    return t.getFullYear() + "-" + twoDigits(t.getMonth() + 1) + "-" + twoDigits(t.getDate()) + " " + time;
  }

  function showBanner(problem) {
    var banner = document.getElementById("kx-banner");
    if (!banner) return;
    banner.textContent = "not updated since " + sinceText(lastGood) + ": " + problem;
    banner.hidden = false;
    body.setAttribute("data-stale", "1");
  }

  function hideBanner() {
    var banner = document.getElementById("kx-banner");
    if (banner) banner.hidden = true;
    body.removeAttribute("data-stale");
  }

  function Problem(text) { this.problem = text; }
  // The server sends the page's address on to another site.
  function Elsewhere() {}

  // Reads the body of |res| as text (UTF-8, as fetch reads it), rejecting
  // with a Problem past kMaxAnswerBytes.
  function readCapped(res) {
    if (!res.body || !res.body.getReader) return res.text();
    var reader = res.body.getReader();
    var parts = [];
    var size = 0;
    function next() {
      return reader.read().then(function (part) {
        if (part.done) {
          var all = new Uint8Array(size);
          var at = 0;
          parts.forEach(function (p) { all.set(p, at); at += p.length; });
          return new TextDecoder("utf-8").decode(all);
        }
        size += part.value.length;
        if (size > kMaxAnswerBytes) {
          reader.cancel();
          throw new Problem("the viewer's answer is larger than " + kMaxAnswerBytes / (1024 * 1024) + " MB");
        }
        parts.push(part.value);
        return next();
      });
    }
    return next();
  }

  // Asks for the page's own address within |signal|'s time.  A redirect
  // within the site is followed (the answer then says where it came
  // from); one to another site, which a script may not read, rejects with
  // an Elsewhere.  An answer that breaks off or is too large rejects with a
  // Problem.
  // Resolves to { res, text }.
  function ask(signal) {
    var options = { cache: "no-store", credentials: "same-origin", redirect: "manual", signal: signal };
    return fetch(window.location.href, options).then(function (res) {
      if (res.type !== "opaqueredirect") return res;
      options.redirect = "follow";
      return fetch(window.location.href, options).catch(function (e) {
        if (e && e.name === "AbortError") throw e;
        throw new Elsewhere();
      });
    }).then(function (res) {
      return readCapped(res).then(function (text) {
        return { res: res, text: text };
      }, function (e) {
        if (e && e.name === "AbortError" || e instanceof Problem) throw e;
        throw new Problem("the viewer's answer broke off");
      });
    });
  }

  // Counts a try that met the server sending the page elsewhere (|away|)
  // or not; after kRedirectsBeforeLeaving in a row, loads the page anew,
  // which follows the server there.  True when it does.
  function leaving(away) {
    redirectsInARow = away ? redirectsInARow + 1 : 0;
    if (redirectsInARow < kRedirectsBeforeLeaving) return false;
    window.location.reload();
    return true;
  }

  // Waits until every picture of |nodes| is loaded and decoded, so that
  // putting them in the page paints them at once, or kPictureWaitMs at most.
  function decoded(nodes) {
    var waits = [];
    nodes.forEach(function (node) {
      node.querySelectorAll("img").forEach(function (img) {
        waits.push(img.decode().catch(function () { return null; }));
      });
    });
    if (!waits.length) return Promise.resolve();
    var limit = null;
    return Promise.race([
      Promise.all(waits),
      new Promise(function (resolve) { limit = setTimeout(resolve, kPictureWaitMs); })
    ]).then(function () { clearTimeout(limit); });
  }

  // Takes a page the viewer answered: a wall page replaces what changed;
  // anything else is a problem and changes nothing.  |from| is where the
  // server sent the request on to within the site, or "".
  function take(doc, from) {
    var newBody = doc.body;
    if (newBody && newBody.classList.contains("kx-wall-error")) {
      throw new Problem(newBody.getAttribute("data-problem") || "the viewer answered an error");
    }
    var newDrawing = doc.getElementById("kx-drawing");
    if (!newBody || !newBody.classList.contains("kx-wall") || !newDrawing ||
        !doc.getElementById("kx-end")) {
      // A classic error page (the configuration could not be read, so the
      // viewer could not know it serves a wall) ends in its error line.
      // A redirect to another page (a login) is said as such; the
      // classic page comes when the configuration turned the wall off.
      if (from) throw new Problem("the server sends this address on to " + from);
      if (doc.getElementById("footend") && doc.getElementById("footer")) {
        throw new Problem("the viewer answered its classic page: its configuration does not turn the wall on");
      }
      var error = /Error (\d+) ([^\n]*)/.exec(newBody ? newBody.textContent : "");
      throw new Problem(error ? "the viewer answered Error " + error[1] + " " + error[2].trim()
        : "the viewer's answer is not a whole page");
    }
    gather(doc);
    var d = drawing();
    var kept = [], changed = [], fresh = [];
    for (var c = newDrawing.firstElementChild; c; c = c.nextElementSibling) {
      var old = c.id ? document.getElementById(c.id) : null;
      if (old && old.parentNode === d && old.outerHTML === c.outerHTML) {
        kept.push(old);
      } else {
        var node = document.importNode(c, true);
        kept.push(node);
        changed.push({ old: old && old.parentNode === d ? old : null, node: node });
        fresh.push(node);
      }
    }
    return decoded(fresh).then(function () {
      // From here on, one task: the next frame shows the new page whole.
      document.title = doc.title;
      body.setAttribute("data-refresh", newBody.getAttribute("data-refresh") || "");
      var bg = newDrawing.getAttribute("data-background");
      if (bg) {
        d.setAttribute("data-background", bg);
        d.style.backgroundImage = newDrawing.style.backgroundImage;
      } else {
        d.removeAttribute("data-background");
        d.style.backgroundImage = "";
      }
      changed.forEach(function (change) {
        if (change.old) change.old.replaceWith(change.node);
      });
      var inOrder = d.children.length === kept.length;
      for (var i = 0; inOrder && i < kept.length; ++i) inOrder = d.children[i] === kept[i];
      if (!inOrder) {
        // Blocks came, went or moved: lay them out in the page's order.
        for (var j = d.children.length - 1; j >= 0; --j) {
          if (kept.indexOf(d.children[j]) < 0) d.children[j].remove();
        }
        kept.forEach(function (node) { d.appendChild(node); });
      }
      // The installation's footer may come or go with its configuration.
      var footer = document.getElementById("kx-footer");
      var newFooter = doc.getElementById("kx-footer");
      if (footer && !newFooter) {
        footer.remove();
      } else if (!footer && newFooter) {
        var banner = document.getElementById("kx-banner");
        var node = document.importNode(newFooter, true);
        if (banner) banner.after(node); else body.appendChild(node);
      } else if (footer && footer.innerHTML !== newFooter.innerHTML) {
        footer.innerHTML = newFooter.innerHTML;
      }
      learnBackground();
      fit();
    });
  }

  function schedule() {
    clearTimeout(timer);
    timer = setTimeout(refresh, refreshMs());
  }

  function refresh() {
    var control = new AbortController();
    var limit = answerLimitMs();
    var watchdog = setTimeout(function () { control.abort(); }, limit);
    var asked = performance.now();
    var away = false;
    ask(control.signal).then(function (answer) {
      var res = answer.res;
      answerTook(performance.now() - asked);
      if (!res.ok) throw new Problem("the viewer answered HTTP " + res.status);
      if (!/^text\/html/i.test(res.headers.get("Content-Type") || "")) {
        throw new Problem("the viewer's answer is not a page");
      }
      var from = res.redirected ? new URL(res.url).pathname : "";
      return take(new DOMParser().parseFromString(answer.text, "text/html"), from);
    }).then(function () {
      lastGood = new Date();
      hideBanner();
    }, function (e) {
      if (e instanceof Elsewhere) {
        away = true;
        showBanner("the server sends this address on to another site");
      } else if (e instanceof Problem) {
        showBanner(e.problem);
      } else if (e && e.name === "AbortError") {
        answerTook(null);
        showBanner("the viewer did not answer within " + Math.round(limit / 1000) + " s");
      } else if (e instanceof TypeError) {
        showBanner("the viewer cannot be reached");
      } else {
        showBanner("the page could not be updated");
      }
    }).then(function () {
      clearTimeout(watchdog);
      counted();
      if (!leaving(away)) schedule();
    });
  }

  // Counts a refresh in the body, for whoever watches the screen.
  function counted() {
    body.setAttribute("data-refreshes", String((parseInt(body.getAttribute("data-refreshes"), 10) || 0) + 1));
  }

  // Sets the wall page up: fitted, refreshing; its blocks are as they
  // were at |cameAt|.
  function start(cameAt) {
    lastGood = cameAt;
    gather(document);
    body.classList.add("kx-scripted");
    learnBackground();
    fit();
    window.addEventListener("resize", fit);
    window.addEventListener("load", fit);
    // Pictures without a size change the drawing's size when they arrive.
    drawing().addEventListener("load", fit, true);
    schedule();
  }

  // On the error page: asks again at its rate.  A whole wall page takes the
  // error page's place and goes on as the wall; a newer error page takes
  // its place too; anything else (an HTTP error, an answer that is not a
  // page, no answer) leaves it standing and asking.  A reload instead would
  // leave the screen on the web server's error page for good.
  function awaitWall() {
    timer = setTimeout(function () {
      var control = new AbortController();
      var watchdog = setTimeout(function () { control.abort(); }, answerLimitMs());
      var asked = performance.now();
      var away = false;
      ask(control.signal).then(function (answer) {
        var res = answer.res;
        if (!res.ok || !/^text\/html/i.test(res.headers.get("Content-Type") || "")) return false;
        answerTook(performance.now() - asked);
        var doc = new DOMParser().parseFromString(answer.text, "text/html");
        var newBody = doc.body;
        if (!newBody || !doc.getElementById("kx-end")) return false;
        var wall = newBody.classList.contains("kx-wall") && doc.getElementById("kx-drawing");
        if (!wall && !newBody.classList.contains("kx-wall-error")) return false;
        document.title = doc.title;
        body.replaceWith(document.importNode(newBody, true));
        body = document.body;
        return !!wall;
      }).catch(function (e) {
        if (e && e.name === "AbortError") answerTook(null);
        away = e instanceof Elsewhere;
        return false;
      }).then(function (back) {
        clearTimeout(watchdog);
        counted();
        if (leaving(away)) return;
        if (back) start(new Date()); else awaitWall();
      });
    }, refreshMs());
  }

  if (!body) return;
  if (body.classList.contains("kx-wall-error")) {
    awaitWall();
    return;
  }
  if (!body.classList.contains("kx-wall")) return;
  // The page's own answer tells how long the next may take.
  var loaded = performance.getEntriesByType ? performance.getEntriesByType("navigation")[0] : null;
  if (loaded && loaded.responseEnd > loaded.requestStart) {
    answerTook(loaded.responseEnd - loaded.requestStart);
  }
  // The script may come long after the page (its tag asks again for a
  // script that did not load): the blocks are as old as the page.
  var cameAt = new Date();
  if (loaded && loaded.responseEnd > 0 && performance.timeOrigin) {
    cameAt = new Date(Math.min(cameAt.getTime(), performance.timeOrigin + loaded.responseEnd));
  }
  start(cameAt);
})();
