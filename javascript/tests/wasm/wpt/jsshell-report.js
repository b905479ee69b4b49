// Prints every subtest's result and the harness's final status as lines that
// tools/run-wpt-jsapi reads: "WPT-RESULT<TAB>status<TAB>name<TAB>message" and
// "WPT-DONE<TAB>harness status<TAB>message". Runs after testharness.js.
(function () {
  var names = ["PASS", "FAIL", "TIMEOUT", "NOTRUN", "PRECONDITION_FAILED"];
  function line(text) { return String(text === undefined || text === null ? "" : text).replace(/\s+/g, " "); }
  add_result_callback(function (test) {
    print("WPT-RESULT\t" + (names[test.status] || "FAIL") + "\t" + line(test.name) + "\t" + line(test.message));
  });
  add_completion_callback(function (tests, status) {
    print("WPT-DONE\t" + status.status + "\t" + line(status.message));
  });
})();
