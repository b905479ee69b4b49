// META: global=dedicatedworker
test(() => {}, "a window test runs in the window whatever global= says");
