// An agent wakes the main agent's asynchronous wait; timers run in due order.
var i32a = new Int32Array(new SharedArrayBuffer(8));
var log = [];
setTimeout(function () {
  log.push("late");
  print(log.join() === "soon,ok,late" ? "Test262:AsyncTestComplete" : "Test262:AsyncTestFailure:" + log);
}, 500);
setTimeout(function () { log.push("soon"); }, 0);
Atomics.waitAsync(i32a, 0, 0).value.then(function (result) { log.push(result); });
$262.agent.start(`
  $262.agent.receiveBroadcast(function (sab) {
    while (Atomics.notify(new Int32Array(sab), 0) === 0) ;
  });
`);
$262.agent.broadcast(i32a.buffer);
