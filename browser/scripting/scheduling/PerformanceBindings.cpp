/*
 * Keeps the performance timeline of a window or worker: its clock, its marks and measures, its
 * navigation and resource timing, and the observers that receive entries in batches.
 * DefinePerformanceInterfaces hangs native functions on the interface prototypes and then stores
 * one PerformanceObject in window.performance; entries, observers and legacy objects point back to
 * it. New entries pass through QueueEntry, which copies them to matching observers and schedules
 * one delivery task, while four buffers answer the getEntries calls. RecordDOMTiming,
 * QueueNavigationEntry and ReportResourceTiming feed the same object from native code. Raw counter
 * readings are stored, and converted to milliseconds when read.
 */
#include "browser/scripting/scheduling/PerformanceBindings.h"

#include "browser/Page.h"
#include "browser/net/ResourceTiming.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/window/NavigatorBindings.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/messaging/StructuredClone.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "core/Format.h"
#include "core/Platform.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/DateBuiltins.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace performance_impl
    {
        namespace
        {
            // These numbers select prototype objects through InterfacePrototype and
            // CurrentInterfacePrototype. DefinePerformanceInterfaces attaches the members to the
            // prototype found under a number, and the code that creates instances uses the same
            // number, so the two uses have to agree or an instance would come without its members.
            constexpr uint32_t PerformanceInterface = 65;
            constexpr uint32_t PerformanceEntryInterface = 66;
            constexpr uint32_t PerformanceMarkInterface = 67;
            constexpr uint32_t PerformanceMeasureInterface = 68;
            constexpr uint32_t PerformanceResourceTimingInterface = 69;
            constexpr uint32_t PerformanceNavigationTimingInterface = 70;
            constexpr uint32_t PerformanceObserverInterface = 71;
            constexpr uint32_t PerformanceObserverEntryListInterface = 72;
            constexpr uint32_t PerformanceTimingInterface = 73;
            constexpr uint32_t PerformanceNavigationInterface = 74;
            // The event-target kind of the Performance object, so that listeners can be added to it.
            constexpr uint8_t PerformanceTargetKind = 30;
            // Getters are enumerable and configurable, so page script can list and redefine them.
            // There is no Writable here because assignment to an accessor depends on its setter,
            // which is null for everything DefineGetter defines.
            constexpr uint8_t AccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // Used by SetData for the keys of toJSON results, which therefore behave like
            // properties of an ordinary object literal.
            constexpr uint8_t DataAttributes = javascript::PropertyAttribute::Writable |
                                               javascript::PropertyAttribute::Enumerable |
                                               javascript::PropertyAttribute::Configurable;
            // A class tag is recognised by its address, not by its value: each object stores the
            // address of its class's tag as its extension, and the unwrap helpers compare that
            // pointer before they cast. Two classes must not share one tag, or a receiver of the
            // wrong class would pass the check.
            const uint8_t EntryClassTag = 0;
            const uint8_t ObserverClassTag = 0;
            const uint8_t EntryListClassTag = 0;
            // The resource buffer's limit until setResourceTimingBufferSize changes it.
            constexpr uint64_t DefaultResourceLimit = 250;

            // The number of a kind is used in four ways: as index into PerformanceObject::buffers,
            // as bit position in an observer's mask, and as index into the two name tables below.
            // Reordering the enumerators means reordering both tables, and it also changes the
            // order in which entries with equal start times are listed.
            enum EntryKind : uint8_t
            {
                Mark = 0,
                Measure = 1,
                Navigation = 2,
                Resource = 3,
                EntryKindCount = 4,
            };
            // These are the entryType strings, used in both directions: reported by entryType and
            // toJSON, and matched by KindOfName and EntryFilter. The same four strings make up
            // supportedEntryTypes.
            const char* const EntryKindNames[EntryKindCount] = {"mark", "measure", "navigation", "resource"};
            const char* const EntryClassNames[EntryKindCount] = {"PerformanceMark", "PerformanceMeasure",
                                                                 "PerformanceNavigationTiming",
                                                                 "PerformanceResourceTiming"};

            // The PerformanceTiming attribute names, in their order.
            const char* const TimingAttributes[21] = {
                "navigationStart",   "unloadEventStart",      "unloadEventEnd",   "redirectStart",
                "redirectEnd",       "fetchStart",            "domainLookupStart", "domainLookupEnd",
                "connectStart",      "connectEnd",            "secureConnectionStart", "requestStart",
                "responseStart",     "responseEnd",           "domLoading",       "domInteractive",
                "domContentLoadedEventStart", "domContentLoadedEventEnd", "domComplete", "loadEventStart",
                "loadEventEnd"};

            // Gives the index that TimingValue and LegacyValue understand, or -1 for a name
            // outside the table. Index 0, navigationStart, is a valid hit, so callers test for >=
            // 0 or treat 0 apart. "fetchStart", for instance, gives 5. The comparison is exact,
            // including case.
            int FindTimingAttribute(core::StringView name) noexcept
            {
                for (int i = 0; i < 21; ++i)
                    if (name == core::StringView(TimingAttributes[i]))
                        return i;
                return -1;
            }

            // Empties the list one release at a time, so that a release that runs script-visible clean-up
            // never sees a half-destroyed list.
            template <class Item>
            void ReleaseAll(core::Array<Item>& list) noexcept
            {
                while (!list.IsEmpty())
                {
                    // The item is moved out before its slot is removed and dies at the end of the
                    // loop body, when the list is already one shorter. Releasing it in place would
                    // let clean-up code reach a slot whose item is being destroyed.
                    Item doomed(static_cast<Item&&>(list[list.Count() - 1]));
                    list.RemoveAt(list.Count() - 1);
                }
            }

            // The object behind window.performance. It is an event target, so that
            // resourcetimingbufferfull can be dispatched to it, and it owns the state the rest of
            // the code shares: the entry buffers, the observer registrations and the recorded
            // timings.
            class PerformanceObject final : public EventTargetObject
            {
            public:
                PerformanceObject(javascript::Runtime* runtime, javascript::Object* prototype, javascript::Realm* realm)
                    : EventTargetObject(runtime, prototype, realm, PerformanceTargetKind)
                {
                }

                // Each reference to another cell has to be visited here. Entries, observers and
                // the legacy objects hold this object in turn, so they form cycles with it that
                // the collector can see only through these visits. A new field that holds a cell
                // needs a visit here and a release in Clear.
                void Trace(javascript::Visitor& visitor) override
                {
                    EventTargetObject::Trace(visitor);
                    for (const core::Array<javascript::Value>& buffer : buffers)
                        for (const javascript::Value& entry : buffer)
                            if (entry.IsObject())
                                visitor.VisitCell(entry.AsCell());
                    if (supportedEntryTypes.IsObject())
                        visitor.VisitCell(supportedEntryTypes.AsCell());
                    for (const javascript::Value& object : legacy)
                        if (object.IsObject())
                            visitor.VisitCell(object.AsCell());
                    // No IsObject test is needed for this list or for the registrations:
                    // AddResourceEntry stores entry objects here, and FindOrAddRegistration stores
                    // observer objects there.
                    for (const javascript::Value& entry : secondary)
                        visitor.VisitCell(entry.AsCell());
                    for (const Registration& registration : registrations)
                        visitor.VisitCell(registration.observer.AsCell());
                }

                // Breaks the cycles that Trace reports. The lists are emptied through ReleaseAll
                // rather than destroyed in one go, so they stay consistent while each element is
                // released.
                void Clear() noexcept override
                {
                    EventTargetObject::Clear();
                    supportedEntryTypes = javascript::Value();
                    legacy[0] = javascript::Value();
                    legacy[1] = javascript::Value();
                    for (core::Array<javascript::Value>& buffer : buffers)
                        ReleaseAll(buffer);
                    ReleaseAll(secondary);
                    ReleaseAll(registrations);
                }

                core::StringView ClassName() override { return "Performance"; }

                // An observer and the entry kinds it takes, bit n for kind n.
                struct Registration
                {
                    // Held as a Value, so a registered observer keeps receiving entries even if
                    // the page has dropped its own reference; disconnect() takes the registration
                    // away.
                    javascript::Value observer;
                    // With Mark = 0 and Resource = 3, an observer of both has the mask 1 | 8 = 9.
                    // QueueEntry tests one bit of it for each new entry.
                    uint32_t mask = 0;
                };

                // The counter reading that counts as time zero, copied from window.timeOrigin.
                // Times reported to script are distances from it, except for the legacy timing
                // values, which add timeOrigin.
                uint64_t origin = 0;
                // The same moment as origin, but in wall-clock milliseconds since the Unix epoch
                // and with a fraction. The two must describe one instant: LegacyValue adds a
                // distance measured from origin to this number.
                double timeOrigin = 0;
                // The window record the object was made for.
                uint64_t windowId = 0;
                // One list per EntryKind, each in the order of insertion, which need not be the
                // order of startTime because a mark may be given its own start time. The queries
                // sort a copy. The navigation list gets its single entry when the object is made
                // for a window, and stays empty for a worker.
                core::Array<javascript::Value> buffers[EntryKindCount];
                // Bounds the resource buffer only; marks and measures are kept without a limit.
                // Lowering it below the present count removes nothing, but new resource entries
                // then go the way of a full buffer.
                uint64_t resourceLimit = DefaultResourceLimit;
                // Resource entries waiting for room while a buffer-full event is pending.
                core::Array<javascript::Value> secondary;
                // Set when AddResourceEntry queues the buffer-full task and reset at the end of
                // FireBufferFullEvent. While it is set, new resource entries go to the secondary
                // list even if the buffer has room again, which keeps them behind the entries that
                // already wait.
                bool bufferFullPending = false;
                // Holds at most one registration per observer, since additions go through
                // FindOrAddRegistration. The order is that of the first registration, and it is
                // also the order in which DeliverObservations calls the observers.
                core::Array<Registration> registrations;
                // Merges deliveries: while a task is waiting, further entries only fill the
                // observers' buffers and no second task is queued.
                bool observerTaskQueued = false;
                // PerformanceObserver.supportedEntryTypes, made on first read.
                javascript::Value supportedEntryTypes;
                // The page's navigation record and the six DOM timings, counter readings (0: not recorded).
                uint64_t record[16] = {};
                // From here to contentType the fields are copies of the page's navigation record.
                // They are filled once by NewPerformanceObject for a window that has a page, and
                // keep these defaults in a worker.
                core::String nextHopProtocol;
                uint32_t responseStatus = 0;
                uint64_t encodedBodySize = 0;
                uint64_t decodedBodySize = 0;
                uint64_t transferSize = 0;
                core::String contentType;
                // Slots 0 to 5 stand for domInteractive, domContentLoadedEventStart,
                // domContentLoadedEventEnd, domComplete, loadEventStart and loadEventEnd, the
                // attribute indices 15 to 20. RecordDOMTiming fills each slot once. Slot 5 also
                // gives the duration of the navigation entry.
                uint64_t domTimings[6] = {};
                // performance.timing and performance.navigation, made on first read.
                javascript::Value legacy[2];
            };

            // One class serves all four entry kinds; kind tells them apart, and the prototype
            // passed in decides which members script sees. Because the tag is shared too, a getter
            // that is valid for some kinds only has to test kind after unwrapping.
            class EntryObject final : public javascript::Object
            {
            public:
                EntryObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    // The cast only satisfies the parameter type; nothing here writes through the
                    // pointer, whose address alone identifies the class.
                    SetExtension(const_cast<uint8_t*>(&EntryClassTag));
                }

                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    if (detail.IsObject())
                        visitor.VisitCell(detail.AsCell());
                    if (performance.IsObject())
                        visitor.VisitCell(performance.AsCell());
                    if (serverTiming.IsObject())
                        visitor.VisitCell(serverTiming.AsCell());
                }

                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    detail = javascript::Value();
                    performance = javascript::Value();
                    serverTiming = javascript::Value();
                    record.Reset();
                }

                core::StringView ClassName() override { return EntryClassNames[kind]; }

                // NewEntry sets the real kind right after construction. Until then an entry counts
                // as a mark.
                uint8_t kind = Mark;
                javascript::Value name;
                // Milliseconds from the time origin. A mark may name any finite, non-negative time
                // here, so it can lie in the future.
                double startTime = 0;
                // Stored once at creation. For a navigation entry it stays 0, and the getters
                // compute the value from the recorded load end instead, since the entry exists
                // long before the load is over.
                double duration = 0;
                javascript::Value detail = javascript::Value::Null();
                // The timeline the entry belongs to. Navigation and resource getters need its
                // origin to turn counter readings into milliseconds, and they have a fallback for
                // the case that it is no longer set.
                javascript::Value performance;
                // serverTiming's frozen empty array, made on first read.
                javascript::Value serverTiming;
                // A resource entry's copy of its fetch's record.
                core::Ptr<ResourceTiming> record;
            };

            // performance.timing (kind 0) and performance.navigation (kind 1); each kind's tag is its class tag.
            const uint8_t LegacyClassTags[2] = {0, 0};

            // Holds no timing values itself: its getters read through the back reference on each
            // access, so an object fetched early shows milestones recorded later.
            class LegacyObject final : public javascript::Object
            {
            public:
                LegacyObject(javascript::Runtime* runtime, javascript::Object* prototype, uint8_t kind)
                    : javascript::Object(runtime, prototype), kind(kind)
                {
                    SetKind(javascript::ObjectKind::Host);
                    // The address of the array element is the tag, so the two kinds have different
                    // tags although both elements hold the same value. A PerformanceTiming getter
                    // called on a PerformanceNavigation object is therefore refused.
                    SetExtension(const_cast<uint8_t*>(&LegacyClassTags[kind]));
                }

                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    if (performance.IsObject())
                        visitor.VisitCell(performance.AsCell());
                }

                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    performance = javascript::Value();
                }

                core::StringView ClassName() override { return kind == 0 ? "PerformanceTiming" : "PerformanceNavigation"; }

                uint8_t kind;
                javascript::Value performance;
            };

            PerformanceObject* AsPerformance(const javascript::Value& value) noexcept;

            // The counter reading behind PerformanceTiming attribute n (0: not recorded).
            uint64_t TimingValue(const PerformanceObject* p, int n) noexcept
            {
                // n is an index into TimingAttributes. For n from 5 to 13 the record slot has the
                // same number as the attribute, while slots 0, 2, 3 and 4 hold the navigation
                // type, the redirect start, the redirect end and the redirect count.
                const uint64_t* r = p->record;
                // A phase that was not recorded takes the time of the phase before it, so the
                // sequence has no holes. With slot 5 at 500 and slots 6 to 9 at 0, connectEnd asks
                // for 8, 7, 6 and then 5, and gives 500. Each step goes to a lower index and index
                // 5 falls back to the origin, so the recursion ends.
                const auto orElse = [](uint64_t value, uint64_t fallback) { return value != 0 ? value : fallback; };
                switch (n)
                {
                case 0:
                    return p->origin;
                case 1:
                case 2:
                    // The unload times are reported as not recorded, whatever the record holds.
                    return 0;
                case 3:
                    // Redirect times are given only when the redirect count in slot 4 is not zero;
                    // a start time without a counted redirect stays hidden. The same holds for the
                    // redirect end below.
                    return r[4] != 0 ? r[2] : 0;
                case 4:
                    return r[4] != 0 ? r[3] : 0;
                case 5:
                    return orElse(r[5], p->origin);
                case 10:
                    // No fallback here: a 0 for secureConnectionStart has a meaning of its own,
                    // that no secure connection was recorded, and must not be replaced by a
                    // connect time.
                    return r[10];
                case 6:
                case 7:
                case 8:
                case 9:
                    return orElse(r[n], TimingValue(p, n - 1));
                case 11:
                    // Falls back to connectEnd (9) and skips 10, because secureConnectionStart may
                    // rightly be 0 and would break the chain.
                    return orElse(r[11], TimingValue(p, 9));
                case 12:
                    return orElse(r[12], TimingValue(p, 11));
                case 13:
                    return orElse(r[13], TimingValue(p, 12));
                case 14:
                    // domLoading has no slot of its own and is reported as the moment the response
                    // ended.
                    return TimingValue(p, 13);
                default:
                    // The six DOM milestones have no fallback: until RecordDOMTiming has run for
                    // one, it reads as 0. An index outside the table gives 0 as well.
                    return n >= 15 && n <= 20 ? p->domTimings[n - 15] : 0;
                }
            }

            // Whole milliseconds since the Unix epoch, 0 when not recorded.
            double LegacyValue(const PerformanceObject* p, int n) noexcept
            {
                const uint64_t c = TimingValue(p, n);
                // The 0 test comes first, because an unrecorded reading must stay 0 and not turn
                // into an epoch time. For a recorded one, the distance from the origin is added
                // before rounding down: with timeOrigin 1000.4 and a reading 52.7 ms later, the
                // sum 1053.1 gives 1053.
                return c == 0 ? 0 : std::floor(CoarseMillisecondsBetween(p->origin, c) + p->timeOrigin);
            }

            // Turns any script value into the timeline object or null, without throwing. Values
            // that are not objects, cells of another kind and event targets of another kind all
            // give null, so callers may pass an empty Value.
            PerformanceObject* AsPerformance(const javascript::Value& value) noexcept
            {
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                    return nullptr;
                // The event-target test has to come before the cast, since targetKind exists only
                // on an EventTargetObject.
                EventTargetObject* target = AsEventTargetObject(static_cast<javascript::Object*>(value.AsCell()));
                return target != nullptr && target->targetKind == PerformanceTargetKind ? static_cast<PerformanceObject*>(target)
                                                                                        : nullptr;
            }

            // Gives null for anything that is not an entry. Code that walks the buffers uses the
            // result unchecked, which rests on the rule that only values made by NewEntry are put
            // into them.
            EntryObject* AsEntry(const javascript::Value& value) noexcept
            {
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                    return nullptr;
                auto* object = static_cast<javascript::Object*>(value.AsCell());
                return object->Extension() == &EntryClassTag ? static_cast<EntryObject*>(object) : nullptr;
            }

            // Members can be called on a foreign receiver, for example with
            // performance.now.call({}), so each native function starts here. The throw leaves the
            // function, and the pointer returned is not null.
            PerformanceObject* UnwrapPerformance(const javascript::CallContext& context)
            {
                PerformanceObject* performance = AsPerformance(*context.thisValue);
                if (performance == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return performance;
            }

            EntryObject* UnwrapEntry(const javascript::CallContext& context)
            {
                EntryObject* entry = AsEntry(*context.thisValue);
                if (entry == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return entry;
            }

            // Takes the prototype from the runtime's current realm, whereas InterfacePrototype
            // takes it from a given window. Natives called by script use this one; native code
            // that already has a window uses the other.
            javascript::Object* WindowPrototype(javascript::Runtime* runtime, uint32_t id) noexcept
            {
                return CurrentInterfacePrototype(runtime, id);
            }

            // A counter reading in microseconds, without overflow, floored to a multiple of 100.
            int64_t FlooredMicroseconds(int64_t ticks) noexcept
            {
                const int64_t f = static_cast<int64_t>(core::Clock::Frequency);
                // Whole seconds and the remaining ticks are converted apart, because ticks *
                // 1000000 could overflow for a large counter. With a frequency of 10000000 and
                // 12345678 ticks, 1000000 + 234567 gives 1234567 microseconds, which the next
                // lines floor to 1234500.
                const int64_t us = (ticks / f) * 1000000 + ((ticks % f) * 1000000) / f;
                const int64_t remainder = us % 100;
                // The % operator truncates toward zero, so a negative value needs another step
                // down to be floored: for -150 the remainder is -50, and -150 + 50 - 100 gives
                // -200.
                return us - remainder - (remainder < 0 ? 100 : 0);
            }

            // The current time on this timeline in milliseconds, with the coarsening that
            // CoarseMillisecondsBetween applies. Marks and measures take their default times from
            // here too, so they can be compared with performance.now().
            double Now(const PerformanceObject* performance) noexcept
            {
                return CoarseMillisecondsBetween(performance->origin, core::Clock::Now());
            }

            // The object gets the Object.prototype of the current realm, so a toJSON result
            // belongs to the realm in which the native runs.
            javascript::Value NewPlainObject(javascript::Runtime* runtime)
            {
                return javascript::Value::FromCell(javascript::Object::New(
                    runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype)));
            }

            // The object must come from NewPlainObject or be another object cell, as it is cast
            // without a test. Defining the property rather than assigning it keeps setters on the
            // prototype from running.
            void SetData(const javascript::Value& object, core::StringView name, const javascript::Value& value)
            {
                static_cast<javascript::Object*>(object.AsCell())->DefineDataProperty(name, value, DataAttributes);
            }

            // The single place where entries are made. The name must be a string value, since
            // filters and mark look-up call AsString on it. A resource entry is not complete on
            // return: ReportResourceTiming attaches its record before anyone else sees it.
            javascript::Value NewEntry(javascript::Runtime* runtime, javascript::Object* prototype, uint8_t kind,
                                       const javascript::Value& name, double startTime, double duration,
                                       const javascript::Value& detail, PerformanceObject* performance)
            {
                EntryObject* entry = runtime->GetHeap().NewCell<EntryObject>(runtime, prototype);
                javascript::Value held = javascript::Value::FromCell(entry);
                entry->kind = kind;
                entry->name = name;
                entry->startTime = startTime;
                entry->duration = duration;
                entry->detail = detail;
                entry->performance = javascript::Value::FromCell(performance);
                return held;
            }

            // ---- Performance members

            void PerformanceNow(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(Now(UnwrapPerformance(*context)));
            }

            void PerformanceTimeOrigin(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(UnwrapPerformance(*context)->timeOrigin);
            }

            // Declared ahead of its definition because toJSON below uses both instances to put the
            // cached timing and navigation objects into its result.
            template <uint8_t Kind>
            void PerformanceLegacyGetter(javascript::Value* out, javascript::CallContext* context);

            void PerformanceToJSON(javascript::Value* out, javascript::CallContext* context)
            {
                PerformanceObject* performance = UnwrapPerformance(*context);
                // Called for its exception alone: it stops the call before any object is made when
                // there is no current window.
                CurrentWindowOrThrow(*context);
                const javascript::Value object = NewPlainObject(context->runtime);
                SetData(object, "timeOrigin", javascript::Value::Number(performance->timeOrigin));
                // Workers get neither key. In a window the legacy getters run with this call's
                // context, so the receiver already checked above is the one they read, and the
                // objects are the same ones that performance.timing and performance.navigation
                // return.
                if (!CurrentWindowOrThrow(*context).IsWorker())
                {
                    javascript::Value legacy;
                    PerformanceLegacyGetter<0>(&legacy, context);
                    SetData(object, "timing", legacy);
                    PerformanceLegacyGetter<1>(&legacy, context);
                    SetData(object, "navigation", legacy);
                }
                *out = object;
            }

            // Entries in order of startTime, ties in their given order: insertion-sorted runs of 32,
            // merged bottom-up, so that long mark lists sort in n log n.
            void SortEntriesByStartTime(core::Array<javascript::Value>& entries)
            {
                const uint64_t count = entries.Count();
                // Buffers mostly arrive in time order already; a stable sort leaves those as they are.
                uint64_t ordered = 1;
                // The comparison is <=, so entries with equal times count as ordered. If the walk
                // reaches the end, the list is left untouched and nothing is allocated.
                while (ordered < count && AsEntry(entries[ordered - 1])->startTime <= AsEntry(entries[ordered])->startTime)
                    ++ordered;
                if (ordered >= count)
                    return;
                // Runs of 32 are short enough for insertion sort and become the units of the
                // merge. With 100 entries the runs start at 0, 32, 64 and 96, the last one holding
                // 4 entries.
                constexpr uint64_t Run = 32;
                for (uint64_t begin = 0; begin < count; begin += Run)
                {
                    const uint64_t end = begin + Run < count ? begin + Run : count;
                    for (uint64_t i = begin + 1; i < end; ++i)
                    {
                        javascript::Value moving = entries[i];
                        const double time = AsEntry(moving)->startTime;
                        uint64_t j = i;
                        // Only entries that are strictly later move to the right, so an entry
                        // stops behind its equals and their order is kept.
                        while (j > begin && AsEntry(entries[j - 1])->startTime > time)
                        {
                            entries[j] = entries[j - 1];
                            --j;
                        }
                        entries[j] = moving;
                    }
                }
                if (count <= Run)
                    return;
                core::Array<javascript::Value> scratch;
                scratch.Resize(count);
                // The merged stretches double in each pass. For 100 entries, width 32 merges [0,
                // 64) and [64, 100), then width 64 merges the whole list, and width 128 ends the
                // loop.
                for (uint64_t width = Run; width < count; width *= 2)
                {
                    for (uint64_t left = 0; left < count; left += 2 * width)
                    {
                        // Both bounds are cut off at count. A last run without a partner gets
                        // middle == right == count, so the merge just copies it to the scratch
                        // list.
                        const uint64_t middle = left + width < count ? left + width : count;
                        const uint64_t right = middle + width < count ? middle + width : count;
                        uint64_t a = left, b = middle, out = left;
                        // The right-hand entry is taken only when it is strictly earlier; on a tie
                        // the left one goes first. Turning this into <= would make the sort
                        // unstable.
                        while (a < middle && b < right)
                            scratch[out++] = AsEntry(entries[b])->startTime < AsEntry(entries[a])->startTime ? entries[b++]
                                                                                                              : entries[a++];
                        while (a < middle)
                            scratch[out++] = entries[a++];
                        while (b < right)
                            scratch[out++] = entries[b++];
                    }
                    // Each pass ends with the result back in entries, so the next pass can read
                    // from there and the caller finds the sorted list in its own array.
                    for (uint64_t i = 0; i < count; ++i)
                        entries[i] = scratch[i];
                }
            }

            // A new Array of the calling realm holding the entries in their order.
            javascript::Value MakeEntryArray(javascript::Runtime* runtime, const core::Array<javascript::Value>& entries)
            {
                const javascript::CellRef array = runtime->NewArray();
                auto* object = array.As<javascript::ArrayObject>();
                // The bulk append is tried first; when it reports failure, the elements are
                // defined one by one. The result is a new array on every call, so a page that
                // changes it does not touch the buffers.
                if (!object->TryAppend(entries.Data(), entries.Count()))
                    for (uint64_t i = 0; i < entries.Count(); ++i)
                        object->DefineIndex(static_cast<uint32_t>(i), entries[i]);
                return javascript::Value::FromCell(object);
            }

            // A filter of entry queries: by name and by kind name, each optional.
            struct EntryFilter
            {
                // A null reference means that names are not filtered. The empty string is a real
                // filter, which keeps only entries with an empty name.
                javascript::StringRef name;
                // A flag apart from the text, so that an empty type string still counts as a
                // filter; it matches no kind and keeps nothing.
                bool byType = false;
                core::String type;

                bool Keeps(const javascript::Value& value) const
                {
                    EntryObject* entry = AsEntry(value);
                    // The requested type is compared with the kind's name as text, so an unknown
                    // type needs no handling of its own: it equals none of the four names, and the
                    // result is an empty array.
                    if (byType && type.View() != core::StringView(EntryKindNames[entry->kind]))
                        return false;
                    return name.Get() == nullptr || entry->name.AsString()->Equals(*name.Get());
                }
            };

            // The filtered, sorted entries of a list, as a new Array.
            javascript::Value FilteredEntryArray(javascript::Runtime* runtime, const core::Array<javascript::Value>& list,
                                                 const EntryFilter& filter)
            {
                // Works on a copy, so the sort leaves the order of the source list alone. That
                // order matters elsewhere: Resolve searches the mark buffer from its newest
                // insertion.
                core::Array<javascript::Value> kept;
                for (const javascript::Value& entry : list)
                    if (filter.Keeps(entry))
                        kept.PushBack(entry);
                SortEntriesByStartTime(kept);
                return MakeEntryArray(runtime, kept);
            }

            // The filter of getEntriesByType (byName false) or getEntriesByName from the arguments,
            // after the argument-count check.
            EntryFilter ReadEntryFilter(javascript::CallContext* context, bool byName, core::StringView method,
                                        core::StringView interfaceName)
            {
                javascript::Runtime* runtime = context->runtime;
                if (context->count == 0)
                    runtime->ThrowTypeError(core::FormatToString(
                                                "Failed to execute '{0}' on '{1}': {2} {3} required, but only {4} present.",
                                                method, interfaceName, 1, "argument", context->count)
                                                .View());
                EntryFilter filter;
                // For getEntriesByType the first argument is the type; for getEntriesByName it is
                // the name, and the type moves to the second place.
                const javascript::Value* typeArgument = context->Argument(0);
                if (byName)
                {
                    filter.name = javascript::ToString(runtime, *context->Argument(0));
                    typeArgument = context->Argument(1);
                }
                // The type is optional for getEntriesByName only. getEntriesByType(undefined)
                // converts the value to the text "undefined" and so finds nothing, while
                // getEntriesByName("a", undefined) looks through all kinds.
                if (!byName || !typeArgument->IsUndefined())
                {
                    filter.byType = true;
                    filter.type = javascript::ToString(runtime, *typeArgument)->ToUtf8();
                }
                return filter;
            }

            // The index returned is the EntryKind itself, ready for a mask or a buffer; "measure"
            // gives 1, for example. Unknown types give -1, which callers must test before they
            // shift by it.
            int KindOfName(core::StringView type) noexcept
            {
                for (int i = 0; i < EntryKindCount; ++i)
                    if (type == core::StringView(EntryKindNames[i]))
                        return i;
                return -1;
            }

            // The entries of the buffers in the order mark, measure, navigation, resource.
            core::Array<javascript::Value> AllBufferedEntries(const PerformanceObject* performance)
            {
                // Returns a copy that no longer depends on the buffers. Resource entries still
                // waiting in the secondary list are left out, so they are not visible to queries
                // until they have moved into the buffer.
                core::Array<javascript::Value> entries;
                for (const core::Array<javascript::Value>& buffer : performance->buffers)
                    for (const javascript::Value& item : buffer)
                        entries.PushBack(item);
                return entries;
            }

            void PerformanceGetEntries(javascript::Value* out, javascript::CallContext* context)
            {
                PerformanceObject* performance = UnwrapPerformance(*context);
                *out = FilteredEntryArray(context->runtime, AllBufferedEntries(performance), EntryFilter());
            }

            void PerformanceGetEntriesByType(javascript::Value* out, javascript::CallContext* context)
            {
                PerformanceObject* performance = UnwrapPerformance(*context);
                // The arguments are converted before the entries are collected. The conversion can
                // run script, and marks added by that script are then part of the answer.
                const EntryFilter filter = ReadEntryFilter(context, false, "getEntriesByType", "Performance");
                *out = FilteredEntryArray(context->runtime, AllBufferedEntries(performance), filter);
            }

            void PerformanceGetEntriesByName(javascript::Value* out, javascript::CallContext* context)
            {
                PerformanceObject* performance = UnwrapPerformance(*context);
                const EntryFilter filter = ReadEntryFilter(context, true, "getEntriesByName", "Performance");
                *out = FilteredEntryArray(context->runtime, AllBufferedEntries(performance), filter);
            }

            // ---- queuing entries and observers

            void QueueObserverTask(ScriptEngine& engine, PerformanceObject* performance);

            // Offers the entry to the observers of its kind and keeps a mark or measure in its buffer.
            void QueueEntry(ScriptEngine& engine, PerformanceObject* performance, const javascript::Value& entry);

            // Separate from QueueEntry because the resource buffer has a limit and an overflow
            // list, while observers receive a resource entry whether or not there is room for it.
            void AddResourceEntry(ScriptEngine& engine, PerformanceObject* performance, const javascript::Value& entry);

            // ---- user timing

            [[noreturn]] void ThrowNotFinite(javascript::Runtime* runtime, core::StringView member)
            {
                runtime->ThrowTypeError(core::FormatToString("The '{0}' member is not a finite number.", member).View());
            }

            // Undefined and null both become null, so an entry without detail reads as null. Other
            // values are cloned: later changes to the page's object do not show in the entry.
            // Cloning can throw for values that cannot be cloned, and the callers do it before an
            // entry exists.
            javascript::Value CloneDetail(const javascript::CallContext& context, const javascript::Value& detail)
            {
                if (detail.IsNullish())
                    return javascript::Value::Null();
                return CloneValue(ScriptEngineOf(context), context.runtime, detail);
            }

            // Shared by performance.mark and the PerformanceMark constructor, which pass their own
            // names for the messages. It only creates the entry; putting it on the timeline is
            // left to the caller. All conversions and checks come before the creation, so a call
            // that throws leaves no trace on the timeline.
            javascript::Value CreateMark(const javascript::CallContext& context, core::StringView method,
                                         core::StringView interfaceName, javascript::Object* prototype,
                                         PerformanceObject* performance)
            {
                javascript::Runtime* runtime = context.runtime;
                if (context.count == 0)
                    runtime->ThrowTypeError(core::FormatToString(
                                                "Failed to execute '{0}' on '{1}': {2} {3} required, but only {4} present.",
                                                method, interfaceName, 1, "argument", context.count)
                                                .View());
                // The conversion runs before the options are looked at and may run script or
                // throw, for instance for a Symbol.
                const javascript::Value name(javascript::ToString(runtime, *context.Argument(0)));
                const javascript::Value& options = *context.Argument(1);
                if (!options.IsNullish() && !options.IsObject())
                    runtime->ThrowTypeError("The provided value is not of type 'PerformanceMarkOptions'.");
                javascript::Value detail, startValue;
                if (options.IsObject())
                {
                    // The members are read in alphabetical order, detail before startTime, as Web
                    // IDL prescribes for dictionaries. Script can observe this order through
                    // getters.
                    detail = javascript::GetV(runtime, options, runtime->Intern("detail").Get());
                    startValue = javascript::GetV(runtime, options, runtime->Intern("startTime").Get());
                }
                double startTime = 0;
                // A flag and not a test of the value, because 0 is a valid explicit start time.
                const bool hasStart = !startValue.IsUndefined();
                if (hasStart)
                {
                    startTime = javascript::ToNumber(runtime, startValue);
                    if (!std::isfinite(startTime))
                        ThrowNotFinite(runtime, "startTime");
                }
                const core::String nameText = name.AsString()->ToUtf8();
                // Attribute names are reserved, since measure() resolves such a name to the
                // attribute and a mark called "loadEventEnd" could not be found. This check comes
                // before the one for negative times, which decides the exception when both apply.
                if (FindTimingAttribute(nameText.View()) >= 0)
                    ThrowDOMException(runtime, "SyntaxError",
                                      core::FormatToString("Failed to execute '{0}' on '{1}': '{2}' is part of the "
                                                           "PerformanceTiming interface, and cannot be used as a mark name.",
                                                           method, interfaceName, nameText)
                                          .View());
                if (hasStart && startTime < 0)
                    runtime->ThrowTypeError(core::FormatToString("Failed to execute '{0}' on '{1}': '{2}' cannot have a "
                                                                 "negative start time.",
                                                                 method, interfaceName, nameText)
                                                .View());
                // The clock is read after the options have been processed but before detail is
                // cloned, so the time spent on cloning a large object does not delay the mark.
                if (!hasStart)
                    startTime = Now(performance);
                const javascript::Value copy = CloneDetail(context, detail);
                return NewEntry(runtime, prototype, Mark, name, startTime, 0, copy, performance);
            }

            // Creates the mark and puts it on the timeline at once. The script receives the same
            // object that the buffer and the observers hold.
            void PerformanceMark(javascript::Value* out, javascript::CallContext* context)
            {
                PerformanceObject* performance = UnwrapPerformance(*context);
                *out = CreateMark(*context, "mark", "Performance", WindowPrototype(context->runtime, PerformanceMarkInterface),
                                  performance);
                QueueEntry(EngineOfRuntime(context->runtime), performance, *out);
            }

            // The time a mark name or a PerformanceTiming attribute stands for.
            double Resolve(javascript::Runtime* runtime, PerformanceObject* performance, const javascript::Value& name)
            {
                const core::String text = name.AsString()->ToUtf8();
                const int attribute = FindTimingAttribute(text.View());
                // navigationStart is the zero point of the timeline, so it resolves to 0 without a
                // look at the records.
                if (attribute == 0)
                    return 0;
                const double value = attribute > 0 ? LegacyValue(performance, attribute) : 0;
                // Both values are whole epoch milliseconds, so the difference is a whole number as
                // well. With 1000 for navigationStart and 1053 for the attribute, the result is
                // 53.
                if (attribute > 0 && value != 0)
                    return value - LegacyValue(performance, 0);
                // A value of 0 means that the milestone was not recorded. Measuring from it would
                // give a plausible but false number, so the call fails instead.
                if (attribute > 0)
                    ThrowDOMException(runtime, "InvalidAccessError",
                                      core::FormatToString("Failed to execute 'measure' on 'Performance': '{0}' is empty: "
                                                           "either the event hasn't happened yet, or it would provide "
                                                           "cross-origin timing information.",
                                                           text)
                                          .View());
                const core::Array<javascript::Value>& marks = performance->buffers[Mark];
                // Searched from the end, so with several marks of one name the one added last
                // wins, even if an earlier one has a later startTime.
                for (uint64_t i = marks.Count(); i > 0; --i)
                {
                    EntryObject* mark = AsEntry(marks[i - 1]);
                    if (mark->name.AsString()->Equals(*name.AsString()))
                        return mark->startTime;
                }
                ThrowDOMException(
                    runtime, "SyntaxError",
                    core::FormatToString("Failed to execute 'measure' on 'Performance': The mark '{0}' does not exist.", text)
                        .View());
            }

            // A measure option: absent, a time, or a mark name.
            struct TimeOption
            {
                // Tells a missing option from one whose time is 0.
                bool present = false;
                bool isName = false;
                // Finite when present and numeric. The sign is checked later, in ResolveOption, so
                // a negative time is reported only after the rules on combining options have been
                // applied.
                double time = 0;
                javascript::Value name;
            };

            // Only values that are already numbers count as times. Anything else is taken as a
            // mark name after conversion to a string, so "5" names a mark and does not mean five
            // milliseconds. Reading and resolving are kept apart so that all conversions are over
            // before any mark is looked up.
            TimeOption ReadTimeOption(javascript::Runtime* runtime, const javascript::Value& value, core::StringView member)
            {
                TimeOption option;
                if (value.IsUndefined())
                    return option;
                option.present = true;
                if (value.IsNumber())
                {
                    option.time = value.AsNumber();
                    if (!std::isfinite(option.time))
                        ThrowNotFinite(runtime, member);
                    return option;
                }
                option.isName = true;
                option.name = javascript::Value(javascript::ToString(runtime, value));
                return option;
            }

            // Gives a time on the timeline. It throws for an unknown mark, for an attribute not
            // recorded yet and for a negative number.
            double ResolveOption(javascript::Runtime* runtime, PerformanceObject* performance, const TimeOption& option)
            {
                if (option.isName)
                    return Resolve(runtime, performance, option.name);
                if (option.time < 0)
                    runtime->ThrowTypeError("Failed to execute 'measure' on 'Performance': A time cannot be negative.");
                return option.time;
            }

            // Runs in fixed stages: convert all arguments, check the combination of options, work
            // out the end and then the start, clone detail, create and queue the entry. The stages
            // decide which exception wins when several apply, and an exception in any of them
            // leaves no entry behind.
            void PerformanceMeasure(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                PerformanceObject* performance = UnwrapPerformance(*context);
                if (context->count == 0)
                    runtime->ThrowTypeError(
                        "Failed to execute 'measure' on 'Performance': 1 argument required, but only 0 present.");
                const javascript::Value name(javascript::ToString(runtime, *context->Argument(0)));
                const javascript::Value& second = *context->Argument(1);
                // null and undefined count as an empty dictionary, so the end-mark argument still
                // works with them: measure("a", undefined, "m") runs from 0 to the mark m.
                const bool isDictionary = second.IsNullish() || second.IsObject();
                javascript::Value startName;
                javascript::Value detail;
                bool hasDuration = false;
                double duration = 0;
                TimeOption start, end;
                if (!isDictionary)
                    startName = javascript::Value(javascript::ToString(runtime, second));
                else if (second.IsObject())
                {
                    // Members are read in alphabetical order: detail, duration, end, start. That
                    // is why end comes before start below, and getters on the options object see
                    // this order.
                    detail = javascript::GetV(runtime, second, runtime->Intern("detail").Get());
                    const javascript::Value durationValue = javascript::GetV(runtime, second, runtime->Intern("duration").Get());
                    if (!durationValue.IsUndefined())
                    {
                        hasDuration = true;
                        duration = javascript::ToNumber(runtime, durationValue);
                        if (!std::isfinite(duration))
                            ThrowNotFinite(runtime, "duration");
                    }
                    end = ReadTimeOption(runtime, javascript::GetV(runtime, second, runtime->Intern("end").Get()), "end");
                    start = ReadTimeOption(runtime, javascript::GetV(runtime, second, runtime->Intern("start").Get()), "start");
                }
                javascript::Value endMark;
                const bool hasEndMark = !context->Argument(2)->IsUndefined();
                if (hasEndMark)
                    endMark = javascript::Value(javascript::ToString(runtime, *context->Argument(2)));
                // An options object with none of the four members behaves like no object at all,
                // and the rules below do not apply. A detail of null counts as given, since only
                // undefined means absent.
                const bool nonEmpty = isDictionary && (start.present || end.present || hasDuration || !detail.IsUndefined());
                if (nonEmpty)
                {
                    if (hasEndMark)
                        runtime->ThrowTypeError("Failed to execute 'measure' on 'Performance': If a non-empty "
                                                "PerformanceMeasureOptions object was passed, |end_mark| must not be passed.");
                    // Two of start, end and duration fix the third. All three together could
                    // contradict each other and are refused.
                    if (start.present && hasDuration && end.present)
                        runtime->ThrowTypeError("Failed to execute 'measure' on 'Performance': If a non-empty "
                                                "PerformanceMeasureOptions object was passed, it must not have all of its "
                                                "'start', 'duration', and 'end' properties defined");
                    // A duration alone has no anchor, and a detail alone fails here as well:
                    // measure("a", {detail: 1}) throws.
                    if (!start.present && !end.present)
                        runtime->ThrowTypeError("Failed to execute 'measure' on 'Performance': If a non-empty "
                                                "PerformanceMeasureOptions object was passed, at least one of its 'start' or "
                                                "'end' properties must be present.");
                }
                // Run after the other option has been resolved, so an unknown mark is reported
                // before a negative duration.
                auto checkDuration = [&]() {
                    if (duration < 0)
                        runtime->ThrowTypeError("Failed to execute 'measure' on 'Performance': A time cannot be negative.");
                };
                // The end comes from the first source that applies: the third argument, the end
                // option, start plus duration, or the present moment. With {start: 10, duration:
                // 5} it is 15.
                double endTime;
                if (hasEndMark)
                    endTime = Resolve(runtime, performance, endMark);
                else if (end.present)
                    endTime = ResolveOption(runtime, performance, end);
                else if (start.present && hasDuration)
                {
                    const double from = ResolveOption(runtime, performance, start);
                    checkDuration();
                    endTime = from + duration;
                }
                else
                    endTime = Now(performance);
                // Mirrors the choice above, with 0, the time origin, as the last resort. With
                // {duration: 5, end: 20} the start is 15. Start and end are not compared, so an
                // end before the start gives a negative duration.
                double startTime;
                if (!startName.IsUndefined())
                    startTime = Resolve(runtime, performance, startName);
                else if (start.present)
                    startTime = ResolveOption(runtime, performance, start);
                else if (hasDuration && end.present)
                {
                    // The end option is resolved a second time instead of reusing endTime. Both
                    // calls give the same value, as no script runs between them that could change
                    // the marks.
                    const double to = ResolveOption(runtime, performance, end);
                    checkDuration();
                    startTime = to - duration;
                }
                else
                    startTime = 0;
                // Cloned last, since it can run getters and throw; by now the times are fixed and
                // are not affected by it.
                const javascript::Value copy =
                    detail.IsUndefined() ? javascript::Value::Null() : CloneDetail(*context, detail);
                *out = NewEntry(runtime, WindowPrototype(runtime, PerformanceMeasureInterface), Measure, name, startTime,
                                endTime - startTime, copy, performance);
                QueueEntry(EngineOfRuntime(context->runtime), performance, *out);
            }

            // Removes entries from the buffer only. Observers that have already received an entry
            // keep it, and so does script that holds it.
            void ClearBuffer(javascript::CallContext* context, uint8_t kind)
            {
                PerformanceObject* performance = UnwrapPerformance(*context);
                core::Array<javascript::Value>& buffer = performance->buffers[kind];
                // Only undefined means "clear everything"; null is converted to the name "null".
                if (context->Argument(0)->IsUndefined())
                {
                    buffer = core::Array<javascript::Value>();
                    return;
                }
                // Converted before the buffer is read, because the conversion may run script that
                // adds or clears entries. The reference taken above stays valid, since it names
                // the member array and not its contents.
                const javascript::StringRef name = javascript::ToString(context->runtime, *context->Argument(0));
                core::Array<javascript::Value> kept;
                for (const javascript::Value& entry : buffer)
                    if (!AsEntry(entry)->name.AsString()->Equals(*name.Get()))
                        kept.PushBack(entry);
                // The kept entries are collected in a new list that then replaces the old one,
                // which keeps their order and takes a single pass however many entries go.
                buffer = static_cast<core::Array<javascript::Value>&&>(kept);
            }

            void PerformanceClearMarks(javascript::Value*, javascript::CallContext* context)
            {
                ClearBuffer(context, Mark);
            }

            void PerformanceClearMeasures(javascript::Value*, javascript::CallContext* context)
            {
                ClearBuffer(context, Measure);
            }

            // ---- entry members

            void EntryName(javascript::Value* out, javascript::CallContext* context)
            {
                *out = UnwrapEntry(*context)->name;
            }

            void EntryType(javascript::Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, EntryKindNames[UnwrapEntry(*context)->kind]);
            }

            void EntryStartTime(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(UnwrapEntry(*context)->startTime);
            }

            void EntryDuration(javascript::Value* out, javascript::CallContext* context)
            {
                EntryObject* entry = UnwrapEntry(*context);
                double duration = entry->duration;
                // The stored duration of a navigation entry is 0, so the value is computed from
                // the load end on each read. It stays 0 until domTimings[5] is recorded, then
                // becomes the distance from the origin: a load that ends 840 ms after it gives
                // 840.
                if (entry->kind == Navigation)
                    if (PerformanceObject* performance = AsPerformance(entry->performance))
                        duration = performance->domTimings[5] == 0
                                       ? 0
                                       : CoarseMillisecondsBetween(performance->origin, performance->domTimings[5]);
                *out = javascript::Value::Number(duration);
            }

            // Serves entries whose prototype has no toJSON of its own, marks and measures.
            // Resource and navigation prototypes define richer versions that hide this one.
            void EntryToJSON(javascript::Value* out, javascript::CallContext* context)
            {
                EntryObject* entry = UnwrapEntry(*context);
                const javascript::Value object = NewPlainObject(context->runtime);
                SetData(object, "name", entry->name);
                SetData(object, "entryType", StringValue(context->runtime, EntryKindNames[entry->kind]));
                SetData(object, "startTime", javascript::Value::Number(entry->startTime));
                SetData(object, "duration", javascript::Value::Number(entry->duration));
                *out = object;
            }

            template <uint8_t Kind>
            void EntryDetail(javascript::Value* out, javascript::CallContext* context)
            {
                EntryObject* entry = UnwrapEntry(*context);
                // Marks and measures share the class tag, so unwrapping alone would accept either.
                // This test makes PerformanceMark's getter refuse a measure, and the other way
                // round.
                if (entry->kind != Kind)
                    context->runtime->ThrowTypeError("Illegal invocation");
                *out = entry->detail;
            }

            // Reads the window of the receiver and not that of the running script, so
            // otherWindow.performance gives the other window's timeline. The result is null when
            // the window has none.
            void PerformanceGetter(javascript::Value* out, javascript::CallContext* context)
            {
                ScriptWindow& window = WindowOfReceiver(*context);
                *out = window.performance ? javascript::Value::FromCell(window.performance.Get()) : javascript::Value::Null();
            }

            // The index must match the getter's interface: 0 for PerformanceTiming and 1 for
            // PerformanceNavigation. The cast at the end rests on the tag comparison.
            LegacyObject* UnwrapLegacy(const javascript::CallContext& context, uint8_t kind)
            {
                const javascript::Value& value = *context.thisValue;
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object ||
                    static_cast<javascript::Object*>(value.AsCell())->Extension() != &LegacyClassTags[kind])
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<LegacyObject*>(value.AsCell());
            }

            // Null once the legacy object has been cleared; the getters then report 0.
            PerformanceObject* PerformanceOfLegacy(LegacyObject* legacy) noexcept
            {
                return AsPerformance(legacy->performance);
            }

            template <uint8_t Kind>
            void PerformanceLegacyGetter(javascript::Value* out, javascript::CallContext* context)
            {
                PerformanceObject* performance = UnwrapPerformance(*context);
                // Made on first use and then cached, so that performance.timing ===
                // performance.timing holds. The legacy object points back to the timeline, a cycle
                // that both Trace methods report.
                if (!performance->legacy[Kind].IsObject())
                {
                    LegacyObject* legacy = context->runtime->GetHeap().NewCell<LegacyObject>(
                        context->runtime,
                        WindowPrototype(context->runtime, Kind == 0 ? PerformanceTimingInterface : PerformanceNavigationInterface),
                        Kind);
                    performance->legacy[Kind] = javascript::Value::FromCell(legacy);
                    legacy->performance = javascript::Value::FromCell(performance);
                }
                *out = performance->legacy[Kind];
            }

            void TimingAttribute(javascript::Value* out, javascript::CallContext* context)
            {
                PerformanceObject* performance = PerformanceOfLegacy(UnwrapLegacy(*context, 0));
                // One native serves all 21 attributes. The index was stored in the accessor's data
                // pointer when it was defined, and is not a real address.
                const int index = static_cast<int>(reinterpret_cast<uintptr_t>(context->data));
                *out = javascript::Value::Number(performance != nullptr ? LegacyValue(performance, index) : 0);
            }

            void TimingToJSON(javascript::Value* out, javascript::CallContext* context)
            {
                PerformanceObject* performance = PerformanceOfLegacy(UnwrapLegacy(*context, 0));
                const javascript::Value object = NewPlainObject(context->runtime);
                // Runs over the same table that defined the getters, so the result has the same
                // keys in the same order and the same values as single reads.
                for (int i = 0; i < 21; ++i)
                    SetData(object, TimingAttributes[i],
                            javascript::Value::Number(performance != nullptr ? LegacyValue(performance, i) : 0));
                *out = object;
            }

            void NavigationType(javascript::Value* out, javascript::CallContext* context)
            {
                // Slot 0 of the navigation record holds the type as a number, matching the TYPE_
                // constants set on the interface: 0 navigate, 1 reload, 2 back or forward.
                // NavigationTypeName gives the newer interface the same slot as a string.
                PerformanceObject* performance = PerformanceOfLegacy(UnwrapLegacy(*context, 1));
                *out = javascript::Value::Number(performance != nullptr ? static_cast<double>(performance->record[0]) : 0);
            }

            void NavigationRedirectCount(javascript::Value* out, javascript::CallContext* context)
            {
                // The same slot also decides in TimingValue whether redirect times are shown, so a
                // count of 0 goes together with redirect times of 0.
                PerformanceObject* performance = PerformanceOfLegacy(UnwrapLegacy(*context, 1));
                *out = javascript::Value::Number(performance != nullptr ? static_cast<double>(performance->record[4]) : 0);
            }

            void NavigationToJSON(javascript::Value* out, javascript::CallContext* context)
            {
                PerformanceObject* performance = PerformanceOfLegacy(UnwrapLegacy(*context, 1));
                const javascript::Value object = NewPlainObject(context->runtime);
                SetData(object, "type", javascript::Value::Number(performance != nullptr ? static_cast<double>(performance->record[0]) : 0));
                SetData(object, "redirectCount",
                        javascript::Value::Number(performance != nullptr ? static_cast<double>(performance->record[4]) : 0));
                *out = object;
            }

            // ---- resource and navigation timing attributes

            // A resource or navigation entry, else TypeError "Illegal invocation".
            EntryObject* UnwrapTimingEntry(const javascript::CallContext& context)
            {
                EntryObject* entry = UnwrapEntry(context);
                // Both kinds are accepted because PerformanceNavigationTiming inherits from
                // PerformanceResourceTiming, and the getters on the resource prototype have to
                // work for navigation entries too.
                if (entry->kind != Resource && entry->kind != Navigation)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return entry;
            }

            // Milliseconds from the time origin to a counter reading, 0 for an unrecorded one.
            double SinceOrigin(const PerformanceObject* performance, uint64_t counter) noexcept
            {
                // 0 must be tested before the subtraction: it marks an unrecorded reading, and its
                // distance from the origin would be a meaningless number.
                return counter == 0 ? 0 : CoarseMillisecondsBetween(performance->origin, counter);
            }

            // The navigation value of PerformanceTiming index n.
            double NavigationValue(const PerformanceObject* performance, int n) noexcept
            {
                // Uses the same fallbacks as performance.timing but gives fractional milliseconds
                // from the origin, not whole epoch milliseconds.
                return SinceOrigin(performance, TimingValue(performance, n));
            }

            // PerformanceResourceTiming's attributes in definition order.
            enum ResourceAttribute : uint8_t
            {
                // The value is the index into ResourceAttributeNames and also the number carried
                // in each getter's data pointer. Enumerators and names must therefore be added in
                // the same place in both lists. The order is that of the keys in toJSON.
                InitiatorType,
                DeliveryType,
                NextHopProtocol,
                WorkerStart,
                RedirectStart,
                RedirectEnd,
                FetchStart,
                DomainLookupStart,
                DomainLookupEnd,
                ConnectStart,
                ConnectEnd,
                SecureConnectionStart,
                RequestStart,
                FinalResponseHeadersStart,
                FirstInterimResponseStart,
                ResponseStart,
                ResponseEnd,
                TransferSize,
                EncodedBodySize,
                DecodedBodySize,
                ResponseStatus,
                RenderBlockingStatus,
                ContentType,
                ContentEncoding,
                ServerTiming,
                ResourceAttributeCount,
            };
            // The size is given by ResourceAttributeCount, so a name too many does not compile,
            // but a missing one would leave a null pointer at the end of the table.
            const char* const ResourceAttributeNames[ResourceAttributeCount] = {
                "initiatorType",     "deliveryType",          "nextHopProtocol",
                "workerStart",       "redirectStart",         "redirectEnd",
                "fetchStart",        "domainLookupStart",     "domainLookupEnd",
                "connectStart",      "connectEnd",            "secureConnectionStart",
                "requestStart",      "finalResponseHeadersStart", "firstInterimResponseStart",
                "responseStart",     "responseEnd",           "transferSize",
                "encodedBodySize",   "decodedBodySize",       "responseStatus",
                "renderBlockingStatus", "contentType",        "contentEncoding",
                "serverTiming"};

            // Whether the URL is https:, on its bytes alone.
            bool IsHttpsName(core::StringView name) noexcept
            {
                return name.Length() >= 6 && (name[4] == 's' || name[4] == 'S') && name[5] == ':';
            }

            // The PerformanceTiming index a navigation entry reads for a counter attribute (-1: none).
            int NavigationIndexOf(uint8_t attribute) noexcept
            {
                // Translates between two numberings: attribute DomainLookupStart, for instance,
                // reads timing index 6. Attributes that are not times give -1, and
                // ResourceAttributeValue then handles them one by one.
                switch (attribute)
                {
                case RedirectStart:
                    return 3;
                case RedirectEnd:
                    return 4;
                case FetchStart:
                    return 5;
                case DomainLookupStart:
                    return 6;
                case DomainLookupEnd:
                    return 7;
                case ConnectStart:
                    return 8;
                case ConnectEnd:
                    return 9;
                case SecureConnectionStart:
                    return 10;
                case RequestStart:
                    return 11;
                // Both attributes read the same reading, since the record has a single slot for
                // the start of the response.
                case FinalResponseHeadersStart:
                case ResponseStart:
                    return 12;
                case ResponseEnd:
                    return 13;
                default:
                    return -1;
                }
            }

            javascript::Value ServerTimingOf(javascript::Runtime* runtime, EntryObject* entry)
            {
                // Cached on the entry, so repeated reads give the same array object and
                // comparisons by identity hold. The array is frozen, so script cannot alter the
                // cached copy.
                if (!entry->serverTiming.IsObject())
                    entry->serverTiming = MakeFrozenStringArray(runtime, core::Array<core::String>());
                return entry->serverTiming;
            }

            javascript::Value TextOrEmpty(javascript::Runtime* runtime, const core::String& text)
            {
                return text.IsEmpty() ? StringValue(runtime, "") : StringValue(runtime, text.View());
            }

            // The one source for single getters and for toJSON, so both agree. It has three
            // stages: values that are fixed for both kinds, then navigation entries, then resource
            // entries. A new attribute must be handled in the first stage or in both of the
            // others, or it ends in a default branch that returns the content type.
            javascript::Value ResourceAttributeValue(javascript::Runtime* runtime, EntryObject* entry, uint8_t attribute)
            {
                const PerformanceObject* performance = AsPerformance(entry->performance);
                const auto number = [](double value) { return javascript::Value::Number(value); };
                switch (attribute)
                {
                case DeliveryType:
                case ContentEncoding:
                    return StringValue(runtime, "");
                case WorkerStart:
                case FirstInterimResponseStart:
                    return number(0);
                case RenderBlockingStatus:
                    return StringValue(runtime, "non-blocking");
                case ServerTiming:
                    return ServerTimingOf(runtime, entry);
                default:
                    break;
                }
                if (entry->kind == Navigation)
                {
                    // Without a timeline there is nothing to read, yet each attribute keeps its
                    // type: strings stay strings and numbers become 0.
                    if (performance == nullptr)
                        return attribute == InitiatorType ? StringValue(runtime, "navigation")
                               : attribute == NextHopProtocol || attribute == ContentType ? StringValue(runtime, "")
                                                                                           : number(0);
                    // The time attributes are settled here by index. What remains for the switch
                    // below is text, sizes and the status.
                    const int index = NavigationIndexOf(attribute);
                    if (index >= 0)
                        return number(NavigationValue(performance, index));
                    switch (attribute)
                    {
                    case InitiatorType:
                        return StringValue(runtime, "navigation");
                    case NextHopProtocol:
                        return TextOrEmpty(runtime, performance->nextHopProtocol);
                    case TransferSize:
                        return number(static_cast<double>(performance->transferSize));
                    case EncodedBodySize:
                        return number(static_cast<double>(performance->encodedBodySize));
                    case DecodedBodySize:
                        return number(static_cast<double>(performance->decodedBodySize));
                    case ResponseStatus:
                        return number(performance->responseStatus);
                    // Only ContentType gets here: the fixed attributes returned in the first
                    // switch, the time attributes through their index, and the other cases above.
                    default:
                        return TextOrEmpty(runtime, performance->contentType);
                    }
                }
                // The kind is Resource from here on, and ReportResourceTiming attached the record
                // before the entry became reachable from script.
                const ResourceTiming& record = *entry->record;
                const double start = performance != nullptr ? SinceOrigin(performance, record.startTime) : 0;
                const double end = performance != nullptr ? SinceOrigin(performance, record.endTime) : 0;
                // Says whether the detailed phases may be shown. With a start at 10 and an end at
                // 25, an allowed fetch gives 10 for domainLookupStart and 25 for responseStart;
                // one that is not allowed gives 0 for both, while fetchStart stays 10 and
                // responseEnd 25.
                const bool allowed = record.timingAllowed;
                switch (attribute)
                {
                case InitiatorType:
                    return TextOrEmpty(runtime, record.initiatorType);
                case NextHopProtocol:
                    return StringValue(runtime, "");
                case RedirectStart:
                case RedirectEnd:
                    return number(0);
                case FetchStart:
                    return number(start);
                case DomainLookupStart:
                case DomainLookupEnd:
                case ConnectStart:
                case ConnectEnd:
                case RequestStart:
                    // The record has only a start and an end time, so each phase before the
                    // response reports the start of the fetch.
                    return number(allowed ? start : 0);
                case SecureConnectionStart:
                    // Needs both the permission and an https URL; for plain http it stays 0, which
                    // tells script that no secure connection was set up.
                    return number(allowed && IsHttpsName(record.name.View()) ? start : 0);
                case FinalResponseHeadersStart:
                case ResponseStart:
                    // For the same reason the start of the response is reported as its end, so
                    // responseEnd minus responseStart is 0 for a resource entry.
                    return number(allowed ? end : 0);
                case ResponseEnd:
                    return number(end);
                case TransferSize:
                    // A fixed 300 is added to the encoded body size, so a body of 1000 bytes gives
                    // 1300, and an empty one still gives 300. Without permission the value is 0.
                    return number(allowed ? static_cast<double>(record.encodedBodySize) + 300 : 0);
                case EncodedBodySize:
                    return number(static_cast<double>(record.encodedBodySize));
                case DecodedBodySize:
                    return number(static_cast<double>(record.decodedBodySize));
                case ResponseStatus:
                    return number(record.status);
                default:
                    return TextOrEmpty(runtime, record.contentType);
                }
            }

            void ResourceAttributeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The attribute number comes from the accessor's data pointer, set in
                // DefinePerformanceInterfaces, and is known to be below ResourceAttributeCount.
                EntryObject* entry = UnwrapTimingEntry(*context);
                *out = ResourceAttributeValue(context->runtime, entry,
                                              static_cast<uint8_t>(reinterpret_cast<uintptr_t>(context->data)));
            }

            // The four PerformanceEntry keys of toJSON.
            javascript::Value EntryJSONBase(javascript::Runtime* runtime, EntryObject* entry, double duration)
            {
                const javascript::Value object = NewPlainObject(runtime);
                SetData(object, "name", entry->name);
                SetData(object, "entryType", StringValue(runtime, EntryKindNames[entry->kind]));
                SetData(object, "startTime", javascript::Value::Number(entry->startTime));
                SetData(object, "duration", javascript::Value::Number(duration));
                return object;
            }

            void AddResourceJSON(javascript::Runtime* runtime, const javascript::Value& object, EntryObject* entry)
            {
                // Goes through all attributes with the function the getters use, so the object
                // shows what single reads would. Reading serverTiming here creates its cached
                // array if no one has asked for it yet.
                for (uint8_t i = 0; i < ResourceAttributeCount; ++i)
                    SetData(object, ResourceAttributeNames[i], ResourceAttributeValue(runtime, entry, i));
            }

            void ResourceToJSON(javascript::Value* out, javascript::CallContext* context)
            {
                EntryObject* entry = UnwrapTimingEntry(*context);
                // The base keys are defined first, so they come first in the JSON text, followed
                // by the resource attributes.
                const javascript::Value object = EntryJSONBase(context->runtime, entry, entry->duration);
                AddResourceJSON(context->runtime, object, entry);
                *out = object;
            }

            // ---- navigation entries

            double NavigationDuration(const EntryObject* entry) noexcept
            {
                const PerformanceObject* performance = AsPerformance(entry->performance);
                // Gives the value that the duration getter computes: 0 until the load end is
                // recorded or when the timeline is gone.
                return performance != nullptr ? SinceOrigin(performance, performance->domTimings[5]) : 0;
            }

            // Stricter than UnwrapTimingEntry: the members that only navigation entries have must
            // refuse a resource entry, although both have the same class.
            EntryObject* UnwrapNavigationEntry(const javascript::CallContext& context)
            {
                EntryObject* entry = UnwrapEntry(context);
                if (entry->kind != Navigation)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return entry;
            }

            // PerformanceNavigationTiming's own attributes, in definition order, with the index they read.
            struct NavigationAttribute
            {
                const char* name;
                // An index into TimingAttributes, so these getters take their values from
                // TimingValue. Indices 1 and 2 are the unload times, which it reports as 0.
                int index;
            };
            const NavigationAttribute NavigationTimingAttributes[] = {
                {"unloadEventStart", 1},  {"unloadEventEnd", 2},
                {"domInteractive", 15},   {"domContentLoadedEventStart", 16},
                {"domContentLoadedEventEnd", 17}, {"domComplete", 18},
                {"loadEventStart", 19},   {"loadEventEnd", 20},
            };

            void NavigationTimingGetter(javascript::Value* out, javascript::CallContext* context)
            {
                EntryObject* entry = UnwrapNavigationEntry(*context);
                const PerformanceObject* performance = AsPerformance(entry->performance);
                const int index = static_cast<int>(reinterpret_cast<uintptr_t>(context->data));
                *out = javascript::Value::Number(performance != nullptr ? NavigationValue(performance, index) : 0);
            }

            const char* NavigationTypeName(const PerformanceObject* performance) noexcept
            {
                // Type numbers other than 1 and 2 read as "navigate", and so does a missing
                // timeline.
                const uint64_t type = performance != nullptr ? performance->record[0] : 0;
                return type == 1 ? "reload" : type == 2 ? "back_forward" : "navigate";
            }

            void NavigationEntryType(javascript::Value* out, javascript::CallContext* context)
            {
                EntryObject* entry = UnwrapNavigationEntry(*context);
                *out = StringValue(context->runtime, NavigationTypeName(AsPerformance(entry->performance)));
            }

            double RedirectCountOf(const PerformanceObject* performance) noexcept
            {
                return performance != nullptr ? static_cast<double>(performance->record[4]) : 0;
            }

            void NavigationEntryRedirectCount(javascript::Value* out, javascript::CallContext* context)
            {
                EntryObject* entry = UnwrapNavigationEntry(*context);
                *out = javascript::Value::Number(RedirectCountOf(AsPerformance(entry->performance)));
            }

            // Backs attributes that are 0 for every navigation entry. The receiver is still
            // checked, so a call on another object throws as the other getters do.
            void NavigationEntryZero(javascript::Value* out, javascript::CallContext* context)
            {
                UnwrapNavigationEntry(*context);
                *out = javascript::Value::Number(0);
            }

            void NavigationEntryNull(javascript::Value* out, javascript::CallContext* context)
            {
                UnwrapNavigationEntry(*context);
                *out = javascript::Value::Null();
            }

            void NavigationEntryToJSON(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                EntryObject* entry = UnwrapNavigationEntry(*context);
                const PerformanceObject* performance = AsPerformance(entry->performance);
                // The computed duration is passed in, because the stored one stays 0 for
                // navigation entries. The keys then follow the inheritance: entry, resource, and
                // last the navigation's own.
                const javascript::Value object = EntryJSONBase(runtime, entry, NavigationDuration(entry));
                AddResourceJSON(runtime, object, entry);
                for (const NavigationAttribute& attribute : NavigationTimingAttributes)
                    SetData(object, attribute.name,
                            javascript::Value::Number(performance != nullptr ? NavigationValue(performance, attribute.index) : 0));
                SetData(object, "type", StringValue(runtime, NavigationTypeName(performance)));
                SetData(object, "redirectCount", javascript::Value::Number(RedirectCountOf(performance)));
                SetData(object, "criticalCHRestart", javascript::Value::Number(0));
                SetData(object, "notRestoredReasons", javascript::Value::Null());
                *out = object;
            }

            // ---- resource timing buffer

            void PerformanceClearResourceTimings(javascript::Value* out, javascript::CallContext* context)
            {
                // Empties the visible buffer only. Entries waiting in the secondary list stay
                // there and move up when the pending buffer-full task runs, so a clear in that
                // event's listener makes room for them.
                ReleaseAll(UnwrapPerformance(*context)->buffers[Resource]);
                *out = javascript::Value();
            }

            void PerformanceSetResourceTimingBufferSize(javascript::Value* out, javascript::CallContext* context)
            {
                PerformanceObject* performance = UnwrapPerformance(*context);
                if (context->count == 0)
                    context->runtime->ThrowTypeError("Failed to execute 'setResourceTimingBufferSize' on 'Performance': 1 "
                                                     "argument required, but only 0 present.");
                const double number = javascript::ToNumber(context->runtime, *context->Argument(0));
                // The conversion wraps to 32 bits as for an unsigned long: -1 becomes 4294967295,
                // and NaN becomes 0, which lets no further entry in. Entries already stored stay.
                performance->resourceLimit = static_cast<uint32_t>(javascript::ToUint32(number));
                *out = javascript::Value();
            }

            // Moves waiting entries into the buffer, giving the page a chance to make room first.
            // Say the buffer is full at 250 and 3 entries wait: if the listener clears the buffer
            // or raises the limit to 300, all 3 move and the loop ends. If it does nothing, none
            // moves and the 3 are dropped. With room for only one at a time, the event fires again
            // in the next round.
            void FireBufferFullEvent(ScriptEngine& engine, PerformanceObject* performance)
            {
                core::Array<javascript::Value>& resources = performance->buffers[Resource];
                core::Array<javascript::Value>& secondary = performance->secondary;
                bool stalled = false;
                while (!secondary.IsEmpty())
                {
                    const uint64_t before = secondary.Count();
                    // Looked up again in each round, because a listener may have closed the
                    // window. Without a window no event is sent, and the entries are just moved as
                    // far as the limit allows.
                    ScriptWindow* window = engine.WindowById(performance->windowId);
                    // The buffer may have room by the time the task runs, as the page can clear it
                    // in between; the event is then left out.
                    if (resources.Count() >= performance->resourceLimit && window != nullptr)
                    {
                        const javascript::Value event =
                            engine.MakeEventObject(*window, 0, "resourcetimingbufferfull", false, false);
                        if (EventObject* record = AsEventObject(event))
                        {
                            // Marks the event as made by the browser and not by script, which
                            // listeners see as isTrusted.
                            record->record.isTrusted = true;
                            engine.DispatchEvent(performance, record);
                        }
                    }
                    uint64_t moved = 0;
                    // The limit is read afresh for each entry and after the event, so a change
                    // made by the listener takes effect at once.
                    while (moved < secondary.Count() && resources.Count() < performance->resourceLimit)
                        resources.PushBack(secondary[moved++]);
                    // One removal of the moved run keeps long waits linear.
                    if (moved != 0)
                    {
                        core::Array<javascript::Value> rest;
                        for (uint64_t i = moved; i < secondary.Count(); ++i)
                            rest.PushBack(secondary[i]);
                        // The old list is moved to a local and replaced before it is destroyed, so
                        // the member holds a valid list when the old references are released at
                        // the end of this block.
                        core::Array<javascript::Value> doomed(static_cast<core::Array<javascript::Value>&&>(secondary));
                        secondary = static_cast<core::Array<javascript::Value>&&>(rest);
                    }
                    const uint64_t after = secondary.Count();
                    // This is the stop condition of the loop: a round that leaves as many entries
                    // waiting as before would repeat without end. Entries that arrived during the
                    // event are part of the second count.
                    if (after >= before)
                    {
                        stalled = true;
                        break;
                    }
                }
                if (stalled)
                    ReleaseAll(secondary);
                // Reset only after the secondary list is empty. Earlier, an entry added by a
                // listener would go straight to the buffer, ahead of older ones, or queue a second
                // task.
                performance->bufferFullPending = false;
            }

            // Entries go into the buffer while there is room and no overflow is pending. The first
            // entry that does not fit queues the task; it and those that follow wait in the
            // secondary list until that task runs.
            void AddResourceEntry(ScriptEngine& engine, PerformanceObject* performance, const javascript::Value& entry)
            {
                if (performance->buffers[Resource].Count() < performance->resourceLimit && !performance->bufferFullPending)
                {
                    performance->buffers[Resource].PushBack(entry);
                    return;
                }
                if (!performance->bufferFullPending)
                {
                    // If the window is gone the task could not run for it, so the entry is dropped
                    // and the flag stays clear; otherwise entries would pile up behind a task that
                    // was never queued.
                    ScriptWindow* window = engine.WindowById(performance->windowId);
                    if (window == nullptr)
                        return;
                    performance->bufferFullPending = true;
                    ScriptEngine* enginePointer = &engine;
                    // The task holds a reference of its own, so the timeline outlives the wait
                    // even if the window lets go of it. The engine is captured as a plain pointer.
                    const javascript::CellRef held(performance);
                    engine.QueueTask(window, [enginePointer, held]() {
                        FireBufferFullEvent(*enginePointer, static_cast<PerformanceObject*>(held.As<javascript::Object>()));
                    });
                }
                performance->secondary.PushBack(entry);
            }

            // ---- observers

            class PerformanceObserverObject final : public javascript::Object
            {
            public:
                PerformanceObserverObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&ObserverClassTag));
                }

                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    if (callback.IsObject())
                        visitor.VisitCell(callback.AsCell());
                    if (realm.Get() != nullptr)
                        visitor.VisitCell(realm.Get());
                    for (const javascript::Value& entry : buffer)
                        visitor.VisitCell(entry.AsCell());
                    if (performance.IsObject())
                        visitor.VisitCell(performance.AsCell());
                }

                // References are moved to locals before they are released, so the fields are empty
                // by the time anything runs on release. The locals die at the end of the function,
                // in reverse order.
                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    javascript::Value doomedCallback(static_cast<javascript::Value&&>(callback));
                    callback = javascript::Value();
                    javascript::CellRef doomedRealm(static_cast<javascript::CellRef&&>(realm));
                    ReleaseAll(buffer);
                    javascript::Value doomedPerformance(static_cast<javascript::Value&&>(performance));
                    performance = javascript::Value();
                }

                core::StringView ClassName() override { return "PerformanceObserver"; }

                javascript::Value callback;
                // Incumbent while the callback runs.
                javascript::CellRef realm;
                javascript::Value performance;
                // Entries collected since the last delivery or takeRecords(). Each observer has
                // its own list, while the entry objects are shared with the timeline's buffers.
                core::Array<javascript::Value> buffer;
                // 0 before the first observe(), then 1 (type) or 2 (entryTypes) for good.
                uint8_t mode = 0;
                // Set by each successful observe() and cleared by the next delivery, which then
                // passes droppedEntriesCount to the callback. Later deliveries pass an empty
                // options object.
                bool droppedEntriesPending = false;
            };

            // The first argument of an observer callback: a fixed batch of entries. It owns its
            // list, so entries queued later do not show up in it, and script may keep it after the
            // callback returns.
            class PerformanceEntryListObject final : public javascript::Object
            {
            public:
                PerformanceEntryListObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&EntryListClassTag));
                }

                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    for (const javascript::Value& entry : entries)
                        visitor.VisitCell(entry.AsCell());
                }

                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    ReleaseAll(entries);
                }

                core::StringView ClassName() override { return "PerformanceObserverEntryList"; }

                core::Array<javascript::Value> entries;
            };

            // The tag passed in must be the one that T's constructor sets, because the cast relies
            // on it and on nothing else.
            template <class T>
            T* UnwrapTagged(const javascript::CallContext& context, const uint8_t* tag)
            {
                const javascript::Value& value = *context.thisValue;
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object ||
                    static_cast<javascript::Object*>(value.AsCell())->Extension() != tag)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<T*>(value.AsCell());
            }

            // Resource and navigation entries are not stored here. AddResourceEntry applies the
            // limit for the former, and NewPerformanceObject has already put the latter into its
            // buffer, so storing it again would list it twice.
            void QueueEntry(ScriptEngine& engine, PerformanceObject* performance, const javascript::Value& entry)
            {
                const uint8_t kind = AsEntry(entry)->kind;
                bool offered = false;
                for (const PerformanceObject::Registration& registration : performance->registrations)
                    if ((registration.mask & (1u << kind)) != 0)
                    {
                        // Only collects; the callback runs later from the task. Script is not
                        // entered in this loop, so the registrations cannot change under it.
                        static_cast<PerformanceObserverObject*>(registration.observer.AsCell())->buffer.PushBack(entry);
                        offered = true;
                    }
                if (kind == Mark || kind == Measure)
                    performance->buffers[kind].PushBack(entry);
                // Queued once after the loop, however many observers took the entry.
                if (offered)
                    QueueObserverTask(engine, performance);
            }

            // Gives each observer with collected entries one call with all of them. Callbacks may
            // do anything to the timeline, from adding marks to closing the window, so the loop
            // runs over a copy and checks the window after each call.
            void DeliverObservations(ScriptEngine& engine, PerformanceObject* performance)
            {
                // Reset before the callbacks run, so that an entry made inside a callback queues a
                // new task. Resetting it at the end would leave such entries undelivered until
                // something else queued one.
                performance->observerTaskQueued = false;
                ScriptWindow* window = engine.WindowById(performance->windowId);
                if (window == nullptr)
                    return;
                javascript::Runtime* runtime = engine.GetRuntime();
                javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
                // A callback can call observe() or disconnect(), which change the registrations.
                // The copy also holds a reference to each observer, so none goes away in mid-loop.
                // An observer registered during the loop waits for the next task.
                core::Array<javascript::Value> snapshot;
                for (const PerformanceObject::Registration& registration : performance->registrations)
                    snapshot.PushBack(registration.observer);
                for (const javascript::Value& held : snapshot)
                {
                    PerformanceObserverObject* observer = static_cast<PerformanceObserverObject*>(held.AsCell());
                    // Covers observers that matched nothing, and also one that an earlier callback
                    // disconnected or whose records it took, since both empty the buffer.
                    if (observer->buffer.IsEmpty())
                        continue;
                    PerformanceEntryListObject* list = runtime->GetHeap().NewCell<PerformanceEntryListObject>(
                        runtime, InterfacePrototype(*window, PerformanceObserverEntryListInterface));
                    const javascript::Value listValue = javascript::Value::FromCell(list);
                    // The buffer is handed over before the callback runs. Entries queued during
                    // the call go to the fresh buffer and are delivered by the next task, not
                    // added to the list the script is reading.
                    list->entries = static_cast<core::Array<javascript::Value>&&>(observer->buffer);
                    observer->buffer = core::Array<javascript::Value>();
                    const javascript::Value options = NewPlainObject(runtime);
                    if (observer->droppedEntriesPending)
                    {
                        SetData(options, "droppedEntriesCount", javascript::Value::Number(0));
                        observer->droppedEntriesPending = false;
                    }
                    // An observer that has been cleared has no callback any more; its batch is
                    // dropped.
                    if (!observer->callback.IsObject())
                        continue;
                    // The callback receives the list, the observer itself and the options, with
                    // the observer also passed as the receiver.
                    const javascript::Value arguments[3] = {listValue, held, options};
                    javascript::Completion completion;
                    runtime->CallInRealm(completion, observer->callback, observer->realm.As<javascript::Realm>(), held,
                                         arguments, 3);
                    // An exception is reported and the loop goes on, so one failing callback does
                    // not keep the others from their entries.
                    if (completion.threw)
                        engine.ReportException(completion.value, engine.CallbackReportWindow(observer->callback, window));
                    // The callback or the error report may have ended the window. The pointer is
                    // fetched again by id, because the old one must not be used after script has
                    // run.
                    window = engine.WindowById(performance->windowId);
                    if (window == nullptr)
                        break;
                }
            }

            void DeliveryTask(javascript::Value* out, javascript::CallContext* context)
            {
                auto* self = static_cast<javascript::ClosureFunction*>(context->callee);
                // Slot 0 holds the timeline object that QueueObserverTask put there. The test
                // makes the task do nothing if the slot holds something else.
                if (PerformanceObject* performance = AsPerformance(*self->Captured(0)))
                    DeliverObservations(EngineOfRuntime(context->runtime), performance);
                *out = javascript::Value();
            }

            void QueueObserverTask(ScriptEngine& engine, PerformanceObject* performance)
            {
                ScriptWindow* window = engine.WindowById(performance->windowId);
                // Returns before the flag is set when there is no window. Were the flag set
                // without a task, no later entry could queue one.
                if (performance->observerTaskQueued || window == nullptr)
                    return;
                performance->observerTaskQueued = true;
                javascript::Runtime* runtime = engine.GetRuntime();
                // The closure is created in the window's own realm, whichever realm is current
                // when the entry comes in.
                javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
                // A closure with one captured value carries the timeline through the queue and
                // keeps it referenced until the task has run.
                const javascript::CellRef task =
                    javascript::ClosureFunction::New(runtime, nullptr, runtime->Intern("").Get(), &DeliveryTask, 1);
                *static_cast<javascript::ClosureFunction*>(task.Get())->Captured(0) = javascript::Value::FromCell(performance);
                engine.QueueCallback(window, javascript::Value::FromCell(task.Get()), nullptr, 0, 0, false, false);
            }

            // The pointer leads into the registrations array, so it is valid only until that array
            // next changes.
            PerformanceObject::Registration* FindRegistration(PerformanceObject* performance, PerformanceObserverObject* observer) noexcept
            {
                for (PerformanceObject::Registration& registration : performance->registrations)
                    if (registration.observer.AsCell() == observer)
                        return &registration;
                return nullptr;
            }

            // Guarantees one registration per observer, so a second observe() changes the existing
            // mask and the observer does not get entries twice. Callers use the reference at once,
            // before anything else can be added to the array.
            PerformanceObject::Registration& FindOrAddRegistration(PerformanceObject* performance, PerformanceObserverObject* observer)
            {
                if (PerformanceObject::Registration* found = FindRegistration(performance, observer))
                    return *found;
                PerformanceObject::Registration added;
                added.observer = javascript::Value::FromCell(observer);
                performance->registrations.PushBack(static_cast<PerformanceObject::Registration&&>(added));
                return performance->registrations[performance->registrations.Count() - 1];
            }

            void WarnUnsupportedType(ScriptEngine& engine, core::StringView type)
            {
                // Unknown types are logged and not thrown, so a page can ask for newer entry types
                // and still observe the ones that exist.
                engine.Log(1, core::FormatToString("The entry type '{0}' does not exist or isn't supported.", type).View());
            }

            // There are two modes. With entryTypes each call replaces the mask; with type each
            // call adds one bit. All reads and conversions, which can run script or throw, come
            // before the first change to the observer, so a call that fails in them leaves it as
            // it was.
            void ObserverObserve(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                PerformanceObserverObject* observer = UnwrapTagged<PerformanceObserverObject>(*context, &ObserverClassTag);
                const javascript::Value& options = *context->Argument(0);
                if (!options.IsNullish() && !options.IsObject())
                    runtime->ThrowTypeError("The provided value is not of type 'PerformanceObserverInit'.");
                javascript::Value bufferedValue, entryTypesValue, typeValue;
                if (options.IsObject())
                {
                    // The members are read in alphabetical order: buffered, entryTypes, type. Each
                    // is read once, whatever its value.
                    bufferedValue = javascript::GetV(runtime, options, runtime->Intern("buffered").Get());
                    entryTypesValue = javascript::GetV(runtime, options, runtime->Intern("entryTypes").Get());
                    typeValue = javascript::GetV(runtime, options, runtime->Intern("type").Get());
                }
                const bool buffered = javascript::ToBoolean(bufferedValue);
                const bool hasEntryTypes = !entryTypesValue.IsUndefined();
                core::Array<core::String> entryTypes;
                if (hasEntryTypes)
                {
                    if (!entryTypesValue.IsObject())
                        runtime->ThrowTypeError("Failed to execute 'observe' on 'PerformanceObserver': The provided value "
                                                "cannot be converted to a sequence.");
                    // Any iterable object is accepted, such as a Set. Each item is converted as it
                    // is taken, so an exception from an item ends the call.
                    javascript::IteratorRecord iterator = javascript::GetIterator(runtime, entryTypesValue);
                    javascript::Value item;
                    while (javascript::IteratorStepValue(runtime, iterator, item))
                        entryTypes.PushBack(javascript::ToString(runtime, item)->ToUtf8());
                }
                const bool hasType = !typeValue.IsUndefined();
                core::String type;
                if (hasType)
                    type = javascript::ToString(runtime, typeValue)->ToUtf8();
                if (hasEntryTypes && hasType)
                    runtime->ThrowTypeError("Failed to execute 'observe' on 'PerformanceObserver': An observe() call must "
                                            "not include both entryTypes and type arguments.");
                if (!hasEntryTypes && !hasType)
                    runtime->ThrowTypeError("Failed to execute 'observe' on 'PerformanceObserver': An observe() call must "
                                            "include either entryTypes or type arguments.");
                // The first valid call fixes the mode. This happens before the type names are
                // looked at, so a call with only unsupported types binds the observer as well, and
                // disconnect() does not undo it.
                if (observer->mode == 0)
                    observer->mode = hasEntryTypes ? 2 : 1;
                if (observer->mode == 1 && hasEntryTypes)
                    ThrowDOMException(runtime, "InvalidModificationError",
                                      "Failed to execute 'observe' on 'PerformanceObserver': This observer has performed "
                                      "observe({type:...}, therefore it cannot perform observe({entryTypes:...})");
                if (observer->mode == 2 && hasType)
                    ThrowDOMException(runtime, "InvalidModificationError",
                                      "Failed to execute 'observe' on 'PerformanceObserver': This observer has performed "
                                      "observe({entryTypes:...}, therefore it cannot perform observe({type:...})");
                // Set for repeated calls too, so the delivery after each observe() carries the
                // count again.
                observer->droppedEntriesPending = true;
                ScriptEngine& engine = EngineOfRuntime(runtime);
                PerformanceObject* performance = AsPerformance(observer->performance);
                *out = javascript::Value();
                if (performance == nullptr)
                    return;
                if (hasEntryTypes)
                {
                    uint32_t mask = 0;
                    for (const core::String& name : entryTypes)
                    {
                        const int kind = KindOfName(name.View());
                        if (kind >= 0)
                            mask |= 1u << kind;
                        else
                            WarnUnsupportedType(engine, name.View());
                    }
                    if (buffered)
                        engine.Log(1, "The PerformanceObserverInit buffered flag cannot be used with entryTypes.");
                    // An early return leaves an existing registration with its old mask; the call
                    // neither changes nor removes it.
                    if (mask == 0)
                    {
                        engine.Log(1, "A PerformanceObserver was not registered: none of its entry types is supported.");
                        return;
                    }
                    // Assigned and not combined: after ["mark", "resource"] gives 9, a call with
                    // ["measure"] leaves 2, and marks are no longer delivered.
                    FindOrAddRegistration(performance, observer).mask = mask;
                    return;
                }
                const int kind = KindOfName(type.View());
                if (kind < 0)
                {
                    WarnUnsupportedType(engine, type.View());
                    return;
                }
                // Combined with what is there: observing "mark" and then "measure" gives 1 | 2 =
                // 3.
                FindOrAddRegistration(performance, observer).mask |= 1u << kind;
                // The replay hands over entries made before the call. A navigation entry is held
                // back until the load end is recorded, since its duration would still read 0.
                if (buffered && (kind != Navigation || performance->domTimings[5] != 0))
                {
                    for (const javascript::Value& entry : performance->buffers[kind])
                        observer->buffer.PushBack(entry);
                    // Delivery stays asynchronous even for entries that exist already, so
                    // observe() returns before the callback runs. If the buffer was empty, the
                    // task finds nothing for this observer and does not call it.
                    QueueObserverTask(engine, performance);
                }
            }

            // Removes the registration and discards what was collected but not delivered, so a
            // delivery already queued passes this observer by. It can be registered again later,
            // in the mode it had.
            void ObserverDisconnect(javascript::Value* out, javascript::CallContext* context)
            {
                PerformanceObserverObject* observer = UnwrapTagged<PerformanceObserverObject>(*context, &ObserverClassTag);
                if (PerformanceObject* performance = AsPerformance(observer->performance))
                    for (uint64_t i = 0; i < performance->registrations.Count(); ++i)
                        if (performance->registrations[i].observer.AsCell() == observer)
                        {
                            // The registration is moved out before its slot is removed, so the
                            // array is consistent again when the reference is released. The loop
                            // can stop here, as an observer has one registration at most.
                            PerformanceObject::Registration doomed(
                                static_cast<PerformanceObject::Registration&&>(performance->registrations[i]));
                            performance->registrations.RemoveAt(i);
                            break;
                        }
                ReleaseAll(observer->buffer);
                *out = javascript::Value();
            }

            void ObserverTakeRecords(javascript::Value* out, javascript::CallContext* context)
            {
                PerformanceObserverObject* observer = UnwrapTagged<PerformanceObserverObject>(*context, &ObserverClassTag);
                // Moves the batch out, so a delivery that is already queued finds the buffer empty
                // and does not hand over the same entries again. The array is in the order of
                // arrival, not sorted by start time.
                const core::Array<javascript::Value> taken(static_cast<core::Array<javascript::Value>&&>(observer->buffer));
                observer->buffer = core::Array<javascript::Value>();
                *out = MakeEntryArray(context->runtime, taken);
            }

            void EntryListGetEntries(javascript::Value* out, javascript::CallContext* context)
            {
                // Uses the same filter and sort as the timeline's queries, but on this batch only.
                PerformanceEntryListObject* list = UnwrapTagged<PerformanceEntryListObject>(*context, &EntryListClassTag);
                *out = FilteredEntryArray(context->runtime, list->entries, EntryFilter());
            }

            void EntryListGetEntriesByType(javascript::Value* out, javascript::CallContext* context)
            {
                PerformanceEntryListObject* list = UnwrapTagged<PerformanceEntryListObject>(*context, &EntryListClassTag);
                const EntryFilter filter =
                    ReadEntryFilter(context, false, "getEntriesByType", "PerformanceObserverEntryList");
                *out = FilteredEntryArray(context->runtime, list->entries, filter);
            }

            void EntryListGetEntriesByName(javascript::Value* out, javascript::CallContext* context)
            {
                PerformanceEntryListObject* list = UnwrapTagged<PerformanceEntryListObject>(*context, &EntryListClassTag);
                const EntryFilter filter =
                    ReadEntryFilter(context, true, "getEntriesByName", "PerformanceObserverEntryList");
                *out = FilteredEntryArray(context->runtime, list->entries, filter);
            }

            // The single way from a window to its timeline for native code. Null when the window
            // has no performance object, which callers treat as nothing to do.
            PerformanceObject* PerformanceOfWindow(const ScriptWindow& window) noexcept
            {
                return window.performance ? AsPerformance(javascript::Value::FromCell(window.performance.Get())) : nullptr;
            }

            // The four entry types, one frozen array per global.
            void ObserverSupportedEntryTypes(javascript::Value* out, javascript::CallContext* context)
            {
                ScriptWindow& window = CurrentWindowOrThrow(*context);
                PerformanceObject* performance =
                    window.performance ? AsPerformance(javascript::Value::FromCell(window.performance.Get())) : nullptr;
                // Cached on the timeline, so each window or worker gives the same array on every
                // read, while different ones have different arrays.
                if (performance != nullptr && performance->supportedEntryTypes.IsObject())
                {
                    *out = performance->supportedEntryTypes;
                    return;
                }
                core::Array<core::String> names;
                for (const char* name : EntryKindNames)
                    names.PushBack(core::String(name));
                *out = MakeFrozenStringArray(context->runtime, names);
                // Without a timeline there is nowhere to cache the array, and each read makes a
                // new one.
                if (performance != nullptr)
                    performance->supportedEntryTypes = *out;
            }

            // The null setter makes the property read-only: an assignment is ignored, or throws in
            // strict code.
            void DefineGetter(javascript::Runtime* runtime, javascript::Object* prototype, const char* name,
                              javascript::NativeCallback getter)
            {
                runtime->DefineNativeAccessor(prototype, name, getter, nullptr, AccessorAttributes, nullptr);
            }
        }
    }


    // The offset between the counter and the wall clock in microseconds, floored to a multiple of
    // 100. Counter time minus this offset gives Unix time. With the counter at 7000 and the wall
    // clock at 12.25 ms, 7000 - 12250 gives -5250, which becomes -5300.
    int64_t ClockEpochOffset()
    {
        using namespace performance_impl;
        // The two clocks are read directly one after the other, as any time between the reads goes
        // into the offset.
        const uint64_t counter = core::Clock::Now();
        const double wall = javascript::CurrentTime();
        const int64_t unixUs = static_cast<int64_t>(std::floor(wall * 1000.0));
        const int64_t offset = FlooredMicroseconds(static_cast<int64_t>(counter)) - unixUs;
        // The remainder is negative when the offset is, and the extra 100 then makes this a floor
        // instead of a cut toward zero, as in FlooredMicroseconds.
        const int64_t remainder = offset % 100;
        return offset - remainder - (remainder < 0 ? 100 : 0);
    }

    // Builds the timeline for a window or worker and fills in what is known at that point. DOM
    // milestones and entries other than the navigation entry arrive later. The caller stores the
    // result in window.performance; before that, RecordDOMTiming and the other native entry points
    // find no timeline and do nothing.
    javascript::Value NewPerformanceObject(ScriptEngine& engine, ScriptWindow& window, javascript::Runtime* runtime)
    {
        using namespace performance_impl;
        PerformanceObject* performance = runtime->GetHeap().NewCell<PerformanceObject>(
            runtime, InterfacePrototype(window, PerformanceInterface), window.realm.As<javascript::Realm>());
        javascript::Value held = javascript::Value::FromCell(performance);
        performance->origin = window.timeOrigin;
        performance->windowId = window.id;
        // Only a window with a page has a navigation record. Otherwise the slots stay 0, and
        // TimingValue falls back to the origin or to 0.
        if (window.page != nullptr && !window.IsWorker())
        {
            const PageNavigationTiming& timing = window.page->timing;
            for (int i = 0; i < 16; ++i)
                performance->record[i] = timing.values[i];
            performance->nextHopProtocol = timing.nextHopProtocol;
            performance->responseStatus = timing.responseStatus;
            performance->encodedBodySize = timing.encodedBodySize;
            performance->decodedBodySize = timing.decodedBodySize;
            performance->transferSize = timing.transferSize;
            performance->contentType = timing.contentType;
        }
        // The engine's epoch: wall-clock milliseconds at the counter's zero, kept to 100-microsecond steps.
        const int64_t epochUs = static_cast<int64_t>(std::floor(engine.timeOrigin * 10.0)) * 100;
        // Both parts are whole steps of 100 microseconds, so the sum is as coarse as the clock
        // given to script. An engine epoch of 1234.567 ms gives 1234500, and with a window start
        // at 2000300 the result is 3234800 / 1000 = 3234.8 ms.
        performance->timeOrigin =
            static_cast<double>(FlooredMicroseconds(static_cast<int64_t>(window.timeOrigin)) + epochUs) / 1000.0;
        // A worker takes its epoch from its owner: the owner's timeOrigin plus the distance
        // between the two starts. Times from both sides can then be compared by adding each side's
        // timeOrigin. With no owner, the value computed above stays. A worker returns here,
        // without a navigation entry.
        if (window.IsWorker())
        {
            ScriptWindow* owner = window.workerState->owner;
            if (owner != nullptr)
                if (PerformanceObject* ownerPerformance = AsPerformance(
                        owner->performance ? javascript::Value::FromCell(owner->performance.Get()) : javascript::Value()))
                    performance->timeOrigin = CoarseMillisecondsBetween(ownerPerformance->origin, window.timeOrigin) +
                                              ownerPerformance->timeOrigin;
            return held;
        }
        core::String url = window.page != nullptr ? window.page->DocumentURL() : core::String();
        if (url.IsEmpty())
            url = core::String("about:blank");
        // The entry exists from the start, so getEntriesByType("navigation") finds it while the
        // page is still loading. Its start is 0 by definition, and its other times are read from
        // the timeline on demand. Observers hear of it only through QueueNavigationEntry.
        performance->buffers[Navigation].PushBack(NewEntry(runtime, InterfacePrototype(window, PerformanceNavigationTimingInterface),
                                                           Navigation, StringValue(runtime, url.View()), 0, 0,
                                                           javascript::Value::Null(), performance));
        return held;
    }

    void RecordDOMTiming(ScriptWindow& window, uint8_t which) noexcept
    {
        using namespace performance_impl;
        // Tested before the slot is used: the array has six slots, and a larger number is ignored.
        if (!window.performance || which >= 6)
            return;
        PerformanceObject* performance = AsPerformance(javascript::Value::FromCell(window.performance.Get()));
        // The first reading wins, so a milestone reached again later does not move a time that
        // script may already have read.
        if (performance != nullptr && performance->domTimings[which] == 0)
            performance->domTimings[which] = core::Clock::Now();
    }

    // Offers the navigation entry to observers and adds nothing to the buffer, where it already
    // is. Observers read the duration from the recorded load end, so RecordDOMTiming(window, 5)
    // has to come first for the duration to be other than 0.
    void QueueNavigationEntry(ScriptEngine& engine, ScriptWindow& window)
    {
        using namespace performance_impl;
        PerformanceObject* performance = PerformanceOfWindow(window);
        if (performance == nullptr || performance->buffers[Navigation].IsEmpty())
            return;
        const javascript::Value entry = performance->buffers[Navigation][0];
        QueueEntry(engine, performance, entry);
    }

    // Turns a finished fetch into an entry. Observers and the buffer are served separately, so an
    // observer receives the entry even when the buffer is full and the entry ends up waiting or
    // being dropped.
    void ReportResourceTiming(ScriptEngine& engine, ScriptWindow& window, const ResourceTiming& record)
    {
        using namespace performance_impl;
        PerformanceObject* performance = PerformanceOfWindow(window);
        javascript::Runtime* runtime = engine.GetRuntime();
        if (performance == nullptr || runtime == nullptr)
            return;
        // The entry gets its own copy, since the getters read it long after the caller's record
        // may be gone.
        core::Ptr<ResourceTiming> copy = core::MakePtr<ResourceTiming>(record);
        const double startMs = SinceOrigin(performance, copy->startTime);
        const double endMs = SinceOrigin(performance, copy->endTime);
        const javascript::Value name = TextOrEmpty(runtime, copy->name);
        // The duration is kept from going negative: if no end was recorded, endMs is 0 and a start
        // at 40 gives 40 - 40 = 0.
        const javascript::Value entry =
            NewEntry(runtime, InterfacePrototype(window, PerformanceResourceTimingInterface), Resource, name, startMs,
                     (endMs > startMs ? endMs : startMs) - startMs, javascript::Value::Null(), performance);
        // Must come before the entry is queued. The attribute getters and ResourceTimingRecords
        // use the record without testing for it.
        AsEntry(entry)->record = static_cast<core::Ptr<ResourceTiming>&&>(copy);
        QueueEntry(engine, performance, entry);
        AddResourceEntry(engine, performance, entry);
    }

    core::Array<ResourceTiming> ResourceTimingRecords(const ScriptWindow& window)
    {
        using namespace performance_impl;
        core::Array<ResourceTiming> records;
        // Copies what is in the visible buffer, in the order of arrival. Entries in the secondary
        // list are not included, and after clearResourceTimings() the result is empty.
        if (const PerformanceObject* performance = PerformanceOfWindow(window))
            for (const javascript::Value& entry : performance->buffers[Resource])
                records.PushBack(*AsEntry(entry)->record);
        return records;
    }

    // Creates an observer that is bound to a timeline but not yet registered with it; registration
    // is left to observe(). The checks run before the object is created, so a failing call makes
    // nothing.
    void ConstructPerformanceObserver(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace performance_impl;
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'PerformanceObserver': Please use the 'new' operator.");
        const javascript::Value& callback = *context->Argument(0);
        if (!callback.IsObject() || !static_cast<javascript::Object*>(callback.AsCell())->IsCallable())
            runtime->ThrowTypeError(
                "Failed to construct 'PerformanceObserver': The callback provided as parameter 1 is not a function.");
        // Reads the prototype from new.target, so subclasses work. That can run script, which is
        // why the window is looked up only afterwards.
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, WindowPrototype(runtime, PerformanceObserverInterface));
        ScriptWindow* window = CurrentWindowOf(runtime);
        PerformanceObject* performance = window != nullptr ? PerformanceOfWindow(*window) : nullptr;
        if (performance == nullptr)
            runtime->ThrowTypeError("The document of the window is gone");
        PerformanceObserverObject* observer =
            runtime->GetHeap().NewCell<PerformanceObserverObject>(runtime, prototype.As<javascript::Object>());
        *out = javascript::Value::FromCell(observer);
        observer->callback = callback;
        // The callback later runs in the realm of the code that created the observer. The current
        // realm stands in when there is no script runner or no incumbent realm.
        javascript::Realm* incumbent = nullptr;
        if (javascript::ScriptRunner* runner = runtime->GetScriptRunner())
            incumbent = runner->GetIncumbentRealm();
        observer->realm = javascript::CellRef(incumbent != nullptr ? incumbent : runtime->CurrentRealm());
        observer->performance = javascript::Value::FromCell(performance);
    }

    // Differs from performance.mark in one point: the entry is returned but not queued, so it is
    // neither in the buffer nor seen by observers, and measure() does not find it by name.
    void ConstructPerformanceMark(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace performance_impl;
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'PerformanceMark': Please use the 'new' operator.");
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, WindowPrototype(runtime, PerformanceMarkInterface));
        ScriptWindow* window = CurrentWindowOf(runtime);
        PerformanceObject* performance =
            window != nullptr && window->performance ? AsPerformance(javascript::Value::FromCell(window->performance.Get()))
                                                     : nullptr;
        if (performance == nullptr)
            runtime->ThrowTypeError("The document of the window is gone");
        *out = CreateMark(*context, "constructor", "PerformanceMark", prototype.As<javascript::Object>(), performance);
    }

    // Runs once the window's interface prototypes exist. It fills them with members, then creates
    // the timeline and publishes it on the global object. Apart from the two prototypes tested
    // first, each interface is optional and skipped when its prototype is missing.
    void DefinePerformanceInterfaces(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace performance_impl;
        javascript::Object* performance = InterfacePrototype(window, PerformanceInterface);
        javascript::Object* entry = InterfacePrototype(window, PerformanceEntryInterface);
        if (performance == nullptr || entry == nullptr)
            return;
        DefineMethod(runtime, performance, "now", &PerformanceNow, 0);
        DefineGetter(runtime, performance, "timeOrigin", &PerformanceTimeOrigin);
        DefineMethod(runtime, performance, "toJSON", &PerformanceToJSON, 0);
        DefineMethod(runtime, performance, "getEntries", &PerformanceGetEntries, 0);
        DefineMethod(runtime, performance, "getEntriesByType", &PerformanceGetEntriesByType, 1);
        DefineMethod(runtime, performance, "getEntriesByName", &PerformanceGetEntriesByName, 1);
        DefineMethod(runtime, performance, "mark", &PerformanceMark, 1);
        DefineMethod(runtime, performance, "clearMarks", &PerformanceClearMarks, 0);
        DefineMethod(runtime, performance, "measure", &PerformanceMeasure, 1);
        DefineMethod(runtime, performance, "clearMeasures", &PerformanceClearMeasures, 0);
        DefineMethod(runtime, performance, "clearResourceTimings", &PerformanceClearResourceTimings, 0);
        DefineMethod(runtime, performance, "setResourceTimingBufferSize", &PerformanceSetResourceTimingBufferSize, 1);
        DefineGetter(runtime, performance, "timing", &PerformanceLegacyGetter<0>);
        DefineGetter(runtime, performance, "navigation", &PerformanceLegacyGetter<1>);
        if (javascript::Object* timing = InterfacePrototype(window, PerformanceTimingInterface))
        {
            // The loop index becomes the data pointer from which TimingAttribute gets its
            // attribute, so one native covers the whole table.
            for (uintptr_t i = 0; i < 21; ++i)
                runtime->DefineNativeAccessor(timing, TimingAttributes[i], &TimingAttribute, nullptr, AccessorAttributes,
                                              reinterpret_cast<void*>(i));
            DefineMethod(runtime, timing, "toJSON", &TimingToJSON, 0);
        }
        if (javascript::Object* navigation = InterfacePrototype(window, PerformanceNavigationInterface))
        {
            const char* const names[4] = {"TYPE_NAVIGATE", "TYPE_RELOAD", "TYPE_BACK_FORWARD", "TYPE_RESERVED"};
            const double values[4] = {0, 1, 2, 255};
            javascript::Value constructor;
            // Interface constants have to be readable from the prototype and from the constructor,
            // so the constructor is fetched here and receives the same four values.
            navigation->GetByName(constructor, "constructor");
            for (int i = 0; i < 4; ++i)
            {
                // Enumerable alone leaves out Writable and Configurable, so the constants can be
                // neither changed nor deleted by script.
                navigation->DefineDataProperty(names[i], javascript::Value::Number(values[i]), javascript::PropertyAttribute::Enumerable);
                if (constructor.IsObject())
                    static_cast<javascript::Object*>(constructor.AsCell())
                        ->DefineDataProperty(names[i], javascript::Value::Number(values[i]), javascript::PropertyAttribute::Enumerable);
            }
            DefineGetter(runtime, navigation, "type", &NavigationType);
            DefineGetter(runtime, navigation, "redirectCount", &NavigationRedirectCount);
            DefineMethod(runtime, navigation, "toJSON", &NavigationToJSON, 0);
        }
        DefineGetter(runtime, entry, "name", &EntryName);
        DefineGetter(runtime, entry, "entryType", &EntryType);
        DefineGetter(runtime, entry, "startTime", &EntryStartTime);
        DefineGetter(runtime, entry, "duration", &EntryDuration);
        DefineMethod(runtime, entry, "toJSON", &EntryToJSON, 0);
        if (javascript::Object* mark = InterfacePrototype(window, PerformanceMarkInterface))
            DefineGetter(runtime, mark, "detail", &EntryDetail<Mark>);
        if (javascript::Object* measure = InterfacePrototype(window, PerformanceMeasureInterface))
            DefineGetter(runtime, measure, "detail", &EntryDetail<Measure>);
        if (javascript::Object* resource = InterfacePrototype(window, PerformanceResourceTimingInterface))
        {
            // These getters go on the resource prototype only. Navigation entries use them too,
            // which is why the getter accepts both kinds.
            for (uintptr_t i = 0; i < ResourceAttributeCount; ++i)
                runtime->DefineNativeAccessor(resource, ResourceAttributeNames[i], &ResourceAttributeGetter, nullptr,
                                              AccessorAttributes, reinterpret_cast<void*>(i));
            DefineMethod(runtime, resource, "toJSON", &ResourceToJSON, 0);
        }
        if (javascript::Object* navigation = InterfacePrototype(window, PerformanceNavigationTimingInterface))
        {
            // The data pointer carries the timing index from the table and not the position in it:
            // "domComplete", the sixth row, carries 18.
            for (const NavigationAttribute& attribute : NavigationTimingAttributes)
                runtime->DefineNativeAccessor(navigation, attribute.name, &NavigationTimingGetter, nullptr,
                                              AccessorAttributes, reinterpret_cast<void*>(static_cast<uintptr_t>(attribute.index)));
            DefineGetter(runtime, navigation, "type", &NavigationEntryType);
            DefineGetter(runtime, navigation, "redirectCount", &NavigationEntryRedirectCount);
            DefineGetter(runtime, navigation, "criticalCHRestart", &NavigationEntryZero);
            DefineGetter(runtime, navigation, "notRestoredReasons", &NavigationEntryNull);
            DefineMethod(runtime, navigation, "toJSON", &NavigationEntryToJSON, 0);
        }
        if (javascript::Object* list = InterfacePrototype(window, PerformanceObserverEntryListInterface))
        {
            DefineMethod(runtime, list, "getEntries", &EntryListGetEntries, 0);
            DefineMethod(runtime, list, "getEntriesByType", &EntryListGetEntriesByType, 1);
            DefineMethod(runtime, list, "getEntriesByName", &EntryListGetEntriesByName, 1);
        }
        if (javascript::Object* observer = InterfacePrototype(window, PerformanceObserverInterface))
        {
            DefineMethod(runtime, observer, "observe", &ObserverObserve, 0);
            DefineMethod(runtime, observer, "disconnect", &ObserverDisconnect, 0);
            DefineMethod(runtime, observer, "takeRecords", &ObserverTakeRecords, 0);
            javascript::Value constructor;
            // supportedEntryTypes is a static member, so it is defined on the constructor, which
            // is reached through the prototype.
            observer->GetByName(constructor, "constructor");
            if (constructor.IsObject())
                DefineGetter(runtime, static_cast<javascript::Object*>(constructor.AsCell()), "supportedEntryTypes",
                             &ObserverSupportedEntryTypes);
        }
        // Done after the members are defined, and it replaces whatever the window held before. The
        // object is created even for a window without a page, whose navigation entry is then named
        // about:blank.
        window.performance = javascript::CellRef(NewPerformanceObject(engine, window, runtime).AsCell());
        // The setter lets a page replace window.performance with a value of its own. The data
        // pointer hands it the name of the property, since the function is not specific to this
        // one. Native code is not affected by such a replacement, as it reads window.performance
        // on the ScriptWindow.
        if (javascript::Object* global = window.GlobalObject())
            runtime->DefineNativeAccessor(global, "performance", &PerformanceGetter, &ReplaceWindowProperty,
                                          AccessorAttributes, const_cast<char*>("performance"));
    }
}
