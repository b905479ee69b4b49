// A shared WebAssembly memory broadcast to an agent: its memory.atomic.wait32
// (and wait64, which also answers "not-equal" and "timed-out") blocks until the main agent's Atomics.notify on the memory's buffer wakes
// it, and its memory.atomic.notify wakes the main agent's Atomics.wait.
function str(s) { return [s.length, ...Array.from(s, c => c.charCodeAt(0))]; }
function sec(id, items) { return [id, items.length, ...items]; }
function vec(list) { return [list.length, ...[].concat(...list)]; }
function body(code) { return [code.length + 1, 0, ...code]; }
var bytes = [0, 97, 115, 109, 1, 0, 0, 0].concat(
  sec(1, vec([[0x60, 3, 0x7f, 0x7f, 0x7e, 1, 0x7f], [0x60, 2, 0x7f, 0x7f, 1, 0x7f],
              [0x60, 3, 0x7f, 0x7e, 0x7e, 1, 0x7f]])),
  sec(2, vec([[...str("m"), ...str("mem"), 2, 3, 1, 1]])),
  sec(3, vec([[0], [1], [2]])),
  sec(7, vec([[...str("wait"), 0, 0], [...str("notify"), 0, 1], [...str("wait64"), 0, 2]])),
  sec(10, vec([body([0x20, 0, 0x20, 1, 0x20, 2, 0xfe, 0x01, 2, 0, 0x0b]),
               body([0x20, 0, 0x20, 1, 0xfe, 0x00, 2, 0, 0x0b]),
               body([0x20, 0, 0x20, 1, 0x20, 2, 0xfe, 0x02, 3, 0, 0x0b])])));
var memory = new WebAssembly.Memory({initial: 1, maximum: 1, shared: true});
var i32a = new Int32Array(memory.buffer);
$262.agent.start(`
  $262.agent.receiveBroadcast(function (memory) {
    var exports = new WebAssembly.Instance(new WebAssembly.Module(new Uint8Array([${bytes}])),
                                           {m: {mem: memory}}).exports;
    $262.agent.report("shared " + (memory.buffer instanceof SharedArrayBuffer));
    $262.agent.report("wait " + exports.wait(0, 0, -1n));
    $262.agent.report("wait " + exports.wait(0, 7, -1n));
    $262.agent.report("wait " + exports.wait(0, 0, 1000000n));
    $262.agent.report("wait64 " + exports.wait64(8, 1n, -1n) + " " + exports.wait64(8, 0n, 1000000n));
    while (exports.notify(4, 1) === 0) ;
    $262.agent.leaving();
  });
`);
$262.agent.broadcast(memory);
function nextReport() {
  var report;
  while ((report = $262.agent.getReport()) === null)
    $262.agent.sleep(1);
  return report;
}
print(nextReport());
while (Atomics.notify(i32a, 0, 1) === 0)
  $262.agent.sleep(1);
print(nextReport(), nextReport(), nextReport(), nextReport());
print(Atomics.wait(i32a, 1, 0, 10000));
