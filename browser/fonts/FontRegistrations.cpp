/*
 * Keeps one process-wide store of fonts registered with the system, found by a hash of their
 * content, so that loading the same bytes again reuses the earlier typeface. A caller makes a key
 * from the file or instance, asks FindRegistration, and on a miss passes the sfnt bytes to
 * Register, which also remembers refusals. References are handed out under the store's lock, and a
 * count of one there means the store is the last holder and may drop the entry. Facts found while
 * decoding a file live in a second, simpler list under the same lock.
 */
#include "browser/fonts/FontRegistrations.h"

#include "browser/crypto/SHA.h"

#include "core/Exception.h"
#include "core/Lock.h"
#include "core/MemoryStream.h"
#include "core/Random.h"
#include "vyr/graphics/Typeface.h"

#include <cstring>
#include <utility>

namespace browser::fonts
{
    namespace
    {
        struct KeptRegistration
        {
            FontContentKey key;
            core::RCPtr<FontRegistration> registration; // null: refused
            uint64_t lastUse = 0;
        };

        struct KeptFacts
        {
            FontContentKey key;
            FontFileFacts facts;
        };

        // Files are few (the fonts a session met); past this many facts the oldest are forgotten,
        // which costs a decode at their next load and nothing else.
        constexpr uint64_t MaxKeptFacts = 1024;
        // Refusals cost a decode each time they are forgotten; no more are remembered.
        constexpr uint64_t MaxKeptRefusals = 1024;

        struct RegistrationStore
        {
            // Guards both arrays and both counters. The secret needs no lock: it is filled before
            // TheStore first returns and not written again.
            core::SRWLock lock;
            core::Array<KeptRegistration> registrations;
            core::Array<KeptFacts> facts;
            // Not a time but a use counter: each hit or insertion takes the next value, so a
            // smaller lastUse means a longer unused entry.
            uint64_t clock = 0;
            uint64_t made = 0;
            uint8_t secret[16] = {};
        };

        RegistrationStore& TheStore()
        {
            // Never destroyed: fonts may be released after static destructors ran.
            static RegistrationStore* store = [] {
                RegistrationStore* made = new RegistrationStore;
                core::RandomBytes(made->secret, sizeof made->secret);
                return made;
            }();
            return *store;
        }

        // Call with the store's lock held, and drop the pointer before the array changes: PushBack
        // and RemoveAt may move the entries.
        KeptRegistration* FindKept(RegistrationStore& store, const FontContentKey& key) noexcept
        {
            for (KeptRegistration& kept : store.registrations)
                if (kept.key == key)
                    return &kept;
            return nullptr;
        }

        // Removes the least recently used registrations nobody else holds while those hold more
        // than the budget, and the oldest refusals past their bound. Under the store's lock.
        void TrimUnused(RegistrationStore& store)
        {
            // Each pass removes at most one entry and then counts afresh, since RemoveAt shifts
            // the indices found. With unused fonts of 20, 15 and 10 MiB, oldest first, the 45 MiB
            // exceed the 32 MiB budget; dropping the first leaves 25 and the loop ends.
            for (;;)
            {
                uint64_t unusedBytes = 0;
                uint64_t refusals = 0;
                uint64_t oldest = UINT64_MAX;
                uint64_t oldestRefusal = UINT64_MAX;
                for (uint64_t i = 0; i < store.registrations.Count(); ++i)
                {
                    const KeptRegistration& kept = store.registrations[i];
                    if (!kept.registration)
                    {
                        ++refusals;
                        // UINT64_MAX means no candidate yet and must be tested first, or it would
                        // be used as an index.
                        if (oldestRefusal == UINT64_MAX || kept.lastUse < store.registrations[oldestRefusal].lastUse)
                            oldestRefusal = i;
                        continue;
                    }
                    // A font in use neither counts against the budget nor can be removed. A count
                    // of one cannot rise meanwhile, as new references to such an entry come only
                    // from the store, under this lock.
                    if (kept.registration->RefCount() != 1)
                        continue;
                    unusedBytes += kept.registration->bytes;
                    if (oldest == UINT64_MAX || kept.lastUse < store.registrations[oldest].lastUse)
                        oldest = i;
                }
                if (unusedBytes > KeptUnusedFontBytes && oldest != UINT64_MAX)
                    store.registrations.RemoveAt(oldest);
                else if (refusals > MaxKeptRefusals)
                    store.registrations.RemoveAt(oldestRefusal);
                else
                    return;
            }
        }
    }

    // Defined here, where Typeface.h is included: the header only declares GDITypeface, and
    // destroying the pointer to it needs the whole type.
    FontRegistration::FontRegistration() = default;
    FontRegistration::~FontRegistration() = default;

    FontContentKey FileContentKey(const uint8_t* data, uint64_t length)
    {
        FontContentKey key;
        crypto::Sha256Context context;
        context.Init();
        context.Update(data, length);
        context.Final(key.digest);
        key.length = length;
        return key;
    }

    FontContentKey InstanceContentKey(const FontContentKey& file, const core::Array<AxisSetting>& settings)
    {
        FontContentKey key;
        crypto::Sha256Context context;
        context.Init();
        static const char label[] = "instance";
        // The label, without its terminating zero, sets this input apart from a plain digest. What
        // is hashed has a fixed layout: 8 label bytes, 32 of digest, 8 of length and 8 for each
        // setting, so 64 bytes for two settings. The order of the settings matters: the same ones
        // in another order give another key.
        context.Update(label, sizeof label - 1);
        context.Update(file.digest, sizeof file.digest);
        uint8_t length[8];
        for (uint32_t i = 0; i < 8; ++i)
            length[i] = uint8_t(file.length >> (8 * i));
        context.Update(length, sizeof length);
        for (const AxisSetting& setting : settings)
        {
            uint8_t record[8];
            uint32_t value = 0;
            // Takes the value's bit pattern, so that settings are told apart exactly and not by a
            // rounded number.
            std::memcpy(&value, &setting.value, sizeof value);
            for (uint32_t i = 0; i < 4; ++i)
            {
                record[i] = uint8_t(setting.tag >> (24 - 8 * i));
                record[4 + i] = uint8_t(value >> (24 - 8 * i));
            }
            context.Update(record, sizeof record);
        }
        context.Final(key.digest);
        // The length stays that of the file; instances of one file differ in their digest alone.
        key.length = file.length;
        return key;
    }

    core::String RegisteredFamilyName(const FontContentKey& key)
    {
        // Takes no lock, because Register calls this while it holds the lock.
        const RegistrationStore& store = TheStore();
        crypto::Sha256Context context;
        context.Init();
        context.Update(store.secret, sizeof store.secret);
        context.Update(key.digest, sizeof key.digest);
        uint8_t digest[crypto::Sha256Context::DigestSize];
        context.Final(digest);
        // Ten bytes give 20 digits, so the name has 27 characters, within the 31 that
        // WebFontDecoder accepts. A digest byte 0xA7 becomes "A7".
        constexpr uint32_t NameBytes = 10;
        core::String name("WebFont");
        for (uint32_t i = 0; i < NameBytes; ++i)
        {
            const char digits[2] = {"0123456789ABCDEF"[digest[i] >> 4], "0123456789ABCDEF"[digest[i] & 15]};
            name.AppendView(core::StringView(digits, digits + 2));
        }
        return name;
    }

    core::RCPtr<FontRegistration> FindRegistration(const FontContentKey& key, bool& refused)
    {
        RegistrationStore& store = TheStore();
        core::SRWLockGuard guard(store.lock);
        // Cleared before the search, so that a null result can be read: refused is false when the
        // key is unknown and true when the system turned the bytes down.
        refused = false;
        KeptRegistration* kept = FindKept(store, key);
        if (kept == nullptr)
            return nullptr;
        kept->lastUse = ++store.clock;
        refused = !kept->registration;
        return kept->registration;
    }

    core::RCPtr<FontRegistration> Register(const FontContentKey& key, const core::Array<uint8_t>& sfnt)
    {
        RegistrationStore& store = TheStore();
        core::SRWLockGuard guard(store.lock);
        // Another thread may have registered the key since the caller's lookup, as the two calls
        // lock separately. A remembered refusal is answered here too, as null. The lock is then
        // held through the registration itself, so one key cannot be registered twice at once.
        if (KeptRegistration* kept = FindKept(store, key))
        {
            kept->lastUse = ++store.clock;
            return kept->registration;
        }
        core::RCPtr<FontRegistration> registration(new FontRegistration);
        ReadDecorationMetrics(sfnt.Data(), sfnt.Count(), registration->metrics);
        try
        {
            core::MemoryStream stream(sfnt.Data(), sfnt.Count());
            registration->typeface = core::MakePtr<vyr::graphics::GDITypeface>(stream);
            registration->familyName = RegisteredFamilyName(key);
            registration->bytes = sfnt.Count();
            // Reached only when nothing above threw, so a refused attempt leaves the count as it
            // was.
            ++store.made;
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
            registration = nullptr;
        }
        KeptRegistration kept;
        kept.key = key;
        kept.registration = registration;
        kept.lastUse = ++store.clock;
        store.registrations.PushBack(std::move(kept));
        // The entry just added survives this: a registration is also held by the local pointer, so
        // its count is above one, and a refusal carries the newest lastUse.
        TrimUnused(store);
        return registration;
    }

    bool FindFileFacts(const FontContentKey& key, FontFileFacts& out)
    {
        RegistrationStore& store = TheStore();
        core::SRWLockGuard guard(store.lock);
        for (const KeptFacts& kept : store.facts)
            if (kept.key == key)
            {
                out = kept.facts;
                return true;
            }
        return false;
    }

    void KeepFileFacts(const FontContentKey& key, const FontFileFacts& facts)
    {
        RegistrationStore& store = TheStore();
        core::SRWLockGuard guard(store.lock);
        for (const KeptFacts& kept : store.facts)
            if (kept.key == key)
                return;
        // Entries stand in the order they were added and lookups do not move them, so index 0 is
        // the oldest one kept, not the least recently used.
        if (store.facts.Count() >= MaxKeptFacts)
            store.facts.RemoveAt(0);
        store.facts.PushBack(KeptFacts{key, facts});
    }

    uint64_t RegistrationCount()
    {
        RegistrationStore& store = TheStore();
        core::SRWLockGuard guard(store.lock);
        uint64_t count = 0;
        // Remembered refusals share this array and are left out of the count.
        for (const KeptRegistration& kept : store.registrations)
            count += kept.registration ? 1 : 0;
        return count;
    }

    uint64_t RegistrationsMade()
    {
        RegistrationStore& store = TheStore();
        core::SRWLockGuard guard(store.lock);
        return store.made;
    }
}
