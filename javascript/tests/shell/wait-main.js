print(Atomics.wait(new Int32Array(new SharedArrayBuffer(8)), 0, 0, 1));
