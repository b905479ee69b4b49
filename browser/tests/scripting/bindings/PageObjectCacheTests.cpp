// A cache record made at a property access never answers for an object of another kind, the page's
// objects among them: each kind is read, written and tested with `in` (named, keyed by a name and
// keyed by an index) at a site that first saw another kind once, twice or ten times, at another
// site, and at a site that saw every kind; each answer must be the one the uncached Reflect
// operations give on a twin. The page's kinds answer keys each their own way (the window proxy and
// Storage every key, a collection indices and the names of its members, a token list only indices),
// so that a record one of them leaves must never be taken for another.

#include "browser/storage/StorageShed.h"
#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace page_object_cache_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // The table runs once and leaves its variables global for the later calls. Each kind pairs a
    // name with a factory: some factories build a fresh object per call, others (window,
    // localStorage, leftNode) hand back one shared object, so writes to those persist. check()
    // takes the Reflect answer first and then the site's, both writing 'w'. Objects are compared
    // by their toString tag, because twins are different objects, and the proxies' trap log is
    // part of the answer, so an extra or skipped trap call fails too. site() makes a new function
    // each time, so two sites of one mode share no code object.
    constexpr const char* KindTable = R"js(
var failures = [];
var log = [];
function proxyWithTraps(target) {
  return new Proxy(target, {
    get: function (t, k, r) { if (typeof k === 'string') log.push('get ' + k); return k === 'x' ? 'trapped' : Reflect.get(t, k); },
    set: function (t, k, v, r) { log.push('set ' + k + '=' + v); return Reflect.set(t, k, v); },
    has: function (t, k) { log.push('has ' + String(k)); return k in t; },
  });
}
function nullPrototype(o) { Object.setPrototypeOf(o, null); return o; }
function withX(o, v) { o.x = v; return o; }
function element(name, markup) { var e = document.createElement(name); if (markup) e.innerHTML = markup; return e; }
// The left window and its objects: a removed frame's, kept from before it left.
var frame = document.body.appendChild(document.createElement('iframe'));
var leftWindow = frame.contentWindow, leftDocument = leftWindow.document, leftLocation = leftWindow.location;
var leftNode = leftDocument.createElement('div');
var LeftObject = leftWindow.Object;
frame.remove();
localStorage.setItem('x', 'item');
localStorage.setItem('0', 'zero');
var sessionWithoutPrototype = nullPrototype(sessionStorage);
sessionWithoutPrototype.x = 'session item';
var host = document.body.appendChild(element('div', '<p id=x>p</p><p name=x>q</p><form name=x></form><img name=x>'));
var kinds = [
  ['plain with x', function () { return { x: 1 }; }],
  ['plain without x', function () { return { y: 1 }; }],
  ['null prototype', function () { return Object.create(null); }],
  ['null prototype with 0', function () { var o = Object.create(null); o[0] = 'own'; return o; }],
  ['array', function () { return [1, 2]; }],
  ['typed array with null prototype', function () { return nullPrototype(new Uint8Array(4)); }],
  ['Proxy without traps', function () { return new Proxy({ x: 1, 0: 'p' }, {}); }],
  ['Proxy with traps', function () { return proxyWithTraps({}); }],
  ['window proxy', function () { return window; }],
  ['object with the window as prototype', function () { return Object.create(window); }],
  ["window's named properties", function () { return Object.getPrototypeOf(Window.prototype); }],
  ['location', function () { return location; }],
  ['DOM node', function () { return document.createElement('div'); }],
  ['DOM node with x', function () { return withX(document.createElement('span'), 3); }],
  ['DOM node with null prototype', function () { return nullPrototype(document.createElement('b')); }],
  ['frozen DOM node', function () { return Object.freeze(document.createElement('u')); }],
  ['object with a DOM node as prototype', function () { return Object.create(document.createElement('div')); }],
  ['text node', function () { return document.createTextNode('t'); }],
  ['document', function () { return document; }],
  ['form with a control named x', function () { return element('form', '<input name=x><input name=y>'); }],
  ['form without named controls', function () { return element('form', '<input>'); }],
  ['select', function () { return element('select', '<option>a</option>'); }],
  ['left window', function () { return leftWindow; }],
  ['left location', function () { return leftLocation; }],
  ["left window's document", function () { return leftDocument; }],
  ["left window's node", function () { return leftNode; }],
  ["node made in the left document", function () { return leftDocument.createElement('i'); }],
  ["left window's plain object", function () { return new LeftObject(); }],
  ['static NodeList', function () { return host.querySelectorAll('p'); }],
  ['live NodeList', function () { return host.childNodes; }],
  ['NodeList with null prototype', function () { return nullPrototype(host.querySelectorAll('p')); }],
  ['HTMLCollection', function () { return host.getElementsByTagName('p'); }],
  ['HTMLCollection with null prototype', function () { return nullPrototype(host.getElementsByTagName('p')); }],
  ['empty HTMLCollection with null prototype', function () { return nullPrototype(host.getElementsByTagName('q')); }],
  ['form controls', function () { return element('form', '<input name=x>').elements; }],
  ['document.forms', function () { return document.forms; }],
  ['document.all', function () { return document.all; }],
  ['DOMTokenList', function () { var e = document.createElement('div'); e.className = 'x a'; return e.classList; }],
  ['DOMTokenList with null prototype', function () { return nullPrototype(document.createElement('div').classList); }],
  ['dataset', function () { var e = document.createElement('div'); e.dataset.x = 'd'; return e.dataset; }],
  ['attributes', function () { var e = document.createElement('div'); e.setAttribute('x', 'a'); return e.attributes; }],
  ['Storage', function () { return localStorage; }],
  ['session Storage with null prototype', function () { return sessionWithoutPrototype; }],
  ['object with Storage as prototype', function () { return Object.create(localStorage); }],
  ['CSSStyleDeclaration', function () { return document.createElement('div').style; }],
  ['CSSStyleDeclaration with null prototype', function () { return nullPrototype(document.createElement('div').style); }],
  ['DOMRectList', function () { return host.getClientRects(); }],
  ['Event', function () { return new Event('e'); }],
  ['Event with null prototype', function () { return nullPrototype(new Event('e')); }],
  ['Proxy of a DOM node', function () { return new Proxy(document.createElement('div'), {}); }],
  ['Proxy with traps of a DOM node', function () { return proxyWithTraps(document.createElement('div')); }],
  ['Proxy of Storage', function () { return new Proxy(localStorage, {}); }],
  ['Proxy of the window', function () { return new Proxy(window, {}); }],
  ['Proxy of a NodeList', function () { return new Proxy(host.querySelectorAll('p'), {}); }],
];

function describe(value) {
  if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return String(value);
  return Object.prototype.toString.call(value);
}
function attempt(f) {
  log = [];
  var result;
  try { result = describe(f()); } catch (e) { result = 'throws ' + (e && e.name); }
  return result + (log.length ? ' [' + log.join(';') + ']' : '');
}
// What each access does, done through Reflect (which no cache serves) on a twin.
function reading(key) { return function (o) { return attempt(function () { return Reflect.get(o, key); }); }; }
function writing(key, strict) {
  return function (o, v) {
    return attempt(function () { if (!Reflect.set(o, key, v) && strict) throw new TypeError(); }) + ' then ' + reading(key)(o);
  };
}
function having(key) { return function (o) { return attempt(function () { return Reflect.has(o, key); }); }; }
// Each mode: its name, the site's body, the key it is run with, the answer by Reflect, and the
// key read back after the site has run (for writes).
var modes = [
  ['named read', 'return o.x;', 'x', reading('x')],
  ['keyed read', 'return o[k];', 'x', reading('x')],
  ['index read', 'return o[k];', '0', reading('0')],
  ['literal index read', 'return o[0];', '0', reading('0')],
  ['named write', 'o.x = v;', 'x', writing('x'), 'x'],
  ['keyed write', 'o[k] = v;', 'x', writing('x'), 'x'],
  ['index write', 'o[k] = v;', '0', writing('0'), '0'],
  ['strict named write', '"use strict"; o.x = v;', 'x', writing('x', true), 'x'],
  ['named in', 'return "x" in o;', 'x', having('x')],
  ['keyed in', 'return k in o;', 'x', having('x')],
  ['index in', 'return k in o;', '0', having('0')],
];
function site(mode) { return new Function('o', 'k', 'v', mode[1]); }
function run(mode, f, o, v) {
  var result = attempt(function () { return f(o, mode[2], v); });
  return mode[4] ? result + ' then ' + reading(mode[4])(o) : result;
}
function check(label, mode, f, b) {
  var want = mode[3](b[1](), 'w');
  var got = run(mode, f, b[1](), 'w');
  if (got !== want) failures.push(mode[0] + ' of ' + b[0] + ' ' + label + ': ' + got + ' (want ' + want + ')');
}
var primings = [1, 2, 10];
// Every kind at sites that first saw the kind a.
function fromKind(a) {
  kinds.forEach(function (b) {
    modes.forEach(function (mode) {
      primings.forEach(function (times) {
        var one = site(mode), other = site(mode);
        for (var i = 0; i < times; i++) run(mode, one, a[1](), 'v' + i);
        check('at a site run ' + times + ' times on ' + a[0], mode, one, b);
        if (times === 10) check('at another site after ' + a[0], mode, other, b);
      });
    });
  });
}
// Megamorphic: one site has seen every kind, twice, before each kind again.
function everyKind() {
  modes.forEach(function (mode) {
    var every = site(mode);
    for (var round = 0; round < 2; round++)
      kinds.forEach(function (a) { run(mode, every, a[1](), 'r' + round); });
    kinds.forEach(function (b) { check('at a site that saw every kind', mode, every, b); });
  });
}
)js";

    // The page keeps a pointer to the storage shed, so the shed is a member of the fixture and
    // stays alive through the whole test body. The table needs working storage: it sets two items
    // in localStorage and one in sessionStorage while it builds the kinds.
    class PageObjectCacheTest : public BindingFixture
    {
    protected:
        // The order matters: the base prepares the page that the next statements use, and the
        // address and the shed are in place before the document is loaded and before a script asks
        // for localStorage.
        void SetUp() override
        {
            BindingFixture::SetUp();
            // Web Storage is kept per origin, so the page gets an address with a host; a document
            // with an opaque origin would get a SecurityError from localStorage instead of a
            // Storage object.
            page->SetURL("https://a.test/page.html");
            page->localStorageShed = &local;
            // The table appends its iframe and its host div to document.body, so a parsed document
            // has to be there before the table is evaluated.
            Load("<p>page</p>");
        }

        browser::storage::StorageShed local;
    };

    // With the table's 54 kinds and 11 modes, one call of fromKind makes 54 * 11 * 4 = 2376
    // checks: one at the primed site for each of the three primings, and one more at an unprimed
    // site after ten runs. The test repeats that for each kind as the first one seen, then runs
    // the megamorphic round. Mismatches are gathered in the script's failures array and compared
    // once at the end, so that one wrong pair does not hide the others.
    TEST_F(PageObjectCacheTest, NoRecordAnswersForAnotherKind)
    {
        // This has to come first: the calls below read kinds, failures, fromKind and everyKind as
        // globals of the page. It also does the one-time work that the factories rely on, such as
        // removing the iframe whose window, document and node are kept, and taking the prototype
        // from sessionStorage.
        Evaluate(KindTable);
        // One kind's sites at a time: each run stays well inside the page's script time limit.
        const int count = std::stoi(Run("kinds.length"));
        // The bound comes from the script itself, so a kind added to the table is covered without
        // a change here.
        for (int a = 0; a < count; ++a)
        {
            // For a = 3 the text is "fromKind(kinds[3])". It is held in a named string because the
            // pointer that c_str() gives is valid only while the string lives.
            const std::string source = "fromKind(kinds[" + std::to_string(a) + "])";
            Evaluate(source.c_str());
        }
        // This fits in one evaluation because the work grows with the number of kinds and not with
        // its square: each of the 11 modes makes 2 * 54 runs that feed the site and then 54
        // checks, 1782 in all.
        Evaluate("everyKind()");
        // With no failures the join of an empty array is the empty string, which is the expected
        // value. Otherwise the first 40 entries are shown and the total is added when there are
        // more, which keeps the message readable when one bad record spoils many pairs. The
        // doubled backslash lets the script, not C++, turn the escape into a line break.
        EXPECT_EQ(Run("failures.slice(0, 40).join('\\n') + (failures.length > 40 ? '\\n... ' + failures.length + "
                      "' in all' : '')"),
                  "");
    }
}
}
