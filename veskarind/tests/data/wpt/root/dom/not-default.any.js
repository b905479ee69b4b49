// META: global=default,!window
test(() => {}, "a worker only");
