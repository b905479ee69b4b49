var n = 0;
var o = { get x() { return ++n; }, set x(v) { n = v; } };
function g(p) { return p.x; }
for (var i = 0; i < 20; i++) { g(o); o.x = i; }
Object.defineProperty(o, 'x', { value: 7, writable: false });
g(o); o.x = 1; g(Object.create(o)); Object.create(o).x = 3;
var d = Object.getOwnPropertyDescriptor(Map.prototype, 'size'); d.get.call(new Map([[1, 2]]));
try { d.get.call(Object.create(null)); } catch (e) {}
var s = new Set([1]); for (var i = 0; i < 10; i++) s.size; Object.setPrototypeOf(s, null); s.size;
