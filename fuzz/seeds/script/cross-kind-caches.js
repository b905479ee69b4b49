var t = new Uint8Array(4); Object.setPrototypeOf(t, null); t.x; t.x; t.x = 1;
function nullProto(o) { Object.setPrototypeOf(o, null); return o; }
var kinds = [{ x: 1 }, Object.create(null), Object.freeze({ x: 3 }), [1], t, nullProto(new Float64Array(2)),
  (function () { return arguments; })(1), function f() {}, function () {}.bind(null), class K { static x = 9; },
  new Map(), nullProto(new Set()), new String('ab'), nullProto(new DataView(new ArrayBuffer(8))), new Date(0),
  /r/g, new Error('e'), Promise.resolve(), new WeakRef({}), [].values(), (function* () {})(),
  new Proxy({ x: 1 }, {}), new Proxy({}, { get: function () { return 2; }, set: function () { return true; } }),
  new Proxy(nullProto(new Uint8Array(2)), {}), Proxy.revocable({}, {}), Object.create(new Proxy({ x: 5 }, {}))];
kinds[24].revoke(); kinds[24] = kinds[24].proxy;
function r1(o) { return o.x; } function r2(o) { return o['x']; } function w1(o, v) { o.x = v; }
function w2(o, v) { 'use strict'; o.x = v; } function c1(o) { return typeof o.x; }
var sites = [r1, r2, w1, w2, c1];
for (var round = 0; round < 12; round++)
  kinds.forEach(function (a, i) {
    kinds.forEach(function (b, j) {
      if ((i + j + round) % 3) return;
      sites.forEach(function (s) { try { s(a, round); s(a, round); s(b, round); Reflect.get(b, 'x'); } catch (e) {} });
    });
  });
new Proxy({ x: 1 }, {}).x;
