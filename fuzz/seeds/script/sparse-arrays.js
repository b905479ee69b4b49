var a = []; a[100000] = 1; a.length = 4294967295;
a.indexOf(1); a.lastIndexOf(1); a.includes(2); a.at(-1); a.slice(-3);
var b = [1, , 3]; b.reverse(); b.sort(); b.pop(); Object.defineProperty(b, 'length', { writable: false });
try { b.pop(); } catch (e) {} try { b.push(1); } catch (e) {} b.flat(); b.join();
var c = Array.from({ length: 5 }, (v, i) => i); c.splice(1, 2, 'a'); c.copyWithin(0, 2); c.fill(0, 1);
