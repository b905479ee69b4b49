// The canvas and WebGL bindings: 10^6 fillRect(1 x 1), fillText and drawImage calls on a 2D
// context, putImageData, toDataURL and toBlob of a 1920 x 1080 canvas, and 10^6 uniform4f and 10^4 getError
// calls on a WebGL context. Each loop ends with a read of the pixels, so that a context that
// defers its drawing pays for it inside the figure. The loops run in slices of 10^5 calls, one task
// each (a browser stops a script that runs too long), and a figure is the sum of its slices.
(function () {
    var quick = benchQuick;
    var calls = quick ? 100000 : 1000000;
    var slice = 100000;
    var steps = [];

    // Runs body(i) for i in [0, count) in slices, one task each; then finish() in the last slice.
    function timed(name, count, body, finish) {
        steps.push(function (next) {
            var total = 0, at = 0;
            function run() {
                var start = benchNow();
                var end = Math.min(count, at + slice);
                for (var i = at; i < end; ++i)
                    body(i);
                at = end;
                if (at === count && finish)
                    finish();
                total += benchNow() - start;
                if (at < count)
                    setTimeout(run, 0);
                else {
                    benchReport(name, total);
                    setTimeout(next, 0);
                }
            }
            run();
        });
    }

    var canvas = document.createElement('canvas');
    canvas.width = 256;
    canvas.height = 256;
    document.body.appendChild(canvas);
    var x = canvas.getContext('2d');
    function settle(context) { return function () { return context.getImageData(0, 0, 1, 1).data[0]; }; }

    timed('fillRect-1x1', calls, function (i) { x.fillRect(i & 255, (i >> 8) & 255, 1, 1); }, settle(x));
    steps.push(function (next) { x.font = '12px sans-serif'; next(); });
    timed('fillText', calls, function (i) { x.fillText('Text', i & 127, 16 + ((i >> 7) & 127)); }, settle(x));

    var picture = document.createElement('canvas');
    picture.width = 16;
    picture.height = 16;
    var px = picture.getContext('2d');
    px.fillStyle = 'rgba(200, 40, 40, 0.75)';
    px.fillRect(0, 0, 16, 16);
    timed('drawImage', calls, function (i) { x.drawImage(picture, i & 239, (i >> 8) & 239); }, settle(x));

    var big = document.createElement('canvas');
    big.width = 1920;
    big.height = 1080;
    var bx = big.getContext('2d');
    var frame = new ImageData(1920, 1080);
    for (var i = 0; i < frame.data.length; i += 4) {
        frame.data[i] = i & 255;
        frame.data[i + 1] = (i >> 8) & 255;
        frame.data[i + 2] = 128;
        frame.data[i + 3] = 255;
    }
    timed('putImageData-1080p', quick ? 10 : 100, function () { bx.putImageData(frame, 0, 0); }, settle(bx));
    var length = 0, exports = quick ? 2 : 10;
    timed('toDataURL-1080p', exports, function () { length += big.toDataURL().length; }, function () {
        if (length < exports * 1000)
            benchReport('toDataURL-too-short', length);
    });
    // The same canvas through toBlob: each export is timed from the call until the blob's bytes are read.
    steps.push(function (next) {
        var total = 0, done = 0, bytes = 0;
        function one() {
            var start = benchNow();
            big.toBlob(function (blob) {
                blob.arrayBuffer().then(function (buffer) {
                    total += benchNow() - start;
                    bytes += buffer.byteLength;
                    if (++done < exports) {
                        setTimeout(one, 0);
                        return;
                    }
                    if (bytes < exports * 1000)
                        benchReport('toBlob-too-short', bytes);
                    benchReport('toBlob-1080p', total);
                    setTimeout(next, 0);
                });
            });
        }
        one();
    });

    var glCanvas = document.createElement('canvas');
    glCanvas.width = 64;
    glCanvas.height = 64;
    var gl = glCanvas.getContext('webgl');
    if (gl) {
        var vs = gl.createShader(gl.VERTEX_SHADER);
        gl.shaderSource(vs, 'attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }');
        gl.compileShader(vs);
        var fs = gl.createShader(gl.FRAGMENT_SHADER);
        gl.shaderSource(fs, 'precision mediump float; uniform vec4 c; void main() { gl_FragColor = c; }');
        gl.compileShader(fs);
        var program = gl.createProgram();
        gl.attachShader(program, vs);
        gl.attachShader(program, fs);
        gl.linkProgram(program);
        gl.useProgram(program);
        var where = gl.getUniformLocation(program, 'c');
        timed('uniform4f', calls, function (i) { gl.uniform4f(where, (i & 255) / 255, 0.5, 0.25, 1); },
              function () { gl.finish(); });
        var errors = 0;
        // A hundredth of the calls: Chromium's getError waits for its GPU process each time (10^6 took it 179 s).
        timed('getError', calls / 100, function () { errors += gl.getError(); }, function () {
            if (errors !== 0)
                benchReport('gl-errors', errors);
        });
    } else
        benchReport('no-webgl', 0);

    var step = 0;
    function next() {
        if (step < steps.length)
            steps[step++](next);
        else
            benchDone();
    }
    next();
})();
