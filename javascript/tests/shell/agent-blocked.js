// The test ends while its agent waits without a time-out.
var i32a = new Int32Array(new SharedArrayBuffer(8));
$262.agent.start(`
  $262.agent.receiveBroadcast(function (sab) {
    $262.agent.report("waiting");
    Atomics.wait(new Int32Array(sab), 0, 0);
  });
`);
$262.agent.broadcast(i32a.buffer);
while ($262.agent.getReport() === null) ;
