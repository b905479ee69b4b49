var g = globalThis;
function r() { return g.undefinedName; }
for (var i = 0; i < 10; i++) r();
Object.setPrototypeOf(g, null); r(); typeof notDefined; g.Object; Object;
var o = Object.create(g); o.Array; 'Math' in o; o.toString;
var e = new Function('o', 'return o.x'); e(Object.create(null)); e(Object.create(null)); e({ x: 1 });
eval('var v = Object.create(null); v.x; v.x;'); (0, eval)('Object.create(null).y');
