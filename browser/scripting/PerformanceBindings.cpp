#include "browser/scripting/PerformanceBindings.h"

#include "browser/Page.h"
#include "browser/scripting/BindingSupport.h"
#include "browser/scripting/EventObject.h"
#include "browser/scripting/InterfaceTable.h"
#include "browser/scripting/NavigatorBindings.h"
#include "browser/scripting/ScriptEngine.h"
#include "browser/scripting/ScriptWindow.h"
#include "browser/scripting/StructuredClone.h"
#include "browser/scripting/WindowGlobal.h"
#include "core/Format.h"
#include "core/Platform.h"
#include "javascript/builtins/DateBuiltins.h"
#include "javascript/runtime/AbstractOperations.h"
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
            constexpr uint32_t PerformanceInterface = 65;
            constexpr uint32_t PerformanceEntryInterface = 66;
            constexpr uint32_t PerformanceMarkInterface = 67;
            constexpr uint32_t PerformanceMeasureInterface = 68;
            constexpr uint32_t PerformanceNavigationTimingInterface = 70;
            constexpr uint32_t PerformanceObserverInterface = 71;
            constexpr uint32_t PerformanceTimingInterface = 73;
            constexpr uint32_t PerformanceNavigationInterface = 74;
            // The event-target kind of the Performance object, so that listeners can be added to it.
            constexpr uint8_t PerformanceTargetKind = 30;
            constexpr uint8_t AccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            constexpr uint8_t DataAttributes = javascript::PropertyAttribute::Writable |
                                               javascript::PropertyAttribute::Enumerable |
                                               javascript::PropertyAttribute::Configurable;
            const uint8_t EntryClassTag = 0;

            enum EntryKind : uint8_t
            {
                Mark = 0,
                Measure = 1,
                Navigation = 2,
                Resource = 3,
                EntryKindCount = 4,
            };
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

            int FindTimingAttribute(core::StringView name) noexcept
            {
                for (int i = 0; i < 21; ++i)
                    if (name == core::StringView(TimingAttributes[i]))
                        return i;
                return -1;
            }

            class PerformanceObject final : public EventTargetObject
            {
            public:
                PerformanceObject(javascript::Runtime* runtime, javascript::Object* prototype, javascript::Realm* realm)
                    : EventTargetObject(runtime, prototype, realm, PerformanceTargetKind)
                {
                }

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
                }

                void Clear() noexcept override
                {
                    EventTargetObject::Clear();
                    supportedEntryTypes = javascript::Value();
                    legacy[0] = javascript::Value();
                    legacy[1] = javascript::Value();
                    for (core::Array<javascript::Value>& buffer : buffers)
                        while (!buffer.IsEmpty())
                        {
                            javascript::Value doomed(static_cast<javascript::Value&&>(buffer[buffer.Count() - 1]));
                            buffer.RemoveAt(buffer.Count() - 1);
                        }
                }

                core::StringView ClassName() override { return "Performance"; }

                uint64_t origin = 0;
                double timeOrigin = 0;
                core::Array<javascript::Value> buffers[EntryKindCount];
                // PerformanceObserver.supportedEntryTypes, made on first read.
                javascript::Value supportedEntryTypes;
                // The page's navigation record and the six DOM timings, counter readings (0: not recorded).
                uint64_t record[16] = {};
                uint64_t domTimings[6] = {};
                // performance.timing and performance.navigation, made on first read.
                javascript::Value legacy[2];
            };

            class EntryObject final : public javascript::Object
            {
            public:
                EntryObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&EntryClassTag));
                }

                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    if (detail.IsObject())
                        visitor.VisitCell(detail.AsCell());
                    if (performance.IsObject())
                        visitor.VisitCell(performance.AsCell());
                }

                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    detail = javascript::Value();
                    performance = javascript::Value();
                }

                core::StringView ClassName() override { return EntryClassNames[kind]; }

                uint8_t kind = Mark;
                javascript::Value name;
                double startTime = 0;
                double duration = 0;
                javascript::Value detail = javascript::Value::Null();
                javascript::Value performance;
            };

            // performance.timing (kind 0) and performance.navigation (kind 1); each kind's tag is its class tag.
            const uint8_t LegacyClassTags[2] = {0, 0};

            class LegacyObject final : public javascript::Object
            {
            public:
                LegacyObject(javascript::Runtime* runtime, javascript::Object* prototype, uint8_t kind)
                    : javascript::Object(runtime, prototype), kind(kind)
                {
                    SetKind(javascript::ObjectKind::Host);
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
                const uint64_t* r = p->record;
                const auto orElse = [](uint64_t value, uint64_t fallback) { return value != 0 ? value : fallback; };
                switch (n)
                {
                case 0:
                    return p->origin;
                case 1:
                case 2:
                    return 0;
                case 3:
                    return r[4] != 0 ? r[2] : 0;
                case 4:
                    return r[4] != 0 ? r[3] : 0;
                case 5:
                    return orElse(r[5], p->origin);
                case 10:
                    return r[10];
                case 6:
                case 7:
                case 8:
                case 9:
                    return orElse(r[n], TimingValue(p, n - 1));
                case 11:
                    return orElse(r[11], TimingValue(p, 9));
                case 12:
                    return orElse(r[12], TimingValue(p, 11));
                case 13:
                    return orElse(r[13], TimingValue(p, 12));
                case 14:
                    return TimingValue(p, 13);
                default:
                    return n >= 15 && n <= 20 ? p->domTimings[n - 15] : 0;
                }
            }

            // Whole milliseconds since the Unix epoch, 0 when not recorded.
            double LegacyValue(const PerformanceObject* p, int n) noexcept
            {
                const uint64_t c = TimingValue(p, n);
                return c == 0 ? 0 : std::floor(CoarseMillisecondsBetween(p->origin, c) + p->timeOrigin);
            }

            PerformanceObject* AsPerformance(const javascript::Value& value) noexcept
            {
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                    return nullptr;
                EventTargetObject* target = AsEventTargetObject(static_cast<javascript::Object*>(value.AsCell()));
                return target != nullptr && target->targetKind == PerformanceTargetKind ? static_cast<PerformanceObject*>(target)
                                                                                        : nullptr;
            }

            EntryObject* AsEntry(const javascript::Value& value) noexcept
            {
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                    return nullptr;
                auto* object = static_cast<javascript::Object*>(value.AsCell());
                return object->Extension() == &EntryClassTag ? static_cast<EntryObject*>(object) : nullptr;
            }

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

            javascript::Object* WindowPrototype(javascript::Runtime* runtime, uint32_t id) noexcept
            {
                ScriptWindow* window = CurrentWindowOf(runtime);
                return window != nullptr ? InterfacePrototype(*window, id) : nullptr;
            }

            // A counter reading in microseconds, without overflow, floored to a multiple of 100.
            int64_t FlooredMicroseconds(int64_t ticks) noexcept
            {
                const int64_t f = static_cast<int64_t>(core::Clock::Frequency);
                const int64_t us = (ticks / f) * 1000000 + ((ticks % f) * 1000000) / f;
                const int64_t remainder = us % 100;
                return us - remainder - (remainder < 0 ? 100 : 0);
            }

            double Now(const PerformanceObject* performance) noexcept
            {
                return CoarseMillisecondsBetween(performance->origin, core::Clock::Now());
            }

            javascript::Value NewPlainObject(javascript::Runtime* runtime)
            {
                return javascript::Value::FromCell(javascript::Object::New(
                    runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype)));
            }

            void SetData(const javascript::Value& object, core::StringView name, const javascript::Value& value)
            {
                static_cast<javascript::Object*>(object.AsCell())->DefineDataProperty(name, value, DataAttributes);
            }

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

            template <uint8_t Kind>
            void PerformanceLegacyGetter(javascript::Value* out, javascript::CallContext* context);

            void PerformanceToJSON(javascript::Value* out, javascript::CallContext* context)
            {
                PerformanceObject* performance = UnwrapPerformance(*context);
                CurrentWindowOrThrow(*context);
                const javascript::Value object = NewPlainObject(context->runtime);
                SetData(object, "timeOrigin", javascript::Value::Number(performance->timeOrigin));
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

            // Entries in order of startTime, ties in buffer order.
            void SortByStartTime(core::Array<javascript::Value>& entries)
            {
                for (uint64_t i = 1; i < entries.Count(); ++i)
                {
                    javascript::Value moving = entries[i];
                    const double time = AsEntry(moving)->startTime;
                    uint64_t j = i;
                    while (j > 0 && AsEntry(entries[j - 1])->startTime > time)
                    {
                        entries[j] = entries[j - 1];
                        --j;
                    }
                    entries[j] = moving;
                }
            }

            javascript::Value ListOf(javascript::Runtime* runtime, core::Array<javascript::Value>& entries)
            {
                SortByStartTime(entries);
                const javascript::CellRef array = runtime->NewArray();
                javascript::Object* object = array.As<javascript::Object>();
                for (uint64_t i = 0; i < entries.Count(); ++i)
                    object->DefineIndex(static_cast<uint32_t>(i), entries[i]);
                return javascript::Value::FromCell(object);
            }

            int KindOfName(core::StringView type) noexcept
            {
                for (int i = 0; i < EntryKindCount; ++i)
                    if (type == core::StringView(EntryKindNames[i]))
                        return i;
                return -1;
            }

            void PerformanceGetEntries(javascript::Value* out, javascript::CallContext* context)
            {
                PerformanceObject* performance = UnwrapPerformance(*context);
                core::Array<javascript::Value> entries;
                for (const core::Array<javascript::Value>& buffer : performance->buffers)
                    for (const javascript::Value& item : buffer)
                        entries.PushBack(item);
                *out = ListOf(context->runtime, entries);
            }

            void PerformanceGetEntriesByType(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                PerformanceObject* performance = UnwrapPerformance(*context);
                if (context->count == 0)
                    runtime->ThrowTypeError("Failed to execute 'getEntriesByType' on 'Performance': 1 argument required, "
                                            "but only 0 present.");
                const core::String type = javascript::ToString(runtime, *context->Argument(0))->ToUtf8();
                core::Array<javascript::Value> entries;
                const int kind = KindOfName(type.View());
                if (kind >= 0)
                    entries = performance->buffers[kind];
                *out = ListOf(runtime, entries);
            }

            void PerformanceGetEntriesByName(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                PerformanceObject* performance = UnwrapPerformance(*context);
                if (context->count == 0)
                    runtime->ThrowTypeError("Failed to execute 'getEntriesByName' on 'Performance': 1 argument required, "
                                            "but only 0 present.");
                const javascript::StringRef name = javascript::ToString(runtime, *context->Argument(0));
                int kind = -1;
                const bool filtered = !context->Argument(1)->IsUndefined();
                if (filtered)
                    kind = KindOfName(javascript::ToString(runtime, *context->Argument(1))->ToUtf8().View());
                core::Array<javascript::Value> entries;
                if (!filtered || kind >= 0)
                    for (int k = 0; k < EntryKindCount; ++k)
                        if (!filtered || k == kind)
                            for (const javascript::Value& entry : performance->buffers[k])
                                if (AsEntry(entry)->name.AsString()->Equals(*name.Get()))
                                    entries.PushBack(entry);
                *out = ListOf(runtime, entries);
            }

            // ---- user timing

            [[noreturn]] void ThrowNotFinite(javascript::Runtime* runtime, core::StringView member)
            {
                runtime->ThrowTypeError(core::FormatToString("The '{0}' member is not a finite number.", member).View());
            }

            javascript::Value CloneDetail(const javascript::CallContext& context, const javascript::Value& detail)
            {
                if (detail.IsNullish())
                    return javascript::Value::Null();
                return CloneValue(ScriptEngineOf(context), context.runtime, detail);
            }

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
                const javascript::Value name(javascript::ToString(runtime, *context.Argument(0)));
                const javascript::Value& options = *context.Argument(1);
                if (!options.IsNullish() && !options.IsObject())
                    runtime->ThrowTypeError("The provided value is not of type 'PerformanceMarkOptions'.");
                javascript::Value detail, startValue;
                if (options.IsObject())
                {
                    detail = javascript::GetV(runtime, options, runtime->Intern("detail").Get());
                    startValue = javascript::GetV(runtime, options, runtime->Intern("startTime").Get());
                }
                double startTime = 0;
                const bool hasStart = !startValue.IsUndefined();
                if (hasStart)
                {
                    startTime = javascript::ToNumber(runtime, startValue);
                    if (!std::isfinite(startTime))
                        ThrowNotFinite(runtime, "startTime");
                }
                const core::String nameText = name.AsString()->ToUtf8();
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
                if (!hasStart)
                    startTime = Now(performance);
                const javascript::Value copy = CloneDetail(context, detail);
                return NewEntry(runtime, prototype, Mark, name, startTime, 0, copy, performance);
            }

            void PerformanceMark(javascript::Value* out, javascript::CallContext* context)
            {
                PerformanceObject* performance = UnwrapPerformance(*context);
                *out = CreateMark(*context, "mark", "Performance", WindowPrototype(context->runtime, PerformanceMarkInterface),
                                  performance);
                performance->buffers[Mark].PushBack(*out);
            }

            // The time a mark name or a PerformanceTiming attribute stands for.
            double Resolve(javascript::Runtime* runtime, PerformanceObject* performance, const javascript::Value& name)
            {
                const core::String text = name.AsString()->ToUtf8();
                const int attribute = FindTimingAttribute(text.View());
                if (attribute == 0)
                    return 0;
                const double value = attribute > 0 ? LegacyValue(performance, attribute) : 0;
                if (attribute > 0 && value != 0)
                    return value - LegacyValue(performance, 0);
                if (attribute > 0)
                    ThrowDOMException(runtime, "InvalidAccessError",
                                      core::FormatToString("Failed to execute 'measure' on 'Performance': '{0}' is empty: "
                                                           "either the event hasn't happened yet, or it would provide "
                                                           "cross-origin timing information.",
                                                           text)
                                          .View());
                const core::Array<javascript::Value>& marks = performance->buffers[Mark];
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
                bool present = false;
                bool isName = false;
                double time = 0;
                javascript::Value name;
            };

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

            double ResolveOption(javascript::Runtime* runtime, PerformanceObject* performance, const TimeOption& option)
            {
                if (option.isName)
                    return Resolve(runtime, performance, option.name);
                if (option.time < 0)
                    runtime->ThrowTypeError("Failed to execute 'measure' on 'Performance': A time cannot be negative.");
                return option.time;
            }

            void PerformanceMeasure(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                PerformanceObject* performance = UnwrapPerformance(*context);
                if (context->count == 0)
                    runtime->ThrowTypeError(
                        "Failed to execute 'measure' on 'Performance': 1 argument required, but only 0 present.");
                const javascript::Value name(javascript::ToString(runtime, *context->Argument(0)));
                const javascript::Value& second = *context->Argument(1);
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
                const bool nonEmpty = isDictionary && (start.present || end.present || hasDuration || !detail.IsUndefined());
                if (nonEmpty)
                {
                    if (hasEndMark)
                        runtime->ThrowTypeError("Failed to execute 'measure' on 'Performance': If a non-empty "
                                                "PerformanceMeasureOptions object was passed, |end_mark| must not be passed.");
                    if (start.present && hasDuration && end.present)
                        runtime->ThrowTypeError("Failed to execute 'measure' on 'Performance': If a non-empty "
                                                "PerformanceMeasureOptions object was passed, it must not have all of its "
                                                "'start', 'duration', and 'end' properties defined");
                    if (!start.present && !end.present)
                        runtime->ThrowTypeError("Failed to execute 'measure' on 'Performance': If a non-empty "
                                                "PerformanceMeasureOptions object was passed, at least one of its 'start' or "
                                                "'end' properties must be present.");
                }
                auto checkDuration = [&]() {
                    if (duration < 0)
                        runtime->ThrowTypeError("Failed to execute 'measure' on 'Performance': A time cannot be negative.");
                };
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
                double startTime;
                if (!startName.IsUndefined())
                    startTime = Resolve(runtime, performance, startName);
                else if (start.present)
                    startTime = ResolveOption(runtime, performance, start);
                else if (hasDuration && end.present)
                {
                    const double to = ResolveOption(runtime, performance, end);
                    checkDuration();
                    startTime = to - duration;
                }
                else
                    startTime = 0;
                const javascript::Value copy =
                    detail.IsUndefined() ? javascript::Value::Null() : CloneDetail(*context, detail);
                *out = NewEntry(runtime, WindowPrototype(runtime, PerformanceMeasureInterface), Measure, name, startTime,
                                endTime - startTime, copy, performance);
                performance->buffers[Measure].PushBack(*out);
            }

            void ClearBuffer(javascript::CallContext* context, uint8_t kind)
            {
                PerformanceObject* performance = UnwrapPerformance(*context);
                core::Array<javascript::Value>& buffer = performance->buffers[kind];
                if (context->Argument(0)->IsUndefined())
                {
                    buffer = core::Array<javascript::Value>();
                    return;
                }
                const javascript::StringRef name = javascript::ToString(context->runtime, *context->Argument(0));
                core::Array<javascript::Value> kept;
                for (const javascript::Value& entry : buffer)
                    if (!AsEntry(entry)->name.AsString()->Equals(*name.Get()))
                        kept.PushBack(entry);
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
                if (entry->kind == Navigation)
                    if (PerformanceObject* performance = AsPerformance(entry->performance))
                        duration = performance->domTimings[5] == 0
                                       ? 0
                                       : CoarseMillisecondsBetween(performance->origin, performance->domTimings[5]);
                *out = javascript::Value::Number(duration);
            }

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
                if (entry->kind != Kind)
                    context->runtime->ThrowTypeError("Illegal invocation");
                *out = entry->detail;
            }

            void PerformanceGetter(javascript::Value* out, javascript::CallContext* context)
            {
                ScriptWindow& window = WindowOfReceiver(*context);
                *out = window.performance ? javascript::Value::FromCell(window.performance.Get()) : javascript::Value::Null();
            }

            LegacyObject* UnwrapLegacy(const javascript::CallContext& context, uint8_t kind)
            {
                const javascript::Value& value = *context.thisValue;
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object ||
                    static_cast<javascript::Object*>(value.AsCell())->Extension() != &LegacyClassTags[kind])
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<LegacyObject*>(value.AsCell());
            }

            PerformanceObject* PerformanceOfLegacy(LegacyObject* legacy) noexcept
            {
                return AsPerformance(legacy->performance);
            }

            template <uint8_t Kind>
            void PerformanceLegacyGetter(javascript::Value* out, javascript::CallContext* context)
            {
                PerformanceObject* performance = UnwrapPerformance(*context);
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
                const int index = static_cast<int>(reinterpret_cast<uintptr_t>(context->data));
                *out = javascript::Value::Number(performance != nullptr ? LegacyValue(performance, index) : 0);
            }

            void TimingToJSON(javascript::Value* out, javascript::CallContext* context)
            {
                PerformanceObject* performance = PerformanceOfLegacy(UnwrapLegacy(*context, 0));
                const javascript::Value object = NewPlainObject(context->runtime);
                for (int i = 0; i < 21; ++i)
                    SetData(object, TimingAttributes[i],
                            javascript::Value::Number(performance != nullptr ? LegacyValue(performance, i) : 0));
                *out = object;
            }

            void NavigationType(javascript::Value* out, javascript::CallContext* context)
            {
                PerformanceObject* performance = PerformanceOfLegacy(UnwrapLegacy(*context, 1));
                *out = javascript::Value::Number(performance != nullptr ? static_cast<double>(performance->record[0]) : 0);
            }

            void NavigationRedirectCount(javascript::Value* out, javascript::CallContext* context)
            {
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

            // The four entry types, one frozen array per global.
            void ObserverSupportedEntryTypes(javascript::Value* out, javascript::CallContext* context)
            {
                ScriptWindow& window = CurrentWindowOrThrow(*context);
                PerformanceObject* performance =
                    window.performance ? AsPerformance(javascript::Value::FromCell(window.performance.Get())) : nullptr;
                if (performance != nullptr && performance->supportedEntryTypes.IsObject())
                {
                    *out = performance->supportedEntryTypes;
                    return;
                }
                core::Array<core::String> names;
                for (const char* name : EntryKindNames)
                    names.PushBack(core::String(name));
                *out = MakeFrozenStringArray(context->runtime, names);
                if (performance != nullptr)
                    performance->supportedEntryTypes = *out;
            }

            void DefineGetter(javascript::Runtime* runtime, javascript::Object* prototype, const char* name,
                              javascript::NativeCallback getter)
            {
                runtime->DefineNativeAccessor(prototype, name, getter, nullptr, AccessorAttributes, nullptr);
            }
        }
    }


    int64_t ClockEpochOffset()
    {
        using namespace performance_impl;
        const uint64_t counter = core::Clock::Now();
        const double wall = javascript::CurrentTime();
        const int64_t unixUs = static_cast<int64_t>(std::floor(wall * 1000.0));
        const int64_t offset = FlooredMicroseconds(static_cast<int64_t>(counter)) - unixUs;
        const int64_t remainder = offset % 100;
        return offset - remainder - (remainder < 0 ? 100 : 0);
    }

    javascript::Value NewPerformanceObject(ScriptEngine& engine, ScriptWindow& window, javascript::Runtime* runtime)
    {
        using namespace performance_impl;
        PerformanceObject* performance = runtime->GetHeap().NewCell<PerformanceObject>(
            runtime, InterfacePrototype(window, PerformanceInterface), window.realm.As<javascript::Realm>());
        javascript::Value held = javascript::Value::FromCell(performance);
        performance->origin = window.timeOrigin;
        if (window.page != nullptr && !window.IsWorker())
            for (int i = 0; i < 16; ++i)
                performance->record[i] = window.page->timing.values[i];
        // The engine's epoch: wall-clock milliseconds at the counter's zero, kept to 100-microsecond steps.
        const int64_t epochUs = static_cast<int64_t>(std::floor(engine.timeOrigin * 10.0)) * 100;
        performance->timeOrigin =
            static_cast<double>(FlooredMicroseconds(static_cast<int64_t>(window.timeOrigin)) + epochUs) / 1000.0;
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
        performance->buffers[Navigation].PushBack(NewEntry(runtime, InterfacePrototype(window, PerformanceNavigationTimingInterface),
                                                           Navigation, StringValue(runtime, url.View()), 0, 0,
                                                           javascript::Value::Null(), performance));
        return held;
    }

    void RecordDOMTiming(ScriptWindow& window, uint8_t which) noexcept
    {
        using namespace performance_impl;
        if (!window.performance || which >= 6)
            return;
        PerformanceObject* performance = AsPerformance(javascript::Value::FromCell(window.performance.Get()));
        if (performance != nullptr && performance->domTimings[which] == 0)
            performance->domTimings[which] = core::Clock::Now();
    }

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
        DefineGetter(runtime, performance, "timing", &PerformanceLegacyGetter<0>);
        DefineGetter(runtime, performance, "navigation", &PerformanceLegacyGetter<1>);
        if (javascript::Object* timing = InterfacePrototype(window, PerformanceTimingInterface))
        {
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
            navigation->GetByName(constructor, "constructor");
            for (int i = 0; i < 4; ++i)
            {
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
        if (javascript::Object* observer = InterfacePrototype(window, PerformanceObserverInterface))
        {
            javascript::Value constructor;
            observer->GetByName(constructor, "constructor");
            if (constructor.IsObject())
                DefineGetter(runtime, static_cast<javascript::Object*>(constructor.AsCell()), "supportedEntryTypes",
                             &ObserverSupportedEntryTypes);
        }
        window.performance = javascript::CellRef(NewPerformanceObject(engine, window, runtime).AsCell());
        if (javascript::Object* global = window.GlobalObject())
            runtime->DefineNativeAccessor(global, "performance", &PerformanceGetter, &ReplaceWindowProperty,
                                          AccessorAttributes, const_cast<char*>("performance"));
    }
}
