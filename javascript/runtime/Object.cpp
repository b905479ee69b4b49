/*
 * Stores an object's properties and carries out the language's internal operations on them:
 * lookup, read, write, define, delete, key listing and prototype walks. Keys, values and
 * attributes sit in one entry table in insertion order, while setters, private elements and the
 * key index live in a side record made when first needed. Most operations find a position with
 * FindProperty and then work on that entry; structural changes also replace or re-version the
 * object's shape, so shape and table must change together. Keys that IsExoticFor claims go through
 * GetOwnProperty and DefineOwnProperty instead of the table.
 */
#include "javascript/runtime/Object.h"

#include "core/Allocator.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/Platform.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cstdio>
#include <typeinfo>
#include <new>

namespace javascript
{
    namespace
    {
        // Tables up to this size are scanned entry by entry; the ninth entry makes the next
        // FindProperty build a KeyIndex.
        constexpr uint32_t ObjectIndexedLookupThreshold = 8;
        // SetOwnProperty's first allocation, which saves a new object the steps from 1 to 2 to 4
        // entries. It is also the smallest front gap RemovePropertyAt closes on its own.
        constexpr uint32_t ObjectInitialEntries = 4;
        // The index stores a position plus keyIndexBase in 32 bits, and the base grows by one with
        // each removal from the front. Dropping the index at this base keeps that sum from
        // wrapping.
        constexpr uint32_t KeyIndexBaseLimit = uint32_t(1) << 31;
        // Moves of a table's entries from this many on count against the script's budget.
        constexpr uint64_t ChargedMoveThreshold = 64;
        constexpr uint8_t ObjectPoolSizeClass = 5;

        bool IsArrayIndexKey(PrimitiveString* key) noexcept
        {
            return key->ArrayIndex() != PrimitiveString::NotAnArrayIndex;
        }

        // Packs the flags into the form a table entry stores. An accessor never carries Writable,
        // even if the descriptor's writable field is set, so two accessor entries cannot differ by
        // a bit that has no meaning for them.
        uint8_t AttributesOfDescriptor(const PropertyDescriptor& descriptor) noexcept
        {
            uint8_t bits = 0;
            if (descriptor.enumerable)
                bits |= PropertyAttribute::Enumerable;
            if (descriptor.configurable)
                bits |= PropertyAttribute::Configurable;
            if (descriptor.IsAccessor())
                bits |= PropertyAttribute::Accessor;
            else if (descriptor.writable)
                bits |= PropertyAttribute::Writable;
            return bits;
        }

        // Sift-down of the heap sort that orders index keys.
        void SiftIndexKeysDown(StringRef* keys, uint64_t start, uint64_t count)
        {
            // Moves the key at start down the binary heap until neither child is larger. The
            // children of i are 2i + 1 and 2i + 2, and only the first count keys belong to the
            // heap.
            uint64_t root = start;
            for (;;)
            {
                uint64_t child = 2 * root + 1;
                if (child >= count)
                    return;
                // Picks the larger child; the count test comes first because the last parent may
                // have a left child alone.
                if (child + 1 < count && keys[child]->ArrayIndex() < keys[child + 1]->ArrayIndex())
                    ++child;
                if (keys[root]->ArrayIndex() >= keys[child]->ArrayIndex())
                    return;
                StringRef swap = static_cast<StringRef&&>(keys[root]);
                keys[root] = static_cast<StringRef&&>(keys[child]);
                keys[child] = static_cast<StringRef&&>(swap);
                root = child;
            }
        }

        // Heap sort into ascending numeric order, in place and without allocating. It is not
        // stable, which does not matter here because one object cannot hold the same index key
        // twice.
        void SortIndexKeys(StringRef* keys, uint64_t count)
        {
            if (count < 2)
                return;
            // Builds the heap from the last parent back to the root. With 5 keys it sifts
            // positions 1 and 0, as 2, 3 and 4 are leaves.
            for (uint64_t start = count / 2; start-- > 0;)
                SiftIndexKeysDown(keys, start, count);
            // The root is the largest key left: it goes to the end of the unsorted part, which
            // then shrinks by one before the new root is sifted down.
            for (uint64_t end = count - 1; end > 0; --end)
            {
                StringRef swap = static_cast<StringRef&&>(keys[0]);
                keys[0] = static_cast<StringRef&&>(keys[end]);
                keys[end] = static_cast<StringRef&&>(swap);
                SiftIndexKeysDown(keys, 0, end);
            }
        }

        void VisitObjectValue(Visitor& visitor, const Value& value)
        {
            if (value.IsObject() && value.AsCell() != nullptr)
                visitor.VisitCell(value.AsCell());
        }

        // What SetterAt returns for an entry without a stored setter. It returns a reference, so
        // the undefined value needs storage that outlives the call.
        const Value ObjectNoSetter;
    }

    namespace
    {
        // Writes the text as it is, with no formatting or allocation, and flushes before the
        // abort, which might otherwise lose the message.
        [[noreturn]] void EndWith(const char* text, size_t length) noexcept
        {
            fwrite(text, 1, length, stderr);
            fflush(stderr);
            core::Abort();
        }
    }

    void Object::ExtensionIsTheEngines() noexcept
    {
        static const char text[] = "A host tried to tag an object whose extension word holds the engine's own record "
                                   "(a script function); the process ends rather than lose that record.\n";
        // The array's size counts its terminator, which is not to be written.
        EndWith(text, sizeof text - 1);
    }

    // A large table's keys and their stored positions, open-addressed: a probe runs from the key's
    // home slot to the key or an empty slot, and a removal moves the later keys of its run back,
    // so no slot is ever marked deleted. The keys and the positions lie in one block, 12 bytes a
    // slot, filled to three quarters at most; a chained map took a 32-byte node a key and a bucket
    // word besides (the window's bindings index thousands of keys in each realm).
    class Object::KeyIndex
    {
    public:
        // Room for count keys without growing. Raises core::OutOfMemory.
        explicit KeyIndex(uint64_t count) { Allocate(SlotsFor(count), m_keys, m_positions); m_mask = m_slots - 1; }
        ~KeyIndex() { core::SystemDefaultAllocator::Free(m_keys); }
        KeyIndex(const KeyIndex&) = delete;
        KeyIndex& operator=(const KeyIndex&) = delete;

        // Returns the stored position for the caller to read or change in place, or null. The loop
        // has no other end than the key or an empty slot, so it relies on the fill limit to leave
        // empty slots. The pointer is good until the next Insert or Remove.
        uint32_t* Find(const PrimitiveString* key) noexcept
        {
            for (uint64_t slot = Home(key);; slot = (slot + 1) & m_mask)
            {
                if (m_keys[slot] == key)
                    return &m_positions[slot];
                if (m_keys[slot] == nullptr)
                    return nullptr;
            }
        }

        // Adds a key not yet held. Raises core::OutOfMemory with the index unchanged.
        void Insert(PrimitiveString* key, uint32_t position)
        {
            // Counts the new key before testing the limit. With 16 slots the 12th key gives 48 >
            // 48, which is false, and stays; the 13th gives 52 > 48 and doubles the table to 32.
            // Growing comes before placing, so a failed allocation adds nothing.
            if ((m_count + 1) * FillDenominator > m_slots * FillNumerator)
                Grow();
            Place(key, position);
            ++m_count;
        }

        // Removes the key if it is held and does nothing otherwise. The table never shrinks.
        void Remove(const PrimitiveString* key) noexcept
        {
            uint64_t hole = Home(key);
            while (m_keys[hole] != key)
            {
                if (m_keys[hole] == nullptr)
                    return;
                hole = (hole + 1) & m_mask;
            }
            // Each later key of the run moves into the hole unless its home lies after the hole
            // (cyclically, up to the key's own slot), where a probe for it would not pass the hole.
            for (uint64_t slot = (hole + 1) & m_mask; m_keys[slot] != nullptr; slot = (slot + 1) & m_mask)
            {
                // Both distances are taken modulo the table size, so runs that wrap past the last
                // slot work too. With the hole at 3 and a key in slot 5, a home of 3 gives 2 >= 2
                // and the key moves; a home of 4 gives 1 >= 2 and it stays, since a probe starting
                // at 4 never looks at slot 3.
                const uint64_t home = Home(m_keys[slot]);
                if (((slot - home) & m_mask) >= ((slot - hole) & m_mask))
                {
                    m_keys[hole] = m_keys[slot];
                    m_positions[hole] = m_positions[slot];
                    // The moved key's old slot is now the hole, and the scan goes on from there
                    // until the run ends.
                    hole = slot;
                }
            }
            // Only the final hole is emptied. Emptying an earlier one would cut the run and hide
            // the keys behind it from Find.
            m_keys[hole] = nullptr;
            --m_count;
        }

    private:
        static constexpr uint64_t FillNumerator = 3;
        static constexpr uint64_t FillDenominator = 4;
        static constexpr uint64_t SmallestSlots = 16;

        // The smallest power of two, 16 or more, that holds count keys within the fill limit: 9
        // keys get 16 slots and 13 get 32. A power of two is required because probes wrap with a
        // mask.
        static uint64_t SlotsFor(uint64_t count) noexcept
        {
            uint64_t slots = SmallestSlots;
            while (count * FillDenominator > slots * FillNumerator)
                slots *= 2;
            return slots;
        }

        // Keys are atoms and symbols, 16-byte aligned blocks: their address's upper bits, mixed.
        uint64_t Home(const PrimitiveString* key) const noexcept
        {
            // The shift drops the four address bits that are zero for every key. The upper half of
            // the product is used because every lower bit of the address can influence it, while
            // the low bits of a product depend on few.
            const uint64_t bits = (reinterpret_cast<uintptr_t>(key) >> 4) * 0x9E3779B97F4A7C15ull;
            return (bits >> 32) & m_mask;
        }

        // Sets m_slots but not m_mask, so the caller must save the old slot count beforehand and
        // set the mask afterwards. A failure throws before any member or output changes.
        void Allocate(uint64_t slots, PrimitiveString**& keys, uint32_t*& positions)
        {
            // Zeroed memory makes every key null, which is what marks a slot empty.
            void* block = core::SystemDefaultAllocator::AllocateZeroed(slots * (sizeof(PrimitiveString*) + sizeof(uint32_t)));
            if (block == nullptr)
                core::detail::ThrowOutOfMemory();
            keys = static_cast<PrimitiveString**>(block);
            // The eight-byte keys come first and the four-byte positions after them, so both
            // arrays are aligned. Freeing the keys pointer frees the positions with it.
            positions = reinterpret_cast<uint32_t*>(keys + slots);
            m_slots = slots;
        }

        // Puts a key in the first empty slot of its run. It neither looks for a duplicate nor
        // counts the key: Insert does the counting, and Grow moves keys that are counted already.
        void Place(PrimitiveString* key, uint32_t position) noexcept
        {
            uint64_t slot = Home(key);
            while (m_keys[slot] != nullptr)
                slot = (slot + 1) & m_mask;
            m_keys[slot] = key;
            m_positions[slot] = position;
        }

        void Grow()
        {
            // The old arrays and slot count are kept aside because Allocate overwrites m_slots.
            PrimitiveString** const oldKeys = m_keys;
            const uint32_t* const oldPositions = m_positions;
            const uint64_t oldSlots = m_slots;
            PrimitiveString** keys;
            uint32_t* positions;
            Allocate(oldSlots * 2, keys, positions);
            m_keys = keys;
            m_positions = positions;
            m_mask = m_slots - 1;
            // Every key is placed anew, since its home slot depends on the mask, which now has one
            // more bit.
            for (uint64_t slot = 0; slot < oldSlots; ++slot)
                if (oldKeys[slot] != nullptr)
                    Place(oldKeys[slot], oldPositions[slot]);
            core::SystemDefaultAllocator::Free(oldKeys);
        }

        PrimitiveString** m_keys = nullptr;
        uint32_t* m_positions = nullptr;
        uint64_t m_slots = 0;
        uint64_t m_mask = 0;
        uint64_t m_count = 0;
    };

    // The key index is held by a plain pointer, so it needs an explicit delete; a null pointer is
    // fine here.
    Object::SideRecord::~SideRecord()
    {
        delete keyIndex;
    }

    // Returns the side record, making it at first use. m_hasSide and m_realmInWord tell how the
    // extension word is to be read: as the record, as a counted realm, or as the plain extension.
    // At most one of the two flags is set.
    Object::SideRecord& Object::Side()
    {
        if (!m_hasSide)
        {
            SideRecord* side = new (std::nothrow) SideRecord();
            if (side == nullptr)
                core::detail::ThrowOutOfMemory();
            if (m_realmInWord)
            {
                // Adopt takes over the reference the word already held, so the realm's count stays
                // the same. The flag goes off so that DropRealmInWord cannot release it a second
                // time.
                side->onDemandRealm = CellRef::Adopt(static_cast<Realm*>(m_extension));
                m_realmInWord = 0;
            }
            else
            {
                side->extension = m_extension;
            }
            // The word's former content is in the record by now; writing m_side any earlier would
            // lose it.
            m_side = side;
            m_hasSide = 1;
        }
        return *m_side;
    }

    // The realm in which this object's functions still to be made will be created, wherever it is
    // kept; null when none was recorded. The caller gets no reference of its own.
    Realm* Object::OnDemandRealm() const noexcept
    {
        if (m_realmInWord)
            return static_cast<Realm*>(m_extension);
        return m_hasSide ? m_side->onDemandRealm.As<Realm>() : nullptr;
    }

    void Object::DropRealmInWord() noexcept
    {
        if (!m_realmInWord)
            return;
        // The word and the flag are cleared before the release, so that whatever the release sets
        // off finds no pointer to the realm here.
        Realm* realm = static_cast<Realm*>(m_extension);
        m_extension = nullptr;
        m_realmInWord = 0;
        realm->Release();
    }

    void Object::DropSide() noexcept
    {
        if (!m_hasSide)
            return;
        // The plain extension goes back into the word and thus outlives the record. The setters,
        // private elements, realm reference and key index go with the record.
        SideRecord* side = m_side;
        m_hasSide = 0;
        m_extension = side->extension;
        delete side;
    }

    const Value& Object::SetterAt(uint32_t position)
    {
        if (position < m_count && m_entries[position].value.IsOnDemandFunction() &&
            OnDemandFunction::Of(m_entries[position].value)->IsPair()) [[unlikely]]
            SplitOnDemandPair(position);
        if (!m_hasSide || position >= m_side->setters.Count())
            return ObjectNoSetter;
        Value& setter = m_side->setters[position];
        if (setter.IsOnDemandFunction()) [[unlikely]]
        {
            Value made = MakeOnDemandFunction(setter);
            // The function's making may have moved the setters: find the slot again.
            m_side->setters[position] = static_cast<Value&&>(made);
            return m_side->setters[position];
        }
        return setter;
    }

    void Object::SplitOnDemandPair(uint32_t position)
    {
        const OnDemandFunction* pair = OnDemandFunction::Of(m_entries[position].value);
        // The setter's slot first: it alone may fail, and the entry stays as it was.
        StoreSetter(position, Value::OnDemandFunction(pair->setter));
        m_entries[position].value = Value::OnDemandFunction(pair->getter);
    }

    const Value& Object::MakeOnDemandValue(uint32_t position)
    {
        // The function a property stands for is the engine's, made once at the first read: past
        // the memory limit, since a read the interpreter's fast section makes has no instruction
        // of its own to fail at.
        Runtime* runtime = GetRuntime();
        const core::MemoryAccount::Grace grace(runtime != nullptr ? &runtime->Memory() : nullptr);
        // A pair is split first, because MakeOnDemandFunction reads its record as that of a single
        // function.
        if (OnDemandFunction::Of(m_entries[position].value)->IsPair())
            SplitOnDemandPair(position);
        Value made = MakeOnDemandFunction(m_entries[position].value);
        m_entries[position].value = static_cast<Value&&>(made);
        return m_entries[position].value;
    }

    Value Object::MakeOnDemandFunction(const Value& standIn)
    {
        const OnDemandFunction* record = OnDemandFunction::Of(standIn);
        Realm* realm = OnDemandRealm();
        Runtime* runtime = GetRuntime();
        NativeFunction* function = runtime->GetHeap().NewCell<NativeFunction>(
            runtime, realm->Fixed(FixedIntrinsic::FunctionPrototype), record->name.Get(), record->callback,
            record->length, record->data, realm);
        Value made = Value::FromCell(function);
        function->SetFastCallback(record->fast);
        function->SetInlineOperation(record->inlineOperation);
        return made;
    }

    // Defines a property whose function, or getter and setter, is made only when read. With value
    // set it is a data property, otherwise an accessor whose missing half is undefined. An object
    // can remember one realm only: a second one gives false and changes nothing.
    bool Object::DefineOnDemand(PrimitiveString* key, Realm* realm, const OnDemandFunction* value,
                                const OnDemandFunction* getter, const OnDemandFunction* setter, uint8_t attributes)
    {
        if (Realm* held = OnDemandRealm())
        {
            if (held != realm)
                return false;
        }
        else if (!m_hasSide && m_extension == nullptr && !m_engineExtension)
        {
            // The word now owns a reference to the realm, which DropRealmInWord releases or Side
            // hands on. This form needs no side record, but works only while the word is free.
            realm->AddRef();
            m_extension = realm;
            m_realmInWord = 1;
        }
        else
        {
            // The word is in use already, so the realm goes into the side record, which keeps the
            // extension as well.
            Side().onDemandRealm = CellRef(realm);
        }
        const auto standIn = [](const OnDemandFunction* record) {
            return record != nullptr ? Value::OnDemandFunction(record) : Value();
        };
        if (value != nullptr)
            SetOwnProperty(key, PropertyDescriptor::Data(Value::OnDemandFunction(value), attributes));
        else
            SetOwnProperty(key, PropertyDescriptor::Accessor(standIn(getter), standIn(setter), attributes));
        return true;
    }

    // Keeps the setter of the entry at this position. The setters array is shorter than the table
    // when the last entries have no setter, and an undefined setter never makes it longer.
    void Object::StoreSetter(uint32_t position, const Value& setter)
    {
        if (setter.IsUndefined())
        {
            ClearSetter(position);
            return;
        }
        core::Array<Value>& setters = Side().setters;
        if (position >= setters.Count())
        {
            // Room is taken in one step before the padding, so a failed allocation adds no slots.
            // Storing at position 3 with one setter held reserves 4 and adds three undefined ones.
            setters.Reserve(uint64_t(position) + 1);
            while (setters.Count() <= position)
                setters.PushBack(Value());
        }
        setters[position] = setter;
    }

    // Leaves undefined in the slot instead of shortening the array, so it cannot fail and later
    // setters keep their positions.
    void Object::ClearSetter(uint32_t position) noexcept
    {
        if (m_hasSide && position < m_side->setters.Count())
            m_side->setters[position] = Value();
    }

    // Builds a complete data descriptor: all four of its fields count as given, so defining with
    // it overwrites the attributes of an existing property as well. To change the value alone, set
    // hasValue by itself, as OrdinarySet does.
    PropertyDescriptor PropertyDescriptor::Data(Value value, uint8_t attributes) noexcept
    {
        PropertyDescriptor descriptor;
        descriptor.value = static_cast<Value&&>(value);
        descriptor.hasValue = descriptor.hasWritable = descriptor.hasEnumerable = descriptor.hasConfigurable = true;
        descriptor.writable = (attributes & PropertyAttribute::Writable) != 0;
        descriptor.enumerable = (attributes & PropertyAttribute::Enumerable) != 0;
        descriptor.configurable = (attributes & PropertyAttribute::Configurable) != 0;
        return descriptor;
    }

    // Builds a complete accessor descriptor. An undefined getter or setter counts as given too and
    // replaces one that exists. A Writable bit in the attributes is ignored.
    PropertyDescriptor PropertyDescriptor::Accessor(Value getter, Value setter, uint8_t attributes) noexcept
    {
        PropertyDescriptor descriptor;
        descriptor.getter = static_cast<Value&&>(getter);
        descriptor.setter = static_cast<Value&&>(setter);
        descriptor.hasGetter = descriptor.hasSetter = descriptor.hasEnumerable = descriptor.hasConfigurable = true;
        descriptor.enumerable = (attributes & PropertyAttribute::Enumerable) != 0;
        descriptor.configurable = (attributes & PropertyAttribute::Configurable) != 0;
        return descriptor;
    }

    uint8_t PropertyDescriptor::AttributeBits() const noexcept { return AttributesOfDescriptor(*this); }

    // Reads an own data property straight from the table, without asking the exotic methods or
    // running a getter. For a missing key or an accessor it returns false and leaves out as it
    // was.
    bool ReadOwnDataPropertyRaw(Object* object, PrimitiveString* key, Value& out)
    {
        const int64_t position = object->FindProperty(key);
        if (position < 0)
            return false;
        if (object->PropertyAt(static_cast<uint32_t>(position)).attributes & PropertyAttribute::Accessor)
            return false;
        out = object->ValueAt(static_cast<uint32_t>(position));
        return true;
    }

    // The language's === comparison. Values of different types are never equal, strings are
    // compared by content and BigInts by sign and magnitude.
    bool IsStrictlyEqual(const Value& a, const Value& b) noexcept
    {
        if (a.Tag() != b.Tag())
            return false;
        switch (a.Tag())
        {
        case ValueTag::Undefined:
        case ValueTag::Null:
        case ValueTag::Empty:
            return true;
        case ValueTag::Boolean:
            return a.AsBoolean() == b.AsBoolean();
        case ValueTag::Number:
            // The comparison of doubles gives what the language asks for: NaN differs from itself,
            // and 0 equals -0.
            return a.AsNumber() == b.AsNumber();
        case ValueTag::String:
            return a.AsString()->Equals(*b.AsString());
        case ValueTag::BigInt:
            return a.AsBigInt()->IsNegative() == b.AsBigInt()->IsNegative() &&
                   a.AsBigInt()->Magnitude() == b.AsBigInt()->Magnitude();
        default:
            // The remaining types compare by identity: the same cell has the same payload.
            return a.PayloadBits() == b.PayloadBits();
        }
    }

    // Differs from === for numbers alone: NaN is the same as NaN, and 0 is not the same as -0.
    bool SameValue(const Value& a, const Value& b) noexcept
    {
        if (a.IsNumber() && b.IsNumber())
        {
            const double x = a.AsNumber();
            const double y = b.AsNumber();
            // Two NaNs may differ in their bits, so they are recognised by being unequal to
            // themselves before the bits are compared.
            if (x != x && y != y)
                return true;
            return a.PayloadBits() == b.PayloadBits();
        }
        return IsStrictlyEqual(a, b);
    }

    // Decides whether desc may be applied to a property and works out the resulting complete
    // descriptor. current is null for a property that does not exist yet. It stores nothing
    // itself, and out is written only when the result is true.
    bool ValidateAndApplyPropertyDescriptor(bool extensible, const PropertyDescriptor* current,
                                            const PropertyDescriptor& desc, PropertyDescriptor& out)
    {
        if (current == nullptr)
        {
            if (!extensible)
                return false;
            // Fields that desc leaves out take the language's defaults for a new property: false
            // for the attributes and undefined for value, getter and setter. Defining just {
            // value: 1 } gives a property that is read-only, hidden from enumeration and fixed.
            uint8_t bits = 0;
            if (desc.hasEnumerable && desc.enumerable)
                bits |= PropertyAttribute::Enumerable;
            if (desc.hasConfigurable && desc.configurable)
                bits |= PropertyAttribute::Configurable;
            if (desc.IsAccessor())
            {
                out = PropertyDescriptor::Accessor(desc.hasGetter ? desc.getter : Value(),
                                                   desc.hasSetter ? desc.setter : Value(), bits);
            }
            else
            {
                if (desc.hasWritable && desc.writable)
                    bits |= PropertyAttribute::Writable;
                out = PropertyDescriptor::Data(desc.hasValue ? desc.value : Value(), bits);
            }
            return true;
        }

        // A property that is not configurable accepts only changes that leave it as it is, with
        // one exception: while it is still writable, its value may change and writable may go to
        // false. A request that repeats the present state succeeds.
        if (!current->configurable)
        {
            if (desc.hasConfigurable && desc.configurable)
                return false;
            if (desc.hasEnumerable && desc.enumerable != current->enumerable)
                return false;
            if (!desc.IsGeneric() && desc.IsAccessor() != current->IsAccessor())
                return false;
            if (current->IsAccessor())
            {
                if (desc.hasGetter && !SameValue(desc.getter, current->getter))
                    return false;
                if (desc.hasSetter && !SameValue(desc.setter, current->setter))
                    return false;
            }
            else if (!current->writable)
            {
                if (desc.hasWritable && desc.writable)
                    return false;
                // SameValue and not ===, so that NaN may be defined again as NaN, while 0 may not
                // replace -0.
                if (desc.hasValue && !SameValue(desc.value, current->value))
                    return false;
            }
        }

        // A change between data and accessor keeps just these two attributes and starts the rest
        // from the defaults. Giving { value: 1 } to a configurable accessor yields the value 1
        // with writable false.
        const uint8_t kept = static_cast<uint8_t>((current->enumerable ? PropertyAttribute::Enumerable : 0) |
                                                  (current->configurable ? PropertyAttribute::Configurable : 0));
        if (!current->IsAccessor() && desc.IsAccessor())
            out = PropertyDescriptor::Accessor(Value(), Value(), kept);
        else if (current->IsAccessor() && (desc.hasValue || desc.hasWritable))
            out = PropertyDescriptor::Data(Value(), kept);
        else
            out = *current;
        // Only fields that were given overwrite the result; the others keep what the lines above
        // chose.
        if (desc.hasValue)
            out.value = desc.value;
        if (desc.hasGetter)
            out.getter = desc.getter;
        if (desc.hasSetter)
            out.setter = desc.setter;
        if (desc.hasWritable)
            out.writable = desc.writable;
        if (desc.hasEnumerable)
            out.enumerable = desc.enumerable;
        if (desc.hasConfigurable)
            out.configurable = desc.configurable;
        return true;
    }

    Object* Object::New(Runtime* runtime, Object* prototype)
    {
        // Adding a field that pushes the record into another size class stops the build here.
        static_assert((sizeof(Object) + Heap::SizeClassUnit - 1) / Heap::SizeClassUnit == ObjectPoolSizeClass,
                      "ordinary objects live in pool class 5 (80 bytes)");
        return runtime->GetHeap().NewPooledCell<Object>(runtime, prototype);
    }

    // Makes an object whose first entries lie in its own block, directly behind the record, which
    // saves a second allocation. When the table outgrows that room, MoveEntries takes it to a
    // separate block.
    Object* Object::New(Runtime* runtime, Object* prototype, uint32_t inlineEntries)
    {
        // A table too large for the pools goes out of line from the start.
        if (inlineEntries == 0 || inlineEntries > InlineEntryLimit)
            return New(runtime, prototype);
        static_assert(sizeof(Object) % alignof(PropertyEntry) == 0, "entries follow the record");
        static_assert(sizeof(Object) + InlineEntryLimit * sizeof(PropertyEntry) <=
                          Heap::SizeClassCount * Heap::SizeClassUnit,
                      "an object with inline entries stays in the pools");
        // Rounds the size up to whole units. What the rounding adds may hold further entries, and
        // m_capacity below is worked out from the full block so that they are used.
        const uint64_t units =
            (sizeof(Object) + uint64_t(inlineEntries) * sizeof(PropertyEntry) + Heap::SizeClassUnit - 1) /
            Heap::SizeClassUnit;
        Object* object = runtime->GetHeap().NewSizedCell<Object>(units * Heap::SizeClassUnit, runtime, prototype);
        // The whole block past the record is the table's.
        object->m_entries = reinterpret_cast<PropertyEntry*>(reinterpret_cast<unsigned char*>(object) + sizeof(Object));
        object->m_entriesInline = 1;
        object->m_capacity =
            static_cast<uint32_t>((units * Heap::SizeClassUnit - sizeof(Object)) / sizeof(PropertyEntry));
        return object;
    }

    Object::Object(Runtime* runtime, Object* prototype)
        : Cell(CellKind::Object, &runtime->GetHeap()), m_prototype(prototype), m_shape(runtime->GetRootShape(RootShape::Ordinary))
    {
    }

    // For objects that bring a shape of their own. The shape must describe an empty table, as none
    // of the members set here adds an entry.
    Object::Object(Runtime* runtime, Object* prototype, Shape* shape, bool exoticKeys) noexcept
        : Cell(CellKind::Object, &runtime->GetHeap()), m_prototype(prototype), m_shape(shape)
    {
        m_exoticKeys = exoticKeys ? 1 : 0;
    }

    Object::~Object()
    {
        // Most objects freed in bulk (promises, closures, results) have neither a table nor a
        // side record: nothing to walk or give back then.
        if (m_entries != nullptr || m_count != 0 || m_hasSide || m_realmInWord)
        {
            // The table goes first, because FreeEntries still needs the front gap kept in the side
            // record. Of the two drops after it at most one has anything to do.
            FreeEntries();
            DropSide();
            DropRealmInWord();
        }
    }

    // Null for an object without a heap. Code that can run for such an object, in teardown or
    // budget charging, has to test the result.
    Runtime* Object::GetRuntime() const noexcept
    {
        Heap* heap = GetHeap();
        return heap != nullptr ? heap->GetRuntime() : nullptr;
    }

    // Destroys the entries and setters and leaves an empty table. The key index is not touched and
    // would still hold the old keys, so the destructor and Clear both drop the side record right
    // afterwards.
    void Object::FreeEntries() noexcept
    {
        for (uint32_t i = 0; i < m_count; ++i)
            m_entries[i].~PropertyEntry();
        // Must come before the gap and the capacity are set to 0: both are needed to find the
        // block's start and its size class.
        ReleaseEntriesBlock();
        if (m_hasSide)
        {
            m_side->frontGap = 0;
            m_side->setters.Clear();
            m_side->setters.FreeStorage();
        }
        m_entries = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

    // Gives the table's block back without destroying entries or resetting m_entries. Inline
    // entries have no block of their own, so only the flag is cleared for them.
    void Object::ReleaseEntriesBlock() noexcept
    {
        if (m_entries != nullptr && m_entriesInline == 0)
        {
            // The block starts before the first entry when removals from the front have moved
            // m_entries forward.
            PropertyEntry* block = m_entries - FrontGap();
            if (Heap* heap = GetHeap())
                heap->FreeBlock(block, EntriesSizeClass());
            else
                core::SystemDefaultAllocator::Free(block);
        }
        m_entriesInline = 0;
    }

    uint8_t Object::EntriesSizeClass() const noexcept
    {
        // A pooled table's capacity is all its block holds, so the class
        // that fits that capacity is the block's; a larger table is the
        // general allocator's (class 0).
        const uint64_t units =
            ((uint64_t(m_capacity) + FrontGap()) * sizeof(PropertyEntry) + Heap::SizeClassUnit - 1) /
            Heap::SizeClassUnit;
        return units <= Heap::SizeClassCount ? static_cast<uint8_t>(units) : 0;
    }

    // Makes room for n entries in all, not n more, and never shrinks the table. Pointers and
    // references to entries are invalid once it has moved them.
    void Object::ReserveEntries(uint32_t n)
    {
        if (n <= m_capacity)
            return;
        MoveEntries(n);
    }

    // Gives back memory an object no longer needs once its properties are set up. It does not
    // change which properties exist or their order, and it never fails.
    void Object::TrimProperties() noexcept
    {
        // The key index is only a cache, made again by the next search: most of a window's
        // prototypes are never searched.
        if (m_hasSide && m_side->keyIndex != nullptr)
        {
            delete m_side->keyIndex;
            m_side->keyIndex = nullptr;
            m_side->keyIndexBase = 0;
        }
        // A side record left holding only the realm of functions still to be made gives it back
        // to the extension word.
        if (m_hasSide && m_side->onDemandRealm && m_side->extension == nullptr && !m_engineExtension &&
            m_side->frontGap == 0 && m_side->setters.Count() == 0 && m_side->privateElements.Count() == 0)
        {
            // The record's pointer is saved before the word is overwritten. Detach passes the
            // realm's reference on to the word, so deleting the record does not release it.
            SideRecord* side = m_side;
            m_hasSide = 0;
            m_extension = static_cast<Realm*>(side->onDemandRealm.Detach());
            m_realmInWord = 1;
            delete side;
        }
        try
        {
            // A table in the object's own block, or one with a gap at its front, stays as it is.
            if (m_entriesInline == 0 && m_count != 0 && m_count < m_capacity && FrontGap() == 0)
                MoveEntries(m_count);
        }
        catch (...)
        {
            // Only room to give back: without a smaller block the table keeps the one it has.
        }
    }

    // Moves the table into a new block with room for n entries, to grow or to shrink it; n must be
    // at least m_count. The block is allocated before anything else changes, so a failure leaves
    // the old table whole.
    void Object::MoveEntries(uint32_t n)
    {
        const uint64_t bytes = uint64_t(n) * sizeof(PropertyEntry);
        uint8_t sizeClass = 0;
        void* block;
        if (Heap* heap = GetHeap())
        {
            block = heap->AllocateBlock(bytes, sizeClass);
        }
        else
        {
            block = core::SystemDefaultAllocator::Allocate(bytes);
            if (block == nullptr)
                core::detail::ThrowOutOfMemory();
        }
        PropertyEntry* fresh = static_cast<PropertyEntry*>(block);
        for (uint32_t i = 0; i < m_count; ++i)
        {
            ::new (static_cast<void*>(fresh + i)) PropertyEntry(static_cast<PropertyEntry&&>(m_entries[i]));
            m_entries[i].~PropertyEntry();
        }
        // Runs while m_entries, m_capacity and the gap still describe the old block, from which
        // its start and size class are worked out.
        ReleaseEntriesBlock();
        m_entries = fresh;
        if (m_hasSide)
            m_side->frontGap = 0;
        // A pooled block may hold more entries than asked for.
        const uint64_t room = sizeClass != 0 ? uint64_t(sizeClass) * Heap::SizeClassUnit / sizeof(PropertyEntry) : n;
        m_capacity = static_cast<uint32_t>(room > UINT32_MAX ? UINT32_MAX : room);
    }

    // Doubling keeps the cost of moving entries constant on average for each one added. Beyond
    // half the 32-bit range it would wrap: 2^31 times 2 gives 0, which ReserveEntries would take
    // as room enough.
    void Object::GrowEntries()
    {
        if (m_capacity == 0)
            ReserveEntries(1);
        else if (m_capacity > UINT32_MAX / 2)
            core::detail::ThrowOutOfMemory();
        else
            ReserveEntries(m_capacity * 2);
    }

    // Adds an entry at the end without looking for the key, which must not be in the table yet. It
    // leaves m_shape alone, so the caller has to install the shape that includes the new key.
    void Object::AppendEntry(PrimitiveString* key, const Value& value, const Value& setter, uint8_t attributes)
    {
        // A gap of a quarter of the table is worth the move: the removals that made it paid for it.
        if (m_count == m_capacity && FrontGap() != 0 && FrontGap() >= m_count / 4)
            CloseFrontGap();
        if (m_count == m_capacity)
            GrowEntries();
        // Stored while m_count still leaves out the new entry, so a failure here adds no property.
        if (!setter.IsUndefined())
            StoreSetter(m_count, setter);
        PropertyEntry* entry = ::new (static_cast<void*>(m_entries + m_count)) PropertyEntry();
        entry->SetKey(key);
        entry->value = value;
        entry->attributes = attributes;
        ++m_count;
        if (m_hasSide && m_side->keyIndex != nullptr)
        {
            try
            {
                // The base is added because FindProperty subtracts it. With a base of 3, the tenth
                // entry is stored as 9 + 3 = 12 and found again as 12 - 3 = 9.
                m_side->keyIndex->Insert(key, m_count - 1 + m_side->keyIndexBase);
            }
            catch (...)
            {
                // The index is only a cache: drop it rather than lose the entry.
                delete m_side->keyIndex;
                m_side->keyIndex = nullptr;
            }
        }
        if (IsArrayIndexKey(key))
            m_hasIndexKeys = 1;
    }

    // Reports the cells this object refers to: its prototype, entry values, setters, private
    // elements and the realm kept for functions not made yet. A new member that holds a cell needs
    // a line here.
    void Object::Trace(Visitor& visitor)
    {
        if (m_prototype)
            visitor.VisitCell(m_prototype.Get());
        for (uint32_t i = 0; i < m_count; ++i)
            VisitObjectValue(visitor, m_entries[i].value);
        // The realm is either in the word or in the side record, never in both, so it is reported
        // once.
        if (m_realmInWord)
            visitor.VisitCell(static_cast<Realm*>(m_extension));
        if (!m_hasSide)
            return;
        for (const Value& setter : m_side->setters)
            VisitObjectValue(visitor, setter);
        if (m_side->onDemandRealm)
            visitor.VisitCell(m_side->onDemandRealm.Get());
        for (const PrivateElement& element : m_side->privateElements)
        {
            VisitObjectValue(visitor, element.value);
            VisitObjectValue(visitor, element.getter);
            VisitObjectValue(visitor, element.setter);
        }
    }

    // Drops the object's references to other cells while the object itself stays alive. It ends
    // with a shape that fits an empty table, so that no cache takes the object for what it was.
    void Object::Clear() noexcept
    {
        m_prototype.Reset();
        FreeEntries();
        DropSide();
        DropRealmInWord();
        // Clear runs for every cell at teardown and for each garbage cell, so
        // it takes the one shape of emptied objects rather than allocating one.
        if (m_shape->IsUnshared())
            m_shape->BumpVersion();
        else if (Runtime* runtime = GetRuntime())
            m_shape = ShapeRef(runtime->GetRootShape(RootShape::Cleared));
        else
        {
            try
            {
                m_shape = Shape::MakeUnshared(0);
            }
            catch (...)
            {
                // Out of memory on a heap-less object: no cache runs over it.
            }
        }
    }

    // Gives the object a shape that no other object has, or a new version if it has one already. A
    // shape shared with other objects cannot record a change made to this one alone. Only the step
    // away from a shared shape allocates.
    void Object::MakeShapeUnshared()
    {
        Shape* shape = m_shape.Get();
        if (shape->IsUnshared())
        {
            shape->BumpVersion();
            return;
        }
        m_shape = Shape::MakeUnshared(shape->PropertyCount());
    }

    // Returns the entry's position or -1. Keys are compared by address, so the key must be an
    // interned string or a symbol; an equal string that is not interned is not found. The position
    // holds until the table changes. With more than 8 entries the call may allocate.
    int64_t Object::FindProperty(PrimitiveString* key)
    {
        if (m_count <= ObjectIndexedLookupThreshold)
        {
            for (uint32_t i = 0; i < m_count; ++i)
                if (m_entries[i].Key() == key)
                    return i;
            return -1;
        }
        SideRecord& side = Side();
        if (side.keyIndex == nullptr)
        {
            // Building the index visits every entry, so that work is charged like a move of the
            // whole table.
            ChargeMovedEntries(m_count);
            // Room for the table's present keys: made whole here, it cannot fail half-way.
            auto* index = new (std::nothrow) KeyIndex(m_count);
            if (index == nullptr)
                core::detail::ThrowOutOfMemory();
            for (uint32_t i = 0; i < m_count; ++i)
                index->Insert(m_entries[i].Key(), i);
            side.keyIndex = index;
            side.keyIndexBase = 0;
        }
        const uint32_t* position = side.keyIndex->Find(key);
        // Removals from the front raise the base instead of rewriting all stored positions, so it
        // is taken off here.
        return position != nullptr ? int64_t(*position) - int64_t(side.keyIndexBase) : -1;
    }

    // Copies the entry into a complete descriptor. In an accessor's entry the value slot holds the
    // getter; the setter comes from the side record.
    PropertyDescriptor Object::DescriptorAt(uint32_t position)
    {
        Value value = ValueAt(position);
        const uint8_t attributes = m_entries[position].attributes;
        if (attributes & PropertyAttribute::Accessor)
            return PropertyDescriptor::Accessor(static_cast<Value&&>(value), SetterAt(position), attributes);
        return PropertyDescriptor::Data(static_cast<Value&&>(value), attributes);
    }

    // Stores a complete descriptor without any check of extensibility or of existing attributes.
    // Callers that need the language's rules run ValidateAndApplyPropertyDescriptor first; the
    // engine's own set-up calls this directly.
    void Object::SetOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor)
    {
        const uint8_t bits = AttributesOfDescriptor(descriptor);
        int64_t position = FindProperty(key);
        if (position < 0)
        {
            if (m_capacity == 0)
                ReserveEntries(ObjectInitialEntries);
            // The next shape is obtained before the entry is added, and installed after. If either
            // step fails, the table and the shape still agree.
            ShapeRef next = m_shape->AddTransition(key, bits);
            AppendEntry(key, Value(), Value(), 0);
            m_shape = static_cast<ShapeRef&&>(next);
            position = m_count - 1;
        }
        else if (m_entries[position].attributes != bits)
        {
            // A shared shape stands for certain attributes as well as keys, so this object has to
            // leave it. A new value with the same attributes keeps the shape.
            MakeShapeUnshared();
        }
        const uint32_t at = static_cast<uint32_t>(position);
        if (descriptor.IsAccessor())
        {
            // The setter first: it alone may fail, and the entry stays as it was.
            StoreSetter(at, descriptor.setter);
            m_entries[at].value = descriptor.getter;
        }
        else
        {
            // Without this, a property turned from accessor into data would keep its old setter in
            // the side record.
            ClearSetter(at);
            m_entries[at].value = descriptor.value;
        }
        m_entries[at].attributes = bits;
    }

    // Fills a new object in one go with a shape prepared beforehand. The table must be empty, the
    // keys distinct, and the shape must list them in the same order with these attributes; none of
    // that is checked.
    void Object::StartWithDataProperties(ShapeRef&& shape, PrimitiveString* const* keys, const Value* values,
                                         uint32_t count, uint8_t bits)
    {
        // Exactly the room asked for: the objects made so (native functions, thousands in each
        // window's bindings) seldom take another property, and a pooled block may hold more.
        ReserveEntries(count);
        for (uint32_t i = 0; i < count; ++i)
            AppendEntry(keys[i], values[i], Value(), bits);
        m_shape = static_cast<ShapeRef&&>(shape);
    }

    // Makes scripts pay for long moves, so that a loop of deletions on a huge table runs into the
    // budget instead of doing unmeasured work. Counts below 64 are free.
    void Object::ChargeMovedEntries(uint64_t count) const noexcept
    {
        if (count < ChargedMoveThreshold)
            return;
        if (Runtime* runtime = GetRuntime())
            runtime->ChargeInterruptBudget(count);
    }

    // Adjusts the stored position of the entry now at this place. The entry must have been moved
    // there already, since its key is read from it, and the index must exist.
    void Object::MoveIndexedPosition(uint32_t position, int32_t delta) noexcept
    {
        if (uint32_t* stored = m_side->keyIndex->Find(m_entries[position].Key()))
            *stored = static_cast<uint32_t>(int64_t(*stored) + delta);
    }

    void Object::CloseFrontGap() noexcept
    {
        const uint32_t gap = FrontGap();
        if (gap == 0)
            return;
        // Positions count from m_entries, which moves with the entries: the index stays right.
        PropertyEntry* block = m_entries - gap;
        // The order must be ascending, as source and target overlap. With a gap of 2, entry 2 is
        // built in the slot entry 0 has left, which was destroyed two steps earlier.
        for (uint32_t i = 0; i < m_count; ++i)
        {
            ::new (static_cast<void*>(block + i)) PropertyEntry(static_cast<PropertyEntry&&>(m_entries[i]));
            m_entries[i].~PropertyEntry();
        }
        m_entries = block;
        // The slots of the gap become free room at the end of the table, so an append can follow
        // without a new block.
        m_capacity += gap;
        m_side->frontGap = 0;
    }

    // Removes one entry and keeps the order of the others. Table, setters, key index and shape all
    // change here, and positions found earlier are no longer valid.
    void Object::RemovePropertyAt(uint32_t position)
    {
        // A table with a key index is large: the entries on the shorter side of the removed one
        // move, and so do only their index entries. Those before it move up, the table's start
        // moves past the freed first slot, and the base keeps the later positions right.
        const bool indexed = m_hasSide && m_side->keyIndex != nullptr;
        // Done before any entry moves, while the key is still at this position.
        if (indexed)
            m_side->keyIndex->Remove(m_entries[position].Key());
        // Removing entry 10 of 100 moves the 10 before it instead of the 89 after it. Scripts that
        // delete the oldest key again and again, as in a queue, then move nothing for most
        // removals.
        const bool fromFront = indexed && m_entriesInline == 0 && position < m_count - 1 - position;
        ChargeMovedEntries(fromFront ? position : m_count - 1 - position);
        if (fromFront)
        {
            // Removing c from a, b, c, d with base 0 moves b and a up one slot and stores 2 and 1
            // for them; d keeps its 3. With the base now 1 they are found at 1, 0 and 2.
            for (uint32_t i = position; i > 0; --i)
            {
                m_entries[i] = static_cast<PropertyEntry&&>(m_entries[i - 1]);
                MoveIndexedPosition(i, 1);
            }
            m_entries[0].~PropertyEntry();
            ++m_entries;
            // The freed slot passes from the capacity to the gap. EntriesSizeClass adds the two
            // again, so the block's size class still comes out right.
            --m_capacity;
            ++m_side->frontGap;
            // Stored positions stay far below 2^32: past 2^31 the index is made again from 0.
            if (++m_side->keyIndexBase >= KeyIndexBaseLimit)
            {
                delete m_side->keyIndex;
                m_side->keyIndex = nullptr;
            }
        }
        else
        {
            for (uint32_t i = position; i + 1 < m_count; ++i)
            {
                m_entries[i] = static_cast<PropertyEntry&&>(m_entries[i + 1]);
                if (indexed)
                    MoveIndexedPosition(i, -1);
            }
            m_entries[m_count - 1].~PropertyEntry();
        }
        --m_count;
        if (m_hasSide)
        {
            // The setters follow their entries down.
            core::Array<Value>& setters = m_side->setters;
            if (position < setters.Count())
            {
                // Setters are stored by position from the table's first entry, so they shift down
                // whichever side of the table has moved.
                for (uint64_t i = position; i + 1 < setters.Count(); ++i)
                    setters[i] = static_cast<Value&&>(setters[i + 1]);
                setters[setters.Count() - 1] = Value();
                setters.SetCount(setters.Count() - 1);
            }
            // A gap larger than what is left is given back, the move paid by the removals.
            if (m_side->frontGap > m_count && m_side->frontGap >= ObjectInitialEntries)
                CloseFrontGap();
        }
        MakeShapeUnshared();
    }

    // Moves the newest entry to an earlier position, for a property made late that belongs before
    // others. The entries from there on shift up by one. An empty table, or an entry already in
    // its place, needs nothing.
    void Object::MoveLastEntryTo(uint32_t position)
    {
        if (m_count == 0 || position >= m_count - 1)
            return;
        const uint32_t last = m_count - 1;
        if (m_hasSide)
        {
            // The setters follow their entries; the room for one more is taken first, so that its
            // failure leaves everything as it was.
            core::Array<Value>& setters = m_side->setters;
            const uint64_t held = setters.Count();
            // When the setters end before this position, neither the moved entry nor those behind
            // it has one, and nothing shifts.
            if (held > position)
            {
                if (held <= last)
                    setters.PushBack(Value());
                // With 5 entries, setters a, b, c and a move to position 1, one slot is added and
                // top is 3: the result is a, undefined, b, c. When the last entry has a setter of
                // its own, the array is long enough and that setter is taken out first.
                const uint32_t top = held <= last ? static_cast<uint32_t>(held) : last;
                Value moved = held > last ? static_cast<Value&&>(setters[last]) : Value();
                for (uint32_t i = top; i > position; --i)
                    setters[i] = static_cast<Value&&>(setters[i - 1]);
                setters[position] = static_cast<Value&&>(moved);
            }
            // The key index is only a cache: the next search makes it again.
            if (m_side->keyIndex != nullptr)
            {
                delete m_side->keyIndex;
                m_side->keyIndex = nullptr;
                m_side->keyIndexBase = 0;
            }
        }
        ChargeMovedEntries(last - position);
        // Taken out first, because the shift writes over its slot.
        PropertyEntry moved(static_cast<PropertyEntry&&>(m_entries[last]));
        for (uint32_t i = last; i > position; --i)
            m_entries[i] = static_cast<PropertyEntry&&>(m_entries[i - 1]);
        m_entries[position] = static_cast<PropertyEntry&&>(moved);
        // A shared shape lists its keys in the order they were added.
        ReshapeAfterReorder();
    }

    // Finds the shared shape for the entries' new order by starting at the root and adding the
    // keys again one by one. Objects reordered in the same way arrive at the same shape. Where
    // this does not work, the object gets a shape of its own.
    void Object::ReshapeAfterReorder()
    {
        // A function whose name is read after its prototype (every constructor's, through
        // instances' "constructor") would otherwise lose the shape it shares with its kind.
        constexpr uint32_t ReshareEntryLimit = 16;
        Shape* shape = m_shape.Get();
        // An unshared shape has no chain to follow, a long table would cost too many steps, and a
        // count that differs from the table's means the shape does not describe it entry by entry.
        if (shape->IsUnshared() || m_count > ReshareEntryLimit || shape->PropertyCount() != int32_t(m_count))
        {
            MakeShapeUnshared();
            return;
        }
        Shape* root = shape;
        while (root->Parent() != nullptr)
            root = root->Parent();
        // A root that already includes properties cannot be used: adding every entry to it would
        // count those twice.
        if (root->PropertyCount() != 0)
        {
            MakeShapeUnshared();
            return;
        }
        for (uint32_t i = 0; i < m_count; ++i)
            if (m_entries[i].Key() == nullptr)
            {
                MakeShapeUnshared();
                return;
            }
        ShapeRef next(root);
        try
        {
            // next is a separate reference, so the object keeps its old shape until the whole
            // chain is there.
            for (uint32_t i = 0; i < m_count; ++i)
                next = next->AddTransition(m_entries[i].Key(), m_entries[i].attributes);
        }
        catch (const core::OutOfMemory&)
        {
            MakeShapeUnshared();
            return;
        }
        m_shape = static_cast<ShapeRef&&>(next);
    }

    // Called from a constructor to say that the class answers some keys itself. At first all keys
    // count as such; IsExoticFor shows how the class narrows that down.
    void Object::MarkExotic()
    {
        m_exoticKeys = 1;
        m_exoticIndexKeysOnly = 0;
        if (m_count == 0)
        {
            // The class under construction: its IsExoticKey decides which keys a cache may hold.
            Runtime* runtime = GetRuntime();
            // In a constructor typeid(*this) names the class whose constructor is running, not the
            // final class. A root shape describes no properties, so it fits only while the table
            // is empty.
            if (Shape* root = runtime != nullptr ? runtime->ExoticRootShape(typeid(*this)) : nullptr)
            {
                m_shape = ShapeRef(root);
                return;
            }
        }
        // With properties present, the object must stop matching anything that was cached while
        // its keys were ordinary.
        if (!m_shape->IsUnshared())
            m_shape = Shape::MakeUnshared(m_shape->PropertyCount());
        else
            m_shape->BumpVersion();
    }

    // Adds a property when the caller already knows the resulting shape. The key must be absent,
    // and the shape must be the present one extended by this key with default attributes; neither
    // is checked.
    void Object::AddPropertyWithShape(PrimitiveString* key, const Value& value, Shape* shape)
    {
        ShapeRef next(shape);
        if (m_count < m_capacity && !m_hasSide)
        {
            // The common case, a constructor's or literal's next property in
            // room the object was made with: no setter and no key index to keep.
            PropertyEntry* entry = ::new (static_cast<void*>(m_entries + m_count)) PropertyEntry();
            entry->SetKey(key);
            entry->value = value;
            entry->attributes = PropertyAttribute::Default;
            ++m_count;
            if (IsArrayIndexKey(key))
                m_hasIndexKeys = 1;
        }
        else
            AppendEntry(key, value, Value(), PropertyAttribute::Default);
        m_shape = static_cast<ShapeRef&&>(next);
    }

    // Writes the property in the table's first slot without looking at its key, so the caller must
    // know which one lives there. An empty table, an accessor or a read-only property gives false.
    // The attributes stay, and so does the shape.
    bool Object::SetFirstPropertyIfWritable(const Value& value)
    {
        if (m_count == 0)
            return false;
        PropertyEntry& first = m_entries[0];
        if ((first.attributes & PropertyAttribute::Accessor) || !(first.attributes & PropertyAttribute::Writable))
            return false;
        first.value = value;
        return true;
    }

    // Private elements are kept apart from the table and do not appear among the property keys. A
    // second element with the same key is refused with false.
    bool Object::AddPrivateElement(const PrivateElement& element)
    {
        if (FindPrivateElement(element.key.Get()) != nullptr)
            return false;
        Side().privateElements.PushBack(element);
        return true;
    }

    // Tells whether the key must go through the object's own methods instead of the table. Once
    // the object is marked exotic, array indices always count; for other keys IsExoticKey is
    // asked, unless the object has limited itself to indices.
    bool Object::IsExoticFor(PrimitiveString* key)
    {
        if (!m_exoticKeys)
            return false;
        if (IsArrayIndexKey(key))
            return true;
        return !m_exoticIndexKeysOnly && IsExoticKey(key);
    }

    bool Object::HasOwnProperty(PrimitiveString* key)
    {
        if (IsExoticFor(key))
        {
            PropertyDescriptor discarded;
            return GetOwnProperty(key, discarded);
        }
        return FindProperty(key) >= 0;
    }

    // ---- internal methods

    CellRef Object::GetPrototypeOf() { return m_prototype; }

    bool Object::SetPrototypeOf(Object* prototype) { return OrdinarySetPrototypeOf(prototype); }

    // Setting the present prototype succeeds even on an object that is not extensible; any other
    // change is refused there.
    bool Object::OrdinarySetPrototypeOf(Object* prototype)
    {
        if (prototype == m_prototype.Get())
            return true;
        if (m_immutablePrototype || !m_extensible)
            return false;
        // Refuses a cycle: if b already inherits from a, making b the prototype of a finds a on
        // the way up. The search ends at a proxy, whose prototype is for its handler to say, so a
        // cycle through a proxy can exist.
        for (Object* p = prototype; p != nullptr; p = p->Prototype())
        {
            if (p == this)
                return false;
            if (p->Kind() == ObjectKind::Proxy)
                break;
        }
        m_prototype = CellRef(prototype);
        return true;
    }

    bool Object::IsExtensible() { return m_extensible != 0; }

    bool Object::PreventExtensions()
    {
        m_extensible = 0;
        return true;
    }

    bool Object::GetOwnProperty(PrimitiveString* key, PropertyDescriptor& out) { return OrdinaryGetOwnProperty(key, out); }

    bool Object::OrdinaryGetOwnProperty(PrimitiveString* key, PropertyDescriptor& out)
    {
        const int64_t position = FindProperty(key);
        if (position < 0)
            return false;
        out = DescriptorAt(static_cast<uint32_t>(position));
        return true;
    }

    bool Object::DefineOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor)
    {
        return OrdinaryDefineOwnProperty(key, descriptor);
    }

    bool Object::OrdinaryDefineOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor)
    {
        const int64_t position = FindProperty(key);
        PropertyDescriptor current;
        if (position >= 0)
            current = DescriptorAt(static_cast<uint32_t>(position));
        PropertyDescriptor out;
        if (!ValidateAndApplyPropertyDescriptor(m_extensible != 0, position >= 0 ? &current : nullptr, descriptor, out))
            return false;
        SetOwnProperty(key, out);
        return true;
    }

    // Follows the language: deleting a missing key succeeds, and only a property that is not
    // configurable gives false.
    bool Object::Delete(PrimitiveString* key)
    {
        const int64_t position = FindProperty(key);
        if (position < 0)
            return true;
        if (!(m_entries[position].attributes & PropertyAttribute::Configurable))
            return false;
        RemovePropertyAt(static_cast<uint32_t>(position));
        return true;
    }

    // Appends the keys in the language's order: array indices ascending, then strings and then
    // symbols, each in the order they were added. Keys b, 10, a, 2 give 2, 10, b, a.
    void Object::OwnPropertyKeys(StringArray& out)
    {
        // Only the part added here is sorted; what the caller or a derived class put in before
        // keeps its place.
        const uint64_t first = out.Count();
        for (uint32_t i = 0; i < m_count; ++i)
            if (IsArrayIndexKey(m_entries[i].Key()))
                out.PushBack(StringRef(m_entries[i].Key()));
        SortIndexKeys(out.Data() + first, out.Count() - first);
        for (uint32_t i = 0; i < m_count; ++i)
        {
            PrimitiveString* key = m_entries[i].Key();
            if (!key->IsSymbol() && !IsArrayIndexKey(key))
                out.PushBack(StringRef(m_entries[i].Key()));
        }
        for (uint32_t i = 0; i < m_count; ++i)
            if (m_entries[i].Key()->IsSymbol())
                out.PushBack(StringRef(m_entries[i].Key()));
    }

    // True also after the last index key has been removed, because RemovePropertyAt leaves the
    // flag set. False is the reliable answer.
    bool Object::MayHaveIndexedProperties() { return m_hasIndexKeys != 0; }

    namespace
    {
        // A walk handed on to an object that takes over walks: such an object may lead it back
        // here (a proxy whose target has it as prototype, a prototype set past a window's proxy),
        // and each round nests one level deeper. The nesting is counted, not only the stack.
        class WalkHandOff
        {
        public:
            // Both checks come before the count is raised. If one throws, the destructor does not
            // run, and the count is still balanced.
            WalkHandOff(Runtime* runtime, const void* local) : m_runtime(runtime)
            {
                if (m_runtime == nullptr)
                    return;
                m_runtime->CheckStack(local);
                if (m_runtime->WalkHandOffs() >= Runtime::ExoticWalkLimit)
                    m_runtime->ThrowStackOverflow();
                ++m_runtime->WalkHandOffs();
            }
            ~WalkHandOff()
            {
                if (m_runtime != nullptr)
                    --m_runtime->WalkHandOffs();
            }
            WalkHandOff(const WalkHandOff&) = delete;
            WalkHandOff& operator=(const WalkHandOff&) = delete;

        private:
            Runtime* m_runtime;
        };
    }

    // One step for callers that walk the prototypes in a loop of their own. steps starts at 0 and
    // belongs to one walk. Only objects that take over walks are counted, since a long chain of
    // plain objects comes to an end, while one through proxies may not.
    CellRef Object::NextInPrototypeWalk(Runtime* runtime, Object* from, uint32_t& steps)
    {
        runtime->CheckStackAndBudget();
        if (from->TakesOverWalks() && ++steps > Runtime::ExoticWalkLimit)
            runtime->ThrowStackOverflow();
        return from->GetPrototypeOf();
    }

    bool Object::HasProperty(PrimitiveString* key)
    {
        for (Object* o = this; o != nullptr; o = o->Prototype())
        {
            // The first object is exempt: this method is already its answer, and handing the walk
            // to it would recurse without end.
            if (o != this && o->TakesOverWalks())
            {
                WalkHandOff handOff(GetRuntime(), &o);
                return o->HasProperty(key);
            }
            if (o->HasOwnProperty(key))
                return true;
        }
        return false;
    }

    void Object::Get(Value& out, PrimitiveString* key, const Value& receiver)
    {
        // A property found nowhere reads as undefined; OrdinaryGet leaves out alone in that case.
        out = Value();
        OrdinaryGet(key, receiver, out);
    }

    // Looks for the key along the prototypes and returns whether it was found. A getter is called
    // with the receiver the walk began with, not with the object that holds it. A walk handed on
    // counts as found, whatever its result.
    bool Object::OrdinaryGet(PrimitiveString* key, const Value& receiver, Value& out)
    {
        // Holds each prototype while its getter may run and drop it.
        CellRef hold;
        for (Object* o = this; o != nullptr;)
        {
            if (o != this && o->TakesOverWalks())
            {
                WalkHandOff handOff(GetRuntime(), &o);
                o->Get(out, key, receiver);
                return true;
            }
            PropertyDescriptor descriptor;
            bool found;
            if (o->IsExoticFor(key))
            {
                found = o->GetOwnProperty(key, descriptor);
            }
            else
            {
                // Data properties in the table are the usual case and are copied out directly,
                // without building a descriptor.
                const int64_t position = o->FindProperty(key);
                found = position >= 0;
                if (found)
                {
                    const uint32_t at = static_cast<uint32_t>(position);
                    if (!(o->m_entries[at].attributes & PropertyAttribute::Accessor))
                    {
                        out = o->ValueAt(at);
                        return true;
                    }
                    descriptor = o->DescriptorAt(at);
                }
            }
            if (found)
            {
                if (!descriptor.IsAccessor())
                {
                    out = descriptor.value;
                }
                else if (descriptor.getter.IsObject())
                {
                    // The getter writes into a local value, so out changes only after the call has
                    // returned.
                    Value result;
                    static_cast<Object*>(descriptor.getter.AsCell())->Call(result, receiver, nullptr, 0);
                    out = static_cast<Value&&>(result);
                }
                else
                {
                    out = Value();
                }
                return true;
            }
            hold = o->m_prototype;
            o = static_cast<Object*>(hold.Get());
        }
        return false;
    }

    // Tells a missing property from one whose value is undefined: false means not found, with out
    // untouched. Delegating kinds cannot make that distinction through Get, so they report true.
    bool Object::TryGet(PrimitiveString* key, const Value& receiver, Value& out)
    {
        if (IsDelegatingKind(m_kind))
        {
            Get(out, key, receiver);
            return true;
        }
        return OrdinaryGet(key, receiver, out);
    }

    bool Object::Set(PrimitiveString* key, const Value& value, const Value& receiver)
    {
        return OrdinarySet(key, value, receiver);
    }

    // Works in two steps. The walk looks for a setter or a read-only property that decides the
    // matter; if there is none, the value is written to the receiver. False means that the write
    // was refused.
    bool Object::OrdinarySet(PrimitiveString* key, const Value& value, const Value& receiver)
    {
        Object* r = receiver.IsObject() ? static_cast<Object*>(receiver.AsCell()) : nullptr;
        // Asked before the walk: finding a lazily made key makes it (a function's "prototype"),
        // and a key made so is no longer exotic but keeps the attributes it was made with.
        const bool receiverAnswersKey = r != this || IsExoticFor(key);
        CellRef hold;
        PropertyDescriptor found;
        bool haveDescriptor = false;
        for (Object* o = this; o != nullptr;)
        {
            if (o != this && o->TakesOverWalks())
            {
                WalkHandOff handOff(GetRuntime(), &o);
                return o->Set(key, value, receiver);
            }
            if (o->IsExoticFor(key))
            {
                if (o->GetOwnProperty(key, found))
                {
                    haveDescriptor = true;
                    break;
                }
            }
            else
            {
                const int64_t position = o->FindProperty(key);
                if (position >= 0)
                {
                    PropertyEntry& entry = o->m_entries[position];
                    if (entry.attributes & PropertyAttribute::Accessor)
                    {
                        // A copy, because the setter's code may change the table or the setters
                        // array while it runs.
                        const Value setter = o->SetterAt(static_cast<uint32_t>(position));
                        if (!setter.IsObject())
                            return false;
                        Value ignored;
                        static_cast<Object*>(setter.AsCell())->Call(ignored, receiver, &value, 1);
                        return true;
                    }
                    if (!(entry.attributes & PropertyAttribute::Writable))
                        return false;
                    // The property is the receiver's own and writable: the value changes in place,
                    // with attributes and shape as before.
                    if (r == o)
                    {
                        entry.value = value;
                        return true;
                    }
                    // A writable property on a prototype does not take the value itself; it only
                    // allows the receiver to get a property of its own.
                    break;
                }
            }
            hold = o->m_prototype;
            o = static_cast<Object*>(hold.Get());
        }

        if (haveDescriptor)
        {
            if (found.IsAccessor())
            {
                if (!found.setter.IsObject())
                    return false;
                Value ignored;
                static_cast<Object*>(found.setter.AsCell())->Call(ignored, receiver, &value, 1);
                return true;
            }
            if (!found.writable)
                return false;
        }

        // The receiver step.
        if (r == nullptr)
            return false;
        if (receiverAnswersKey)
        {
            PropertyDescriptor existing;
            if (r->GetOwnProperty(key, existing))
            {
                if (existing.IsAccessor() || !existing.writable)
                    return false;
                // Passing just the value keeps the existing attributes; a complete descriptor
                // would make a hidden property enumerable, for instance.
                PropertyDescriptor valueOnly;
                valueOnly.value = value;
                valueOnly.hasValue = true;
                return r->DefineOwnProperty(key, valueOnly);
            }
            return r->DefineOwnProperty(key, PropertyDescriptor::Data(value, PropertyAttribute::Default));
        }
        // Here the receiver began the walk and the key is an ordinary one. Had the receiver held
        // it, the walk would have returned, so the property is new and only extensibility remains
        // to be checked.
        if (!r->m_extensible)
            return false;
        r->SetOwnProperty(key, PropertyDescriptor::Data(value, PropertyAttribute::Default));
        return true;
    }

    // The index becomes an interned key, so the generic path serves here as well. The local
    // reference keeps the key alive during the call.
    void Object::GetIndex(Value& out, uint32_t index)
    {
        StringRef key = GetRuntime()->InternIndex(index);
        Value self = Value::FromCell(this);
        Get(out, key.Get(), self);
    }

    bool Object::SetIndex(uint32_t index, const Value& value)
    {
        StringRef key = GetRuntime()->InternIndex(index);
        Value self = Value::FromCell(this);
        return Set(key.Get(), value, self);
    }

    bool Object::HasIndex(uint32_t index)
    {
        StringRef key = GetRuntime()->InternIndex(index);
        return HasProperty(key.Get());
    }

    bool Object::GetOwnElementQuietly(uint32_t, Value&) { return false; }

    // Defines an own element with default attributes. Unlike SetIndex it does not look at
    // prototypes, so an inherited setter does not run.
    bool Object::DefineIndex(uint32_t index, const Value& value)
    {
        StringRef key = GetRuntime()->InternIndex(index);
        return DefineOwnProperty(key.Get(), PropertyDescriptor::Data(value, PropertyAttribute::Default));
    }

    bool Object::IsCallable() { return false; }
    bool Object::IsConstructor() { return false; }
    bool Object::IsClassConstructor() { return false; }
    bool Object::IsScriptFunction() { return false; }

    void Object::Call(Value&, const Value&, const Value*, uint64_t)
    {
        GetRuntime()->ThrowTypeError(core::StringView("The object is not a function"));
    }

    void Object::Construct(Value&, const Value*, uint64_t, Object*)
    {
        GetRuntime()->ThrowTypeError(core::StringView("The object is not a constructor"));
    }

    Object* Object::GetBoundTarget() { return nullptr; }
    Object* Object::GetForwardTarget() { return nullptr; }
    NativeFunction* Object::AsNativeFunction() { return nullptr; }
    Realm* Object::GetRealm() { return nullptr; }

    void Object::SourceText(core::String& out)
    {
        core::String name;
        if (Runtime* runtime = GetRuntime())
        {
            // Reads the stored name without running any script. A name that is an accessor or not
            // a string leaves the function's name empty in the text.
            const int64_t position = FindProperty(runtime->WellKnownName(WellKnown::Name));
            if (position >= 0)
            {
                const PropertyEntry& entry = m_entries[position];
                if (!(entry.attributes & PropertyAttribute::Accessor) && entry.value.IsString())
                    name = entry.value.AsString()->ToUtf8();
            }
        }
        out.Clear();
        core::Format(out, "function {0}() {{ [native code] }}", name);
    }

    core::StringView Object::ClassName()
    {
        // Chosen by the kind fixed for the object, so changing its prototype does not change the
        // name.
        switch (m_kind)
        {
        case ObjectKind::Function:
            return core::StringView("Function");
        case ObjectKind::Array:
            return core::StringView("Array");
        case ObjectKind::Error:
            return core::StringView("Error");
        case ObjectKind::BooleanWrapper:
            return core::StringView("Boolean");
        case ObjectKind::NumberWrapper:
            return core::StringView("Number");
        case ObjectKind::StringWrapper:
            return core::StringView("String");
        case ObjectKind::SymbolWrapper:
            return core::StringView("Symbol");
        case ObjectKind::BigIntWrapper:
            return core::StringView("BigInt");
        case ObjectKind::Arguments:
            return core::StringView("Arguments");
        case ObjectKind::RegExp:
            return core::StringView("RegExp");
        case ObjectKind::Date:
            return core::StringView("Date");
        default:
            return core::StringView("Object");
        }
    }

    // Asked only for objects marked exotic. A class that does not override it has all its keys
    // answered by its own methods, which is slower but correct.
    bool Object::IsExoticKey(PrimitiveString*) { return true; }

    // ---- helpers on top of the internal methods

    void Object::Get(Value& out, PrimitiveString* key)
    {
        Value self = Value::FromCell(this);
        Get(out, key, self);
    }

    bool Object::Set(PrimitiveString* key, const Value& value)
    {
        Value self = Value::FromCell(this);
        return Set(key, value, self);
    }

    void Object::GetByName(Value& out, core::StringView name)
    {
        StringRef key = GetRuntime()->Intern(name);
        Get(out, key.Get());
    }

    bool Object::SetByName(core::StringView name, const Value& value)
    {
        StringRef key = GetRuntime()->Intern(name);
        return Set(key.Get(), value);
    }

    // Goes straight to SetOwnProperty, so it also works on an object that is not extensible and
    // replaces a property that is not configurable.
    void Object::DefineDataProperty(core::StringView name, const Value& value, uint8_t attributes)
    {
        StringRef key = GetRuntime()->Intern(name);
        SetOwnProperty(key.Get(), PropertyDescriptor::Data(value, attributes));
    }

    void Object::DefineAccessorProperty(PrimitiveString* key, Object* getter, Object* setter, uint8_t attributes)
    {
        SetOwnProperty(key, PropertyDescriptor::Accessor(getter != nullptr ? Value::FromCell(getter) : Value(),
                                                         setter != nullptr ? Value::FromCell(setter) : Value(),
                                                         attributes));
    }

    void Object::DefineAccessorPropertyByName(core::StringView name, Object* getter, Object* setter, uint8_t attributes)
    {
        StringRef key = GetRuntime()->Intern(name);
        DefineAccessorProperty(key.Get(), getter, setter, attributes);
    }

    // Copies all the enumerable properties of a plain source when no step can run script. False
    // means that the general path must do the work; it is returned before anything is copied, so
    // the caller can start from the beginning.
    bool Object::CopyDataPropertiesFast(Object* source, const core::Array<PrimitiveString*>* excluded)
    {
        if (source == this || m_exoticKeys || m_exoticIndexKeysOnly || source->m_exoticKeys ||
            source->m_exoticIndexKeysOnly || IsDelegatingKind(m_kind) || IsDelegatingKind(source->m_kind) ||
            !m_extensible)
            return false;
        // The whole source is checked first. Finding an accessor halfway through the copying would
        // leave the target partly filled.
        for (uint32_t i = 0; i < source->m_count; ++i)
        {
            const PropertyEntry& entry = source->m_entries[i];
            // A function not made yet is made by the general path's reads.
            if ((entry.attributes & PropertyAttribute::Accessor) || entry.Key()->IsSymbol() ||
                IsArrayIndexKey(entry.Key()) || entry.value.IsOnDemandFunction())
                return false;
        }
        const uint64_t wanted = uint64_t(source->m_count) + m_count;
        if (wanted > UINT32_MAX)
            core::detail::ThrowOutOfMemory();
        // Room for the case that no key is shared, so the appends below do not move the table. One
        // entry here and two in the source ask for 4, the usual minimum.
        ReserveEntries(static_cast<uint32_t>(wanted > ObjectInitialEntries ? wanted : ObjectInitialEntries));
        for (uint32_t i = 0; i < source->m_count; ++i)
        {
            const PropertyEntry& entry = source->m_entries[i];
            PrimitiveString* key = entry.Key();
            if (!(entry.attributes & PropertyAttribute::Enumerable))
                continue;
            if (excluded != nullptr && excluded->Contains(key))
                continue;
            const int64_t position = FindProperty(key);
            if (position < 0)
            {
                // The same order as in SetOwnProperty: shape obtained, entry added, shape
                // installed.
                ShapeRef next = m_shape->AddTransition(key, PropertyAttribute::Default);
                AppendEntry(key, entry.value, Value(), PropertyAttribute::Default);
                m_shape = static_cast<ShapeRef&&>(next);
                continue;
            }
            PropertyEntry& target = m_entries[position];
            if (!(target.attributes & PropertyAttribute::Configurable))
                continue;
            if (target.attributes != PropertyAttribute::Default)
                MakeShapeUnshared();
            ClearSetter(static_cast<uint32_t>(position));
            target.value = entry.value;
            target.attributes = PropertyAttribute::Default;
        }
        return true;
    }

    // Tries one method of the conversion to a primitive value. False means that the method is
    // missing, cannot be called or returned an object, and the caller may go on to the next one: a
    // valueOf that returns its object leads on to toString. An exception from the method passes
    // through.
    bool Object::CallConversionMethod(PrimitiveString* key, Value& out)
    {
        Value method;
        Get(method, key);
        if (!method.IsObject() || !static_cast<Object*>(method.AsCell())->IsCallable())
            return false;
        Value self = Value::FromCell(this);
        Value result;
        static_cast<Object*>(method.AsCell())->Call(result, self, nullptr, 0);
        if (result.IsObject())
            return false;
        out = static_cast<Value&&>(result);
        return true;
    }
}
