function cycle() { var target = {}; var p = new Proxy(target, {}); Object.setPrototypeOf(target, p); return p; }
var tries = [function () { return cycle().x; }, function () { cycle().x = 1; }, function () { return 'x' in cycle(); },
  function () { return Reflect.has(cycle(), 'x'); }, function () { with (cycle()) { return typeof absent; } },
  function () { return cycle() instanceof Array; }, function () { return Array.prototype.isPrototypeOf(cycle()); },
  function () { for (var k in cycle()) k; }, function () { return cycle().__lookupGetter__('x'); },
  function () { var p = new Proxy({}, { getPrototypeOf: function () { return p; } }); return p instanceof Object; }];
tries.forEach(function (f) { try { f(); } catch (e) { e instanceof RangeError; } });
var o = {}; for (var i = 0; i < 300; i++) o = new Proxy(Object.create(o), {}); o instanceof Object;
