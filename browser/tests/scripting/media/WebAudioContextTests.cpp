/*
 * Drives realtime audio contexts from page script and checks what the script sees against what the
 * page's mixer and the event loop do. Scripts leave their results as text or in a global log.
 * Promise results and state events reach that log when the event loop is turned, so a test runs a
 * script first, then turns the loop and compares the joined log. Where sound or time matters, the
 * test plays the output device itself by pulling frames from the mixer, or passes chosen clock
 * values to the context update. The fixture's page, window and engine are shared by a test's
 * steps, so their order matters.
 */
#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/media/AudioMixer.h"
#include "browser/scripting/media/WebAudioBindings.h"
#include "core/Platform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace scripting_tests
{
    namespace web_audio_context_tests
    {
    namespace
    {
        // Adds to the binding fixture a page with media elements, script helpers that record
        // events, and access to the page's mixer. GoogleTest builds a fresh fixture object for
        // each test, so neither the script globals nor the engine setting changed by one test
        // object are carried over through its members.
        class AudioContextTest : public BindingFixture
        {
        protected:
            void SetUp() override
            {
                // The base set-up has to run first, as Load and Evaluate work on the page and
                // engine that the fixture holds.
                BindingFixture::SetUp();
                Load("<!doctype html><p>audio</p><video id=v></video><audio id=a></audio>");
                // watch logs a context's new state as it stands when the event runs, not when the
                // change was asked for. note attaches both a fulfilment and a rejection handler,
                // so an expected rejection becomes a log line such as "close resolved" or "again
                // rejected InvalidStateError: ...". It returns the promise it was given, not the
                // one made by then.
                Evaluate("var log = [];"
                         "function watch(ctx, name) { ctx.onstatechange = () => log.push(name + ':' + ctx.state); }"
                         "function note(p, name) { p.then(() => log.push(name + ' resolved'),"
                         "  e => log.push(name + ' rejected ' + e.name + ': ' + e.message)); return p; }");
            }

            // Gives the mixer by reference through the page, so it can be used only while the page
            // exists; the last test takes its own counted reference before dropping the page.
            browser::media::AudioMixer& Mixer() { return page->MediaState(); }

            // Turns the event loop a few times and returns the log, joined.
            std::string Log()
            {
                // One turn may not be enough, as a task can queue another one or settle a promise
                // whose handler logs later. A test that expects silence also relies on these
                // turns: an empty log then means that nothing arrived in five turns.
                for (int turn = 0; turn < 5; ++turn)
                    engine.RunDueTasks();
                // Reading does not clear the log. A test that wants just the entries of its next
                // step sets log to an empty array in that step's script.
                return Run("log.join(' / ')");
            }

            // The numbers of a script's comma-separated result.
            std::vector<double> Numbers(const char* source)
            {
                // Walks the text with strtod, which leaves end behind the number it read. For
                // "0.5,2" the first round stores 0.5 and steps over the comma, the second stores 2
                // and stops at the terminator. Empty text gives an empty vector, which is why
                // callers check the size before they use the first element.
                std::vector<double> values;
                const std::string text = Run(source);
                const char* p = text.c_str();
                while (*p != 0)
                {
                    char* end = nullptr;
                    values.push_back(std::strtod(p, &end));
                    // Without a number at p, strtod returns 0 and leaves end at p. The loop has to
                    // stop here, as p would not move on; the 0 is already in the result.
                    if (end == p)
                        break;
                    p = *end == ',' ? end + 1 : end;
                }
                return values;
            }
        };

        TEST_F(AudioContextTest, DefaultsFollowTheMixerAndStaySuspendedWithoutActivation)
        {
            // The base latency is one render quantum of 128 frames at the context's rate. The
            // comparison runs in script, so both sides are the same kind of double and no decimal
            // text has to match.
            EXPECT_EQ(Run("var ctx = new AudioContext(); watch(ctx, 'ctx');"
                          "[ctx.sampleRate, ctx.destination.maxChannelCount, ctx.destination.channelCount, ctx.state,"
                          " ctx.baseLatency === 128 / 48000, ctx.outputLatency, ctx.currentTime,"
                          " Object.getPrototypeOf(AudioContext.prototype) === BaseAudioContext.prototype,"
                          " String(ctx)].join()"),
                      "48000,2,2,suspended,true,0,0,true,[object AudioContext]");
            Evaluate("note(ctx.resume(), 'first resume');");
            // Without a user activation the promise stays pending: it neither resolves nor
            // rejects, so note has written nothing.
            EXPECT_EQ(Log(), "");
            EXPECT_EQ(Run("ctx.state"), "suspended");
            // The mixer pulls the graph as a renderer from the start.
            {
                // The renderer list is read under the mixer's lock. The inner scope releases it
                // before the test goes on to run script and use the mixer again.
                core::SRWLockGuard guard(Mixer().lock);
                EXPECT_EQ(1u, Mixer().renderers.Count());
            }
            // After an activation a second resume settles both in one task with one statechange.
            page->RecordUserActivation();
            // The state is read in the same script as the call, so "called:running" shows that it
            // changes at once, while the event and both promises follow in a later task.
            Evaluate("note(ctx.resume(), 'second resume'); log.push('called:' + ctx.state);");
            EXPECT_EQ(Log(), "called:running / ctx:running / first resume resolved / second resume resolved");
            // The mixer's latency shows once the output sets it.
            Mixer().Conform(48000, 2, 960);
            // The latency is the 960 frames given to Conform divided by the rate of 48000, which
            // is 0.02 seconds.
            EXPECT_EQ(Run("ctx.outputLatency"), "0.02");
            EXPECT_EQ(Run("ctx.getOutputTimestamp().contextTime"), "0");
        }

        TEST_F(AudioContextTest, ConstructorOptionsAndErrors)
        {
            // A row pairs an expression with the full text of the exception it must throw, error
            // name included.
            struct Case
            {
                const char* script;
                const char* thrown;
            };
            // 2999 and 768001 lie one step outside the two ends of the accepted range, whose ends
            // are tested as valid below. NaN and Infinity fail with a TypeError as the option is
            // converted, so they do not produce the range message.
            const Case cases[] = {
                {"AudioContext()",
                 "TypeError: Failed to construct 'AudioContext': Please use the 'new' operator, this DOM object "
                 "constructor cannot be called as a function."},
                {"new AudioContext(5)",
                 "TypeError: Failed to construct 'AudioContext': The provided value is not of type "
                 "'AudioContextOptions'."},
                {"new AudioContext({latencyHint: 'fast'})",
                 "TypeError: Failed to construct 'AudioContext': The provided value 'fast' is not a valid enum value "
                 "of type AudioContextLatencyCategory."},
                {"new AudioContext({latencyHint: Infinity})",
                 "TypeError: Failed to construct 'AudioContext': The provided double value is non-finite."},
                {"new AudioContext({sampleRate: 2999})",
                 "NotSupportedError: Failed to construct 'AudioContext': The hardware sample rate provided (2999) is "
                 "outside the range [3000, 768000]."},
                {"new AudioContext({sampleRate: 768001})",
                 "NotSupportedError: Failed to construct 'AudioContext': The hardware sample rate provided (768001) "
                 "is outside the range [3000, 768000]."},
                {"new AudioContext({sampleRate: NaN})",
                 "TypeError: Failed to construct 'AudioContext': The provided float value is non-finite."},
            };
            // The script is added to the failure message, since the rows share this one line and
            // could not be told apart otherwise.
            for (const Case& c : cases)
                EXPECT_EQ(Thrown(c.script), c.thrown) << c.script;
            // Both ends of the rate range are accepted. The base latency stays at 128 / 3000,
            // about 0.043 seconds, although the hint asks for 0.02, so the hint does not shorten
            // it. A null argument counts as no options and gives the mixer's rate.
            EXPECT_EQ(Run("[new AudioContext({sampleRate: 768000}).sampleRate, new AudioContext({sampleRate: 3000,"
                          " latencyHint: 0.02}).baseLatency === 128 / 3000, new AudioContext(null).sampleRate,"
                          " new AudioContext({latencyHint: 'playback'}).state].join()"),
                      "768000,true,48000,suspended");
            // A subclass gets its own prototype.
            EXPECT_EQ(Run("class Mine extends AudioContext {}; new Mine() instanceof Mine"), "true");
        }

        TEST_F(AudioContextTest, SuspendResumeAndCloseOrder)
        {
            // With this setting a context may start without a user activation. It has to be set
            // before the constructor runs, because the state is already "running" when the
            // constructor returns.
            engine.audioWithoutActivation = 1;
            Evaluate("var ctx = new AudioContext(); watch(ctx, 'ctx'); log.push('made:' + ctx.state);");
            // The constructor reports "running" at once, but the statechange event still comes in
            // a later task, so a handler set right after construction does not miss it.
            EXPECT_EQ(Log(), "made:running / ctx:running");
            // Two suspends of a running context: one statechange; a suspend of a suspended one: none.
            Evaluate("log = []; note(ctx.suspend(), 's1'); note(ctx.suspend(), 's2');");
            EXPECT_EQ(Log(), "ctx:suspended / s1 resolved / s2 resolved");
            // resume then suspend in one script: the start task sees "suspended" and stays quiet; the
            // suspend task announces, as the state before it was running.
            Evaluate("log = []; note(ctx.resume(), 'r'); note(ctx.suspend(), 's');");
            EXPECT_EQ(Log(), "r resolved / ctx:suspended / s resolved");
            // close: the state is closed at once; its task resolves and announces.
            Evaluate("log = []; note(ctx.close(), 'close'); log.push('after close:' + ctx.state);"
                     "note(ctx.close(), 'again'); note(ctx.resume(), 'resume'); note(ctx.suspend(), 'suspend');");
            // The three late calls reject before the close is announced: their promises are
            // already rejected when returned, so the handlers run as microtasks at the end of the
            // script. The statechange and the resolution of the first close wait for its task.
            EXPECT_EQ(Log(),
                      "after close:closed / again rejected InvalidStateError: Failed to execute 'close' on "
                      "'AudioContext': Cannot close a closed AudioContext. / resume rejected InvalidStateError: Failed "
                      "to execute 'resume' on 'AudioContext': Cannot resume a closed AudioContext. / suspend rejected "
                      "InvalidStateError: Failed to execute 'suspend' on 'AudioContext': Cannot suspend a closed "
                      "AudioContext. / ctx:closed / close resolved");
            // The attributes stay readable on a closed context and do not throw.
            EXPECT_EQ(Run("[ctx.outputLatency, ctx.state].join()"), "0,closed");
        }

        TEST_F(AudioContextTest, CloseRejectsWaitingResumesFirst)
        {
            // There is no activation here, so the resume is still waiting when close is called. It
            // is rejected with a message of its own, which differs from the one for a resume
            // called on a context that is already closed.
            Evaluate("var ctx = new AudioContext(); watch(ctx, 'ctx'); note(ctx.resume(), 'resume');"
                     "note(ctx.close(), 'close');");
            EXPECT_EQ(Log(),
                      "ctx:closed / resume rejected InvalidStateError: The AudioContext was closed. / close resolved");
            // The graph left the mixer.
            core::SRWLockGuard guard(Mixer().lock);
            // This separates closing from suspending: a suspended context keeps its place among
            // the renderers, as the first test shows, while a closed one gives it up.
            EXPECT_TRUE(Mixer().renderers.IsEmpty());
        }

        TEST_F(AudioContextTest, ReceiversOfTheWrongKind)
        {
            Evaluate("var off = new OfflineAudioContext(1, 128, 8000);");
            EXPECT_EQ(Log(), "");
            // Methods that return a promise report a wrong receiver by rejecting, while plain
            // methods and getters throw. That is why these two go through Settled, with a script
            // that stores the text in done, and the next two through Thrown.
            EXPECT_EQ(Settled("AudioContext.prototype.suspend.call(off).catch(e => { done = e.name + ': ' + e.message; })"),
                      "TypeError: Illegal invocation");
            // A primitive receiver takes the same path as an object of the wrong interface.
            EXPECT_EQ(Settled("AudioContext.prototype.resume.call(5).catch(e => { done = e.name + ': ' + e.message; })"),
                      "TypeError: Illegal invocation");
            EXPECT_EQ(Thrown("AudioContext.prototype.getOutputTimestamp.call(off)"), "TypeError: Illegal invocation");
            EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(AudioContext.prototype, 'baseLatency').get.call(off)"),
                      "TypeError: Illegal invocation");
            // The offline resume shares the realtime one's callback and keeps its own rules.
            EXPECT_EQ(Settled("off.resume().catch(e => { done = e.name + ': ' + e.message; })"),
                      "InvalidStateError: Failed to execute 'resume' on 'OfflineAudioContext': Cannot resume an "
                      "OfflineAudioContext that has not started rendering.");
            // A function's length counts its required arguments. The offline suspend needs a time
            // where the realtime one takes nothing, and the arguments of createScriptProcessor are
            // all optional.
            EXPECT_EQ(Run("[AudioContext.prototype.suspend.length, OfflineAudioContext.prototype.suspend.length,"
                          " BaseAudioContext.prototype.createScriptProcessor.length,"
                          " AudioContext.prototype.createMediaElementSource.length].join()"),
                      "0,1,0,1");
            // These interfaces are exposed to script as names but cannot be constructed. The
            // temporary string lives until the end of the whole statement, so its c_str stays
            // valid during the call to Thrown.
            for (const char* name : {"BaseAudioContext", "AudioNode", "AudioParam", "ScriptProcessorNode"})
                EXPECT_EQ(Thrown((std::string("new ") + name + "()").c_str()), "TypeError: Illegal constructor") << name;
            // The buffer source's own "start" is the scheduled source's function.
            EXPECT_EQ(Run("[Object.getOwnPropertyNames(AudioBufferSourceNode.prototype).includes('start'),"
                          " AudioBufferSourceNode.prototype.start === AudioScheduledSourceNode.prototype.start,"
                          " AudioBufferSourceNode.prototype.start.length].join()"),
                      "true,true,0");
        }

        // A realtime graph pulled through the page's mixer gives the samples its offline twin
        // renders (both at the mixer's rate, so no resampling lies between them).
        TEST_F(AudioContextTest, PulledGraphMatchesItsOfflineTwin)
        {
            engine.audioWithoutActivation = 1;
            // The same function builds both graphs, so a difference in the samples can only come
            // from how they are rendered. The buffer has 700 frames and the test reads 1000, so
            // the silence after the source's end is compared as well.
            const char* build = "function build(ctx) { const b = ctx.createBuffer(1, 700, 48000);"
                                "  const d = b.getChannelData(0); for (let i = 0; i < 700; ++i) d[i] = Math.sin(i / 7);"
                                "  const s = ctx.createBufferSource(); s.buffer = b;"
                                "  const g = ctx.createGain(); g.gain.value = 0.5;"
                                "  const p = ctx.createStereoPanner(); p.pan.value = 0.25;"
                                "  s.connect(g).connect(p).connect(ctx.destination); s.start(0); }";
            Evaluate(build);
            Evaluate("var ctx = new AudioContext(); build(ctx);");
            const uint32_t frames = 1000;
            // The mixer writes interleaved stereo, so a frame takes two floats.
            std::vector<float> pulled(2 * frames);
            // The pull is split at frame 300, which is two quanta of 128 frames plus 44. The rest
            // of the third quantum must be kept for the second pull; if it were dropped or
            // rendered twice, the samples from frame 300 on would be shifted against the offline
            // ones.
            Mixer().Pull(pulled.data(), 300, core::Clock::Now());
            Mixer().Pull(pulled.data() + 2 * 300, frames - 300, core::Clock::Now());
            const std::string text = Settled(
                "var off = new OfflineAudioContext(2, 1000, 48000); build(off);"
                "off.startRendering().then(b => { done = Array.from(b.getChannelData(0)).join(',') + ';' +"
                "  Array.from(b.getChannelData(1)).join(','); });");
            // The script joins the left channel's samples with commas, then a semicolon, then the
            // right channel's. Without the semicolon the script gave something else, and that text
            // is shown.
            const size_t split = text.find(';');
            ASSERT_NE(split, std::string::npos) << text;
            std::vector<double> channels[2];
            const char* p = text.c_str();
            for (int c = 0; c < 2; ++c)
            {
                while (*p != 0 && *p != ';')
                {
                    char* end = nullptr;
                    channels[c].push_back(std::strtod(p, &end));
                    p = *end == ',' ? end + 1 : end;
                }
                // Steps over the semicolon after the left channel, so that the second round starts
                // at the first right sample.
                if (*p == ';')
                    ++p;
            }
            // Both lengths are asserted before the loop below, which indexes the vectors up to
            // frames without checks of its own.
            ASSERT_EQ(frames, channels[0].size());
            ASSERT_EQ(frames, channels[1].size());
            double energy = 0;
            for (uint32_t i = 0; i < frames; ++i)
                for (int c = 0; c < 2; ++c)
                {
                    // Frame 5 of the right channel, for example, is pulled[11]. ASSERT stops at
                    // the first difference, so one shift does not report up to 2000 failures.
                    ASSERT_NEAR(channels[c][i], pulled[2 * i + c], 1e-6) << "frame " << i << " channel " << c;
                    energy += channels[c][i] * channels[c][i];
                }
            // Guards against two silent renderings that would match trivially. The sine's mean
            // square is about 0.5 over 700 frames, the gain of 0.5 quarters it, and equal-power
            // panning of a mono source keeps the sum over both channels, so about 87 is expected.
            EXPECT_GT(energy, 10.0);
            // 1000 pulled frames are about 0.0208 seconds at 48000, so the time has moved on with
            // the pulls.
            EXPECT_EQ(Run("ctx.currentTime > 0.02"), "true");
        }

        // Without an audio output the update renders on the clock, at most one second per call.
        TEST_F(AudioContextTest, CatchUpAdvancesTimeWithoutAnOutput)
        {
            // The source's 2400 frames last 0.05 seconds, so it ends within the first tenth of a
            // second rendered below.
            engine.audioWithoutActivation = 1;
            Evaluate("var ctx = new AudioContext(); var src = ctx.createBufferSource();"
                     "src.buffer = ctx.createBuffer(1, 2400, 48000); src.connect(ctx.destination);"
                     "src.onended = () => log.push('ended at ' + (ctx.currentTime > 0.05)); src.start(0);");
            // A running graph no output pulls keeps the event loop turning.
            EXPECT_TRUE(browser::scripting::WebAudioHasWork(Runtime()));
            // The updates get times computed from this one value, so the test covers seconds of
            // audio without waiting for them.
            const uint64_t start = core::Clock::Now();
            browser::scripting::UpdateAudioContexts(*window, start);
            // The first update has no earlier time to measure from. It renders nothing and sets
            // the point from which the next one counts.
            EXPECT_EQ(Run("ctx.currentTime"), "0");
            // A tenth of a second is 4800 frames, or 37.5 quanta. Rendering goes in whole quanta,
            // so 38 are needed: 4864 frames, about 0.1013 seconds. Hence the bounds below ask for
            // at least 0.1 and less than one quantum more.
            browser::scripting::UpdateAudioContexts(*window, start + core::Clock::Frequency / 10);
            std::vector<double> time = Numbers("ctx.currentTime");
            ASSERT_EQ(1u, time.size());
            EXPECT_GE(time[0], 0.1);
            EXPECT_LT(time[0], 0.1 + 128.0 / 48000);
            // Five seconds later only one second is rendered.
            browser::scripting::UpdateAudioContexts(*window, start + 5 * core::Clock::Frequency + core::Clock::Frequency / 10);
            // The cap is checked on the difference to this time, as the rounding up of the first
            // step is already in it.
            const double before = time[0];
            time = Numbers("ctx.currentTime");
            EXPECT_GE(time[0] - before, 1.0);
            EXPECT_LT(time[0] - before, 1.0 + 128.0 / 48000);
            // The ended event is delivered by the turns that Log makes, not by the update itself.
            // By then the context's time is well past 0.05.
            EXPECT_EQ(Log(), "ended at true");
            // A suspended context stands still.
            Evaluate("ctx.suspend();");
            // The time is kept as text and compared exactly, so even one extra quantum would show.
            const std::string frozen = Run("ctx.currentTime");
            browser::scripting::UpdateAudioContexts(*window, start + 7 * core::Clock::Frequency);
            browser::scripting::UpdateAudioContexts(*window, start + 8 * core::Clock::Frequency);
            EXPECT_EQ(Run("ctx.currentTime"), frozen);
            // Once its context is suspended, the graph no longer keeps the event loop turning.
            EXPECT_FALSE(browser::scripting::WebAudioHasWork(Runtime()));
        }

        // An output that holds the page's mixer is waited for, while its device starts and when it
        // stalls: nothing is rendered on the clock (which would drop those samples before the
        // output pulls them) until it has been silent for two seconds, after which the graph runs
        // on the clock as without an output.
        TEST_F(AudioContextTest, AHeldOutputIsWaitedForAsItStartsAndStalls)
        {
            engine.audioWithoutActivation = 1;
            Evaluate("var ctx = new AudioContext(); var src = ctx.createBufferSource();"
                     "src.buffer = ctx.createBuffer(1, 48000, 48000); src.connect(ctx.destination); src.start(0);");
            const uint64_t second = core::Clock::Frequency;
            const uint64_t tenth = second / 10;
            const uint64_t start = core::Clock::Now();
            // Calls the update at from + 0.1 s, from + 0.2 s and so on, without a call at from
            // itself. With 19 tenths the last call comes at 1.9 s, one step short of the two
            // seconds after which an output counts as silent.
            const auto updatesFor = [&](uint64_t from, uint64_t tenths) {
                for (uint64_t k = 1; k <= tenths; ++k)
                    browser::scripting::UpdateAudioContexts(*window, from + k * tenth);
            };
            // The device starts after 1.9 s.
            Mixer().SetHeld(true, start);
            updatesFor(start, 19);
            EXPECT_EQ(Run("ctx.currentTime"), "0");
            const uint64_t pulledAt = start + 19 * tenth;
            std::vector<float> pulled(2 * 480);
            // Pulls 480 frames, 10 ms at 48000, as the device's first request. It also starts the
            // two seconds anew: the stall that follows runs to 3.8 s after the hold began and
            // still must not render on the clock.
            Mixer().Pull(pulled.data(), 480, pulledAt);
            const std::string after = Run("ctx.currentTime");
            EXPECT_NE(after, "0");
            // Then it stalls for 1.9 s.
            updatesFor(pulledAt, 19);
            EXPECT_EQ(Run("ctx.currentTime"), after);
            // Silent for two seconds: the output has stopped.
            browser::scripting::UpdateAudioContexts(*window, pulledAt + 2 * second + tenth);
            // The two updates come 2.1 and 2.3 seconds after the last pull, both past the limit.
            // The check below asks just for the 0.2 seconds between them, so it does not depend on
            // whether the first one renders or merely sets the starting point.
            browser::scripting::UpdateAudioContexts(*window, pulledAt + 2 * second + 3 * tenth);
            std::vector<double> time = Numbers("ctx.currentTime");
            ASSERT_EQ(1u, time.size());
            EXPECT_GE(time[0], std::stod(after) + 0.2);
            // Ends the hold at a time later than those used above, so the times given to the mixer
            // keep running forward.
            Mixer().SetHeld(false, pulledAt + 3 * second);
        }

        TEST_F(AudioContextTest, ChannelAttributeRules)
        {
            // The result is either the value as text or the error's name and message, as tryIt
            // turns both into a string.
            struct Case
            {
                const char* script;
                const char* result;
            };
            Evaluate("var ctx = new AudioContext(); var off = new OfflineAudioContext(3, 128, 8000);"
                     "var gain = ctx.createGain(), pan = ctx.createStereoPanner(), comp = ctx.createDynamicsCompressor();"
                     "var proc = ctx.createScriptProcessor(256, 1, 1);"
                     "function tryIt(f) { try { return String(f()); } catch (e) { return e.name + ': ' + e.message; } }");
            // The rows share their nodes and run in order, so a value set by one row is seen by
            // later ones. Rows that test an accepted or ignored value read it back after a comma,
            // because an assignment expression yields its right-hand side even when the setter
            // ignored it. An unknown enumeration value is ignored by a setter but throws in a
            // constructor's options, as the last row shows.
            const Case cases[] = {
                {"gain.channelCount = 0", "NotSupportedError: Failed to set the 'channelCount' property on "
                                          "'AudioNode': The channel count provided (0) is outside the range [1, 32]."},
                {"gain.channelCount = 33", "NotSupportedError: Failed to set the 'channelCount' property on "
                                           "'AudioNode': The channel count provided (33) is outside the range [1, 32]."},
                {"(gain.channelCount = 32, gain.channelCount)", "32"},
                {"pan.channelCount = 3", "NotSupportedError: Failed to set the 'channelCount' property on 'AudioNode': "
                                         "The channel count provided (3) is greater than 2."},
                {"(pan.channelCount = 2, pan.channelCount)", "2"},
                {"comp.channelCountMode = 'max'",
                 "NotSupportedError: Failed to set the 'channelCountMode' property on 'AudioNode': 'max' is not allowed."},
                {"(ctx.destination.channelCount = 1, ctx.destination.channelCount)", "1"},
                {"ctx.destination.channelCount = 3", "IndexSizeError: Failed to set the 'channelCount' property on "
                                                     "'AudioNode': The channel count provided (3) is outside the range "
                                                     "[1, 2]."},
                {"(off.destination.channelCount = 3, off.destination.channelCount)", "3"},
                {"off.destination.channelCount = 2",
                 "InvalidStateError: Failed to set the 'channelCount' property on 'AudioNode': Cannot change the "
                 "channel count of an OfflineAudioContext's destination."},
                {"off.destination.channelCountMode = 'max'",
                 "InvalidStateError: Failed to set the 'channelCountMode' property on 'AudioNode': Cannot change the "
                 "channel count mode of an OfflineAudioContext's destination."},
                // Values outside the enumerations are ignored.
                {"(gain.channelCountMode = 'MAX', gain.channelCountMode = 1, gain.channelCountMode)", "max"},
                {"(gain.channelInterpretation = 'loud', gain.channelInterpretation)", "speakers"},
                {"(proc.channelCountMode = 'explicit', proc.channelCountMode)", "explicit"},
                {"proc.channelCountMode = 'max'", "NotSupportedError: Failed to set the 'channelCountMode' property on "
                                                  "'AudioNode': channelCountMode cannot be changed from 'explicit' to "
                                                  "'max'"},
                {"proc.channelCount = 2", "NotSupportedError: Failed to set the 'channelCount' property on "
                                          "'AudioNode': channelCount cannot be changed from 1 to 2"},
                {"[ctx.destination.numberOfInputs, ctx.destination.numberOfOutputs, proc.bufferSize, comp.reduction]",
                 "1,0,256,0"},
                {"Object.getOwnPropertyDescriptor(AudioDestinationNode.prototype, 'maxChannelCount').get.call(gain)",
                 "TypeError: Illegal invocation"},
                {"Object.getOwnPropertyDescriptor(ScriptProcessorNode.prototype, 'bufferSize').get.call(gain)",
                 "TypeError: Illegal invocation"},
                {"new StereoPannerNode(ctx, {channelInterpretation: 'loud'})",
                 "TypeError: Failed to construct 'StereoPannerNode': The provided value 'loud' is not a valid enum "
                 "value of type ChannelInterpretation."},
            };
            // The arrow function delays the expression until tryIt runs it inside its try block;
            // passed directly, it would throw before tryIt is entered.
            for (const Case& c : cases)
                EXPECT_EQ(Run((std::string("tryIt(() => ") + c.script + ")").c_str()), c.result) << c.script;
        }

        TEST_F(AudioContextTest, ScriptProcessorArgumentsAndEvents)
        {
            struct Case
            {
                const char* script;
                const char* result;
            };
            Evaluate("var ctx = new AudioContext();"
                     "function tryIt(f) { try { return String(f()); } catch (e) { return e.name + ': ' + e.message; } }");
            // 768 lies within the limits and is a multiple of 256, so it fails solely for not
            // being a power of two. Without arguments the node gets a buffer of 1024 frames and
            // two input channels.
            const Case cases[] = {
                {"(p => [p.bufferSize, p.channelCount, p.numberOfInputs, p.numberOfOutputs, String(p)].join())("
                 "ctx.createScriptProcessor())",
                 "1024,2,1,1,[object ScriptProcessorNode]"},
                {"ctx.createScriptProcessor(100)", "IndexSizeError: Failed to execute 'createScriptProcessor' on "
                                                   "'BaseAudioContext': buffer size (100) must be 0 or a power of two "
                                                   "between 256 and 16384."},
                {"ctx.createScriptProcessor(768)", "IndexSizeError: Failed to execute 'createScriptProcessor' on "
                                                   "'BaseAudioContext': buffer size (768) must be 0 or a power of two "
                                                   "between 256 and 16384."},
                {"ctx.createScriptProcessor(256, 0, 0)",
                 "IndexSizeError: Failed to execute 'createScriptProcessor' on 'BaseAudioContext': number of input "
                 "channels and output channels cannot both be zero."},
                {"ctx.createScriptProcessor(256, 33, 2)",
                 "IndexSizeError: Failed to execute 'createScriptProcessor' on 'BaseAudioContext': number of input "
                 "channels (33) exceeds maximum (32)."},
                {"ctx.createScriptProcessor(256, 2, 33)",
                 "IndexSizeError: Failed to execute 'createScriptProcessor' on 'BaseAudioContext': number of output "
                 "channels (33) exceeds maximum (32)."},
            };
            for (const Case& c : cases)
                EXPECT_EQ(Run((std::string("tryIt(() => ") + c.script + ")").c_str()), c.result) << c.script;

            // No inputs, one output: three blocks pulled give three events; what the script writes
            // into the second and third blocks plays three blocks later, the first one comes too late.
            engine.audioWithoutActivation = 1;
            // With no input channels there is no input buffer, and a missing value joins as empty
            // text; that is the empty field before the first comma in the expected events.
            Evaluate("var live = new AudioContext(); var proc = live.createScriptProcessor(256, 0, 1);"
                     "proc.connect(live.destination); var events = [];"
                     "proc.onaudioprocess = e => { events.push([e.inputBuffer, e.outputBuffer.length,"
                     "  e.outputBuffer.numberOfChannels, e.playbackTime > 0, e instanceof AudioProcessingEvent].join());"
                     "  e.outputBuffer.getChannelData(0).fill(0.5); };");
            // Holds three of the processor's 256-frame blocks in interleaved stereo. The first
            // pull takes them in one go, before the script has had a turn to fill any output.
            std::vector<float> pulled(2 * 768);
            Mixer().Pull(pulled.data(), 768, core::Clock::Now());
            // Called for its event loop turns, which deliver the audioprocess events; the text it
            // returns is not needed.
            Log();
            EXPECT_EQ(Run("events.join(' / ')"), ",256,1,true,true / ,256,1,true,true / ,256,1,true,true");
            Mixer().Pull(pulled.data(), 768, core::Clock::Now());
            // The mono output of 0.5 is copied to both channels. Frames 0 to 255 of this second
            // pull are silent and 256 to 767 carry the script's samples. The exact comparison
            // works because the other context has nothing connected and adds no sound.
            for (uint32_t i = 0; i < 768; ++i)
                for (uint32_t c = 0; c < 2; ++c)
                    ASSERT_EQ(i < 256 ? 0.0f : 0.5f, pulled[2 * i + c]) << "frame " << i;
        }

        TEST_F(AudioContextTest, MediaElementSources)
        {
            struct Case
            {
                const char* script;
                const char* result;
            };
            Evaluate("var ctx = new AudioContext(); var off = new OfflineAudioContext(1, 128, 8000);"
                     "var video = document.getElementById('v'), audio = document.getElementById('a');"
                     "function tryIt(f) { try { return String(f()); } catch (e) { return e.name + ': ' + e.message; } }");
            // The order of the rows matters. The video is taken by the third row, so the fourth
            // can fail on it. The audio element appears in a failing row first and is still
            // accepted later, so a failed construction does not claim it. In the last row it is
            // already taken, yet the missing 'new' is what gets reported.
            const Case cases[] = {
                {"ctx.createMediaElementSource(document.body)",
                 "TypeError: Failed to execute 'createMediaElementSource' on 'AudioContext': The provided value is not "
                 "of type 'HTMLMediaElement'."},
                {"ctx.createMediaElementSource()", "TypeError: Failed to execute 'createMediaElementSource' on "
                                                   "'AudioContext': 1 argument required, but only 0 present."},
                {"(n => [n.mediaElement === video, n.numberOfInputs, n.numberOfOutputs, String(n)].join())("
                 "ctx.createMediaElementSource(video))",
                 "true,0,1,[object MediaElementAudioSourceNode]"},
                {"ctx.createMediaElementSource(video)",
                 "InvalidStateError: Failed to execute 'createMediaElementSource' on 'AudioContext': HTMLMediaElement "
                 "already connected previously to a different MediaElementSourceNode."},
                {"new MediaElementAudioSourceNode(ctx)", "TypeError: Failed to execute 'MediaElementAudioSourceNode' on "
                                                         "'MediaElementAudioSourceNode': 2 arguments required, but only 1 "
                                                         "present."},
                {"new MediaElementAudioSourceNode(off, {mediaElement: audio})",
                 "TypeError: Failed to construct 'MediaElementAudioSourceNode': parameter 1 is not of type "
                 "'AudioContext'."},
                {"new MediaElementAudioSourceNode(ctx, {})",
                 "TypeError: Failed to construct 'MediaElementAudioSourceNode': Failed to read the 'mediaElement' "
                 "property from 'MediaElementAudioSourceOptions': Required member is undefined."},
                {"new MediaElementAudioSourceNode(ctx, {mediaElement: null})",
                 "TypeError: Failed to construct 'MediaElementAudioSourceNode': The provided value is not of type "
                 "'HTMLMediaElement'."},
                {"new MediaElementAudioSourceNode(ctx, {mediaElement: audio}).mediaElement === audio", "true"},
                {"MediaElementAudioSourceNode(ctx, {mediaElement: audio})",
                 "TypeError: Failed to construct 'MediaElementAudioSourceNode': Please use the 'new' operator, this DOM "
                 "object constructor cannot be called as a function."},
            };
            for (const Case& c : cases)
                EXPECT_EQ(Run((std::string("tryIt(() => ") + c.script + ")").c_str()), c.result) << c.script;
        }

        // The page goes first: its window's contexts close and leave the mixer, which the graphs
        // kept counted, so nothing touches a freed mixer afterwards.
        TEST_F(AudioContextTest, ContextsOutliveTheirPage)
        {
            engine.audioWithoutActivation = 1;
            // A new document closes the old one's contexts: their graphs leave the mixer at once.
            Evaluate("var old = new AudioContext(); old.resume(); old.decodeAudioData(new ArrayBuffer(16));");
            Load("<!doctype html><p>next</p>");
            {
                core::SRWLockGuard guard(Mixer().lock);
                EXPECT_TRUE(Mixer().renderers.IsEmpty());
            }
            // The dropped resume and decoding have nothing left to settle them.
            for (int turn = 0; turn < 5; ++turn)
                engine.RunDueTasks();
            // The script keeps the context and a gain node in a global array, so their script
            // objects are still referenced when the page goes.
            Evaluate("var ctx = new AudioContext(); var keep = [ctx, ctx.createGain()];"
                     "ctx.createBufferSource().connect(keep[1]).connect(ctx.destination);"
                     "ctx.decodeAudioData(new ArrayBuffer(16)).catch(() => {});");
            // This counted reference keeps the mixer alive past the page. From here on the test
            // has to use it in place of Mixer(), which goes through the page.
            core::RCPtr<browser::media::AudioMixer> mixer(&Mixer());
            page.Reset();
            // The window belongs to the page that was just dropped, so the fixture's pointer is
            // cleared along with it.
            window = nullptr;
            {
                // Checked before the event loop turns again, so the contexts must have left the
                // mixer while the page was being dropped, not in a later task.
                core::SRWLockGuard guard(mixer->lock);
                EXPECT_TRUE(mixer->renderers.IsEmpty());
            }
            std::vector<float> pulled(2 * 256);
            // A pull with no renderers left must still work, as an output can hold the mixer
            // longer than the page lives.
            mixer->Pull(pulled.data(), 256, core::Clock::Now());
            // The decoding begun before the page went may still have a result to deliver. These
            // turns give it the chance, and it must cope with its window being gone.
            for (int turn = 0; turn < 5; ++turn)
                engine.RunDueTasks();
            EXPECT_EQ(0.0f, pulled[0]);
        }
    }
    }
}
