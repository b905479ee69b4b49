// What the web-platform-tests' server gives a test of the jsshell scope before
// testharness.js: the global under the name the harness uses, and the scope
// queries of the suite's generated wrappers.
var self = globalThis;
var GLOBAL = {
  isWindow: function () { return false; },
  isWorker: function () { return false; },
  isShadowRealm: function () { return false; },
};
