// Queued "toggle" tasks of popovers and dialogs: changes of one element and kind before the task
// runs fire one event; other elements and the other kind keep their own.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"

#include <gtest/gtest.h>

namespace toggle_task_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // Queues toggles straight on the engine, runs the due tasks by hand and reads what the page's
    // listeners recorded. Each test checks the number of pending toggles as well as the events, so
    // merging, separation and dropping show up on both sides.
    class ToggleTaskTest : public BindingFixture
    {
    protected:
        // The base runs first because it provides the page and engine used here.
        void SetUp() override
        {
            BindingFixture::SetUp();
            page->LoadHTML("<div id=pop popover>p</div><dialog id=dlg>d</dialog>");
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
            // Each event is logged as id:isTrusted:bubbles, so "pop:true:false" is a trusted event
            // that does not bubble.
            Run("var fired = [];"
                "['pop', 'dlg'].forEach(function (id) { document.getElementById(id).addEventListener('toggle',"
                " function (e) { fired.push(id + ':' + e.isTrusted + ':' + e.bubbles) }) });");
            pop = page->document->GetElementById("pop");
            dialog = page->document->GetElementById("dlg");
            ASSERT_NE(pop, nullptr);
            ASSERT_NE(dialog, nullptr);
        }

        // Points into the loaded document, so it may be used only until another one is loaded.
        browser::dom::Element* pop = nullptr;
        browser::dom::Element* dialog = nullptr;
    };

    TEST_F(ToggleTaskTest, ChangesBeforeTheTaskRunsFireOnce)
    {
        // The last two arguments differ between the calls, yet one task is pending: only the
        // element and the third argument, the kind, decide what is merged.
        engine.QueueToggle(*page, pop, true, true, nullptr);
        engine.QueueToggle(*page, pop, true, false, nullptr);
        engine.QueueToggle(*page, pop, true, true, dialog);
        EXPECT_EQ(engine.PendingToggleCount(), 1u);
        EXPECT_EQ(Run("fired.join()"), "");
        engine.RunDueTasks();
        EXPECT_EQ(Run("fired.join()"), "pop:true:false");
        EXPECT_EQ(engine.PendingToggleCount(), 0u);
        // After it ran, the next change queues a task of its own.
        engine.QueueToggle(*page, pop, true, false, nullptr);
        engine.RunDueTasks();
        EXPECT_EQ(Run("fired.join()"), "pop:true:false,pop:true:false");
    }

    TEST_F(ToggleTaskTest, ElementsAndKindsKeepTheirOwnTasks)
    {
        // Four calls leave three tasks, because the second and fourth share the dialog and the
        // kind false.
        engine.QueueToggle(*page, pop, true, true, nullptr);
        engine.QueueToggle(*page, dialog, false, true, nullptr);
        engine.QueueToggle(*page, dialog, true, true, nullptr);
        engine.QueueToggle(*page, dialog, false, false, nullptr);
        EXPECT_EQ(engine.PendingToggleCount(), 3u);
        engine.RunDueTasks();
        EXPECT_EQ(Run("fired.join()"), "pop:true:false,dlg:true:false,dlg:true:false");
    }

    TEST_F(ToggleTaskTest, ANewDocumentDropsTheQueuedToggles)
    {
        engine.QueueToggle(*page, pop, true, true, nullptr);
        // Replaces the document that pop and dialog belong to; neither is used after this.
        page->LoadHTML("<p>other</p>");
        window = engine.FindWindowOfPage(page.Get());
        engine.RunDueTasks();
        EXPECT_EQ(engine.PendingToggleCount(), 0u);
    }
}
}
