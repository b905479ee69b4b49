var V = { m: 1 };
var makers = [function () { function d(a, b) {} return d; }, function () { return new Function('a', 'return a'); },
  function () { return function* g() {}; }, function () { return async function* h() {}; },
  function () { return class K {}; }, function () { return (a) => a; }, function () { return ({ m(a) {} }).m; }];
var ops = [function (f, k) { f[k] = V; }, function (f, k) { 'use strict'; f[k] = V; },
  function (f, k) { Object.preventExtensions(f); f[k] = V; }, function (f, k) { Object.defineProperty(f, k, { value: V }); },
  function (f, k) { delete f[k]; }, function (f, k) { Object.freeze(f); }, function (f, k) { Object.seal(f); },
  function (f, k) { return Object.getOwnPropertyDescriptors(f)[k]; }, function (f, k) { return f.hasOwnProperty(k) && k in f; },
  function (f, k) { return Object.keys(f).concat(Reflect.ownKeys(f)); }, function (f, k) { for (var x in f) x; },
  function (f, k) { return Object.assign({}, f); }, function (f, k) { var s = {}; s[k] = V; Object.assign(f, s); },
  function (f, k) { return { ...f }; }, function (f, k) { return JSON.stringify({ ...f }); },
  function (f, k) { var t = function () {}; Object.assign(t, f); return t.prototype; }];
makers.forEach(function (make) {
  ['prototype', 'length', 'name'].forEach(function (k) {
    ops.forEach(function (op) {
      [0, 1].forEach(function (readFirst) {
        var f = make(); if (readFirst) void f[k];
        try { op(f, k); } catch (e) {}
        Object.getOwnPropertyDescriptor(f, k); f.prototype; f.name; f.length; Object.keys(f);
      });
    });
  });
});
function C() {} C.prototype = { m: 1 }; delete C.prototype; Object.keys(C);
function E() {} E.prototype = { e: 1 }; E.s = 1; function F() {} Object.assign(F, E); F.prototype;
