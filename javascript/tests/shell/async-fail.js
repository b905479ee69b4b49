Promise.resolve().then(function () { print("Test262:AsyncTestFailure:Test262Error: late"); });
