// Run with a 64 MiB limit: class instances in cycles that filled most of the limit and were
// dropped make room for a large block (an ArrayBuffer's bytes, a WebAssembly memory's growth, a
// built string), on the main agent and on an agent's own thread.
var work = `
  class Pair { constructor() { this.other = {back: this}; } }
  function fill() { var keep = []; for (var i = 0; i < 220000; i++) keep.push(new Pair()); }
  var blocks = [
    () => new Uint8Array(24 << 20).length,
    () => new WebAssembly.Memory({initial: 1, maximum: 400}).grow(383),
    () => 'ab'.repeat(2 << 20).replaceAll('a', 'aaaa').length,
  ];
  var outcomes = [];
  for (var i = 0; i < blocks.length; i++) {
    fill();
    try { outcomes.push(blocks[i]()); } catch (e) { outcomes.push(e.name); }
  }
`;
$262.agent.start(`
  $262.agent.receiveBroadcast(function () {
    ${work}
    $262.agent.report("agent: " + outcomes.join(" "));
    $262.agent.leaving();
  });
`);
$262.agent.broadcast(new SharedArrayBuffer(4));
var report;
while ((report = $262.agent.getReport()) === null)
  $262.agent.sleep(1);
print(report);
eval(work);
print("main: " + outcomes.join(" "));
