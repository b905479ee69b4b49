var a = { x: 1 }, b = { x: 2, y: 3 }, c = Object.create(null);
function read(o) { return o.x + ':' + o.y; }
var o = Object.create(a);
for (var i = 0; i < 30; i++) {
  read(o);
  Object.setPrototypeOf(o, i % 3 === 0 ? b : i % 3 === 1 ? c : a);
  if (i === 10) o.__proto__ = null;
  if (i === 20) Reflect.setPrototypeOf(o, Array.prototype);
}
class A { m() { return 1; } } class B extends A { m() { return super.m() + 1; } }
var x = new B(); x.m(); Object.setPrototypeOf(B.prototype, null); try { x.m(); } catch (e) {}
