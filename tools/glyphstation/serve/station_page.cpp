// The supervisor's page. Everything it shows comes from /api/events: the
// whole state first, then slot, station and progress events as they happen;
// the browser reconnects by itself and gets the whole state again. Text from
// boards and ports goes in as text, never as markup.
#include "station_page.h"

// The page is one raw literal sent as is. Its script keeps slots by index, and tile() puts each
// new tile before the next higher-indexed tile already present, so tiles stay in index order
// whatever order events arrive in. A "state" event clears the grid and redraws all; "progress"
// changes only blocks and seconds of slots it already knows as running. Three failures in a row
// outline a tile; the bar stops at 100%. Every shown value is set through textContent.
const char STATION_PAGE[] = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>glyphstation</title>
<style>
body { font-family: sans-serif; margin: 0; background: #f4f4f4; color: #222; }
header { background: #263238; color: #fff; padding: 10px 16px; }
header h1 { font-size: 20px; margin: 0 0 6px 0; }
#counts span { margin-right: 18px; }
#health span { margin-right: 18px; }
#link { float: right; font-size: 13px; }
#link.lost { color: #ffab91; }
#alerts { margin: 0; padding: 0; list-style: none; }
#alerts li { background: #c62828; color: #fff; padding: 6px 16px; font-weight: bold; }
#slots { display: grid; grid-template-columns: repeat(auto-fill, minmax(210px, 1fr)); gap: 8px; padding: 12px; }
.slot { background: #fff; border-left: 8px solid #9e9e9e; padding: 8px; border-radius: 3px; min-height: 84px; }
.slot .label { font-weight: bold; word-break: break-all; }
.slot .state { text-transform: uppercase; font-size: 13px; margin-top: 4px; }
.slot .reason { color: #b71c1c; font-size: 13px; word-break: break-word; }
.slot .detail { font-size: 13px; color: #555; }
.slot .bar { height: 6px; background: #e0e0e0; margin-top: 4px; }
.slot .bar div { height: 6px; background: #1565c0; width: 0; }
.slot.running { border-color: #1565c0; }
.slot.passed { border-color: #2e7d32; background: #e8f5e9; }
.slot.failed, .slot.no-port { border-color: #c62828; background: #ffebee; }
.slot.interrupted { border-color: #ef6c00; }
.slot.settling, .slot.ready { border-color: #f9a825; }
.slot.alert { outline: 3px solid #c62828; }
</style>
</head>
<body>
<header>
<span id="link">connecting</span>
<h1 id="station">glyphstation</h1>
<div id="counts"></div>
<div id="health"></div>
</header>
<ul id="alerts"></ul>
<div id="slots"></div>
<script>
"use strict";
var slots = [];
var station = null;

function text(el, value) { el.textContent = value; }

function tile(index) {
  var el = document.getElementById("slot-" + index);
  if (el) { return el; }
  el = document.createElement("div");
  el.id = "slot-" + index;
  ["label", "state", "detail", "reason"].forEach(function (name) {
    var part = document.createElement("div");
    part.className = name;
    el.appendChild(part);
  });
  var bar = document.createElement("div");
  bar.className = "bar";
  bar.appendChild(document.createElement("div"));
  el.appendChild(bar);
  var list = document.getElementById("slots");
  var after = null;
  for (var i = index + 1; i < slots.length && !after; i++) { after = document.getElementById("slot-" + i); }
  list.insertBefore(el, after);
  return el;
}

function stateWords(s) {
  switch (s.state) {
    case "empty": return "insert board";
    case "settling": return "board arrived: settling";
    case "ready": return "board in place";
    case "running": return s.step;
    case "removed": return "board removed" + (s.result ? " (last: " + s.result + ")" : "");
    case "no-port": return "no port";
    default: return s.state;
  }
}

function drawSlot(s) {
  slots[s.index] = s;
  var el = tile(s.index);
  el.className = "slot " + s.state + (s.failures_in_a_row >= 3 ? " alert" : "");
  el.setAttribute("data-state", s.state);
  el.setAttribute("data-label", s.label);
  text(el.querySelector(".label"), s.label);
  text(el.querySelector(".state"), stateWords(s));
  var detail = "";
  if (s.step) { detail = s.step + "  " + s.blocks + "/" + s.total + " blocks  " + Number(s.seconds).toFixed(1) + " s"; }
  if (s.serial) { detail += "  " + s.serial; }
  text(el.querySelector(".detail"), detail);
  text(el.querySelector(".reason"), s.reason ? s.failed_step + ": " + s.reason : "");
  var fill = el.querySelector(".bar div");
  fill.style.width = (s.state === "running" && s.total ? Math.min(100, 100 * s.blocks / s.total) : 0) + "%";
}

function drawStation(h) {
  station = h;
  text(document.getElementById("station"), "glyphstation " + h.station + (h.mode === "round" ? "  round " + h.round : "  fixture"));
  document.title = "glyphstation " + h.station;
  var c = h.counts;
  var counts = ["passed " + c.passed, "failed " + c.failed];
  if (c.no_port) { counts.push("no port " + c.no_port); }
  if (c.interrupted) { counts.push("interrupted " + c.interrupted); }
  counts.push("yield " + (h.yield === null ? "-" : h.yield + "%"));
  if (h.boards_per_hour !== undefined) { counts.push("boards/hour " + h.boards_per_hour); }
  if (h.lot) { counts.push("lot " + h.lot.passed + "/" + h.lot.until + (h.lot.complete ? " complete" : "")); }
  var el = document.getElementById("counts");
  el.textContent = "";
  counts.forEach(function (t) { var s = document.createElement("span"); s.textContent = t; el.appendChild(s); });
  var health = [h.records.ok ? "records: written" : "RECORDS NOT WRITTEN (" + h.records.held + " held, " + h.records.lost + " lost)"];
  if (h.database && h.database.setup) {
    health.push("DATABASE: " + h.database.error + " (check --db), " + h.database.waiting + " waiting");
  } else if (h.database) {
    health.push("database: " + (h.database.connected ? "connected" : "not connected") + ", " + h.database.sent + " sent, " +
                h.database.waiting + " waiting" + (h.database.refused ? ", " + h.database.refused + " refused" : "") +
                (h.database.error ? " (" + h.database.error + ")" : ""));
  }
  el = document.getElementById("health");
  el.textContent = "";
  health.forEach(function (t) { var s = document.createElement("span"); s.textContent = t; el.appendChild(s); });
  el = document.getElementById("alerts");
  el.textContent = "";
  h.alerts.forEach(function (t) { var li = document.createElement("li"); li.textContent = t; el.appendChild(li); });
}

function onEvent(e) {
  var m = JSON.parse(e.data);
  if (m.type === "state") {
    document.getElementById("slots").textContent = "";
    slots = [];
    drawStation(m.state);
    m.state.slots.forEach(drawSlot);
  } else if (m.type === "slot") {
    drawSlot(m.slot);
  } else if (m.type === "station") {
    drawStation(m);
  } else if (m.type === "progress") {
    m.slots.forEach(function (p) {
      var s = slots[p.index];
      if (s && s.state === "running") { s.blocks = p.blocks; s.seconds = p.seconds; drawSlot(s); }
    });
  }
}

var source = new EventSource("/api/events");
source.onmessage = onEvent;
source.onopen = function () { var l = document.getElementById("link"); l.className = ""; l.textContent = "live"; };
source.onerror = function () { var l = document.getElementById("link"); l.className = "lost"; l.textContent = "connection lost: trying again"; };
</script>
</body>
</html>
)PAGE";
