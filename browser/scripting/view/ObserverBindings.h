#pragma once

// ResizeObserver and IntersectionObserver: the script objects, the engine's registry of the
// observers that observe something, the one delivery task that measures them against the current
// layout, and the read-only entry objects (ResizeObserverEntry, ResizeObserverSize,
// IntersectionObserverEntry) they hand to their callbacks.
//
// browser::scripting::ObserverRegistry: one per script engine, made with the engine's runtime. An
// observer joins it at its first successful observe and leaves it when its last observation goes
// (unobserve) or at disconnect; the registry's counted reference keeps it alive meanwhile.
// ScheduleDelivery queues at most one delivery task at a time, a zero-delay script callback on the
// window of the engine's top-level page; the engine calls it after a pass that brought pages up to
// date and on viewport scrolls, viewport resizes and element scrolls. The task (DeliverAll)
// measures each observer in registration order and calls its callback before measuring the next,
// so a callback sees, and may change, the layout the next observer measures. A callback that keeps
// changing layout keeps the cycle going, one task per rendering update; nothing limits it.
//
// Errors: the members throw the TypeErrors, RangeError and SyntaxError DOMException of their
// interfaces before changing anything; exceptions of observer callbacks are reported with the
// observer's window and never stop a delivery pass. Allocation raises core::OutOfMemory. Window
// globals only; the engine's agent thread only, without locks.

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/String.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Runtime;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // The interface ids of the five interfaces.
    namespace ObserverInterfaceId
    {
        constexpr uint32_t ResizeObserver = 137;
        constexpr uint32_t ResizeObserverEntry = 138;
        constexpr uint32_t ResizeObserverSize = 139;
        constexpr uint32_t IntersectionObserver = 140;
        constexpr uint32_t IntersectionObserverEntry = 141;
    }

    // The wrapper of every entry interface: its attribute values by slot, each stored once by the
    // delivery that made it. The class tag tells the interfaces apart.
    class RecordedObject final : public javascript::Object
    {
    public:
        static const uint8_t ResizeEntryTag;
        static const uint8_t ResizeSizeTag;
        static const uint8_t IntersectionEntryTag;

        RecordedObject(javascript::Runtime* runtime, javascript::Object* prototype, const uint8_t* kind,
                       uint32_t slotCount);

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;

        core::Array<javascript::Value> values;
    };

    struct ResizeObservation
    {
        javascript::Value target;
        // 0 content-box, 1 border-box, 2 device-pixel-content-box.
        uint8_t box = 0;
        // The sizes last reported; -1 until the first report.
        float lastInlineSize = -1.0f;
        float lastBlockSize = -1.0f;
    };

    class ResizeObserverObject final : public javascript::Object
    {
    public:
        static const uint8_t ClassTag;

        ResizeObserverObject(javascript::Runtime* runtime, javascript::Object* prototype, javascript::Realm* realm,
                             const javascript::Value& callback, javascript::Realm* incumbent);

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override { return "ResizeObserver"; }

        javascript::CellRef realm;
        javascript::Value callback;
        javascript::CellRef incumbentRealm;
        core::Array<ResizeObservation> observations;
        // The targets' wrappers in observations: observe and unobserve scan the list only for an
        // element it holds, so observing thousands of elements stays linear.
        core::HashSet<javascript::Cell*> observedTargets;
    };

    struct IntersectionObservation
    {
        javascript::Value target;
        int32_t previousThresholdIndex = -1;
        bool previousIsIntersecting = false;
    };

    struct RootMarginSide
    {
        float value = 0;
        // 0 pixels, 1 percent.
        uint8_t unit = 0;
    };

    class IntersectionObserverObject final : public javascript::Object
    {
    public:
        static const uint8_t ClassTag;

        IntersectionObserverObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                   javascript::Realm* realm, const javascript::Value& callback,
                                   javascript::Realm* incumbent);

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override { return "IntersectionObserver"; }

        javascript::CellRef realm;
        javascript::Value callback;
        javascript::CellRef incumbentRealm;
        // Null, or the root element's wrapper.
        javascript::Value root;
        // Undefined, or the wrapper of the document given as the root (root reads null): its
        // viewport is the root's rectangle, for targets in that document.
        javascript::Value rootDocument;
        // Top, right, bottom, left.
        RootMarginSide rootMargin[4];
        // Ascending, never empty once constructed, each within [0, 1].
        core::Array<double> thresholds;
        core::Array<IntersectionObservation> observations;
        // The targets' wrappers in observations, as for ResizeObserverObject.
        core::HashSet<javascript::Cell*> observedTargets;
        // Entries made in the running delivery step, not yet handed to the callback.
        core::Array<javascript::Value> queuedEntries;
    };

    class ObserverRegistry
    {
    public:
        explicit ObserverRegistry(ScriptEngine& engine) noexcept : m_engine(engine) {}
        ObserverRegistry(const ObserverRegistry&) = delete;
        ObserverRegistry& operator=(const ObserverRegistry&) = delete;

        // Lists the observer (once) and schedules a delivery.
        void Register(javascript::Object* observer);
        // Takes the observer off the list; one that is not listed is ignored.
        void Unregister(javascript::Object* observer) noexcept;
        // Queues the delivery task unless one is queued, nothing is listed, or the engine has no
        // top-level page showing a document in one of its windows (then nothing is remembered).
        void ScheduleDelivery();
        // The delivery task's body.
        void DeliverAll();
        // Drops the observers whose realm belongs to the window (null: every observer) and, when
        // the list empties, forgets a queued task. Their observations stay with them.
        void Drop(const ScriptWindow* window) noexcept;

        bool IsEmpty() const noexcept { return m_observers.IsEmpty(); }
        uint64_t Count() const noexcept { return m_observers.Count(); }
        bool IsScheduled() const noexcept { return m_scheduled; }

    private:
        ScriptEngine& m_engine;
        core::Array<javascript::CellRef> m_observers;
        bool m_scheduled = false;
        // The window the queued task belongs to: its document's end takes the task with it.
        const ScriptWindow* m_scheduledWindow = nullptr;
    };

    // The members of the five interfaces on the window's prototypes (once per window global).
    void InstallObserverInterfaces(javascript::Runtime* runtime, ScriptWindow& window);
    // IntersectionObserver's accessors and methods on its prototype (null: nothing).
    void DefineIntersectionObserverMembers(javascript::Runtime* runtime, javascript::Object* prototype);
    // What both observer constructors take first: the callback, the new object's prototype and the
    // realm to call it in. Throws TypeError without new, without an argument or for a callback that
    // is not a function, naming the interface in the message.
    struct ObserverConstruction
    {
        const javascript::Value* callback = nullptr;
        javascript::CellRef prototype;
        javascript::Realm* incumbent = nullptr;
    };
    ObserverConstruction BeginObserverConstruction(javascript::CallContext* context, const char* interfaceName,
                                                   uint32_t interfaceId);
    // The interface objects' behaviour.
    void ResizeObserverConstructor(javascript::Value* out, javascript::CallContext* context);
    void IntersectionObserverConstructor(javascript::Value* out, javascript::CallContext* context);
    // One delivery step of each kind of observer (DeliverAll runs them).
    void DeliverResizeObservations(ScriptEngine& engine, ResizeObserverObject& observer);
    void DeliverIntersectionObservations(ScriptEngine& engine, IntersectionObserverObject& observer);

    // The root margin text parsed into top, right, bottom and left; false when it does not parse.
    bool ParseRootMargin(core::StringView text, RootMarginSide (&out)[4]);
    // "{top} {right} {bottom} {left}", each a number and "px" or "%".
    core::String SerializeRootMargin(javascript::Runtime* runtime, const RootMarginSide (&margin)[4]);
}
