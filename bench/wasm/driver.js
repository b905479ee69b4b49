// The script side of the "wasm" benchmark, run by our engine and by Node. A prelude sets wasmMode,
// wasmPath, wasmRounds and wasmRepeats. Prints "result R" and "seconds S" (and "compile S" in "run"):
//   run      compiles the module (new WebAssembly.Module: decode, validate, translate), instantiates it
//            without imports and calls run(wasmRounds) wasmRepeats times: the best call, and R its
//            checksum;
//   compile  compiles the module wasmRepeats times: the best, and R its count of exports;
//   memory   as run, once: for the peak memory of a module that grows its memory.
// veskarind_bench gives our engine benchRead (a file's bytes), benchNow (seconds) and print; JSShell
// has read(path, "binary") and print (its clock is Date.now); Node its own.
var host = typeof benchRead === 'function'
    ? { read: benchRead, now: benchNow, print: print }
    : typeof read === 'function' && typeof print === 'function'
    ? { read: function (path) { return read(path, 'binary'); }, now: function () { return Date.now() / 1000; },
        print: print }
    : (function () {
          var fs = require('fs');
          return {
              read: function (path) { return new Uint8Array(fs.readFileSync(path)); },
              now: function () { return performance.now() / 1000; },
              print: function (line) { console.log(line); },
          };
      })();

(function () {
    // The memory figure is the peak of one run (of bench/wasm/growmemory.c).
    if (wasmMode === 'memory')
        wasmRepeats = 1;
    var bytes = host.read(wasmPath);
    var best = Infinity, module, result;
    if (wasmMode === 'compile') {
        for (var i = 0; i < wasmRepeats; ++i) {
            var begin = host.now();
            module = new WebAssembly.Module(bytes);
            best = Math.min(best, host.now() - begin);
        }
        host.print('result ' + WebAssembly.Module.exports(module).length);
        host.print('seconds ' + best);
        return;
    }
    var compileStart = host.now();
    module = new WebAssembly.Module(bytes);
    var compile = host.now() - compileStart;
    var instance = new WebAssembly.Instance(module, {});
    for (var round = 0; round < wasmRepeats; ++round) {
        var callStart = host.now();
        result = instance.exports.run(wasmRounds) >>> 0;
        best = Math.min(best, host.now() - callStart);
    }
    host.print('result ' + result);
    host.print('compile ' + compile);
    host.print('seconds ' + best);
})();
