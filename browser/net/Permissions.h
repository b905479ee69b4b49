#pragma once

// The permission store: the user's answers to pages' permission requests,
// granted or denied per permission name and origin, kept across runs in
// "Permissions.txt" (one "granted|denied NAME ORIGIN" line per answer).
// Permissions is the interface the page controller asks; GrantedPermissions
// implements it. Every operation holds the store's lock (always exclusive).

#include "browser/net/StoreFile.h"
#include "core/Array.h"
#include "core/Lock.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    // The answers of Permissions::Query.
    namespace PermissionAnswer
    {
        inline constexpr uint8_t Granted = 0;
        inline constexpr uint8_t Denied = 1;
        // Ask the user.
        inline constexpr uint8_t Prompt = 2;
    }

    class Permissions
    {
    public:
        virtual ~Permissions() = default;
        // True exactly when Query answers Granted.
        virtual bool IsGranted(core::StringView name, core::StringView origin);
        // A PermissionAnswer value.
        virtual uint8_t Query(core::StringView name, core::StringView origin) = 0;

    protected:
        Permissions() = default;
        Permissions(const Permissions&) = delete;
        Permissions& operator=(const Permissions&) = delete;
    };

    struct PermissionEntry
    {
        core::String name;
        // A serialised origin, or "*" for every origin.
        core::String origin;
        bool granted = false;
    };

    class GrantedPermissions : public Permissions
    {
    public:
        GrantedPermissions() = default;
        ~GrantedPermissions() override = default;

        // The answer for exactly this name and origin, else the answer for
        // this name and "*", else Prompt for a promptable name and Denied for
        // any other.
        uint8_t Query(core::StringView name, core::StringView origin) override;

        // Records the answer for exactly this name and origin, replacing an
        // earlier one; a new pair is appended.
        void Grant(core::StringView name, core::StringView origin);
        void Deny(core::StringView name, core::StringView origin);
        // A missing answer for this name means Prompt rather than Denied.
        void AddPromptable(core::StringView name);

        // Copies of the stored answers, in the order they were first stored.
        core::Array<PermissionEntry> Entries();

        // The file. Save writes every answer that the line format can hold
        // and is false when the file could not be written. Load adds the
        // file's answers; a missing file loads nothing and succeeds; a line
        // it cannot read stops it with false, keeping the answers before it.
        bool Save(const core::PathName& path);
        bool Load(const core::PathName& path);
        // Whether an answer was recorded since the last save that succeeded.
        bool NeedsSaving();
        // Whether an answer for that origin is kept (its data that a failed save leaves unsaved).
        bool HoldsOrigin(core::StringView origin);
        // The failed writes of the file, for the application to tell.
        StoreWriteHealth& WriteHealth() noexcept { return m_writeHealth; }

    private:
        void Record(core::StringView name, core::StringView origin, bool granted);

        StoreWriteHealth m_writeHealth{"permissions"};
        uint64_t m_changes = 0;
        uint64_t m_saved = 0;
        core::SRWLock m_lock;
        core::Array<PermissionEntry> m_entries;
        core::Array<core::String> m_promptable;
    };
}
