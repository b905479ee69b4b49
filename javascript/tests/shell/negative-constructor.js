// The thrown object has no "name" of its own or on its prototype: its kind is
// its constructor's name.
function Test262Error(message) { this.message = message; }
throw new Test262Error("expected");
