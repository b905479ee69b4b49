var o = Object.create(null); o.a = 1; o.b = [1, { c: 2 }];
JSON.stringify(o); JSON.parse(JSON.stringify(o), function (k, v) { return v; });
({ ...o }); Object.assign(Object.create(null), o); Object.entries(o); Object.fromEntries([['x', 1]]);
var f = function named() {}; f.extra = 1; JSON.stringify(f); ({ ...f }); Object.keys(f);
structuredCloneMissing: { break structuredCloneMissing; }
