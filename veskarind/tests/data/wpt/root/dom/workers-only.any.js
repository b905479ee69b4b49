// META: global=dedicatedworker,sharedworker
test(() => {}, "no window");
