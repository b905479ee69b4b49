// The "webaudio" benchmark's pages (after common.js): offline rendering timed by the page itself,
// the same script in ours, in headless Chromium and under Node 20 with node-web-audio-api.
// benchWebAudioPage picks the page: 'graphs' renders graphs of 10, 100 and 1000 nodes (groups of
// five: a looping buffer source, a gain with a ramp, a stereo panner, a gain with a value curve,
// and a bus gain every group feeds), 'mix' is 60 s at 48 kHz stereo of 64 buffer sources through
// gains and panners with ramps and curves into a compressor, 'decode' times decodeAudioData of the
// files of benchWebAudioFiles ([name, file, rate] each). benchQuick shortens the renders.
var benchWebAudioRate = 48000;

function benchWebAudioNoise(context, seconds, seed) {
    var frames = Math.round(seconds * benchWebAudioRate);
    var buffer = context.createBuffer(2, frames, benchWebAudioRate);
    var state = seed >>> 0 || 1;
    for (var c = 0; c < 2; ++c) {
        var data = buffer.getChannelData(c);
        for (var i = 0; i < frames; ++i) {
            state ^= state << 13; state >>>= 0;
            state ^= state >>> 17;
            state ^= state << 5; state >>>= 0;
            // A tone with a little noise, so the samples are not all alike.
            data[i] = 0.5 * Math.sin(i * (0.01 + 0.002 * (seed % 7)) + c) + (state / 4294967296 - 0.5) * 0.05;
        }
    }
    return buffer;
}

function benchWebAudioCurve(length, phase) {
    var curve = new Float32Array(length);
    for (var i = 0; i < length; ++i)
        curve[i] = 0.5 + 0.4 * Math.sin(phase + i * 6.283 / length);
    return curve;
}

// Groups of five nodes feeding a bus gain (the bus is one of the nodes).
function benchWebAudioGraph(nodes, seconds) {
    var context = new OfflineAudioContext(2, Math.round(seconds * benchWebAudioRate), benchWebAudioRate);
    var bus = context.createGain();
    bus.gain.value = 1 / Math.max(1, nodes / 5);
    bus.connect(context.destination);
    var buffer = benchWebAudioNoise(context, 0.5, 11);
    for (var g = 0; g * 5 + 1 < nodes; ++g) {
        var source = context.createBufferSource();
        source.buffer = buffer;
        source.loop = true;
        source.playbackRate.value = 1 + (g % 5) * 0.01;
        var fade = context.createGain();
        fade.gain.setValueAtTime(0, 0);
        fade.gain.linearRampToValueAtTime(1, seconds / 2);
        var pan = context.createStereoPanner();
        pan.pan.value = (g % 9) / 4 - 1;
        var shape = context.createGain();
        shape.gain.setValueCurveAtTime(benchWebAudioCurve(64, g), 0, seconds);
        source.connect(fade);
        fade.connect(pan);
        pan.connect(shape);
        shape.connect(bus);
        source.start(0);
    }
    return context;
}

// 64 sources through gains and panners with ramps and curves into a compressor.
function benchWebAudioMix(seconds) {
    var context = new OfflineAudioContext(2, Math.round(seconds * benchWebAudioRate), benchWebAudioRate);
    var compressor = context.createDynamicsCompressor();
    compressor.threshold.value = -18;
    compressor.ratio.value = 6;
    compressor.connect(context.destination);
    var buffers = [];
    for (var b = 0; b < 8; ++b)
        buffers.push(benchWebAudioNoise(context, 2 + b * 0.25, 100 + b));
    for (var i = 0; i < 64; ++i) {
        var source = context.createBufferSource();
        source.buffer = buffers[i % 8];
        source.loop = true;
        var gain = context.createGain();
        gain.gain.setValueAtTime(0.05, 0);
        gain.gain.linearRampToValueAtTime(0.2, seconds / 3);
        gain.gain.exponentialRampToValueAtTime(0.02, seconds);
        var pan = context.createStereoPanner();
        pan.pan.setValueCurveAtTime(benchWebAudioCurve(128, i).map(function (v) { return v * 2 - 1; }),
                                    (i % 4) * 0.1, seconds - 0.5);
        source.connect(gain);
        gain.connect(pan);
        pan.connect(compressor);
        source.start((i % 16) * 0.05);
    }
    return context;
}

function benchWebAudioRender(name, make, next) {
    var context = make();
    var start = benchNow();
    context.startRendering().then(function (rendered) {
        benchReport(name, benchNow() - start);
        // A sample of the output, so that no engine can leave the work undone.
        var peak = 0, data = rendered.getChannelData(0);
        for (var i = 0; i < data.length; i += 997)
            peak = Math.max(peak, Math.abs(data[i]));
        if (!(peak > 0))
            benchReport(name + '-silent', 0);
        next();
    }, function (error) {
        console.log('bench-error ' + name + ': ' + error);
        benchReport(name + '-failed', 0);
        next();
    });
}

// decodeAudioData of a file fetched from the page's origin, into a context at the file's rate, so
// that no resampling is timed; the fetch is not timed either.
function benchWebAudioDecode(name, file, rate, next) {
    function failed(error) {
        console.log('bench-error ' + name + ': ' + error);
        benchReport(name + '-failed', 0);
        next();
    }
    fetch(file).then(function (response) { return response.arrayBuffer(); }).then(function (bytes) {
        var context = new OfflineAudioContext(2, 1, rate);
        var start = benchNow();
        return context.decodeAudioData(bytes).then(function (decoded) {
            benchReport(name, benchNow() - start);
            if (!(decoded.length > 0))
                benchReport(name + '-empty', 0);
            next();
        });
    }).catch(failed);
}

function benchWebAudioRun() {
    var page = typeof benchWebAudioPage === 'string' ? benchWebAudioPage : 'graphs';
    var steps = [];
    if (page === 'graphs') {
        var seconds = benchQuick ? 1 : 4;
        [10, 100, 1000].forEach(function (nodes) {
            steps.push(function (next) {
                benchWebAudioRender('nodes-' + nodes, function () { return benchWebAudioGraph(nodes, seconds); }, next);
            });
        });
    } else if (page === 'decode') {
        // [name, file, rate] each, from the benchmark's prelude.
        benchWebAudioFiles.forEach(function (entry) {
            steps.push(function (next) { benchWebAudioDecode(entry[0], entry[1], entry[2], next); });
        });
    } else {
        steps.push(function (next) {
            benchWebAudioRender('mix', function () { return benchWebAudioMix(benchQuick ? 10 : 60); }, next);
        });
    }
    var at = 0;
    function next() {
        if (at < steps.length)
            steps[at++](next);
        else
            benchDone();
    }
    next();
}

benchWebAudioRun();
