// The rendering update at the end of a turn, layout on demand for geometry reads, and deep stacks
// for the page's own recursion when script has used up its stack.

#include "browser/tests/scripting/support/EngineFixture.h"

#include "browser/scripting/bindings/BindingSupport.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace rendering_update_tests
{
using scripting_tests::EngineFixture;

namespace
{
    using RenderingUpdate = EngineFixture;

    bool Listed(const core::Array<browser::Page*>& pages, const browser::Page* page)
    {
        for (const browser::Page* listed : pages)
            if (listed == page)
                return true;
        return false;
    }

    // Script that makes the document taller than the viewport by another 40 paragraphs.
    const char* const AddParagraph = "for (var i = 0; i < 40; ++i) { var p = document.createElement('p');"
                                     "p.appendChild(document.createTextNode('more'));"
                                     "document.body.appendChild(p); } undefined";

    TEST_F(RenderingUpdate, AChangeByScriptIsLaidOutAtTheEndOfTheTurn)
    {
        engine.RunDueTasks();
        const float before = page->documentSize[0];
        ASSERT_GT(before, 0.0f);

        Evaluate(AddParagraph);
        Evaluate(AddParagraph);
        // Two changes, one page waiting; nothing laid out yet.
        ASSERT_EQ(engine.PagesToUpdate().Count(), 1u);
        EXPECT_EQ(engine.PagesToUpdate()[0], page.Get());
        EXPECT_EQ(page->documentSize[0], before);
        EXPECT_TRUE(engine.HasWork());

        EXPECT_TRUE(engine.RunDueTasks());
        EXPECT_GT(page->documentSize[0], before);
        EXPECT_TRUE(engine.PagesToUpdate().IsEmpty());
        // A turn without changes updates nothing.
        EXPECT_FALSE(engine.RunDueTasks());
    }

    TEST_F(RenderingUpdate, AGeometryReadLaysOutAtOnceAndOnlyOnceBetweenChanges)
    {
        engine.RunDueTasks();
        const float before = page->documentSize[0];

        Evaluate(AddParagraph);
        engine.UpdateLayout(page.Get());
        const float afterOne = page->documentSize[0];
        EXPECT_GT(afterOne, before);
        EXPECT_TRUE(Listed(engine.PagesLaidOut(), page.Get()));
        // It still gets its full update at the end of the turn.
        EXPECT_TRUE(Listed(engine.PagesToUpdate(), page.Get()));

        // A second read without a change is free: the box tree stays the same one.
        const void* boxes = page->boxTree.Get();
        engine.UpdateLayout(page.Get());
        EXPECT_EQ(page->boxTree.Get(), boxes);
        EXPECT_EQ(engine.PagesLaidOut().Count(), 1u);

        // A change between two reads makes the second one lay out again.
        Evaluate(AddParagraph);
        EXPECT_FALSE(Listed(engine.PagesLaidOut(), page.Get()));
        engine.UpdateLayout(page.Get());
        EXPECT_GT(page->documentSize[0], afterOne);

        engine.RunDueTasks();
        EXPECT_TRUE(engine.PagesToUpdate().IsEmpty());
        EXPECT_TRUE(engine.PagesLaidOut().IsEmpty());
        engine.UpdateLayout(nullptr);
    }

    TEST_F(RenderingUpdate, APageTheEngineDoesNotShowIsStillUpdatedOnRequest)
    {
        browser::Page other;
        other.LoadHTML("<p>no scripts here</p>");
        other.Update();
        const float before = other.documentSize[0];
        other.document->Body()->AppendChild(core::MakePtr<browser::dom::Element>("div", browser::dom::HTMLNamespace));
        engine.PageNeedsUpdate(other);
        EXPECT_TRUE(engine.PagesToUpdate().IsEmpty());
        EXPECT_GE(other.documentSize[0], before);
        EXPECT_NE(other.boxTree.Get(), nullptr);
    }

    TEST_F(RenderingUpdate, TheWindowsFramesAreCurrentBeforeTheTurnEnds)
    {
        engine.RunDueTasks();
        EXPECT_EQ(engine.ChildFrameCount(*window), 0u);
        Evaluate("var f = document.createElement('iframe'); f.src = 'http://a.test/f.html';"
                 "document.body.appendChild(f); undefined");
        // Counted at once, and its page made when first asked for, before the update.
        EXPECT_EQ(engine.ChildFrameCount(*window), 1u);
        browser::Page* early = engine.ChildFrameAt(*window, 0);
        ASSERT_NE(early, nullptr);
        EXPECT_EQ(engine.ChildFrameAt(*window, 1), nullptr);
        engine.RunDueTasks();
        ASSERT_EQ(engine.ChildFrameCount(*window), 1u);
        browser::Page* child = engine.ChildFrameAt(*window, 0);
        EXPECT_EQ(child, early);
        EXPECT_EQ(child->parent, page.Get());
        EXPECT_EQ(engine.FramePageOfElement(page->childFrames[0].element), child);
        EXPECT_EQ(engine.ChildFrameAt(*window, 1), nullptr);
    }

    // The window's length and its indexed frames follow each change of the tree while the page waits
    // for its update, in tree order, and are the same once the update has matched the frames.
    TEST_F(RenderingUpdate, TheWindowsFramesFollowEveryChangeInTreeOrder)
    {
        engine.RunDueTasks();
        // The frames as "length: ids", each found as the content window of an element; "?" for
        // none, "!" where window[i] is not frames[i].
        Evaluate("window.listed = () => { const out = [];"
                 "  for (let i = 0; i < frames.length; i++) {"
                 "    let id = window[i] === frames[i] ? '?' : '!';"
                 "    for (const f of document.querySelectorAll('iframe, object')) if (f.contentWindow === frames[i]) id = f.id;"
                 "    out.push(id); }"
                 "  return frames.length + ':' + out.join(' ') + (frames[frames.length] === undefined ? '' : ' past the end'); };"
                 "window.frame = (id, hidden) => { const f = document.createElement('iframe'); f.id = id;"
                 "  if (hidden) f.style.display = 'none'; return f; }; undefined");
        const struct
        {
            const char* what;
            const char* change;
            const char* frames;
        } steps[] = {
            {"appended", "document.body.append(frame('a'), frame('c'));", "2:a c"},
            {"inserted in the middle", "c.before(frame('b'));", "3:a b c"},
            {"a frame of display:none counts", "document.body.prepend(frame('d', true));", "4:d a b c"},
            {"a frame inside another element", "const p = document.createElement('p'); p.append(frame('e')); b.after(p);",
             "5:d a b e c"},
            {"a shadow tree's frame does not count",
             "const host = document.body.appendChild(document.createElement('div'));"
             "host.attachShadow({mode: 'open'}).append(frame('s'));",
             "5:d a b e c"},
            {"embed, frame and frameset are no frames",
             "const set = document.body.appendChild(document.createElement('frameset'));"
             "set.append(document.createElement('frame')); document.body.append(document.createElement('embed'));",
             "5:d a b e c"},
            {"an object without a document for content is none", "document.body.append(document.createElement('object'));",
             "5:d a b e c"},
            {"moved to the front", "document.body.prepend(c);", "5:c d a b e"},
            {"removed", "d.remove(); e.parentNode.remove();", "3:c a b"},
            {"taken out and put back", "const kept = a; kept.remove(); c.after(kept);", "3:c a b"},
        };
        for (const auto& step : steps)
        {
            Evaluate(step.change);
            // Read while the page waits for its update, then once it has had it.
            EXPECT_TRUE(Listed(engine.PagesToUpdate(), page.Get())) << step.what;
            EXPECT_EQ(Text("listed()"), step.frames) << step.what;
            engine.RunDueTasks();
            EXPECT_EQ(Text("listed()"), step.frames) << step.what << ", after the update";
        }
        // A frame's own document keeps its frames: the nested window counts them before its update.
        EXPECT_EQ(Text("a.contentDocument.body.append(a.contentDocument.createElement('iframe'));"
                       "[frames[1].length, frames[0].length, frames[1][0] === a.contentDocument.querySelector('iframe').contentWindow].join()"),
                  "1,0,true");
    }

    // An about:blank iframe that script connects has its window, its document and its load during
    // the insertion; one put into a detached subtree has none until that subtree is connected.
    TEST_F(RenderingUpdate, AnInsertedBlankFrameHasItsWindowAndLoadAtOnce)
    {
        engine.RunDueTasks();
        struct Case
        {
            const char* source;
            const char* result;
        };
        const Case cases[] = {
            {"var log = []; var f = document.createElement('iframe');"
             "f.onload = function () { log.push('load ' + (f.contentDocument !== null)); };"
             "document.body.appendChild(f); log.push('appended');"
             "[log.join(), f.contentWindow !== null, f.contentWindow === frames[0], "
             "f.contentDocument.URL, f.contentWindow.document === f.contentDocument].join()",
             "load true,appended,true,true,about:blank,true"},
            // A detached subtree first: nothing until it is connected, then the frames in tree order.
            {"var order = []; var box = document.createElement('div');"
             "['a', 'b'].forEach(function (n) { var g = document.createElement('iframe'); g.name = n;"
             "  g.onload = function () { order.push(n); }; box.appendChild(g); });"
             "var before = [box.firstChild.contentWindow, order.length].join();"
             "document.body.appendChild(box); [before, order.join(), box.lastChild.contentWindow.name].join()",
             ",0,a,b,b"},
            // A frame with a source gets its window at once but loads at the next update.
            {"var s = document.createElement('iframe'); var loads = 0; s.onload = function () { ++loads; };"
             "s.src = 'http://a.test/f.html'; document.body.appendChild(s); [s.contentWindow !== null, loads].join()",
             "true,0"},
            // A load listener that removes the next frame: that frame is skipped.
            {"var pair = document.createElement('div'); var one = pair.appendChild(document.createElement('iframe'));"
             "var two = pair.appendChild(document.createElement('iframe')); var seen = 0;"
             "one.onload = function () { ++seen; two.remove(); }; two.onload = function () { ++seen; };"
             "document.body.appendChild(pair); [seen, two.contentWindow].join()",
             "1,"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Text(entry.source), entry.result) << entry.source;
    }

    // Runs a rendering update from inside script, as a binding that forces one would.
    void UpdateFromScript(javascript::Value* out, javascript::CallContext* context)
    {
        browser::scripting::ScriptEngine& engine = browser::scripting::EngineOfRuntime(context->runtime);
        engine.UpdateRendering();
        *out = javascript::Value::Boolean(engine.geometryChanged);
    }

    TEST_F(RenderingUpdate, HoverWaitsForAnUpdateOutsideScript)
    {
        {
            javascript::RealmScope scope(Runtime(), window->realm.As<javascript::Realm>());
            browser::scripting::DefineMethod(Runtime(), window->GlobalObject(), "updateNow", &UpdateFromScript, 0);
        }
        engine.RunDueTasks();
        EXPECT_FALSE(engine.geometryChanged);
        // The page is updated inside script; hover is left for later.
        EXPECT_EQ(Text(AddParagraph), "undefined");
        EXPECT_EQ(Text("updateNow()"), "true");
        EXPECT_TRUE(engine.PagesToUpdate().IsEmpty());
        EXPECT_TRUE(engine.geometryChanged);
        // The next update outside script refreshes it, though no page changed.
        EXPECT_FALSE(engine.UpdateRendering());
        EXPECT_FALSE(engine.geometryChanged);
    }

    // ---- deep stacks

    struct DeepProbe
    {
        uint64_t room = 0;
        bool ran = false;
        bool fail = false;
    };
    DeepProbe probe;

    // Called from script at the bottom of a recursion that ran out of stack: asks for a deep stack
    // and, on it, measures the room left, makes the page current and optionally fails.
    void ProbeDeepStack(javascript::Value* out, javascript::CallContext* context)
    {
        browser::scripting::ScriptEngine& engine = browser::scripting::EngineOfRuntime(context->runtime);
        javascript::Runtime* runtime = context->runtime;
        browser::Page* page = engine.mainPage;
        engine.MakeDeepStack([runtime, page, &engine]() {
            char here = 0;
            probe.room = reinterpret_cast<uintptr_t>(&here) - runtime->StackLimit();
            probe.ran = true;
            engine.UpdateLayout(page);
            if (probe.fail)
                runtime->ThrowTypeError("failed on the deep stack");
        });
        *out = javascript::Value::Boolean(true);
    }

    TEST_F(RenderingUpdate, DeepRecursionIntoACallbackGetsADeepStack)
    {
        {
            javascript::RealmScope scope(Runtime(), window->realm.As<javascript::Realm>());
            browser::scripting::DefineMethod(Runtime(), window->GlobalObject(), "probeDeepStack", &ProbeDeepStack, 0);
        }
        // Recurse until the stack runs out, then call the probe from the deepest frame that caught
        // the overflow: little stack is left there.
        const char* const deep = "var depth = 0;"
                                 "function down() { ++depth; try { return down(); } catch (e) {"
                                 "  if (!(e instanceof RangeError)) throw e;"
                                 "  try { return probeDeepStack(); } catch (f) { return f.message; } } }";
        Evaluate(deep);
        Evaluate(AddParagraph);
        probe = DeepProbe();
        EXPECT_EQ(Text("down()"), "true");
        EXPECT_TRUE(probe.ran);
        EXPECT_GE(probe.room, browser::scripting::ScriptEngine::DeepStackRoom);
        EXPECT_TRUE(Listed(engine.PagesLaidOut(), page.Get()));
        EXPECT_GT(Evaluate("depth").AsNumber(), 100.0);

        // What the work throws reaches the script that called in.
        probe = DeepProbe();
        probe.fail = true;
        EXPECT_EQ(Text("depth = 0; down()"), "failed on the deep stack");
        EXPECT_TRUE(probe.ran);

        // Outside script the work runs in place.
        bool ran = false;
        engine.MakeDeepStack([&ran]() { ran = true; });
        EXPECT_TRUE(ran);
    }
}
}
