// A stand-in for the suite's harness, for the runner's own tests: setup, add_completion_callback
// and test, as far as the report script and the fixture's pages use them. Each test's body runs at
// once; the harness completes, as the suite's does, in a task after the window's load event, so
// after every script of the page (a task queued when the harness runs can come before the scripts
// after it, which a busy machine fetches later).
(function () {
  "use strict";
  var results = [];
  var callbacks = [];
  self.setup = function () {};
  self.add_completion_callback = function (callback) { callbacks.push(callback); };
  self.test = function (body, name) {
    var result = { name: name, status: 0, message: null };
    try {
      body();
    } catch (e) {
      result.status = 1;
      result.message = String(e);
    }
    results.push(result);
  };
  addEventListener("load", function () {
    setTimeout(function () {
      for (var i = 0; i < callbacks.length; i++)
        callbacks[i](results, { status: 0, message: null });
    }, 0);
  });
})();
