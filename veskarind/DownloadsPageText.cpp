/*
 * Holds the whole downloads page, markup, style and script, as one string constant and hands it
 * out as a view. The script keeps one row per download id and offers a single entry point,
 * veskarind.render, which takes the full list and brings the rows into line with it. Control goes
 * the other way through links: each action is a navigation to the page's own address with an
 * action name and, except for clearing the list, an id in the query. Nothing in the text calls
 * render itself, so the page shows its empty message until it is called from outside.
 */
#include "veskarind/Loader.h"

namespace veskarind
{
    namespace
    {
        // Rows are built from text nodes and attribute values alone: no
        // download's data ever becomes markup.
        constexpr const char DownloadsPageSource[] = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Downloads</title>
<style>
body { margin: 0; font: 14px/1.4 "Segoe UI", sans-serif; color: #1f1f1f; background: #f4f4f4; }
header { display: flex; align-items: baseline; justify-content: space-between; max-width: 760px; margin: 0 auto; padding: 24px 16px 8px; }
h1 { margin: 0; font-size: 24px; font-weight: 600; }
a { color: #0b57d0; text-decoration: none; }
a:hover { text-decoration: underline; }
#list { max-width: 760px; margin: 0 auto; padding: 0 16px; }
.download { background: #fff; border-radius: 6px; margin: 8px 0; padding: 12px 16px; box-shadow: 0 1px 2px rgba(0,0,0,0.15); }
.download .name { font-weight: 600; word-break: break-all; }
.download .time { float: right; color: #666; font-size: 12px; }
.download .status { color: #444; margin: 2px 0; }
.download .bar { height: 4px; background: #e3e3e3; border-radius: 2px; margin: 6px 0; }
.download .fill { height: 4px; background: #0b57d0; border-radius: 2px; }
.download .url, .download .page { font-size: 12px; color: #666; word-break: break-all; }
.download .actions a { margin-right: 16px; }
.failed .status, .cancelled .status { color: #b3261e; }
.cancelled .name, .failed .name { text-decoration: line-through; color: #666; }
#empty { max-width: 760px; margin: 48px auto; padding: 0 16px; text-align: center; color: #666; }
</style>
</head>
<body>
<header><h1>Downloads</h1><a id="clear" href="veskarind:downloads?action=clear" hidden>Clear list</a></header>
<div id="list"></div>
<p id="empty">Files you download show up here.</p>
<script>
var veskarind = (function () {
  var rows = {};
  var dash = " " + String.fromCharCode(0x2014) + " ";
  var months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
  function two(n) { return (n < 10 ? "0" : "") + n; }
  function when(ms) {
    var d = new Date(ms), now = new Date();
    var hm = two(d.getHours()) + ":" + two(d.getMinutes());
    if (d.toDateString() === now.toDateString()) return "Today, " + hm;
    return d.getDate() + " " + months[d.getMonth()] + " " + d.getFullYear() + ", " + hm;
  }
  function size(n) {
    if (n < 1024) return n + (n === 1 ? " byte" : " bytes");
    var units = ["KB", "MB", "GB", "TB"], i = -1;
    do { n /= 1024; i++; } while (n >= 1024 && i < units.length - 1);
    return (n < 10 ? n.toFixed(1) : String(Math.round(n))) + " " + units[i];
  }
  function left(s) {
    if (s < 60) return Math.max(1, Math.round(s)) + " s";
    if (s < 3600) return Math.round(s / 60) + " min";
    return Math.floor(s / 3600) + " h " + Math.round((s % 3600) / 60) + " min";
  }
  function el(tag, cls) { var e = document.createElement(tag); if (cls) e.className = cls; return e; }
  function text(e, t) { while (e.firstChild) e.removeChild(e.firstChild); e.appendChild(document.createTextNode(t)); }
  function link(href, label, blank) {
    var a = el("a"); a.setAttribute("href", href); if (blank) a.setAttribute("target", "_blank");
    a.appendChild(document.createTextNode(label)); return a;
  }
  function action(d, name, label) { return link("veskarind:downloads?action=" + name + "&id=" + d.id, label, false); }
  function status(d, row) {
    switch (d.state) {
      case "starting": return "Starting";
      case "waiting": return "Waiting for where to save it";
      case "cancelled": return "Cancelled";
      case "failed": return d.error ? "Failed: " + d.error : "Failed";
      case "complete": return d.missing ? "Deleted" : size(d.received) + (d.path ? dash + d.path : "");
    }
    var s = size(d.received) + (d.size !== null ? " of " + size(d.size) : "");
    if (row.speed) {
      s += dash + size(Math.round(row.speed)) + "/s";
      if (d.size !== null && d.size > d.received) s += ", " + left((d.size - d.received) / row.speed) + " left";
    }
    return s;
  }
  function measure(d, row) {
    var now = Date.now();
    if (row.seenAt === undefined) { row.seenAt = now; row.seenBytes = d.received; return; }
    if (now - row.seenAt < 500) return;
    var speed = (d.received - row.seenBytes) * 1000 / (now - row.seenAt);
    row.speed = row.speed ? 0.6 * row.speed + 0.4 * speed : speed;
    row.seenAt = now; row.seenBytes = d.received;
  }
  function fill(d, row) {
    var e = row.element;
    e.className = "download " + d.state;
    text(row.name, d.name);
    text(row.time, when(d.started));
    if (d.state === "downloading") measure(d, row);
    text(row.status, d.notice ? status(d, row) + dash + d.notice : status(d, row));
    row.bar.hidden = d.state !== "downloading";
    if (d.state === "downloading") {
      if (d.size) { row.fill.style.width = Math.min(100, d.received * 100 / d.size) + "%"; row.fill.style.opacity = ""; }
      else { row.fill.style.width = "100%"; row.fill.style.opacity = "0.35"; }
    }
    while (row.url.firstChild) row.url.removeChild(row.url.firstChild);
    row.url.appendChild(link(d.url, d.url, true));
    while (row.page.firstChild) row.page.removeChild(row.page.firstChild);
    if (d.page) { row.page.appendChild(document.createTextNode("From ")); row.page.appendChild(link(d.page, d.page, true)); }
    var key = d.state + (d.missing ? "!" : "");
    if (row.key !== key) {
      row.key = key;
      while (row.actions.firstChild) row.actions.removeChild(row.actions.firstChild);
      if (d.state === "starting" || d.state === "waiting" || d.state === "downloading") row.actions.appendChild(action(d, "cancel", "Cancel"));
      else {
        if (d.state === "complete" && !d.missing) { row.actions.appendChild(action(d, "open", "Open file")); row.actions.appendChild(action(d, "folder", "Show in folder")); }
        else row.actions.appendChild(action(d, "retry", "Retry"));
      }
      row.actions.appendChild(action(d, "remove", "Remove from list"));
    }
  }
  function make() {
    var row = { element: el("div", "download") };
    row.time = el("span", "time"); row.name = el("div", "name"); row.status = el("div", "status");
    row.bar = el("div", "bar"); row.fill = el("div", "fill"); row.bar.appendChild(row.fill);
    row.url = el("div", "url"); row.page = el("div", "page"); row.actions = el("div", "actions");
    [row.time, row.name, row.status, row.bar, row.url, row.page, row.actions].forEach(function (c) { row.element.appendChild(c); });
    return row;
  }
  function render(list) {
    var container = document.getElementById("list"), keep = {}, finished = false;
    list.forEach(function (d) {
      var row = rows[d.id] || (rows[d.id] = make());
      keep[d.id] = true;
      fill(d, row);
      container.appendChild(row.element);
      if (d.state !== "starting" && d.state !== "waiting" && d.state !== "downloading") finished = true;
    });
    Object.keys(rows).forEach(function (id) {
      if (!keep[id]) { container.removeChild(rows[id].element); delete rows[id]; }
    });
    document.getElementById("empty").hidden = list.length !== 0;
    document.getElementById("clear").hidden = !finished;
  }
  return { render: render };
})();
</script>
</body>
</html>
)page";
    }

    // Whoever calls render in this page must keep to the field names and state words the script
    // reads. The state also becomes a class name that the style rules match, and an unknown total
    // size must be null, since a missing one would be formatted as a number. List order is display
    // order: appending a row already in the page moves it. Ids must be unique, or two records
    // would share one row. Rows whose id is absent from the list are dropped, so a partial list
    // removes the others. Action links are rebuilt only when the state or the missing flag
    // changes, so progress updates leave them in place.
    core::StringView DownloadsPageText() noexcept
    {
        // The size comes from the array type and counts the closing null, hence the minus one;
        // with a pointer in place of the array, sizeof would give the pointer's size. The array
        // has static storage, so the view stays valid for the whole run. The text may hold quotes
        // and backslashes as they are, but not the sequence that closes the raw literal. Speeds in
        // the script need two samples at least 500 ms apart and are then smoothed: after 1,000,000
        // bytes per second, a sample of 2,000,000 gives 0.6 * 1,000,000 + 0.4 * 2,000,000 =
        // 1,400,000.
        return core::StringView(DownloadsPageSource, DownloadsPageSource + sizeof DownloadsPageSource - 1);
    }
}
