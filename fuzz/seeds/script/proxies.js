var log = [];
var handler = { get(t, k, r) { log.push(k); return Reflect.get(t, k, r); }, has(t, k) { return k in t; },
  ownKeys(t) { return Reflect.ownKeys(t); }, getPrototypeOf() { return null; }, deleteProperty(t, k) { return delete t[k]; } };
var p = new Proxy({ a: 1 }, handler);
function r(o) { return o.a; }
for (var i = 0; i < 15; i++) { r(p); r({ a: 2 }); 'a' in p; }
Object.keys(p); delete p.a; r(p); var q = Object.create(p); q.a; q.b = 1;
var revocable = Proxy.revocable({}, {}); revocable.revoke(); try { revocable.proxy.x; } catch (e) {}
[].concat(new Proxy([1, 2], handler)); Array.prototype.reverse.call(new Proxy([1, , 3], handler));
