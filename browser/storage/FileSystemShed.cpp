/*
 * Keeps one tree of directories and files per origin, with file bytes held apart as numbered
 * contents: in memory at first, and in one disk file per content once Load has taken a folder.
 * Public operations take m_lock, walk a path from the origin's root to an entry, and after a
 * change to a tree write the whole index anew through Save. Bytes are written through an access,
 * which works either on the file's own content or on a private copy that CloseAccess swaps in.
 * Entries, contents and accesses refer to each other by id, so a lookup can find that its target
 * is gone. Each change of size goes through SetSize, which keeps the usage per origin and in total
 * that quotas are checked against.
 */
#include "browser/storage/FileSystemShed.h"

#include "browser/net/StoreFile.h"
#include "core/CRC.h"
#include "core/DirectoryEnumeration.h"
#include "core/Exception.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Random.h"

#include <windows.h>
#undef CreateDirectory

#include <cmath>
#include <cstring>

namespace browser::storage
{
    namespace file_system_shed_impl
    {
        // The first layout put origins' records one after another; the second frames each with its
        // length and its CRC-32, so that damage costs only the origin it is in and no changed
        // byte hands one origin's files to another.
        constexpr char IndexMagic[] = "File system 2\n";
        // Differs from IndexMagic in the digit alone, so one damaged byte can turn one layout's
        // line into the other's; Load allows for that by reading such an index both ways.
        constexpr char UnframedIndexMagic[] = "File system 1\n";
        // Counts the characters without the terminating zero, which is not written to the index.
        constexpr uint64_t IndexMagicLength = 14;
        // Offset of the layout digit within the magic line. Load weighs a difference here as
        // heavily as a whole wrong line.
        constexpr uint64_t IndexLayoutDigit = 12;
        // The bytes the search for a whole record after damage may check, per byte of the index.
        constexpr uint64_t SearchBytesPerByte = 16;
        // Added to the share per byte, so that a small index still gets a useful search: one of
        // 1000 bytes may check 16000 + 1048576 bytes.
        constexpr uint64_t SearchBytesAtLeast = uint64_t{1} << 20;
        // CopyContent holds at most this many bytes of a file in memory at a time.
        constexpr uint64_t CopyBufferLimit = 1048576;

        // Milliseconds since 1970-01-01 UTC, floored.
        double NowMilliseconds() noexcept
        {
            // FILETIME counts steps of 100 nanoseconds since 1601 in two 32-bit halves, which are
            // joined before any arithmetic.
            FILETIME now;
            GetSystemTimeAsFileTime(&now);
            const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
            // The steps between 1601-01-01 and 1970-01-01. A clock set before 1970 gives 0 instead
            // of wrapping round, and 10000 steps make a millisecond.
            constexpr uint64_t UnixEpoch = 116444736000000000ull;
            return ticks < UnixEpoch ? 0.0 : static_cast<double>((ticks - UnixEpoch) / 10000);
        }

        // Writes the lowest byte first whatever the machine's own order, to match Reader::U32:
        // 0x01020304 becomes 04 03 02 01.
        void PutU32(core::Array<uint8_t>& out, uint32_t value)
        {
            for (int i = 0; i < 4; ++i)
                out.PushBack(static_cast<uint8_t>(value >> (8 * i)));
        }

        void PutU64(core::Array<uint8_t>& out, uint64_t value)
        {
            for (int i = 0; i < 8; ++i)
                out.PushBack(static_cast<uint8_t>(value >> (8 * i)));
        }

        // The length in bytes goes first and no terminator follows, so a name may hold any byte:
        // "ab" is written as 02 00 00 00 61 62.
        void PutText(core::Array<uint8_t>& out, core::StringView text)
        {
            PutU32(out, static_cast<uint32_t>(text.Length()));
            out.InsertRange(out.end(), reinterpret_cast<const uint8_t*>(text.Data()),
                            reinterpret_cast<const uint8_t*>(text.Data()) + text.Length());
        }

        // The content file's name: 16 lower-case hexadecimal digits.
        core::String ContentFileName(uint64_t id)
        {
            // The highest four bits come first, from a shift of 60 down to 0, so id 255 gives
            // 00000000000000ff. The fixed width lets ContentIdOfName turn the name back into the
            // id.
            char name[17];
            for (int i = 0; i < 16; ++i)
                name[i] = "0123456789abcdef"[(id >> (60 - 4 * i)) & 15];
            name[16] = 0;
            return core::String(core::StringView(name, name + 16));
        }

        // The content id a file name stands for, or 0 when it is not exactly 16 of 0-9 and a-f.
        // The largest content id, which has no next one.
        constexpr uint64_t LastContentId = UINT64_MAX;

        // Sixteen zeros also give 0, the value an entry uses for having no content, so such a file
        // is treated like one with a foreign name. Upper-case digits are refused, which leaves
        // each id exactly one name.
        uint64_t ContentIdOfName(core::StringView name) noexcept
        {
            if (name.Length() != 16)
                return 0;
            uint64_t id = 0;
            for (char c : name)
            {
                uint64_t digit;
                if (c >= '0' && c <= '9')
                    digit = static_cast<uint64_t>(c - '0');
                else if (c >= 'a' && c <= 'f')
                    digit = static_cast<uint64_t>(c - 'a' + 10);
                else
                    return 0;
                // Sixteen digits of four bits fill the 64 bits exactly, so nothing is shifted out
                // at the top.
                id = id << 4 | digit;
            }
            return id;
        }
    }

    using namespace file_system_shed_impl;

    // Reads the index bytes; every shortfall is reported as false.
    class FileSystemShed::Reader
    {
    public:
        // The bytes are borrowed, not copied: they must outlive the reader.
        Reader(const uint8_t* bytes, uint64_t length) noexcept : m_at(bytes), m_end(bytes + length) {}
        // Each read checks what is left before it moves m_at, so a failed number leaves the
        // position where it was.
        bool U8(uint8_t& value) noexcept
        {
            if (m_end - m_at < 1)
                return false;
            value = *m_at++;
            return true;
        }
        bool U32(uint32_t& value) noexcept
        {
            if (m_end - m_at < 4)
                return false;
            value = 0;
            for (int i = 0; i < 4; ++i)
                value |= static_cast<uint32_t>(m_at[i]) << (8 * i);
            m_at += 4;
            return true;
        }
        bool U64(uint64_t& value) noexcept
        {
            if (m_end - m_at < 8)
                return false;
            value = 0;
            for (int i = 0; i < 8; ++i)
                value |= static_cast<uint64_t>(m_at[i]) << (8 * i);
            m_at += 8;
            return true;
        }
        bool AtEnd() const noexcept { return m_at == m_end; }
        // ReadIndex uses the position to turn what this reader has consumed into an offset for the
        // framed records.
        const uint8_t* At() const noexcept { return m_at; }
        uint64_t Left() const noexcept { return static_cast<uint64_t>(m_end - m_at); }
        // The length is compared with the bytes left before any pointer is formed from it, so a
        // damaged length cannot lead outside the buffer. On a failure after the length was read,
        // the position stays behind the length; callers give up the record then.
        bool Text(core::String& out)
        {
            uint32_t length;
            if (!U32(length) || static_cast<uint64_t>(m_end - m_at) < length)
                return false;
            out = core::String(core::StringView(reinterpret_cast<const char*>(m_at), reinterpret_cast<const char*>(m_at) + length));
            m_at += length;
            return true;
        }

    private:
        const uint8_t* m_at;
        const uint8_t* m_end;
    };

    FileSystemShed::FileSystemShed() = default;

    // Closing goes through CloseFile so that m_open gives up its pointers too. Nothing is saved or
    // deleted here: the content files stay on disk for the next Load.
    FileSystemShed::~FileSystemShed()
    {
        for (auto& node : m_contents)
            CloseFile(*node.value);
    }

    // The lock is needed because the answer depends on m_folder: without a folder the quota is cut
    // to MemoryOnlyQuota.
    uint64_t FileSystemShed::Quota(bool persistent)
    {
        core::SRWLockGuard guard(m_lock);
        return LimitOf(persistent ? persistentQuota : quota);
    }

    // ---- the tree

    int64_t FileSystemShed::FindOrigin(core::StringView keyText) const noexcept
    {
        for (uint64_t i = 0; i < m_origins.Count(); ++i)
            if (m_origins[i].keyText.View().Equals(keyText))
                return static_cast<int64_t>(i);
        return -1;
    }

    // Makes the origin when it is new, even for a lookup that then finds nothing. That leaves no
    // trace on disk, as Serialize passes over origins with an empty root. The index returned stays
    // good until ForgetAll, because origins are appended and not removed one by one; entries and
    // contents store it.
    uint64_t FileSystemShed::OriginIndex(const StorageKey& key)
    {
        const core::String text = key.Text();
        const int64_t found = FindOrigin(text.View());
        if (found >= 0)
            return static_cast<uint64_t>(found);
        Origin& origin = m_origins.PushBack(Origin());
        origin.site = key.site;
        origin.origin = key.origin;
        origin.keyText = text;
        const uint64_t index = m_origins.Count() - 1;
        // The root has a null parent and so a parent id of 0, which is how Move and DepthOf
        // recognise the top of a tree.
        m_origins[index].root = NewEntry(index, nullptr, core::StringView(), DirectoryKind).id;
        return index;
    }

    // The pointer stays valid while other entries come and go, because the map holds pointers to
    // separately made entries. It ends with DeleteTree or ForgetAll.
    FileSystemShed::Entry* FileSystemShed::FindEntry(uint64_t id) const noexcept
    {
        const core::Ptr<Entry>* entry = m_entries.Find(id);
        return entry != nullptr ? entry->Get() : nullptr;
    }

    // A directory keeps its children twice: names for lookup, and children for the order in which
    // they are listed and saved. NewEntry, Detach and Move must change both together.
    FileSystemShed::Entry* FileSystemShed::ChildNamed(const Entry& directory, core::StringView name) const noexcept
    {
        const uint64_t* child = directory.names.Find(name);
        return child != nullptr ? FindEntry(*child) : nullptr;
    }

    // An empty path gives the root. For {"a", "b"}, a is looked up in the root and b in a; when a
    // is missing or is a file the result is null. The last entry may be of either kind, so callers
    // check that themselves.
    FileSystemShed::Entry* FileSystemShed::Walk(uint64_t origin, const FileSystemPath& path) const noexcept
    {
        Entry* entry = FindEntry(m_origins[origin].root);
        for (const core::String& name : path)
        {
            if (entry == nullptr || entry->kind != DirectoryKind)
                return nullptr;
            entry = ChildNamed(*entry, name.View());
        }
        return entry;
    }

    // The root has depth 0 and its children depth 1.
    uint64_t FileSystemShed::DepthOf(const Entry& entry) const noexcept
    {
        uint64_t depth = 0;
        for (const Entry* at = &entry; at->parent != 0; ++depth)
        {
            at = FindEntry(at->parent);
            if (at == nullptr)
                break;
        }
        return depth;
    }

    // Files add nothing: a directory with only files in it has height 0, and a holding b holding
    // directory c has height 2. Move adds this to the depth of the new place to test DepthLimit.
    uint64_t FileSystemShed::SubtreeHeight(const Entry& entry) const
    {
        // How many directory levels lie below the entry, walked without recursion.
        struct Step
        {
            const Entry* entry;
            uint64_t depth;
        };
        uint64_t height = 0;
        core::Array<Step> stack;
        stack.PushBack(Step{&entry, 0});
        while (!stack.IsEmpty())
        {
            // The step is copied because the next line drops its slot, which later pushes fill
            // again.
            const Step step = stack[stack.Count() - 1];
            stack.Resize(stack.Count() - 1);
            if (step.depth > height)
                height = step.depth;
            for (uint64_t child : step.entry->children)
                if (const Entry* next = FindEntry(child); next != nullptr && next->kind == DirectoryKind)
                    stack.PushBack(Step{next, step.depth + 1});
        }
        return height;
    }

    // The caller must have checked that the parent has no child of this name; otherwise the entry
    // would be listed in children while the name still led to the older one. Saving is also left
    // to the caller.
    FileSystemShed::Entry& FileSystemShed::NewEntry(uint64_t origin, Entry* parent, core::StringView name, uint8_t kind)
    {
        core::Ptr<Entry> made = core::MakePtr<Entry>();
        made->id = m_nextEntry++;
        made->kind = kind;
        made->name = core::String(name);
        made->parent = parent != nullptr ? parent->id : 0;
        made->origin = origin;
        // The time of making. ReadTree puts the saved time over it for entries that come from the
        // index.
        made->lastModified = NowMilliseconds();
        // The token is drawn at random and not written to the index, so it names an entry as long
        // as that entry is in memory; after a reload the same path has another one.
        core::RandomBytes(made->token, sizeof made->token);
        // Taken before the pointer is moved into the map, where the entry itself stays at the same
        // address.
        Entry& entry = *made;
        if (parent != nullptr)
        {
            parent->children.PushBack(entry.id);
            (void)parent->names.TryInsert(entry.name, entry.id);
        }
        m_entries.Insert(entry.id, static_cast<core::Ptr<Entry>&&>(made));
        return entry;
    }

    // An entry is busy when it, or anything below it, has an exclusive access or an open private
    // copy. One file being written therefore keeps all the directories above it from being removed
    // or moved.
    bool FileSystemShed::IsBusy(const Entry& entry) const
    {
        core::Array<const Entry*> stack;
        stack.PushBack(&entry);
        while (!stack.IsEmpty())
        {
            const Entry* at = stack[stack.Count() - 1];
            stack.Resize(stack.Count() - 1);
            if (at->exclusive != 0 || at->writers > 0)
                return true;
            for (uint64_t child : at->children)
                if (const Entry* next = FindEntry(child))
                    stack.PushBack(next);
        }
        return false;
    }

    // Unlinks the entry from its parent without deleting it. Afterwards its parent is 0 as for a
    // root, so the caller has to delete it or link it in elsewhere before the lock is released.
    void FileSystemShed::Detach(Entry& entry) noexcept
    {
        if (Entry* parent = FindEntry(entry.parent))
        {
            for (uint64_t i = 0; i < parent->children.Count(); ++i)
                if (parent->children[i] == entry.id)
                {
                    parent->children.RemoveAt(i);
                    break;
                }
            // The name is dropped only when it leads to this very entry, so that another child
            // cannot lose its name.
            if (const uint64_t* named = parent->names.Find(entry.name.View()); named != nullptr && *named == entry.id)
                parent->names.Remove(entry.name.View());
        }
        entry.parent = 0;
    }

    // The top entry must be detached first: a parent that still listed a deleted child would make
    // WriteTree follow an id that finds nothing.
    void FileSystemShed::DeleteTree(uint64_t entryId)
    {
        core::Array<uint64_t> stack;
        stack.PushBack(entryId);
        while (!stack.IsEmpty())
        {
            const uint64_t id = stack[stack.Count() - 1];
            stack.Resize(stack.Count() - 1);
            Entry* entry = FindEntry(id);
            if (entry == nullptr)
                continue;
            // The child ids are copied to the stack before the entry is removed, because their
            // array goes with it.
            stack.InsertRange(stack.end(), entry->children.Data(), entry->children.Data() + entry->children.Count());
            if (entry->content != 0)
                DeleteContent(entry->content);
            m_entries.Remove(id);
        }
    }

    // ---- contents

    FileSystemShed::Content& FileSystemShed::NewContent(uint64_t origin)
    {
        // Makes the record alone, with nothing saved. Until a saved index names the content, its
        // file counts as a leftover, which Load deletes when the index is undamaged.
        core::Ptr<Content> made = core::MakePtr<Content>();
        made->id = m_nextContent++;
        made->origin = origin;
        Content& content = *made;
        m_contents.Insert(content.id, static_cast<core::Ptr<Content>&&>(made));
        return content;
    }

    // named says whether a saved index may still refer to the content, which decides between
    // deleting its file now and after the next successful save. An id that is not held is passed
    // over.
    void FileSystemShed::DeleteContent(uint64_t contentId, bool named)
    {
        core::Ptr<Content>* found = m_contents.Find(contentId);
        if (found == nullptr)
            return;
        Content& content = **found;
        // The size goes to 0 first so that the origin and the total get the bytes back before the
        // record is gone.
        SetSize(content, 0);
        // m_open holds a plain pointer to the content, so the file must be closed before the
        // record is removed below.
        CloseFile(content);
        // The saved index may still name the file: it goes once an index without it is saved.
        if (m_folder && named)
            m_doomedFiles.PushBack(contentId);
        else if (m_folder)
            DeleteContentFile(contentId);
        m_contents.Remove(contentId);
    }

    // Without a folder the limit is the smaller of the one given and MemoryOnlyQuota; with a
    // folder it is taken as given.
    uint64_t FileSystemShed::LimitOf(uint64_t given) const noexcept
    {
        return !m_folder && given > MemoryOnlyQuota ? MemoryOnlyQuota : given;
    }

    // Tells whether the content may grow to newSize. Shrinking or staying the same passes even
    // when the origin is over its limit, so a page can get back under it.
    bool FileSystemShed::HasRoom(const Content& content, uint64_t newSize, uint64_t limit) const noexcept
    {
        if (newSize <= content.size)
            return true;
        const uint64_t usage = m_origins[content.origin].usage;
        // What the origin uses apart from this content. With a usage of 100, a size of 30 and a
        // new size of 50, rest is 70: a limit of 120 leaves 70 for it and passes, a limit of 119
        // leaves 69 and refuses.
        const uint64_t rest = usage - (usage < content.size ? usage : content.size);
        // The first test makes sure the subtraction in the second cannot wrap, and no sum is
        // formed that could overflow.
        if (newSize > LimitOf(limit) || rest > LimitOf(limit) - newSize)
            return false;
        // Contents in memory also share one allowance over all origins.
        return m_folder || m_totalUsage - content.size + newSize <= MemoryOnlyTotalQuota;
    }

    // Takes the old size out of both sums and puts the new one in. A size changed in any other way
    // would leave the usage wrong until the next load. The comparisons keep the subtractions from
    // going below 0.
    void FileSystemShed::SetSize(Content& content, uint64_t newSize) noexcept
    {
        uint64_t& usage = m_origins[content.origin].usage;
        usage = usage - (usage < content.size ? usage : content.size) + newSize;
        m_totalUsage = m_totalUsage - (m_totalUsage < content.size ? m_totalUsage : content.size) + newSize;
        content.size = newSize;
    }

    // Needs a folder: callers test m_folder first. Content 255 lies in Files under the name
    // 00000000000000ff.
    core::PathName FileSystemShed::ContentPath(uint64_t contentId) const
    {
        return m_folder->Join(core::PathName("Files")).Join(core::PathName(ContentFileName(contentId)));
    }

    // Returns the content's open handle, opening the file when needed, or null when it cannot be
    // opened. The handle still belongs to the content, and a later call for another content may
    // close it, so callers ask again for each piece of work.
    core::FileHandle* FileSystemShed::UseFile(Content& content)
    {
        content.lastUse = ++m_useClock;
        if (content.file)
            return content.file.Get();
        core::Ptr<core::FileHandle> file = core::MakePtr<core::FileHandle>();
        if (file->TryOpen(ContentPath(content.id), core::FileMode::Read | core::FileMode::Write) !=
            core::FileHandle::Opened)
            return nullptr;
        // Set only after the open succeeded, together with the entry in m_open: a content has a
        // file exactly while it is in that list.
        content.file = static_cast<core::Ptr<core::FileHandle>&&>(file);
        m_open.PushBack(&content);
        // At most OpenFileLimit content files stay open: the least recently used one closes.
        while (m_open.Count() > OpenFileLimit)
        {
            // The content just opened is left out of the choice, or its handle could be closed
            // before it is returned.
            Content* oldest = nullptr;
            for (Content* open : m_open)
                if (open != &content && (oldest == nullptr || open->lastUse < oldest->lastUse))
                    oldest = open;
            // With nothing else to close the list cannot get shorter, and the loop would not end.
            if (oldest == nullptr)
                break;
            CloseFile(*oldest);
        }
        return content.file.Get();
    }

    // Dropping the handle and leaving m_open belong together. A content without an open file is
    // left as it is, so callers need not check.
    void FileSystemShed::CloseFile(Content& content) noexcept
    {
        if (content.file)
        {
            content.file = core::Ptr<core::FileHandle>();
            for (uint64_t i = 0; i < m_open.Count(); ++i)
                if (m_open[i] == &content)
                {
                    m_open.RemoveAt(i);
                    break;
                }
        }
    }

    // Reads the whole length or reports false; after a false the destination may be partly filled.
    // The caller keeps the range within the content's size.
    bool FileSystemShed::ReadContent(Content& content, uint64_t offset, uint8_t* destination, uint64_t length)
    {
        if (length == 0)
            return true;
        if (!m_folder)
        {
            // Comparing with what is left after the offset avoids a sum that could overflow.
            if (offset > content.bytes.Count() || length > content.bytes.Count() - offset)
                return false;
            std::memcpy(destination, content.bytes.Data() + offset, length);
            return true;
        }
        try
        {
            core::FileHandle* file = UseFile(content);
            if (file == nullptr)
                return false;
            // Reads and writes share one handle and its position, so each starts by seeking.
            file->SeekTo(offset);
            uint64_t filled = 0;
            while (filled < length)
            {
                const uint64_t n = file->Read(destination + filled, length - filled);
                // A read may return fewer bytes than asked for, so the loop goes on. Nothing at
                // all means the file is shorter than the recorded size.
                if (n == 0)
                    return false;
                filled += n;
            }
            return true;
        }
        catch (const core::OutOfMemory&)
        {
            // Running out of memory is passed on to the caller; other errors of the file layer
            // become a false.
            throw;
        }
        catch (const core::Exception&)
        {
            // The next use then opens the file anew instead of going on with a handle that has
            // failed.
            CloseFile(content);
            return false;
        }
    }

    // The caller has made sure that offset + length does not overflow and that the quota allows
    // the new size.
    bool FileSystemShed::WriteContent(Content& content, uint64_t offset, const uint8_t* source, uint64_t length)
    {
        const uint64_t end = offset + length;
        // A write inside the content does not shorten it: with a size of 100, 10 bytes at offset 5
        // leave 100, and at offset 95 they make it 105.
        const uint64_t newSize = end > content.size ? end : content.size;
        if (!m_folder)
        {
            if (newSize > content.bytes.Count())
                content.bytes.Resize(newSize);
            if (length != 0)
                std::memcpy(content.bytes.Data() + offset, source, length);
            SetSize(content, newSize);
            return true;
        }
        try
        {
            core::FileHandle* file = UseFile(content);
            if (file == nullptr)
                return false;
            // The refusal is the store's one sentence (its write health), not the file layer's line.
            uint32_t code = 0;
            // An empty write past the end still grows the content, as it does in memory: at offset
            // 50 with a size of 20 the new size is 50. Writing no bytes would not lengthen the
            // file, so its length is set instead.
            if (length == 0 && offset > content.size)
                code = SetStoreFileLength(*file, offset);
            else
            {
                file->SeekTo(offset);
                code = WriteStoreBytes(*file, source, length);
            }
            if (code != 0)
            {
                // The recorded size is left as it was, since SetSize is reached only after a write
                // that was taken whole.
                m_writeHealth.Failed(StoreWriteFailure{ContentPath(content.id), code, StoreWriteAftermath::Refused});
                CloseFile(content);
                return false;
            }
            // A success is worth telling only while the store counts as failing, so ordinary
            // writes do not build a path for it.
            if (m_writeHealth.IsFailing())
                m_writeHealth.Succeeded(ContentPath(content.id));
            SetSize(content, newSize);
            return true;
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
            CloseFile(content);
            return false;
        }
    }

    // Grows or shrinks the content to exactly newSize; the caller has checked the quota. The
    // recorded size follows only once the file has taken the length.
    bool FileSystemShed::ResizeContent(Content& content, uint64_t newSize)
    {
        if (!m_folder)
        {
            content.bytes.Resize(newSize);
            SetSize(content, newSize);
            return true;
        }
        try
        {
            core::FileHandle* file = UseFile(content);
            if (file == nullptr)
                return false;
            // A length the file has already is not set again: a full disk refuses even that.
            if (const uint32_t code = SetStoreFileLength(*file, newSize))
            {
                m_writeHealth.Failed(StoreWriteFailure{ContentPath(content.id), code, StoreWriteAftermath::Refused});
                CloseFile(content);
                return false;
            }
            SetSize(content, newSize);
            return true;
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
            CloseFile(content);
            return false;
        }
    }

    // The target is a new, empty content. When this returns false the target may hold part of the
    // bytes, and the caller has to delete it.
    bool FileSystemShed::CopyContent(Content& from, Content& to)
    {
        if (!m_folder)
        {
            to.bytes = from.bytes;
            SetSize(to, from.size);
            return true;
        }
        core::Array<uint8_t> buffer;
        // Never larger than the source. An empty source gives an empty buffer, and the loop below
        // does not run.
        buffer.Resize(from.size < CopyBufferLimit ? from.size : CopyBufferLimit);
        for (uint64_t at = 0; at < from.size;)
        {
            // The last piece is what remains: 2500000 bytes go as 1048576, 1048576 and 402848.
            const uint64_t chunk = from.size - at < buffer.Count() ? from.size - at : buffer.Count();
            // WriteContent counts each piece as it lands, so the target's size and the origin's
            // usage are right at the end without another SetSize.
            if (!ReadContent(from, at, buffer.Data(), chunk) || !WriteContent(to, at, buffer.Data(), chunk))
                return false;
            at += chunk;
        }
        return true;
    }

    // ---- operations

    FileSystemResult FileSystemShed::GetChild(const StorageKey& key, const FileSystemPath& directory,
                                              core::StringView name, uint8_t kind, bool create)
    {
        // The lock spans the lookup and the insertion, so two callers cannot both find the name
        // free and both make it.
        core::SRWLockGuard guard(m_lock);
        const uint64_t origin = OriginIndex(key);
        Entry* parent = Walk(origin, directory);
        if (parent == nullptr || parent->kind != DirectoryKind)
            return FileSystemResult::NotFound;
        // A child that exists settles the answer whether or not create is set; one of the other
        // kind is never replaced.
        if (Entry* child = ChildNamed(*parent, name))
            return child->kind == kind ? FileSystemResult::Ok : FileSystemResult::TypeMismatch;
        if (!create)
            return FileSystemResult::NotFound;
        // The index holds no directory deeper than DepthLimit: such a tree could not be loaded.
        if (kind == DirectoryKind && DepthOf(*parent) + 1 > DepthLimit)
            return FileSystemResult::InvalidModification;
        NewEntry(origin, parent, name, kind);
        // The result is still Ok when the save fails: the tree in memory has the entry, and
        // m_indexUnsaved leaves the writing to SaveIfUnsaved or the next change.
        Save();
        return FileSystemResult::Ok;
    }

    FileSystemResult FileSystemShed::RemoveChild(const StorageKey& key, const FileSystemPath& directory,
                                                 core::StringView name, bool recursive)
    {
        // The order of the tests decides the answer: a busy directory is reported as busy even
        // when it also has children and recursive is not set.
        core::SRWLockGuard guard(m_lock);
        const uint64_t origin = OriginIndex(key);
        Entry* parent = Walk(origin, directory);
        if (parent == nullptr || parent->kind != DirectoryKind)
            return FileSystemResult::NotFound;
        Entry* child = ChildNamed(*parent, name);
        if (child == nullptr)
            return FileSystemResult::NotFound;
        if (IsBusy(*child))
            return FileSystemResult::NoModificationAllowed;
        if (child->kind == DirectoryKind && !child->children.IsEmpty() && !recursive)
            return FileSystemResult::InvalidModification;
        // Detach needs the entry's name and parent, so it has to run before DeleteTree frees the
        // entry.
        Detach(*child);
        DeleteTree(child->id);
        Save();
        return FileSystemResult::Ok;
    }

    // Looks at the path under the lock, then hands the removal to RemoveChild after releasing it.
    // RemoveChild takes the same lock, and a slim reader/writer lock taken twice by one thread
    // would deadlock. It also looks the name up again, as the tree may have changed in between.
    FileSystemResult FileSystemShed::Remove(const StorageKey& key, const FileSystemPath& path, uint8_t kind,
                                            bool recursive)
    {
        FileSystemPath parentPath;
        core::String last;
        {
            core::SRWLockGuard guard(m_lock);
            const uint64_t origin = OriginIndex(key);
            // An empty path means the root, which is emptied but stays itself; kind and recursive
            // play no part in that.
            if (path.IsEmpty())
            {
                Entry* root = FindEntry(m_origins[origin].root);
                if (IsBusy(*root))
                    return FileSystemResult::NoModificationAllowed;
                // A copy, because Detach takes each child out of the root's own list during the
                // loop.
                const core::Array<uint64_t> children = root->children;
                for (uint64_t child : children)
                    if (Entry* entry = FindEntry(child))
                    {
                        Detach(*entry);
                        DeleteTree(child);
                    }
                Save();
                return FileSystemResult::Ok;
            }
            Entry* entry = Walk(origin, path);
            if (entry == nullptr || entry->kind != kind)
                return FileSystemResult::NotFound;
            parentPath = path;
            // Copied out before the next line cuts it from the path: {"a", "b"} becomes the
            // directory {"a"} and the name "b".
            last = parentPath[parentPath.Count() - 1];
            parentPath.Resize(parentPath.Count() - 1);
        }
        return RemoveChild(key, parentPath, last.View(), recursive);
    }

    FileSystemResult FileSystemShed::List(const StorageKey& key, const FileSystemPath& path,
                                          core::Array<FileSystemChild>& out)
    {
        core::SRWLockGuard guard(m_lock);
        // Cleared before the lookup, so a caller that gets NotFound does not see an earlier
        // listing.
        out.Clear();
        const Entry* directory = Walk(OriginIndex(key), path);
        if (directory == nullptr || directory->kind != DirectoryKind)
            return FileSystemResult::NotFound;
        out.Reserve(directory->children.Count());
        for (uint64_t child : directory->children)
            if (const Entry* entry = FindEntry(child))
                out.PushBack(FileSystemChild{entry->name, entry->kind});
        return FileSystemResult::Ok;
    }

    FileSystemResult FileSystemShed::Move(const StorageKey& key, const FileSystemPath& path, uint8_t kind,
                                          const FileSystemPath& destination, core::StringView newName)
    {
        core::SRWLockGuard guard(m_lock);
        const uint64_t origin = OriginIndex(key);
        Entry* entry = Walk(origin, path);
        if (entry == nullptr || entry->kind != kind)
            return FileSystemResult::NotFound;
        // An entry without a parent is the root, which cannot be moved or renamed.
        if (entry->parent == 0)
            return FileSystemResult::InvalidModification;
        Entry* target = Walk(origin, destination);
        if (target == nullptr || target->kind != DirectoryKind)
            return FileSystemResult::NotFound;
        if (IsBusy(*entry))
            return FileSystemResult::NoModificationAllowed;
        // Climbs from the destination to the root. Meeting the entry on the way means that it
        // would be moved into itself, as with a into a/b, which would cut the whole subtree off
        // from the root.
        for (const Entry* at = target; at != nullptr; at = at->parent != 0 ? FindEntry(at->parent) : nullptr)
            if (at == entry)
                return FileSystemResult::InvalidModification;
        // The entry lands one level below the target and its deepest directory SubtreeHeight below
        // that: a target at depth 3 and a height of 2 reach depth 6. The tree must stay within
        // what ReadTree accepts.
        if (entry->kind == DirectoryKind && DepthOf(*target) + 1 + SubtreeHeight(*entry) > DepthLimit)
            return FileSystemResult::InvalidModification;
        if (Entry* existing = ChildNamed(*target, newName))
        {
            // Moving an entry onto its own place changes nothing, and returning here keeps it from
            // being deleted as the one to replace.
            if (existing == entry)
                return FileSystemResult::Ok;
            // Only a file may take the place of another file; a directory on either side is
            // refused.
            if (existing->kind != FileKind || entry->kind != FileKind)
                return FileSystemResult::InvalidModification;
            if (IsBusy(*existing))
                return FileSystemResult::NoModificationAllowed;
            Detach(*existing);
            DeleteTree(existing->id);
        }
        // Detaching comes before the renaming because it looks the entry up in the old parent
        // under the old name. The id, token and content stay the same, so a snapshot taken earlier
        // can still be read after the move.
        Detach(*entry);
        entry->name = core::String(newName);
        entry->parent = target->id;
        target->children.PushBack(entry->id);
        (void)target->names.TryInsert(entry->name, entry->id);
        Save();
        return FileSystemResult::Ok;
    }

    FileSystemResult FileSystemShed::GetFile(const StorageKey& key, const FileSystemPath& path, BlobData& data,
                                             double& lastModified)
    {
        core::SRWLockGuard guard(m_lock);
        const Entry* entry = Walk(OriginIndex(key), path);
        if (entry == nullptr || entry->kind != FileKind)
            return FileSystemResult::NotFound;
        // Set for an empty file as well, whose data is the empty value below.
        lastModified = entry->lastModified;
        data = BlobData();
        const core::Ptr<Content>* content = entry->content != 0 ? m_contents.Find(entry->content) : nullptr;
        // No bytes are read here. The source gets the entry, content and version it was made from,
        // and ReadSnapshot later refuses to read when these no longer match.
        if (content != nullptr && (*content)->size != 0)
            data = BlobData::FromSource(core::RCPtr<ByteSource>(
                new StoredSource(this, entry->id, entry->content, entry->version, (*content)->size)));
        return FileSystemResult::Ok;
    }

    FileSystemResult FileSystemShed::OpenAccess(const StorageKey& key, const FileSystemPath& path, bool exclusive,
                                                bool keepExistingData, uint64_t limit, uint64_t& accessId)
    {
        core::SRWLockGuard guard(m_lock);
        const uint64_t origin = OriginIndex(key);
        Entry* entry = Walk(origin, path);
        if (entry == nullptr || entry->kind != FileKind)
            return FileSystemResult::NotFound;
        Access access;
        access.entry = entry->id;
        if (exclusive)
        {
            // An exclusive access needs the file to itself: another exclusive one or any open
            // private copy stands in its way.
            if (IsBusy(*entry))
                return FileSystemResult::NoModificationAllowed;
            // A file that was never written has no content, so one is made for the access to work
            // on. CloseAccess saves the index that names it.
            if (entry->content == 0 || m_contents.Find(entry->content) == nullptr)
                entry->content = NewContent(origin).id;
            entry->exclusive = 1;
            // Mode 1 works on the file's own content and its writes show at once; mode 0 works on
            // a private copy until it is closed.
            access.mode = 1;
            access.content = entry->content;
        }
        else
        {
            // Several private copies of one file may be open at a time; the one committed last
            // gives the file its content.
            if (entry->exclusive != 0)
                return FileSystemResult::NoModificationAllowed;
            core::Ptr<Content>* existing = entry->content != 0 ? m_contents.Find(entry->content) : nullptr;
            if (keepExistingData && existing != nullptr)
            {
                const uint64_t size = (*existing)->size;
                const uint64_t usage = m_origins[origin].usage;
                const uint64_t cap = LimitOf(limit);
                // The copy is counted beside the original, so the origin needs room for both: a
                // file of 50 with a usage of 60 and a limit of 100 is refused. The test of size
                // against cap comes first so that the subtraction cannot wrap.
                if (size > cap || usage > cap - size || (!m_folder && m_totalUsage + size > MemoryOnlyTotalQuota))
                    return FileSystemResult::QuotaExceeded;
            }
            Content& copy = NewContent(origin);
            if (keepExistingData && existing != nullptr && (*existing)->size != 0 && !CopyContent(**existing, copy))
            {
                // The id is taken out first because DeleteContent destroys the record that copy
                // refers to.
                const uint64_t failed = copy.id;
                DeleteContent(failed, false);
                return FileSystemResult::Failed;
            }
            // Counted only once the copy is complete, so a failed open does not leave the file
            // busy.
            ++entry->writers;
            access.mode = 0;
            access.content = copy.id;
        }
        access.id = m_nextAccess++;
        accessId = access.id;
        m_accesses.Insert(access.id, static_cast<Access&&>(access));
        return FileSystemResult::Ok;
    }

    FileSystemResult FileSystemShed::ReadAccess(uint64_t accessId, uint64_t offset, uint8_t* destination,
                                                uint64_t length, uint64_t& read)
    {
        // Reading is for exclusive accesses; a private copy is answered with InvalidState, as is
        // an unknown id.
        core::SRWLockGuard guard(m_lock);
        read = 0;
        const Access* access = m_accesses.Find(accessId);
        core::Ptr<Content>* content = access != nullptr && access->mode == 1 ? m_contents.Find(access->content) : nullptr;
        if (content == nullptr)
            return FileSystemResult::InvalidState;
        const uint64_t size = (*content)->size;
        // A read at or past the end is no error: it gives Ok with read at 0.
        if (offset < size && length > 0)
        {
            // Cut to what the content holds: with a size of 100, 20 bytes asked for at offset 90
            // give 10.
            const uint64_t count = length < size - offset ? length : size - offset;
            if (!ReadContent(**content, offset, destination, count))
                return FileSystemResult::Failed;
            read = count;
        }
        return FileSystemResult::Ok;
    }

    FileSystemResult FileSystemShed::WriteAccess(uint64_t accessId, uint64_t offset, const uint8_t* source,
                                                 uint64_t length, uint64_t limit)
    {
        core::SRWLockGuard guard(m_lock);
        const Access* access = m_accesses.Find(accessId);
        core::Ptr<Content>* content = access != nullptr ? m_contents.Find(access->content) : nullptr;
        if (content == nullptr)
            return FileSystemResult::InvalidState;
        // The overflow test must come before the sum is formed, and WriteContent relies on it too.
        // An end past the 64-bit range is reported like a full quota.
        if (length > UINT64_MAX - offset || !HasRoom(**content, offset + length, limit))
            return FileSystemResult::QuotaExceeded;
        if (!WriteContent(**content, offset, source, length))
            return FileSystemResult::Failed;
        // An exclusive write changes the file itself, so the new version makes earlier snapshots
        // fail in ReadSnapshot. A private copy leaves the file as it is until CloseAccess. The
        // index is not saved here; closing does that.
        if (access->mode == 1)
            if (Entry* entry = FindEntry(access->entry))
            {
                ++entry->version;
                entry->lastModified = NowMilliseconds();
            }
        return FileSystemResult::Ok;
    }

    // May lengthen the content as well as cut it, so the quota is checked in the same way as for a
    // write.
    FileSystemResult FileSystemShed::TruncateAccess(uint64_t accessId, uint64_t newSize, uint64_t limit)
    {
        core::SRWLockGuard guard(m_lock);
        const Access* access = m_accesses.Find(accessId);
        core::Ptr<Content>* content = access != nullptr ? m_contents.Find(access->content) : nullptr;
        if (content == nullptr)
            return FileSystemResult::InvalidState;
        if (!HasRoom(**content, newSize, limit))
            return FileSystemResult::QuotaExceeded;
        if (!ResizeContent(**content, newSize))
            return FileSystemResult::Failed;
        if (access->mode == 1)
            if (Entry* entry = FindEntry(access->entry))
            {
                ++entry->version;
                entry->lastModified = NowMilliseconds();
            }
        return FileSystemResult::Ok;
    }

    FileSystemResult FileSystemShed::CloseAccess(uint64_t accessId, bool commit)
    {
        core::SRWLockGuard guard(m_lock);
        const Access* found = m_accesses.Find(accessId);
        if (found == nullptr)
            return FileSystemResult::InvalidState;
        // A copy, because the next line removes the record it was found in.
        const Access access = *found;
        m_accesses.Remove(accessId);
        Entry* entry = FindEntry(access.entry);
        // commit has no meaning for an exclusive access, whose writes are already in the file. The
        // save records the new time and a content that OpenAccess may have made.
        if (access.mode == 1)
        {
            if (entry != nullptr)
                entry->exclusive = 0;
            Save();
            return FileSystemResult::Ok;
        }
        if (entry != nullptr && entry->writers > 0)
            --entry->writers;
        // The copy becomes the file's content by a change of id; no bytes move. The entry is
        // switched before the previous content is deleted, so it does not name one that is gone.
        if (commit && entry != nullptr)
        {
            const uint64_t previous = entry->content;
            entry->content = access.content;
            ++entry->version;
            const double now = NowMilliseconds();
            // The time moves on by at least a millisecond, so two commits can be told apart: after
            // 1000, a clock still at 1000 gives 1001, and one at 1005 gives 1005.
            entry->lastModified = now > entry->lastModified + 1 ? now : entry->lastModified + 1;
            if (previous != 0)
                DeleteContent(previous);
            Save();
        }
        else
            // The private copy was never named by an index: its file can go at once.
            DeleteContent(access.content, false);
        return FileSystemResult::Ok;
    }

    // Answers for both modes; for a private copy it is the size of the copy, not of the file.
    FileSystemResult FileSystemShed::AccessSize(uint64_t accessId, uint64_t& size)
    {
        core::SRWLockGuard guard(m_lock);
        const Access* access = m_accesses.Find(accessId);
        const core::Ptr<Content>* content = access != nullptr ? m_contents.Find(access->content) : nullptr;
        if (content == nullptr)
            return FileSystemResult::InvalidState;
        size = (*content)->size;
        return FileSystemResult::Ok;
    }

    // Hands out the entry's token after checking its kind. A move keeps the token, while an entry
    // removed and made again under the same name has a new one.
    FileSystemResult FileSystemShed::Resolve(const StorageKey& key, const FileSystemPath& path, uint8_t kind,
                                             uint64_t token[2])
    {
        core::SRWLockGuard guard(m_lock);
        const Entry* entry = Walk(OriginIndex(key), path);
        if (entry == nullptr)
            return FileSystemResult::NotFound;
        if (entry->kind != kind)
            return FileSystemResult::TypeMismatch;
        token[0] = entry->token[0];
        token[1] = entry->token[1];
        return FileSystemResult::Ok;
    }

    // Uses FindOrigin so that asking does not make an origin. The figure includes the private
    // copies that are open, as SetSize charges them to the origin too.
    uint64_t FileSystemShed::Usage(const StorageKey& key)
    {
        core::SRWLockGuard guard(m_lock);
        const core::String text = key.Text();
        const int64_t found = FindOrigin(text.View());
        return found >= 0 ? m_origins[static_cast<uint64_t>(found)].usage : 0;
    }

    bool FileSystemShed::HasFolder()
    {
        core::SRWLockGuard guard(m_lock);
        return m_folder.HasValue();
    }

    // Reads from a file as GetFile saw it, or not at all: a snapshot of version 3 fails once a
    // write has made it version 4, and so does one whose content was replaced or deleted.
    bool FileSystemShed::ReadSnapshot(uint64_t entryId, uint64_t contentId, uint64_t version, uint64_t offset,
                                      uint8_t* destination, uint64_t length)
    {
        core::SRWLockGuard guard(m_lock);
        const Entry* entry = FindEntry(entryId);
        if (entry == nullptr || entry->content != contentId || entry->version != version)
            return false;
        core::Ptr<Content>* content = m_contents.Find(contentId);
        // The length is tested first, so that subtracting it from the size cannot wrap.
        if (content == nullptr || length > (*content)->size || offset > (*content)->size - length)
            return false;
        return ReadContent(**content, offset, destination, length);
    }

    // ---- the folder and its index

    void FileSystemShed::WriteTree(core::Array<uint8_t>& out, const Entry& root) const
    {
        // Each directory's children in order, its own tree right after a directory child; an
        // explicit stack keeps deep trees off the call stack.
        struct Step
        {
            // A directory whose children are being written, and the place of the next one in its
            // list.
            const Entry* directory;
            uint64_t next;
        };
        core::Array<Step> stack;
        PutU32(out, static_cast<uint32_t>(root.children.Count()));
        stack.PushBack(Step{&root, 0});
        while (!stack.IsEmpty())
        {
            // A reference into the stack, whose use must end before the push below, which may move
            // the array. next is advanced while it is still good.
            Step& step = stack[stack.Count() - 1];
            if (step.next == step.directory->children.Count())
            {
                stack.Resize(stack.Count() - 1);
                continue;
            }
            const Entry* child = FindEntry(step.directory->children[step.next++]);
            // A child is its kind, its name and its time, followed by the number of children for a
            // directory or the content id for a file. ReadTree expects exactly this order.
            out.PushBack(child->kind == DirectoryKind ? 1 : 0);
            PutText(out, child->name.View());
            uint64_t bits;
            // The bits of the number are stored, so the time comes back exactly.
            std::memcpy(&bits, &child->lastModified, 8);
            PutU64(out, bits);
            if (child->kind == DirectoryKind)
            {
                PutU32(out, static_cast<uint32_t>(child->children.Count()));
                stack.PushBack(Step{child, 0});
            }
            else
                PutU64(out, child->content);
        }
    }

    void FileSystemShed::Serialize(core::Array<uint8_t>& out)
    {
        out.InsertRange(out.end(), reinterpret_cast<const uint8_t*>(IndexMagic),
                        reinterpret_cast<const uint8_t*>(IndexMagic) + IndexMagicLength);
        // The next content id is kept so that ids of removed contents are not handed out again
        // after a restart.
        PutU64(out, m_nextContent);
        for (const Origin& origin : m_origins)
        {
            const Entry* root = FindEntry(origin.root);
            // An origin with nothing in it is left out, which lets ReadTree take a count of 0 as
            // damage.
            if (root == nullptr || root->children.IsEmpty())
                continue;
            // Marker 1 begins a record. The record is the marker, 8 bytes of length, the body and
            // 4 bytes of checksum: 13 bytes more than the body.
            out.PushBack(1);
            const uint64_t lengthAt = out.Count();
            // The length is not known until the tree is written, so 8 bytes are held free here and
            // filled in afterwards.
            PutU64(out, 0);
            PutText(out, origin.site.View());
            PutText(out, origin.origin.View());
            WriteTree(out, *root);
            const uint64_t length = out.Count() - lengthAt - 8;
            for (int i = 0; i < 8; ++i)
                out[lengthAt + static_cast<uint64_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
            // The checksum covers the body alone, without the marker and the length.
            PutU32(out, core::CRC::Compute(out.Data() + lengthAt + 8, length));
        }
        // Marker 0 ends the index. Without it as the last byte ReadIndex takes the index as
        // damaged.
        out.PushBack(0);
    }

    bool FileSystemShed::Save()
    {
        // The caller holds m_lock. Without a folder there is nothing to write, and that counts as
        // success.
        if (!m_folder)
            return true;
        const core::PathName index = m_folder->Join(core::PathName("FileSystem.dat"));
        core::Array<uint8_t> bytes;
        Serialize(bytes);
        // A failure is the health's to tell; the trees stay as they are and the next save tries again.
        m_indexUnsaved = !SaveStoreFile(index, bytes.Data(), bytes.Count(), m_writeHealth);
        // The files waiting to be deleted stay in the list, because the index on disk is still the
        // older one that may name them.
        if (m_indexUnsaved)
            return false;
        // Only now that no saved index names them may the dropped contents' files go.
        for (uint64_t id : m_doomedFiles)
            DeleteContentFile(id);
        m_doomedFiles.Clear();
        return true;
    }

    // Writes only when an earlier save failed or Load found damage, so it can be called repeatedly
    // at little cost.
    bool FileSystemShed::SaveIfUnsaved()
    {
        core::SRWLockGuard guard(m_lock);
        return !m_indexUnsaved || Save();
    }

    // Compares the origin alone, so a record counts whatever its site is. Origins whose tree is
    // empty do not count.
    bool FileSystemShed::HoldsOrigin(core::StringView origin)
    {
        core::SRWLockGuard guard(m_lock);
        for (const Origin& record : m_origins)
            if (record.origin.View() == origin)
                if (const Entry* root = FindEntry(record.root); root != nullptr && !root->children.IsEmpty())
                    return true;
        return false;
    }

    // A file that cannot be deleted is no error for the caller: it stays behind and is deleted as
    // a stray by a later Load.
    void FileSystemShed::DeleteContentFile(uint64_t contentId)
    {
        try
        {
            const core::PathName file = ContentPath(contentId);
            if (core::FileSystem::IsFile(file))
                core::FileSystem::Delete(file);
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
        }
    }

    // Reads what WriteTree wrote, again with an explicit stack. On false the entries read so far
    // stay in the tree, and it is up to the caller to count the damage.
    bool FileSystemShed::ReadTree(Reader& reader, uint64_t origin, Entry& root)
    {
        struct Step
        {
            // The directory is held by id, and left counts its children still to be read.
            uint64_t directory;
            uint32_t left;
        };
        core::Array<Step> stack;
        uint32_t count;
        // An origin is written only with something in it: an empty tree is damage (zeros read as
        // a record).
        if (!reader.U32(count) || count == 0)
            return false;
        stack.PushBack(Step{root.id, count});
        while (!stack.IsEmpty())
        {
            Step& step = stack[stack.Count() - 1];
            if (step.left == 0)
            {
                stack.Resize(stack.Count() - 1);
                continue;
            }
            --step.left;
            // Copied out of the step because the push at the end of the round may move the stack.
            const uint64_t parentId = step.directory;
            uint8_t kind;
            core::String name;
            uint64_t bits;
            // Kinds are 0 and 1, and no entry has an empty name. An entry is made only once it
            // has read whole, so that a cut keeps the entries before it and no half of one.
            if (!reader.U8(kind) || kind > 1 || !reader.Text(name) || name.IsEmpty() || !reader.U64(bits))
                return false;
            uint64_t contentId = 0;
            // A directory below the root may have a count of 0; only the root's count may not.
            if (kind == 1 ? !reader.U32(count) : !reader.U64(contentId))
                return false;
            // Two children of one name cannot have been saved: the index is damaged.
            Entry* parent = FindEntry(parentId);
            if (parent->names.Contains(name.View()))
                return false;
            // The new tree's depth is the number of open trees above it.
            if (kind == 1 && stack.Count() > DepthLimit)
                return false;
            Entry& entry = NewEntry(origin, parent, name.View(), kind == 1 ? DirectoryKind : FileKind);
            // The saved time replaces the time of loading that NewEntry has set.
            std::memcpy(&entry.lastModified, &bits, 8);
            if (entry.kind == DirectoryKind)
                stack.PushBack(Step{entry.id, count});
            else
            {
                // Two files never share a content: a repeated id leaves the later file empty. No id
                // follows the last one, so no store hands it out: in an index it is damage, and
                // taken it would wrap the next id past it round to the ids in use.
                if (contentId != 0 && contentId != LastContentId && m_contents.Find(contentId) == nullptr)
                {
                    // The size stays 0 until Load has looked at the length of the content's file.
                    core::Ptr<Content> content = core::MakePtr<Content>();
                    content->id = contentId;
                    content->origin = origin;
                    m_contents.Insert(contentId, static_cast<core::Ptr<Content>&&>(content));
                    entry.content = contentId;
                }
            }
        }
        return true;
    }

    // Reads the key and then its tree. When repeated is set, the key was read whole and the reader
    // stands at the start of the tree, so the unframed reading can step over that tree and go on.
    bool FileSystemShed::ReadOriginRecord(Reader& reader, bool& repeated)
    {
        repeated = false;
        StorageKey key;
        if (!reader.Text(key.site) || !reader.Text(key.origin) || key.site.IsEmpty() || key.origin.IsEmpty())
            return false;
        // One record per key is written: a second is damage, and neither of its trees is merged
        // into the other.
        if (FindOrigin(key.Text().View()) >= 0)
        {
            repeated = true;
            return false;
        }
        const uint64_t origin = OriginIndex(key);
        return ReadTree(reader, origin, *FindEntry(m_origins[origin].root));
    }

    // Returns the number of damaged places, 0 for an index that read without fault, and keeps
    // whatever could be read. The caller provides empty trees; origins left from an earlier
    // reading would count as repeated.
    uint64_t FileSystemShed::ReadIndex(const uint8_t* bytes, uint64_t count, bool framed, uint64_t& storedNext)
    {
        uint64_t damaged = 0;
        storedNext = 0;
        const uint64_t start = IndexMagicLength < count ? IndexMagicLength : count;
        // A wrong magic line counts as one damage and reading goes on, because the records behind
        // it may be whole.
        if (start != IndexMagicLength || std::memcmp(bytes, framed ? IndexMagic : UnframedIndexMagic, IndexMagicLength) != 0)
            ++damaged;
        Reader reader(bytes + start, count - start);
        if (!reader.U64(storedNext))
            return damaged + 1;
        if (!framed)
        {
            // Records one after another: the first that does not read ends the index (nothing
            // tells where the next begins), keeping what came before it.
            for (;;)
            {
                uint8_t marker;
                if (!reader.U8(marker) || marker > 1)
                    return damaged + 1;
                // The end marker is the index's last byte: one before it is zeros read as the end.
                if (marker == 0)
                    return damaged + (reader.AtEnd() ? 0 : 1);
                bool repeated = false;
                if (!ReadOriginRecord(reader, repeated))
                {
                    if (!repeated)
                        return damaged + 1;
                    // A repeated key's tree is read aside, and dropped.
                    FileSystemShed aside;
                    // The key is a placeholder. The second shed has no folder, so nothing of its
                    // tree reaches the disk; its use is to move the reader past the repeated tree.
                    StorageKey scratch{core::String("s"), core::String("o")};
                    const uint64_t origin = aside.OriginIndex(scratch);
                    ++damaged;
                    if (!aside.ReadTree(reader, origin, *aside.FindEntry(aside.m_origins[origin].root)))
                        return damaged;
                }
            }
        }
        // Framed records: one whose frame or checksum fails is dropped, and reading goes on at the
        // next place where a whole record begins; a record cut by the end of the file keeps the
        // entries of its tree before the cut (its bytes are the writer's, only fewer).
        const uint8_t* base = bytes;
        // With the magic line and the next id read, this is offset 14 + 8 = 22.
        uint64_t at = static_cast<uint64_t>(reader.At() - base);
        // While searching, each place that looks like a record costs a checksum over its claimed
        // length. The budget keeps a damaged index from taking time that grows with the square of
        // its size.
        uint64_t searchBudget = SearchBytesPerByte * count + SearchBytesAtLeast;
        const auto lengthAt = [&](uint64_t from) {
            uint64_t length = 0;
            for (int i = 0; i < 8; ++i)
                length |= static_cast<uint64_t>(base[from + static_cast<uint64_t>(i)]) << (8 * i);
            return length;
        };
        // Whether a whole record (marker, length, body, checksum) begins at the place.
        const auto wholeAt = [&](uint64_t from, uint64_t& length) {
            // 13 bytes are the marker, length and checksum around an empty body. Testing for them
            // first keeps the subtraction below from wrapping.
            if (from >= count || base[from] != 1 || count - from < 13)
                return false;
            length = lengthAt(from + 1);
            if (length > count - from - 13)
                return false;
            if (length > searchBudget)
            {
                // A budget of 0 is also the sign for the search below to stop.
                searchBudget = 0;
                return false;
            }
            searchBudget -= length;
            uint32_t check = 0;
            for (int i = 0; i < 4; ++i)
                check |= static_cast<uint32_t>(base[from + 9 + length + static_cast<uint64_t>(i)]) << (8 * i);
            return core::CRC::Compute(base + from + 9, length) == check;
        };
        bool inDamage = false;
        // Damage that runs on counts once, until a record reads whole again.
        const auto damage = [&]() {
            if (!inDamage)
                ++damaged;
            inDamage = true;
        };
        while (at < count)
        {
            // A 0 is the end only as the last byte of the index; anywhere else it is damage.
            if (base[at] == 0 && at + 1 == count)
                return damaged;
            uint64_t length = 0;
            if (wholeAt(at, length))
            {
                // The reader ends with the body, so a damaged tree cannot run on into the next
                // record.
                Reader body(base + at + 9, length);
                bool repeated = false;
                // Bytes left over after the tree are damage too. What was read of the tree is
                // kept.
                if (!ReadOriginRecord(body, repeated) || !body.AtEnd())
                    damage();
                else
                    inDamage = false;
                // The checksum agreed for this length, so the next record begins right behind it
                // even if the body did not read.
                at += 13 + length;
                continue;
            }
            // A record cut by the end: no whole record follows it.
            const uint64_t cutFrom = at;
            damage();
            // Tries one byte after another, as a damaged length gives no hint of where the next
            // record begins. With damage at 22 and a whole record at 100, reading goes on at 100.
            uint64_t next = at + 1;
            uint64_t ignored = 0;
            while (next < count && searchBudget > 0 && !wholeAt(next, ignored))
                ++next;
            // When the budget has run out, next has not been shown to begin a record, so it is not
            // used.
            if (next < count && searchBudget > 0)
            {
                at = next;
                continue;
            }
            // A length larger than what remains marks a record cut by the end: 500 claimed at
            // offset 100 of an index of 300 bytes, where only 187 would fit.
            if (base[cutFrom] == 1 && count - cutFrom >= 9 && lengthAt(cutFrom + 1) > count - cutFrom - 13)
            {
                Reader body(base + cutFrom + 9, count - cutFrom - 9);
                bool repeated = false;
                // The result is not needed: the damage is counted already, and the entries read
                // before the cut stay.
                ReadOriginRecord(body, repeated);
            }
            return damaged;
        }
        // No end marker: cut after the last record.
        damage();
        return damaged;
    }

    // Clears the trees for another reading of the same index. The folder is copied first because
    // ForgetAll resets it.
    void FileSystemShed::ForgetTrees() noexcept
    {
        const core::Optional<core::PathName> folder = m_folder;
        ForgetAll();
        m_folder = folder;
    }

    // Goes back to an empty shed in memory without touching the files on disk. The counters for
    // ids run on, so an entry or access id from before does not come to mean a new one.
    void FileSystemShed::ForgetAll() noexcept
    {
        // Comes before the contents are cleared, because m_open points to them.
        for (auto& node : m_contents)
            CloseFile(*node.value);
        m_origins.Clear();
        m_entries.Clear();
        m_contents.Clear();
        m_accesses.Clear();
        m_doomedFiles.Clear();
        m_totalUsage = 0;
        m_folder.Reset();
        m_indexUnsaved = false;
    }

    bool FileSystemShed::Load(const core::PathName& folder)
    {
        core::SRWLockGuard guard(m_lock);
        const core::PathName index = folder.Join(core::PathName("FileSystem.dat"));
        const core::PathName files = folder.Join(core::PathName("Files"));
        core::Array<uint8_t> bytes;
        bool found = false;
        // The file the bytes really came from, which may be the companion; it is the one copied if
        // it proves damaged.
        core::PathName loaded = index;
        try
        {
            // 1. to 3. The folders made from the top down, then the index or its companion read.
            core::FileSystem::CreateDirectories(files);
            if (const core::Optional<core::PathName> chosen = core::FileSystem::FileToLoad(index))
            {
                bytes = core::ReadWholeFile(*chosen);
                loaded = *chosen;
                found = true;
            }
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
            // m_folder has not been set yet, so the shed goes on as it was.
            return false;
        }
        // 5. From here on contents live in files.
        m_folder = folder;
        m_damagedOnLoad = 0;
        m_damagedCopy.Reset();
        uint64_t storedNext = 0;
        if (found)
        {
            // 7. The index: the magic line, the next content id, then origin records up to a 0. A
            // magic line one byte away from either layout's (or cut short) is damage in an index
            // of the store's; anything else is no index of the store's, left alone.
            // Another layout's number is an index of another version, never damage.
            const auto differences = [&](const char* magic) {
                // Counts the bytes that differ from a magic line, with 14 for the layout digit:
                // "File systex 2\n" is 1 away from the framed line and 15 from the other, while
                // "File system 3\n" is 14 away from both and so is taken for another version.
                uint64_t count = 0;
                for (uint64_t i = 0; i < IndexMagicLength; ++i)
                    count += i >= bytes.Count() || bytes[i] != static_cast<uint8_t>(magic[i])
                                 ? (i == IndexLayoutDigit ? IndexMagicLength : 1)
                                 : 0;
                return count;
            };
            const uint64_t framedOff = differences(IndexMagic);
            const uint64_t unframedOff = differences(UnframedIndexMagic);
            // An index that ends inside its magic line differs by more than one byte: one of 10
            // right bytes by 17. It needs this test of its own to count as damage.
            const bool cutInMagic =
                ReadStoreFileStart(bytes.Data(), bytes.Count(), core::StringView(IndexMagic, IndexMagic + IndexMagicLength)) ==
                StoreFileStart::Cut;
            if (framedOff > 1 && unframedOff > 1 && !cutInMagic)
            {
                // m_folder was set above, so it has to be reset: otherwise the next save would
                // write over an index that is not the store's.
                ForgetAll();
                return false;
            }
            // A tie, as after a cut before the digit, goes to the framed layout.
            bool framed = framedOff <= unframedOff;
            uint64_t damaged = ReadIndex(bytes.Data(), bytes.Count(), framed, storedNext);
            // The two magic lines differ in one byte: a damaged one may name the first layout. The
            // framed reading is taken when it reads with less damage, or with none but its magic
            // line (its records are checked; the other reads a framed index's bytes as records).
            if (damaged != 0 && !framed && bytes.Count() > IndexMagicLength)
            {
                // The second reading needs empty trees, or each key would be found again and
                // counted as repeated.
                ForgetTrees();
                uint64_t otherNext = 0;
                const uint64_t other = ReadIndex(bytes.Data(), bytes.Count(), true, otherNext);
                if (other <= 1 || other < damaged)
                {
                    damaged = other;
                    storedNext = otherNext;
                    framed = true;
                }
                else
                {
                    ForgetTrees();
                    // The framed reading was no better, and its trapped trees were just cleared,
                    // so the first reading is done once more to have its entries back.
                    ReadIndex(bytes.Data(), bytes.Count(), framed, storedNext);
                }
            }
            if (damaged != 0)
            {
                core::Optional<core::PathName> copy;
                // Without a copy of the damaged index the load is given up, because the next save
                // would replace the one place that still names the lost records' files.
                if (!KeepDamagedStoreFile(loaded, bytes.Data(), bytes.Count(), core::StringView("file systems of pages"), copy))
                {
                    ForgetAll();
                    return false;
                }
                m_damagedOnLoad = damaged;
                m_damagedCopy = copy;
                // What was read goes over the damaged index (SaveIfUnsaved), its copy kept.
                m_indexUnsaved = true;
            }
        }
        // 9. Each content's size is its file's length.
        for (auto& node : m_contents)
        {
            // A content whose file is missing becomes empty. SetSize also builds up the usage of
            // the origin and the total here, which start from 0 after the index is read.
            const core::Optional<core::FileInfo> info = core::FileSystem::GetInfo(ContentPath(node.key));
            SetSize(*node.value, info && !info->is_directory ? info->size : 0);
        }
        // 8. Content ids are never handed out again: not those of the index, nor, after damage,
        // those of the files in the folder (the dropped records' files, or a damaged next id).
        uint64_t next = storedNext > 1 ? storedNext : 1;
        // The next id must lie above each id in the trees: a stored 5 with a content 9 gives 10.
        // Adding 1 cannot wrap, because ReadTree refuses LastContentId.
        for (auto& node : m_contents)
            if (node.key >= next)
                next = node.key + 1;
        // 10. Files that name no content (leftover copies, removed files) are deleted, unless the
        // index was damaged: they may be the dropped records' files, which its copy still names.
        core::Array<core::String> strays;
        try
        {
            for (core::DirectoryEnumerator list(files); !list.AtEnd(); list.Next())
            {
                const core::String name = list.FileNameUtf8();
                const uint64_t id = ContentIdOfName(name.View());
                // The last id is left out here too, as the id after it would be 0.
                if (m_damagedOnLoad != 0 && id != 0 && id != LastContentId && id >= next)
                    next = id + 1;
                if ((id == 0 || m_contents.Find(id) == nullptr) && m_damagedOnLoad == 0)
                    strays.PushBack(name);
            }
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
        }
        // Set even when listing the folder failed, from the ids known up to then.
        m_nextContent = next;
        for (const core::String& name : strays)
        {
            // Each file has its own try, so one that cannot be deleted does not keep the others.
            // The deleting starts after the listing has ended, so the folder does not change while
            // it is being read.
            try
            {
                const core::PathName stray = files.Join(core::PathName(name));
                // A directory found among the contents is left alone.
                if (core::FileSystem::IsFile(stray))
                    core::FileSystem::Delete(stray);
            }
            catch (const core::OutOfMemory&)
            {
                throw;
            }
            catch (const core::Exception&)
            {
            }
        }
        return true;
    }
}
