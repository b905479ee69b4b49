var o = { get length() { throw new Error('read'); } }; Array.prototype.concat.call(o, 1);
var log = []; var p = new Proxy([1, 2], { get: function (t, k, r) { log.push(String(k)); return Reflect.get(t, k, r); } });
Array.prototype.concat.call(p, [3]);
var a = [0]; a.length = 2 ** 32 - 2; Array.prototype[1] = 'p';
try { a.concat(['z']).length; a.slice(); a.indexOf('p'); a.lastIndexOf('p'); } finally { delete Array.prototype[1]; }
var big = { length: 2 ** 33, [Symbol.isConcatSpreadable]: true, 0: 'a', 4294967296: 'b', 8589934591: 'c' };
try { [].concat(big); } catch (e) {}
var s = []; s.constructor = { [Symbol.species]: function () { return {}; } }; s.concat(big, 'd');
Array.prototype.indexOf.call(big, 'c'); Array.prototype.lastIndexOf.call(big, 'b'); Object.prototype[5000000000] = 'q';
try { Array.prototype.includes.call(big, 'q'); [].concat(big); } catch (e) {} finally { delete Object.prototype[5000000000]; }
try { [].concat({ length: 2 ** 53 - 1, [Symbol.isConcatSpreadable]: true }, 1); } catch (e) {}
