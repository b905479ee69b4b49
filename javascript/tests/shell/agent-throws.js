// The agent fails before it reports; the main agent waits in vain.
$262.agent.start(`throw new RangeError("agent gave up");`);
while ($262.agent.getReport() === null) $262.agent.sleep(1);
