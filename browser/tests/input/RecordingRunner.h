/*
 * Turns the calls a page makes on its script runner into strings that a test compares in order.
 * Pointer and input events write their own entries, and most other calls go through Event, which
 * logs, runs a hook and returns whether the event went uncancelled. Every entry in the log has a
 * partner at the same index in the records, which is how a pointer event's full data is found from
 * its text. RunnerPage builds a page and attaches the runner only after the first load, update and
 * paint, so a test starts with an empty log.
 */
#pragma once

// A script runner of the tests' own: it records every dispatch as "type@target" (input events add
// ":inputType:data", key events ":key"), cancels the event types listed, runs a hook after pointer
// events, and matches "pattern" attributes literally when asked to.

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/input/PointerEvents.h"
#include "browser/ScriptRunner.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/PatternMatcher.h"

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace input_tests
{
    using browser::MouseEventData;
    using browser::Page;
    using Log = std::vector<std::string>;

    // Copies by length, so the result owns its bytes and needs no terminating null in the source.
    inline std::string Text(const core::String& text)
    {
        return std::string(text.View().Data(), text.View().Length());
    }

    // Gives the name used in log entries: the id if there is one, else the tag's local name, so
    // <input id=field> reads "field" and a bare <input> reads "input". A null node reads "null",
    // which focus entries rely on.
    inline std::string NameOf(browser::dom::Node* node)
    {
        if (node == nullptr)
            return "null";
        // Every node that is not an element gets this name, whatever its kind. The check also has
        // to come before the cast below.
        if (!browser::dom::IsElement(node))
            return "#document";
        auto* element = static_cast<browser::dom::Element*>(node);
        const core::StringView id = element->GetAttribute("id");
        if (!id.IsEmpty())
            return std::string(id.Data(), id.Length());
        return std::string(element->localName.View().Data(), element->localName.View().Length());
    }

    // Records "type@target" for each event; cancels the types listed; runs a hook after each.
    class RecordingRunner : public browser::ScriptRunner
    {
    public:
        // The entry is logged before the hook runs, so events the hook sets off appear after this
        // one. The cancel list is read after the hook, so a hook can still cancel the very event
        // it was called for.
        bool DispatchPointerEvent(Page& frame, browser::dom::Node* target, const MouseEventData& data) override
        {
            const std::string type(data.type.View().Data(), data.type.View().Length());
            log.push_back(type + "@" + NameOf(target));
            records.push_back(data);
            if (hook)
                hook(frame, target, data);
            return cancel.count(type) == 0;
        }
        // Answers yes for one type only, and only when the test has set the flag; other types read
        // as having no listeners.
        bool HasEventListeners(Page&, core::StringView type) override
        {
            return rawUpdateListeners && type.Equals("pointerrawupdate");
        }
        // Keeps the deltas apart from the log: they are numbered by calls to this method, not by
        // log entry.
        bool DispatchPointerEventWithResult(Page& frame, browser::dom::Node* target, const MouseEventData& data,
                                            float deltaX, float deltaY) override
        {
            deltas.push_back({deltaX, deltaY});
            return DispatchPointerEvent(frame, target, data);
        }
        void PointerLockChanged(Page& frame) override
        {
            log.push_back("pointerlockchange@" + (frame.parent == nullptr ? std::string("top") : std::string("frame")));
            // An empty record stands in for the pointer data this entry lacks, so that later
            // indices still match the log.
            records.emplace_back();
        }
        // Empty data still leaves its colon, as in "beforeinput@field:deleteContentBackward:". The
        // hook gets the bare type and runs before the cancel list is read.
        bool DispatchInputEvent(Page&, browser::dom::Node* target, core::StringView type, core::StringView inputType,
                                core::StringView data) override
        {
            const std::string name(type.Data(), type.Length());
            log.push_back(name + "@" + NameOf(target) + ":" + std::string(inputType.Data(), inputType.Length()) + ":" +
                          std::string(data.Data(), data.Length()));
            records.emplace_back();
            if (inputHook)
                inputHook(name);
            return cancel.count(name) == 0;
        }
        bool DispatchPlainEvent(Page&, browser::dom::Node* target, core::StringView type, bool,
                                bool cancelable) override
        {
            const std::string name(type.Data(), type.Length());
            // The cancel list counts only for cancelable events. It is read before Event runs its
            // hook, so a change the hook makes to the list affects later events, not this one.
            return Event(name + "@" + NameOf(target), cancelable && cancel.count(name) != 0);
        }
        // Popovers, dialogs and invokers: "beforetoggle@id:open|closed", "toggle@id:open|closed"
        // (queued), "command@target:command<source", "close@id=value", "focus@old>new".
        bool FireBeforeToggle(Page&, browser::dom::Element* element, bool opening, browser::dom::Element*) override
        {
            // Only opening can be cancelled; a closing popover gets true back even if
            // "beforetoggle" is listed.
            return Event("beforetoggle@" + NameOf(element) + (opening ? ":open" : ":closed"),
                         opening && cancel.count("beforetoggle") != 0);
        }
        void QueueToggle(Page&, browser::dom::Element* element, bool, bool open, browser::dom::Element*) override
        {
            Event("toggle@" + NameOf(element) + (open ? ":open" : ":closed"), false);
        }
        bool DispatchCommand(Page&, browser::dom::Element* target, browser::dom::Element* source,
                             core::StringView command) override
        {
            return Event("command@" + NameOf(target) + ":" + std::string(command.Data(), command.Length()) + "<" +
                             NameOf(source),
                         cancel.count("command") != 0);
        }
        void OpenStateChanged(Page&, browser::dom::Element* dialog, const core::Optional<core::String>& value) override
        {
            // The attribute goes first, so an event hook that looks at the dialog finds it already
            // closed. In the entry, a missing value drops the "=" while an empty one keeps it.
            dialog->RemoveAttribute("open");
            Event("close@" + NameOf(dialog) + (value ? "=" + Text(value.Value()) : std::string()), false);
        }
        void DispatchFocusEvent(Page&, browser::dom::Element* old, browser::dom::Element* now) override
        {
            // Either side may be null: moving focus from nothing to a field reads
            // "focus@null>field".
            Event("focus@" + NameOf(old) + ">" + NameOf(now), false);
        }
        // Updates at once, inside the call, so no later turn is needed before a test reads the
        // result.
        void PageNeedsUpdate(Page& frame) override { frame.Update(); }
        bool DispatchKeyEvent(Page&, browser::dom::Node* target, const browser::KeyInput& input) override
        {
            const std::string type = Text(input.type);
            return Event(type + "@" + NameOf(target) + ":" + Text(input.key), cancel.count(type) != 0);
        }
        // Hands out the address of a member, so the runner keeps ownership; null means no matcher
        // is available.
        browser::dom::PatternMatcher* GetPatternMatcher() override { return patterns ? &literal : nullptr; }

        // A pattern matches only the value that spells it out: enough to tell the matcher was asked.
        class LiteralMatcher : public browser::dom::PatternMatcher
        {
        public:
            bool Matches(core::StringView pattern, core::StringView value) override { return pattern.Equals(value); }
        };

        // Logs the entry, runs the event hook, and answers "not cancelled" unless cancelled.
        bool Event(const std::string& entry, bool cancelled)
        {
            log.push_back(entry);
            // Pointer data does not exist for these events, but Find needs the two lists to be
            // equally long.
            records.emplace_back();
            if (eventHook)
                eventHook(entry);
            return !cancelled;
        }

        // The entries whose type starts with one of the prefixes, in order.
        std::vector<std::string> Only(std::initializer_list<const char*> prefixes) const
        {
            std::vector<std::string> kept;
            for (const std::string& entry : log)
                for (const char* prefix : prefixes)
                    if (entry.rfind(prefix, 0) == 0)
                    {
                        kept.push_back(entry);
                        // Stops at the first matching prefix, so an entry that fits two of them is
                        // kept once.
                        break;
                    }
            return kept;
        }
        // The entries other than key events, in order.
        std::vector<std::string> WithoutKeys() const
        {
            std::vector<std::string> kept;
            // Searching backwards from position 0 can match only at the start: "keydown@field:a"
            // is dropped, "focus@null>key" stays.
            for (const std::string& entry : log)
                if (entry.rfind("key", 0) != 0)
                    kept.push_back(entry);
            return kept;
        }
        // Empties the two lists that must stay in step. The cancel list, hooks, flags and deltas
        // keep their values.
        void Clear()
        {
            log.clear();
            records.clear();
        }
        // Returns the data of the first entry with exactly this text, or null. The pointer is into
        // the records, so it holds only until another event is logged or Clear is called.
        const MouseEventData* Find(const std::string& entry) const
        {
            for (size_t i = 0; i < log.size(); ++i)
                if (log[i] == entry)
                    return &records[i];
            return nullptr;
        }

        std::vector<std::string> log;
        std::vector<MouseEventData> records;
        // Holds bare event types such as "beforeinput", not whole log entries.
        std::set<std::string> cancel;
        std::vector<std::pair<float, float>> deltas;
        bool rawUpdateListeners = false;
        bool patterns = false;
        LiteralMatcher literal;
        // Each hook serves its own group of events: this one pointer events, the next input events
        // by type, the last those that pass through Event, by full entry.
        std::function<void(Page&, browser::dom::Node*, const MouseEventData&)> hook;
        std::function<void(const std::string&)> inputHook;
        std::function<void(const std::string&)> eventHook;
    };


    // A page styled by a user sheet, laid out and painted, whose events go to the recording runner
    // (unless told otherwise). The runner and sheet are declared first so that they outlive the page,
    // whose destruction still talks to its runner.
    struct RunnerPage
    {
        RunnerPage(const char* css, core::StringView html, bool withRunner = true,
                   const char* url = "https://example.test/")
            : sheet(browser::css::StyleSheet::Parse(css))
        {
            page = core::MakePtr<Page>();
            page->SetURL(url);
            // Added before the HTML is loaded, so that the first update already uses the sheet.
            // The page is given the addresses of this object's sheet and runner, so the object
            // must stay where it was built.
            page->userSheets.PushBack(&sheet);
            page->LoadHTML(html);
            page->Update();
            page->Paint();
            if (withRunner)
                page->scriptRunner = &runner;
        }
        browser::InputController& Controller() { return page->GetInputController(); }
        // Asks the page's current document, so it also finds elements after a test has loaded
        // other HTML.
        browser::dom::Element* ById(const char* id) { return page->document->GetElementById(id); }

        RecordingRunner runner;
        browser::css::StyleSheet sheet;
        core::Ptr<Page> page;
    };
}
