Promise.resolve().then(function () { print("Test262:AsyncTestComplete"); });
