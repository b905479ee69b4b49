// Numeric loops over typed arrays: the spectral norm of an infinite matrix by power iteration.
function a(i, j) {
    return 1 / ((i + j) * (i + j + 1) / 2 + i + 1);
}

function multiplyAv(n, v, out) {
    for (var i = 0; i < n; i++) {
        var sum = 0;
        for (var j = 0; j < n; j++)
            sum += a(i, j) * v[j];
        out[i] = sum;
    }
}

function multiplyAtv(n, v, out) {
    for (var i = 0; i < n; i++) {
        var sum = 0;
        for (var j = 0; j < n; j++)
            sum += a(j, i) * v[j];
        out[i] = sum;
    }
}

function multiplyAtAv(n, v, out, scratch) {
    multiplyAv(n, v, scratch);
    multiplyAtv(n, scratch, out);
}

// Engines without typed arrays (mujs) get plain arrays.
function vector(n, value) {
    var v = typeof Float64Array === "function" ? new Float64Array(n) : [];
    for (var i = 0; i < n; i++)
        v[i] = value;
    return v;
}

var n = benchQuick ? 40 : 250;
var u = vector(n, 1), v = vector(n, 0), scratch = vector(n, 0);
for (var round = 0; round < 10; round++) {
    multiplyAtAv(n, u, v, scratch);
    multiplyAtAv(n, v, u, scratch);
}
var vBv = 0, vv = 0;
for (var k = 0; k < n; k++) {
    vBv += u[k] * v[k];
    vv += v[k] * v[k];
}
print(Math.sqrt(vBv / vv).toFixed(9));
