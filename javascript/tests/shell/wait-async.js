// An agent wakes the main agent's asynchronous wait; timers run in due order.
// The check waits for the notification, however long a loaded machine takes
// to start the agent, and runs after both timers.
var i32a = new Int32Array(new SharedArrayBuffer(8));
var log = [];
setTimeout(function () { log.push("later"); }, 50);
setTimeout(function () { log.push("soon"); }, 0);
Atomics.waitAsync(i32a, 0, 0).value.then(function (result) {
  log.push(result);
  setTimeout(function () {
    var timers = log.filter(function (entry) { return entry !== "ok"; }).join();
    print(timers === "soon,later" && result === "ok" ? "Test262:AsyncTestComplete" : "Test262:AsyncTestFailure:" + log);
  }, 60);
});
$262.agent.start(`
  $262.agent.receiveBroadcast(function (sab) {
    while (Atomics.notify(new Int32Array(sab), 0) === 0) ;
  });
`);
$262.agent.broadcast(i32a.buffer);
