// Intl.Segmenter, its Segments objects (which compute the boundaries of
// their whole text once, on first need) and their iterators, over the
// grapheme, word and sentence boundary finders; and the set-up that puts
// Intl.Collator and Intl.Segmenter into a realm.

#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/intl/Collator.h"
#include "javascript/intl/IntlFoundation.h"
#include "javascript/intl/IntlNamespace.h"
#include "javascript/intl/IntlSlots.h"
#include "javascript/intl/Segmentation.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    // The values are indices into SegmenterGranularities, so the two must keep the same order.
    enum class Granularity : uint8_t
    {
        Grapheme = 0,
        Word = 1,
        Sentence = 2,
    };

    namespace
    {
        // Serves both as the list of accepted option values and, indexed by Granularity, as the
        // source of the name that resolvedOptions reports.
        const char* const SegmenterGranularities[] = {"grapheme", "word", "sentence"};
        const char* const SegmenterMatchers[] = {"lookup", "best fit"};

        class SegmenterObject final : public IntlObject
        {
        public:
            SegmenterObject(Runtime* runtime, Object* prototype) : IntlObject(runtime, prototype, IntlKind::Segmenter) {}

            Granularity granularity = Granularity::Grapheme;
        };

        // The result of segment(): the text, a copy of the segmenter's granularity and the
        // boundaries, which containing() and all iterators over this object share.
        class SegmentsObject final : public IntlObject
        {
        public:
            SegmentsObject(Runtime* runtime, Object* prototype, Granularity granularity, PrimitiveString* text)
                : IntlObject(runtime, prototype, IntlKind::Segments), granularity(granularity), string(text)
            {
            }

            // Has to run before boundaries or wordLike is read. Later calls return at once, so
            // iterating over the text does not repeat the segmentation.
            void EnsureBoundaries()
            {
                if (computed)
                    return;
                switch (granularity)
                {
                case Granularity::Grapheme:
                    FindGraphemeBoundaries(*string, boundaries);
                    break;
                case Granularity::Word:
                    // Only word segmentation fills wordLike; for the other granularities it stays
                    // empty.
                    FindWordBoundaries(*string, boundaries, wordLike);
                    break;
                case Granularity::Sentence:
                    FindSentenceBoundaries(*string, boundaries);
                    break;
                }
                // Guarantees at least one entry, as callers subtract 1 from the count or compare
                // against it.
                if (boundaries.IsEmpty())
                    boundaries.PushBack(0);
                // Set last, so the flag is not raised if a finder throws.
                computed = true;
            }

            Granularity granularity;
            StringRef string;
            bool computed = false;
            // Segment s covers the code units from boundaries[s] up to, but not including,
            // boundaries[s + 1]; n segments therefore need n + 1 entries.
            core::Array<uint64_t> boundaries;
            core::Array<uint8_t> wordLike;
        };

        // One pass over a SegmentsObject. It holds just a reference and a position, so several
        // iterators can walk the same object independently.
        class SegmentIteratorObject final : public IntlObject
        {
        public:
            SegmentIteratorObject(Runtime* runtime, Object* prototype, SegmentsObject* segments)
                : IntlObject(runtime, prototype, IntlKind::SegmentIterator), segments(segments)
            {
            }

            void Trace(Visitor& visitor) override
            {
                // The base class has to report its own references as well; the segments cell is
                // added because the iterator may be the last thing that refers to it.
                IntlObject::Trace(visitor);
                if (segments.Get() != nullptr)
                    visitor.VisitCell(segments.Get());
            }

            void Clear() noexcept override
            {
                IntlObject::Clear();
                // After this the reference is null, a state that both Trace and
                // SegmentIteratorNext check for.
                segments = CellRef();
            }

            CellRef segments;
            // Index of the next segment to return, not a code unit offset.
            uint64_t position = 0;
        };

        // Builds the object that containing() and next() hand out for segment s. The boundaries
        // must have been computed, and s + 1 must be a valid index into them.
        CellRef CreateSegmentDataObject(Runtime* runtime, SegmentsObject* segments, uint64_t s)
        {
            const uint64_t start = segments->boundaries[s];
            const uint64_t end = segments->boundaries[s + 1];
            PrimitiveString* text = segments->string.Get();
            CellRef result = NewIntlResultObject(runtime);
            Object* o = result.As<Object>();
            // When one segment spans the whole text, the existing string is reused instead of
            // being copied.
            if (start == 0 && end == text->Length())
                DefineIntlResultProperty(o, "segment", Value::FromString(text));
            else
                DefineIntlResultProperty(o, "segment", Value(PrimitiveString::New(text->Data() + start, end - start)));
            DefineIntlResultProperty(o, "index", Value::Number(static_cast<double>(start)));
            DefineIntlResultProperty(o, "input", Value::FromString(text));
            // The property exists only for word granularity; for the others it is absent, not
            // false. The count check makes a segment without an entry report false.
            if (segments->granularity == Granularity::Word)
                DefineIntlResultProperty(
                    o, "isWordLike", Value::Boolean(s < segments->wordLike.Count() && segments->wordLike[s] != 0));
            return result;
        }

        // Option reads and conversions can run script, so their order is observable: prototype,
        // locales, localeMatcher, then granularity.
        void SegmenterConstructor(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // newTarget is null when the function is called without new.
            if (context->newTarget == nullptr)
                runtime->ThrowTypeError(core::StringView("Constructor Intl.Segmenter requires 'new'"));
            CellRef prototype = runtime->GetPrototypeFromConstructor(
                *context, runtime->CurrentRealm()->Intrinsic(IntlSlot::SegmenterPrototype));
            // Held in a CellRef while the locale and option steps below allocate and may run
            // script.
            CellRef object(runtime->GetHeap().NewCell<SegmenterObject>(runtime, prototype.As<Object>()));
            SegmenterObject* segmenter = object.As<SegmenterObject>();
            core::Array<core::String> requested = CanonicalizeLocaleList(runtime, *context->Argument(0));
            const Value options = GetOptionsObject(runtime, *context->Argument(1));
            core::String text;
            // Read for its validation and side effects only; text is overwritten by the
            // granularity read below.
            GetStringOption(runtime, options, "localeMatcher", SegmenterMatchers, 2, core::StringView("best fit"), text);
            segmenter->SetLocale(ResolveLocale(requested));
            GetStringOption(runtime, options, "granularity", SegmenterGranularities, 3, core::StringView("grapheme"), text);
            // GetStringOption admits only the three listed names or the default, so the last case
            // stands for "grapheme".
            segmenter->granularity = text.EqualsCString("word")       ? Granularity::Word
                                     : text.EqualsCString("sentence") ? Granularity::Sentence
                                                                      : Granularity::Grapheme;
            *out = Value(static_cast<CellRef&&>(object));
        }

        // Does no segmentation itself; the first containing() or next() call pays for it.
        void SegmenterSegment(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // The receiver is checked before the argument is converted, so a wrong receiver throws
            // without running the argument's toString.
            SegmenterObject* segmenter = static_cast<SegmenterObject*>(
                RequireIntlObject(context, IntlKind::Segmenter, "Intl.Segmenter.prototype.segment"));
            StringRef string = ToString(runtime, *context->Argument(0));
            CellRef object(runtime->GetHeap().NewCell<SegmentsObject>(
                runtime, runtime->CurrentRealm()->Intrinsic(IntlSlot::SegmentsPrototype), segmenter->granularity,
                string.Get()));
            *out = Value(static_cast<CellRef&&>(object));
        }

        void SegmenterResolvedOptions(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            SegmenterObject* segmenter = static_cast<SegmenterObject*>(
                RequireIntlObject(context, IntlKind::Segmenter, "Intl.Segmenter.prototype.resolvedOptions"));
            CellRef result = NewIntlResultObject(runtime);
            Object* o = result.As<Object>();
            DefineIntlResultProperty(o, "locale", IntlString(runtime, segmenter->Locale().View()));
            DefineIntlResultProperty(
                o, "granularity",
                IntlString(runtime, core::StringView(SegmenterGranularities[static_cast<uint8_t>(segmenter->granularity)])));
            *out = Value(static_cast<CellRef&&>(result));
        }

        // Takes a code unit index, not a segment number, and returns the data object of the
        // segment that covers it, or undefined outside the text.
        void SegmentsContaining(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            SegmentsObject* segments = static_cast<SegmentsObject*>(
                RequireIntlObject(context, IntlKind::Segments, "%Segments.prototype%.containing"));
            // Fractions are truncated and NaN becomes 0, so -0.5 and NaN both find the first
            // segment.
            const double n = ToIntegerOrInfinity(ToNumber(runtime, *context->Argument(0)));
            // The comparison is made on doubles, which also rejects the infinities and makes the
            // cast below well defined. For empty text no index passes, so the search always has at
            // least one segment.
            if (n < 0 || n >= static_cast<double>(segments->string->Length()))
            {
                *out = Value();
                return;
            }
            segments->EnsureBoundaries();
            const core::Array<uint64_t>& boundaries = segments->boundaries;
            const uint64_t index = static_cast<uint64_t>(n);
            // Binary search that keeps boundaries[lo] <= index < boundaries[hi] and stops when the
            // two are neighbours. For "hello world" the boundaries by word are 0, 5, 6, 11. With
            // index 5, mid 1 moves lo to 1, then mid 2 moves hi to 2, and the result is segment 1,
            // the space.
            uint64_t lo = 0;
            uint64_t hi = boundaries.Count() - 1;
            while (lo + 1 < hi)
            {
                const uint64_t mid = (lo + hi) / 2;
                if (index >= boundaries[mid])
                    lo = mid;
                else
                    hi = mid;
            }
            *out = Value(CreateSegmentDataObject(runtime, segments, lo));
        }

        // Every call creates a fresh iterator at position 0, so a Segments object can be looped
        // over repeatedly.
        void SegmentsIterator(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            SegmentsObject* segments = static_cast<SegmentsObject*>(
                RequireIntlObject(context, IntlKind::Segments, "%Segments.prototype%[@@iterator]"));
            CellRef object(runtime->GetHeap().NewCell<SegmentIteratorObject>(
                runtime, runtime->CurrentRealm()->Intrinsic(IntlSlot::SegmentIteratorPrototype), segments));
            *out = Value(static_cast<CellRef&&>(object));
        }

        void SegmentIteratorNext(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            SegmentIteratorObject* iterator = static_cast<SegmentIteratorObject*>(
                RequireIntlObject(context, IntlKind::SegmentIterator, "%SegmentIterator.prototype%.next"));
            SegmentsObject* segments = iterator->segments.As<SegmentsObject>();
            // Null only after the iterator has been cleared; it then reports that it is done.
            if (segments != nullptr)
            {
                segments->EnsureBoundaries();
                // A segment needs both its start and its end. Empty text has the single boundary
                // 0, so 1 < 1 fails and the first call is already done. Once this fails, position
                // no longer changes, and later calls are done too.
                if (iterator->position + 1 < segments->boundaries.Count())
                {
                    CellRef data = CreateSegmentDataObject(runtime, segments, iterator->position);
                    // Advanced only after the data object exists, so if creating that throws, the
                    // segment is not skipped.
                    ++iterator->position;
                    *out = Value(CreateIterResultObject(runtime, Value(static_cast<CellRef&&>(data)), false));
                    return;
                }
            }
            *out = Value(CreateIterResultObject(runtime, Value(), true));
        }
    }

    // Works on the current realm. The prototypes for Segments objects and their iterators are not
    // reachable from the intl object; SegmenterSegment and SegmentsIterator find them through the
    // realm slots filled here.
    void InstallCollatorAndSegmenter(Runtime* runtime, Object* intl)
    {
        InstallIntlCollator(runtime, intl);
        Realm* realm = runtime->CurrentRealm();
        InstallIntlConstructor(runtime, intl, "Segmenter", SegmenterConstructor, 0, IntlSlot::SegmenterPrototype,
                               "Intl.Segmenter");
        // Relies on the InstallIntlConstructor call above, which was given this slot for the
        // prototype.
        Object* prototype = realm->Intrinsic(IntlSlot::SegmenterPrototype);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("segment"), SegmenterSegment, 1, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("resolvedOptions"), SegmenterResolvedOptions,
                                            0, nullptr);

        CellRef segmentsPrototype(Object::New(runtime, realm->Fixed(FixedIntrinsic::ObjectPrototype)));
        runtime->DefineNativeMethodOnDemand(segmentsPrototype.As<Object>(), core::StringView("containing"),
                                            SegmentsContaining, 1,
                                            nullptr);
        // Keyed by the symbol, this makes Segments objects usable in for-of. The attributes leave
        // the method non-enumerable.
        runtime->DefineNativeMethodByKey(segmentsPrototype.As<Object>(), runtime->WellKnownName(WellKnown::SymbolIterator),
                                         SegmentsIterator, 0, PropertyAttribute::Writable | PropertyAttribute::Configurable);
        realm->SetIntrinsic(IntlSlot::SegmentsPrototype, segmentsPrototype.As<Object>());

        // Inherits from the shared iterator prototype, which supplies the Symbol.iterator method
        // that returns the iterator itself; that intrinsic has to be in place before this runs.
        CellRef iteratorPrototype(Object::New(runtime, realm->Intrinsic(IntrinsicSlot::IteratorPrototype)));
        Object* iteratorProto = iteratorPrototype.As<Object>();
        runtime->DefineNativeMethodOnDemand(iteratorProto, core::StringView("next"), SegmentIteratorNext, 0, nullptr);
        // Configurable only, so script can redefine the tag but not change it by plain assignment.
        iteratorProto->SetOwnProperty(runtime->WellKnownName(WellKnown::SymbolToStringTag),
                                      PropertyDescriptor::Data(IntlString(runtime, core::StringView("Segmenter String Iterator")),
                                                               PropertyAttribute::Configurable));
        realm->SetIntrinsic(IntlSlot::SegmentIteratorPrototype, iteratorProto);
    }
}
