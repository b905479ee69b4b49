var kinds = [Object.freeze({ a: 1 }), Object.seal({ a: 1 }), Object.preventExtensions({ a: 1 }), Object.freeze([1, 2]),
  Object.freeze(new Uint8Array(2)), Object.freeze(function () {})];
function w(o) { 'use strict'; try { o.a = 2; o.b = 3; } catch (e) { return e.name; } return o.a; }
function w2(o) { o.a += 1; o.b ??= 1; o.c++; return o.a; }
for (var i = 0; i < 12; i++) for (var o of kinds) { w(o); w2(o); o.a; delete o.a; }
