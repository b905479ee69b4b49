// The script keeps what it took and meets the limit uncaught: the report still names the error.
var kept = [];
for (;;) kept.push(function () {});
