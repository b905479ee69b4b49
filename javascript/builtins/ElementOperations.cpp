/*
 * Gives built-ins property access by numeric index, and a cursor that lets a walk over a sparse
 * object jump between existing elements. The access functions share one test that sends ordinary
 * array indexes to the object's indexed operations and the rest through a property key. The cursor
 * asks each level of the prototype chain for its nearest element and takes the closest answer,
 * using sorted key lists checked against the table's shape and version. Whenever it cannot be
 * sure, it answers with the index it was given, so that the walk visits that index normally.
 * Callers must ask it again at each step, because script run by a step can change the chain.
 */
#include "javascript/builtins/ElementOperations.h"

#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/Shape.h"

#include <new>

namespace javascript
{
    namespace
    {
        // The fast-path test: an integer 0 <= x < 4294967295.
        bool ElementIndexFits(double index, uint32_t& out) noexcept
        {
            // The negated form also rejects NaN, and the range is checked first because converting
            // an out-of-range double to uint32_t is undefined.
            if (!(index >= 0 && index < 4294967295.0))
                return false;
            out = static_cast<uint32_t>(index);
            // Rejects fractions: 1.5 truncates to 1, which differs. Negative zero passes and
            // becomes index 0.
            return static_cast<double>(out) == index;
        }

        [[noreturn]] void ThrowElementError(Runtime* runtime, const char* pattern, double index)
        {
            core::String message;
            core::Format(message, pattern, FormatNumber(index));
            runtime->ThrowTypeError(message.View());
        }
    }

    StringRef KeyForIndex(Runtime* runtime, double index)
    {
        uint32_t small;
        if (ElementIndexFits(index, small))
            return runtime->InternIndex(small);
        // Fractions, negatives and integers from 4294967295 up end here as ordinary property
        // names.
        return ToPropertyKey(runtime, Value::Number(index));
    }

    void GetByIndex(Runtime* runtime, Value& out, Object* object, double index)
    {
        runtime->CheckStackAndBudget();
        uint32_t small;
        if (ElementIndexFits(index, small))
        {
            object->GetIndex(out, small);
            return;
        }
        StringRef key = KeyForIndex(runtime, index);
        object->Get(out, key.Get());
    }

    bool HasPropertyByIndex(Runtime* runtime, Object* object, double index)
    {
        runtime->CheckStackAndBudget();
        uint32_t small;
        if (ElementIndexFits(index, small))
            return object->HasIndex(small);
        StringRef key = KeyForIndex(runtime, index);
        return object->HasProperty(key.Get());
    }

    void CreateDataPropertyOrThrow(Runtime* runtime, Object* object, double index, const Value& value)
    {
        uint32_t small;
        bool defined;
        if (ElementIndexFits(index, small))
            defined = object->DefineIndex(small, value);
        else
        {
            // Beyond the array indexes the property is defined with an explicit descriptor,
            // carrying the default attributes.
            StringRef key = KeyForIndex(runtime, index);
            defined = object->DefineOwnProperty(key.Get(), PropertyDescriptor::Data(value, PropertyAttribute::Default));
        }
        if (!defined)
            ThrowElementError(runtime, "Cannot define property '{0}'", index);
    }

    void SetByIndexOrThrow(Runtime* runtime, Object* object, double index, const Value& value)
    {
        runtime->CheckStackAndBudget();
        uint32_t small;
        bool stored;
        if (ElementIndexFits(index, small))
            stored = object->SetIndex(small, value);
        else
        {
            StringRef key = KeyForIndex(runtime, index);
            stored = object->Set(key.Get(), value);
        }
        if (!stored)
            ThrowElementError(runtime, "Cannot assign to read only property '{0}'", index);
    }

    void DeletePropertyOrThrow(Runtime* runtime, Object* object, double index)
    {
        // Deletion has no indexed shortcut; even a small index goes through its interned key.
        StringRef key = KeyForIndex(runtime, index);
        if (!object->Delete(key.Get()))
            ThrowElementError(runtime, "Cannot delete property '{0}'", index);
    }

    void SetLengthOrThrow(Runtime* runtime, Object* object, double length)
    {
        if (!object->Set(runtime->WellKnownName(WellKnown::Length), Value::Number(length)))
            runtime->ThrowTypeError(core::StringView("Cannot assign to read only property 'length'"));
    }

    double CheckArrayLength(Runtime* runtime, double length)
    {
        // The larger bound is tested first, otherwise its TypeError could never be reached: 2^53
        // gives the TypeError, 4294967296 the RangeError, and 4294967295 passes.
        if (length > 9007199254740991.0)
            runtime->ThrowTypeError(core::StringView("The array would be too long"));
        if (length > 4294967295.0)
            runtime->ThrowRangeError(core::StringView("Invalid array length"));
        return length;
    }

    bool TryGetIndex(Runtime* runtime, Object* object, double index, Value& out)
    {
        // The quick reads count against the budget as the general ones do: a search of a long
        // array is one call and no loop of the interpreter.
        runtime->CountInterruptCheck();
        uint32_t small;
        if (object->Kind() == ObjectKind::Array && ElementIndexFits(index, small))
        {
            const ElementVector& elements = static_cast<ArrayObject*>(object)->Elements();
            // An empty slot is a hole, not undefined. It falls through to the general lookup,
            // since a prototype may hold that index.
            if (small < elements.Count() && !elements[small].IsEmpty())
            {
                out = elements[small];
                return true;
            }
        }
        else if (object->Kind() == ObjectKind::Host && ElementIndexFits(index, small) &&
                 object->GetOwnElementQuietly(small, out))
            return true;
        // Presence and value are two separate operations, so a proxy sees both of them, in this
        // order.
        if (!HasPropertyByIndex(runtime, object, index))
            return false;
        GetByIndex(runtime, out, object, index);
        return true;
    }

    namespace
    {
        // The first key that is no array index: from there on element keys are plain integer keys.
        constexpr double ElementIndexLimit = 4294967295.0;
        // Integer keys are exact up to 2^53.
        constexpr double LargeElementLimit = 9007199254740992.0;
        // The single steps a change of the table costs before its indexes are gathered again,
        // beyond one for each of its entries, which a gathering walks.
        constexpr uint64_t StepsBeforeRegathering = 64;

        // The position of the first kept key at or above key.
        template <typename Key>
        uint64_t LowerBound(const core::Array<Key>& keys, Key key) noexcept
        {
            // Invariant: keys before low are less than key, and keys from high on are not. With
            // keys 5, 9, 40, asking for 9 gives 1, for 10 gives 2, and for 41 gives 3, the count,
            // which callers must check before reading.
            uint64_t low = 0;
            uint64_t high = keys.Count();
            while (low < high)
            {
                const uint64_t middle = low + (high - low) / 2;
                if (keys[middle] < key)
                    low = middle + 1;
                else
                    high = middle;
            }
            return low;
        }

        // The integer a key from 4294967295 to 2^53 names as its canonical text, else -1.
        double LargeElementKey(const PrimitiveString* key) noexcept
        {
            const uint64_t length = key->Length();
            // 4294967295 has 10 digits and 2^53 has 16, so other lengths cannot qualify. A leading
            // zero is not canonical: "04294967296" is a different property from "4294967296".
            if (key->IsSymbol() || length < 10 || length > 16 || key->Data()[0] == u'0')
                return -1;
            double value = 0;
            for (uint64_t i = 0; i < length; ++i)
            {
                const char16_t unit = key->Data()[i];
                if (unit < u'0' || unit > u'9')
                    return -1;
                value = value * 10 + (unit - u'0');
            }
            // Sixteen digits can exceed 2^53, where doubles round, but such values still compare
            // at or above the limit and are dropped; those kept are exact.
            return value >= ElementIndexLimit && value < LargeElementLimit ? value : -1;
        }

        // Zero for anything but an array, so that no index counts as dense there and DenseCount -
        // 1 is -1, the "nothing found" answer of LevelPrevious.
        double DenseCount(Object* object) noexcept
        {
            return object->Kind() == ObjectKind::Array
                       ? static_cast<double>(static_cast<ArrayObject*>(object)->Elements().Count())
                       : 0;
        }

        // True for objects whose elements are fully described by the dense vector and the property
        // table, which is what the key lists depend on.
        bool PlainElements(Object* object) noexcept
        {
            return object->Kind() == ObjectKind::Array ||
                   (object->Kind() == ObjectKind::Ordinary && !object->HasExoticKeys());
        }
    }

    bool ElementCursor::Skips(bool large)
    {
        Object* object = m_own.object;
        if (!PlainElements(object))
            return false;
        uint32_t count = 1;
        for (Object* p = object->Prototype(); p != nullptr; p = p->Prototype())
        {
            // Comes before the flag test below, because an object that delegates or answers for
            // its own keys may have elements whatever its table holds.
            if (IsDelegatingKind(p->Kind()) || (p->HasExoticKeys() && p->Kind() != ObjectKind::Array))
                return false;
            if (!large && !p->MayHaveIndexedProperties())
                continue;
            // The prototype array has four slots; a fifth prototype that may hold elements ends
            // the skipping for the whole chain.
            if (!PlainElements(p) || count == PrototypeLevelLimit + 1)
                return false;
            // Without room for them the walk takes every index.
            if (m_prototypes == nullptr && (m_prototypes = new (std::nothrow) Level[PrototypeLevelLimit]) == nullptr)
                return false;
            Level& level = m_prototypes[count++ - 1];
            // Slots are reused between calls. If another prototype now falls on this slot, its
            // lists describe the wrong object and must be dropped; with no steps to wait, the next
            // query gathers afresh.
            if (level.object != p)
            {
                level.object = p;
                level.known = false;
                level.stepsBeforeRemaking = 0;
            }
        }
        m_levelCount = count;
        return true;
    }

    // Answers whether the level's lists match its table now. The first query gathers at once;
    // after a change it returns false for a number of queries before gathering again, and callers
    // then treat the given index as possibly present.
    bool ElementCursor::Known(Level& level)
    {
        Object* object = level.object;
        Shape* shape = object->GetShape();
        const uint64_t version = shape != nullptr ? shape->Version() : 0;
        // Both are compared because a table can change while keeping the same shape object; only
        // the version tells then.
        if (level.known && level.shape.Get() == shape && level.version == version)
            return true;
        if (level.known)
        {
            level.known = false;
            // A changed table of 100 entries costs 164 single steps before it is walked again.
            // Further changes during the countdown do not restart it, as known is already false.
            level.stepsBeforeRemaking = object->PropertyCount() + StepsBeforeRegathering;
        }
        if (level.stepsBeforeRemaking > 0)
        {
            --level.stepsBeforeRemaking;
            return false;
        }
        level.indexes.Clear();
        level.accessors.Clear();
        level.large.Clear();
        for (uint32_t position = 0; position < object->PropertyCount(); ++position)
        {
            const PropertyEntry& entry = object->PropertyAt(position);
            PrimitiveString* key = entry.Key();
            if (key == nullptr)
                continue;
            const uint32_t index = key->ArrayIndex();
            if (index == PrimitiveString::NotAnArrayIndex)
            {
                const double integer = LargeElementKey(key);
                if (integer >= 0)
                    level.large.PushBack(integer);
                // Accessors among these large keys are not recorded, since StepIsQuiet refuses
                // every index from 4294967295 up.
                continue;
            }
            level.indexes.PushBack(index);
            if (entry.attributes & PropertyAttribute::Accessor)
                level.accessors.PushBack(index);
        }
        // Table positions need not follow numeric order, and LowerBound needs ascending lists.
        core::HeapSort(level.indexes);
        core::HeapSort(level.accessors);
        core::HeapSort(level.large);
        // Gathering is a native loop over the table, so its length is charged to the interrupt
        // budget.
        object->GetRuntime()->ChargeInterruptBudget(object->PropertyCount());
        level.shape = ShapeRef(shape);
        level.version = version;
        level.known = true;
        return true;
    }

    // Searches in up to three ranges: the dense vector, the array indexes in the table, then the
    // larger integer keys. Returning end means nothing was found at this level.
    double ElementCursor::LevelNext(Level& level, double from, double end)
    {
        Object* object = level.object;
        if (from < DenseCount(object))
            return from;
        if (from < ElementIndexLimit)
        {
            const double limit = end < ElementIndexLimit ? end : ElementIndexLimit;
            // Without index keys in the table this range is empty, and no gathering is needed to
            // know it.
            if (object->HasIndexKeys())
            {
                if (!Known(level))
                    return from;
                const uint64_t position = LowerBound(level.indexes, static_cast<uint32_t>(from));
                if (position < level.indexes.Count() && level.indexes[position] < limit)
                    return level.indexes[position];
            }
            if (end <= ElementIndexLimit)
                return end;
            // Nothing lies below the limit, so the search goes on from there. If the lists are
            // unknown at that point, the answer is 4294967295 and not the original index, and the
            // walk still jumps that far.
            from = ElementIndexLimit;
        }
        if (!Known(level))
            return from;
        const uint64_t position = LowerBound(level.large, from);
        return position < level.large.Count() && level.large[position] < end ? level.large[position] : end;
    }

    // The mirror of LevelNext, going from the large keys down to the table's indexes and last to
    // the end of the dense vector.
    double ElementCursor::LevelPrevious(Level& level, double from)
    {
        Object* object = level.object;
        const double dense = DenseCount(object);
        if (from < dense)
            return from;
        if (from >= ElementIndexLimit)
        {
            if (!Known(level))
                return from;
            // The first key at or above from + 1 is one past the wanted key. The sum is exact
            // because Previous admits only values below 2^53.
            const uint64_t position = LowerBound(level.large, from + 1);
            if (position > 0)
                return level.large[position - 1];
            // No large key is left at or below from, so the search drops to 4294967294, the
            // highest array index; adding 1 to it below still fits in uint32_t.
            from = ElementIndexLimit - 1;
        }
        double found = -1;
        if (object->HasIndexKeys())
        {
            if (!Known(level))
                return from;
            // The last kept index at or below from.
            const uint64_t position = LowerBound(level.indexes, static_cast<uint32_t>(from) + 1);
            if (position > 0)
                found = level.indexes[position - 1];
        }
        // The dense vector's last slot is a candidate too, even if it is a hole; the walk finds
        // that out when it visits it.
        return found > dense - 1 ? found : dense - 1;
    }

    double ElementCursor::Next(double from, double end)
    {
        // Within an array's dense vector the answer is from whether or not the walk skips, so the
        // prototypes are not walked for it.
        if (from < DenseCount(m_own.object))
            return from;
        // An empty range returns from itself. The large flag is needed only if end passes
        // 4294967295, because the range excludes end.
        if (!(from < end) || from >= LargeElementLimit || !Skips(end > ElementIndexLimit))
            return from;
        double least = end;
        for (uint32_t i = 0; i < m_levelCount; ++i)
        {
            // Passing the best answer so far as the end narrows each later search. With own keys
            // 1000 and 5000, from 3, and a prototype holding 7, the object answers 1000, the
            // prototype then answers 7, and 7 is returned.
            const double next = LevelNext(LevelAt(i), from, least);
            // No level can answer lower than from, so the rest need not be asked. This is also how
            // an unknown level forces a single step.
            if (next == from)
                return from;
            least = next < least ? next : least;
        }
        return least;
    }

    double ElementCursor::Previous(double from)
    {
        if (from < 0)
            return -1;
        if (from < DenseCount(m_own.object))
            return from;
        if (from >= LargeElementLimit || !Skips(from >= ElementIndexLimit))
            return from;
        double greatest = -1;
        for (uint32_t i = 0; i < m_levelCount; ++i)
        {
            // Each level is asked from the same starting index, and the greatest answer is the
            // nearest one below. If the object answers 2 and a prototype 7, the walk goes to 7; -1
            // remains only if every level has nothing.
            const double previous = LevelPrevious(LevelAt(i), from);
            if (previous == from)
                return from;
            greatest = previous > greatest ? previous : greatest;
        }
        return greatest;
    }

    // Errs towards false: if the chain cannot be skipped over or a level's lists are not current,
    // the step is taken to be able to run script.
    bool ElementCursor::StepIsQuiet(double index)
    {
        if (index < 0 || index >= ElementIndexLimit || !Skips(false))
            return false;
        // A getter or setter at the index, the object's own or a prototype's, runs script.
        const uint32_t small = static_cast<uint32_t>(index);
        for (uint32_t i = 0; i < m_levelCount; ++i)
        {
            Level& level = LevelAt(i);
            // A table without index keys cannot hold an accessor at this index, so its lists need
            // not be current.
            if (!level.object->HasIndexKeys())
                continue;
            if (!Known(level))
                return false;
            const uint64_t position = LowerBound(level.accessors, small);
            if (position < level.accessors.Count() && level.accessors[position] == small)
                return false;
        }
        return true;
    }

    // Adopts the object's present shape and version without touching the lists. Those may now be
    // wrong for indexes already passed, which the walk no longer asks about. Prototype levels are
    // left alone, so a change there is still noticed.
    void ElementCursor::Accept() noexcept
    {
        Level& own = m_own;
        // Lists that were not valid before must not be marked current now.
        if (!own.known)
            return;
        Shape* shape = own.object->GetShape();
        own.shape = ShapeRef(shape);
        own.version = shape != nullptr ? shape->Version() : 0;
    }

    void RequireCallable(Runtime* runtime, const Value& value)
    {
        // The object test has to come first, as the cast is valid only for a value that holds an
        // object.
        if (value.IsObject() && static_cast<Object*>(value.AsCell())->IsCallable())
            return;
        core::String message;
        core::Format(message, "{0} is not a function", DescribeValue(runtime, value));
        runtime->ThrowTypeError(message.View());
    }
}
