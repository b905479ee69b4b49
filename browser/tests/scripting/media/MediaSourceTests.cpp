// MediaSource, SourceBuffer and SourceBufferList from script: construction, type support, the
// argument and state errors, appends of a WebM fixture in pieces with their event order, abort,
// remove, buffered ranges, timestamp offset, append window, sequence mode, changeType, end of
// stream, removal of buffers, the list's indexes and the quota with coded frame eviction. Sources
// are opened by hand where no element attaches them.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/media/SourceBufferState.h"
#include "browser/scripting/media/MediaSourceBindings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace scripting_tests
{
    namespace media_source_tests
    {
    namespace
    {
        namespace media = browser::media;
        using browser::scripting::AsMediaSourceObject;
        using browser::scripting::AsSourceBufferObject;

        // The value carries its own single quotes, so it is a complete script string literal.
        // Tests splice it straight between "ms.addSourceBuffer(" and ");", and the double quotes
        // inside belong to the codecs parameter.
        constexpr const char* WebMType = "'video/webm; codecs=\"vp8\"'";

        // Tests drive the objects from script and reach past the bindings in two places: Open sets
        // the native ready state, and StateOf exposes a buffer's native state. Script globals such
        // as ms, b and log, declared with var, carry a test's state from one Evaluate or Run call
        // to the next, so the order of those calls matters.
        class MediaSourceTest : public BindingFixture
        {
        protected:
            // Prepares the script helpers first and the fixture bytes second, because cutting the
            // bytes into init and media calls clusterAt.
            void SetUp() override
            {
                // The base class has to be set up before Load and Evaluate are used below.
                BindingFixture::SetUp();
                Load("<!doctype html><p>media source");
                // log collects "name:type" of every watched event; clusterAt finds the first WebM
                // Cluster, where the initialization segment ends.
                Evaluate("var log = [];"
                         "function watch(target, name, types) { for (const t of types) "
                         "  target.addEventListener(t, () => log.push(name + ':' + t)); }"
                         "function watchAll(ms, b) { watch(ms, 'ms', ['sourceopen', 'sourceended', 'sourceclose']);"
                         "  watch(ms.sourceBuffers, 'list', ['addsourcebuffer', 'removesourcebuffer']);"
                         "  watch(ms.activeSourceBuffers, 'active', ['addsourcebuffer', 'removesourcebuffer']);"
                         "  if (b) watch(b, 'sb', ['updatestart', 'update', 'updateend', 'error', 'abort']); }"
                         "function clusterAt(u8) { for (let i = 0; i + 3 < u8.length; ++i) if (u8[i] === 0x1f && "
                         "  u8[i + 1] === 0x43 && u8[i + 2] === 0xb6 && u8[i + 3] === 0x75) return i; return -1; }"
                         "function ranges(r) { const out = []; for (let i = 0; i < r.length; ++i) "
                         "  out.push(r.start(i) + '-' + r.end(i)); return out.join(' ') || 'none'; }");
                // If the file is missing, the fatal assertion returns from LoadFixture alone and
                // this function goes on. GoogleTest then skips the test body because SetUp
                // recorded a fatal failure.
                LoadFixture("colours.webm", "colours");
                // init holds every byte before the first Cluster and media holds the rest, so init
                // followed by media is the whole file again. This relies on the fixture containing
                // a Cluster: clusterAt gives -1 otherwise, and slice would count that from the end
                // of the array.
                Evaluate("var init = colours.slice(0, clusterAt(colours)); var media = colours.slice(clusterAt(colours));");
            }

            // Gives script a Uint8Array of a media fixture under the name.
            void LoadFixture(const char* file, const char* name)
            {
                // Binary mode keeps the bytes unchanged on platforms whose text mode translates
                // line ends.
                std::ifstream in(std::string("data/media/") + file, std::ios::binary);
                ASSERT_TRUE(in.good()) << file;
                // The extra parentheses around the first iterator make this a variable definition;
                // without them it would parse as a function declaration.
                const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                // The file reaches the script as source text, a list of decimal numbers inside an
                // array literal.
                std::string list;
                // The loop variable is unsigned so that bytes from 0x80 up print as 128 to 255 and
                // not as negative numbers: 0x1f becomes "31," and 0xa3 becomes "163,". The comma
                // after the last number adds no element to a JavaScript array literal.
                for (unsigned char c : bytes)
                    list += std::to_string(c) + ",";
                // Declared with var at the top level, the array stays reachable from later scripts
                // under the given name.
                Evaluate(("var " + std::string(name) + " = new Uint8Array([" + list + "]);").c_str());
            }

            // The state a source reaches once an element attaches it.
            void Open(const char* source)
            {
                // The script expression is evaluated to a value and then unwrapped to the native
                // object. A null result, for an expression that is no MediaSource, is a fatal
                // failure here, before the state is touched.
                browser::scripting::MediaSourceObject* object = AsMediaSourceObject(Evaluate(source));
                ASSERT_NE(object, nullptr);
                // Writing the state directly bypasses attachment, so no "sourceopen" event is
                // queued. Tests that watch the source before calling Open therefore expect logs
                // without "ms:sourceopen".
                object->resource->state = media::MediaResource::Open;
            }

            // Gives tests the native state behind a script SourceBuffer, for values script cannot
            // read, such as groupStart, isMP4 and memoryLimit. The result is null when the
            // expression is no SourceBuffer or its object holds no state, so callers assert on it
            // before use.
            media::SourceBufferState* StateOf(const char* buffer)
            {
                // The expression is evaluated anew on each call, so it names whatever buffer the
                // script variable holds at that moment.
                browser::scripting::SourceBufferObject* object = AsSourceBufferObject(Evaluate(buffer));
                return object != nullptr ? object->state : nullptr;
            }

            // Turns the event loop until the queued tasks have run, then gives the script's text.
            std::string Drained(const char* source)
            {
                // The number of turns is fixed and nothing checks for an empty queue. Several
                // turns are needed because one event handler may queue further work, as when
                // "updateend" starts the next append. A longer chain of appends than the present
                // tests use may need more turns.
                for (int turn = 0; turn < 20; ++turn)
                    engine.RunDueTasks();
                // The script runs after the turns, so a log.join() in it sees the events those
                // turns delivered.
                return Run(source);
            }

            // An open source "ms" with one WebM buffer "b", both watched.
            void OpenWithBuffer()
            {
                // A global var, because the tests and the helper scripts that follow refer to ms
                // by name.
                Evaluate("var ms = new MediaSource();");
                // Has to come before addSourceBuffer, which throws InvalidStateError while the
                // source is closed.
                Open("ms");
                // The listeners are added in the same script as the buffer. The "addsourcebuffer"
                // event is queued and not fired inside the call, so it still reaches them.
                Evaluate((std::string("var b = ms.addSourceBuffer(") + WebMType + "); watchAll(ms, b);").c_str());
                // Delivers the queued "addsourcebuffer" event now. Without this turn it would
                // arrive after the log is cleared and show up in the first check of the test.
                Drained("0");
                Evaluate("log = [];");
            }

            // ms with b holding the whole fixture, log emptied.
            void Appended()
            {
                // Builds on OpenWithBuffer, so ms is open, b is its single buffer and both are
                // watched.
                OpenWithBuffer();
                Evaluate("b.appendBuffer(colours);");
                // The fixture lasts two seconds, which is where the "0-2" throughout these tests
                // comes from. As a fatal assertion in a helper it ends only Appended; the calling
                // test continues after reporting the failure.
                ASSERT_EQ(Drained("ranges(b.buffered)"), "0-2");
                // Drops the events of this first append, including the "addsourcebuffer" of the
                // active list, which does not come again while b stays active.
                Evaluate("log = [];");
            }
        };

        // One row of an error table: the script to run and the text expected from Thrown. Rows run
        // in order against the same objects, so an assignment that succeeds in one row is still in
        // force in the next.
        struct ThrowCase
        {
            const char* script;
            // The error's name and message joined by ": ", or "no exception" when the script is
            // expected to finish normally.
            const char* thrown;
        };

        // Checks the state of a fresh source, the support answers for several types, and the event
        // handler attributes.
        TEST_F(MediaSourceTest, NewSourceAndTypeSupport)
        {
            // join() flattens the values in array order, so the expected text has to be read
            // position by position. After "true" for EventTarget come
            // canConstructInDedicatedWorker (false), then the type answers: false for the empty
            // type, true for both WebM types, false for the avc1 MP4 type and false for
            // text/plain. The last four numbers are the length properties of the constructor and
            // three methods.
            EXPECT_EQ(Run("const ms = new MediaSource(); [ms.readyState, ms.duration, ms.sourceBuffers.length,"
                          "ms.activeSourceBuffers.length, ms.sourceBuffers !== ms.activeSourceBuffers, String(ms),"
                          "String(ms.sourceBuffers), ms instanceof EventTarget, MediaSource.canConstructInDedicatedWorker,"
                          "MediaSource.isTypeSupported(''), MediaSource.isTypeSupported('video/webm; codecs=\"vp8\"'),"
                          "MediaSource.isTypeSupported('audio/webm'), MediaSource.isTypeSupported('video/mp4; "
                          "codecs=\"avc1.42E01E\"'), MediaSource.isTypeSupported('text/plain'), MediaSource.length,"
                          "MediaSource.prototype.addSourceBuffer.length, MediaSource.prototype.setLiveSeekableRange.length,"
                          "SourceBuffer.prototype.remove.length].join()"),
                      "closed,NaN,0,0,true,[object MediaSource],[object SourceBufferList],true,false,false,true,true,"
                      "false,false,0,1,2,2");
            // A derived class must keep its own prototype and still get a working native source
            // behind it.
            EXPECT_EQ(Run("class Sub extends MediaSource {} const s = new Sub(); [s instanceof Sub, s.readyState].join()"),
                      "true,closed");
            // Assigning 5 leaves the handler null, while a plain object is kept although it is not
            // callable. join() prints null as empty text, so null, true, null gives ",true,".
            EXPECT_EQ(Run("const h = new MediaSource(); const o = {}; h.onsourceopen = 5; const a = h.onsourceopen;"
                          "h.onsourceopen = o; [a, h.onsourceopen === o, h.onsourceended].join()"),
                      ",true,");
            // join() prints null and undefined alike, so String() is used here to show that the
            // unset handler is really null.
            EXPECT_EQ(Run("String(new MediaSource().onsourceclose)"), "null");
        }

        // The source is never opened, so a TypeError or NotSupportedError from one of its methods
        // shows that the argument was checked before the ready state.
        TEST_F(MediaSourceTest, ClosedSourceAndReceiverErrors)
        {
            Evaluate("var shut = new MediaSource();");
            // The rows pin the order of checks. For addSourceBuffer it is argument count, empty
            // type, unsupported type, then ready state; for duration it is non-finite, negative,
            // then ready state. endOfStream(null) fails as the enum text "null", whereas undefined
            // counts as an omitted argument and gets as far as the state check.
            const ThrowCase cases[] = {
                {"MediaSource()", "TypeError: Failed to construct 'MediaSource': Please use the 'new' operator, this DOM "
                                  "object constructor cannot be called as a function."},
                {"new SourceBuffer()", "TypeError: Illegal constructor"},
                {"Object.getOwnPropertyDescriptor(MediaSource.prototype, 'readyState').get.call({})",
                 "TypeError: Illegal invocation"},
                {"MediaSource.prototype.endOfStream.call(shut.sourceBuffers)", "TypeError: Illegal invocation"},
                {"Object.getOwnPropertyDescriptor(SourceBufferList.prototype, 'length').get.call(shut)",
                 "TypeError: Illegal invocation"},
                {"shut.addSourceBuffer()", "TypeError: Failed to execute 'addSourceBuffer' on 'MediaSource': 1 argument "
                                             "required, but only 0 present."},
                {"shut.addSourceBuffer('')",
                 "TypeError: Failed to execute 'addSourceBuffer' on 'MediaSource': The type provided is empty."},
                {"shut.addSourceBuffer('video/x-nothing')", "NotSupportedError: Failed to execute 'addSourceBuffer' on "
                                                              "'MediaSource': The type provided ('video/x-nothing') is "
                                                              "unsupported."},
                {"shut.addSourceBuffer('video/webm')", "InvalidStateError: Failed to execute 'addSourceBuffer' on "
                                                         "'MediaSource': The MediaSource's readyState is not 'open'."},
                {"shut.removeSourceBuffer({})", "TypeError: Failed to execute 'removeSourceBuffer' on 'MediaSource': "
                                                  "parameter 1 is not of type 'SourceBuffer'."},
                {"shut.endOfStream(null)", "TypeError: Failed to execute 'endOfStream' on 'MediaSource': The provided "
                                             "value 'null' is not a valid enum value of type EndOfStreamError."},
                {"shut.endOfStream(undefined)", "InvalidStateError: Failed to execute 'endOfStream' on 'MediaSource': "
                                                  "The MediaSource's readyState is not 'open'."},
                {"shut.duration = NaN", "TypeError: Failed to set the 'duration' property on 'MediaSource': The "
                                          "provided double value is non-finite."},
                {"shut.duration = -1", "TypeError: Failed to set the 'duration' property on 'MediaSource': The value "
                                         "provided (-1) is negative."},
                {"shut.duration = 5", "InvalidStateError: Failed to set the 'duration' property on 'MediaSource': The "
                                        "MediaSource's readyState is not 'open'."},
                {"shut.setLiveSeekableRange(0)", "TypeError: Failed to execute 'setLiveSeekableRange' on "
                                                   "'MediaSource': 2 arguments required, but only 1 present."},
                {"shut.clearLiveSeekableRange()", "InvalidStateError: Failed to execute 'clearLiveSeekableRange' on "
                                                    "'MediaSource': The MediaSource's readyState is not 'open'."},
            };
            // The script is added to the failure message, since the line number alone would not
            // tell which row failed.
            for (const ThrowCase& c : cases)
                EXPECT_EQ(Thrown(c.script), c.thrown) << c.script;
            // The refused calls must leave no trace: the source is still closed, without a
            // duration and without buffers.
            EXPECT_EQ(Run("[shut.readyState, shut.duration, shut.sourceBuffers.length].join()"), "closed,NaN,0");
        }

        // Covers what an open source offers before any data arrives: its lists, the duration
        // setter and the live range.
        TEST_F(MediaSourceTest, OpenSourceListsDurationAndLiveRange)
        {
            // watchAll is called without a buffer, because none exists yet; it then attaches
            // listeners to the source and its two lists only.
            Evaluate("var ms = new MediaSource(); watchAll(ms);");
            Open("ms");
            Evaluate((std::string("var b = ms.addSourceBuffer(") + WebMType + ");").c_str());
            // Adding a buffer fills sourceBuffers but not activeSourceBuffers, and the duration
            // stays NaN. Both change once an initialization segment has been parsed, as the append
            // tests show.
            EXPECT_EQ(Drained("[log.join(), ms.sourceBuffers.length, ms.activeSourceBuffers.length, b.updating, b.mode,"
                              "b.timestampOffset, b.appendWindowStart, b.appendWindowEnd, ms.duration].join()"),
                      "list:addsourcebuffer,1,0,false,segments,0,0,Infinity,NaN");
            // Indexes: read-only, undeletable while listed, first among the own keys.
            EXPECT_EQ(Run("const l = ms.sourceBuffers; l[0] = 1; const d = delete l[0]; l.x = 1;"
                          "[l[0] === b, l[1], d, delete l[1], Object.keys(l).join(' '), [...l].length,"
                          "Object.getOwnPropertyDescriptor(l, 0).writable].join()"),
                      "true,,false,true,0 x,1,false");
            // The same kind of write was ignored silently above, in sloppy mode; in strict mode it
            // must throw. The wrapping function gives the directive a scope of its own.
            EXPECT_EQ(Run("(() => { 'use strict'; try { ms.sourceBuffers[0] = 1; return 'assigned'; } catch (e) { return "
                          "e.name; } })()"),
                      "TypeError");
            // Duration: +Infinity and -0 pass; the same value again changes nothing.
            EXPECT_EQ(Run("const seen = []; ms.duration = Infinity; seen.push(ms.duration); ms.duration = -0;"
                          "seen.push(Object.is(ms.duration, -0) || ms.duration === 0); ms.duration = 3; ms.duration = 3;"
                          "seen.push(ms.duration); seen.join()"),
                      "Infinity,true,3");
            // These arguments are refused although the source is open. A start of 5 lies past the
            // end of 1, and NaN fails the same range check with the same message.
            const ThrowCase cases[] = {
                {"ms.setLiveSeekableRange(5, 1)", "TypeError: Failed to execute 'setLiveSeekableRange' on "
                                                  "'MediaSource': The start provided is outside the range [0, end]."},
                {"ms.setLiveSeekableRange(NaN, 1)", "TypeError: Failed to execute 'setLiveSeekableRange' on "
                                                    "'MediaSource': The start provided is outside the range [0, end]."},
                {"ms.endOfStream('fatal')", "TypeError: Failed to execute 'endOfStream' on 'MediaSource': The provided "
                                            "value 'fatal' is not a valid enum value of type EndOfStreamError."},
            };
            for (const ThrowCase& c : cases)
                EXPECT_EQ(Thrown(c.script), c.thrown) << c.script;
            // An infinite end is allowed for the live range, unlike a NaN or too large start.
            // Clearing it straight away leaves ms without a live range.
            EXPECT_EQ(Thrown("ms.setLiveSeekableRange(0, Infinity); ms.clearLiveSeekableRange()"), "no exception");
            // A buffer of another source is not found.
            Evaluate("var other = new MediaSource();");
            // The second source has to be open too, or its addSourceBuffer would throw
            // InvalidStateError before removeSourceBuffer is reached.
            Open("other");
            EXPECT_EQ(Thrown((std::string("ms.removeSourceBuffer(other.addSourceBuffer(") + WebMType + "))").c_str()),
                      "NotFoundError: Failed to execute 'removeSourceBuffer' on 'MediaSource': The SourceBuffer "
                      "provided is not contained in this MediaSource.");
        }

        // Splits the fixture at the segment boundary first, then splits the media data at
        // arbitrary byte positions, to show that parsing carries over from one append to the next.
        TEST_F(MediaSourceTest, AppendInPiecesEventsAndBufferedRanges)
        {
            OpenWithBuffer();
            // updating turns true inside the call while the events wait in the queue, so
            // "called:true" has to come before "sb:updatestart".
            Evaluate("b.appendBuffer(init); log.push('called:' + b.updating);");
            // Parsing the initialization segment makes the buffer active, and that event falls
            // between "updatestart" and "update".
            EXPECT_EQ(Drained("log.join(' ')"), "called:true sb:updatestart active:addsourcebuffer sb:update sb:updateend");
            // The initialization segment alone supplies the duration of 2, but no frames, so the
            // buffered ranges are still empty.
            EXPECT_EQ(Run("[ms.activeSourceBuffers.length, ms.activeSourceBuffers[0] === b, ms.duration, "
                          "ranges(b.buffered)].join()"),
                      "1,true,2,none");
            // The media segment in three pieces, each a whole append of its own.
            Evaluate("log = []; var third = Math.floor(media.length / 3); var pieces = [media.slice(0, third),"
                     "media.slice(third, 2 * third), media.slice(2 * third)]; var step = 0;"
                     "b.onupdateend = () => { if (++step < 3) b.appendBuffer(pieces[step]); };"
                     "b.appendBuffer(pieces[0]);");
            // Each "updateend" starts the next piece: step becomes 1 and 2, appending pieces 1 and
            // 2, then 3, which stops the chain. That gives three event triples. The cuts at thirds
            // need not fall between frames, yet the result is one unbroken range. Reading buffered
            // twice without a change between must give the same object.
            EXPECT_EQ(Drained("[log.join(' '), ranges(b.buffered), b.buffered === b.buffered, b.updating].join()"),
                      "sb:updatestart sb:update sb:updateend sb:updatestart sb:update sb:updateend sb:updatestart "
                      "sb:update sb:updateend,0-2,true,false");
            // The second append in one script finds the first still running.
            EXPECT_EQ(Thrown("b.onupdateend = null; b.appendBuffer(media); b.appendBuffer(media)"),
                      "InvalidStateError: Failed to execute 'appendBuffer' on 'SourceBuffer': This SourceBuffer is still "
                      "processing an 'appendBuffer' or 'remove' operation.");
        }

        // Covers which argument types appendBuffer takes and that it works on its own copy of the
        // bytes.
        TEST_F(MediaSourceTest, AppendArgumentsAndCopies)
        {
            OpenWithBuffer();
            EXPECT_EQ(Thrown("b.appendBuffer()"),
                      "TypeError: Failed to execute 'appendBuffer' on 'SourceBuffer': 1 argument required, but only 0 "
                      "present.");
            // A string is refused outright and is not converted to bytes.
            EXPECT_EQ(Thrown("b.appendBuffer('text')"), "TypeError: Failed to execute 'appendBuffer' on 'SourceBuffer': "
                                                        "The provided value is not of type '(ArrayBuffer or "
                                                        "ArrayBufferView)'.");
            // A page that is not cross-origin isolated has no SharedArrayBuffer global, but shared
            // WebAssembly memory still gives it the constructor.
            {
                // The macro is a string literal joined into the script at compile time. A view
                // over shared memory has an accepted type, so it gets the message about sharing;
                // the bare shared buffer in the next check is not an ArrayBuffer at all and gets
                // the type message.
                EXPECT_EQ(Thrown("b.appendBuffer(new DataView(new " SHARED_ARRAY_BUFFER "(4)))"),
                          "TypeError: Failed to execute 'appendBuffer' on 'SourceBuffer': The provided ArrayBufferView "
                          "value must not be shared.");
                EXPECT_EQ(Thrown("b.appendBuffer(new " SHARED_ARRAY_BUFFER "(4))"),
                          "TypeError: Failed to execute 'appendBuffer' on 'SourceBuffer': The provided value is not of "
                          "type '(ArrayBuffer or ArrayBufferView)'.");
            }
            // A detached buffer appends nothing, and succeeds.
            Evaluate("var gone = new ArrayBuffer(8); structuredClone(gone, {transfer: [gone]}); b.appendBuffer(gone);");
            // Transferring the buffer through structuredClone detaches it and leaves it with
            // length 0. The empty append still runs its full event sequence, but without an
            // initialization segment the buffer does not become active.
            EXPECT_EQ(Drained("log.join(' ')"), "sb:updatestart sb:update sb:updateend");
            // What the script does to its bytes after the call does not reach the parser.
            Evaluate("log = []; var copy = colours.slice(); b.appendBuffer(copy); copy.fill(0);");
            // copy is overwritten with zeros before any queued work runs. A parser that read the
            // script's array later would find no WebM data, so the full range proves that the
            // bytes were taken during the call.
            EXPECT_EQ(Drained("[log.join(' '), ranges(b.buffered)].join()"), "sb:updatestart active:addsourcebuffer "
                                                                             "sb:update sb:updateend,0-2");
        }

        // abort() is checked against a running append, a running removal and a source that is not
        // open.
        TEST_F(MediaSourceTest, AbortCancelsAppendsAndRemovals)
        {
            OpenWithBuffer();
            // Both calls are made in one script, so the append is cancelled before the event loop
            // has turned.
            Evaluate("b.appendBuffer(colours); b.abort(); log.push('after:' + b.updating);");
            // updating is false as soon as abort() returns, while the events follow later. There
            // is no "sb:update", no range and no active buffer, so none of the bytes were parsed.
            EXPECT_EQ(Drained("[log.join(' '), ranges(b.buffered), ms.activeSourceBuffers.length].join()"),
                      "after:false sb:updatestart sb:abort sb:updateend,none,0");
            // Appends again, this time to the end, so that the removal below has frames it could
            // take away.
            Evaluate("log = []; b.appendBuffer(colours);");
            ASSERT_EQ(Drained("ranges(b.buffered)"), "0-2");
            Evaluate("log = []; b.appendWindowStart = 1; b.appendWindowEnd = 1.5; b.remove(0, 10); b.abort();");
            // The full range shows that the cancelled removal deleted nothing. abort() has also
            // put the append window back from 1 to 1.5 to its default of 0 to Infinity.
            EXPECT_EQ(Drained("[log.join(' '), ranges(b.buffered), b.appendWindowStart, b.appendWindowEnd].join()"),
                      "sb:updatestart sb:abort sb:updateend,0-2,0,Infinity");
            Evaluate("var lone = new MediaSource();");
            Open("lone");
            Evaluate((std::string("var lb = lone.addSourceBuffer(") + WebMType + ");").c_str());
            // Puts the source into the ended state by hand, again without an event. abort()
            // refuses an ended source, whereas appendBuffer would reopen it.
            AsMediaSourceObject(Evaluate("lone"))->resource->state = media::MediaResource::Ended;
            EXPECT_EQ(Thrown("lb.abort()"), "InvalidStateError: Failed to execute 'abort' on 'SourceBuffer': The parent "
                                            "media source's readyState is not 'open'.");
        }

        // Checks the limits on start and end first, then removes part and finally the rest of the
        // frames.
        TEST_F(MediaSourceTest, RemoveRangesAndErrors)
        {
            OpenWithBuffer();
            // Before any initialization segment the duration is NaN, so no start can lie in range,
            // not even 0.
            EXPECT_EQ(Thrown("b.remove(0, 1)"), "TypeError: Failed to execute 'remove' on 'SourceBuffer': The start "
                                                "provided (0) is outside the range (0, NaN).");
            Evaluate("b.appendBuffer(colours);");
            ASSERT_EQ(Drained("ranges(b.buffered)"), "0-2");
            Evaluate("log = [];");
            // A start equal to the duration is still in range, so remove(2, 2) gets as far as the
            // end check and fails there, while remove(3, 4) fails on the start. The last row is
            // 1e10 seconds, or 1e19 nanoseconds, which is more than 2^62 (about 4.6e18).
            const ThrowCase cases[] = {
                {"b.remove(0)", "TypeError: Failed to execute 'remove' on 'SourceBuffer': 2 arguments required, but only "
                                "1 present."},
                {"b.remove(NaN, 1)",
                 "TypeError: Failed to execute 'remove' on 'SourceBuffer': The provided double value is non-finite."},
                {"b.remove(Infinity, 1)",
                 "TypeError: Failed to execute 'remove' on 'SourceBuffer': The provided double value is non-finite."},
                {"b.remove(-1, 1)", "TypeError: Failed to execute 'remove' on 'SourceBuffer': The start provided (-1) is "
                                    "outside the range (0, 2)."},
                {"b.remove(3, 4)", "TypeError: Failed to execute 'remove' on 'SourceBuffer': The start provided (3) is "
                                   "outside the range (0, 2)."},
                {"b.remove(1, NaN)", "TypeError: Failed to execute 'remove' on 'SourceBuffer': The end value provided "
                                     "(NaN) must be greater than the start value provided (1)."},
                {"b.remove(2, 2)", "TypeError: Failed to execute 'remove' on 'SourceBuffer': The end value provided (2) "
                                   "must be greater than the start value provided (2)."},
                // Nanosecond forms beyond 2^62 are refused.
                {"b.remove(0, 1e10)", "TypeError: Failed to execute 'remove' on 'SourceBuffer': The value provided "
                                      "(10000000000) is outside the range of supported times."},
            };
            for (const ThrowCase& c : cases)
                EXPECT_EQ(Thrown(c.script), c.thrown) << c.script;
            // From a key frame run on; the end may lie past the duration.
            Evaluate("b.remove(1, 7);");
            // Frames from 1 second on are gone, but the duration is still 2: removing data does
            // not shorten it.
            EXPECT_EQ(Drained("[log.join(' '), ranges(b.buffered), ms.duration].join()"),
                      "sb:updatestart sb:update sb:updateend,0-1,2");
            // Infinity is accepted as an end meaning "everything from the start on", although the
            // finite 1e10 was refused above.
            Evaluate("log = []; b.remove(0, Infinity);");
            EXPECT_EQ(Drained("[log.join(' '), ranges(b.buffered)].join()"), "sb:updatestart sb:update sb:updateend,none");
        }

        // Runs through the setters' errors, then shows how the offset, the append window and the
        // mode change where frames land and which are kept.
        TEST_F(MediaSourceTest, OffsetWindowAndSequenceMode)
        {
            OpenWithBuffer();
            // The row that sets appendWindowEnd to 5 succeeds in its first half, so the end stays
            // 5 for the rows after it. The start is still 0, which is why an end of 0 fails as
            // "less than or equal".
            const ThrowCase cases[] = {
                {"b.timestampOffset = NaN", "TypeError: Failed to set the 'timestampOffset' property on 'SourceBuffer': "
                                            "The provided double value is non-finite."},
                {"b.timestampOffset = 1e10", "TypeError: Failed to set the 'timestampOffset' property on 'SourceBuffer': "
                                             "The value provided (10000000000) is outside the range of supported times."},
                {"b.appendWindowStart = Infinity", "TypeError: Failed to set the 'appendWindowStart' property on "
                                                   "'SourceBuffer': The provided double value is non-finite."},
                {"b.appendWindowStart = -1", "TypeError: Failed to set the 'appendWindowStart' property on "
                                             "'SourceBuffer': The value provided is outside the range [0, "
                                             "appendWindowEnd)."},
                {"b.appendWindowEnd = 5; b.appendWindowStart = 5", "TypeError: Failed to set the 'appendWindowStart' "
                                                                   "property on 'SourceBuffer': The value provided is "
                                                                   "outside the range [0, appendWindowEnd)."},
                {"b.appendWindowEnd = NaN", "TypeError: Failed to set the 'appendWindowEnd' property on 'SourceBuffer': "
                                            "The value provided is NaN."},
                {"b.appendWindowEnd = 0", "TypeError: Failed to set the 'appendWindowEnd' property on 'SourceBuffer': "
                                          "The value provided is less than or equal to appendWindowStart."},
                {"b.appendWindowEnd = 1e10", "TypeError: Failed to set the 'appendWindowEnd' property on 'SourceBuffer': "
                                             "The value provided (10000000000) is outside the range of supported times."},
            };
            for (const ThrowCase& c : cases)
                EXPECT_EQ(Thrown(c.script), c.thrown) << c.script;
            // Unknown mode names are ignored without an exception, and the match is
            // case-sensitive, so the mode stays "segments" both times. The script also undoes the
            // window end of 5 left by the table.
            EXPECT_EQ(Run("b.mode = 'SEQUENCE'; const m1 = b.mode; b.mode = ''; b.appendWindowEnd = Infinity;"
                          "[m1, b.mode, b.appendWindowEnd].join()"),
                      "segments,segments,Infinity");
            // Sequence mode places the next frames at the offset.
            Evaluate("b.mode = 'sequence'; b.timestampOffset = 1.5;");
            media::SourceBufferState* state = StateOf("b");
            ASSERT_NE(state, nullptr);
            // Setting the offset in sequence mode also records where the next frame group starts,
            // in nanoseconds: 1.5 seconds is 1500000000.
            EXPECT_EQ(state->groupStart, 1500000000);
            EXPECT_TRUE(state->groupStartSet);
            Evaluate("b.appendBuffer(colours);");
            // Two seconds of frames placed from 1.5 end at 3.5, and the duration grows from 2 to
            // match.
            EXPECT_EQ(Drained("[b.mode, ranges(b.buffered), ms.duration].join()"), "sequence,1.5-3.5,3.5");
            // The window keeps frames that lie wholly inside it.
            Evaluate("var w = ms.addSourceBuffer('video/webm'); w.appendWindowStart = 0.5; w.appendWindowEnd = 1.5;"
                     "w.appendBuffer(colours);");
            // Of the frames from 0 to 2, those before 0.5 and those reaching past 1.5 are dropped.
            // The window start falls on a key frame, since the fixture has one each half second,
            // so the kept range begins exactly there.
            EXPECT_EQ(Drained("ranges(w.buffered)"), "0.5-1.5");
            // Inside a media segment neither the mode nor the offset may change.
            Evaluate("w.abort(); w.appendBuffer(media.slice(0, 40));");
            // Lets the append finish, so that the parser has taken the 40 bytes and waits inside
            // an incomplete Cluster. The initialization segment from the earlier append still
            // counts after abort(), which is why media data alone is accepted here.
            Drained("0");
            EXPECT_EQ(Thrown("w.timestampOffset = 1"), "InvalidStateError: Failed to set the 'timestampOffset' property "
                                                       "on 'SourceBuffer': The timestamp offset may not be set while the "
                                                       "SourceBuffer's append state is 'PARSING_MEDIA_SEGMENT'.");
            EXPECT_EQ(Thrown("w.mode = 'sequence'"), "InvalidStateError: Failed to set the 'mode' property on "
                                                     "'SourceBuffer': The mode may not be set while the SourceBuffer's "
                                                     "append state is 'PARSING_MEDIA_SEGMENT'.");
        }

        // Follows one source through shortening its duration, ending, being reopened by an append,
        // and ending again with an error.
        TEST_F(MediaSourceTest, EndOfStreamAndReopening)
        {
            Appended();
            // Raising the duration above the buffered data is allowed, and it gives the next calls
            // room to lower it.
            Evaluate("ms.duration = 10;");
            // 1 lies below the start time of the last buffered frames, so the script would have to
            // remove those first.
            EXPECT_EQ(Thrown("ms.duration = 1"), "InvalidStateError: Failed to set the 'duration' property on "
                                                 "'MediaSource': Setting duration below highest presentation timestamp "
                                                 "of any buffered coded frames is disallowed. Instead, first do "
                                                 "asynchronous remove(newDuration, oldDuration) on all sourceBuffers, "
                                                 "where newDuration < oldDuration.");
            // Below the end but not below the last frame's time: the end of the data.
            EXPECT_EQ(Run("ms.duration = 1.95; ms.duration"), "2");
            Evaluate("ms.duration = 10; ms.endOfStream();");
            // Ending the stream cuts the duration from 10 back to the end of the buffered data, 2.
            EXPECT_EQ(Drained("[log.join(' '), ms.readyState, ms.duration].join()"), "ms:sourceended,ended,2");
            EXPECT_EQ(Thrown("ms.endOfStream()"), "InvalidStateError: Failed to execute 'endOfStream' on 'MediaSource': "
                                                  "The MediaSource's readyState is not 'open'.");
            // An append reopens the source before it starts.
            Evaluate("log = []; b.appendBuffer(media);");
            // "ms:sourceopen" comes before "sb:updatestart". The range of b was already complete,
            // and appending the same media data again is no error.
            EXPECT_EQ(Drained("[log.join(' '), ms.readyState].join()"),
                      "ms:sourceopen sb:updatestart sb:update sb:updateend,open");
            // An error without an element only ends the stream.
            Evaluate("log = []; ms.endOfStream('decode');");
            EXPECT_EQ(Drained("[log.join(' '), ms.readyState].join()"), "ms:sourceended,ended");
            // While a buffer is updating the stream cannot end.
            Evaluate("b.appendBuffer(media);");
            // The append just above has reopened the source and is still running, as no turn lies
            // between. The state check therefore passes and the updating check is the one that
            // refuses.
            EXPECT_EQ(Thrown("ms.endOfStream()"), "InvalidStateError: Failed to execute 'endOfStream' on 'MediaSource': "
                                                  "The 'updating' attribute is true on one or more of this "
                                                  "MediaSource's SourceBuffers.");
            // The same running append blocks a change of duration too, even an increase.
            EXPECT_EQ(Thrown("ms.duration = 20"), "InvalidStateError: Failed to set the 'duration' property on "
                                                  "'MediaSource': The 'updating' attribute is true on one or more of "
                                                  "this MediaSource's SourceBuffers.");
        }

        // An append that cannot be parsed must report at the buffer and end the stream as well.
        TEST_F(MediaSourceTest, FailedAppendEndsTheStream)
        {
            OpenWithBuffer();
            Evaluate("b.appendBuffer(new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]));");
            // "error" takes the place of "update", "updateend" still follows, and the source ends
            // only after that. updating is false again, so the buffer is not stuck.
            EXPECT_EQ(Drained("[log.join(' '), ms.readyState, b.updating].join()"),
                      "sb:updatestart sb:error sb:updateend ms:sourceended,ended,false");
            // Frames before any initialization segment are an error too.
            Open("ms");
            // A new buffer is needed here, because a buffer that has already parsed an
            // initialization segment would accept the media data.
            Evaluate("var c = ms.addSourceBuffer('video/webm'); watch(c, 'c', ['error']); log = [];"
                     "c.appendBuffer(media);");
            // ms and its list are still watched from OpenWithBuffer, so their events appear beside
            // the single "error" watched on c.
            EXPECT_EQ(Drained("log.join(' ')"), "list:addsourcebuffer c:error ms:sourceended");
        }

        // Removes one buffer in the middle of an append and one that is idle, and checks what the
        // removed object still answers.
        TEST_F(MediaSourceTest, RemovingBuffers)
        {
            Appended();
            Evaluate("var second = ms.addSourceBuffer('video/webm'); b.appendBuffer(media); ms.removeSourceBuffer(b);"
                     "log.push('removed');");
            // All events are queued, so "removed" comes first. The running append is aborted
            // before the buffer leaves the active list and then the full list. Reading mode,
            // offset, window and updating from the removed buffer still works, and second has
            // moved up to index 0.
            EXPECT_EQ(Drained("[log.join(' '), ms.sourceBuffers.length, ms.sourceBuffers[0] === second,"
                              "ms.activeSourceBuffers.length, b.mode, b.timestampOffset, b.appendWindowStart,"
                              "b.appendWindowEnd, b.updating].join()"),
                      "removed list:addsourcebuffer sb:updatestart sb:abort sb:updateend active:removesourcebuffer "
                      "list:removesourcebuffer,1,true,0,segments,0,0,Infinity,false");
            // Argument checks come before the check for removal: an empty type is a TypeError, and
            // the unknown mode "Sequence" is ignored without an exception, while the valid
            // "sequence" throws.
            const ThrowCase cases[] = {
                {"b.appendBuffer(media)", "InvalidStateError: Failed to execute 'appendBuffer' on 'SourceBuffer': This "
                                          "SourceBuffer has been removed from the parent media source."},
                {"b.buffered", "InvalidStateError: Failed to read the 'buffered' property from 'SourceBuffer': This "
                               "SourceBuffer has been removed from the parent media source."},
                {"b.abort()", "InvalidStateError: Failed to execute 'abort' on 'SourceBuffer': This SourceBuffer has "
                              "been removed from the parent media source."},
                {"b.mode = 'sequence'", "InvalidStateError: Failed to set the 'mode' property on 'SourceBuffer': This "
                                        "SourceBuffer has been removed from the parent media source."},
                {"b.mode = 'Sequence'", "no exception"},
                {"b.changeType('')",
                 "TypeError: Failed to execute 'changeType' on 'SourceBuffer': The type provided is empty."},
                {"b.changeType('video/webm')", "InvalidStateError: Failed to execute 'changeType' on 'SourceBuffer': "
                                               "This SourceBuffer has been removed from the parent media source."},
                {"ms.removeSourceBuffer(b)", "NotFoundError: Failed to execute 'removeSourceBuffer' on 'MediaSource': "
                                             "The SourceBuffer provided is not contained in this MediaSource."},
            };
            for (const ThrowCase& c : cases)
                EXPECT_EQ(Thrown(c.script), c.thrown) << c.script;
            // An idle buffer that never got data leaves only the full list.
            Evaluate("log = []; ms.removeSourceBuffer(second);");
            EXPECT_EQ(Drained("[log.join(' '), ms.sourceBuffers.length].join()"), "list:removesourcebuffer,0");
        }

        // A change of type swaps the parser but must not touch frames that are already buffered.
        TEST_F(MediaSourceTest, ChangeTypeKeepsFrames)
        {
            Appended();
            EXPECT_EQ(Thrown("b.changeType('video/x-nothing')"), "NotSupportedError: Failed to execute 'changeType' on "
                                                                 "'SourceBuffer': Changing to the type provided "
                                                                 "('video/x-nothing') is not supported.");
            Evaluate("b.changeType('video/mp4; codecs=\"vp09.00.10.08\"');");
            media::SourceBufferState* state = StateOf("b");
            ASSERT_NE(state, nullptr);
            // Script cannot see which parser is in use, so the native flag is checked.
            EXPECT_TRUE(state->isMP4);
            // The log is empty: changing the type queues no events and does not set updating.
            EXPECT_EQ(Drained("[log.join(' '), ranges(b.buffered), b.updating].join()"), ",0-2,false");
            // The MP4 parser now refuses the WebM bytes.
            Evaluate("b.appendBuffer(media);");
            EXPECT_EQ(Drained("log.join(' ')"), "sb:updatestart sb:error sb:updateend ms:sourceended");
            // A new parser starts with an initialization segment.
            Evaluate("log = []; b.changeType('video/webm'); b.appendBuffer(colours);");
            // The failed append had ended the source, so "ms:sourceopen" comes first here. The
            // active list does not fire again, because b never left it.
            EXPECT_EQ(Drained("[log.join(' '), ranges(b.buffered)].join()"),
                      "ms:sourceopen sb:updatestart sb:update sb:updateend,0-2");
        }

        // Here the element opens the source, so attachment, events and errors take the real path
        // and Open is not used.
        TEST_F(MediaSourceTest, ThroughAVideoElement)
        {
            Evaluate("var ms = new MediaSource(); watchAll(ms); var v = document.createElement('video');"
                     "for (const t of ['error', 'durationchange', 'loadedmetadata']) v.addEventListener(t, () => "
                     "log.push('v:' + t)); v.srcObject = ms;");
            // Setting srcObject only starts the attachment; the source is open after the event
            // loop has turned, and this time "sourceopen" is fired.
            EXPECT_EQ(Drained("[log.join(' '), ms.readyState].join()"), "ms:sourceopen,open");
            // A second element cannot take an attached source.
            Evaluate("var w = document.createElement('video'); w.srcObject = ms;");
            // The failure is reported through the second element's error attribute, with code 4
            // for an unsupported source. The assignment itself does not throw.
            EXPECT_EQ(Drained("[w.error && w.error.code, w.error && w.error.message].join()"),
                      "4,MEDIA_ELEMENT_ERROR: MediaSource is already attached");
            Evaluate((std::string("log = []; var b = ms.addSourceBuffer(") + WebMType + "); watchAll(ms, b);"
                      "b.appendBuffer(colours);").c_str());
            // watchAll has now run twice on ms, so events of the source and its lists are logged
            // twice from here on. The checks therefore look for single entries with includes() and
            // do not compare the whole log.
            EXPECT_EQ(Drained("[v.duration, v.readyState >= 1, ranges(v.buffered), log.includes('v:durationchange'),"
                              "log.includes('v:loadedmetadata')].join()"),
                      "2,true,0-2,true,true");
            // With an unbounded duration the live range widens what can be sought.
            EXPECT_EQ(Run("const s0 = ranges(v.seekable); ms.duration = Infinity; ms.setLiveSeekableRange(1, 5);"
                          "const s1 = ranges(v.seekable); ms.clearLiveSeekableRange(); [s0, s1, ranges(v.seekable)].join()"),
                      "0-2,0-5,0-2");
            // A decode error once the element has data: code 3 and "error" at the element.
            Evaluate("log = []; ms.endOfStream('decode');");
            // Code 3 is the decode error of MediaError, and networkState 1 is NETWORK_IDLE.
            EXPECT_EQ(Drained("[v.error && v.error.code, v.error && v.error.message, v.networkState, "
                              "log.includes('v:error'), ms.readyState].join()"),
                      "3,PIPELINE_ERROR_DECODE,1,true,ended");
            // The source is ended, and an append would normally reopen it; the element's error
            // prevents that.
            EXPECT_EQ(Thrown("b.appendBuffer(media)"), "InvalidStateError: Failed to execute 'appendBuffer' on "
                                                       "'SourceBuffer': The HTMLMediaElement.error attribute is not "
                                                       "null.");
        }

        // Covers the second way to attach a source, an error that comes before any data, and
        // detaching followed by a new attachment.
        TEST_F(MediaSourceTest, ObjectURLErrorsBeforeDataAndDetaching)
        {
            // Through an object URL; an error before any data fails the element's source.
            Evaluate("var ms = new MediaSource(); watchAll(ms); var v = document.createElement('video');"
                     "v.src = URL.createObjectURL(ms);");
            EXPECT_EQ(Drained("[log.join(' '), ms.readyState].join()"), "ms:sourceopen,open");
            Evaluate("ms.endOfStream('network');");
            // Without data the element treats the "network" error as a source it cannot play, so
            // the code is 4 and not the network code 2.
            EXPECT_EQ(Drained("[v.error && v.error.code, v.error && v.error.message].join()"),
                      "4,MEDIA_ELEMENT_ERROR: Format error");
            // Detaching closes the source and lets go of its buffers.
            Evaluate((std::string("var ms2 = new MediaSource(); var v2 = document.createElement('video');"
                                  "v2.srcObject = ms2; ms2.onsourceopen = () => { var b = ms2.addSourceBuffer(") +
                      WebMType + "); window.b2 = b; b.appendBuffer(colours); };").c_str());
            // b is local to the handler, so the handler publishes it as window.b2 for the scripts
            // that follow.
            ASSERT_EQ(Drained("ranges(b2.buffered)"), "0-2");
            // Watching starts only now, so the log holds nothing but the events of the detachment.
            Evaluate("log = []; watchAll(ms2, b2); v2.srcObject = null;");
            // The buffers leave the active list first, then the full list, and the close event
            // comes last. The duration is back to NaN, as on a new source.
            EXPECT_EQ(Drained("[log.join(' '), ms2.readyState, ms2.duration, ms2.sourceBuffers.length,"
                              "ms2.activeSourceBuffers.length].join()"),
                      "active:removesourcebuffer list:removesourcebuffer ms:sourceclose,closed,NaN,0,0");
            EXPECT_EQ(Thrown("b2.remove(0, 1)"), "InvalidStateError: Failed to execute 'remove' on 'SourceBuffer': "
                                                 "This SourceBuffer has been removed from the parent media source.");
            // A closed source can be attached again.
            Evaluate("log = []; ms2.onsourceopen = null; v2.srcObject = ms2;");
            // The same object goes from closed to open again; the old handler was cleared first so
            // that it does not add another buffer.
            EXPECT_EQ(Drained("[log.join(' '), ms2.readyState].join()"), "ms:sourceopen,open");
        }

        // Takes the same path as the WebM tests with the MP4 parser: initialization segment first,
        // then the fragments with an offset.
        TEST_F(MediaSourceTest, FragmentedMP4Audio)
        {
            LoadFixture("opus-frag.mp4", "opus");
            Evaluate("var ms = new MediaSource();");
            Open("ms");
            // The loop looks for the four letters "moof". In MP4 a box starts with a four-byte
            // size before its type, so the box begins at i - 4, and the search can start at 4. The
            // loop ends at the first match, and the bytes before it form the initialization
            // segment.
            Evaluate("var a = ms.addSourceBuffer('audio/mp4; codecs=\"opus\"'); watchAll(ms, a);"
                     "var moof = -1; for (let i = 4; i + 3 < opus.length && moof < 0; ++i) if (opus[i] === 0x6d && "
                     "  opus[i + 1] === 0x6f && opus[i + 2] === 0x6f && opus[i + 3] === 0x66) moof = i - 4;"
                     "a.appendBuffer(opus.slice(0, moof));");
            // As with WebM, the initialization segment makes the buffer active but yields no
            // ranges.
            EXPECT_EQ(Drained("[log.join(' '), ms.activeSourceBuffers.length, a.buffered.length].join()"),
                      "list:addsourcebuffer sb:updatestart active:addsourcebuffer sb:update sb:updateend,1,0");
            media::SourceBufferState* state = StateOf("a");
            ASSERT_NE(state, nullptr);
            EXPECT_TRUE(state->isMP4);
            // A type with audio alone gets the audio limit for its buffered bytes.
            EXPECT_EQ(state->memoryLimit, media::SourceBufferState::AudioMemoryLimit);
            // The fragments, shifted by an offset.
            Evaluate("a.timestampOffset = 10; a.appendBuffer(opus.slice(moof));");
            // About one second of audio shifted by 10 should cover roughly 10 to 11. The
            // comparisons allow a small tolerance because audio packets need not begin and end on
            // exact times. The duration must reach the shifted end too.
            EXPECT_EQ(Drained("const r = a.buffered; [r.length, Math.abs(r.start(0) - 10) < 0.05, r.end(0) > 10.9 && "
                              "r.end(0) < 11.1, ms.duration > 10.9].join()"),
                      "1,true,true,true");
        }

        // The objects refer to one another in cycles and no global variable holds them, so cycle
        // collection has to free them. The third source also removes its buffer right after
        // starting an append.
        TEST_F(MediaSourceTest, UnreachableSourcesAreCollected)
        {
            // Sources, buffers and an element that hold one another, with tasks still queued, then dropped.
            Evaluate((std::string("(function () { for (let i = 0; i < 3; ++i) { const ms = new MediaSource();"
                                  "const v = document.createElement('video'); v.srcObject = ms; ms.onsourceopen = () => {"
                                  "const b = ms.addSourceBuffer(") +
                      WebMType + "); b.onupdateend = () => { ms.me = ms; b.self = b; }; b.appendBuffer(colours); "
                                 "if (i === 2) ms.removeSourceBuffer(b); }; } })();")
                         .c_str());
            // A collection after each turn catches the objects at different stages: while
            // attaching, while appending and after their last event.
            for (int turn = 0; turn < 20; ++turn)
            {
                engine.RunDueTasks();
                Runtime()->GetHeap().CollectCycles();
            }
            // The check that matters is reaching this line with a working runtime after the
            // collections; the new source shows that the bindings can still be used.
            EXPECT_EQ(Run("var after = new MediaSource(); after.readyState"), "closed");
        }

        // Lowers the native memory limit so that the small fixture is enough to reach the quota.
        TEST_F(MediaSourceTest, QuotaAndEviction)
        {
            Appended();
            media::SourceBufferState* state = StateOf("b");
            ASSERT_NE(state, nullptr);
            // An append larger than the whole limit is refused before anything starts or is evicted.
            state->memoryLimit = 16;
            EXPECT_EQ(Thrown("b.appendBuffer(media)"),
                      "QuotaExceededError: Failed to execute 'appendBuffer' on 'SourceBuffer': The SourceBuffer is full, "
                      "and cannot free space to append additional buffers.");
            // An empty log and updating false show that the refused append never started, and the
            // full range shows that no frame was given up for it.
            EXPECT_EQ(Drained("[log.join(' '), b.updating, ranges(b.buffered)].join()"), ",false,0-2");
            // Room once the runs after the next one are evicted: the current time (0) keeps the first two
            // half-second runs.
            uint64_t kept = 0;
            // Adds up the bytes of the frames that start before one second (times are in
            // nanoseconds). These are the runs from 0 to 0.5 and from 0.5 to 1.
            for (const media::CodedFrame& frame : state->trackBuffers[0].track->frames)
                if (frame.pts < 1000000000)
                    kept += frame.data.Count();
            // The limit holds exactly those two runs and the 8 bytes to be appended, so everything
            // from 1 second on has to go.
            state->memoryLimit = kept + 8;
            // The ranges are read in the same script as the append, with no turn between, so "0-1"
            // shows that eviction happens inside the appendBuffer call and not when the bytes are
            // parsed later.
            EXPECT_EQ(Run("b.appendBuffer(new Uint8Array(8)); ranges(b.buffered)"), "0-1");
        }
    }
    }
}
