#pragma once

// javascript::Realm: one global world of a runtime: its global object, its
// global environment and the table of intrinsic objects (fixed slots 0 to 15
// made by the runtime, numbered slots 0 to 102 filled by the built-in
// families). A heap cell holding counted references, so cycles through a realm
// are broken by the cycle collector. Nothing here throws.

#include "core/Array.h"
#include "core/String.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class ModuleLoader;
    class Object;

    // The fixed intrinsic slots; slots 9 to 15 are indexed by error kind.
    enum class FixedIntrinsic : uint8_t
    {
        ObjectPrototype = 0,
        FunctionPrototype = 1,
        ArrayPrototype = 2,
        StringPrototype = 3,
        NumberPrototype = 4,
        BooleanPrototype = 5,
        RegExpPrototype = 6,
        SymbolPrototype = 7,
        DatePrototype = 8,
        ErrorPrototype = 9,
        EvalErrorPrototype = 10,
        RangeErrorPrototype = 11,
        ReferenceErrorPrototype = 12,
        SyntaxErrorPrototype = 13,
        TypeErrorPrototype = 14,
        URIErrorPrototype = 15,
    };

    class Realm final : public Cell
    {
    public:
        static constexpr uint32_t FixedSlotCount = 16;
        static constexpr uint32_t NumberedSlotCount = 115;

        Realm() noexcept : Cell(CellKind::Realm) {}
        ~Realm() override;

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        Object* GlobalObject() const noexcept { return m_globalObject.As<Object>(); }
        void SetGlobalObject(Object* object) noexcept;
        Object* GlobalThis() const noexcept { return m_globalThis.As<Object>(); }
        void SetGlobalThis(Object* object) noexcept;
        Cell* GlobalEnvironment() const noexcept { return m_globalEnvironment.Get(); }
        void SetGlobalEnvironment(Cell* environment) noexcept { m_globalEnvironment = CellRef(environment); }

        Object* Fixed(FixedIntrinsic slot) const noexcept { return m_fixed[static_cast<uint8_t>(slot)].As<Object>(); }
        void SetFixed(FixedIntrinsic slot, Object* object) noexcept;
        // Numbered slots other code looks up.
        static constexpr uint32_t BigIntPrototypeSlot = 49;
        static constexpr uint32_t GeneratorFunctionPrototypeSlot = 37;
        // %GeneratorFunction.prototype.prototype%.
        static constexpr uint32_t GeneratorPrototypeSlot = 38;
        static constexpr uint32_t AsyncFunctionPrototypeSlot = 42;
        static constexpr uint32_t AsyncGeneratorFunctionPrototypeSlot = 46;
        // %AsyncGeneratorFunction.prototype.prototype%.
        static constexpr uint32_t AsyncGeneratorPrototypeSlot = 47;
        // Numbered slot i (0 to 102), not counted; null while unfilled.
        Object* Intrinsic(uint32_t i) const noexcept { return m_numbered[i].As<Object>(); }
        void SetIntrinsic(uint32_t i, Object* object) noexcept;

        CellArray& Modules() noexcept { return m_modules; }
        // A module of the realm's module map that failed to load (kind 0: it could not be
        // fetched; 1: its text did not parse): importing it again throws the same error.
        struct ModuleFailure
        {
            core::String name;
            uint8_t type = 0;
            uint8_t kind = 0;
            Value error;
        };
        core::Array<ModuleFailure>& ModuleFailures() noexcept { return m_moduleFailures; }
        // The realm's own module loader (not owned); null leaves loading to
        // the runtime's default loader.
        ModuleLoader* GetModuleLoader() const noexcept { return m_moduleLoader; }
        void SetModuleLoader(ModuleLoader* loader) noexcept { m_moduleLoader = loader; }
        void* HostData() const noexcept { return m_hostData; }
        void SetHostData(void* data) noexcept { m_hostData = data; }

        // Math.random's next draw from this realm's own generator, seeded
        // apart on the first draw, so realms of other origins on one thread
        // cannot follow each other's sequence.
        double NextRandom();

    private:
        CellRef m_globalObject;
        CellRef m_globalThis;
        CellRef m_globalEnvironment;
        CellRef m_fixed[FixedSlotCount];
        CellRef m_numbered[NumberedSlotCount];
        CellArray m_modules;
        core::Array<ModuleFailure> m_moduleFailures;
        ModuleLoader* m_moduleLoader = nullptr;
        void* m_hostData = nullptr;
        uint64_t m_randomState[2] = {0, 0};
        bool m_randomSeeded = false;
    };
}
