var things = [new Date(0), /a/g, new Error('e'), Promise.resolve(1), new ArrayBuffer(8), new DataView(new ArrayBuffer(4)),
  Object(1), Object('s'), Object(Symbol()), new WeakMap(), new WeakRef({}), arguments, function* () {}(), new Int32Array(3)];
for (var t of things) { Object.setPrototypeOf(t, null); for (var i = 0; i < 3; i++) { t.x; t.length; t.size; t.constructor; } }
for (var t of things) { try { String(t); } catch (e) {} try { t + 1; } catch (e) {} Object.prototype.toString.call(t); }
