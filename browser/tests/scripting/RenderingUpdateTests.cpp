// The rendering update at the end of a turn, layout on demand for geometry reads, and deep stacks
// for the page's own recursion when script has used up its stack.

#include "browser/tests/scripting/EngineFixture.h"

#include "browser/scripting/BindingSupport.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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
        Evaluate("document.body.appendChild(document.createElement('iframe')); undefined");
        // Counted at once; its page comes with the update.
        EXPECT_EQ(engine.ChildFrameCount(*window), 1u);
        EXPECT_EQ(engine.ChildFrameAt(*window, 0), nullptr);
        EXPECT_EQ(engine.ChildFrameAt(*window, 1), nullptr);
        engine.RunDueTasks();
        ASSERT_EQ(engine.ChildFrameCount(*window), 1u);
        browser::Page* child = engine.ChildFrameAt(*window, 0);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->parent, page.Get());
        EXPECT_EQ(engine.FramePageOfElement(page->childFrames[0].element), child);
        EXPECT_EQ(engine.ChildFrameAt(*window, 1), nullptr);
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
