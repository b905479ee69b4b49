/*
 * Drives text tracks and cues through scripts on a small page with no media player behind it and
 * compares the strings those scripts produce. A typical test builds tracks and cues in script,
 * moves the element's stored position with MarchTo, which runs time marches on and then the
 * rendering update, and calls RunTasks so that the queued events reach the script's log. Shown
 * cues are read back from the track list or from the video's media extension. The poster flag is
 * shared state that matters throughout: while it is set, adding or editing cues starts no run, and
 * MarchTo clears it. The larger tests check the incremental paths against a script model of the
 * steps or against a second video that is made to look at every cue.
 */
#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/dom/Document.h"
#include "browser/media/MediaPlayer.h"
#include "browser/scripting/media/MediaElementBindings.h"
#include "browser/scripting/media/TextTrackBindings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace scripting_tests
{
    namespace text_track_tests
    {
    namespace
    {
        using browser::scripting::MediaWrapper;
        using browser::scripting::TrackListObject;

        // Fixture whose page holds one video and one audio element. The helpers take an element id
        // that defaults to the video, so tests that append further videos can address them the
        // same way.
        class TextTrackTest : public BindingFixture
        {
        protected:
            void SetUp() override
            {
                BindingFixture::SetUp();
                Load("<!doctype html><video id=v></video><audio id=a></audio>");
                // Declared with var and function at the top level, so later scripts of the same
                // test still see them. Tests empty log by assigning a new array, which works
                // because the handlers look the name up when they run.
                Evaluate("var v = document.getElementById('v'); var log = [];"
                         "function cue(s, e, id) { const c = new VTTCue(s, e, 'text ' + id); c.id = id; return c; }"
                         "function ids(list) { return Array.from(list, c => c.id).join(' '); }");
            }

            // Looks the wrapper up anew on each call, so a test can write to its fields, such as
            // paused or showPoster, between runs without holding a reference.
            MediaWrapper& Media(const char* id = "v")
            {
                browser::dom::Node* node = page->document->GetElementById(id);
                MediaWrapper* media = browser::scripting::MediaWrapperOf(engine, node);
                EXPECT_NE(nullptr, media);
                return *media;
            }

            // Goes through the wrapper as a script reading textTracks would, and gives the native
            // list whose renderedCues and marchIndexValid the tests inspect or change.
            TrackListObject& List(const char* id = "v")
            {
                TrackListObject* list = browser::scripting::GetTextTracks(engine, Media(id));
                EXPECT_NE(nullptr, list);
                return *list;
            }

            // Moves the element's stored position (no player) and runs what its tick runs: time marches on and
            // the rendering update.
            void MarchTo(double seconds, bool normal, const char* id = "v")
            {
                // The order matters. The poster flag is cleared and the position stored first
                // because both runs below depend on them, and the rendering update comes last
                // because it hands over the cues that time marches on has just made active. With
                // normal false the move counts as a seek, so cues that were jumped over are not
                // reported as missed.
                MediaWrapper& media = Media(id);
                media.showPoster = false;
                media.officialPosition = seconds;
                browser::scripting::TimeMarchesOn(engine, List(id), normal);
                browser::scripting::UpdateCueRendering(engine, List(id));
            }

            // The ids of the cues the last rendering update handed over, in its order.
            std::string RenderedIds(const char* id = "v")
            {
                // Every id is followed by a space, so two cues give "a b " and no cues give an
                // empty string. Comparisons with a joined list therefore add one space unless that
                // list is empty.
                std::string ids;
                for (const browser::scripting::CueObject* cue : List(id).renderedCues)
                    ids += std::string(cue->id.Data(), cue->id.Length()) + " ";
                return ids;
            }

            // Delivers queued events to their handlers. Time marches on queues tasks instead of
            // calling handlers directly, so a test that reads the log without this call would miss
            // them.
            void RunTasks()
            {
                // Several rounds, so that a task queued by an earlier task also gets its turn; the
                // fixed count keeps a task that queues itself again from hanging the test.
                for (int i = 0; i < 10; ++i)
                    engine.RunDueTasks();
            }
        };

        // The three Run calls at the start build on one list. Cue b (1 to 9) comes before c (1 to
        // 3) because it ends later, d equals b in both times and so follows it, and a starts last
        // at 5.
        TEST_F(TextTrackTest, CuesKeepCueOrderAsTheyAreAddedAndRetimed)
        {
            // Ascending start, longer first, then the order of adding.
            EXPECT_EQ("b d c a", Run("var t = v.addTextTrack('subtitles');"
                                     "t.addCue(cue(5, 6, 'a')); t.addCue(cue(1, 9, 'b')); t.addCue(cue(1, 3, 'c'));"
                                     "t.addCue(cue(1, 9, 'd')); ids(t.cues)"));
            // Adding a cue again moves it behind the cues of equal times.
            EXPECT_EQ("d b c a", Run("t.addCue(t.cues[0]); ids(t.cues)"));
            // A new start time re-sorts; a cue added to another track leaves this one.
            EXPECT_EQ("d b a c", Run("t.cues[2].startTime = 5.5; ids(t.cues)"));
            // The list is d b a c here, so cues[1] is b. Adding it to u takes it out of t without
            // an explicit removal and points its track at u, because a cue belongs to one track at
            // a time.
            EXPECT_EQ("d a c|b|true", Run("var u = v.addTextTrack('captions'); const b = t.cues[1]; u.addCue(b);"
                                          "ids(t.cues) + '|' + ids(u.cues) + '|' + (b.track === u)"));
            // The cue handed over is b, which u now owns, so the refusal depends on the cue's
            // current track and not on whether t ever held it.
            EXPECT_EQ("NotFoundError: Failed to execute 'removeCue' on 'TextTrack': The specified cue is not listed "
                      "in the TextTrack's list of cues.",
                      Thrown("t.removeCue(u.cues[0])"));
            // Removal clears the cue's track, so a later addTextTrack or addCue can treat it as
            // free; a and c are the two cues that stay.
            EXPECT_EQ("true", Run("const d = t.cues[0]; t.removeCue(d); d.track === null && t.cues.length === 2"));
        }

        // Table of conversions in which a row gives either the resulting value or the full
        // exception text. It separates the ways a bad value is met: an unknown keyword for
        // vertical, align or scroll is ignored, while a number that is out of range or not finite
        // throws.
        TEST_F(TextTrackTest, CueAndRegionMembersConvertAndRefuseAsTheInterfacesSay)
        {
            // One cue and one region serve the whole table, so a row may see what an earlier one
            // stored. The align row relies on an untouched default: 'LEFT' is not matched to left,
            // and the value stays center.
            Evaluate("var c = new VTTCue(1, 2, 'x'); var r = new VTTRegion();");
            // Numbers go through the usual script conversions: lines is an unsigned 32-bit value,
            // so -1 wraps to 4294967295. For line the string '7' is not read as a number, because
            // a string has to be the auto keyword. Both ends of the percentage range are allowed,
            // so 100 passes and 100.5 throws.
            const struct
            {
                const char* source;
                const char* expected;
            } cases[] = {
                {"c.line = NaN; c.line", "auto"},
                {"c.line = -2; c.line", "-2"},
                {"c.line = Infinity", "TypeError: Failed to set the 'line' property on 'VTTCue': The provided double "
                                      "value is non-finite."},
                {"c.line = '7'", "TypeError: Failed to set the 'line' property on 'VTTCue': The provided value '7' is "
                                 "not a valid enum value of type AutoKeyword."},
                {"c.position = 100; c.position", "100"},
                {"c.position = 100.5", "IndexSizeError: Failed to set the 'position' property on 'VTTCue': The value "
                                       "provided (100.5) is outside the range [0, 100]."},
                {"c.position = -Infinity", "IndexSizeError: Failed to set the 'position' property on 'VTTCue': The "
                                           "value provided (-Infinity) is outside the range [0, 100]."},
                {"c.position = 'auto'; c.position", "auto"},
                {"c.size = Infinity", "TypeError: Failed to set the 'size' property on 'VTTCue': The provided double "
                                      "value is non-finite."},
                {"c.size = -1", "IndexSizeError: Failed to set the 'size' property on 'VTTCue': The value provided "
                                "(-1) is outside the range [0, 100]."},
                {"c.vertical = 'rl'; c.vertical = 'sideways'; c.vertical", "rl"},
                {"c.vertical = ''; c.vertical === ''", "true"},
                {"c.align = 'LEFT'; c.align", "center"},
                {"c.endTime = Infinity; c.endTime", "Infinity"},
                {"c.endTime = -Infinity", "TypeError: Failed to set the 'endTime' property on 'TextTrackCue': The "
                                          "provided double value is NaN or negative infinity."},
                {"c.startTime = Infinity", "TypeError: Failed to set the 'startTime' property on 'TextTrackCue': The "
                                           "provided double value is non-finite."},
                {"c.region = {}", "TypeError: Failed to set the 'region' property on 'VTTCue': The provided value is "
                                  "not of type 'VTTRegion'."},
                {"c.region = r; c.region === r", "true"},
                {"c.region = undefined; c.region", "null"},
                {"r.lines = -1; r.lines", "4294967295"},
                {"r.scroll = 'up'; r.scroll = 'down'; r.scroll", "up"},
                {"r.width = 101", "IndexSizeError: Failed to set the 'width' property on 'VTTRegion': The value provided "
                                  "(101) is outside the range [0, 100]."},
                {"r.viewportAnchorY = NaN", "TypeError: Failed to set the 'viewportAnchorY' property on 'VTTRegion': "
                                            "The provided double value is non-finite."},
                {"r.regionAnchorX = 25; [r.regionAnchorX, r.regionAnchorY, r.viewportAnchorX, r.width].join()",
                 "25,100,0,100"},
                {"new VTTCue(1, 2)", "TypeError: Failed to execute 'VTTCue' on 'VTTCue': 3 arguments required, but only 2 "
                                     "present."},
                {"VTTCue(1, 2, '')", "TypeError: Failed to construct 'VTTCue': Please use the 'new' operator, this DOM "
                                     "object constructor cannot be called as a function."},
                {"new VTTCue(NaN, 2, '')", "TypeError: Failed to construct 'VTTCue': The provided double value is "
                                           "non-finite."},
                {"Object.getOwnPropertyDescriptor(VTTCue.prototype, 'line').get.call({})",
                 "TypeError: Illegal invocation"},
                {"new TextTrack()", "TypeError: Illegal constructor"},
            };
            for (const auto& item : cases)
            {
                // The source is first run for its exception and, if there was none, run again for
                // its value. Rows that succeed are thus evaluated twice and must give the same
                // result the second time, which plain assignments do.
                const std::string thrown = Thrown(item.source);
                const std::string got = thrown == "no exception" ? Run(item.source) : thrown;
                EXPECT_EQ(item.expected, got) << item.source;
            }
            // A setter that throws leaves the value.
            EXPECT_EQ("100", Run("c.position = 100; try { c.position = 200; } catch (e) {} c.position"));
            // startTime lives on the base prototype, so it is found through the chain and is not
            // an own property of the cue.
            EXPECT_EQ("true", Run("Object.getPrototypeOf(VTTCue.prototype) === TextTrackCue.prototype &&"
                                  "'startTime' in c && !c.hasOwnProperty('startTime')"));
        }

        TEST_F(TextTrackTest, TracksListsAndCueListsAsScriptsSeeThem)
        {
            // A track made by script starts hidden, not disabled, so its cue lists can be used at
            // once. The omitted label and language and the id read as empty strings, which join
            // shows as nothing between the bars.
            EXPECT_EQ("subtitles|||||hidden|true", Run("var t = v.addTextTrack('subtitles');"
                                                      "[t.kind, t.label, t.language, t.id, t.inBandMetadataTrackDispatchType,"
                                                      " t.mode, v.textTracks[0] === t].join('|')"));
            EXPECT_EQ("TypeError: Failed to execute 'addTextTrack' on 'HTMLMediaElement': The provided value 'songs' "
                      "is not a valid enum value of type TextTrackKind.",
                      Thrown("v.addTextTrack('songs')"));
            EXPECT_EQ("TypeError: Failed to execute 'addTextTrack' on 'HTMLMediaElement': 1 argument required, but "
                      "only 0 present.",
                      Thrown("v.addTextTrack()"));
            // undefined selects the default, an empty label, while null is converted like any
            // other value and becomes the string "null".
            EXPECT_EQ("|null", Run("var u = v.addTextTrack('metadata', undefined, null); u.label + '|' + u.language"));
            // Mode strings compare exactly; a disabled track hands out no cue lists.
            EXPECT_EQ("hidden", Run("t.mode = 'SHOWING'; t.mode"));
            // Both lists are null while the track is disabled. Once it is enabled again, repeated
            // reads must return the same object, since scripts keep and compare these lists.
            EXPECT_EQ("true|true", Run("t.mode = 'disabled'; const a = t.cues === null && t.activeCues === null;"
                                       "t.mode = 'hidden'; a + '|' + (t.cues === t.cues && t.activeCues === t.activeCues)"));
            // The list is taken before the cue is added and still shows it, so it is a live view
            // and not a snapshot.
            EXPECT_EQ("1|x", Run("const l = t.cues; t.addCue(cue(0, 1, 'x')); l.length + '|' + l[0].id"));
            // The second cue has an empty id, and yet looking up the empty string finds nothing:
            // an empty id never matches in a cue list.
            EXPECT_EQ("null|x", Run("t.addCue(cue(2, 3, '')); t.cues.getCueById('') + '|' + t.cues.getCueById('x').id"));
            // Indexes cannot be set or deleted; past the end a delete succeeds.
            EXPECT_EQ("true|false|true|2", Run("const list = v.textTracks; list[0] = 5;"
                                               "[list[0] === t, delete list[0], delete list[5], list.length].join('|')"));
            // The spread uses the list's iterator, and the tracks come in the order in which they
            // were added.
            EXPECT_EQ("2|true", Run("const spread = [...v.textTracks]; spread.length + '|' + (spread[1] === u)"));
            // Unlike the cue list, the track list does match an empty id and returns the first
            // track that has one, here t.
            EXPECT_EQ("true|null", Run("(v.textTracks.getTrackById('') === t) + '|' + v.textTracks.getTrackById('no')"));
            // mode can be written, so its accessor has a setter; kind is read-only and has a
            // getter alone. Both sit on the prototype, where scripts can find them by reflection.
            EXPECT_EQ("true", Run("const d = Object.getOwnPropertyDescriptor(TextTrack.prototype, 'mode');"
                                  "const k = Object.getOwnPropertyDescriptor(TextTrack.prototype, 'kind');"
                                  "!!d.get && !!d.set && d.enumerable && d.configurable && !!k.get && !k.set"));
            // The assignment of 9 is silently ignored because the constant is read-only, and the
            // value 3 is visible on the constructor, on its prototype and through an instance.
            EXPECT_EQ("3|3|3", Run("const tr = document.createElement('track'); HTMLTrackElement.ERROR = 9;"
                                   "HTMLTrackElement.ERROR + '|' + tr.ERROR + '|' + HTMLTrackElement.prototype.ERROR"));
            // An element the window's document made has its list before it is inserted, and its
            // tracks take cues; one of a document without a window has none.
            EXPECT_EQ("1|1|x|true", Run("const loose = document.createElement('video');"
                                        "const lt = loose.addTextTrack('subtitles'); lt.addCue(new VTTCue(0, 1, 'x'));"
                                        "[loose.textTracks.length, lt.cues.length, lt.cues[0].text,"
                                        " loose.textTracks[0] === lt].join('|')"));
            // The document made here has no window, so reading textTracks gives null and
            // addTextTrack returns null instead of throwing.
            EXPECT_EQ("null|null", Run("const other = document.implementation.createHTMLDocument('');"
                                       "const away = other.createElement('video');"
                                       "away.textTracks + '|' + away.addTextTrack('subtitles')"));
        }

        TEST_F(TextTrackTest, TimeMarchesOnFiresEnterExitAndCueChangeInOrder)
        {
            // Cue b joins u before c joins t, yet t was added first. That sets the order of their
            // events at 3 s apart from the order in which the cues were created.
            Evaluate("var t = v.addTextTrack('subtitles'); var u = v.addTextTrack('captions');"
                     "function watch(c) { c.onenter = () => log.push('enter ' + c.id);"
                     "  c.onexit = () => log.push('exit ' + c.id); return c; }"
                     "t.oncuechange = () => log.push('cuechange t'); u.oncuechange = () => log.push('cuechange u');"
                     "t.addCue(watch(cue(1, 2, 'a'))); u.addCue(watch(cue(3, 4, 'b'))); t.addCue(watch(cue(3, 5, 'c')));");
            // A first run at 0 gives the next one a time to measure from. Without an earlier run
            // there is no last time, and a cue cannot count as missed.
            MarchTo(0, false);
            RunTasks();
            // Drops whatever the setup may have logged, so the next comparison sees the events of
            // the coming runs alone.
            Evaluate("log = [];");

            // 0.9 to 2.5 in normal playback passes over [1, 2): entered and left in one run.
            MarchTo(0.9, true);
            // Cue a starts at 1, not before the last time of 0.9, and ends at 2, not after 2.5. It
            // is therefore missed and gets both events, while the track gets one cuechange for the
            // run.
            MarchTo(2.5, true);
            RunTasks();
            EXPECT_EQ("enter a,exit a,cuechange t", Run("log.join()"));
            // A missed cue has its events but is never left active.
            EXPECT_EQ("0", Run("t.activeCues.length"));

            // Two cues entering at 3 in different tracks fire in list order; the end is exclusive.
            Evaluate("log = [];");
            // A start time is inclusive: at exactly 3 both cues become active. The events of all
            // the tracks come first and the cuechange events follow, one for each changed track in
            // list order.
            MarchTo(3, true);
            RunTasks();
            EXPECT_EQ("enter c,enter b,cuechange t,cuechange u", Run("log.join()"));
            EXPECT_EQ("c|b", Run("ids(t.activeCues) + '|' + ids(u.activeCues)"));
            // A cue that started after the last run and ended by now counts as missed, though active: pass
            // its start first for a plain exit.
            MarchTo(3.5, true);
            // Both cues are now active with a last time of 3.5, which is after their start. At 4
            // neither can count as missed, so b fires a plain exit.
            RunTasks();
            Evaluate("log = [];");
            // Cue b covers 3 up to but not including 4 and so ends here. Cue c runs to 5, stays
            // active and leaves its track without a cuechange.
            MarchTo(4, true);
            RunTasks();
            EXPECT_EQ("exit b,cuechange u", Run("log.join()"));

            // A seek jumps over cues without events; nothing changed queues nothing.
            Evaluate("log = [];");
            // Cue c was active and does not cover 0, so it exits even though this is a seek. The
            // next move jumps over a from 0 to 2.5 without events because normal is false, and the
            // repeated run at 2.5 finds nothing to change.
            MarchTo(0, false);
            MarchTo(2.5, false);
            MarchTo(2.5, true);
            RunTasks();
            EXPECT_EQ("exit c,cuechange t", Run("log.join()"));
        }

        TEST_F(TextTrackTest, MissedCuesAndPauseOnExitPauseOnce)
        {
            // Both cues lie between the runs at 0.5 and 2, and both ask for a pause on exit. Cue a
            // has zero length, so it can never be active and can be noticed only as missed.
            Evaluate("var t = v.addTextTrack('subtitles');"
                     "const a = cue(1, 1, 'a'); a.pauseOnExit = true; a.onenter = () => log.push('enter');"
                     "a.onexit = () => log.push('exit'); t.addCue(a);"
                     "const b = cue(1.5, 1.6, 'b'); b.pauseOnExit = true; t.addCue(b);");
            MarchTo(0.5, false);
            // There is no player, so the test sets the paused flag itself; the run has to turn it
            // back to true.
            Media().paused = false;
            MarchTo(2, true);
            RunTasks();
            // A zero-length missed cue enters before it exits; the element is paused.
            EXPECT_EQ("enter,exit", Run("log.join()"));
            // The flag alone is read here. It was false before the run, so the exit of a cue with
            // pauseOnExit must have set it.
            EXPECT_TRUE(Media().paused);

            // A cue added between runs over a passed interval is not missed.
            Media().paused = false;
            // A run at the same time of 2 with the element playing again. Both cues start before
            // the last time now, so they are not missed a second time and must not pause it again.
            MarchTo(2, true);
            RunTasks();
            // With the poster showing, adding the cue starts no run, so it is still marked as
            // newly added when the next run comes.
            Media().showPoster = true;
            // The cue spans 2.1 to 2.2, between the last time of 2 and the coming 2.5. By its
            // times alone it would count as missed; having been added since the last run is what
            // exempts it.
            Evaluate("log = []; const late = cue(2.1, 2.2, 'late'); late.onenter = () => log.push('late');"
                     "late.pauseOnExit = true; t.addCue(late);");
            MarchTo(2.5, true);
            RunTasks();
            EXPECT_EQ("", Run("log.join()"));
            // A cue that is not missed has no exit either, so its pauseOnExit has no effect.
            EXPECT_FALSE(Media().paused);
        }

        TEST_F(TextTrackTest, ManyActiveCuesReadByIndexFollowEveryChange)
        {
            // 20000 cues arrive while the poster shows (no run per cue), then all become active at once.
            Evaluate("var t = v.addTextTrack('subtitles');"
                     "for (let i = 0; i < 20000; ++i) t.addCue(cue(0, 30000 - i, 'c' + i));");
            // Every cue starts at 0 and the shortest ends at 10001, so all of them are active at
            // 1. The end times fall as the cues are added, and longer cues come first, so cue
            // order equals the order of adding.
            MarchTo(1, false);
            EXPECT_EQ("20000|c0|c19999", Run("const all = [...t.activeCues];"
                                             "all.length + '|' + all[0].id + '|' + all[all.length - 1].id"));
            // A removal, a new cue and a disabled track show at once in the same list object.
            EXPECT_EQ("19999|c1|19999|0|19999", Run("const list = t.activeCues; t.removeCue(list[0]);"
                                                    "const after = [list.length, list[0].id];"
                                                    "t.addCue(cue(0, 1, 'new')); after.push(list.length);"
                                                    "t.mode = 'disabled'; after.push(list.length);"
                                                    "t.mode = 'hidden'; after.push(list.length); after.join('|')"));
        }

        // 100,000 cues added one at a time in a shuffled order while the video shows the frame at
        // 500 s, each addition running time marches on and the rendering update: they end in cue
        // order (ties by end time, latest first, then in the order of addition) and the cues
        // holding 500 s are active and shown.
        TEST_F(TextTrackTest, ManyCuesAddedOneByOneInRandomOrderJoinInCueOrder)
        {
            // The mode is showing, so the rendering update has work to do on every addition as
            // well, and not only time marches on.
            Evaluate("var t = v.addTextTrack('subtitles'); t.mode = 'showing';");
            // Placed before the additions on purpose: it clears the poster, so each addCue below
            // sets off a run and a rendering update at 500.
            MarchTo(500, false);
            // In scripts of 10,000 additions each, every one well inside the script deadline.
            Evaluate("let s = 12345; const r = () => { s ^= s << 13; s >>>= 0; s ^= s >>> 17; s ^= s << 5;"
                     "  s >>>= 0; return s / 4294967296; };"
                     "var holding = 0, made = 0;"
                     "function addSome(n) { for (let i = 0; i < n; ++i) {"
                     "  const start = Math.floor(r() * 2000) / 2, end = start + Math.floor(r() * 3) / 4;"
                     "  if (start <= 500 && end > 500) ++holding;"
                     "  const c = new VTTCue(start, end, ''); c.id = String(made++); t.addCue(c); } }");
            // The generator's state and the counters are script globals, so the batches continue
            // one sequence and the ids keep rising from 0 to 99999.
            for (int batch = 0; batch < 10; ++batch)
                Evaluate("addSome(10000);");
            // Starts fall on half seconds below 1000 and lengths are 0, 0.25 or 0.5, so many cues
            // share both times and the numeric id has to settle their order. A cue from 499.5 to
            // 500 does not hold 500, since the end is exclusive; a cue from 500 to 500.25 does,
            // and holding counts it.
            EXPECT_EQ("100000|true|true", Run(
                "const cs = t.cues; let ordered = true;"
                "for (let i = 1; i < cs.length && ordered; ++i) { const a = cs[i - 1], b = cs[i];"
                "  ordered = a.startTime < b.startTime || (a.startTime === b.startTime &&"
                "    (a.endTime > b.endTime || (a.endTime === b.endTime && Number(a.id) < Number(b.id)))); }"
                "const active = [...t.activeCues];"
                "cs.length + '|' + ordered + '|' + (holding > 0 && active.length === holding &&"
                "  active.every(c => c.startTime <= 500 && c.endTime > 500))"));
            // The one track is showing subtitles, so every active cue must also have been handed
            // to rendering.
            EXPECT_EQ(std::stoul(Run("t.activeCues.length")), List().renderedCues.Count());
        }

        // Removing a cue leaves every other cue's flag as it was, so each removal's time march looks
        // only at what can change (10,000 removals, each with a run, no longer walk every cue): the
        // removed active cues leave without "exit", the rest stay active and shown and exit later.
        TEST_F(TextTrackTest, ManyCuesRemovedOneByOneLeaveTheOthersAsTheyWere)
        {
            Evaluate("var t = v.addTextTrack('subtitles'); t.mode = 'showing'; var exits = 0;");
            // Clears the poster and sets the position to 10 before any cue exists, so the
            // additions and removals in the next script each run at that time.
            MarchTo(10, false);
            // There are 1000 cues for each start from 0 to 19, all half a second long, so in cue
            // order the ones starting at 10 sit at indexes 10000 to 10999. The script walks a copy
            // of the list, because removing from the live list would shift the indexes under the
            // loop.
            Evaluate("for (let i = 0; i < 20000; ++i) { const c = new VTTCue(i % 20, i % 20 + 0.5, 'c' + i);"
                     "  c.id = 'c' + i; c.onexit = () => ++exits; t.addCue(c); }"
                     "var all = Array.from(t.cues); for (let i = 0; i < all.length; i += 2) t.removeCue(all[i]);");
            RunTasks();
            // Removing the even indexes leaves 500 of the 1000 cues active at 10, and the k-th of
            // them was at index 10000 + 2k + 1. exits is still 0 after the tasks ran, so the
            // removed active cues left without an event.
            EXPECT_EQ("10000|500|0|true", Run("const active = [...t.activeCues];"
                                              "[t.cues.length, active.length, exits,"
                                              " active.every((c, k) => c.startTime === 10 && c === all[2 * k + 1 + 10000])].join('|')"));
            EXPECT_EQ(500u, List().renderedCues.Count());
            // Past the end of 10.5 and before the next start at 11, so the 500 remaining cues exit
            // and none takes their place.
            MarchTo(10.75, true);
            RunTasks();
            EXPECT_EQ("500|0", Run("exits + '|' + t.activeCues.length"));
            EXPECT_EQ(0u, List().renderedCues.Count());
        }

        // Cues added out of order wait in sorted runs until something reads the whole list. Time
        // marches on finds entering, exiting and missed cues in those runs and fires them in cue
        // order, as a model of the steps over one sorted list does: equal start times (ties by end
        // time, latest first, then by addition), zero-length cues, and cues removed, retimed or read
        // while they wait.
        TEST_F(TextTrackTest, CuesWaitingInRunsFireInCueOrderLikeOneSortedList)
        {
            // The model sorts by start, by later end and by the order of adding, then makes events
            // of the form time, cue index, 0 for enter or 1 for exit, and text. Sorting on the
            // first three gives the expected order. An exit is timed at the later of start and
            // end, so a zero-length cue at 2 enters and exits at 2, before the next cue with that
            // start enters. The random sequence has a fixed seed, so a failure repeats.
            Evaluate("function rng(seed) { let s = seed >>> 0; return () => { s ^= s << 13; s >>>= 0;"
                     "  s ^= s >>> 17; s ^= s << 5; s >>>= 0; return s / 4294967296; }; }"
                     "function before(a, b) { return a.startTime - b.startTime || b.endTime - a.endTime ||"
                     "  a.n - b.n; }"
                     // The model: the cues in cue order and the active ones, stepped as the steps say.
                     "function march(S, last, now) { const order = [...S.cues].sort(before), ev = [];"
                     "  order.forEach((c, k) => { const current = c.startTime <= now && c.endTime > now;"
                     "    if (current) { if (!S.active.has(c)) ev.push([c.startTime, k, 0, 'enter ' + c.id]); return; }"
                     "    const missed = c.startTime >= last && now >= Math.max(c.startTime, c.endTime);"
                     "    if (missed) ev.push([c.startTime, k, 0, 'enter ' + c.id]);"
                     "    if (missed || S.active.has(c)) ev.push([Math.max(c.startTime, c.endTime), k, 1, 'exit ' + c.id]); });"
                     "  S.active = new Set(order.filter(c => c.startTime <= now && c.endTime > now));"
                     "  ev.sort((a, b) => a[0] - b[0] || a[1] - b[1] || a[2] - b[2]);"
                     "  S.expected.push(...ev.map(e => e[3])); return order; }"
                     "function setUp(id) { const e = document.body.appendChild(document.createElement('video'));"
                     "  e.id = id; const t = e.addTextTrack('subtitles'); t.mode = 'showing';"
                     "  return { t, cues: new Set(), active: new Set(), log: [], expected: [], r: rng(11), made: 0 }; }"
                     "function add(S, c) { c.n = S.made++; S.cues.add(c); S.t.addCue(c); return c; }"
                     // Far cues in order first, so that the shuffled ones join the runs.
                     "function fill(S) { for (let i = 0; i < 1000; ++i) { const c = new VTTCue(100 + i / 100, 100.005 + i / 100, '');"
                     "    c.id = 'f' + i; add(S, c); } }"
                     "function shuffled(S, n) { for (let i = 0; i < n; ++i) {"
                     "  const start = 1 + Math.floor(S.r() * 16) / 4, end = start + Math.floor(S.r() * 3) / 4;"
                     "  const c = new VTTCue(start, end, ''); c.id = 'c' + S.made;"
                     "  c.onenter = () => S.log.push('enter ' + c.id); c.onexit = () => S.log.push('exit ' + c.id);"
                     "  add(S, c); } }");
            // One way of disturbing the cues between their arrival and the first run that can fire
            // them.
            struct Case
            {
                const char* name;
                const char* edit; // after the shuffled cues joined, before any run fires
                bool runsWait;    // the cues still wait in runs when time marches on
            };
            // Removing or retiming a waiting cue leaves no runs waiting, and so does reading the
            // list. In the last case the read empties the runs first and the 150 further cues
            // start new ones, which is why it expects them to wait again.
            const Case cases[] = {
                {"runs only", "", true},
                {"removals from the runs",
                 "[...S.cues].filter(c => c.id[0] === 'c' && c.n % 7 === 0).forEach(c => { S.t.removeCue(c);"
                 " S.cues.delete(c); });",
                 false},
                {"retimes in the runs",
                 "[...S.cues].filter(c => c.id[0] === 'c' && c.n % 11 === 0).forEach((c, k) => {"
                 " if (k % 2) c.startTime = Math.max(1, c.startTime - 0.25); else c.endTime = c.endTime + 0.5; });",
                 false},
                {"the list read halfway", "S.read = Array.from(S.t.cues, c => c.id).length; shuffled(S, 150);", true},
            };
            for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k)
            {
                SCOPED_TRACE(cases[k].name);
                const std::string id = "x" + std::to_string(k);
                // A new video for each case, so the last time, the active cues and the list of an
                // earlier case cannot leak into this one.
                Evaluate(("var S = setUp('" + id + "');").c_str());
                // Sets the last time to 0 with the poster off. The additions that follow then run
                // at 0, where no cue has started yet, so they fire nothing and are no longer newly
                // added at the first real step; the model relies on this, as it has no notion of
                // added cues.
                MarchTo(0, false, id.c_str());
                // The far cues start at 100 and rise, so they extend the sorted list in order. The
                // shuffled cues start between 1 and 4.75, ahead of them, and so have to wait in
                // runs.
                Evaluate("fill(S); shuffled(S, 300);");
                Evaluate(cases[k].edit);
                browser::scripting::TextTrackObject* track =
                    browser::scripting::AsTextTrack(List(id.c_str()).tracks[0]);
                ASSERT_NE(nullptr, track);
                // Makes sure the case exercises the path it is meant to. Without this check the
                // events could agree although no cue was waiting in a run.
                EXPECT_EQ(cases[k].runsWait, !track->recentCues.IsEmpty());
                double last = 0;
                // The repeated 3.1 checks that a run with no elapsed time adds nothing. At 10 the
                // shuffled cues are all over, even the retimed ones, and the far cues have not
                // begun.
                for (double now : {0.5, 1.6, 2.25, 3.1, 3.1, 4.4, 10.0})
                {
                    SCOPED_TRACE(now);
                    MarchTo(now, true, id.c_str());
                    // march updates S.active before the filter reads it, so the ids joined here
                    // are the cues active at now, in cue order. The last time is passed in because
                    // this model does not keep it.
                    const std::string order =
                        Run(("march(S, " + std::to_string(last) + ", " + std::to_string(now) +
                             ").filter(c => S.active.has(c)).map(c => c.id).join(' ')").c_str());
                    EXPECT_EQ(order.empty() ? "" : order + " ", RenderedIds(id.c_str()));
                    last = now;
                }
                // Runs the tasks once, after all seven steps, so the log also shows that events of
                // different runs keep their order in the queue.
                RunTasks();
                EXPECT_EQ(Run("S.expected.join()"), Run("S.log.join()"));
                // Guards against an empty comparison: two logs without any events would agree too.
                // Even after the removals more than 250 watched cues remain, with an enter and an
                // exit for each.
                EXPECT_GT(std::stoul(Run("S.log.length")), 300u);
                // Comes last because reading t.cues gathers the waiting runs into the whole list;
                // any earlier and the steps above would no longer test cues that wait.
                EXPECT_EQ(Run("[...S.cues].sort(before).map(c => c.id).join()"),
                          Run("Array.from(S.t.cues, c => c.id).join()"));
            }
        }

        // Time marches on looks only at the cues that can change while nothing but added cues changed
        // since its last run. Two videos get the same cues and the same edits and march over the same
        // times; the second is made to look at every cue each run. Enter, exit and cuechange events,
        // their order and the shown cues agree at every step: forward in small and large steps, at the
        // same time again, seeks back, zero-length and equal-time cues, cues added, removed and
        // retimed, a track disabled and enabled.
        TEST_F(TextTrackTest, MarchingOverChangedCuesOnlyMatchesLookingAtEveryCue)
        {
            // V and W draw from separate generators with the same seed, so they make the same
            // choices as long as their lists agree. A fifth of the cues have zero length by
            // choice, and others by chance. The tracks are two showing and one hidden, so events
            // come from all three while the third adds nothing to the shown cues.
            Evaluate("document.body.appendChild(document.createElement('video')).id = 'w';"
                     "var w = document.getElementById('w');"
                     "function rng(seed) { let s = seed >>> 0; return () => { s ^= s << 13; s >>>= 0;"
                     "  s ^= s >>> 17; s ^= s << 5; s >>>= 0; return s / 4294967296; }; }"
                     "function watched(S, start, end, id) { const c = new VTTCue(start, end, id); c.id = id;"
                     "  c.onenter = () => S.log.push('enter ' + id); c.onexit = () => S.log.push('exit ' + id);"
                     "  return c; }"
                     "function build(element) {"
                     "  const S = { log: [], r: rng(7), made: 0 };"
                     "  S.tracks = [element.addTextTrack('subtitles'), element.addTextTrack('captions'),"
                     "              element.addTextTrack('metadata')];"
                     "  S.tracks[0].mode = 'showing'; S.tracks[1].mode = 'showing'; S.tracks[2].mode = 'hidden';"
                     "  S.tracks.forEach((t, k) => t.oncuechange = () => S.log.push('cuechange ' + k));"
                     "  for (let i = 0; i < 300; ++i) add(S);"
                     "  return S; }"
                     "function add(S) { const start = Math.floor(S.r() * 48) / 4;"
                     "  const end = S.r() < 0.2 ? start : start + Math.floor(S.r() * 8) / 4;"
                     "  S.tracks[Math.floor(S.r() * 3)].addCue(watched(S, start, end, 'c' + S.made++)); }"
                     "function edit(S) { const x = S.r(), t = S.tracks[Math.floor(S.r() * 3)];"
                     "  if (x < 0.4) add(S);"
                     "  else if (x < 0.6) { if (t.cues && t.cues.length) t.removeCue(t.cues[Math.floor(S.r() * t.cues.length)]); }"
                     "  else if (x < 0.8) { if (t.cues && t.cues.length) { const c = t.cues[Math.floor(S.r() * t.cues.length)];"
                     "    c.endTime = c.startTime + Math.floor(S.r() * 8) / 4; } }"
                     "  else S.tracks[2].mode = S.tracks[2].mode === 'disabled' ? 'hidden' : 'disabled'; }"
                     "var V = build(v), W = build(w);");
            MarchTo(0, false, "v");
            MarchTo(0, false, "w");
            // A fixed seed makes the walk over the timeline the same on every execution, so a
            // failing step number can be reached again.
            uint32_t state = 99;
            // The multiplication wraps in 32 bits. Dropping the low 8 bits leaves a 24-bit number,
            // and dividing it by 2 to the 24th gives a value from 0 up to but not including 1.
            const auto next = [&state] {
                state = state * 1103515245u + 12345u;
                return (state >> 8) / 16777216.0;
            };
            double time = 0;
            for (int step = 0; step < 400; ++step)
            {
                SCOPED_TRACE(step);
                // The draw picks the kind of step: below 0.55 a move of at most 0.375 s, below 0.7
                // one of up to 5.5 s, below 0.8 the same time again, below 0.9 a seek to a quarter
                // second before 13, and otherwise an edit at an unchanged time.
                const double x = next();
                bool normal = true;
                if (x < 0.55)
                    time += std::floor(next() * 4) / 8;
                else if (x < 0.7)
                    time += std::floor(next() * 12) / 2;
                else if (x < 0.8)
                    normal = next() < 0.5;
                else if (x < 0.9)
                {
                    // Lands on 0 to 12.75, before or after the current time, and with normal false
                    // the cues in between must not be reported as missed.
                    time = std::floor(next() * 52) / 4;
                    normal = false;
                }
                else
                {
                    // The poster is off by now, so an edit sets off runs of its own. Dropping the
                    // second video's index before the edits makes those runs look at every cue as
                    // well, and not just the ones started by MarchTo.
                    List("w").marchIndexValid = false;
                    Evaluate("edit(V);");
                    List("w").marchIndexValid = false;
                    Evaluate("edit(W);");
                }
                // The latest start is 11.75 and the longest cue 1.75 s, so by 14 every cue has
                // ended. Starting over at 0 keeps the walk among the cues, and since normal is
                // left as it was it also covers time going backwards without a seek.
                if (time > 14)
                    time = 0;
                MarchTo(time, normal, "v");
                // A run makes the index valid again, so it has to be dropped before each march;
                // otherwise the second video would take the same shortcut as the first and the
                // comparison would prove nothing.
                List("w").marchIndexValid = false;
                MarchTo(time, normal, "w");
                // An assertion, not an expectation, because once the two videos differ their later
                // edits differ too and the following failures would say nothing new.
                ASSERT_EQ(RenderedIds("w"), RenderedIds("v"));
                // Running the tasks every seventh step lets the events of several runs pile up, so
                // their order across runs is compared along with the order inside one.
                if (step % 7 == 0)
                    RunTasks();
            }
            RunTasks();
            EXPECT_EQ(Run("W.log.join()"), Run("V.log.join()"));
            // Two silent videos would agree as well; this makes sure the walk really fired events.
            EXPECT_GT(std::stoul(Run("V.log.length")), 500u);
        }

        // Cues that arrive, are retimed, removed, moved, re-added, disabled or cleared while the poster
        // shows (no run in between) reach the next run of time marches on, which must find exactly what
        // a model of the steps over the whole list finds: the events in order, the cues left active and
        // the cue order. Most runs are made to look at every cue; added cues are never missed, however
        // many arrived (a few, or more than the list held).
        TEST_F(TextTrackTest, EditsBetweenRunsReachTheNextRunAsTheModelSays)
        {
            // This model also keeps the last time, NaN before the first run, and the set of cues
            // added since the last run, which march exempts from being missed and then clears. add
            // takes the cue out of the active set even if it was there, so a cue that is active
            // and added again enters a second time without an exit. gone forgets a cue entirely,
            // as removal or a move to the other track does.
            Evaluate("function rng(seed) { let s = seed >>> 0; return () => { s ^= s << 13; s >>>= 0;"
                     "  s ^= s >>> 17; s ^= s << 5; s >>>= 0; return s / 4294967296; }; }"
                     "function before(a, b) { return a.startTime - b.startTime || b.endTime - a.endTime ||"
                     "  a.n - b.n; }"
                     "var t = v.addTextTrack('subtitles'); t.mode = 'showing';"
                     "var u = v.addTextTrack('metadata'); u.mode = 'disabled';"
                     "var M = { cues: new Set(), active: new Set(), added: new Set(), expected: [], log: [],"
                     "  made: 0, last: NaN, r: rng(5) };"
                     "function march(now, normal) { const order = [...M.cues].sort(before), ev = [], last = M.last;"
                     "  M.last = now;"
                     "  order.forEach((c, k) => { const current = c.startTime <= now && c.endTime > now;"
                     "    if (current) { if (!M.active.has(c)) ev.push([c.startTime, k, 0, 'enter ' + c.id]); return; }"
                     "    const missed = normal && !Number.isNaN(last) && c.startTime >= last &&"
                     "      now >= Math.max(c.startTime, c.endTime) && !M.added.has(c);"
                     "    if (missed) ev.push([c.startTime, k, 0, 'enter ' + c.id]);"
                     "    if (missed || M.active.has(c)) ev.push([Math.max(c.startTime, c.endTime), k, 1, 'exit ' + c.id]); });"
                     "  M.active = new Set(order.filter(c => c.startTime <= now && c.endTime > now)); M.added.clear();"
                     "  ev.sort((a, b) => a[0] - b[0] || a[1] - b[1] || a[2] - b[2]);"
                     "  M.expected.push(...ev.map(e => e[3]));"
                     "  return order.filter(c => M.active.has(c)).map(c => c.id).join(' '); }"
                     "function add(c) { c.n = M.made++; M.cues.add(c); M.added.add(c); M.active.delete(c); t.addCue(c); return c; }"
                     "function make(start, end) { const c = new VTTCue(start, end, ''); c.id = 'c' + M.made;"
                     "  c.onenter = () => M.log.push('enter ' + c.id); c.onexit = () => M.log.push('exit ' + c.id); return c; }"
                     "function gone(c) { M.cues.delete(c); M.active.delete(c); M.added.delete(c); }"
                     "function quarter(from, span) { return from + Math.floor(M.r() * span * 4) / 4; }"
                     // Shuffled cues on quarter seconds, many with equal times, some of zero length.
                     "function fill(n, from, span) { for (let i = 0; i < n; ++i) { const s = quarter(from, span);"
                     "  add(make(s, s + Math.floor(M.r() * 6) / 4)); } }"
                     "function some(set, every) { return [...set].sort(before).filter((c, k) => k % every === 0); }");
            // One round of edits and the run that follows it. The steps share one track and build
            // on each other, so neither their order nor their times can be changed alone.
            struct Step
            {
                const char* name;
                const char* edit; // while the poster shows
                double time;
                bool normal;
                bool everyCue; // the run is made to look at every cue
            };
            // The pairs added before 9.25 start later, so they are neither active nor new when the
            // run at 11 comes, and all are missed there. The cues of 10 to 10.5 enter at 10, each
            // zero-length cue then enters and exits at 10.25 before the next one does, and the
            // longer ones exit at 10.5. Disabling the track drops the active cues without an exit,
            // so showing it again at the same time fires their enter events anew.
            const Step steps[] = {
                {"the first run", "", 0, false, true},
                {"more cues arrive than the list held", "fill(3000, 0, 16);", 4, true, true},
                {"forward over cues", "", 5.5, true, true},
                {"forward again, looking only at what can change", "", 6.25, true, false},
                {"a few cues arrive behind and ahead of the last time", "fill(50, 4, 2); fill(50, 6.25, 1.5);", 7.75,
                 true, true},
                {"retimed after joining",
                 "some(M.active, 3).forEach(c => { c.endTime = 7.75; });"
                 "some(M.cues, 41).forEach((c, k) => { if (k % 2) { c.startTime = 8; c.endTime = 8.25; }"
                 " else { c.endTime = 9; c.startTime = 7.5; } });",
                 8.5, true, true},
                {"removed while active", "some(M.active, 2).concat(some(M.cues, 97)).forEach(c => { t.removeCue(c); gone(c); });",
                 8.5, true, true},
                {"moved to another track and re-added",
                 "some(M.active, 4).forEach(c => { u.addCue(c); gone(c); });"
                 "some(M.active, 5).forEach(c => add(c));"
                 "for (let i = 0; i < 30; ++i) { add(make(10, 10.5)); add(make(10.25, 10.25)); }",
                 9.25, true, true},
                {"equal times missed together", "", 11, true, true},
                {"disabled and shown again", "t.mode = 'disabled'; t.mode = 'showing'; M.active.clear();", 11, true,
                 true},
                {"cleared and filled anew",
                 "Array.from(t.cues).forEach(c => { t.removeCue(c); gone(c); }); fill(2000, 8, 8);", 12, true, true},
                {"a seek back", "", 2, false, true},
                {"forward after the seek", "fill(40, 2, 3);", 4.5, true, false},
            };
            for (const Step& step : steps)
            {
                SCOPED_TRACE(step.name);
                // MarchTo cleared the flag in the step before. Setting it again holds back the
                // runs that the edits would start, so the whole batch reaches one run.
                Media().showPoster = true;
                Evaluate(step.edit);
                // Forces the full look at the list. In the steps where this is left out the run
                // may use its index and has to reach the same result.
                if (step.everyCue)
                    List().marchIndexValid = false;
                MarchTo(step.time, step.normal);
                // Steps the model over the same time and gives the ids it holds active in cue
                // order. It takes normal as well, because a seek misses no cues.
                const std::string active = Run(("march(" + std::to_string(step.time) + ", " +
                                                (step.normal ? "true" : "false") + ")").c_str());
                // The second track is metadata and disabled, so the shown cues are exactly the
                // active cues of the first.
                EXPECT_EQ(active.empty() ? "" : active + " ", RenderedIds());
            }
            RunTasks();
            EXPECT_EQ(Run("M.expected.join()"), Run("M.log.join()"));
            // Shows that the steps produced a large number of events, so equal logs mean
            // something.
            EXPECT_GT(std::stoul(Run("M.log.length")), 3000u);
            EXPECT_EQ(Run("[...M.cues].sort(before).map(c => c.id).join()"), Run("Array.from(t.cues, c => c.id).join()"));
        }

        TEST_F(TextTrackTest, ModesQueueOneChangeAndDisablingClearsActiveCues)
        {
            // The handlers are set after addTextTrack and still see its addtrack, because that
            // event is a task that has not run yet.
            Evaluate("var t = v.addTextTrack('subtitles'); t.addCue(cue(0, 10, 'a'));"
                     "v.textTracks.onchange = () => log.push('change'); v.textTracks.onaddtrack = e => log.push('add ' + e.track.kind);");
            MarchTo(1, false);
            // Three changes before any task runs give one change event, not three. The track ends
            // in showing, and the cue stays active since it was never disabled.
            Evaluate("t.mode = 'showing'; t.mode = 'hidden'; t.mode = 'showing';");
            RunTasks();
            EXPECT_EQ("add subtitles,change", Run("log.join()"));
            EXPECT_EQ("1", Run("t.activeCues.length"));
            // Disabling queues a change event that is still waiting when the mode moves to hidden
            // below, so both changes share it.
            Evaluate("log = []; const c = t.cues[0]; t.mode = 'disabled';");
            EXPECT_EQ("null", Run("t.activeCues"));
            Evaluate("t.mode = 'hidden'; v.addTextTrack('chapters');");
            RunTasks();
            EXPECT_EQ("change,add chapters", Run("log.join()"));
        }

        TEST_F(TextTrackTest, TrackElementsJoinInTreeOrderAndDefaultsAreSelectedOnce)
        {
            // Besides the track elements there is a script track, late, which joins before e is
            // appended. The track with id deep sits inside a paragraph and not directly under the
            // video, so it must not appear in the list.
            Evaluate("var box = document.createElement('div');"
                     "box.innerHTML = '<video id=w><track id=s1 kind=subtitles><track id=s2 kind=Subtitles default>"
                     "<track id=m kind=metadata default><track id=d kind=descriptions default><p><track id=deep></p></video>';"
                     "var w = box.firstChild; document.body.appendChild(box); var late = w.addTextTrack('captions');"
                     "const e = document.createElement('track'); e.id = 'e'; w.appendChild(e);");
            // The default selection is made in a task. Afterwards s2 is showing, the default
            // metadata track m is hidden and d stays disabled despite its default attribute; late
            // keeps the hidden mode it got from script and, with its empty id, adds just the
            // trailing space.
            RunTasks();
            // Track elements stay in tree order ahead of tracks made by script.
            EXPECT_EQ("s1 s2 m d e |disabled showing hidden disabled disabled hidden",
                      Run("Array.from(w.textTracks, t => t.id).join(' ') + '|' + "
                          "Array.from(w.textTracks, t => t.mode).join(' ')"));
            // Kinds come from the attribute, lower-cased; unknown words give metadata.
            EXPECT_EQ("subtitles metadata", Run("const s1 = document.getElementById('s1');"
                                                "const k = s1.track.kind; s1.setAttribute('kind', 'songs');"
                                                "k + ' ' + s1.track.kind"));
            // Removing a track element queues one removetrack; re-inserting queues addtrack. The selection is not
            // made again.
            Evaluate("log = []; w.textTracks.onremovetrack = e => log.push('remove ' + e.track.id);"
                     "w.textTracks.onaddtrack = e => log.push('add ' + e.track.id);"
                     "const s2 = document.getElementById('s2'); s2.remove(); s2.track.mode = 'disabled'; w.prepend(s2);");
            // The removal and the insertion happened in one script, but the events still come one
            // after the other. Prepending moves s2 ahead of s1, and its disabled mode survives
            // although it has the default attribute.
            RunTasks();
            EXPECT_EQ("remove s2,add s2|s2 s1 m d e |disabled",
                      Run("log.join() + '|' + Array.from(w.textTracks, t => t.id).join(' ') + '|' + s2.track.mode"));
            // Out of the document the element keeps its list: a track put straight into it joins.
            EXPECT_EQ("s2 s1 m d e x ", Run("box.remove(); const x = document.createElement('track'); x.id = 'x';"
                                            "w.append(x); Array.from(w.textTracks, t => t.id).join(' ')"));
        }

        TEST_F(TextTrackTest, ParsedTrackElementsJoinWhenThePageScriptsStart)
        {
            // The captions come from a data URL, so no server is needed; %0A is the line break
            // that WebVTT needs between its header, the timing line and the text.
            Load("<!doctype html><video id=p><track id=d default srclang=en "
                 "src='data:text/vtt,WEBVTT%0A%0A00:00.000 --> 00:05.000%0AHi'></video>");
            for (int i = 0; i < 10; ++i)
            {
                // Alternates due tasks with a trivial script, since parsed tracks join the list
                // when a script starts and the selection and loading of the captions then need
                // tasks of their own.
                engine.RunDueTasks();
                Evaluate("0");
            }
            // A readyState of 2 means loaded. The default attribute made the track showing, and
            // its one cue holds the text from the URL.
            EXPECT_EQ("1|showing|2|Hi", Run("const p = document.getElementById('p'); const d = p.textTracks[0];"
                                            "[p.textTracks.length, d.mode, document.getElementById('d').readyState,"
                                            " d.cues[0].text].join('|')"));
        }

        // The mode is set in the same script that inserts the video, before the selection task has
        // run. When the task comes it finds a subtitle track already showing and leaves the
        // default one, b, disabled.
        TEST_F(TextTrackTest, ScriptShowingASubtitleTrackFirstStopsTheDefaultSelection)
        {
            Evaluate("var box = document.createElement('div');"
                     "box.innerHTML = '<video><track id=a><track id=b default></video>';"
                     "document.body.appendChild(box); box.firstChild.textTracks[0].mode = 'showing';");
            RunTasks();
            EXPECT_EQ("showing disabled",
                      Run("Array.from(box.firstChild.textTracks, t => t.mode).join(' ')"));
        }

        TEST_F(TextTrackTest, CueTextBecomesAFragmentOfNodes)
        {
            // Voice, class and language spans all become SPAN elements that differ in their
            // attribute, and a timestamp becomes a processing instruction. Empty text still gives
            // one empty text node, not an empty fragment.
            const struct
            {
                const char* text;
                const char* expected;
            } cases[] = {
                {"", "#text()"},
                {"<v Roger>Hi</v>", "SPAN[title=Roger](#text(Hi))"},
                {"<c.a.b>x</c>", "SPAN[class=a b](#text(x))"},
                {"<lang en>y</lang>", "SPAN[lang=en](#text(y))"},
                {"a<00:00:01.000>b", "#text(a)PI(timestamp 00:00:01.000)#text(b)"},
                {"<i>1<b>2</b></i><u>3</u><ruby>4<rt>5</rt></ruby>",
                 "I(#text(1)B(#text(2)))U(#text(3))RUBY(#text(4)RT(#text(5)))"},
            };
            // Writes a tree as text, with attributes in brackets and children in parentheses. It
            // recurses once per level, so it suits the shallow rows but not the deeply nested cue
            // further down.
            Evaluate("function shape(n) { let s = ''; for (const k of n.childNodes) {"
                     "  if (k.nodeType === 3) s += '#text(' + k.data + ')';"
                     "  else if (k.nodeType === 7) s += 'PI(' + k.target + ' ' + k.data + ')';"
                     "  else { s += k.tagName; for (const a of k.attributes) s += '[' + a.name + '=' + a.value + ']';"
                     "    s += '(' + shape(k) + ')'; } } return s; }");
            for (const auto& item : cases)
            {
                // The text is pasted between single quotes, so a row must not contain a single
                // quote or a line break. The instanceof result comes first, which is why true is
                // put before each expected shape.
                const std::string source = std::string("var f = new VTTCue(0, 1, ") + "'" + item.text +
                                           "').getCueAsHTML(); (f instanceof DocumentFragment) + shape(f)";
                EXPECT_EQ(std::string("true") + item.expected, Run(source.c_str())) << item.text;
            }
            // Every call builds a new fragment, so a script may move its nodes into the page
            // without emptying the next one.
            EXPECT_EQ("false|true", Run("const one = new VTTCue(0, 1, '<b>x</b>'); const f1 = one.getCueAsHTML();"
                                        "const f2 = one.getCueAsHTML(); (f1 === f2) + '|' + (shape(f1) === shape(f2))"));
            // A cue of 100000 nested tags builds its fragment in linear time, without recursion.
            browser::dom::Node* deep = browser::scripting::NodeOfValue(
                Evaluate("new VTTCue(0, 1, '<i>'.repeat(100000) + 'z').getCueAsHTML()"));
            ASSERT_NE(nullptr, deep);
            uint64_t depth = 0;
            // Follows first children in a loop, as recursing 100000 levels could exhaust the
            // stack. The 100000 nested elements and the text node inside the innermost one make
            // 100001.
            for (browser::dom::Node* n = deep->FirstChild(); n != nullptr; n = n->FirstChild())
                ++depth;
            EXPECT_EQ(100001u, depth);
        }

        TEST_F(TextTrackTest, TheRenderingUpdateHandsShownCuesToTheVideoOnlyWhenTheyChange)
        {
            // The descriptions track comes first and is showing, so it can affect the numbering of
            // tracks but must not hand over its own active cue.
            Evaluate("var d = v.addTextTrack('descriptions'); d.mode = 'showing'; d.addCue(cue(0, 5, 'desc'));"
                     "var t = v.addTextTrack('subtitles'); t.mode = 'showing'; var c = cue(0, 5, 'a'); t.addCue(c);"
                     "c.line = 3; c.region = new VTTRegion(); c.region.id = 'r';");
            // At 1 both cues are active, so the single entry expected below shows that the
            // description was left out.
            MarchTo(1, false);
            TrackListObject& list = List();
            browser::scripting::UpdateCueRendering(engine, list);
            auto* extension = browser::media::MediaExtension::Of(*static_cast<browser::dom::Element*>(Media().node));
            ASSERT_NE(nullptr, extension);
            ASSERT_EQ(1u, extension->renderedCues.Count());
            // The reference points into the handed-over array, and a later hand-over replaces that
            // array. The checks after the line is changed therefore index the extension again
            // instead of using it.
            const browser::media::ShowingCue& shown = extension->renderedCues[0];
            EXPECT_EQ(3, shown.line);
            // The showing descriptions track counts for the ordinal without adding cues.
            EXPECT_EQ(1u, shown.tracksBefore);
            EXPECT_TRUE(shown.hasRegion);
            EXPECT_EQ("r", std::string(shown.regionId.Data(), shown.regionId.Length()));
            ASSERT_FALSE(shown.nodes.IsEmpty());

            Evaluate("c.id = 'renamed';");
            // The id does not affect what is drawn, so the update reports that nothing was handed
            // over.
            EXPECT_FALSE(browser::scripting::UpdateCueRendering(engine, list));
            // Setting the line reaches the element by itself, with no march or update called here.
            // Auto is stored as NaN, which is unequal to itself and has to be tested with isnan.
            Evaluate("c.line = 'auto';");
            EXPECT_TRUE(std::isnan(extension->renderedCues[0].line));
            // When the last cue becomes inactive the element is handed an empty array.
            MarchTo(6, false);
            EXPECT_TRUE(extension->renderedCues.IsEmpty());

            // An audio element's list never hands anything over.
            Evaluate("var at = document.getElementById('a').addTextTrack('subtitles'); at.mode = 'showing';"
                     "at.addCue(cue(0, 5, 'x'));");
            // The track is showing and has a cue at 0, and still the update returns false, because
            // an audio element has nowhere to show it.
            EXPECT_FALSE(browser::scripting::UpdateCueRendering(engine, List("a")));
        }

        // The rendering update skips its walk while nothing that decides the shown cues changed. Each
        // change below must still reach the element in the same update, and an inactive cue joining
        // must not hand anything over.
        TEST_F(TextTrackTest, EveryChangeOfTheShownCuesReachesTheElementAtOnce)
        {
            // One change made by script, whether it must hand a new array to the element, and the
            // cues shown afterwards.
            struct Case
            {
                const char* name;
                const char* change;
                bool handsOver;
                const char* shown; // each shown cue as "tracks before:text"
            };
            // Some rows change the order or the numbering and not the set of cues. Cutting a's end
            // from 5 to 2 puts it behind b, which ends at 3, and hiding the descriptions track
            // lowers the number of tracks before from 1 to 0. Both have to hand over again.
            const Case cases[] = {
                {"an inactive cue joins", "S.t.addCue(new VTTCue(7, 8, 'later'));", false, "1:a 1:b "},
                {"an active cue joins", "S.t.addCue(new VTTCue(0.5, 4, 'new'));", true, "1:a 1:b 1:new "},
                {"a cue's text", "S.a.text = 'A';", true, "1:A 1:b "},
                {"a cue retimed after another", "S.a.endTime = 2;", true, "1:b 1:a "},
                {"a cue removed", "S.t.removeCue(S.b);", true, "1:a "},
                {"a cue moved to a descriptions track", "S.d.addCue(S.b);", true, "1:a "},
                {"a cue's id", "S.a.id = 'x';", false, "1:a 1:b "},
                {"another track's cue removed", "S.d.addCue(S.c = new VTTCue(0, 9, 'c')); S.d.removeCue(S.c);", false,
                 "1:a 1:b "},
                {"a track before it hidden", "S.d.mode = 'hidden';", true, "0:a 0:b "},
                {"its kind turned to metadata", "S.tr.setAttribute('kind', 'metadata');", true, ""},
                {"its mode hidden", "S.t.mode = 'hidden';", true, ""},
                {"its element removed", "S.tr.remove();", true, ""},
            };
            for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k)
            {
                SCOPED_TRACE(cases[k].name);
                const std::string id = "r" + std::to_string(k);
                // The tracks come from track elements so that a row can change the kind attribute
                // or remove the element. The descriptions element is appended first, which gives
                // each shown cue its one track before.
                Evaluate(("var e = document.body.appendChild(document.createElement('video')); e.id = '" + id +
                          "'; var S = { dt: document.createElement('track'), tr: document.createElement('track') };"
                          "S.dt.kind = 'descriptions'; e.appendChild(S.dt); S.d = S.dt.track; S.d.mode = 'showing';"
                          "e.appendChild(S.tr); S.t = S.tr.track; S.t.mode = 'showing';"
                          "S.a = new VTTCue(0, 5, 'a'); S.b = new VTTCue(0, 3, 'b'); S.t.addCue(S.a); S.t.addCue(S.b);")
                             .c_str());
                MarchTo(1, false, id.c_str());
                TrackListObject& list = List(id.c_str());
                auto* extension =
                    browser::media::MediaExtension::Of(*static_cast<browser::dom::Element*>(Media(id.c_str()).node));
                ASSERT_NE(nullptr, extension);
                // Reads the extension on every call and keeps no reference to the array, since the
                // change under test may replace it.
                const auto shown = [&] {
                    std::string text;
                    for (const browser::media::ShowingCue& cue : extension->renderedCues)
                        text += std::to_string(cue.tracksBefore) + ":" +
                                (cue.nodes.IsEmpty() ? std::string()
                                                     : std::string(cue.nodes[0].text.Data(), cue.nodes[0].text.Length())) +
                                " ";
                    return text;
                };
                ASSERT_EQ("1:a 1:b ", shown());
                // Establishes the quiet state first: with nothing changed since the march, the
                // update must report no hand-over, or the checks after the change would not show
                // what caused one.
                EXPECT_FALSE(browser::scripting::UpdateCueRendering(engine, list));
                // The change itself ends with the rendering update (no march here); a second update
                // finds nothing new. Each hand-over is a new array.
                const browser::media::ShowingCue* before = extension->renderedCues.Data();
                Evaluate(cases[k].change);
                EXPECT_EQ(cases[k].shown, shown());
                // A hand-over puts a new array in place, so a different data address tells it
                // apart from an update that left the old one, even when the text reads the same.
                EXPECT_EQ(cases[k].handsOver, extension->renderedCues.Data() != before);
                EXPECT_FALSE(browser::scripting::UpdateCueRendering(engine, list));
                // A march to the same time is a full run and must end in the same shown cues as
                // the change did by itself.
                MarchTo(1, false, id.c_str());
                EXPECT_EQ(cases[k].shown, shown());
            }
        }

        TEST_F(TextTrackTest, ALanguageChangeReparsesShownCuesAtOnce)
        {
            // The track's language comes from the srclang attribute and is passed to the parsed
            // nodes, so those nodes go stale when it changes although the cue does not.
            Evaluate("var tr = document.createElement('track'); tr.setAttribute('srclang', 'en'); v.appendChild(tr);"
                     "tr.track.mode = 'showing'; tr.track.addCue(new VTTCue(0, 5, '<i>x</i>'));");
            MarchTo(1, false);
            auto* extension = browser::media::MediaExtension::Of(*static_cast<browser::dom::Element*>(Media().node));
            ASSERT_NE(nullptr, extension);
            // Looks the node up again on each call because a new parse replaces the array, and
            // returns "none" for an empty one so that a failure does not index past its end.
            const auto language = [&]() {
                EXPECT_EQ(1u, extension->renderedCues.Count());
                if (extension->renderedCues.IsEmpty() || extension->renderedCues[0].nodes.IsEmpty())
                    return std::string("none");
                const core::String& text = extension->renderedCues[0].nodes[0].language;
                return std::string(text.Data(), text.Length());
            };
            EXPECT_EQ("en", language());
            // No march or update follows, so the new language must reach the element through the
            // attribute change alone.
            Evaluate("tr.setAttribute('srclang', 'fr');");
            EXPECT_EQ("fr", language());
        }
    }
    }
}
