/*
 * Holds the counted references of one realm, reports them to a visitor, drops them, and draws the
 * realm's random numbers. Trace and Clear cover the same set: the three globals, both intrinsic
 * tables, the modules and the errors of failed module loads. A new counted member has to join
 * both, or the collector cannot see or break cycles through it.
 */
#include "javascript/runtime/Realm.h"

#include "core/Random.h"
#include "javascript/runtime/Object.h"

#include <cstring>

namespace javascript
{
    // Modules go first, then each table from its last slot down, so the global object is released
    // after everything else reset here.
    Realm::~Realm()
    {
        m_modules.Clear();
        for (uint32_t i = NumberedSlotCount; i-- > 0;)
            m_numbered[i].Reset();
        for (uint32_t i = FixedSlotCount; i-- > 0;)
            m_fixed[i].Reset();
        m_globalEnvironment.Reset();
        m_globalThis.Reset();
        m_globalObject.Reset();
    }

    void Realm::SetGlobalObject(Object* object) noexcept { m_globalObject = CellRef(object); }
    void Realm::SetGlobalThis(Object* object) noexcept { m_globalThis = CellRef(object); }
    void Realm::SetFixed(FixedIntrinsic slot, Object* object) noexcept
    {
        m_fixed[static_cast<uint8_t>(slot)] = CellRef(object);
    }
    // The index is used unchecked: i must be below NumberedSlotCount.
    void Realm::SetIntrinsic(uint32_t i, Object* object) noexcept { m_numbered[i] = CellRef(object); }

    void Realm::Trace(Visitor& visitor)
    {
        for (const CellRef* ref : {&m_globalObject, &m_globalThis, &m_globalEnvironment})
            if (*ref)
                visitor.VisitCell(ref->Get());
        for (const CellRef& ref : m_fixed)
            if (ref)
                visitor.VisitCell(ref.Get());
        for (const CellRef& ref : m_numbered)
            if (ref)
                visitor.VisitCell(ref.Get());
        for (const CellRef& ref : m_modules)
            if (ref)
                visitor.VisitCell(ref.Get());
        // A thrown value need not be a cell, so AsCell is reached only for counted ones.
        for (const ModuleFailure& failure : m_moduleFailures)
            if (failure.error.IsCounted())
                visitor.VisitCell(failure.error.AsCell());
    }

    void Realm::Clear() noexcept
    {
        m_globalObject.Reset();
        m_globalThis.Reset();
        m_globalEnvironment.Reset();
        for (CellRef& ref : m_fixed)
            ref.Reset();
        for (CellRef& ref : m_numbered)
            ref.Reset();
        m_modules.Clear();
        m_moduleFailures.Clear();
    }

    double Realm::NextRandom()
    {
        if (!m_randomSeeded)
        {
            uint8_t seed[16];
            core::RandomSeed(seed);
            std::memcpy(&m_randomState[0], seed, 8);
            std::memcpy(&m_randomState[1], seed + 8, 8);
            m_randomSeeded = true;
        }
        const uint64_t result = core::detail::Xoroshiro128PlusNext(m_randomState[0], m_randomState[1]);
        // The shift keeps the top 53 bits, which a double holds exactly. The largest, 2^53 - 1,
        // gives 1 - 2^-53, so the result is at least 0 and below 1.
        return static_cast<double>(result >> 11) * 0x1.0p-53;
    }
}
