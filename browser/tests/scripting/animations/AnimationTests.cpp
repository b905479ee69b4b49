// Web Animations: the easing parser, the timing model at exact points, play states with their
// promises and events, keyframe processing and its errors, and the element entry points with
// commitStyles, in a window of the engine.

#include "browser/scripting/animations/AnimationBindings.h"
#include "browser/tests/scripting/support/BindingFixture.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace animation_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // Run answers with what a script returns at once. Results that depend on promises, timers or
    // animation updates need the event loop to turn, which Awaited adds on top of the fixture.
    struct AnimationTest : BindingFixture
    {
        // Turns the event loop, waiting for timers, until the script's "done" is set.
        std::string Awaited(const char* source)
        {
            // The cases of a test share one window, so a value left by the case before would end
            // the wait at once with the wrong answer.
            Evaluate("var done = undefined;");
            Evaluate(source);
            // 400 turns with a pause of 5 ms each give a script at least two seconds to finish
            // before the test gives up.
            for (int turn = 0; turn < 400; ++turn)
            {
                // The check comes before the turn, so a script that sets done straight away is
                // answered without running any task. typeof means that done has to become
                // something other than undefined, while null or false would count as set.
                if (Run("typeof done") != "undefined")
                    return Run("String(done)");
                engine.RunDueTasks();
                // Animations and timeouts follow the real clock, so time has to pass between the
                // turns. Without the pause all the turns could be used up before a 30 ms animation
                // ends.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // No case expects this text, so a script that doesn't set done fails with a readable
            // message and the test goes on.
            return "never settled";
        }
    };

    // One row of the tables below. The result is whatever text the loop over the table compares:
    // the value of a script, the error it throws, or what Parsed makes of an easing.
    struct Case
    {
        const char* source;
        const char* result;
    };

    // Turns the outcome of the easing parser into one line of text: the kind first, then only the
    // fields that this kind uses. A plain keyword such as ease-in is just its name.
    std::string Parsed(const char* text)
    {
        browser::scripting::EasingParse parse;
        // Refused text becomes "null", so the tables can list valid and invalid easings together.
        if (!browser::scripting::ParseEasingText(core::StringView(text), parse))
            return "null";
        std::string result(parse.kind.Data(), parse.kind.Length());
        // to_string writes six decimals and the cut keeps five characters without rounding, so 0.1
        // shows as "0.100" and -2 as "-2.00", where the sign takes one place.
        if (parse.kind.View() == core::StringView("cubic-bezier"))
            for (double value : parse.bezier)
                result += " " + std::to_string(value).substr(0, 5);
        if (parse.kind.View() == core::StringView("steps"))
            result += " " + std::to_string(parse.steps) + " " + std::string(parse.position.Data(), parse.position.Length());
        for (uint64_t i = 0; i + 1 < parse.points.Count(); i += 2)
            result += " " + std::to_string(parse.points[i]).substr(0, 4) + "@" + std::to_string(parse.points[i + 1]).substr(0, 4);
        return result;
    }

    // Letter case, outer spaces and comments don't matter, and step-start and step-end come out as
    // steps with a count of 1. In cubic-bezier the first and third numbers must lie between 0 and
    // 1, so 1.5 is refused there, while the second and fourth may be -2 or 3. jump-none needs at
    // least two steps.
    TEST(EasingParserTest, ReadsKeywordsAndFunctions)
    {
        // In linear() a stop with two percentages becomes two points of the same output. A
        // position lower than one before it is raised to that one, so 20% after 50% becomes 50%.
        // Missing positions are spread evenly between their neighbours: two stops between 0% and
        // 200% land at 66% and 133%. A single stop is refused.
        const Case cases[] = {
            {" EASE-IN ", "ease-in"},
            {"step-start", "steps 1 start"},
            {"step-end", "steps 1 end"},
            {"bounce", "null"},
            {"ease ease", "null"},
            {"cubic-bezier(0.1, -2, 0.5 /* c */, 3)", "cubic-bezier 0.100 -2.00 0.500 3.000"},
            {"cubic-bezier(1.5, 0, 0.5, 1)", "null"},
            {"cubic-bezier(10%, 0, 0.5, 1)", "null"},
            {"cubic-bezier(calc(0.1), 0, 0.5, 1)", "null"},
            {"steps(2)", "steps 2 end"},
            {"steps(2, JUMP-NONE)", "steps 2 jump-none"},
            {"steps(2.0)", "null"},
            {"steps(0)", "null"},
            {"steps(1, jump-none)", "null"},
            {"steps(2,)", "null"},
            {"steps(2, start, end)", "null"},
            {"linear(0)", "null"},
            {"linear(0, 1)", "linear-function 0.00@0.00 1.00@1.00"},
            {"linear(0, 0.5 25% 75%, 1)", "linear-function 0.00@0.00 0.50@0.25 0.50@0.75 1.00@1.00"},
            {"linear(0, 0.2 50%, 0.4 20%, 1)", "linear-function 0.00@0.00 0.20@0.50 0.40@0.50 1.00@1.00"},
            {"linear(0, 0.25, 0.5, 1 200%)", "linear-function 0.00@0.00 0.25@0.66 0.50@1.33 1.00@2.00"},
            {"linear(0, 10% 0.5 20%, 1)", "null"},
            {"linear(ease)", "null"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Parsed(entry.source), entry.result) << entry.source;
    }

    // The times are set by script and not waited for, so the expected numbers are exact and don't
    // depend on how fast the test runs. A time of null leaves the animation unresolved, which the
    // helper does by not setting currentTime at all.
    TEST_F(AnimationTest, TimingAtExactPoints)
    {
        // Each case seeks an animation of the effect to a time and reads its computed timing.
        Evaluate("function at(timing, time) {"
                 "  var effect = new KeyframeEffect(null, null, timing); var a = new Animation(effect);"
                 "  if (time !== null) a.currentTime = time;"
                 "  var t = effect.getComputedTiming();"
                 "  return [t.progress, t.currentIteration, t.activeDuration, t.endTime, t.localTime].join('/'); }");
        // join writes null as nothing, so a result that starts with "//" has neither progress nor
        // iteration, as after the end without a forwards fill. With 'alternate' the second
        // iteration runs backwards: 1250 is a quarter into it, which gives 0.75. An iterationStart
        // of 0.5 shifts the count, so at 500 the second iteration just begins with "0/1", and a
        // forwards fill ends at 1.5 iterations, shown as "0.5/1".
        const Case cases[] = {
            {"at({duration: 1000}, 500)", "0.5/0/1000/1000/500"},
            {"at({duration: 1000}, 1000)", "//1000/1000/1000"},
            {"at({duration: 1000, fill: 'forwards'}, 1000)", "1/0/1000/1000/1000"},
            {"at({duration: 1000, delay: 100, fill: 'backwards'}, 0)", "0/0/1000/1100/0"},
            {"at({duration: 1000, iterations: 2, direction: 'alternate'}, 1500)", "0.5/1/2000/2000/1500"},
            {"at({duration: 1000, iterations: 2, direction: 'alternate'}, 1250)", "0.75/1/2000/2000/1250"},
            {"at({duration: 1000, iterationStart: 0.5}, 0)", "0.5/0/1000/1000/0"},
            {"at({duration: 1000, iterationStart: 0.5}, 500)", "0/1/1000/1000/500"},
            {"at({duration: 1000, iterationStart: 0.5, fill: 'forwards'}, 2000)", "0.5/1/1000/1000/2000"},
            {"at({duration: 1000, iterations: Infinity}, 2500)", "0.5/2/Infinity/Infinity/2500"},
            {"at({duration: 0, iterations: Infinity, fill: 'both'}, 0)", "1/Infinity/0/0/0"},
            {"at({duration: 0, fill: 'forwards'}, 0)", "1/0/0/0/0"},
            {"at({duration: 1000}, null)", "//1000/1000/"},
            {"at({duration: 1000, easing: 'steps(2, start)'}, 0)", "0.5/0/1000/1000/0"},
            {"at({duration: 1000, delay: 10, easing: 'steps(2, start)', fill: 'backwards'}, 0)",
             "0/0/1000/1010/0"},
            {"at({duration: 1000, easing: 'steps(2)'}, 500)", "0.5/0/1000/1000/500"},
            {"at({duration: 1000, easing: 'steps(3, jump-none)'}, 500)", "0.5/0/1000/1000/500"},
            {"Math.round(at({duration: 1000, easing: 'cubic-bezier(0, 0, 1, 1)'}, 300).split('/')[0] * 1e6)", "300000"},
            {"at({duration: 1000, easing: 'linear(0, 0.25 50%, 1)'}, 750)", "0.625/0/1000/1000/750"},
            {"Math.round(at({duration: 1000, easing: 'ease'}, 500).split('/')[0] * 1e4)", "8024"},
        };
        // Curves solved numerically are rounded inside their scripts. The other progress values
        // are compared as text in full: linear(0, 0.25 50%, 1) at 750 is halfway from 0.25 to 1
        // and gives 0.625. During a delay, steps(2, start) still gives 0, though at the very start
        // of the active time it is already at 0.5.
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // getTiming returns what was asked for, such as 'auto', while getComputedTiming resolves
        // it to 0 and 'none'. Easings are written back in their shortest form, so jump-end, being
        // the default, is dropped from steps(2). In the last row the delay was valid, but the bad
        // duration next to it must keep the whole update from taking effect.
        const Case timings[] = {
            {"var e = new KeyframeEffect(null, null); var t = e.getTiming(); [t.duration, t.fill, t.easing, "
             "e.getComputedTiming().duration, e.getComputedTiming().fill].join()",
             "auto,auto,linear,0,none"},
            {"var e = new KeyframeEffect(null, null, {easing: ' ease-out '}); e.getTiming().easing", "ease-out"},
            {"new KeyframeEffect(null, null, {easing: 'steps(2, jump-end)'}).getTiming().easing", "steps(2)"},
            {"new KeyframeEffect(null, null, {easing: 'steps(2, START)'}).getTiming().easing", "steps(2, start)"},
            {"new KeyframeEffect(null, null, {easing: 'cubic-bezier(0.5,1,0.25,1)'}).getTiming().easing",
             "cubic-bezier(0.5, 1, 0.25, 1)"},
            {"new KeyframeEffect(null, null, {easing: 'linear(0, 1)'}).getTiming().easing", "linear(0 0%, 1 100%)"},
            {"var u = new KeyframeEffect(null, null, {delay: 5}); try { u.updateTiming({delay: 1, duration: -1}); }"
             "catch (x) {} u.getTiming().delay",
             "5"},
        };
        for (const Case& entry : timings)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // In the updateTiming row the constructor accepts 5, since a plain number there is the
        // duration. The error therefore comes from updateTiming, which takes nothing but an
        // object.
        const Case errors[] = {
            {"new KeyframeEffect(null, null, {duration: -1})",
             "TypeError: The duration must be a number of no less than zero."},
            {"new KeyframeEffect(null, null, {duration: 'soon'})",
             "TypeError: The duration 'soon' is neither a number nor 'auto'."},
            {"new KeyframeEffect(null, null, {easing: 'bounce'})", "TypeError: 'bounce' is not a valid value for easing."},
            {"new KeyframeEffect(null, null, {fill: 'all'})",
             "TypeError: The provided value 'all' is not a valid enum value of type FillMode."},
            {"new KeyframeEffect(null, null, {delay: NaN})", "TypeError: delay is not a finite number."},
            {"new KeyframeEffect(null, null, {iterationStart: -1})",
             "TypeError: The iteration start must be no less than zero."},
            {"new KeyframeEffect(null, null, {iterations: -1})",
             "TypeError: The iterations must be a number of no less than zero."},
            {"new KeyframeEffect(null, null, 5).updateTiming(3)", "TypeError: The timing is not an object."},
            {"AnimationEffect.prototype.getTiming.call({})", "TypeError: Illegal invocation: not a AnimationEffect"},
            {"new AnimationEffect()", "TypeError: Illegal constructor"},
        };
        for (const Case& entry : errors)
            EXPECT_EQ(Thrown(entry.source), entry.result) << entry.source;
    }

    // Each script collects a log whose text is compared as a whole, so the tests fix the order of
    // promise reactions, events and timeouts as well as their values.
    TEST_F(AnimationTest, PlayStatesPromisesAndEvents)
    {
        // In the finish case the first "finished" is the play state, logged before finish()
        // returns to the script, and the second comes from the promise. "tick" is a promise
        // reaction queued after that one, and the event still follows both because it is delivered
        // by a later step and not from within finish().
        const Case cases[] = {
            // play: pending until the update, then running with a start time; the ready promise
            // resolves with the animation before a 0 ms timeout set after play.
            {"var a = new Animation(new KeyframeEffect(null, null, 1000)); var log = [a.playState];"
             "a.play(); log.push(a.playState, a.pending); var first = a.ready;"
             "a.play(); log.push(a.ready === first);"
             "a.ready.then(function (v) { log.push('ready', v === a, a.playState, a.pending); });"
             "setTimeout(function () { log.push('timeout'); done = log.join(' '); }, 0);",
             "idle running true true ready true running false timeout"},
            // pause while a play waits keeps the ready promise, which the pause task resolves.
            {"var a = new Animation(new KeyframeEffect(null, null, 1000)); a.play(); var r = a.ready; a.pause();"
             "var log = [a.playState, a.ready === r];"
             "a.ready.then(function () { log.push(a.playState, a.currentTime); done = log.join(' '); });",
             "paused true paused 0"},
            // finish resolves at once and queues "finish" with the end time.
            {"var a = new Animation(new KeyframeEffect(null, null, 1000)); a.play(); var log = [];"
             "a.finished.then(function () { log.push('finished'); });"
             "a.onfinish = function (e) { log.push(e.type, e.currentTime, e instanceof AnimationPlaybackEvent);"
             "  done = log.join(' '); };"
             "a.finish(); log.push(a.playState, a.currentTime); Promise.resolve().then(function () { log.push('tick'); });",
             "finished 1000 finished tick finish 1000 true"},
            // cancel rejects both promises with AbortError and fires "cancel" with a null time.
            {"var a = new Animation(new KeyframeEffect(null, null, 1000)); a.play(); var log = []; var f = a.finished;"
             "a.ready.catch(function (e) { log.push('ready ' + e.name); });"
             "f.catch(function (e) { log.push('finished ' + e.message); });"
             "a.addEventListener('cancel', function (e) { log.push('cancel', String(e.currentTime), a.playState,"
             "  a.finished !== f); done = log.join(' '); });"
             "a.cancel();",
             "ready AbortError finished The animation was aborted. cancel null idle true"},
            // reverse of an idle animation plays from its end backwards.
            {"var a = new Animation(new KeyframeEffect(null, null, 1000)); a.reverse();"
             "a.ready.then(function () { done = [a.playbackRate, Math.round(a.currentTime), a.playState].join(' '); });",
             "-1 1000 running"},
            // An animation of 40 ms runs to its end through the update timer.
            {"var a = new Animation(new KeyframeEffect(null, null, 40)); a.play();"
             "a.finished.then(function () { done = [a.playState, a.currentTime, a.overallProgress].join(' '); });",
             "finished 40 1"},
        };
        // The scripts declare their names with var in one shared global, so each case replaces the
        // a and log of the one before. Animations still running from earlier cases are not waited
        // for.
        for (const Case& entry : cases)
            EXPECT_EQ(Awaited(entry.source), entry.result) << entry.source;

        // These states can be read without turning the event loop. The third row goes on with b
        // from the second, so the two must stay together. An animation that was given a time but
        // not played counts as paused. An effect belongs to one animation at a time: giving e to
        // two leaves one.effect null, which join writes as nothing.
        const Case states[] = {
            {"var n = new Animation(new KeyframeEffect(null, null, 1000), null); n.play(); [n.pending, n.playState].join()",
             "true,running"},
            {"var b = new Animation(new KeyframeEffect(null, null, 1000)); b.currentTime = null; b.playState", "idle"},
            {"b.currentTime = 500; b.playbackRate = 2; [b.currentTime, b.playState].join()", "500,paused"},
            {"var z = new Animation(new KeyframeEffect(null, null, 0)); z.currentTime = 0; z.overallProgress", "1"},
            {"var inf = new Animation(new KeyframeEffect(null, null, {iterations: Infinity, duration: 10}));"
             "inf.currentTime = 5; inf.overallProgress",
             "0"},
            {"var c = new Animation(new KeyframeEffect(null, null, 1000)); c.cancel(); c.playState", "idle"},
            {"var e = new KeyframeEffect(null, null, 10); var one = new Animation(e); var two = new Animation(e);"
             "[one.effect, two.effect === e].join()",
             ",true"},
        };
        for (const Case& entry : states)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // An infinite end has no time to jump to, so neither finish() nor playing backwards can
        // start there. Setting currentTime to null is refused only once a time is resolved: k has
        // the time 1, while b in the table above had none and accepted it.
        const Case errors[] = {
            {"var i = new Animation(new KeyframeEffect(null, null, {duration: 10, iterations: Infinity}));"
             "i.playbackRate = -1; i.play()",
             "InvalidStateError: An animation of infinite end cannot be played backwards from its end."},
            {"var j = new Animation(new KeyframeEffect(null, null, {duration: 10, iterations: Infinity})); j.finish()",
             "InvalidStateError: The animation cannot be finished: its playback rate is zero or its end infinite."},
            {"new Animation(null, null).reverse()",
             "InvalidStateError: An animation of no active timeline cannot be reversed."},
            {"var k = new Animation(new KeyframeEffect(null, null, 10)); k.currentTime = 1; k.currentTime = null",
             "TypeError: The current time cannot be made unresolved."},
            {"new Animation().playbackRate = NaN", "TypeError: playbackRate is not a finite number."},
            {"new Animation({})", "TypeError: Failed to construct 'Animation': The effect is not an AnimationEffect."},
            {"new Animation(null, {})",
             "TypeError: Failed to construct 'Animation': The timeline is not an AnimationTimeline."},
            {"Animation.prototype.play.call({})", "TypeError: Illegal invocation: not a Animation"},
            {"new AnimationPlaybackEvent()",
             "TypeError: Failed to construct 'AnimationPlaybackEvent': 1 argument required, but only 0 present."},
        };
        for (const Case& entry : errors)
            EXPECT_EQ(Thrown(entry.source), entry.result) << entry.source;
    }

    // Both animations last 1 ms, so they end during the 30 ms of spinning in the ready reaction.
    // By the next turn the update that removes the first one and the requested frame are both due,
    // and the timeout that spins for 80 ms is the long task.
    TEST_F(AnimationTest, EventsOfAnUpdateRunByAFrameComeBeforeTheFramesCallbacks)
    {
        // An update and a frame due in one turn (here a long task puts the turn over its budget,
        // which leaves timers for the next turn but still runs frames): the update's "remove" event
        // must reach the page before the frame's callback, as when the update ran between frames.
        EXPECT_EQ(Awaited("var div = document.createElement('div'); document.body.appendChild(div);"
                          "var a = div.animate({opacity: 1}, {duration: 1, fill: 'forwards'});"
                          "var b = div.animate({opacity: 1}, {duration: 1, fill: 'forwards'});"
                          "var log = []; a.onremove = function () { log.push('remove'); };"
                          "a.ready.then(function () {"
                          "  setTimeout(function () { var end = performance.now() + 80; while (performance.now() < end) {} }, 0);"
                          "  requestAnimationFrame(function () { log.push('frame'); done = log.join(' '); });"
                          "  var until = performance.now() + 30; while (performance.now() < until) {}"
                          "});"),
                  "remove frame");
    }

    TEST_F(AnimationTest, TimelinesReadTheFrameTime)
    {
        // A timeline holds the time of the current frame and not a running clock, so two reads in
        // one script are equal. An origin of 100 makes the shifted timeline read 100 less, and
        // rounding hides the floating point error of the subtraction. The duration is null, so the
        // text ends in a comma.
        EXPECT_EQ(Run("var t1 = document.timeline.currentTime; var t2 = document.timeline.currentTime;"
                      "var shifted = new DocumentTimeline({originTime: 100});"
                      "[t1 === t2, typeof t1, document.timeline === document.timeline,"
                      " Math.round(document.timeline.currentTime - shifted.currentTime),"
                      " document.timeline instanceof AnimationTimeline, document.timeline.duration].join()"),
                  "true,number,true,100,true,");
        // Only a step backwards would be wrong here. The test doesn't require that the time has
        // moved on after the 5 ms timeout.
        EXPECT_EQ(Awaited("var before = document.timeline.currentTime;"
                          "setTimeout(function () { done = document.timeline.currentTime >= before; }, 5);"),
                  "true");
        EXPECT_EQ(Thrown("new AnimationTimeline()"), "TypeError: Illegal constructor");
        // A number is refused although the options may be left out altogether.
        EXPECT_EQ(Thrown("new DocumentTimeline(4)"), "TypeError: The options is not an object.");
    }

    // Names that can't be animated are skipped without an error: display, direction, the
    // transition properties, and the spellings 'float' and 'margin-top', which aren't the script
    // names. A value that doesn't parse, such as width: 'bogus', is dropped in the same way.
    // Custom properties stay, and cssFloat is the accepted name for float.
    TEST_F(AnimationTest, KeyframesAreProcessedAndWrittenBack)
    {
        // Each property's list is spread over 0 to 1 by itself and then merged by offset: three
        // opacities land at 0, 0.5 and 1, and two margins at 0 and 1, so the middle keyframe has
        // only opacity. slice(4) skips the offset, computedOffset, easing and composite that come
        // first in each keyframe. When the offset list is shorter than the values, the rest get
        // null and a computed place.
        const Case cases[] = {
            {"var e = new KeyframeEffect(null, {opacity: ['0', '0.5', '1'], marginLeft: ['1px', '2px']});"
             "e.getKeyframes().map(function (k) { return k.computedOffset + ':' + Object.keys(k).slice(4).join('+'); }).join(' ')",
             "0:marginLeft+opacity 0.5:opacity 1:marginLeft+opacity"},
            {"new KeyframeEffect(null, {opacity: '1'}).getKeyframes().map(function (k) { return k.computedOffset; }).join()",
             "1"},
            {"new KeyframeEffect(null, {opacity: [0, 0.5, 1], offset: [0, 1]}).getKeyframes()"
             ".map(function (k) { return k.offset + '/' + k.computedOffset; }).join(' ')",
             "0/0 1/1 null/1"},
            {"new KeyframeEffect(null, [{opacity: 0, offset: ' calc(0.5) '}, {opacity: 1}]).getKeyframes()[0].offset",
             "0.5"},
            {"new KeyframeEffect(null, [{backgroundColor: 'RED'}]).getKeyframes()[0].backgroundColor", "red"},
            {"var k = new KeyframeEffect(null, [{float: 'left', 'margin-top': '1px', display: 'none', direction: 'rtl',"
             " transitionDuration: '1s', cssFloat: 'right', '--x': ' y ', width: 'bogus', easing: 'ease'}]).getKeyframes()[0];"
             "[Object.keys(k).join(), k.cssFloat, k.easing].join(' ')",
             "offset,computedOffset,easing,composite,--x,cssFloat right ease"},
            {"new KeyframeEffect(null, [{opacity: 1, easing: 'steps(2, end)', composite: 'add'}]).getKeyframes()"
             ".map(function (k) { return k.easing + ' ' + k.composite; }).join()",
             "steps(2) add"},
            {"var p = new KeyframeEffect(null, null, {pseudoElement: ':before'}).pseudoElement;"
             "[p, new KeyframeEffect(null, null, {pseudoElement: '::PART(Name)'}).pseudoElement].join(' ')",
             "::before ::part(Name)"},
            {"var c = new KeyframeEffect(null, null); c.composite = 'nonsense'; c.iterationComposite = 'add';"
             "c.composite = 'add'; [c.composite, c.iterationComposite].join()",
             "add,replace"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // Bad values in the constructor's arguments throw, while the composite setter in the table
        // above ignored 'nonsense' and kept its value. A null target is allowed, but undefined is
        // not, so the argument can't simply be left out. An offset of '50%' fails as a number, and
        // a blank one gets its own message.
        const Case errors[] = {
            {"new KeyframeEffect(null, 5)", "TypeError: The keyframes are not an object."},
            {"new KeyframeEffect(null, {[Symbol.iterator]: 3})", "TypeError: The keyframes are not iterable."},
            {"new KeyframeEffect(null, [1])", "TypeError: A keyframe is not an object."},
            {"new KeyframeEffect(null, [{offset: 0.6}, {offset: 0.2}])", "TypeError: Offsets are not loosely sorted."},
            {"new KeyframeEffect(null, [{offset: 1.5}])", "TypeError: Offsets must be null or between 0 and 1."},
            {"new KeyframeEffect(null, [{offset: '50%'}])", "TypeError: offset is not a finite number."},
            {"new KeyframeEffect(null, [{offset: ' '}])", "TypeError: The offset ' ' is not a number."},
            {"new KeyframeEffect(null, {opacity: [0, 1], easing: ['linear', 'nope']})",
             "TypeError: 'nope' is not a valid value for easing."},
            {"new KeyframeEffect(null, [{composite: 'mix'}])",
             "TypeError: The provided value 'mix' is not a valid enum value of type CompositeOperationOrAuto."},
            {"new KeyframeEffect(null, null, {pseudoElement: '::nothing'})",
             "SyntaxError: '::nothing' is not a valid pseudo-element selector."},
            {"new KeyframeEffect(document, null)",
             "TypeError: Failed to construct 'KeyframeEffect': The target is not an Element."},
            {"new KeyframeEffect(undefined, null)",
             "TypeError: Failed to construct 'KeyframeEffect': The target is not an Element."},
        };
        for (const Case& entry : errors)
            EXPECT_EQ(Thrown(entry.source), entry.result) << entry.source;
    }

    // Member names, values and easings seen before are answered as the first time, also after
    // so many different ones that what was kept is forgotten.
    TEST_F(AnimationTest, RepeatedKeyframeTextsGiveTheSameAnswers)
    {
        // twice builds the effect two times from the same texts, so the second one can be answered
        // from what the first left behind. Equal answers are returned once. Different ones are
        // joined with ' <> ', which matches no expected text and shows both in the failure.
        Evaluate("function shown(effect) { return JSON.stringify(effect.getKeyframes()) + ' ' + effect.getTiming().easing; }"
                 "function twice(make) { var first = shown(make()), second = shown(make()); return first === second ? first : first + ' <> ' + second; }");
        // Property names keep their case, so Width is not width and is skipped. Keywords and units
        // are lowered, 'RED' to red and '2PX' to 2px, but a custom property keeps its text as
        // written, spaces included. The last row uses 1200 unknown names and 600 different
        // easings, and then asks for 'cubic-bezier(0, 5, 1, 1)', which the loop already used when
        // i was 5.
        const Case cases[] = {
            {"twice(function () { return new KeyframeEffect(null, [{opacity: 0, easing: 'EASE-IN'}, {opacity: '1'}], {easing: 'steps(3, start)'}); })",
             "[{\"offset\":null,\"computedOffset\":0,\"easing\":\"ease-in\",\"composite\":\"auto\",\"opacity\":\"0\"},"
             "{\"offset\":null,\"computedOffset\":1,\"easing\":\"linear\",\"composite\":\"auto\",\"opacity\":\"1\"}] steps(3, start)"},
            {"twice(function () { return new KeyframeEffect(null, [{backgroundColor: 'RED', width: 'bogus', display: 'none', Width: '1px'}]); })",
             "[{\"offset\":null,\"computedOffset\":1,\"easing\":\"linear\",\"composite\":\"auto\",\"backgroundColor\":\"red\"}] linear"},
            {"twice(function () { return new KeyframeEffect(null, {marginLeft: ['1px', '2PX'], '--size': [' a ', 'b']}); })",
             "[{\"offset\":null,\"computedOffset\":0,\"easing\":\"linear\",\"composite\":\"auto\",\"--size\":\" a \",\"marginLeft\":\"1px\"},"
             "{\"offset\":null,\"computedOffset\":1,\"easing\":\"linear\",\"composite\":\"auto\",\"--size\":\"b\",\"marginLeft\":\"2px\"}] linear"},
            // Past the bound of kept answers: 600 names nothing animates, then the known ones again.
            {"var frame = {}; for (var i = 0; i < 600; ++i) { frame['x' + i] = '1'; frame['y' + i + 'Z'] = '2'; }"
             "frame.opacity = '0.5'; frame.color = 'Blue';"
             "for (var i = 0; i < 600; ++i) new KeyframeEffect(null, [{opacity: String(i / 1000), easing: 'cubic-bezier(0, ' + i + ', 1, 1)'}]);"
             "JSON.stringify(new KeyframeEffect(null, [frame]).getKeyframes()[0]) + ' ' +"
             "new KeyframeEffect(null, [{opacity: 0}], {easing: 'cubic-bezier(0, 5, 1, 1)'}).getTiming().easing",
             "{\"offset\":null,\"computedOffset\":1,\"easing\":\"linear\",\"composite\":\"auto\",\"color\":\"blue\",\"opacity\":\"0.5\"}"
             " cubic-bezier(0, 5, 1, 1)"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // A text that is no easing throws every time, not only the first.
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(Thrown("new KeyframeEffect(null, [{opacity: 0, easing: 'ease-sideways'}])"),
                      "TypeError: 'ease-sideways' is not a valid value for easing.");
    }

    // Every member of the arguments is read once, in the order the procedures give, and a throw
    // stops the reading there and changes nothing.
    TEST_F(AnimationTest, ArgumentsAreReadInOrderOnce)
    {
        // watched turns each member into a getter that logs its name, and the one named as thrower
        // throws after it is logged. readsOf adds the name of the error at the end, so the text
        // shows where the reading stopped. allTiming lists its members out of order on purpose, so
        // that the log shows the order of the reader and not that of the object.
        Evaluate("var box = document.createElement('div'); document.body.appendChild(box); var reads = [];"
                 "function watched(values, thrower) { var object = {}; Object.keys(values).forEach(function (name) {"
                 "  Object.defineProperty(object, name, {enumerable: true, get: function () { reads.push(name);"
                 "    if (name === thrower) throw new RangeError('no ' + name); return values[name]; }}); }); return object; }"
                 "function readsOf(make) { reads = []; try { make(); } catch (e) { reads.push(e.name); } return reads.join(' '); }"
                 "var allTiming = {iterations: 2, iterationStart: 0, fill: 'both', endDelay: 0, easing: 'ease', duration: 10,"
                 "  direction: 'reverse', delay: 1, composite: 'add', iterationComposite: 'accumulate', pseudoElement: null,"
                 "  id: 'x', timeline: document.timeline};");
        // The timing members come first and by name, then those of the keyframe effect, then id
        // and timeline, which belong to animate itself. A value is checked as soon as it is read,
        // so a duration of -1 stops the reading and the bad easing after it is not reached. The
        // effect of the failed update is used again in the row after it, where the duration of 5
        // shows that the 9 was not kept.
        const Case cases[] = {
            {"readsOf(function () { box.animate(null, watched(allTiming)); })",
             "delay direction duration easing endDelay fill iterationStart iterations composite iterationComposite"
             " pseudoElement id timeline"},
            {"readsOf(function () { box.animate(null, watched(allTiming, 'easing')); })",
             "delay direction duration easing RangeError"},
            {"readsOf(function () { new KeyframeEffect(null, null, watched({duration: -1, delay: 0, easing: 'x'})); })",
             "delay duration TypeError"},
            // A keyframe's own members first, then its properties by name.
            {"readsOf(function () { box.animate([watched({width: '1px', opacity: 0, offset: 0, composite: 'add', easing: 'ease'}),"
             "  watched({marginLeft: '0px', color: 'red'})], 10); })",
             "composite easing offset opacity width color marginLeft"},
            {"readsOf(function () { box.animate(watched({width: ['1px', '2px'], opacity: [0, 1], offset: [0, 1], easing: 'ease',"
             "  composite: 'add'}), 10); })",
             "composite easing offset opacity width"},
            {"readsOf(function () { box.animate([watched({opacity: 0, offset: 0.5}, 'opacity'), watched({opacity: 1})], 10); })",
             "offset opacity RangeError"},
            // The iterator method of a keyframe sequence, and of a property's list of values, is read once.
            {"function counted(list, name) { Object.defineProperty(list, Symbol.iterator, {get: function () {"
             "  reads.push(name); return Array.prototype[Symbol.iterator]; }}); return list; }"
             "readsOf(function () { box.animate(counted([{opacity: 0}, {opacity: 1}], 'frames'), 10); }) + ' / ' +"
             "readsOf(function () { box.animate({opacity: counted([0, 1], 'values'), offset: counted([0, 1], 'offsets')}, 10); })",
             "frames / offsets values"},
            // updateTiming converts the whole dictionary before it changes the timing.
            {"var effect = new KeyframeEffect(null, null, {duration: 5, delay: 2});"
             "readsOf(function () { effect.updateTiming(watched({delay: 7, duration: 9, fill: 'sideways'})); }) + ' ' +"
             "[effect.getTiming().delay, effect.getTiming().duration, effect.getTiming().fill].join()",
             "delay duration fill TypeError 2,5,auto"},
            {"effect.updateTiming({delay: 7, easing: 'steps(2)'}); var t = effect.getTiming(); [t.delay, t.duration, t.easing].join()",
             "7,5,steps(2)"},
            // An animation not played yet has a resolved ready promise of its own, the same at every read.
            {"var fresh = new Animation(); var played = box.animate(null, 10);"
             "[fresh.ready === fresh.ready, fresh.pending, played.pending, played.ready === played.ready, fresh.ready !== played.ready].join()",
             "true,false,true,true,true"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // An animation's promises and handlers made only when first read behave as if they had been
    // there all along.
    TEST_F(AnimationTest, PromisesReadLateBehaveAsCurrentOnes)
    {
        // All the cases animate this one element. They look only at their own animations, so what
        // earlier cases left on it doesn't matter.
        Evaluate("var box = document.createElement('div'); document.body.appendChild(box);");
        // In the case of c the finished promise is first read after the cancel, so it belongs to
        // the next run. Playing and finishing must resolve it, and a "rejected" in the log would
        // mean that the earlier cancel had reached it. In the last case the handler also has to be
        // called with the animation as its this value.
        const Case cases[] = {
            // The ready promise first read while the play task waits is the one the task resolves.
            {"var a = box.animate(null, 1000); var log = [a.pending]; var r = a.ready;"
             "r.then(function (v) { log.push(v === a, a.pending, a.ready === r); done = log.join(' '); });",
             "true true false true"},
            // First read after the end: resolved with the animation, the same promise at every read.
            {"var b = box.animate(null, 1000); b.finish(); var f = b.finished;"
             "f.then(function (v) { done = [v === b, b.finished === f, b.playState].join(' '); });",
             "true true finished"},
            // A finished promise never read and then cancelled: the one read after is the new current one.
            {"var c = box.animate(null, 1000); c.cancel(); var g = c.finished; var log = [];"
             "g.catch(function () { log.push('rejected'); });"
             "c.play(); c.finish(); g.then(function () { log.push('resolved', c.finished === g); done = log.join(' '); });",
             "resolved true"},
            // Paused before its play task ran: the ready promise read then resolves once, when paused.
            {"var d = box.animate(null, 1000); d.pause(); var p = d.ready;"
             "p.then(function (v) { done = [v === d, d.playState, d.pending, d.ready === p].join(' '); });",
             "true paused false true"},
            // Cancelled with a pending task nobody watched: a fresh resolved ready promise.
            {"var e = box.animate(null, 1000); e.cancel(); var q = e.ready;"
             "q.then(function (v) { done = [v === e, e.pending, e.playState].join(' '); });",
             "true false idle"},
            // A ready promise read before any play is resolved, and a cancel keeps it.
            {"var idle = new Animation(); var p = idle.ready; idle.cancel();"
             "p.then(function (v) { done = [v === idle, idle.ready === p, idle.playState].join(' '); });",
             "true true idle"},
            // The ready promise read while a play waits is rejected by a cancel and replaced.
            {"var shown = new Animation(new KeyframeEffect(null, null, 1000)); var before = shown.ready; shown.play();"
             "var during = shown.ready; shown.cancel();"
             "during.catch(function (e) { done = [before !== during, e.name, shown.ready !== during].join(' '); });",
             "true AbortError true"},
            {"var k = box.animate(null, 1000); k.oncancel = function (e) { done = e.type + ' ' + (this === k); }; k.cancel();",
             "cancel true"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Awaited(entry.source), entry.result) << entry.source;
        // Handlers that aren't set read as null, which join turns into bare commas. Assigning
        // something that can't be called clears the handler, so oncancel is null again after the
        // 5.
        EXPECT_EQ(Run("var h = box.animate(null, 1000); var before = [h.onfinish, h.oncancel, h.onremove].join();"
                      "h.oncancel = function () {}; h.oncancel = 5; [before, String(h.oncancel), h.onfinish].join('|')"),
                  ",,|null|");
    }

    // An animation is replaced once later filling ones cover every longhand it animates, whether
    // that comes from their end, a shorthand, or a later change of their target or keyframes.
    TEST_F(AnimationTest, ReplacedAnimationsAreRemovedWhateverMadeThemCovered)
    {
        // fill makes an animation that stays in effect after its 10 ms, which both sides need
        // before one can replace the other. settled waits until all in the list have finished.
        // later then lets another 30 ms pass before it reads the states.
        Evaluate("var a = document.createElement('div'), b = document.createElement('div'), r = document.createElement('div');"
                 "r.style.direction = 'rtl'; document.body.appendChild(a); document.body.appendChild(b); document.body.appendChild(r);"
                 "function fill(target, keyframes) { return target.animate(keyframes, {duration: 10, fill: 'forwards'}); }"
                 "function states(list) { return list.map(function (x) { return x.replaceState; }).join(' '); }"
                 "function settled(list, then) { Promise.all(list.map(function (x) { return x.finished; })).then(then); }"
                 "function later(list) { setTimeout(function () { done = states(list); }, 30); }");
        // Cases that expect nothing to be removed mostly use later, since a wrong removal might
        // come only after the finished promises resolve. The two cases that change a finished
        // animation set onremove after the change, so the event must be delivered later and not
        // from within the setter or setKeyframes.
        const Case cases[] = {
            // A shorthand covers its longhands; a longhand does not cover its shorthand.
            {"var p = fill(a, {marginLeft: ['0px', '1px']}), q = fill(a, {margin: ['0px', '2px']});"
             "settled([p, q], function () { done = states([p, q]); });",
             "removed active"},
            {"var p = fill(a, {margin: ['0px', '1px']}), q = fill(a, {marginLeft: ['0px', '2px'], marginTop: ['0px', '2px']});"
             "settled([p, q], function () { later([p, q]); });",
             "active active"},
            {"var p = fill(a, {borderTopColor: ['red', 'blue']}), q = fill(a, {border: ['1px solid red', '2px solid blue']});"
             "settled([p, q], function () { done = states([p, q]); });",
             "removed active"},
            // A flow-relative property covers the physical side its target's direction gives it:
            // right to left, margin-inline covers margin-left, and margin-inline-start only the right.
            {"var p = fill(a, {marginLeft: ['0px', '1px']}), q = fill(a, {marginInlineStart: ['0px', '2px']});"
             "settled([p, q], function () { done = states([p, q]); });",
             "removed active"},
            {"var p = fill(r, {marginLeft: ['0px', '1px']}), q = fill(r, {marginInline: ['0px', '2px']}),"
             "  s = fill(r, {marginInlineStart: ['0px', '3px']});"
             "settled([p, q, s], function () { done = states([p, q, s]); });",
             "removed active active"},
            {"var p = fill(r, {marginLeft: ['0px', '1px']}), q = fill(r, {marginInlineStart: ['0px', '2px']});"
             "settled([p, q], function () { later([p, q]); });",
             "active active"},
            // Only the same pseudo-element of the same target counts.
            {"var p = fill(a, {opacity: [0, 1]}), q = new Animation(new KeyframeEffect(a, {opacity: [0, 1]},"
             "  {duration: 10, fill: 'forwards', pseudoElement: '::before'})); q.play();"
             "settled([p, q], function () { later([p, q]); });",
             "active active"},
            // Both already finished: moving the later one onto the first's target replaces it.
            {"var p = fill(a, {opacity: [0, 1]}), q = fill(b, {opacity: [0, 1]});"
             "settled([p, q], function () { var before = states([p, q]); q.effect.target = a;"
             "  p.onremove = function () { done = before + ' / ' + states([p, q]); }; });",
             "active active / removed active"},
            {"var p = fill(a, {opacity: [0, 1]}), q = fill(a, {width: ['0px', '1px']});"
             "settled([p, q], function () { var before = states([p, q]); q.effect.setKeyframes({opacity: [1, 0]});"
             "  p.onremove = function () { done = before + ' / ' + states([p, q]); }; });",
             "active active / removed active"},
            // Taking the later one off the target before its end keeps the first.
            {"var p = fill(a, {opacity: [0, 1]}), q = fill(a, {opacity: [0, 1]}); q.effect.target = b;"
             "settled([p, q], function () { later([p, q]); });",
             "active active"},
        };
        // The cases share a, b and r, and filling animations of earlier cases stay on them. That
        // doesn't disturb the results, because only a later animation can replace an earlier one.
        for (const Case& entry : cases)
            EXPECT_EQ(Awaited(entry.source), entry.result) << entry.source;
    }

    TEST_F(AnimationTest, ElementsAnimateAndCommitTheirStyles)
    {
        // inner sits in a parent with display: none, so it is connected to the document but has no
        // box. The commitStyles error further down needs exactly that.
        Evaluate("var box = document.createElement('div'); document.body.appendChild(box);"
                 "var hidden = document.createElement('div'); hidden.style.display = 'none';"
                 "var inner = document.createElement('span'); hidden.appendChild(inner); document.body.appendChild(hidden);");
        // The rows run in order, and the third counts the animation a that the second left on box.
        // A quarter of the way from 10px to 20px commits 12.5px. From 10px to 2em there is no
        // value between, so the style flips at half time: 490 still gives 10px and 500 gives 2em.
        // In the last row setAttribute wipes the styles committed before, and takeRecords discards
        // its record so that only the commit's own is counted.
        const Case cases[] = {
            {"[Element.prototype.animate.length, Element.prototype.animate.name,"
             " Object.getOwnPropertyDescriptor(Document.prototype, 'timeline').get.name,"
             " Object.prototype.toString.call(new Animation()), Object.keys(window).indexOf('Animation')].join()",
             "1,animate,get timeline,[object Animation],-1"},
            {"var a = box.animate({marginLeft: ['10px', '20px']}, {duration: 1000, id: 'slide'});"
             "a.pause(); a.currentTime = 250; a.commitStyles(); [a.id, a.playState, box.style.marginLeft].join()",
             "slide,paused,12.5px"},
            {"[box.getAnimations().length, document.getAnimations()[0] === a, inner.getAnimations().length,"
             " document.body.getAnimations().length, document.body.getAnimations({subtree: true}).length].join()",
             "1,true,0,0,1"},
            {"var d = box.animate({marginTop: ['10px', '2em']}, 1000); d.pause(); d.currentTime = 490; d.commitStyles();"
             "var first = box.style.marginTop; d.currentTime = 500; d.commitStyles(); [first, box.style.marginTop].join()",
             "10px,2em"},
            {"var late = box.animate({paddingLeft: ['5px', '9px']}, {duration: 1000, delay: 500}); late.pause();"
             "late.currentTime = 0; late.commitStyles(); box.style.paddingLeft",
             ""},
            {"var n = box.animate(null, {timeline: null}); [n.pending, n.timeline].join()", "true,"},
            // The committed write is an ordinary style attribute change, seen by mutation observers.
            {"var watcher = new MutationObserver(function () {}); watcher.observe(box, {attributes: true, attributeOldValue: true});"
             "box.setAttribute('style', 'color: red'); watcher.takeRecords();"
             "var m = box.animate({marginRight: ['4px', '8px']}, 1000); m.pause(); m.currentTime = 500; m.commitStyles();"
             "var records = watcher.takeRecords(); watcher.disconnect();"
             "[records.length, records[0].attributeName, records[0].oldValue, box.getAttribute('style')].join(' | ')",
             "1 | style | color: red | color: red; margin-right: 6px;"},
        };
        // The commits in this table work on paused animations set to a given time, so Run is
        // enough and the numbers are exact.
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // The animation itself is fine, paused at 10 of 1000. The commit is refused because an
        // element inside a display: none parent has no rendered style to take values from.
        EXPECT_EQ(Thrown("var h = inner.animate({opacity: [0, 1]}, 1000); h.pause(); h.currentTime = 10; h.commitStyles()"),
                  "InvalidStateError: The target is not being rendered.");
        // A null timeline is accepted, as the row with n shows, so only a value that is neither
        // null nor a timeline is an error.
        EXPECT_EQ(Thrown("box.animate(null, {timeline: 3})"), "TypeError: The timeline is not an AnimationTimeline.");
        // The document has a getAnimations of its own, yet it is not an Element, so the element's
        // method has to refuse it.
        EXPECT_EQ(Thrown("Element.prototype.getAnimations.call(document)"), "TypeError: Illegal invocation");
        // A box animated to its end and committed in "finish" keeps the end value.
        EXPECT_EQ(Awaited("var f = box.animate({marginLeft: ['0px', '30px']}, {duration: 30, fill: 'forwards'});"
                          "f.onfinish = function () { f.commitStyles(); f.cancel(); done = box.style.marginLeft; };"),
                  "30px");
        // Many animations started in one task become ready together, in one update.
        EXPECT_EQ(Awaited("var many = []; for (var i = 0; i < 300; ++i) many.push(box.animate({opacity: [0, 1]}, 1000));"
                          "Promise.all(many.map(function (m) { return m.ready; })).then(function () {"
                          "  done = [many.every(function (m) { return m.playState === 'running'; }),"
                          "    many.every(function (m) { return m.startTime === many[0].startTime; })].join();"
                          "  many.forEach(function (m) { m.cancel(); }); });"),
                  "true,true");
        // Two filling animations of one property: the first is replaced and removed.
        EXPECT_EQ(Awaited("var r1 = box.animate({opacity: [0, 1]}, {duration: 10, fill: 'forwards'});"
                          "var r2 = box.animate({opacity: [1, 0]}, {duration: 20, fill: 'forwards'});"
                          "r1.onremove = function (e) { done = [e.type, r1.replaceState, r2.replaceState,"
                          "  box.getAnimations().indexOf(r1)].join(' '); };"),
                  "remove removed active -1");
    }
}
}
