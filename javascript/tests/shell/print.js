print("h\u00e9llo", 1 + 2);
Promise.resolve(5).then(function (v) { print("job", v); });
print("end of script");
