/*
 * Runs JavaScript snippets in a loaded page and compares the text they yield with exact expected
 * strings, to check the Web Audio objects that scripts see and the samples they render or decode.
 * Snippets that finish at once hand back a value or an exception; those that wait on promises,
 * events or timers put their result in the global "done", which helpers poll while turning the
 * event loop. Rendered samples also travel as text and are parsed back into numbers for each
 * channel. Top-level names declared by one snippet stay visible to later ones in the same test, so
 * many statements and table rows depend on their order.
 */
#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace scripting_tests
{
    namespace web_audio_tests
    {
    namespace
    {
        // GoogleTest makes a new fixture object and runs SetUp for each TEST_F, so each test loads
        // its own page. Short top-level const names such as g or c can therefore recur from one
        // test to the next, but within one test a second top-level const of the same name would be
        // a syntax error; scripts that repeat are wrapped in a block for that reason.
        class WebAudioTest : public BindingFixture
        {
        protected:
            // Sets up the page and the two script helpers that the tests share. The buffer made by
            // ones() has the context's own sample rate, so buffer frame n is heard at rendered
            // frame n with no resampling, and silence follows once its frames are used up. It has
            // already called start(), so a caller just connects it; a second start() would throw.
            void SetUp() override
            {
                BindingFixture::SetUp();
                // The page is loaded before the helper functions are evaluated because script
                // globals belong to the page that is current when they are defined.
                Load("<!doctype html><p>audio");
                // A context of the rate and channels, and a mono buffer source of constant 1 that
                // starts at 0 (not connected).
                Evaluate("function offline(channels, length, rate) { return new OfflineAudioContext(channels, length, "
                         "rate); }"
                         "function ones(ctx, length) { const b = ctx.createBuffer(1, length, ctx.sampleRate);"
                         "  b.getChannelData(0).fill(1); const s = ctx.createBufferSource(); s.buffer = b; "
                         "  s.start(0); return s; }");
            }

            // As Settled, for work that finishes on another thread: turns the event loop with pauses.
            std::string SettledSlowly(const char* source)
            {
                // Clears the result of any earlier call in the same test; without this the first
                // check below would see the old value and return it. It is declared with var so
                // that the declaration can be repeated. The script must assign a value other than
                // undefined, since undefined is what marks unfinished work.
                Evaluate("var done = undefined;");
                Evaluate(source);
                // Gives up after 1000 turns of at least 5 ms each, so after no less than 5
                // seconds. The check comes before the tasks are run, which lets a script that has
                // already set its result return without a pause.
                for (int turn = 0; turn < 1000; ++turn)
                {
                    if (Run("typeof done") != "undefined")
                        return Run("String(done)");
                    engine.RunDueTasks();
                    // The pause gives the other thread time to finish; the next turn then runs
                    // whatever task has become due on this loop by that time.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                // A timeout comes back as ordinary text, so the caller's comparison fails and
                // prints it next to the expected string.
                return "never settled";
            }

            // As Settled, turning the event loop up to 10^4 times.
            std::string SettledAfterTurns(const char* source)
            {
                // The same reset as in SettledSlowly. It matters most for Render, which
                // RenderedClosedForms calls many times in one test: a value left by the previous
                // render would otherwise pass for the new one.
                Evaluate("var done = undefined;");
                Evaluate(source);
                // There is no sleep here, as the work waited for advances through tasks on this
                // very loop; the count alone bounds the wait, and the loop ends as soon as a
                // result is seen.
                for (int turn = 0; turn < 10000; ++turn)
                {
                    if (Run("typeof done") != "undefined")
                        return Run("String(done)");
                    engine.RunDueTasks();
                }
                return "never settled";
            }

            // Renders the context the setup script names "ctx" (run in a block of its own) and returns
            // the chosen samples of every channel, as numbers.
            std::vector<std::vector<double>> Render(const std::string& setup, const std::vector<int>& frames)
            {
                // Builds the index list that is pasted into the script as an array literal: {0,
                // 127, 128} becomes "0,127,128". Each index must be below the context's length.
                // Reading a typed array past its end gives undefined, which join() prints as
                // nothing, so the returned channel would hold fewer numbers than the caller asked
                // for and later ones would shift down.
                std::string list;
                for (int f : frames)
                    list += (list.empty() ? "" : ",") + std::to_string(f);
                // Long renders go on over many tasks: the loop is turned until the promise settles.
                const std::string text = SettledAfterTurns(
                    ("{ " + setup + "; ctx.startRendering().then(b => { const out = []; for (let c = 0; c < "
                             "b.numberOfChannels; ++c) { const d = b.getChannelData(c); out.push([" +
                     list + "].map(i => d[i]).join(' ')); } done = out.join('|'); }, e => { done = 'rejected: ' + e; }); }")
                        .c_str());
                // The text has a space between samples and a bar between channels: frames {10,
                // 200} of a stereo render of a fully left-panned source could arrive as "1 1|0 0"
                // and become {{1, 1}, {0, 0}}. One channel exists from the start, and each bar
                // opens the next, so the number of channels is the number of bars plus one.
                std::vector<std::vector<double>> channels(1);
                const char* p = text.c_str();
                // At the top of each pass p stands on a separator or on the first character of a
                // number. Each branch either moves p forward or returns, so the loop ends at the
                // terminating zero.
                while (*p != 0)
                {
                    if (*p == '|')
                    {
                        channels.emplace_back();
                        ++p;
                        continue;
                    }
                    if (*p == ' ')
                    {
                        ++p;
                        continue;
                    }
                    char* end = nullptr;
                    // strtod stops at the first character that cannot belong to the number, here a
                    // space, a bar or the end, and leaves its position in end. It also accepts NaN
                    // and Infinity as JavaScript prints them, so such samples reach the caller's
                    // comparisons as values.
                    const double value = std::strtod(p, &end);
                    // Nothing was consumed, so the text is no sample list but a message such as
                    // "rejected: ..." or "never settled".
                    if (end == p)
                    {
                        // ADD_FAILURE records the failure and lets the function go on to return;
                        // GoogleTest's fatal assertions need a function that returns void. The
                        // empty result has no channels at all, which is why callers assert the
                        // channel count before they index into it.
                        ADD_FAILURE() << "unexpected rendering result: " << text;
                        return {};
                    }
                    channels.back().push_back(value);
                    p = end;
                }
                return channels;
            }
        };

        TEST_F(WebAudioTest, OfflineContextShapeAndSilence)
        {
            // The options form of the constructor. Before startRendering() the state is
            // "suspended" and the time 0, the destination takes its channel count from the
            // context, and reading the destination twice gives the same object.
            EXPECT_EQ(Run("const c = new OfflineAudioContext({length: 300, sampleRate: 8000, numberOfChannels: 2});"
                          "[c.length, c.sampleRate, c.state, c.currentTime, c.destination.numberOfInputs, "
                          "c.destination.numberOfOutputs, c.destination.channelCount, String(c.destination),"
                          "c.destination === c.destination, c instanceof BaseAudioContext].join()"),
                      "300,8000,suspended,0,1,0,2,[object AudioDestinationNode],true,true");
            // Pins the order of what script sees. The state is already "running" when
            // startRendering() returns, yet its event comes later, after the rejection of the
            // second call. "complete" fires before the promise reaction, with the state already
            // "closed", while the statechange event for "closed" comes last. The zero timeout
            // before the result is joined is what lets that last event into the list.
            EXPECT_EQ(Settled("const s = new OfflineAudioContext(2, 300, 8000); const events = [];"
                              "s.onstatechange = () => events.push('statechange:' + s.state);"
                              "s.oncomplete = e => events.push(e.type + ':' + s.state);"
                              "const p = s.startRendering(); events.push('called:' + s.state);"
                              "s.startRendering().catch(e => events.push(e.name + ': ' + e.message));"
                              "p.then(b => { const d0 = b.getChannelData(0), d1 = b.getChannelData(1);"
                              "  events.push([b.length, b.numberOfChannels, b.sampleRate, d0.every(x => x === 0) && "
                              "  d1.every(x => x === 0), String(b)].join());"
                              "  setTimeout(() => { done = events.join(' / '); }, 0); });"),
                      "called:running / InvalidStateError: Failed to execute 'startRendering' on "
                      "'OfflineAudioContext': Cannot call startRendering more than once. / statechange:running / "
                      "complete:closed / 300,2,8000,true,[object AudioBuffer] / statechange:closed");
        }

        // Checks exact error names and messages, as Thrown gives them in the form "Name: message".
        // A method inherited from the base interface names that interface, so createBuffer on an
        // offline context reports 'BaseAudioContext'.
        TEST_F(WebAudioTest, ConstructorAndFactoryErrors)
        {
            struct Case
            {
                const char* script;
                const char* thrown;
            };
            // Some rows carry more than one error and so fix which check comes first. In the
            // options row with a throwing numberOfChannels getter, the missing length is reported
            // instead: dictionary members are read in alphabetical order, so "length" fails before
            // the getter can run. A single argument that is not an object, such as 44100, is
            // counted against the form with three arguments.
            const Case cases[] = {
                {"OfflineAudioContext(1, 1, 8000)",
                 "TypeError: Failed to construct 'OfflineAudioContext': Please use the 'new' operator, this DOM object "
                 "constructor cannot be called as a function."},
                {"new OfflineAudioContext(44100)",
                 "TypeError: Failed to execute 'OfflineAudioContext' on 'OfflineAudioContext': 3 arguments required, "
                 "but only 1 present."},
                {"new OfflineAudioContext({sampleRate: 8000, get numberOfChannels() { throw new Error('read'); }})",
                 "TypeError: Failed to construct 'OfflineAudioContext': Failed to read the 'length' property from "
                 "'OfflineAudioContextOptions': Required member is undefined."},
                {"new OfflineAudioContext({length: 0, sampleRate: 8000})",
                 "NotSupportedError: Failed to construct 'OfflineAudioContext': The number of frames provided (0) is "
                 "less than or equal to the minimum bound (0)."},
                {"new OfflineAudioContext(33, 10, 8000)",
                 "NotSupportedError: Failed to construct 'OfflineAudioContext': The number of channels provided (33) "
                 "is outside the range [1, 32]."},
                {"new OfflineAudioContext(1, 10, 2000)",
                 "NotSupportedError: Failed to construct 'OfflineAudioContext': The sample rate provided (2000) is "
                 "outside the range [3000, 768000]."},
                {"new OfflineAudioContext(1, 10, NaN)",
                 "TypeError: Failed to construct 'OfflineAudioContext': The provided float value is non-finite."},
                {"offline(1, 10, 8000).createBuffer(2, 0, 44100)",
                 "NotSupportedError: Failed to execute 'createBuffer' on 'BaseAudioContext': The number of frames "
                 "provided (0) is less than or equal to the minimum bound (0)."},
                {"offline(1, 10, 8000).createBuffer(2, 10, 2999)",
                 "NotSupportedError: Failed to execute 'createBuffer' on 'BaseAudioContext': The sample rate provided "
                 "(2999) is outside the range [3000, 768000]."},
                {"offline(1, 10, 8000).createBuffer(33, 10, 44100)",
                 "NotSupportedError: Failed to execute 'createBuffer' on 'BaseAudioContext': The number of channels "
                 "provided (33) is outside the range [1, 32]."},
                {"offline(1, 10, 8000).createBuffer(1, 10)",
                 "TypeError: Failed to execute 'createBuffer' on 'BaseAudioContext': 3 arguments required, but only 2 "
                 "present."},
                {"new StereoPannerNode(offline(1, 10, 8000), {channelCount: 3})",
                 "NotSupportedError: Failed to construct 'StereoPannerNode': The channel count provided (3) is greater "
                 "than 2."},
                {"new StereoPannerNode(offline(1, 10, 8000), {channelCountMode: 'max'})",
                 "NotSupportedError: Failed to construct 'StereoPannerNode': 'max' is not allowed."},
                {"new GainNode(offline(1, 10, 8000), {channelInterpretation: 'loud'})",
                 "TypeError: Failed to construct 'GainNode': The provided value 'loud' is not a valid enum value of "
                 "type ChannelInterpretation."},
                {"new GainNode({})", "TypeError: Failed to construct 'GainNode': parameter 1 is not of type "
                                     "'BaseAudioContext'."},
                {"new GainNode(offline(1, 10, 8000), 5)",
                 "TypeError: Failed to construct 'GainNode': The provided value is not of type 'GainOptions'."},
                {"offline(2, 10, 8000).destination.channelCount = 1",
                 "InvalidStateError: Failed to set the 'channelCount' property on 'AudioNode': Cannot change the "
                 "channel count of an OfflineAudioContext's destination."},
                {"BaseAudioContext.prototype.createGain.call({})", "TypeError: Illegal invocation"},
                {"new AudioBuffer({length: 1})",
                 "TypeError: Failed to construct 'AudioBuffer': Failed to read the 'sampleRate' property from "
                 "'AudioBufferOptions': Required member is undefined."},
                {"new AudioBuffer({sampleRate: 8000})",
                 "TypeError: Failed to construct 'AudioBuffer': Failed to read the 'length' property from "
                 "'AudioBufferOptions': Required member is undefined."},
                {"new AudioBuffer({length: 1, sampleRate: 768001})",
                 "NotSupportedError: Failed to construct 'AudioBuffer': The sample rate provided (768001) is outside "
                 "the range [3000, 768000]."},
                {"new AudioBuffer({length: 1, numberOfChannels: 0, sampleRate: 8000})",
                 "NotSupportedError: Failed to construct 'AudioBuffer': The number of channels provided (0) is outside "
                 "the range [1, 32]."},
            };
            // The script is streamed into each failure, since all rows share one assertion and the
            // message alone would not tell which row broke.
            for (const Case& c : cases)
                EXPECT_EQ(Thrown(c.script), c.thrown) << c.script;
            // The options must reach the node rather than just pass the checks. The gain of 0.25
            // is exact in the 32-bit float that holds it, so it prints unchanged; a value such as
            // 0.1 would come back with extra digits.
            EXPECT_EQ(Run("const g = new GainNode(offline(1, 10, 8000), {gain: 0.25, channelCount: 3, "
                          "channelCountMode: 'explicit', channelInterpretation: 'discrete'});"
                          "[g.gain.value, g.channelCount, g.channelCountMode, g.channelInterpretation, String(g)].join()"),
                      "0.25,3,explicit,discrete,[object GainNode]");
            // The limits are inclusive: 32 channels, one frame and a rate of 3000 are accepted,
            // where the rows above reject 33 channels, 0 frames and a rate of 2999.
            EXPECT_EQ(Run("new OfflineAudioContext(32, 1, 3000).destination.channelCount"), "32");
        }

        // Covers the sample arrays and the copies into and out of them. With samples 1 2 3 4,
        // copying out from frame 1 into an array of six fills three places and leaves the 9s after
        // them; starting at frame 4, the buffer's length, copies nothing and throws nothing.
        // Copying 5 6 7 in from frame 2 stores 5 and 6 and drops the 7, which gives 1 2 5 6.
        TEST_F(WebAudioTest, AudioBufferChannels)
        {
            // The duration is length divided by rate, 44100 / 44100 = 1 second. Two calls for the
            // same channel must return the identical array object, not an equal copy, for a
            // script's writes to act on the buffer.
            EXPECT_EQ(Run("const b = new AudioBuffer({length: 44100, sampleRate: 44100, numberOfChannels: 2});"
                          "[b.length, b.duration, b.sampleRate, b.numberOfChannels, "
                          "b.getChannelData(1) === b.getChannelData(1), b.getChannelData(0).length].join()"),
                      "44100,1,44100,2,true,44100");
            // A change through the channel array is seen by copyFromChannel; copies stop at the
            // buffer's end and leave the rest of the array alone.
            EXPECT_EQ(Run("const c = new AudioBuffer({length: 4, sampleRate: 8000});"
                          "c.getChannelData(0).set([1, 2, 3, 4]);"
                          "const into = new Float32Array(6).fill(9); c.copyFromChannel(into, 0, 1);"
                          "const none = new Float32Array(2).fill(7); c.copyFromChannel(none, 0, 4);"
                          "c.copyToChannel(new Float32Array([5, 6, 7]), 0, 2);"
                          "[Array.from(into).join(' '), Array.from(none).join(' '), "
                          "Array.from(c.getChannelData(0)).join(' ')].join('/')"),
                      "2 3 4 9 9 9/7 7/1 2 5 6");
            struct Case
            {
                const char* script;
                const char* thrown;
            };
            // The channel index is converted to an unsigned 32-bit number before it is checked, so
            // -1 turns into 4294967295 and fails as too large. An index equal to the channel count
            // is the first one refused. SHARED_ARRAY_BUFFER is a string literal that the compiler
            // joins with its neighbours to form one script. A view of the wrong element type and a
            // view on shared memory are separate errors, both of type TypeError.
            const Case cases[] = {
                {"new AudioBuffer({length: 4, sampleRate: 8000, numberOfChannels: 2}).getChannelData(2)",
                 "IndexSizeError: Failed to execute 'getChannelData' on 'AudioBuffer': channel index (2) exceeds "
                 "number of channels (2)"},
                {"new AudioBuffer({length: 4, sampleRate: 8000}).getChannelData(-1)",
                 "IndexSizeError: Failed to execute 'getChannelData' on 'AudioBuffer': channel index (4294967295) "
                 "exceeds number of channels (1)"},
                {"new AudioBuffer({length: 4, sampleRate: 8000, numberOfChannels: 2}).copyFromChannel(new "
                 "Float32Array(1), 2)",
                 "IndexSizeError: Failed to execute 'copyFromChannel' on 'AudioBuffer': The channelNumber provided (2) "
                 "is outside the range [0, 1]."},
                {"new AudioBuffer({length: 4, sampleRate: 8000}).copyToChannel(new Int16Array(1), 0)",
                 "TypeError: Failed to execute 'copyToChannel' on 'AudioBuffer': parameter 1 is not of type "
                 "'Float32Array'."},
                {"new AudioBuffer({length: 4, sampleRate: 8000}).copyToChannel(new Float32Array(new "
                 SHARED_ARRAY_BUFFER "(8)), 0)",
                 "TypeError: Failed to execute 'copyToChannel' on 'AudioBuffer': The provided ArrayBufferView value "
                 "must not be shared."},
                {"AudioBuffer({length: 1, sampleRate: 8000})",
                 "TypeError: Failed to construct 'AudioBuffer': Please use the 'new' operator, this DOM object "
                 "constructor cannot be called as a function."},
            };
            for (const Case& c : cases)
                EXPECT_EQ(Thrown(c.script), c.thrown) << c.script;
        }

        TEST_F(WebAudioTest, ConnectAndDisconnect)
        {
            // Connecting to a node returns that node, which permits chains such as
            // a.connect(b).connect(c). Connecting to a parameter returns undefined, and join()
            // prints that as an empty field, hence the two commas in a row. A gain node may also
            // be connected to itself.
            EXPECT_EQ(Run("const x = offline(1, 10, 8000); const g = x.createGain(), h = x.createGain();"
                          "[g.connect(h) === h, g.connect(h.gain), g.connect(g) === g, g.context === x].join()"),
                      "true,,true,true");
            // Undoes the three connections made above: the node, the parameter, and then, through
            // output index 0, what is left on that output, the loop from g to itself. The trailing
            // 'ok' is the script's value and shows that none of the calls threw.
            EXPECT_EQ(Run("g.disconnect(h); g.disconnect(h.gain); g.disconnect(0); 'ok'"), "ok");
            struct Case
            {
                const char* script;
                const char* thrown;
            };
            // The rows use x, g and h from the scripts above, and the first one depends on h
            // having just been disconnected. Rows with two faults fix the order of checks:
            // disconnect(h, 1) reports the output index although h is not connected either, and
            // connecting to a node of another context with input index 5 reports the context, not
            // the index.
            const Case cases[] = {
                {"g.disconnect(h)", "InvalidAccessError: Failed to execute 'disconnect' on 'AudioNode': the given "
                                    "destination is not connected."},
                {"g.disconnect(h, 1)", "IndexSizeError: Failed to execute 'disconnect' on 'AudioNode': The output "
                                       "index provided (1) is outside the range [0, 1)."},
                {"x.destination.connect(g)", "IndexSizeError: Failed to execute 'connect' on 'AudioNode': output "
                                             "index (0) exceeds number of outputs (0)."},
                {"g.connect(x.createBufferSource())", "IndexSizeError: Failed to execute 'connect' on 'AudioNode': "
                                                      "input index (0) exceeds number of inputs (0)."},
                {"g.connect(offline(1, 10, 8000).createGain(), 5)",
                 "InvalidAccessError: Failed to execute 'connect' on 'AudioNode': cannot connect to an AudioNode "
                 "belonging to a different audio context."},
                {"g.connect(offline(1, 10, 8000).createGain().gain)",
                 "InvalidAccessError: Failed to execute 'connect' on 'AudioNode': cannot connect to an AudioParam "
                 "belonging to a different audio context."},
                {"g.connect({})", "TypeError: Failed to execute 'connect' on 'AudioNode': The provided value is not "
                                  "of type '(AudioNode or AudioParam)'."},
                {"g.connect()", "TypeError: Failed to execute 'connect' on 'AudioNode': 1 argument required, but only "
                                "0 present."},
            };
            for (const Case& c : cases)
                EXPECT_EQ(Thrown(c.script), c.thrown) << c.script;
            // Connecting twice stores one connection: one disconnect removes it.
            EXPECT_EQ(Thrown("g.connect(h); g.connect(h); g.disconnect(h); g.disconnect(h)"),
                      "InvalidAccessError: Failed to execute 'disconnect' on 'AudioNode': the given destination is not "
                      "connected.");
        }

        TEST_F(WebAudioTest, AudioParamChecks)
        {
            // Both scheduling calls return the parameter itself, so that events can be chained.
            // The limits are compared with 3e38, just inside the range of a 32-bit float, because
            // a gain spans nearly that whole range.
            EXPECT_EQ(Run("const p = offline(1, 10, 8000).createGain().gain;"
                          "[p.value, p.defaultValue, p.minValue < -3e38, p.maxValue > 3e38, p.automationRate,"
                          " p.setValueAtTime(0.5, 0) === p, p.linearRampToValueAtTime(1, 1) === p].join()"),
                      "1,1,true,true,a-rate,true,true");
            // Assigning an unknown enum string to an attribute is ignored without an exception, so
            // the rate is still "a-rate" after 'z-rate'; a valid value takes effect.
            EXPECT_EQ(Run("p.automationRate = 'z-rate'; const a = p.automationRate; p.automationRate = 'k-rate';"
                          "a + ' ' + p.automationRate"),
                      "a-rate k-rate");
            struct Case
            {
                const char* script;
                const char* thrown;
            };
            // Several rows pass two bad arguments to fix which is reported: the target value comes
            // before the end time in exponentialRampToValueAtTime, and the start time before the
            // time constant in setTargetAtTime. The open interval in the exponential message is
            // bounded by the smallest positive 32-bit float, so 0 is the one float inside it. The
            // last row declares q with a curve from 1 s lasting 2 s; an event at 2 s falls within
            // it, and q stays declared for the check after the loop.
            const Case cases[] = {
                {"p.setValueAtTime(1, -1)", "RangeError: Failed to execute 'setValueAtTime' on 'AudioParam': The "
                                            "start time provided (-1) is less than the minimum bound (0)."},
                {"p.setValueAtTime(1)", "TypeError: Failed to execute 'setValueAtTime' on 'AudioParam': 2 arguments "
                                        "required, but only 1 present."},
                {"p.exponentialRampToValueAtTime(0, -1)",
                 "RangeError: Failed to execute 'exponentialRampToValueAtTime' on 'AudioParam': The float target value "
                 "provided (0) should not be in the range (-1.40130e-45, 1.40130e-45)."},
                {"p.linearRampToValueAtTime(1, -0.5)",
                 "RangeError: Failed to execute 'linearRampToValueAtTime' on 'AudioParam': The end time provided "
                 "(-0.5) is less than the minimum bound (0)."},
                {"p.setTargetAtTime(1, -1, -1)", "RangeError: Failed to execute 'setTargetAtTime' on 'AudioParam': "
                                                 "The start time provided (-1) is less than the minimum bound (0)."},
                {"p.setTargetAtTime(1, 0, -1)", "RangeError: Failed to execute 'setTargetAtTime' on 'AudioParam': "
                                                "The time constant provided (-1) is less than the minimum bound (0)."},
                {"p.setValueAtTime(NaN, 0)", "TypeError: Failed to execute 'setValueAtTime' on 'AudioParam': The "
                                             "provided float value is non-finite."},
                {"p.cancelScheduledValues(-1)", "RangeError: Failed to execute 'cancelScheduledValues' on "
                                                "'AudioParam': The cancel time provided (-1) is less than the minimum "
                                                "bound (0)."},
                {"offline(1, 10, 8000).createDynamicsCompressor().threshold.automationRate = 'a-rate'",
                 "InvalidStateError: Failed to set the 'automationRate' property on 'AudioParam': Can't change "
                 "automation rate of this AudioParam from k-rate."},
                {"Object.getOwnPropertyDescriptor(AudioParam.prototype, 'value').get.call({})",
                 "TypeError: Illegal invocation"},
                {"p.setValueCurveAtTime([1], 0, 1)", "InvalidStateError: Failed to execute 'setValueCurveAtTime' on "
                                                     "'AudioParam': Curve length (1) must be at least 2."},
                {"p.setValueCurveAtTime([1, 2], 0, 0)", "RangeError: Failed to execute 'setValueCurveAtTime' on "
                                                        "'AudioParam': The duration provided (0) is less than or equal "
                                                        "to the minimum bound (0)."},
                {"p.setValueCurveAtTime(5, 0, 1)", "TypeError: Failed to execute 'setValueCurveAtTime' on "
                                                   "'AudioParam': The provided value cannot be converted to a "
                                                   "sequence."},
                {"const q = offline(1, 10, 8000).createGain().gain; q.setValueCurveAtTime(new Float32Array([1, 2]), 1, "
                 "2); q.setValueAtTime(0, 2)",
                 "NotSupportedError: Failed to execute 'setValueAtTime' on 'AudioParam': the event overlaps a "
                 "setValueCurve event."},
            };
            for (const Case& c : cases)
                EXPECT_EQ(Thrown(c.script), c.thrown) << c.script;
            // A time constant of exactly 0 is valid; the table above refuses only a negative one.
            // Thrown answers "no exception" when the script completes.
            EXPECT_EQ(Thrown("p.setTargetAtTime(1, 0, 0)"), "no exception");
            // An event at the curve's end is accepted.
            EXPECT_EQ(Thrown("q.setValueAtTime(0, 3)"), "no exception");
        }

        // Checks the start, stop, buffer and loop rules of one source node, then the event that
        // marks the end of playback.
        TEST_F(WebAudioTest, BufferSourceControls)
        {
            struct Case
            {
                const char* script;
                const char* thrown;
            };
            // All rows act on the one node s made in the first row, so they must run in this
            // order. The refused calls start(-1) and start(0, -2) do not count as starts: in the
            // next row the first start() succeeds and only the second throws. Because s has then
            // been started, stop(-1) gets as far as its time check. A buffer can be set to a
            // non-null value once, and setting null in between does not give that chance back.
            const Case cases[] = {
                {"const s = offline(1, 10, 8000).createBufferSource(); s.stop()",
                 "InvalidStateError: Failed to execute 'stop' on 'AudioScheduledSourceNode': cannot call stop without "
                 "calling start first."},
                {"s.start(-1)", "RangeError: Failed to execute 'start' on 'AudioBufferSourceNode': The start time "
                                "provided (-1) is less than the minimum bound (0)."},
                {"s.start(0, -2)", "RangeError: Failed to execute 'start' on 'AudioBufferSourceNode': The offset "
                                   "provided (-2) is less than the minimum bound (0)."},
                {"s.start(); s.start()", "InvalidStateError: Failed to execute 'start' on 'AudioBufferSourceNode': "
                                         "cannot call start more than once."},
                {"s.stop(-1)", "RangeError: Failed to execute 'stop' on 'AudioScheduledSourceNode': The stop time "
                               "provided (-1) is less than the minimum bound (0)."},
                {"s.buffer = 5", "TypeError: Failed to set the 'buffer' property on 'AudioBufferSourceNode': "
                                 "The provided value is not of type 'AudioBuffer'."},
                // The attribute is nullable: undefined is null.
                {"s.buffer = undefined; if (s.buffer !== null) throw new Error('kept')", "no exception"},
                {"s.buffer = new AudioBuffer({length: 1, sampleRate: 8000}); s.buffer = null; s.buffer = new "
                 "AudioBuffer({length: 1, sampleRate: 8000})",
                 "InvalidStateError: Failed to set the 'buffer' property on 'AudioBufferSourceNode': Cannot set buffer "
                 "to non-null after it has been already been set to a non-null buffer"},
                {"s.loopStart = NaN", "TypeError: Failed to set the 'loopStart' property on 'AudioBufferSourceNode': "
                                      "The provided double value is non-finite."},
            };
            for (const Case& c : cases)
                EXPECT_EQ(Thrown(c.script), c.thrown) << c.script;
            // The buffer prints as an empty field, since the table left it null. Loop points are
            // stored as given, even when negative or beyond any buffer, and a loop value of 1 is
            // converted to true. The NaN refused in the table is the kind of value that these
            // setters do reject.
            EXPECT_EQ(Run("s.loopStart = -1; s.loopEnd = 99; s.loop = 1;"
                          "[s.buffer, s.loopStart, s.loopEnd, s.loop, s.playbackRate.value, s.detune.value].join()"),
                      ",-1,99,true,1,0");
            // A source that plays out fires "ended" after the rendering.
            EXPECT_EQ(Settled("const e = offline(1, 512, 8000); const t = ones(e, 100); t.connect(e.destination);"
                              "t.onended = ev => { done = ev.type + ' ' + e.state; }; e.startRendering();"),
                      "ended closed");
        }

        // Compares rendered samples with formulas. Most graphs feed a source of constant 1 through
        // the node under test, so each output sample equals the gain applied at that frame and can
        // be checked without any reference recording.
        TEST_F(WebAudioTest, RenderedClosedForms)
        {
            // A buffer of ones through gain 0.5.
            auto gain = Render("const ctx = offline(1, 300, 8000); const g = ctx.createGain(); g.gain.value = 0.5;"
                               "ones(ctx, 300).connect(g).connect(ctx.destination)",
                               {0, 127, 128, 299});
            // The assertion is fatal, so the test stops here if Render returned nothing, instead
            // of indexing into an empty vector. The frames sit on either side of the first
            // boundary between 128-frame render quanta, and at 299, the last frame of a final
            // quantum that is only partly used.
            ASSERT_EQ(gain.size(), 1u);
            // Both 1 and 0.5 are exact in binary floating point, so no tolerance beyond rounding
            // is needed here, unlike in the ramps below.
            for (double v : gain[0])
                EXPECT_DOUBLE_EQ(v, 0.5);

            // A linear ramp of the gain from 0 at 0 s to 1 at 1 s: frame n carries n / 8000.
            const std::vector<int> rampFrames = {0, 1000, 4000, 7999};
            // The setValueAtTime(0, 0) event gives the ramp its starting point in time and value.
            auto ramp = Render("const ctx = offline(1, 8000, 8000); const g = ctx.createGain();"
                               "g.gain.setValueAtTime(0, 0).linearRampToValueAtTime(1, 1);"
                               "ones(ctx, 8000).connect(g).connect(ctx.destination)",
                               rampFrames);
            ASSERT_EQ(ramp.size(), 1u);
            // Frame 4000 must be 0.5 and frame 7999 must be 0.999875. One frame is a step of 1 /
            // 8000 = 0.000125, more than the tolerance of 0.0001, so a ramp that is early or late
            // by a single frame fails.
            for (size_t i = 0; i < rampFrames.size(); ++i)
                EXPECT_NEAR(ramp[0][i], rampFrames[i] / 8000.0, 1e-4) << rampFrames[i];

            // A long render (30 s at 48 kHz) goes in slices and tasks; the ramp runs on across their edges.
            const std::vector<int> longFrames = {0, 8191, 8192, 8193, 700000, 1439999};
            auto longRamp = Render("const ctx = offline(1, 1440000, 48000); const g = ctx.createGain();"
                                   "g.gain.setValueAtTime(0, 0).linearRampToValueAtTime(1, 30);"
                                   "ones(ctx, 1440000).connect(g).connect(ctx.destination)",
                                   longFrames);
            ASSERT_EQ(longRamp.size(), 1u);
            // Frame 700000 should carry about 0.486; a ramp that began again at an edge between
            // slices would be far from that. One frame is a step of only about 0.0000007 here, so
            // the tolerance spans 144 frames, and this loop shows that the ramp continues rather
            // than its exact frame.
            for (size_t i = 0; i < longFrames.size(); ++i)
                EXPECT_NEAR(longRamp[0][i], longFrames[i] / 1440000.0, 1e-4) << longFrames[i];

            // A value curve 0, 1 over 1 s interpolates linearly: frame n carries n / 8000 too.
            auto curve = Render("const ctx = offline(1, 8000, 8000); const g = ctx.createGain();"
                                "g.gain.setValueCurveAtTime([0, 1], 0, 1);"
                                "ones(ctx, 8000).connect(g).connect(ctx.destination)",
                                rampFrames);
            ASSERT_EQ(curve.size(), 1u);
            // The two-point curve describes the same line as the ramp, so the same frames and
            // formula apply, with a tolerance ten times wider.
            for (size_t i = 0; i < rampFrames.size(); ++i)
                EXPECT_NEAR(curve[0][i], rampFrames[i] / 8000.0, 1e-3) << rampFrames[i];

            // setTargetAtTime towards 1 from 0 with a time constant of 0.1 s: 1 - e^(-t / 0.1).
            const std::vector<int> targetFrames = {0, 400, 800, 2400};
            // The gain is set to 0 first because the approach starts from the current value; from
            // the default of 1 it would already be at its target and the output would be flat.
            auto target = Render("const ctx = offline(1, 2500, 8000); const g = ctx.createGain(); g.gain.value = 0;"
                                 "g.gain.setTargetAtTime(1, 0, 0.1);"
                                 "ones(ctx, 2500).connect(g).connect(ctx.destination)",
                                 targetFrames);
            ASSERT_EQ(target.size(), 1u);
            // At frame 400 the time is 0.05 s, half a time constant, which gives 1 - e^(-0.5),
            // about 0.393. Frame 800 is one full constant, about 0.632, and frame 2400 is three,
            // about 0.950. Dividing by 8000.0 keeps the arithmetic in floating point.
            for (size_t i = 0; i < targetFrames.size(); ++i)
                EXPECT_NEAR(target[0][i], 1 - std::exp(-targetFrames[i] / 8000.0 / 0.1), 1e-4) << targetFrames[i];

            // A mono source panned to -1, 0 and 1 (equal power): left cos, right sin of (pan + 1) pi / 4.
            for (const int pan : {-1, 0, 1})
            {
                // The pan value is pasted into the options of a new node in a new context on each
                // pass, so no state carries over from one position to the next. The context has
                // two channels in order to keep left and right apart.
                auto panned = Render("const ctx = offline(2, 256, 8000); const p = new StereoPannerNode(ctx, {pan: " +
                                         std::to_string(pan) + "}); ones(ctx, 256).connect(p).connect(ctx.destination)",
                                     {10, 200});
                ASSERT_EQ(panned.size(), 2u) << pan;
                // Maps pan -1, 0 and 1 to the angles 0, pi / 4 and pi / 2, so left and right
                // should be 1 and 0, then about 0.707 each, then 0 and 1. The 2.0 matters: in
                // integer division the centre position would come out as 0 and look like full
                // left.
                const double x = (pan + 1) / 2.0 * 3.14159265358979 / 2;
                // Looks at frames 10 and 200, one in each of the two 128-frame quanta of this
                // render.
                for (int i = 0; i < 2; ++i)
                {
                    EXPECT_NEAR(panned[0][i], std::cos(x), 1e-6) << pan;
                    EXPECT_NEAR(panned[1][i], std::sin(x), 1e-6) << pan;
                }
            }

            // A looping four-frame buffer repeats 0 1 2 3 for the whole render.
            auto looped = Render("const ctx = offline(1, 400, 8000); const b = ctx.createBuffer(1, 4, 8000);"
                                 "b.copyToChannel(new Float32Array([0, 1, 2, 3]), 0);"
                                 "const s = new AudioBufferSourceNode(ctx, {buffer: b, loop: true});"
                                 "s.connect(ctx.destination); s.start()",
                                 {0, 1, 2, 3, 4, 130, 399});
            ASSERT_EQ(looped.size(), 1u);
            // Each value is the frame number modulo 4: frame 4 wraps to 0, 130 gives 2 and 399
            // gives 3. The buffer's rate equals the context's, so samples are played without
            // interpolation and can be compared exactly; comparing whole vectors checks their
            // count as well.
            const std::vector<double> expected = {0, 1, 2, 3, 0, 2, 3};
            EXPECT_EQ(looped[0], expected);
        }

        // The buffer starts out as zeros and is filled after it was assigned to the source but
        // before start(). If the samples were fixed at the moment of assignment, both checked
        // frames would be 0.
        TEST_F(WebAudioTest, ChannelArrayChangesReachTheEngineAtStart)
        {
            // The array changed after the assignment is installed again by start().
            auto rendered = Render("const ctx = offline(1, 128, 8000); const b = ctx.createBuffer(1, 128, 8000);"
                                   "const s = ctx.createBufferSource(); s.buffer = b; b.getChannelData(0).fill(0.25);"
                                   "s.connect(ctx.destination); s.start()",
                                   {0, 127});
            ASSERT_EQ(rendered.size(), 1u);
            // 0.25 is exact in a 32-bit float, so the vectors may be compared without a tolerance.
            EXPECT_EQ(rendered[0], (std::vector<double>{0.25, 0.25}));
        }

        // The WAV has a 44-byte header and 400 data bytes: 100 frames of two 2-byte samples, hence
        // 32000 bytes per second at 8000 Hz. Left holds 16384, or 0.5 of full scale; right holds
        // 65536 - 16384, the two's complement form of -16384, or -0.5. Doubling the rate makes 200
        // frames, and frame 100 is checked with a margin, away from the ends. The input buffer
        // must have length 0 right after the call, as decoding detaches it. The timeout lets the
        // success callback run before its record is read.
        TEST_F(WebAudioTest, DecodeAudioData)
        {
            // A 16-bit stereo WAV of 100 frames at 8000 Hz made here, decoded at 16000 Hz.
            EXPECT_EQ(SettledSlowly("const w = new DataView(new ArrayBuffer(44 + 400)); let o = 0;"
                                    "const text = t => { for (const ch of t) w.setUint8(o++, ch.charCodeAt(0)); };"
                                    "const u32 = v => { w.setUint32(o, v, true); o += 4; };"
                                    "const u16 = v => { w.setUint16(o, v, true); o += 2; };"
                                    "text('RIFF'); u32(36 + 400); text('WAVE'); text('fmt '); u32(16); u16(1); u16(2);"
                                    "u32(8000); u32(32000); u16(4); u16(16); text('data'); u32(400);"
                                    "for (let i = 0; i < 100; ++i) { u16(16384); u16(65536 - 16384); }"
                                    "const d = offline(1, 10, 16000); const wavCalls = [];"
                                    "const p = d.decodeAudioData(w.buffer, b => wavCalls.push('success'));"
                                    "const detached = w.buffer.byteLength;"
                                    "p.then(b => { const l = b.getChannelData(0), r = b.getChannelData(1);"
                                    "  setTimeout(() => { done = [detached, b.numberOfChannels, b.sampleRate, b.length,"
                                    "  Math.abs(l[100] - 0.5) < 0.01, Math.abs(r[100] + 0.5) < 0.01, wavCalls].join(); }, 0); },"
                                    "  e => { done = 'rejected: ' + e; });"),
                      "0,2,16000,200,true,true,success");
            // The path is relative to the working directory, so the test must be started from a
            // directory where it resolves. Binary mode keeps the bytes free of newline
            // translation.
            std::ifstream file("../../vyr/tests/data/audio/vorbis-stereo-q6.ogg", std::ios::binary);
            ASSERT_TRUE(file.good());
            // The extra parentheses around the first iterator are needed: without them the line
            // would be parsed as the declaration of a function, not of a string.
            const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            std::string hex;
            static const char digits[] = "0123456789abcdef";
            // The loop variable is unsigned so that both halves of a byte index digits with 0 to
            // 15. Byte 200 gives 12 and 8, or "c8"; as a negative signed char its shifted value
            // would index before the table.
            for (unsigned char c : bytes)
            {
                hex += digits[c >> 4];
                hex += digits[c & 15];
            }
            // Hands the file to script as a string literal. Hex digits need no escaping, whereas
            // raw bytes could hold quotes, line breaks or zeros, and a zero would cut off the text
            // passed by c_str().
            Evaluate(("var oggHex = '" + hex + "';").c_str());
            // Script turns each pair of digits back into a byte and decodes the result. The peak
            // over the first channel shows that the output holds sound, as a buffer of silence
            // with the right shape would pass the other checks.
            EXPECT_EQ(SettledSlowly("const g = new Uint8Array(oggHex.length / 2);"
                                    "for (let i = 0; i < g.length; ++i) g[i] = parseInt(oggHex.substr(2 * i, 2), 16);"
                                    "offline(1, 10, 44100).decodeAudioData(g.buffer).then(b => { let peak = 0;"
                                    "  for (const x of b.getChannelData(0)) peak = Math.max(peak, Math.abs(x));"
                                    "  done = [b.numberOfChannels, b.sampleRate, b.length > 0, peak > 0.01].join(); },"
                                    "  e => { done = 'rejected: ' + e; });"),
                      "2,44100,true,true");
            // Opus in Ogg and in WebM: the same packets, pre-skip and end trimmed alike, at 48 kHz.
            for (const char* name : {"opus-celt-stereo-lowdelay.opus", "opus-celt-stereo-lowdelay.webm"})
            {
                // Adds the file name to each failure reported in this pass of the loop, including
                // those of the fatal assertion on opening the file.
                SCOPED_TRACE(name);
                std::ifstream opusFile(std::string("../../vyr/tests/data/audio/") + name, std::ios::binary);
                ASSERT_TRUE(opusFile.good());
                const std::string opusBytes((std::istreambuf_iterator<char>(opusFile)), std::istreambuf_iterator<char>());
                std::string opusHex;
                for (unsigned char c : opusBytes)
                {
                    opusHex += digits[c >> 4];
                    opusHex += digits[c & 15];
                }
                Evaluate(("var opusHex = '" + opusHex + "';").c_str());
                // Both containers must give exactly 14400 frames, 0.3 s at 48 kHz, so a difference
                // in trimming between them shows up as a wrong length. The peak is taken from
                // channel 1, so the second channel must carry sound too. The braces confine the
                // const o to one pass; at the top level the second pass could not declare it
                // again.
                EXPECT_EQ(SettledSlowly("{ const o = new Uint8Array(opusHex.length / 2);"
                                        "for (let i = 0; i < o.length; ++i) o[i] = parseInt(opusHex.substr(2 * i, 2), 16);"
                                        "offline(1, 10, 48000).decodeAudioData(o.buffer).then(b => { let peak = 0;"
                                        "  for (const x of b.getChannelData(1)) peak = Math.max(peak, Math.abs(x));"
                                        "  done = [b.numberOfChannels, b.sampleRate, b.length, peak > 0.1].join(); },"
                                        "  e => { done = 'rejected: ' + e; }); }"),
                          "2,48000,14400,true");
            }
            // AAC in ADTS, in MP4 and in Matroska, and HE-AAC at twice its core rate of 22.05 kHz.
            for (const char* name : {"aac-lc-stereo-44k.aac", "aac-lc-stereo-44k-m4a.m4a", "aac-lc-stereo-44k-mka.mka",
                                     "aac-sbr-stereo-independent-22k.aac"})
            {
                // This loop sets no trace, so the name is streamed into each of its assertions
                // instead.
                std::ifstream aac(std::string("../../vyr/tests/data/audio/") + name, std::ios::binary);
                ASSERT_TRUE(aac.good()) << name;
                const std::string aacBytes((std::istreambuf_iterator<char>(aac)), std::istreambuf_iterator<char>());
                std::string aacHex;
                for (unsigned char c : aacBytes)
                {
                    aacHex += digits[c >> 4];
                    aacHex += digits[c & 15];
                }
                Evaluate(("var aacHex = '" + aacHex + "';").c_str());
                // The length has only a lower bound here, 4410 frames or 0.1 s at 44.1 kHz, so the
                // four files can share one expected string although their exact lengths are not
                // compared.
                EXPECT_EQ(SettledSlowly("{ const a = new Uint8Array(aacHex.length / 2);"
                                        "for (let i = 0; i < a.length; ++i) a[i] = parseInt(aacHex.substr(2 * i, 2), 16);"
                                        "offline(1, 10, 44100).decodeAudioData(a.buffer).then(b => { let peak = 0;"
                                        "  for (const x of b.getChannelData(1)) peak = Math.max(peak, Math.abs(x));"
                                        "  done = [b.numberOfChannels, b.sampleRate, b.length >= 4410, peak > 0.1].join(); },"
                                        "  e => { done = 'rejected: ' + e; }); }"),
                          "2,44100,true,true")
                    << name;
            }
            // An AC-3 file (3/2 with LFE at 48 kHz, two syncframes) decodes whole to six channels.
            std::ifstream ac3File("../../vyr/tests/data/audio/ac3-5.1-48k-640.ac3", std::ios::binary);
            ASSERT_TRUE(ac3File.good());
            const std::string ac3Bytes((std::istreambuf_iterator<char>(ac3File)), std::istreambuf_iterator<char>());
            std::string ac3Hex;
            for (unsigned char c : ac3Bytes)
            {
                ac3Hex += digits[c >> 4];
                ac3Hex += digits[c & 15];
            }
            Evaluate(("var ac3Hex = '" + ac3Hex + "';").c_str());
            // An AC-3 syncframe holds 1536 samples for each channel, so two of them make 3072
            // frames, and the exact length shows that nothing was trimmed or lost. The six
            // channels are the three front, two surround and one low-frequency channel, left
            // unmixed although the context itself has one channel.
            EXPECT_EQ(SettledSlowly("{ const a = new Uint8Array(ac3Hex.length / 2);"
                                    "for (let i = 0; i < a.length; ++i) a[i] = parseInt(ac3Hex.substr(2 * i, 2), 16);"
                                    "offline(1, 10, 48000).decodeAudioData(a.buffer).then(b => { let peak = 0;"
                                    "  for (const x of b.getChannelData(0)) peak = Math.max(peak, Math.abs(x));"
                                    "  done = [b.numberOfChannels, b.sampleRate, b.length, peak > 0.01].join(); },"
                                    "  e => { done = 'rejected: ' + e; }); }"),
                      "6,48000,3072,true");
            struct Case
            {
                const char* call;
                const char* outcome;
            };
            // Each outcome is the rejection, then " / ", then the names that the error callback
            // received. Bad arguments also come back as a rejected promise, not as an exception at
            // the call, and nothing follows the slash because no callback ran. Data that cannot be
            // decoded and an already detached buffer reach both the promise and the callback. The
            // last row detaches its buffer by transferring it through structuredClone.
            const Case cases[] = {
                {"offline(1, 10, 8000).decodeAudioData(new Uint8Array([1, 2, 3, 4]).buffer, null, e => calls.push(e.name))",
                 "EncodingError: Unable to decode audio data / EncodingError"},
                {"offline(1, 10, 8000).decodeAudioData(new Uint8Array(4))",
                 "TypeError: Failed to execute 'decodeAudioData' on 'BaseAudioContext': parameter 1 is not of type "
                 "'ArrayBuffer'. / "},
                {"offline(1, 10, 8000).decodeAudioData(new ArrayBuffer(4), 5)",
                 "TypeError: Failed to execute 'decodeAudioData' on 'BaseAudioContext': The callback provided is not a "
                 "function. / "},
                {"(() => { const a = new ArrayBuffer(4); structuredClone(a, {transfer: [a]});"
                 "  return offline(1, 10, 8000).decodeAudioData(a, null, e => calls.push(e.name)); })()",
                 "DataCloneError: Failed to execute 'decodeAudioData' on 'BaseAudioContext': Cannot decode detached "
                 "ArrayBuffer / DataCloneError"},
            };
            // Each row starts with an empty calls array, so names from the row before cannot leak
            // in. The parentheses around the call make catch() apply to the whole expression. The
            // result is built in a timeout, by which time the error callback has run too. If the
            // promise were fulfilled, "done" would stay unset and the row would end as "never
            // settled".
            for (const Case& c : cases)
                EXPECT_EQ(SettledSlowly(("var calls = []; (" + std::string(c.call) +
                                         ").catch(e => setTimeout(() => { done = e.name + ': ' + e.message + ' / ' + "
                                         "calls.join(); }, 0));")
                                            .c_str()),
                          c.outcome)
                    << c.call;
        }

        // Covers refused suspend and resume calls, then a render that pauses twice. In that last
        // script the times 128 / 8000 and 256 / 8000 fall on boundaries of 128-frame quanta. The
        // second suspend is requested while the context is still paused at the first, before
        // resume(), since once rendering goes on it could pass frame 256. The final timeout leaves
        // room for the "closed" event, which comes after the promise reaction.
        TEST_F(WebAudioTest, OfflineSuspendAndResume)
        {
            struct Case
            {
                const char* call;
                const char* outcome;
            };
            // Suspend times are rounded down to a 128-frame quantum. At 44100 Hz, 0.01 s is frame
            // 441 and 0.0095 s is about frame 419; both fall to 3 * 128 = 384, so the second
            // request collides with the first. At 32000 Hz, 0.032 s is frame 1024, equal to the
            // length and so out of range, while 0.0319 s is about frame 1020 and accepted. That
            // promise stays pending, as rendering is not started in its row.
            const Case cases[] = {
                {"(() => { const c = offline(1, 44100, 44100); c.suspend(0.01); return c.suspend(0.0095); })()",
                 "InvalidStateError: Failed to execute 'suspend' on 'OfflineAudioContext': cannot schedule more than "
                 "one suspend at frame 384."},
                {"offline(1, 1024, 32000).suspend(0.032)",
                 "InvalidStateError: Failed to execute 'suspend' on 'OfflineAudioContext': suspend(0.032) failed: "
                 "suspend time out of range."},
                {"offline(1, 1024, 32000).suspend(-1)",
                 "InvalidStateError: Failed to execute 'suspend' on 'OfflineAudioContext': suspend(-1) failed: suspend "
                 "time out of range."},
                {"offline(1, 1024, 32000).suspend(0.0319).then(() => 'x')", "pending"},
                {"offline(1, 1024, 32000).suspend()",
                 "TypeError: Failed to execute 'suspend' on 'OfflineAudioContext': 1 argument required, but only 0 "
                 "present."},
                {"offline(1, 1024, 32000).resume()",
                 "InvalidStateError: Failed to execute 'resume' on 'OfflineAudioContext': Cannot resume an "
                 "OfflineAudioContext that has not started rendering."},
            };
            // Tells a pending promise from a settled one: promise reactions run before a zero
            // timeout, so if the flag is still false when the timer fires, nothing has settled.
            // The block gives each row its own flag, and the call is put in parentheses so that
            // then() takes the whole expression.
            for (const Case& c : cases)
                EXPECT_EQ(Settled(("{ let settled = false; (" + std::string(c.call) +
                                   ").then(() => { settled = true; done = 'resolved'; }, e => { settled = true; "
                                   "done = e.name + ': ' + e.message; });"
                                   "setTimeout(() => { if (!settled) done = 'pending'; }, 0); }")
                                      .c_str()),
                          c.outcome)
                    << c.call;
            // Suspends at frames 128 and 256, each resumed from its own promise: the statechange
            // listeners run inside the rendering task, the promise reactions after them; every frame
            // is rendered once across the three chunks.
            EXPECT_EQ(Settled("const r = offline(1, 512, 8000); const log = [];"
                              "const s = ones(r, 512); s.connect(r.destination);"
                              "r.onstatechange = () => log.push(r.state);"
                              "r.oncomplete = () => log.push('complete');"
                              "r.suspend(128 / 8000).then(() => { log.push('s1 ' + r.currentTime * 8000);"
                              "  r.suspend(256 / 8000).then(() => { log.push('s2'); r.resume(); }); r.resume(); });"
                              "r.startRendering().then(b => { const d = b.getChannelData(0);"
                              "  log.push('rendered ' + [d[0], d[127], d[128], d[300], d[511]].join(' '));"
                              "  setTimeout(() => { done = log.join(', '); }, 0); });"),
                      "running, suspended, s1 128, running, suspended, s2, running, complete, rendered 1 1 1 1 1, closed");
        }
    }
    }
}
