// The test ends while its agent matches a pattern that backtracks for ages.
$262.agent.start(`
  $262.agent.report("matching");
  /(a+)+$/.test("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab");
`);
while ($262.agent.getReport() === null) ;
