// The same deep work in every context a script runs in: each line after the
// context's name must read the same.
function outcome(work) {
  try {
    return String(work());
  } catch (e) {
    return e.name + ": " + e.message;
  }
}
function depthOf(value) {
  let depth = 0;
  while (typeof value === "object" && value !== null) {
    value = Array.isArray(value) ? value[0] : value.a;
    depth++;
  }
  return depth;
}
const arrays = n => "[".repeat(n) + "]".repeat(n);
const objects = n => '{"a":'.repeat(n) + "1" + "}".repeat(n);
const nested = n => { let value = []; for (let i = 1; i < n; i++) value = [value]; return value; };
const holding = n => { let value = [1]; for (let i = 1; i < n; i++) value = [value]; return value; };
// Functions made here and first compiled where they are first called, one
// for each context: their bodies nest deep.
const contexts = ["top level", "in eval", "in a generator", "in a reaction", "after await", "in a timer"];
const deepFunctions = {};
for (const context of contexts)
  deepFunctions[context] = Function("return " + arrays(1900));
let current;
const cases = [
  () => depthOf(JSON.parse(objects(5000))),
  () => depthOf(JSON.parse(arrays(5000))),
  () => depthOf(JSON.parse(objects(100000))),
  () => depthOf(JSON.parse(arrays(100000))),
  () => depthOf(JSON.parse(arrays(1000000))),
  () => depthOf(JSON.parse(arrays(100000), (key, value) => value)),
  () => JSON.parse(arrays(100000) + "x"),
  () => JSON.stringify(nested(100000)).length,
  // Native recursion through calls and within a built-in.
  () => String(holding(4000)),
  () => holding(20000).flat(Infinity).length,
  () => { let proxy = {v: 1}; for (let i = 0; i < 20000; i++) proxy = new Proxy(proxy, {}); return proxy.v; },
  () => depthOf(eval(arrays(1900))),
  () => eval(arrays(2100)),
  () => eval("[".repeat(1000000)),
  () => depthOf((0, eval)(arrays(1900))),
  () => depthOf(Function("return " + arrays(1900))()),
  () => depthOf(deepFunctions[current]()),
  // Native recursion through a chain of bound functions, called and constructed.
  () => { let f = () => 1; for (let i = 0; i < 10000; i++) f = f.bind(null); return f(); },
  () => { let C = function () { this.x = 1; }; for (let i = 0; i < 10000; i++) C = C.bind(null); return new C().x; },
  // Recursion through generator and async bodies meets the stack limit, no shallower than
  // Node 20's on its main thread (9,660 awaiting calls; 1,300 here before), and legitimate
  // delegation 6,000 deep (Node: 5,023) runs to its end.
  () => { function* inf() { yield* inf(); } try { inf().next(); } catch (e) { return e.name + ": " + e.message; } },
  () => { let depth = 0; async function inf() { depth++; await inf(); } inf(); return depth > 9660 && depth < 30000; },
  () => { function* down(n) { if (n) yield* down(n - 1); else yield "bottom"; } return down(6000).next().value; },
];
function report(context) {
  current = context;
  print(context + ": " + cases.map(outcome).join(" | "));
}
report("top level");
eval('report("in eval")');
Promise.resolve().then(() => report("in a reaction"));
(async () => { await null; report("after await"); })();
(function* () { report("in a generator"); })().next();
setTimeout(() => report("in a timer"), 0);
