// A chain of benchDepth bind calls (benchChains of them, called in a generator when there are two),
// then the last link's name read. Prints the name's length and what the calls returned.
function f() { return 1; }
function chain() { var b = f; for (var i = 0; i < benchDepth; i++) b = b.bind(null); return b; }
var chains = [];
for (var c = 0; c < benchChains; c++) chains.push(chain());
var called = 0;
if (benchCall) {
  function* g() { for (var c = 0; c < chains.length; c++) yield chains[c](); }
  for (var v of g()) called += v;
}
print(chains[chains.length - 1].name.length + ' ' + called);
