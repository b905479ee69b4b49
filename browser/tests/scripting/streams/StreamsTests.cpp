// The streams of every global: readable streams with their readers, tee and pipes, writable and
// transform streams, the queuing strategies, the encoder, decoder and compression streams, and the
// engine's entry points that make, feed, read and tee body streams.

#include "browser/scripting/streams/StreamsBindings.h"
#include "browser/tests/scripting/support/BindingFixture.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

namespace streams_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using StreamsTest = BindingFixture;

    // One row of a table. What the result means depends on the loop that runs it: Run gives the
    // value of an expression, Thrown the exception that a script raises, and Settled the value
    // that the script leaves in done.
    struct Case
    {
        // Scripts of one table run one after the other in the same page, so they declare their
        // names with var, which may be repeated; a let or const at the top would clash with the
        // row before.
        const char* source;
        // Compared as text, so numbers and booleans appear in their string form, and arrays are
        // joined by the script itself.
        const char* result;
    };

    // Helpers the cases share: read a stream to an array of its chunks, and a bytes-to-text.
    constexpr const char* StreamHelpers =
        "var readAll = async (s) => { const r = s.getReader(), out = [];"
        "  for (;;) { const {value, done} = await r.read(); if (done) return out; out.push(value); } };"
        "var bytesOf = (chunks) => { let n = 0; for (const c of chunks) n += c.length; const all = new Uint8Array(n);"
        "  let o = 0; for (const c of chunks) { all.set(c, o); o += c.length; } return all; };"
        "var hex = (b) => Array.from(b, x => x.toString(16).padStart(2, '0')).join(' ');";

    // Covers what can be seen without waiting for a promise: the shape of the interfaces, then the
    // exceptions that constructors and methods raise at once.
    TEST_F(StreamsTest, InterfacesAreDefinedAsTheStandardsHaveThem)
    {
        // A strategy only stores its highWaterMark, so -1 reads back unchanged; it is refused
        // later, when a stream is made with it. The size function is one object shared by all
        // strategies of a window. In the last row start runs inside the constructor, so ds is
        // already set when the && reaches it, and the string '2' has become the number 2.
        const Case cases[] = {
            {"Object.prototype.toString.call(new ReadableStream())", "[object ReadableStream]"},
            {"Object.keys(ReadableStream.prototype).join()", "locked,cancel,getReader,pipeThrough,pipeTo,tee,values"},
            {"ReadableStream.prototype[Symbol.asyncIterator] === ReadableStream.prototype.values", "true"},
            {"Object.getOwnPropertyDescriptor(window, 'WritableStream').enumerable", "false"},
            {"new ByteLengthQueuingStrategy({highWaterMark: 1}).size === new ByteLengthQueuingStrategy({highWaterMark: 2}).size",
             "true"},
            {"new ByteLengthQueuingStrategy({highWaterMark: -1}).highWaterMark", "-1"},
            {"new ReadableStream({}, {highWaterMark: '2'}).getReader() && new ReadableStream({start(c) { window.ds = c.desiredSize; }},"
             " {highWaterMark: '2'}) && ds", "2"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // Rows in pairs show where a check sits. A strategy with -1 passed first is taken as the
        // underlying sink, whose highWaterMark is not looked at, so nothing is thrown; passed
        // second it is the strategy, and fails. With no argument CompressionStream complains of
        // the count, while an explicit undefined counts as an argument and is refused as the
        // format 'undefined'. Reader modes are case sensitive, so 'BYOB' is not a mode at all, and
        // 'byob' fails only because the stream has no bytes type.
        const Case thrown[] = {
            {"new ReadableStream(null)", "TypeError: Failed to construct 'ReadableStream': the underlying source is not an object."},
            {"new ReadableStream({type: 'bytes'}, {size() { return 1; }})",
             "RangeError: The strategy for a byte stream cannot have a size function."},
            {"new ReadableStream({}, {highWaterMark: NaN})", "RangeError: Invalid highWaterMark"},
            {"new ReadableStream().getReader({mode: 'BYOB'})", "TypeError: The mode of a reader must be 'byob'."},
            {"new ReadableStream().getReader({mode: 'byob'})", "TypeError: A BYOB reader can only be had of a byte stream."},
            {"new ReadableStream({type: 'bytes', autoAllocateChunkSize: 0})", "TypeError: autoAllocateChunkSize cannot be 0."},
            {"ReadableStream.from(5)",
             "TypeError: Failed to execute 'from' on 'ReadableStream': The provided value is not an object."},
            {"new ReadableStreamDefaultController()", "TypeError: Illegal constructor"},
            {"new WritableStream(new ByteLengthQueuingStrategy({highWaterMark: -1}))", "no exception"},
            {"new WritableStream({}, new ByteLengthQueuingStrategy({highWaterMark: -1}))", "RangeError: Invalid highWaterMark"},
            {"Object.getOwnPropertyDescriptor(ByteLengthQueuingStrategy.prototype, 'highWaterMark').get.call("
             "new CountQueuingStrategy({highWaterMark: 1}))",
             "TypeError: Illegal invocation: not a ByteLengthQueuingStrategy"},
            {"new TransformStream({readableType: 'bytes'})", "RangeError: Invalid readableType for a transformer."},
            {"new WritableStream({type: 'x'})", "RangeError: Invalid type for an underlying sink."},
            {"new CompressionStream()", "TypeError: Failed to construct 'CompressionStream': 1 argument required, but only 0 present."},
            {"new CompressionStream('brotli')",
             "TypeError: Failed to construct 'CompressionStream': Unsupported compression format: 'brotli'"},
            {"new DecompressionStream(undefined)",
             "TypeError: Failed to construct 'DecompressionStream': Unsupported compression format: 'undefined'"},
        };
        // The source is added to the failure message because the rows have no names; EXPECT lets
        // the rest of the table run after a mismatch.
        for (const Case& entry : thrown)
            EXPECT_EQ(Thrown(entry.source), entry.result) << entry.source;
    }

    // A default reader holds the only lock on its stream. These cases follow that lock through
    // reading, release, cancelling and async iteration, and look at when the source is pulled or
    // cancelled.
    TEST_F(StreamsTest, DefaultReadersQueueCancelAndRelease)
    {
        // The helpers are global variables of the page, so they have to be evaluated before the
        // first row that calls readAll.
        Evaluate(StreamHelpers);
        // Releasing a reader rejects both its waiting read and its closed promise, and unlocks the
        // stream. A size of -1 makes enqueue throw inside start; the script swallows that
        // exception, yet the stream is errored, which closed shows. With a highWaterMark of 3 and
        // chunks of size 1, pull runs three times and stops when the queue is full, although
        // nobody reads. Leaving a for await loop early cancels the source and unlocks the stream;
        // with preventCancel it only unlocks.
        const Case cases[] = {
            // 2000 chunks come back in order across the queue's compaction.
            {"var s = new ReadableStream({start(c) { for (let i = 0; i < 2000; i++) c.enqueue(i); c.close(); }});"
             "readAll(s).then(a => { done = a.length + ':' + a.every((v, i) => v === i); });",
             "2000:true"},
            {"var reason; var s = new ReadableStream({cancel(r) { reason = r; }}); s.cancel('why').then(() => {"
             " done = reason + ' ' + s.locked; });",
             "why false"},
            {"var s = new ReadableStream(); var r = s.getReader(); var p = r.read(); r.releaseLock();"
             "p.catch(e => r.closed.catch(f => { done = e.message + '|' + f.message + '|' + s.locked; }));",
             "The reader was released.|The reader was released.|false"},
            {"var s = new ReadableStream(); s.getReader(); s.cancel().catch(e => { done = e.message; });",
             "Cannot cancel a stream that is locked to a reader."},
            {"var s = new ReadableStream({start(c) { try { c.enqueue(1); } catch (e) {} }}, {size() { return -1; }});"
             "s.getReader().closed.catch(e => { done = e.constructor.name + ': ' + e.message; });",
             "RangeError: The size of a chunk must be a finite, non-negative number."},
            {"var pulls = 0; var s = new ReadableStream({pull(c) { pulls++; c.enqueue(pulls); }}, {highWaterMark: 3});"
             "setTimeout(() => { done = pulls; }, 0);",
             "3"},
            {"ReadableStream.from(['a', 'b']).values().next().then(async function (first) { const all = [];"
             " for await (const x of ReadableStream.from(['a', 'b'])) all.push(x); done = first.value + all.join(); });",
             "aa,b"},
            {"var cancelled = false; var s = new ReadableStream({pull(c) { c.enqueue(1); }, cancel() { cancelled = true; }});"
             "(async () => { for await (const x of s) break; done = cancelled + ' ' + s.locked; })();",
             "true false"},
            {"var cancelled = false; var s = new ReadableStream({pull(c) { c.enqueue(1); }, cancel() { cancelled = true; }});"
             "(async () => { for await (const x of s.values({preventCancel: true})) break; done = cancelled + ' ' + s.locked; })();",
             "false false"},
        };
        // Settled clears nothing but done between rows as far as a script should assume, so each
        // row sets its own flags and counters, such as pulls and cancelled, before using them.
        for (const Case& entry : cases)
            EXPECT_EQ(Settled(entry.source), entry.result) << entry.source;
    }

    // Byte streams can fill a buffer that the reader supplies. The cases cover the unit in which
    // lengths are counted, what happens to bytes that do not make a whole element, and buffers
    // that the stream allocates itself.
    TEST_F(StreamsTest, ByteStreamsAndTheirReaders)
    {
        Evaluate(StreamHelpers);
        // In the first row the reader lends 4 bytes and the source fills 2, so the result is a
        // view of length 2 over a buffer still 4 bytes long. The option min counts elements, not
        // bytes: 5 is too many for a Uint16Array of 4. Reading 1, 2, 3, 4, 5 into two 16-bit
        // elements takes four bytes, in little-endian order: 1 + 2 * 256 = 513 and 3 + 4 * 256 =
        // 1027. A single byte before the close cannot fill one such element, so that read is
        // rejected.
        const Case cases[] = {
            {"var s = new ReadableStream({type: 'bytes', pull(c) { const v = c.byobRequest.view; v[0] = 7; v[1] = 8;"
             " c.byobRequest.respond(2); }}); var r = s.getReader({mode: 'byob'});"
             "r.read(new Uint8Array(4)).then(x => { done = x.value.length + ':' + x.value[1] + ':' + x.value.buffer.byteLength; });",
             "2:8:4"},
            {"var s = new ReadableStream({type: 'bytes', start(c) { c.enqueue(new Uint8Array([1, 2, 3])); }});"
             "s.getReader({mode: 'byob'}).read(new Uint16Array(4), {min: 5}).catch(e => { done = e.constructor.name + ': ' + e.message; });",
             "RangeError: min is more than the view's length."},
            {"var s = new ReadableStream({type: 'bytes'}); s.getReader({mode: 'byob'}).read(new Uint8Array(1), {min: 0})"
             ".catch(e => { done = e.message; });",
             "min cannot be 0."},
            {"var s = new ReadableStream({type: 'bytes', start(c) { c.enqueue(new Uint8Array([1, 2, 3, 4, 5])); c.close(); }});"
             "s.getReader({mode: 'byob'}).read(new Uint16Array(2)).then(x => { done = Array.from(x.value).join(); });",
             "513,1027"},
            {"var s = new ReadableStream({type: 'bytes', start(c) { c.enqueue(new Uint8Array([9])); c.close(); }});"
             "var r = s.getReader({mode: 'byob'}); r.read(new Uint16Array(1)).catch(e => { done = e.message; });",
             "The stream closed with too few bytes for the view."},
            {"var s = new ReadableStream({type: 'bytes', autoAllocateChunkSize: 8, pull(c) { c.byobRequest.view[0] = 5;"
             " c.byobRequest.respond(1); c.close(); }}); readAll(s).then(a => { done = a.length + ':' + a[0][0]; });",
             "1:5"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Settled(entry.source), entry.result) << entry.source;
    }

    // A tee locks the original stream and feeds two branches from it, each with its own queue, so
    // either can be read or cancelled without the other losing data.
    TEST_F(StreamsTest, TeeBranchesAreIndependent)
    {
        Evaluate(StreamHelpers);
        // The source is cancelled only when both branches have been, and it then receives the two
        // reasons as an array, in branch order: [1, 2]. The promise from the first cancel waits
        // for the second as well, so the script starts both before waiting; awaiting a.cancel(1)
        // alone would never finish.
        const Case cases[] = {
            {"var s = new ReadableStream({start(c) { c.enqueue('x'); c.enqueue('y'); c.close(); }}); var [a, b] = s.tee();"
             "Promise.all([readAll(a), readAll(b)]).then(([x, y]) => { done = x.join() + '|' + y.join(); });",
             "x,y|x,y"},
            {"var got; var s = new ReadableStream({cancel(r) { got = r; }}); var [a, b] = s.tee();"
             "Promise.all([a.cancel(1), b.cancel(2)]).then(() => { done = Array.isArray(got) + ':' + got.join(); });",
             "true:1,2"},
            // A byte stream's branches get their own buffers: changing one leaves the other.
            {"var s = new ReadableStream({type: 'bytes', start(c) { c.enqueue(new Uint8Array([1, 2])); c.close(); }});"
             "var [a, b] = s.tee(); Promise.all([readAll(a), readAll(b)]).then(([x, y]) => { x[0][0] = 99;"
             " done = x[0].buffer !== y[0].buffer && y[0][0] === 1; });",
             "true"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Settled(entry.source), entry.result) << entry.source;
    }

    // A pipe links the fate of its two ends. An error or close on one side has to reach the other,
    // and the promise from pipeTo reports which came first.
    TEST_F(StreamsTest, PipesWithAbortErrorsAndBackpressure)
    {
        Evaluate(StreamHelpers);
        // Every handler records what it was given, so the expected strings show all the places a
        // reason arrives. An abort signal gives 'stop' to the pipe's promise, the source's cancel
        // and the sink's abort, hence "stopstopstop". An error in the source aborts the sink with
        // it, and an error in the sink cancels the source with it. In the backpressure row the
        // source has a highWaterMark of 0 and is pulled only on demand, so the count of pulls is
        // the number of chunks the pipe asked for.
        const Case cases[] = {
            {"var written = []; var s = new ReadableStream({start(c) { [1, 2, 3].forEach(x => c.enqueue(x)); c.close(); }});"
             "var sinkClosed = false; s.pipeTo(new WritableStream({write(x) { written.push(x); }, close() { sinkClosed = true; }}))"
             ".then(() => { done = written.join() + ' ' + sinkClosed; });",
             "1,2,3 true"},
            {"var ac = new AbortController(); ac.abort('stop'); var cancelled, aborted;"
             "var s = new ReadableStream({cancel(r) { cancelled = r; }}); var w = new WritableStream({abort(r) { aborted = r; }});"
             "s.pipeTo(w, {signal: ac.signal}).catch(e => { done = e + cancelled + aborted; });",
             "stopstopstop"},
            {"var s = new ReadableStream({start(c) { c.error(new Error('src')); }}); var aborted;"
             "s.pipeTo(new WritableStream({abort(r) { aborted = r.message; }})).catch(e => { done = e.message + ' ' + aborted; });",
             "src src"},
            {"var cancelled; var s = new ReadableStream({pull(c) { c.enqueue(1); }, cancel(r) { cancelled = r.message; }});"
             "s.pipeTo(new WritableStream({write() { throw new Error('dst'); }})).catch(e => { done = e.message + ' ' + cancelled; });",
             "dst dst"},
            {"var w = new WritableStream(); w.close(); new ReadableStream().pipeTo(w).catch(e => { done = e.message; });",
             "The destination stream closed before everything could be piped to it."},
            // Backpressure: a sink that never finishes its first write holds the pipe at one chunk read ahead.
            {"var pulls = 0; var s = new ReadableStream({pull(c) { pulls++; c.enqueue(pulls); }}, {highWaterMark: 0});"
             "s.pipeTo(new WritableStream({write() { return new Promise(() => {}); }}));"
             "setTimeout(() => { done = pulls; }, 0);",
             "1"},
            {"var out = new ReadableStream({start(c) { c.enqueue('a'); c.close(); }}).pipeThrough(new TransformStream({"
             " transform(x, c) { c.enqueue(x + x); }})); readAll(out).then(a => { done = a.join(); });",
             "aa"},
        };
        // The timers in these rows have no delay: they serve to run after the promise callbacks
        // already queued, so a count read there is final for that step, not a value caught
        // halfway.
        for (const Case& entry : cases)
            EXPECT_EQ(Settled(entry.source), entry.result) << entry.source;
        // pipeThrough returns a stream and not a promise, so a locked source is reported by an
        // exception, and Thrown is used here instead of Settled.
        EXPECT_EQ(Thrown("var rs = new ReadableStream(); rs.getReader(); rs.pipeThrough(new TransformStream())"),
                  "TypeError: Cannot pipe a stream that is locked to a reader.");
    }

    // Covers the writer's side: when ready and closed settle, the order in which an abort is
    // announced, and what a transform's two ends do to each other when one of them finishes early.
    TEST_F(StreamsTest, WritableAndTransformStreams)
    {
        // In the first row the sink never finishes starting, so the one chunk stays queued: 1 - 1
        // leaves a desiredSize of 0, and ready stays pending. An object without byteLength has no
        // valid size, so its write is rejected. Releasing a writer rejects the ready and closed
        // promises taken earlier, but the write already handed over still completes. In the last
        // row cancelling the readable end waits for the flush that close began: settled is false
        // after five microtask turns and true only after flushDone.
        const Case cases[] = {
            {"var w = new WritableStream({start() { return new Promise(() => {}); }}); var wr = w.getWriter();"
             "wr.write(1); var readySettled = false; wr.ready.then(() => { readySettled = true; });"
             "setTimeout(() => { done = wr.desiredSize + ' ' + readySettled; }, 0);",
             "0 false"},
            {"var order = []; var w = new WritableStream({start(c) { c.signal.addEventListener('abort', () => order.push('signal:' + c.signal.reason)); },"
             " abort(r) { order.push('abort:' + r); }}); w.abort('x').then(() => { done = order.join(); });",
             "signal:x,abort:x"},
            {"var w = new WritableStream({}, new ByteLengthQueuingStrategy({highWaterMark: 4})); var wr = w.getWriter();"
             "wr.write({}).catch(e => { done = e.constructor.name + ': ' + e.message; });",
             "RangeError: The size of a chunk must be a finite, non-negative number."},
            {"var ts = new TransformStream({start(c) { c.terminate(); }}); ts.writable.getWriter().write(1).catch(e => { done = e.message; });",
             "The transform stream was terminated."},
            {"var w = new WritableStream({write() { return new Promise(r => setTimeout(r, 0)); }}); var wr = w.getWriter();"
             "var p = wr.write(1); var oldReady = wr.ready, oldClosed = wr.closed; wr.releaseLock();"
             "Promise.allSettled([oldReady, oldClosed, p]).then(r => { done = r.map(x => x.status + (x.reason ? ':' + x.reason.message : '')).join(); });",
             "rejected:The writer was released.,rejected:The writer was released.,fulfilled"},
            {"var w = new WritableStream(); var wr = w.getWriter(); wr.close(); wr.close().catch(e => { done = e.message; });",
             "The stream is closing already."},
            {"var w = new WritableStream(); w.getWriter(); w.abort().catch(e => { done = e.message; });",
             "Cannot abort a stream that is locked to a writer."},
            {"var flushDone; var ts = new TransformStream({flush() { return new Promise(r => { flushDone = r; }); }});"
             "ts.writable.close(); var settled = false; setTimeout(async () => { ts.readable.cancel('c').then(() => { settled = true; });"
             " for (let i = 0; i < 5; i++) await null; var before = settled; flushDone(); for (let i = 0; i < 5; i++) await null;"
             " done = before + ' ' + settled; }, 0);",
             "false true"},
        };
        // This table uses none of the shared helpers, so the test does not evaluate them; a new
        // row that calls readAll or hex needs that added first.
        for (const Case& entry : cases)
            EXPECT_EQ(Settled(entry.source), entry.result) << entry.source;
        // Asking for a second writer fails at once with an exception, unlike close and abort in
        // the table, which report through their promises.
        EXPECT_EQ(Thrown("var w2 = new WritableStream(); w2.getWriter(); w2.getWriter()"),
                  "TypeError: The stream is locked to a writer already.");
    }

    // Characters may be split between chunks in either direction, so both streams must carry a
    // part over to the next write and decide what to do with a leftover when the stream closes.
    TEST_F(StreamsTest, TextEncoderAndDecoderStreams)
    {
        Evaluate(StreamHelpers);
        // The first row splits U+1F600 between two writes: the leading surrogate is held back and
        // joined with the next, giving f0 9f 98 80 after the 61 of 'a'. Left alone at the close,
        // it becomes U+FFFD, ef bf bd. The backslashes are doubled so that JavaScript reads the
        // escapes, as C++ does not allow a surrogate in a universal character name. When decoding,
        // the bytes E2 82 alone give no chunk, so the array holds a single string once AC arrives.
        const Case cases[] = {
            {"var e = new TextEncoderStream(); var w = e.writable.getWriter(); w.write('a\\uD83D'); w.write('\\uDE00'); w.close();"
             "readAll(e.readable).then(a => { done = hex(bytesOf(a)); });",
             "61 f0 9f 98 80"},
            {"var e = new TextEncoderStream(); var w = e.writable.getWriter(); w.write('\\uD83D'); w.close();"
             "readAll(e.readable).then(a => { done = hex(bytesOf(a)); });",
             "ef bf bd"},
            {"var d = new TextDecoderStream(); var w = d.writable.getWriter(); w.write(new Uint8Array([0xE2, 0x82]));"
             " w.write(new Uint8Array([0xAC])); w.close(); readAll(d.readable).then(a => { done = a.length + a.join(); });",
             "1\xE2\x82\xAC"},
            {"var d = new TextDecoderStream('utf-8', {fatal: true}); var w = d.writable.getWriter(); w.write(new Uint8Array([0xFF]));"
             " d.readable.getReader().read().catch(e => { done = e.constructor.name + ' ' + d.fatal; });",
             "TypeError true"},
            {"var d = new TextDecoderStream(); var w = d.writable.getWriter(); w.write(new " SHARED_ARRAY_BUFFER "(1)); w.close();"
             "readAll(d.readable).then(a => { done = a.length + ':' + a[0].charCodeAt(0); });",
             "1:0"},
        };
        // Expected text is compared as UTF-8 bytes, which is why the euro sign is written with hex
        // escapes in the table.
        for (const Case& entry : cases)
            EXPECT_EQ(Settled(entry.source), entry.result) << entry.source;
    }

    // Checks the three formats by round trip, the exact bytes for empty input, and the error for
    // each kind of damage: data after the end, data cut short, the wrong format and a chunk of the
    // wrong type.
    TEST_F(StreamsTest, CompressionRoundTripsAndDamagedInput)
    {
        Evaluate(StreamHelpers);
        // unsqueeze does not await its write before reading, because a decompressor holds the
        // write back until its output is taken, and waiting for it first could stall. The write
        // and close promises get empty handlers since a failure is looked for on the readable
        // side, where readAll rejects. The sample repeats every 251 bytes, so it compresses well
        // while still holding every value from 0 to 250.
        Evaluate("var squeeze = (format, bytes) => readAll(new Blob([bytes]).stream().pipeThrough(new CompressionStream(format)))"
                 ".then(bytesOf);"
                 "var unsqueeze = (format, bytes) => { const d = new DecompressionStream(format); const w = d.writable.getWriter();"
                 "  w.write(bytes).catch(() => {}); w.close().catch(() => {}); return readAll(d.readable).then(bytesOf); };"
                 "var sample = new Uint8Array(100000).map((_, i) => (i * 7) % 251);");
        // Empty input still gives a complete stream. The deflate result is the raw one, 03 00,
        // with two bytes of header before it and a four-byte checksum after it; for gzip it is 10
        // bytes of header, those 2 and 8 of trailer, making 20. Cutting 4 bytes from a gzip stream
        // removes half of that trailer, so all the data is there and the missing end must still be
        // reported. One extra byte after the trailer is an error too, not something to ignore.
        const Case cases[] = {
            {"Promise.all(['deflate', 'deflate-raw', 'gzip'].map(f => squeeze(f, sample).then(c => unsqueeze(f, c))"
             ".then(b => b.length === sample.length && b.every((x, i) => x === sample[i])))).then(r => { done = r.join(); });",
             "true,true,true"},
            {"Promise.all(['deflate-raw', 'deflate'].map(f => squeeze(f, new Uint8Array(0)).then(hex))).then(r => { done = r.join('|'); });",
             "03 00|78 9c 03 00 00 00 00 01"},
            {"squeeze('gzip', new Uint8Array(0)).then(c => { done = c.length + ':' + c[0] + ',' + c[1]; });", "20:31,139"},
            // Fed one byte a write, the compressor gives the bytes it gives for one piece.
            {"var w1 = new CompressionStream('gzip'), wr = w1.writable.getWriter(), part = sample.subarray(0, 3000);"
             " for (let i = 0; i < part.length; i++) wr.write(part.subarray(i, i + 1)); wr.close();"
             " Promise.all([readAll(w1.readable).then(bytesOf), squeeze('gzip', part)]).then(([a, b]) => {"
             " done = (a.length === b.length && a.every((x, i) => x === b[i])) + ' ' + (a.length > 20); });",
             "true true"},
            {"squeeze('gzip', sample).then(c => { const more = new Uint8Array(c.length + 1); more.set(c);"
             " return unsqueeze('gzip', more); }).catch(e => { done = e.message; });",
             "The compressed data is not valid, or goes on past its end."},
            {"squeeze('gzip', sample).then(c => unsqueeze('gzip', c.subarray(0, c.length - 4))).catch(e => { done = e.message; });",
             "The compressed data ended before its end."},
            {"squeeze('deflate', sample).then(c => unsqueeze('gzip', c)).catch(e => { done = e.message; });",
             "The compressed data is not valid, or goes on past its end."},
            {"var d = new DecompressionStream('deflate'); d.writable.getWriter().write(new " SHARED_ARRAY_BUFFER "(4));"
             " d.readable.getReader().read().catch(e => { done = e.message; });",
             "The chunk is not an ArrayBuffer or an ArrayBufferView."},
        };
        // The damaged rows set done only in their catch handlers, so input that was wrongly
        // accepted would leave done unset and not match the message.
        for (const Case& entry : cases)
            EXPECT_EQ(Settled(entry.source), entry.result) << entry.source;
    }

    // A small bomb (16 MiB of zeros in a few KiB) comes out in bounded pieces, and only as fast as
    // the reader asks: unread, the decompressor stops after a piece instead of inflating it all.
    TEST_F(StreamsTest, DecompressionIsBoundedByTheReader)
    {
        Evaluate(StreamHelpers);
        // The paused flag is taken after a timer turn with no reader attached: the write must
        // still be unfinished then. Once a reader drains the stream, written must have become
        // true. 16 << 20 is 16777216 bytes, so in pieces of at most 65536 at least 256 reads are
        // needed; the limit of 1000 only stops a runaway loop. The total is compared as well, so
        // output that is bounded but incomplete also fails.
        const char* source =
            "var zeros = new Uint8Array(16 << 20); var cs = new CompressionStream('gzip'); var cw = cs.writable.getWriter();"
            "cw.write(zeros); cw.close(); readAll(cs.readable).then(bytesOf).then(async (bomb) => {"
            "  const d = new DecompressionStream('gzip'); const w = d.writable.getWriter(); let written = false;"
            "  w.write(bomb).then(() => { written = true; }); w.close();"
            "  await new Promise(r => setTimeout(r, 0)); const paused = !written;"
            "  const r = d.readable.getReader(); const first = await r.read();"
            "  let total = first.value.length, largest = first.value.length, pieces = 1; const firstSize = first.value.length;"
            "  for (;;) { const {value, done: end} = await r.read(); if (end) break; total += value.length;"
            "    largest = Math.max(largest, value.length); pieces++; if (pieces > 1000) break; }"
            "  done = paused && written && bomb.length < 100000 && firstSize <= 65536 && largest <= 65536 && total === zeros.length; })"
            ".catch(e => { done = 'failed: ' + e; });";
        // All conditions are joined into one boolean, so a miss shows as "false", while an
        // exception on the way shows as "failed:" with its reason.
        EXPECT_EQ(Settled(source), "true");
    }

    // Bodies can begin as bytes or as a stream, and both have to agree on when they are used or
    // locked. The cases move between the two forms: reading body, calling text, cloning, and
    // building one Request from another.
    TEST_F(StreamsTest, BodyStreamsOfResponsesAndBlobs)
    {
        Evaluate(StreamHelpers);
        // The long text row has 22 bytes, cut once into single bytes and then at every pair of
        // places i <= j, with empty pieces dropped: 1 + (21 + 20 + ... + 1) = 232 ways. All must
        // match a one-piece decode, so the first number, of mismatches, is 0. The code points pin
        // that decode itself: the byte-order mark is gone, ED A0 80 gives three replacements, and
        // the cut sequence F0 9F at the end gives one.
        const Case cases[] = {
            {"readAll(new Blob(['ab', 'c']).stream()).then(a => { done = a.length + ':' + hex(a[0]); });", "1:61 62 63"},
            {"new Blob([]).stream().getReader().read().then(x => { done = x.done; });", "true"},
            // Each stream's chunk is bytes of its own: writing into one touches neither the Blob nor another stream.
            {"var b3 = new Blob([new Uint8Array([1, 2, 3])]); b3.stream().getReader().read().then(x => { x.value[0] = 9;"
             " return Promise.all([b3.arrayBuffer(), readAll(b3.stream())]); }).then(([a, c]) => {"
             " done = new Uint8Array(a).join() + ' ' + c[0].join(); });",
             "1,2,3 1,2,3"},
            {"readAll(new Blob(['h\u00e9']).textStream()).then(a => { done = a.join(''); });", "h\xC3\xA9"},
            // A byte body's stream is made once and then decides whether the body is used.
            {"var r = new Response('abc'); var b = r.body; readAll(b).then(a => { done = (r.body === b) + ' ' + r.bodyUsed + ' '"
             " + hex(bytesOf(a)); });",
             "true true 61 62 63"},
            {"var r = new Response('abc'); r.text().then(t => { const b = r.body; done = t + ' ' + r.bodyUsed + ' ' + b.locked; });",
             "abc true true"},
            {"var r = new Response(new ReadableStream({start(c) { c.enqueue(new Uint8Array([104, 105])); c.close(); }}));"
             "r.text().then(t => { done = t + ' ' + r.bodyUsed; });",
             "hi true"},
            // Text decodes across chunks as if they were one run: a byte-order mark, sequences and
            // ill-formed bytes cut at every place, one byte a chunk, and a sequence cut at the end.
            {"var all = [0xEF, 0xBB, 0xBF, 0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0xFF, 0xE2, 0x82, 0x41,"
             " 0xED, 0xA0, 0x80, 0xF0, 0x9F]; function textOf(pieces) { return new Response(new ReadableStream({start(c) {"
             " pieces.forEach(p => c.enqueue(new Uint8Array(p))); c.close(); }})).text(); }"
             " var ways = [all.map(b => [b])]; for (var i = 1; i < all.length; i++) for (var j = i; j < all.length; j++)"
             " ways.push([all.slice(0, i), all.slice(i, j), all.slice(j)].filter(p => p.length));"
             " var want = new TextDecoder().decode(new Uint8Array(all));"
             " Promise.all(ways.map(textOf)).then(t => { done = t.filter(x => x !== want).length + ' ' + t.length + ' ' +"
             " Array.from(want, c => c.codePointAt(0).toString(16)).join(' '); });",
             "0 232 61 e9 20ac 1f600 fffd fffd 41 fffd fffd fffd fffd"},
            {"new Response(new ReadableStream({start(c) { c.enqueue('no'); c.close(); }})).arrayBuffer().catch(e => { done = e.message; });",
             "A body's chunk is not a Uint8Array."},
            {"var r = new Response('x'); r.body.getReader(); r.text().catch(e => { done = e.message; });",
             "Failed to execute on 'Body': body stream already read"},
            {"var s = new ReadableStream(); s.getReader(); try { new Response(s); } catch (e) { done = e.message; }",
             "The body's stream has been read from or is locked."},
            {"var q = new Request('https://a.test/', {method: 'POST', body: new ReadableStream({start(c) { c.enqueue(new Uint8Array([65])); c.close(); }}),"
             " duplex: 'half'}); q.text().then(t => { done = t; });",
             "A"},
            {"done = String(new Response(null).body);", "null"},
            // A Request made from a Request with a stream body takes it over through an identity transform.
            {"var q = new Request('https://a.test/', {method: 'POST', body: new ReadableStream({start(c) { c.enqueue(new Uint8Array([66])); c.close(); }}),"
             " duplex: 'half'}); var q2 = new Request(q); q2.text().then(t => { done = t + ' ' + q.bodyUsed + ' ' + (q2.body !== q.body); });",
             "B true true"},
            // A clone tees the stream: each side reads every byte, the clone of a clone too.
            {"var r = new Response(new ReadableStream({start(c) { c.enqueue(new Uint8Array([120])); c.close(); }}));"
             "var c = r.clone(); var cc = c.clone(); Promise.all([r.text(), c.text(), cc.text()]).then(t => { done = t.join(); });",
             "x,x,x"},
            {"var r = new Response('ab'); r.body; var c = r.clone(); Promise.all([r.text(), c.text()]).then(t => { done = t.join(); });",
             "ab,ab"},
            {"var r = new Response('ab'); r.body.getReader(); try { r.clone(); } catch (e) { done = e.message; }",
             "Failed to execute 'clone' on 'Response': Response body is already used"},
        };
        // Rows that expect an exception from a constructor or from clone catch it and put the
        // message in done, so failures raised at once and rejected promises can share this loop.
        for (const Case& entry : cases)
            EXPECT_EQ(Settled(entry.source), entry.result) << entry.source;
    }

    // The engine's own entry points over a body stream handle.
    TEST_F(StreamsTest, EngineEntryPoints)
    {
        using namespace browser::scripting;
        // Needed for the scripts at the end, which read the branches with readAll and print them
        // with hex and bytesOf.
        Evaluate(StreamHelpers);
        javascript::Runtime* runtime = Runtime();
        // Keeps the window's realm entered until the test ends. The calls below come from C++ with
        // no script running, so the realm has to be set by hand before script objects are made.
        javascript::RealmScope scope(runtime, window->realm.As<javascript::Realm>());
        // What comes back is a handle for feeding the stream, not the stream itself.
        // EnqueueBodyBytes and CloseBodyStream take the handle, while the tests and the tee take
        // the stream found under its "stream" property.
        const javascript::Value handle = MakeBodyStream(runtime, window, javascript::Value());
        ASSERT_TRUE(handle.IsObject());
        javascript::Value stream;
        static_cast<javascript::Object*>(handle.AsCell())->GetByName(stream, "stream");
        EXPECT_TRUE(IsReadableStream(runtime, window, stream));
        // Taken before the tee as the other half of the check after it: a new stream is neither
        // read from nor locked, so the later true is the tee's doing.
        EXPECT_FALSE(StreamIsDisturbedOrLocked(runtime, window, stream));
        const uint8_t bytes[] = {1, 2, 3};
        EnqueueBodyBytes(runtime, handle, bytes, 0); // no chunk
        // The bytes are queued before the tee, so both branches have to receive a chunk that was
        // already waiting in the original stream.
        EnqueueBodyBytes(runtime, handle, bytes, 3);
        javascript::Value first, second;
        // Fills first and second with the two branches. From here on the original is locked, and
        // its data can be reached only through them.
        TeeStream(runtime, window, stream, first, second);
        EXPECT_TRUE(StreamIsDisturbedOrLocked(runtime, window, stream));
        // The handle still works on the locked stream. The close has to pass through to both
        // branches, since readAll ends only when it sees done.
        CloseBodyStream(runtime, handle);
        EnqueueBodyBytes(runtime, handle, bytes, 3); // after close: ignored
        // Puts the branches on the global object under names the script below can use; they were
        // made in C++ and no script variable refers to them yet.
        window->GlobalObject()->DefineDataProperty("firstBranch", first, javascript::PropertyAttribute::Writable);
        window->GlobalObject()->DefineDataProperty("secondBranch", second, javascript::PropertyAttribute::Writable);
        // Each side must show one chunk of three bytes, "1:01 02 03". A chunk count of 2 would
        // mean that the empty enqueue, or the one after the close, had got through.
        EXPECT_EQ(Settled("Promise.all([readAll(firstBranch), readAll(secondBranch)]).then(([a, b]) => {"
                          " done = a.length + ':' + hex(bytesOf(a)) + '|' + b.length + ':' + hex(bytesOf(b)); });"),
                  "1:01 02 03|1:01 02 03");
        // Unlike MakeBodyStream this returns the stream itself, already complete. A null pointer
        // goes with the length 0, and the first read reports done without any empty chunk before
        // it.
        const javascript::Value empty = MakeBodyStreamOfBytes(runtime, window, nullptr, 0);
        window->GlobalObject()->DefineDataProperty("emptyBody", empty, javascript::PropertyAttribute::Writable);
        EXPECT_EQ(Settled("emptyBody.getReader().read().then(x => { done = x.done; });"), "true");
        // A value that is not an object must give a plain false, so callers can test any script
        // value without checking its type first.
        EXPECT_FALSE(IsReadableStream(runtime, window, javascript::Value::Null()));
    }

    // A page with a same-origin frame "w": the streams of one window used through the methods of
    // the other.
    class StreamsOfTwoWindowsTest : public BindingFixture
    {
    protected:
        // Builds the second window before each test, so that every row can reach both sets of
        // constructors: the bare names for the top page and the same names under w for the frame.
        void SetUp() override
        {
            // The base has to come first, since the page that Load and Evaluate work on is set up
            // there.
            BindingFixture::SetUp();
            // The script that follows appends the iframe to document.body, so a document with a
            // body has to be loaded before it runs.
            Load("<body></body>");
            // Each window has its own Object, so instanceof tells which one an object was made in.
            // A primitive belongs to neither, which is why the rows pass realmOf the result
            // objects, promises and typed arrays, but not plain numbers.
            Evaluate("var w = document.body.appendChild(document.createElement('iframe')).contentWindow;"
                     "var realmOf = (o) => o instanceof w.Object ? 'frame' : o instanceof Object ? 'top' : 'neither';");
        }
    };

    // A reader, writer or tee branch made by the other window's method belongs to the stream's own
    // window; a read's result comes from the window whose method delivered the chunk or the close.
    TEST_F(StreamsOfTwoWindowsTest, ObjectsComeFromTheStreamsWindowAndResultsFromTheDeliverer)
    {
        // Calling w's method on a stream of the top page, or the reverse, separates the window of
        // the method from that of the object. In the tee row the array belongs to the frame, whose
        // method made it, while both branches belong to the top page. In the row with three
        // waiting reads, each result comes from whoever ended the wait: the top page's enqueue,
        // then the frame's enqueue and close. With a BYOB read pending, close alone does not end
        // it; respond(0) from the frame does, giving an empty view.
        const Case cases[] = {
            {"var r = w.ReadableStream.prototype.getReader.call(new ReadableStream());"
             "done = (r instanceof ReadableStreamDefaultReader) + ' ' + (r instanceof w.ReadableStreamDefaultReader) + ' '"
             " + realmOf(r.closed) + ' ' + realmOf(r.read());",
             "true false top top"},
            {"var r = ReadableStream.prototype.getReader.call(new w.ReadableStream());"
             "done = (r instanceof w.ReadableStreamDefaultReader) + ' ' + realmOf(r.closed);",
             "true frame"},
            {"var r = w.ReadableStream.prototype.getReader.call(new ReadableStream({type: 'bytes'}), {mode: 'byob'});"
             "done = (r instanceof ReadableStreamBYOBReader) + ' ' + (r instanceof w.ReadableStreamBYOBReader);",
             "true false"},
            {"var branches = w.ReadableStream.prototype.tee.call(new ReadableStream());"
             "done = realmOf(branches) + ' ' + branches.map(b => (b instanceof ReadableStream) + ' ' + (b instanceof w.ReadableStream)).join(' ');",
             "frame true false true false"},
            {"var branches = w.ReadableStream.prototype.tee.call(new ReadableStream({type: 'bytes'}));"
             "done = branches.map(b => b instanceof ReadableStream).join(' ');",
             "true true"},
            {"var wr = w.WritableStream.prototype.getWriter.call(new WritableStream());"
             "done = (wr instanceof WritableStreamDefaultWriter) + ' ' + (wr instanceof w.WritableStreamDefaultWriter) + ' ' + realmOf(wr.ready);",
             "true false top"},
            // The result of a read waiting for its chunk or close is made by whoever delivers it.
            {"var c; var r = new ReadableStream({start(x) { c = x; }}).getReader(); var reads = [r.read(), r.read(), r.read()];"
             "c.enqueue(1); w.ReadableStreamDefaultController.prototype.enqueue.call(c, 2);"
             "w.ReadableStreamDefaultController.prototype.close.call(c);"
             "Promise.all(reads).then(x => { done = x.map(y => realmOf(y) + ':' + y.value + ':' + y.done).join(' '); });",
             "top:1:false frame:2:false frame:undefined:true"},
            // A queued chunk is handed out by the controller's own window.
            {"var r = new w.ReadableStream({start(x) { x.enqueue(1); }}).getReader();"
             "ReadableStreamDefaultReader.prototype.read.call(r).then(y => { done = realmOf(y) + ' ' + y.value; });",
             "frame 1"},
            {"var c; var r = new ReadableStream({type: 'bytes', start(x) { c = x; }}).getReader({mode: 'byob'});"
             "var reading = r.read(new Uint8Array(2)); w.ReadableByteStreamController.prototype.close.call(c);"
             "w.ReadableStreamBYOBRequest.prototype.respond.call(c.byobRequest, 0);"
             "reading.then(y => { done = realmOf(y) + ' ' + y.done + ' ' + y.value.length; });",
             "frame true 0"},
            // An encoder stream made with the frame's constructor hands out the frame's chunks and
            // results, whichever window's read and write are called, before or after the write.
            {"var read = ReadableStreamDefaultReader.prototype.read, write = WritableStreamDefaultWriter.prototype.write;"
             "var e = new w.TextEncoderStream(), r = e.readable.getReader(), wr = e.writable.getWriter();"
             "var first = read.call(r); write.call(wr, 'A'); write.call(wr, 'B');"
             "Promise.all([first, read.call(r)]).then(x => { done = x.map(y => realmOf(y) + ' ' + realmOf(y.value) + ' ' + y.value).join(' '); });",
             "frame frame 65 frame frame 66"},
            {"var d = new w.TextDecoderStream(), r = d.readable.getReader();"
             "WritableStreamDefaultWriter.prototype.write.call(d.writable.getWriter(), new Uint8Array([67]));"
             "ReadableStreamDefaultReader.prototype.read.call(r).then(y => { done = realmOf(y) + ' ' + y.value; });",
             "frame C"},
        };
        // The rows reuse names such as r, c and branches but must leave w and realmOf alone, since
        // those are set up once per test and every row depends on them.
        for (const Case& entry : cases)
            EXPECT_EQ(Settled(entry.source), entry.result) << entry.source;
    }
}
}
