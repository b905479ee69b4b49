function read(o) { return o.k; }
var objects = [];
for (var i = 0; i < 300; i++) { var o = {}; o['p' + (i % 17)] = i; o.k = i; if (i % 5 === 0) delete o.k; objects.push(o); }
for (var j = 0; j < 4; j++) for (var o of objects) read(o);
var big = {}; for (var i = 0; i < 5000; i++) big['x' + i] = i;
for (var i = 0; i < 5000; i += 2) delete big['x' + i];
Object.keys(big).length; big.x4999; big.x1; Object.assign({}, big);
