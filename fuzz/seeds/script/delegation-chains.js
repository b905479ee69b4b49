function* chain(d, inner) { if (d) return (yield* chain(d - 1, inner)) + d; return yield* inner; }
function* z() { var a = yield 1; try { yield a; } finally { yield 'f'; } return 'z'; }
var g = chain(40, z()); g.next(); g.next(5); g.return(2); g.next();
var links = [z()]; for (var k = 0; k < 8; k++) links.push(chain(1, links[k]));
var head = links[8]; head.next(); links[3].next(); head.next(); try { links[4].throw(1); } catch (e) {}
head.next(); links[2].return(3); head.next();
function* self() { yield 0; try { head.next(); } catch (e) {} yield* links[1]; }
var h = chain(5, self()); for (var v of h) if (v === 'f') break;
var n = 0; function* grow() { yield n++; yield* grow(); }
try { for (var v of grow()) if (n > 3000) break; } catch (e) {}
var shared = z(); function* w() { return yield* shared; }
var a = chain(3, w()), b = chain(3, w()); a.next(); b.next(); shared.next(); a.next(); b.next();
[...chain(20, [1, 2, 3][Symbol.iterator]())]; Array.from(chain(10, z()));
async function* ag() { yield* chain(5, z()); } ag().next();
function* thrower() { yield 1; throw new Error('t'); }
try { for (var v of chain(30, thrower())); } catch (e) { String(e.stack); }
