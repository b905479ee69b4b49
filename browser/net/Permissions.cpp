/*
 * Answers permission queries from a list held in memory and moves that list to and from a text
 * file of one line per answer. New answers, whether from the user interface side or from Load,
 * pass through Record, which also advances a change counter; comparing it with the count at the
 * last save tells whether the file is behind. The list, the promptable names and both counters are
 * guarded by one lock that is not recursive. A method that takes it must therefore not call
 * another that does while still holding it.
 */
#include "browser/net/Permissions.h"

#include "browser/net/StoreFile.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Optional.h"
#include "core/PathName.h"

namespace browser
{
    using namespace core::literals;

    namespace
    {
        // Returns end when the byte is absent, so callers compare with end before they step past
        // the result.
        const char* Find(const char* begin, const char* end, char c) noexcept
        {
            while (begin != end && *begin != c)
                ++begin;
            return begin;
        }

        bool Contains(core::StringView text, char c) noexcept { return Find(text.Begin(), text.End(), c) != text.End(); }
    }

    bool Permissions::IsGranted(core::StringView name, core::StringView origin)
    {
        // Prompt counts as not granted, just like Denied. The lock is left to Query.
        return Query(name, origin) == PermissionAnswer::Granted;
    }

    uint8_t GrantedPermissions::Query(core::StringView name, core::StringView origin)
    {
        core::SRWLockGuard guard(m_lock);
        const PermissionEntry* everyOrigin = nullptr;
        for (const PermissionEntry& entry : m_entries)
        {
            if (!(entry.name.View() == name))
                continue;
            if (entry.origin.View() == origin)
                return entry.granted ? PermissionAnswer::Granted : PermissionAnswer::Denied;
            // The search goes on after a "*" answer, because an exact one later in the list
            // outranks it. With "*" granted and one origin denied, that origin gets Denied in
            // whichever order the two were stored. The pointer is good only while the lock keeps
            // the list unchanged.
            if (everyOrigin == nullptr && entry.origin.View() == "*"_sv)
                everyOrigin = &entry;
        }
        if (everyOrigin != nullptr)
            return everyOrigin->granted ? PermissionAnswer::Granted : PermissionAnswer::Denied;
        // Reached only when no stored answer applies, so a recorded denial is never asked about
        // again.
        for (const core::String& promptable : m_promptable)
            if (promptable.View() == name)
                return PermissionAnswer::Prompt;
        return PermissionAnswer::Denied;
    }

    void GrantedPermissions::Record(core::StringView name, core::StringView origin, bool granted)
    {
        core::SRWLockGuard guard(m_lock);
        // Counts every call, even one that repeats the stored answer, so NeedsSaving may be true
        // although the file's text would come out the same.
        ++m_changes;
        // Replacing in place keeps each pair of name and origin unique and in its first position,
        // which Entries and the file's line order follow.
        for (PermissionEntry& entry : m_entries)
            if (entry.name.View() == name && entry.origin.View() == origin)
            {
                entry.granted = granted;
                return;
            }
        PermissionEntry entry;
        entry.name = name;
        entry.origin = origin;
        entry.granted = granted;
        m_entries.PushBack(static_cast<PermissionEntry&&>(entry));
    }

    void GrantedPermissions::Grant(core::StringView name, core::StringView origin) { Record(name, origin, true); }

    void GrantedPermissions::Deny(core::StringView name, core::StringView origin) { Record(name, origin, false); }

    // A name added twice is kept once. The change counter stays as it is, since these names are
    // not written to the file and have to be added again in each run.
    void GrantedPermissions::AddPromptable(core::StringView name)
    {
        core::SRWLockGuard guard(m_lock);
        for (const core::String& promptable : m_promptable)
            if (promptable.View() == name)
                return;
        m_promptable.PushBack(core::String(name));
    }

    // The copy is made under the lock, so the caller can walk it while other threads record
    // answers.
    core::Array<PermissionEntry> GrantedPermissions::Entries()
    {
        core::SRWLockGuard guard(m_lock);
        return m_entries;
    }

    bool GrantedPermissions::Save(const core::PathName& path)
    {
        core::String text;
        // The count is taken under the same lock as the text, then the lock is released for the
        // write. If it is 3 here and an answer arrives during the write, m_changes becomes 4 while
        // m_saved becomes 3, so NeedsSaving still reports the new answer.
        uint64_t counter = 0;
        {
            core::SRWLockGuard guard(m_lock);
            counter = m_changes;
            for (const PermissionEntry& entry : m_entries)
            {
                // A name with a space or a line break, or an origin with a
                // line break, would read back as another answer or stop the
                // reading of every line after it; such an answer stays in
                // memory only.
                if (entry.name.IsEmpty() || Contains(entry.name, ' ') || Contains(entry.name, '\n') ||
                    Contains(entry.origin, '\n'))
                {
                    CORE_LOG_WARNING(core::FormatToString(
                        "The permission answer for \"{0}\" cannot be written to the permissions file", entry.name));
                    continue;
                }
                // The origin comes last because Load takes the rest of the line for it, so an
                // origin may contain spaces while a name may not.
                core::Format(text, "{0} {1} {2}\n", entry.granted ? "granted"_sv : "denied"_sv, entry.name,
                             entry.origin);
            }
        }
        // A failed write leaves m_saved alone, and the answers go on counting as unsaved.
        if (!SaveStoreFile(path, text.Data(), text.Length(), m_writeHealth))
            return false;
        core::SRWLockGuard guard(m_lock);
        m_saved = counter;
        return true;
    }

    bool GrantedPermissions::NeedsSaving()
    {
        core::SRWLockGuard guard(m_lock);
        return m_changes != m_saved;
    }

    bool GrantedPermissions::HoldsOrigin(core::StringView origin)
    {
        core::SRWLockGuard guard(m_lock);
        // Looks for this very origin under any name, granted or denied. An answer for "*" does not
        // count for other origins.
        for (const PermissionEntry& entry : m_entries)
            if (entry.origin.View() == origin)
                return true;
        return false;
    }

    bool GrantedPermissions::Load(const core::PathName& path)
    {
        const core::Optional<core::PathName> file = core::FileSystem::FileToLoad(path);
        if (!file.HasValue())
            return true;
        core::String text;
        try
        {
            text = core::ReadTextFile(*file);
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
            return false;
        }
        const char* cursor = text.begin();
        const char* const end = text.end();
        while (cursor != end)
        {
            const char* lineEnd = Find(cursor, end, '\n');
            const core::StringView line(cursor, lineEnd);
            // A last line without a line break is still read, and the cursor then stays at end
            // instead of stepping past it.
            cursor = lineEnd == end ? end : lineEnd + 1;
            if (line.IsEmpty())
                continue;
            const char* firstSpace = Find(line.Begin(), line.End(), ' ');
            if (firstSpace == line.End())
                return false;
            const char* secondSpace = Find(firstSpace + 1, line.End(), ' ');
            if (secondSpace == line.End())
                return false;
            // "denied camera *" splits into the word "denied", the name "camera" and the origin
            // "*". A later line for the same name and origin replaces the earlier one, as Record
            // does for any answer.
            const core::StringView word(line.Begin(), firstSpace);
            const core::StringView name(firstSpace + 1, secondSpace);
            const core::StringView origin(secondSpace + 1, line.End());
            if (word == "granted"_sv)
                Grant(name, origin);
            else if (word == "denied"_sv)
                Deny(name, origin);
            else
                return false;
        }
        // What the file holds is no change to save.
        core::SRWLockGuard guard(m_lock);
        m_saved = m_changes;
        return true;
    }
}
