#pragma once

// What the File System Access bindings share: the DOMException of a file-system store result
// code, the check of an entry name, the readers of a boolean and of an enumeration member of an
// options dictionary, and the comparison behind isSameEntry. No state.
//
// ThrowFileSystemError always throws; the readers throw TypeError for a refused name or value and
// propagate the errors of the conversions and property reads they run. Main thread or worker
// thread of the runtime.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace javascript
{
    class Object;
    class Runtime;
    struct CallContext;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // For a window that is not a secure context: deletes the File System Access interfaces from its
    // global object and "getDirectory" from its StorageManager prototype (results ignored).
    void RemoveFileSystemAccessMembers(javascript::Runtime* runtime, javascript::Object* global, ScriptWindow& window);

    // Throws the DOMException of the store's result code (1 NotFoundError, 2 TypeMismatchError,
    // 3 InvalidModificationError, 4 NoModificationAllowedError, 5 QuotaExceededError,
    // 6 InvalidStateError, any other UnknownError), each with its standard message.
    [[noreturn]] void ThrowFileSystemError(javascript::Runtime* runtime, uint32_t resultCode);

    // The argument (undefined when missing) through ToString, as UTF-8. Refused with TypeError
    // "Failed to execute '{method}' on '{interface}': Name is not allowed." when empty, "." or "..",
    // or holding a slash or a backslash.
    core::String ValidateEntryName(const javascript::CallContext& context, uint64_t index, core::StringView method,
                                   core::StringView interfaceName);

    // ToBoolean of the member of the argument when it is an object; false (nothing read) otherwise.
    bool ReadBooleanMember(const javascript::CallContext& context, uint64_t index, core::StringView member);

    // The member of argument 0 through ToString, which must be one of the allowed values exactly
    // (TypeError "... is not a valid enum value of type {type}." otherwise); the first allowed value
    // when argument 0 is no object or the member is undefined.
    core::StringView ReadEnumMember(const javascript::CallContext& context, core::StringView member,
                                    const char* const* allowed, uint64_t allowedCount, core::StringView method,
                                    core::StringView interfaceName, core::StringView typeName);

    // What isSameEntry compares of a handle: the root object it belongs to, whether it is a
    // directory, the two texts that identify the root, and the path components from the root.
    struct FileSystemEntryIdentity
    {
        const void* root = nullptr;
        bool directory = false;
        core::StringView rootFirst;
        core::StringView rootSecond;
        const core::Array<core::String>* path = nullptr;
    };

    // Both name the same entry: same root object, kind, root texts and path components.
    bool IsSameEntry(const FileSystemEntryIdentity& a, const FileSystemEntryIdentity& b) noexcept;
}
