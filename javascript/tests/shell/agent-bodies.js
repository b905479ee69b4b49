// Generator bodies in agents, each on its thread's own stack limit: recursion through bodies
// meets it, deeper than 2,445 bodies (a worker's depth in the peer browser; 610 to 700 here
// before), delegation 4,000 deep runs to its end, a 10,000-link chain of bound functions runs
// inside a body, and Atomics.wait blocks in one. The main agent does the same.
var work = `
  var depth = 0;
  function* inf() { depth++; yield* inf(); }
  var recursion;
  try { inf().next(); recursion = "none"; } catch (e) { recursion = e.name + ": " + e.message; }
  recursion += " | " + (depth > 2445 && depth < 30000);
  function* down(n) { if (n) yield* down(n - 1); else yield "bottom"; }
  try { recursion += " | " + down(4000).next().value; } catch (e) { recursion += " | " + e.message; }
  var f = function () { return 1; };
  for (var i = 0; i < 10000; i++) f = f.bind(null);
  function* bound() { yield f(); }
  function* wait(sab) { yield Atomics.wait(new Int32Array(sab), 0, 0, 10); }
`;
$262.agent.start(`
  $262.agent.receiveBroadcast(function (sab) {
    ${work}
    $262.agent.report(recursion + " | " + bound().next().value + " | " + wait(sab).next().value);
    $262.agent.leaving();
  });
`);
$262.agent.broadcast(new SharedArrayBuffer(4));
var report;
while ((report = $262.agent.getReport()) === null)
  $262.agent.sleep(1);
print(report);
eval(work);
print(recursion + " | " + bound().next().value + " | " + wait(new SharedArrayBuffer(4)).next().value);
