/*
 * Answers path queries over a mounted package from two sources: the package's entry table for
 * files, and a folder map built once at mount for directories. Both constructors end in Mount,
 * which opens the package and then turns the entry names into that map. Each lookup first passes
 * its path through EntryPath, so the text has to match the spelling of the entry names. File
 * queries find an index first and then read the entry under the table lock; directory queries
 * touch only the map.
 */
#include "vyr/foundation/qbv/QBVFileSystem.h"

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/Format.h"
#include "core/Lock.h"
#include "core/Optional.h"

namespace vyr::foundation
{
    namespace
    {
        // The lookup text of a path: its components joined by "/", without a
        // leading "/".
        core::String EntryPath(const core::PathName& path)
        {
            // Works on a copy, because SetKind changes the object and the caller's path is const.
            core::PathName relative(path);
            relative.SetKind(core::PathName::Relative);
            return relative.ToString();
        }
    }

    QBVFileSystem::QBVFileSystem(const core::PathName& packagePath, const uint8_t* key)
        : m_stream(core::MakePtr<core::FileStream>(packagePath, core::FileMode::Read)),
          m_packagePath(packagePath.ToNativeString())
    {
        Mount(key);
    }

    QBVFileSystem::QBVFileSystem(core::Ptr<core::Stream> stream, core::StringView description, const uint8_t* key)
        : m_stream(static_cast<core::Ptr<core::Stream>&&>(stream)), m_packagePath(description)
    {
        Mount(key);
    }

    // Members are destroyed in reverse order of declaration, so m_package goes while m_stream,
    // which it was opened on, still exists.
    QBVFileSystem::~QBVFileSystem() { m_directories.Clear(); }

    void QBVFileSystem::Mount(const uint8_t* key)
    {
        // The key has to be in place before Open, and BuildDirectories needs the entries that Open
        // makes available.
        if (key != nullptr)
            m_package.SetKey(key);
        m_package.Open(*m_stream);
        BuildDirectories();
    }

    void QBVFileSystem::BuildDirectories()
    {
        using NameSet = core::HashSet<core::String>;
        // Sets, because many entries share a folder: "a/x" and "a/y" both add "a" to the root,
        // which must list it once.
        core::HashMap<core::String, NameSet> folders;
        // The root has the empty string as its key and is added up front, so it exists even in a
        // package without entries.
        folders.Insert(core::String(), NameSet());
        auto folderOf = [&folders](core::StringView folder) -> NameSet& {
            if (NameSet* names = folders.Find(folder))
                return *names;
            // The reference is used at once by the callers below, before another folder is
            // inserted.
            return folders.Insert(core::String(folder), NameSet())->value;
        };

        core::SpinReadGuard guard(m_package.TableLock());
        const uint64_t count = m_package.EntryCountUnlocked();
        for (uint64_t i = 0; i < count; ++i)
        {
            const qbv::Entry& entry = m_package.EntryUnlocked(i);
            if (entry.type != uint8_t(qbv::EntryType::File) && entry.type != uint8_t(qbv::EntryType::Directory))
                continue;
            if (!entry.named)
                continue;
            // Every component goes into the folder before it; empty ones too.
            const char* const begin = entry.name.begin();
            const char* const end = entry.name.end();
            const char* componentStart = begin;
            const char* previousSlash = nullptr;
            // The loop has no end condition because the end of the name closes the last component
            // just as a slash does. For "a/b.txt" the slash puts "a" into the root, then the end
            // puts "b.txt" into "a".
            for (const char* p = begin;; ++p)
            {
                if (p != end && *p != '/')
                    continue;
                const core::StringView parent =
                    previousSlash != nullptr ? core::StringView(begin, previousSlash) : core::StringView();
                folderOf(parent).TryInsert(core::String(core::StringView(componentStart, p)));
                if (p == end)
                    break;
                previousSlash = p;
                componentStart = p + 1;
            }
            // A directory entry gets its own set even if nothing lies below it, so an empty folder
            // can still be opened.
            if (entry.type == uint8_t(qbv::EntryType::Directory))
                folderOf(entry.name.View());
        }
        // The sets hold their own strings, so the rest no longer needs the table.
        guard.Release();

        m_directories.Clear();
        for (auto& folder : folders)
        {
            core::Array<core::String> names;
            names.Reserve(folder.value.Count());
            for (const auto& name : folder.value)
                names.PushBack(name.key);
            m_directories.Insert(folder.key, static_cast<core::Array<core::String>&&>(names));
        }
    }

    bool QBVFileSystem::Exists(const core::PathName& path) { return IsFile(path) || IsDirectory(path); }

    bool QBVFileSystem::IsFile(const core::PathName& path)
    {
        const core::Optional<uint64_t> index = m_package.FindEntry(EntryPath(path).View());
        if (!index)
            return false;
        // The lookup and this read are separate steps, so the index is checked against the count
        // again under the lock.
        core::SpinReadGuard guard(m_package.TableLock());
        return *index < m_package.EntryCountUnlocked() &&
               m_package.EntryUnlocked(*index).type == uint8_t(qbv::EntryType::File);
    }

    bool QBVFileSystem::IsDirectory(const core::PathName& path)
    {
        // No lock is taken: the map is filled during construction and only read by the queries.
        return m_directories.Contains(EntryPath(path).View());
    }

    core::Ptr<IDirectoryIterator> QBVFileSystem::OpenDirectory(const core::PathName& path)
    {
        const core::Array<core::String>* names = m_directories.Find(EntryPath(path).View());
        if (names == nullptr)
            throw core::FileNotFound(
                core::FormatToString("no directory '{0}' in {1}", path.ToString(), m_packagePath));
        // The iterator gets its own copy of the names and does not depend on the map afterwards.
        return core::MakePtr<QBVDirectoryIterator>(core::Array<core::String>(*names));
    }

    core::Ptr<core::Stream> QBVFileSystem::OpenFile(const core::PathName& path, uint32_t mode)
    {
        // Tested before the lookup, so a write request fails the same way whether or not the file
        // exists.
        if ((mode & core::FileMode::Write) != 0)
            throw core::FeatureNotSupported(
                core::FormatToString("{0} is a package, which is read only once mounted", m_packagePath));
        const core::Optional<uint64_t> index = m_package.FindEntry(EntryPath(path).View());
        if (!index)
            throw core::FileNotFound(core::FormatToString("no file '{0}' in {1}", path.ToString(), m_packagePath));
        core::SpinReadGuard guard(m_package.TableLock());
        if (*index >= m_package.EntryCountUnlocked())
            throw core::OutOfBounds();
        const qbv::Entry& entry = m_package.EntryUnlocked(*index);
        if (entry.type == uint8_t(qbv::EntryType::Directory))
            throw core::FileNotFound(core::FormatToString("no file '{0}' in {1}", path.ToString(), m_packagePath));
        if (entry.type != uint8_t(qbv::EntryType::File))
            throw core::InvalidArgument(core::FormatToString("entry {0} is not a file", *index));
        // The entry is a reference into the table, so the guard stays held until the stream has
        // been made.
        return m_package.OpenEntryUnlocked(entry);
    }

    core::String QBVFileSystem::Describe() { return core::FormatToString("QBV {0}", m_packagePath); }

    void QBVDirectoryIterator::Next()
    {
        // AtEnd tests for equality, so the index must never step past the count.
        if (AtEnd())
            throw core::OutOfBounds();
        ++m_index;
    }

    core::String QBVDirectoryIterator::Name()
    {
        if (AtEnd())
            throw core::OutOfBounds();
        return m_names[m_index];
    }
}
