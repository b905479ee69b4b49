// Two agents take a broadcast (a buffer and a BigInt), report, wait on the
// buffer and are woken by the main agent.
var i32a = new Int32Array(new SharedArrayBuffer(8));
for (var i = 0; i < 2; i++)
  $262.agent.start(`
    $262.agent.receiveBroadcast(function (sab, value) {
      var i32a = new Int32Array(sab);
      $262.agent.report(typeof value + " " + value);
      Atomics.add(i32a, 1, 1);
      $262.agent.report(Atomics.wait(i32a, 0, 0));
      $262.agent.leaving();
    });
  `);
print($262.agent.getReport());
$262.agent.broadcast(i32a.buffer, -12345678901234567890n);
function nextReport() {
  var report;
  while ((report = $262.agent.getReport()) === null)
    $262.agent.sleep(1);
  return report;
}
print(nextReport(), nextReport());
while (Atomics.load(i32a, 1) !== 2) ;
$262.agent.sleep(100);
print(Atomics.notify(i32a, 0, 1), nextReport());
print(Atomics.notify(i32a, 0), nextReport());
var start = $262.agent.monotonicNow();
$262.agent.sleep(20);
print($262.agent.monotonicNow() - start >= 19);
