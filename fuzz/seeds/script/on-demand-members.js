var f = Array.prototype.map; f.size = 1; Reflect.ownKeys(f);
var a = (x) => x; a.size = 1; Reflect.ownKeys(a); Object.getOwnPropertyNames(a); JSON.stringify(Object.keys(a));
function d() {} d.q = 1; for (var k in d) k; ({ ...d }); d.name; d.length; d.prototype; Reflect.ownKeys(d);
class C { static s() {} #p = 1; m() {} } Reflect.ownKeys(C); Object.create(C).name; Object.create(Math).max(1, 2);
'max' in Object.create(Math); Reflect.get(Math, 'min', {}); Object.getOwnPropertyDescriptor(JSON, 'parse');
with (Object.create(Math)) { max(abs(-1), 2); }
delete Math.max; Math.max; Object.freeze(Reflect); Reflect.ownKeys(Reflect);
