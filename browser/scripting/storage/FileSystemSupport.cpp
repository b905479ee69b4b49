/*
 * Helpers shared by the natives of the file-system interfaces: they turn store result codes into
 * thrown DOMExceptions, convert and check script arguments, compare entry identities and take the
 * interfaces off a global. They keep no state between calls. A refused argument leaves as an
 * exception, so a caller that gets a value back can go on without a second check. The argument
 * readers can run script through ToString and property reads, so a caller should finish them
 * before it relies on anything script could change.
 */
#include "browser/scripting/storage/FileSystemSupport.h"

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    void ThrowFileSystemError(javascript::Runtime* runtime, uint32_t resultCode)
    {
        struct ErrorRow
        {
            const char* name;
            const char* message;
        };
        // The position of a row is its result code, so rows can't be reordered or inserted in the
        // middle: code 5 has to land on QuotaExceededError. Row 0 doubles as the fallback.
        static const ErrorRow Rows[] = {
            {"UnknownError", "The operation failed for an unknown transient reason."},
            {"NotFoundError", "A requested file or directory could not be found at the time an operation was processed."},
            {"TypeMismatchError", "The path supplied exists, but was not an entry of requested type."},
            {"InvalidModificationError", "The object can not be modified in this way."},
            {"NoModificationAllowedError", "An attempt was made to write to a file or directory which could not be "
                                           "modified due to the state of the underlying filesystem."},
            {"QuotaExceededError", "The operation failed because it would cause the application to exceed its storage "
                                   "quota."},
            {"InvalidStateError", "An operation that depends on state cached in an interface object was made but the "
                                  "state had changed since it was read from disk."},
        };
        // The range test keeps an unknown code inside the table: 0 and 7 both give UnknownError. A
        // new row needs the upper bound raised with it.
        const ErrorRow& row = resultCode >= 1 && resultCode <= 6 ? Rows[resultCode] : Rows[0];
        ThrowDOMException(runtime, row.name, row.message);
    }

    core::String ValidateEntryName(const javascript::CallContext& context, uint64_t index, core::StringView method,
                                   core::StringView interfaceName)
    {
        core::String name = javascript::ToString(context.runtime, *context.Argument(index))->ToUtf8();
        bool allowed = !name.IsEmpty() && name.View() != core::StringView(".") && name.View() != core::StringView("..");
        // Testing single bytes is exact on UTF-8, since a byte of a multi-byte character is never
        // below 0x80. "a/b" is refused, while "..." and "a.b" pass.
        for (const char c : name.View())
            allowed = allowed && c != '/' && c != '\\';
        if (!allowed)
            context.runtime->ThrowTypeError(
                core::FormatToString("Failed to execute '{0}' on '{1}': Name is not allowed.", method, interfaceName).View());
        return name;
    }

    bool ReadBooleanMember(const javascript::CallContext& context, uint64_t index, core::StringView member)
    {
        const javascript::Value& argument = *context.Argument(index);
        if (!argument.IsObject())
            return false;
        javascript::Value value;
        // The read can run a script getter, and an error from it propagates. A missing member
        // leaves undefined, which converts to false.
        static_cast<javascript::Object*>(argument.AsCell())->GetByName(value, member);
        return javascript::ToBoolean(value);
    }

    // The returned view points into the caller's table and not at the converted text, which dies
    // with the call. The table needs at least one entry, because entry 0 is the default and is
    // read without looking at allowedCount.
    core::StringView ReadEnumMember(const javascript::CallContext& context, core::StringView member,
                                    const char* const* allowed, uint64_t allowedCount, core::StringView method,
                                    core::StringView interfaceName, core::StringView typeName)
    {
        const javascript::Value& argument = *context.Argument(0);
        if (!argument.IsObject())
            return allowed[0];
        javascript::Value value;
        static_cast<javascript::Object*>(argument.AsCell())->GetByName(value, member);
        // Only undefined selects the default. A null member becomes the text "null" and throws
        // unless the table lists it.
        if (value.IsUndefined())
            return allowed[0];
        const core::String text = javascript::ToString(context.runtime, value)->ToUtf8();
        for (uint64_t i = 0; i < allowedCount; ++i)
            if (text.View() == core::StringView(allowed[i]))
                return allowed[i];
        context.runtime->ThrowTypeError(core::FormatToString("Failed to execute '{0}' on '{1}': The provided value '{2}' "
                                                             "is not a valid enum value of type {3}.",
                                                             method, interfaceName, text.View(), typeName)
                                            .View());
    }

    bool IsSameEntry(const FileSystemEntryIdentity& a, const FileSystemEntryIdentity& b) noexcept
    {
        if (a.root != b.root || a.directory != b.directory || a.rootFirst != b.rootFirst ||
            a.rootSecond != b.rootSecond)
            return false;
        // A null path counts as no components, so it equals an empty one, and the loop below then
        // has nothing to dereference. The counts are compared first, so ["a"] and ["a", "b"]
        // differ before any component is read.
        const uint64_t count = a.path != nullptr ? a.path->Count() : 0;
        if (count != (b.path != nullptr ? b.path->Count() : 0))
            return false;
        for (uint64_t i = 0; i < count; ++i)
            if ((*a.path)[i].View() != (*b.path)[i].View())
                return false;
        return true;
    }

    void RemoveFileSystemAccessMembers(javascript::Runtime* runtime, javascript::Object* global, ScriptWindow& window)
    {
        constexpr uint32_t StorageManagerInterface = 268;
        for (const char* name : {"FileSystemHandle", "FileSystemFileHandle", "FileSystemDirectoryHandle",
                                 "FileSystemWritableFileStream", "FileSystemSyncAccessHandle"})
            (void)global->Delete(runtime->Intern(core::StringView(name)).Get());
        // A window without this prototype has no member to take away, so null is simply skipped.
        if (javascript::Object* manager = InterfacePrototype(window, StorageManagerInterface))
            (void)manager->Delete(runtime->Intern(core::StringView("getDirectory")).Get());
    }
}
