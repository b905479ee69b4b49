class P { #a = 1; #m() { return this.#a; } static #s = 2; get v() { return this.#m(); } static has(o) { return #a in o; } }
var p = new P(); for (var i = 0; i < 10; i++) p.v; P.has(p); P.has({});
Object.setPrototypeOf(p, null); p.v; p.x; Object.getOwnPropertyNames(p);
class Q extends P { constructor() { super(); this.q = 1; } } new Q().v;
class R extends null { constructor() { return Object.create(R.prototype); } } new R().x;
