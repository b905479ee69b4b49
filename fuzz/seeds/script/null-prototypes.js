function f(o) { return o.x; }
var kinds = [Object.create(null), Object.setPrototypeOf([], null), Object.setPrototypeOf(new Map(), null),
  Object.freeze(Object.create(null)), Object.setPrototypeOf(function () {}, null), Object.groupBy([], String)];
for (var i = 0; i < 12; i++) for (var o of kinds) { f(o); typeof o.y; o?.z; o.w?.(); `${o.v}`; var { u } = o; }
var m = Object.create(null); m.a = 1; delete m.a; m.a; m.b = 2; Object.setPrototypeOf(m, { c: 3 }); m.c;
