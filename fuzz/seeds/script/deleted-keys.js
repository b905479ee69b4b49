var o = {};
for (var i = 0; i < 40; i++) o['k' + i] = i;
for (var i = 0; i < 40; i += 3) delete o['k' + i];
function r(p) { return p.k1 + p.k2 + p.k39; }
for (var j = 0; j < 20; j++) { r(o); delete o.k1; o.k1 = j; }
Object.keys(o).join(); JSON.stringify(o); for (var k in o) o[k]; ({ ...o });
delete o.k39; r(o); Object.defineProperty(o, 'k2', { get() { return 5; } }); r(o);
