#pragma once

// javascript::Object: the base of every script object. A cell with a
// prototype, a shape (javascript/runtime/Shape.h), an ordered table of own
// properties, optional private elements, a kind byte and flags. The table of
// an object made with a size hint starts in the object's own block; rarely
// needed parts (the key index of a large table, private elements, accessors'
// setters) live in a side record made on first use. Its virtual
// operations are the language's internal methods plus engine queries; the
// base implements the ordinary behaviour and exotic classes override single
// operations (keys they answer themselves go through GetOwnProperty when the
// exotic-keys flag is set).
//
// Keys are atoms or symbols of the object's runtime and compare by pointer;
// integer keys arrive as interned decimal strings.
//
// Internal methods report refusal by returning false; whether that throws is
// the caller's choice. Call and Construct of a plain object throw a TypeError
// as javascript::ThrownValue; getters and setters run script and may throw
// anything script throws. Table, index and private-element growth raise
// core::OutOfMemory with the object unchanged. Nothing here is thread-safe.

#include "core/Array.h"
#include "core/HashMap.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/PackedStringRef.h"
#include "javascript/runtime/Shape.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct OnDemandFunction;
    class NativeFunction;
    class Realm;
    class Runtime;

    enum class ObjectKind : uint8_t
    {
        Ordinary = 0,
        Function = 1,
        Array = 2,
        Error = 3,
        BooleanWrapper = 4,
        NumberWrapper = 5,
        StringWrapper = 6,
        SymbolWrapper = 7,
        BigIntWrapper = 8,
        Arguments = 9,
        RegExp = 10,
        Date = 11,
        ArrayIterator = 12,
        StringIterator = 13,
        RegExpStringIterator = 14,
        Map = 15,
        Set = 16,
        WeakMap = 17,
        WeakSet = 18,
        WeakRef = 19,
        FinalizationRegistry = 20,
        MapIterator = 21,
        SetIterator = 22,
        Generator = 23,
        AsyncGenerator = 24,
        AsyncFromSyncIterator = 25,
        IteratorHelper = 26,
        WrapForValidIterator = 27,
        Promise = 28,
        ModuleRecord = 29,
        ModuleNamespace = 30,
        ArrayBuffer = 31,
        TypedArray = 32,
        DataView = 33,
        Intl = 34,
        Proxy = 35,
        WasmModule = 36,
        WasmInstance = 37,
        WasmMemory = 38,
        WasmTable = 39,
        WasmGlobal = 40,
        WasmTag = 41,
        WasmException = 42,
        Host = 43,
    };

    // Kinds that take over a prototype walk that reaches them.
    constexpr bool IsDelegatingKind(ObjectKind kind) noexcept
    {
        return kind == ObjectKind::ModuleNamespace || kind == ObjectKind::TypedArray || kind == ObjectKind::Proxy;
    }

    enum class FunctionClass : uint8_t
    {
        Other = 0,
        Script = 1,
        Native = 2,
    };

    // The attribute bits of a property entry.
    struct PropertyAttribute
    {
        static constexpr uint8_t Writable = 1;
        static constexpr uint8_t Enumerable = 2;
        static constexpr uint8_t Configurable = 4;
        static constexpr uint8_t Accessor = 8;
        // A data property made by assignment.
        static constexpr uint8_t Default = Writable | Enumerable | Configurable;
    };

    // One own property: the getter sits in value when Accessor is set, the
    // setter in the object's side record (Object::SetterAt). The attribute
    // byte and the key (a packed string reference) sit in the value's tail
    // padding, so that every entry takes 16 bytes. The entry holds a count on
    // its key.
    struct PropertyEntry
    {
        PropertyEntry() noexcept = default;
        // Entries move, never copy: a copy would need its own count on the key.
        PropertyEntry(const PropertyEntry&) = delete;
        PropertyEntry(PropertyEntry&&) noexcept = default;
        PropertyEntry& operator=(const PropertyEntry&) = delete;
        PropertyEntry& operator=(PropertyEntry&&) noexcept = default;

        PrimitiveString* Key() const noexcept { return m_key.Get(); }
        // Counts the new key before letting go of the old one.
        void SetKey(PrimitiveString* key) noexcept { m_key.Set(key); }

        [[no_unique_address]] Value value;
        uint8_t attributes = 0;

    private:
        PackedStringRef m_key;
    };
    static_assert(sizeof(PropertyEntry) == 16, "the attribute byte and the key share the value's padding");

    struct PrivateElement
    {
        enum : uint8_t
        {
            Field = 0,
            Method = 1,
            AccessorPair = 2,
        };
        StringRef key;
        uint8_t kind = Field;
        Value value;
        Value getter;
        Value setter;
    };

    // The language's Property Descriptor; absent fields have their has-flag clear.
    class PropertyDescriptor
    {
    public:
        PropertyDescriptor() noexcept = default;
        // Complete data descriptor from attribute bits.
        static PropertyDescriptor Data(Value value, uint8_t attributes) noexcept;
        // Complete accessor descriptor; getter and setter are undefined or objects.
        static PropertyDescriptor Accessor(Value getter, Value setter, uint8_t attributes) noexcept;

        bool IsAccessor() const noexcept { return hasGetter || hasSetter; }
        bool IsData() const noexcept { return hasValue || hasWritable; }
        bool IsGeneric() const noexcept { return !IsAccessor() && !IsData(); }
        // The entry's attribute byte for a complete descriptor.
        uint8_t AttributeBits() const noexcept;

        Value value;
        Value getter;
        Value setter;
        bool hasValue = false;
        bool hasGetter = false;
        bool hasSetter = false;
        bool hasWritable = false;
        bool hasEnumerable = false;
        bool hasConfigurable = false;
        bool writable = false;
        bool enumerable = false;
        bool configurable = false;
    };

    // SameValue: equal tags; numbers by bits or both NaN (so +0 and -0
    // differ); strings by text, BigInts by value, the rest by identity.
    bool SameValue(const Value& a, const Value& b) noexcept;
    // Strict equality (===).
    bool IsStrictlyEqual(const Value& a, const Value& b) noexcept;
    // An own data property's value straight from the table, so no getter or
    // trap runs; false for a missing or accessor property.
    bool ReadOwnDataPropertyRaw(Object* object, PrimitiveString* key, Value& out);

    // The language's ValidateAndApplyPropertyDescriptor, writing the resulting
    // complete property into out instead of into an object.
    bool ValidateAndApplyPropertyDescriptor(bool extensible, const PropertyDescriptor* current,
                                            const PropertyDescriptor& descriptor, PropertyDescriptor& out);

    class Object : public Cell
    {
    public:
        // A new ordinary object in the runtime's pool (size class 5), count 0.
        static Object* New(Runtime* runtime, Object* prototype);
        // As New, with room for inlineEntries properties in the object's own
        // block (the block's size class may give a little more; a hint of 0 or
        // above InlineEntryLimit gives a plain New); a table that outgrows it
        // moves out of line.
        static Object* New(Runtime* runtime, Object* prototype, uint32_t inlineEntries);
        static constexpr uint32_t InlineEntryLimit = 16;

        Object(Runtime* runtime, Object* prototype);
        // For a subclass that knows its first shape and whether its keys are
        // exotic (as MarkExotic on an empty object then that shape): the
        // shape is taken once, not replaced twice.
        Object(Runtime* runtime, Object* prototype, Shape* shape, bool exoticKeys) noexcept;
        ~Object() override;

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        // The internal methods.
        virtual CellRef GetPrototypeOf();
        virtual bool SetPrototypeOf(Object* prototype);
        virtual bool IsExtensible();
        virtual bool PreventExtensions();
        virtual bool GetOwnProperty(PrimitiveString* key, PropertyDescriptor& out);
        virtual bool DefineOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor);
        virtual bool Delete(PrimitiveString* key);
        virtual void OwnPropertyKeys(StringArray& out);
        virtual bool MayHaveIndexedProperties();
        virtual bool HasProperty(PrimitiveString* key);
        virtual void Get(Value& out, PrimitiveString* key, const Value& receiver);
        virtual bool Set(PrimitiveString* key, const Value& value, const Value& receiver);
        virtual void GetIndex(Value& out, uint32_t index);
        virtual bool SetIndex(uint32_t index, const Value& value);
        virtual bool HasIndex(uint32_t index);
        virtual bool DefineIndex(uint32_t index, const Value& value);
        // An own data element the object keeps itself (a host's indexed
        // getter), read without running script: true with its value, which
        // is then what [[Get]] of the index gives and [[HasProperty]] holds;
        // false when the ordinary operations must answer. The interpreter's
        // element reads and the built-ins' array-like loops take it first,
        // outside the handling of script exceptions: it may raise
        // core::OutOfMemory and nothing else.
        virtual bool GetOwnElementQuietly(uint32_t index, Value& out);
        virtual bool IsCallable();
        virtual bool IsConstructor();
        virtual bool IsClassConstructor();
        virtual bool IsScriptFunction();
        virtual void Call(Value& out, const Value& thisValue, const Value* arguments, uint64_t count);
        virtual void Construct(Value& out, const Value* arguments, uint64_t count, Object* newTarget);
        virtual Object* GetBoundTarget();
        virtual Object* GetForwardTarget();
        virtual NativeFunction* AsNativeFunction();
        virtual Realm* GetRealm();
        virtual void SourceText(core::String& out);
        virtual core::StringView ClassName();
        // Asked only with the exotic-keys flag set and the index-only flag
        // clear, for keys that are not array indexes: true when
        // GetOwnProperty answers for the key.
        virtual bool IsExoticKey(PrimitiveString* key);

        Runtime* GetRuntime() const noexcept;
        Object* Prototype() const noexcept { return static_cast<Object*>(m_prototype.Get()); }
        Shape* GetShape() const noexcept { return m_shape.Get(); }
        ObjectKind Kind() const noexcept { return m_kind; }
        FunctionClass GetFunctionClass() const noexcept { return static_cast<FunctionClass>(m_functionClass); }
        uint8_t InlineOperation() const noexcept { return m_inlineOperation; }
        bool Extensible() const noexcept { return m_extensible != 0; }
        bool HasExoticKeys() const noexcept { return m_exoticKeys != 0; }
        // Whether a prototype walk that reaches the object hands the rest to its own [[Get]],
        // [[HasProperty]] and [[Set]]: the delegating kinds, and a host's object that answers names
        // itself, whose prototype and members need not be its table's (a window's proxy).
        bool TakesOverWalks() const noexcept
        {
            return IsDelegatingKind(m_kind) || (m_kind == ObjectKind::Host && m_exoticKeys && !m_exoticIndexKeysOnly);
        }
        bool HasExoticIndexKeysOnly() const noexcept { return m_exoticIndexKeysOnly != 0; }
        // The next object of a walk up the prototypes through [[GetPrototypeOf]] (instanceof,
        // isPrototypeOf, for-in): counts in steps those taken from an object that takes over
        // walks, and throws the stack-overflow RangeError past Runtime::ExoticWalkLimit of them;
        // each step is one check of the stack and the interrupt budget.
        static CellRef NextInPrototypeWalk(Runtime* runtime, Object* from, uint32_t& steps);
        bool HasIndexKeys() const noexcept { return m_hasIndexKeys != 0; }
        bool IsUndefinedLike() const noexcept { return m_undefinedLike != 0; }
        void* Extension() const noexcept
        {
            return m_hasSide ? m_side->extension : m_realmInWord ? nullptr : m_extension;
        }
        // A host's tag. Ends the process, saying why, on an object whose
        // class keeps a record of the engine's in the word (a script
        // function): the tag would leak that record and have a tag's address
        // deleted as one later. Raises core::OutOfMemory only for an object
        // that took functions to make on demand first (never a new one).
        void SetExtension(void* extension)
        {
            if (m_engineExtension) [[unlikely]]
                ExtensionIsTheEngines();
            StoreExtension(extension);
        }
        bool EngineOwnsExtension() const noexcept { return m_engineExtension != 0; }
        void SetImmutablePrototype() noexcept { m_immutablePrototype = 1; }
        void SetUndefinedLike() noexcept { m_undefinedLike = 1; }
        // For host objects whose only exotic keys are array indexes (they keep
        // their ordinary shape).
        void SetExoticIndexKeysOnly() noexcept
        {
            m_exoticKeys = 1;
            m_exoticIndexKeysOnly = 1;
        }

        // The table.
        uint32_t PropertyCount() const noexcept { return m_count; }
        uint32_t PropertyCapacity() const noexcept { return m_capacity; }
        // The entry as it lies: its value (or getter) may be a stand-in for a function not made yet
        // (Value::IsOnDemandFunction), so what reads the value takes ValueAt.
        const PropertyEntry& PropertyAt(uint32_t position) const noexcept { return m_entries[position]; }
        // The value (or getter) of the entry at position, the function a stand-in holds its place for
        // made first (core::OutOfMemory); the reference lasts until the table next changes.
        [[gnu::always_inline]] const Value& ValueAt(uint32_t position)
        {
            const Value& value = m_entries[position].value;
            if (value.IsOnDemandFunction()) [[unlikely]]
                return MakeOnDemandValue(position);
            return value;
        }
        // The setter of the accessor entry at position (undefined for a data
        // entry or an accessor without one), made as ValueAt makes a getter.
        const Value& SetterAt(uint32_t position);
        // Defines (creates or replaces, as SetOwnProperty) a method (value) or an accessor (getter,
        // setter; either may be null, and the getter may be a pair's record with no setter) whose
        // functions are made in realm when first read. False,
        // with nothing changed, when the object's functions made so belong to another realm: the
        // caller then makes them itself.
        bool DefineOnDemand(PrimitiveString* key, Realm* realm, const OnDemandFunction* value,
                            const OnDemandFunction* getter, const OnDemandFunction* setter, uint8_t attributes);
        // True while the table lies in the object's own block.
        bool HasInlineEntries() const noexcept { return m_entriesInline != 0; }
        int64_t FindProperty(PrimitiveString* key);
        // Replaces the value of the entry at position (for caches that proved
        // it a writable data property).
        [[gnu::always_inline]] void SetPropertyValueAt(uint32_t position, const Value& value)
        {
            m_entries[position].value = value;
        }
        // Room for n entries in the table (never shrinks).
        void ReserveProperties(uint32_t n) { ReserveEntries(n); }
        // Gives back the room the table grew past what it holds, for an object set up once that
        // seldom changes after (a window's prototypes); the next addition grows it again. A table
        // in the object's own block stays there, and a key index goes, to be made again by the next
        // search. Never throws: without a smaller block the table stays as it is.
        void TrimProperties() noexcept;
        // Raw create-or-replace with a complete descriptor, no validation.
        void SetOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor);
        void RemovePropertyAt(uint32_t position);
        // Moves the table's last entry to position, the entries from there on one place later: a
        // key made on first read takes the place it would have had if made with the object.
        void MoveLastEntryTo(uint32_t position);
        void MarkExotic();
        // Appends a data property with attributes 7 under a shape the caller
        // knows to be the right transition.
        void AddPropertyWithShape(PrimitiveString* key, const Value& value, Shape* shape);
        // Replaces the first entry's value when it is a writable data
        // property (a RegExp object's "lastIndex"); false otherwise.
        bool SetFirstPropertyIfWritable(const Value& value);
        bool AddPrivateElement(const PrivateElement& element);
        // Inline, and the list held in the side record itself, so that a
        // private member's read takes one load fewer on the way to its key.
        const PrivateElement* FindPrivateElement(PrimitiveString* key) const noexcept
        {
            if (!m_hasSide)
                return nullptr;
            const core::Array<PrivateElement>& elements = m_side->privateElements;
            const PrivateElement* element = elements.Data();
            for (const PrivateElement* end = element + elements.Count(); element != end; ++element)
                if (element->key.Get() == key)
                    return element;
            return nullptr;
        }
        PrivateElement* FindPrivateElement(PrimitiveString* key) noexcept
        {
            return const_cast<PrivateElement*>(static_cast<const Object*>(this)->FindPrivateElement(key));
        }
        bool HasOwnProperty(PrimitiveString* key);
        // The exotic test of the walks: GetOwnProperty answers for the key.
        bool IsExoticFor(PrimitiveString* key);

        bool OrdinaryGet(PrimitiveString* key, const Value& receiver, Value& out);
        // As OrdinaryGet, but the delegating kinds answer through Get (found).
        bool TryGet(PrimitiveString* key, const Value& receiver, Value& out);
        void Get(Value& out, PrimitiveString* key);
        bool Set(PrimitiveString* key, const Value& value);
        void GetByName(Value& out, core::StringView name);
        bool SetByName(core::StringView name, const Value& value);
        void DefineDataProperty(core::StringView name, const Value& value, uint8_t attributes);
        // Appends the own enumerable string keys in property order (indexes
        // first); a proxy's or host object's exceptions propagate, keys
        // already appended stay.
        void EnumerableOwnStringKeys(StringArray& out);
        // Appends the table's enumerable string keys in its order: that answer for an object whose
        // table holds every key it has (an array's, but for its elements and "length").
        void EnumerableTableKeys(StringArray& out) const;
        void DefineAccessorProperty(PrimitiveString* key, Object* getter, Object* setter, uint8_t attributes);
        void DefineAccessorPropertyByName(core::StringView name, Object* getter, Object* setter, uint8_t attributes);
        // Object spread and rest without running script; false sends the
        // caller to the general path (nothing changed then).
        bool CopyDataPropertiesFast(Object* source, const core::Array<PrimitiveString*>* excluded);
        // One step of OrdinaryToPrimitive: true with a primitive result.
        bool CallConversionMethod(PrimitiveString* key, Value& out);

    protected:
        void SetKind(ObjectKind kind) noexcept { m_kind = kind; }
        void SetFunctionClass(FunctionClass functionClass) noexcept
        {
            static_assert(static_cast<uint8_t>(FunctionClass::Native) <= 3, "the function class has two bits");
            m_functionClass = static_cast<uint8_t>(functionClass);
        }
        // Two flags a derived class may keep here instead of in a byte of its
        // own, which would take its record past a 16-byte step.
        bool ClassFlagA() const noexcept { return m_classFlagA != 0; }
        bool ClassFlagB() const noexcept { return m_classFlagB != 0; }
        void SetClassFlagA() noexcept { m_classFlagA = 1; }
        void SetClassFlagB() noexcept { m_classFlagB = 1; }
        // A small number (0 to 3) a derived class may keep here for the same reason.
        static constexpr uint8_t ClassCodeLimit = 4;
        uint8_t ClassCode() const noexcept { return m_classCode; }
        void SetClassCode(uint8_t code) noexcept { m_classCode = code & (ClassCodeLimit - 1); }
        void SetInlineOperation(uint8_t operation) noexcept { m_inlineOperation = operation; }
        // For a class that keeps a record of its own in the extension word:
        // from then on only StoreExtension writes it.
        void ClaimExtension() noexcept { m_engineExtension = 1; }
        void StoreExtension(void* extension)
        {
            if (m_realmInWord) [[unlikely]]
                static_cast<void>(Side());
            if (m_hasSide)
                m_side->extension = extension;
            else
                m_extension = extension;
        }
        // Starts the object from another root (arrays, functions, ...).
        void SetInitialShape(Shape* shape) noexcept { m_shape = ShapeRef(shape); }
        // Gives an object without properties its first data properties, keys[i]
        // holding values[i], all with the attribute bits, under shape, which the
        // caller made for exactly these keys and bits in this order: no lookup
        // and no transition. The table holds just these (an addition grows it).
        // Out of memory leaves the object as it was.
        void StartWithDataProperties(ShapeRef&& shape, PrimitiveString* const* keys, const Value* values,
                                     uint32_t count, uint8_t bits);
        void MakeShapeUnshared();
        // After the entries of a table with a shared shape changed order: the shared shape an
        // object whose keys were added in the new order has, replayed from the same root, when
        // the table is small (ReshareEntryLimit) and every entry is a key of that shape; else
        // MakeShapeUnshared.
        void ReshapeAfterReorder();
        // The complete descriptor of the entry at position (its functions made, as ValueAt).
        PropertyDescriptor DescriptorAt(uint32_t position);

    private:
        // The key index of a large table (Object.cpp).
        class KeyIndex;

        // What few objects need: kept out of the object record. The
        // extension moves in with the first need, so that the record spends
        // one word on both.
        struct SideRecord
        {
            ~SideRecord();
            // Maps a key to its entry's position plus keyIndexBase, so that a removal at the front
            // moves every later position down by raising the base instead of rewriting the index.
            KeyIndex* keyIndex = nullptr;
            uint32_t keyIndexBase = 0;
            // Entries removed from the front of an out-of-line table leave their slots before
            // m_entries: the block starts this many entries earlier, and m_capacity counts from
            // m_entries. Taking the first key off a large table is then no move of the rest.
            uint32_t frontGap = 0;
            core::Array<PrivateElement> privateElements;
            // By entry position; positions past its end have no setter.
            core::Array<Value> setters;
            // The realm the functions of the table's stand-ins are made in.
            CellRef onDemandRealm;
            void* extension = nullptr;
        };

        [[noreturn]] static void ExtensionIsTheEngines() noexcept;
        // Deletes the side record, putting its extension back in the object.
        void DropSide() noexcept;

        // Gives back a table of its own (not one in the object's block).
        void ReleaseEntriesBlock() noexcept;
        // The heap size class of an out-of-line table: its capacity tells it,
        // as ReserveEntries sets the capacity to all a pooled block holds.
        uint8_t EntriesSizeClass() const noexcept;

        SideRecord& Side();
        // The realm the table's functions still to be made are made in, or null.
        Realm* OnDemandRealm() const noexcept;
        // Lets go of a realm kept in the extension word.
        void DropRealmInWord() noexcept;
        // Makes the function the stand-in value of the entry at position holds the place of.
        const Value& MakeOnDemandValue(uint32_t position);
        // Gives the setter of the pair the entry at position holds its own slot.
        void SplitOnDemandPair(uint32_t position);
        Value MakeOnDemandFunction(const Value& standIn);
        void StoreSetter(uint32_t position, const Value& setter);
        void ClearSetter(uint32_t position) noexcept;
        bool OrdinaryGetOwnProperty(PrimitiveString* key, PropertyDescriptor& out);
        bool OrdinaryDefineOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor);
        bool OrdinarySet(PrimitiveString* key, const Value& value, const Value& receiver);
        bool OrdinarySetPrototypeOf(Object* prototype);
        void ReserveEntries(uint32_t n);
        // Moves the entries to a block of room for n (at least the count), pooled when it fits.
        void MoveEntries(uint32_t n);
        void GrowEntries();
        void FreeEntries() noexcept;
        void AppendEntry(PrimitiveString* key, const Value& value, const Value& setter, uint8_t attributes);
        uint32_t FrontGap() const noexcept { return m_hasSide ? m_side->frontGap : 0; }
        // Moves the entries back to the start of their block, giving the gap back to m_capacity.
        void CloseFrontGap() noexcept;
        // Work over count entries, told to the runtime's interrupt budget (never throws).
        void ChargeMovedEntries(uint64_t count) const noexcept;
        // The index entry of the entry at position, moved by delta positions.
        void MoveIndexedPosition(uint32_t position, int32_t delta) noexcept;

        // The small fields come first so that they fill the cell's tail
        // padding: a plain object then takes 80 bytes, not 96.
        ObjectKind m_kind = ObjectKind::Ordinary;
        uint8_t m_inlineOperation = 0;
        // A FunctionClass.
        uint8_t m_functionClass : 2 = 0;
        uint8_t m_classFlagA : 1 = 0;
        uint8_t m_classFlagB : 1 = 0;
        uint8_t m_extensible : 1 = 1;
        uint8_t m_exoticKeys : 1 = 0;
        uint8_t m_exoticIndexKeysOnly : 1 = 0;
        uint8_t m_hasIndexKeys : 1 = 0;
        uint8_t m_immutablePrototype : 1 = 0;
        uint8_t m_undefinedLike : 1 = 0;
        // Set while the table lies in the object's own block: kept as a flag
        // so that no address test decides it (for a record a multiple of 16
        // bytes long, a table of its own may be the very block that follows).
        uint8_t m_entriesInline : 1 = 0;
        // Set while m_side (not m_extension) is the word below.
        uint8_t m_hasSide : 1 = 0;
        // Set by a class whose own record is the extension (ClaimExtension).
        uint8_t m_engineExtension : 1 = 0;
        // Set while the extension word holds a count on the realm of the table's functions still
        // to be made (an object with no extension and no side record: most of a window's
        // prototypes, which need no side record otherwise); the side record takes it when one is made.
        uint8_t m_realmInWord : 1 = 0;
        // See ClassCode.
        uint8_t m_classCode : 2 = 0;
        uint32_t m_count = 0;
        uint32_t m_capacity = 0;
        union
        {
            void* m_extension = nullptr;
            SideRecord* m_side;
        };
        // The shape, the table's address and the first inline entries come
        // last, so that in a block on a 64-byte boundary an inline cache's
        // check and read touch one cache line.
        CellRef m_prototype;
        ShapeRef m_shape;
        // In the object's own block (just past the record) or a block of its
        // own, pooled when its capacity fits a pool (see EntriesSizeClass).
        PropertyEntry* m_entries = nullptr;
    };
}
