// File System Access over the origin-private file system: handles, their promise tasks, sync
// access handles and the engine files of writable streams, and directory iteration.

#include "browser/scripting/storage/FileSystemBindings.h"

#include "browser/net/MimeType.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/fetch/EncodingBindings.h"
#include "browser/scripting/files/FileBindings.h"
#include "browser/scripting/storage/FileSystemSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/streams/StreamsBindings.h"
#include "core/Format.h"
#include "core/HashMap.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace file_system_bindings_impl
    {
        // These ids are what InterfacePrototype takes to find the prototypes of a global.
        // DefineFileSystemAccess and the code that creates objects must use the same id for the
        // same interface, or the objects come out without their members.
        constexpr uint32_t HandleInterfaceId = 342;
        constexpr uint32_t FileHandleInterfaceId = 343;
        constexpr uint32_t DirectoryHandleInterfaceId = 344;
        constexpr uint32_t IteratorInterfaceId = 345;
        constexpr uint32_t SyncAccessHandleInterfaceId = 346;
        constexpr uint8_t FileKind = storage::FileSystemShed::FileKind;
        constexpr uint8_t DirectoryKind = storage::FileSystemShed::DirectoryKind;
        // Attributes of the read-only accessors "kind" and "name", which are defined with no
        // setter.
        constexpr uint8_t Getter = javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
        // 2^53 - 1, the largest integer up to which a double holds every whole number exactly.
        // Sizes and positions from script are limited to it, so the cast to uint64_t loses
        // nothing.
        constexpr double LargestSafeInteger = 9007199254740991.0;
        // A Blob written to a writable passes through one buffer of at most this many bytes.
        constexpr uint64_t BlobChunk = 4194304;
        // Only the addresses of these tags matter. An object stores one as its extension and
        // ObjectWithTag compares it, which tells the host objects of this code apart before a
        // cast. The four must stay separate variables; their equal values are of no concern.
        const uint8_t HandleTag = 0;
        const uint8_t IteratorTag = 0;
        const uint8_t SyncAccessHandleTag = 0;
        const uint8_t EngineFileTag = 0;

        // A handle is a location (store, key, kind, path) and not an open entry. Nothing is locked
        // by having one, and the entry may be gone or replaced, so each operation asks the store
        // again with the path and reports what it finds then.
        class FileSystemHandleObject final : public javascript::Object
        {
        public:
            FileSystemHandleObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                   storage::FileSystemShed* shed, const storage::StorageKey& storageKey, uint8_t entryKind,
                                   storage::FileSystemPath&& entryPath)
                : javascript::Object(runtime, prototype), store(shed), key(storageKey), kind(entryKind),
                  path(static_cast<storage::FileSystemPath&&>(entryPath))
            {
                SetKind(javascript::ObjectKind::Host);
                // The cast only satisfies SetExtension's parameter type; the tag is used for its
                // address and is not written through this pointer.
                SetExtension(const_cast<uint8_t*>(&HandleTag));
            }
            // Also supplies the interface name in the DataCloneError message of
            // CloneFileSystemHandle.
            core::StringView ClassName() override
            {
                return kind == DirectoryKind ? "FileSystemDirectoryHandle" : "FileSystemFileHandle";
            }

            // Not owned. The store has to outlive the handles that point to it.
            storage::FileSystemShed* store;
            storage::StorageKey key;
            uint8_t kind;
            // Names from the root down to the entry; an empty path is the root directory.
            // HandleMove replaces it after a successful move, so code that runs later must read it
            // anew.
            storage::FileSystemPath path;
        };

        // State of one "keys", "values" or "entries" iteration. It copies the directory's location
        // when created, so a later move of the directory handle does not redirect an iteration
        // already begun.
        class DirectoryIteratorObject final : public javascript::Object
        {
        public:
            DirectoryIteratorObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                    const FileSystemHandleObject& directory, uint8_t iterationKind)
                : javascript::Object(runtime, prototype), store(directory.store), key(directory.key),
                  path(directory.path), kind(iterationKind)
            {
                SetKind(javascript::ObjectKind::Host);
                SetExtension(const_cast<uint8_t*>(&IteratorTag));
            }
            core::StringView ClassName() override { return "FileSystemDirectoryHandle AsyncIterator"; }

            storage::FileSystemShed* store;
            storage::StorageKey key;
            storage::FileSystemPath path;
            // Set from the template argument of DirectoryHandleIterate and read by
            // DirectoryIteratorNext; the numbers in both places must agree.
            uint8_t kind; // 0 keys, 1 values, 2 entries
            // Every name handed out: a set, so that a long iteration costs no rescans of a list.
            core::HashSet<core::String> handedOut;
            // Latched once a listing has no new name. Without it an entry created after the end
            // was reported would bring the iterator back to life.
            bool done = false;
        };

        // A sync access handle, or the engine file behind a writable stream.
        class OpenFileObject final : public javascript::Object
        {
        public:
            // The tag decides the role. With SyncAccessHandleTag the object is a receiver for the
            // script methods; with EngineFileTag it is only accepted as the first argument of the
            // engine file natives.
            OpenFileObject(javascript::Runtime* runtime, javascript::Object* prototype, const uint8_t* tag,
                           storage::FileSystemShed* shed, uint64_t access, uint64_t limit, bool onlyReads)
                : javascript::Object(runtime, prototype), store(shed), accessId(access), quota(limit),
                  readOnly(onlyReads)
            {
                SetKind(javascript::ObjectKind::Host);
                SetExtension(const_cast<uint8_t*>(tag));
            }
            // A file dropped by script while open is closed without committing.
            ~OpenFileObject() override
            {
                // Every path that calls CloseAccess sets closed first, so an access id is given
                // back once and the destructor does nothing for a file closed explicitly.
                if (!closed)
                    (void)store->CloseAccess(accessId, false);
            }
            core::StringView ClassName() override
            {
                // Engine files have no interface of their own and report the plain name.
                return Extension() == &SyncAccessHandleTag ? "FileSystemSyncAccessHandle" : "Object";
            }

            storage::FileSystemShed* store;
            // The store's id for the open access, valid until CloseAccess. Reads, writes and
            // truncation go through it and not through the path.
            uint64_t accessId;
            // Limit in bytes taken when the file was opened and passed with each write and
            // truncate; a later change of the persistence grant does not alter it for this file.
            uint64_t quota;
            bool closed = false;
            // Byte position used when read or write gets no "at" option. Only sync access handles
            // use it; engine files get an explicit position with each call.
            uint64_t cursor = 0;
            // Checked here by write and truncate, since OpenAccess is not told of the mode.
            bool readOnly;
        };

        javascript::PromiseObject* PromiseOf(const javascript::CellRef& promise)
        {
            return promise.As<javascript::PromiseObject>();
        }

        // Turns a store result into the script exception that belongs to it. Inside RunInTask that
        // exception becomes the promise's rejection; in the sync access handle methods it reaches
        // the caller directly.
        [[noreturn]] void FailWith(javascript::Runtime* runtime, storage::FileSystemResult result)
        {
            ThrowFileSystemError(runtime, static_cast<uint32_t>(result));
        }

        // Returns only for Ok, so the lines after a Check may rely on the store call having
        // succeeded.
        void Check(javascript::Runtime* runtime, storage::FileSystemResult result)
        {
            if (result != storage::FileSystemResult::Ok)
                FailWith(runtime, result);
        }

        // The work of a promise-returning member, run in a later task of the calling global: its
        // value resolves the promise, what it throws rejects it.
        using TaskWork = core::Function<javascript::Value(javascript::Runtime*, ScriptWindow&)>;

        // Runs the preparation now (receiver, arguments, what is decided at call time) and queues
        // the work it gives; every exception of the preparation rejects the promise.
        template <typename Prepare>
        void RunInTask(javascript::Value* out, javascript::CallContext* context, Prepare prepare)
        {
            // The promise is made and written to the result before anything can fail, so a bad
            // receiver or argument still gives the caller a promise, which is then rejected.
            javascript::Runtime* runtime = context->runtime;
            javascript::CellRef promise = runtime->NewPromise();
            *out = javascript::Value::FromCell(promise.Get());
            try
            {
                ScriptWindow& window = CurrentWindowOrThrow(*context);
                // Runs while the caller's arguments are still valid. The work it returns must
                // therefore capture copies or CellRefs and not the call context, which is gone
                // when the task runs.
                TaskWork work = prepare(*context, window);
                ScriptEngine& engine = EngineOfRuntime(runtime);
                ScriptEngine* enginePointer = &engine;
                // The id is captured in place of a pointer because the window may be destroyed
                // before the task runs.
                const uint64_t windowId = window.id;
                // The captured CellRef keeps the promise alive until the task has run, even if
                // script dropped it.
                engine.QueueTask(&window, [enginePointer, runtime, windowId, promise, work]() {
                    ScriptEngine::Window* target = enginePointer->WindowById(windowId);
                    // With its window gone there is no global left to run the work in, so the task
                    // ends and the promise is left unsettled.
                    if (target == nullptr)
                        return;
                    try
                    {
                        // Store access happens here, after the calling script's code has moved on.
                        // A result such as NotFound thus describes the file system at this moment
                        // and not at the time of the call.
                        const javascript::Value value = work(runtime, *target);
                        runtime->ResolvePromise(PromiseOf(promise), value);
                    }
                    catch (const javascript::ThrownValue& thrown)
                    {
                        // Only script exceptions become rejections. Others, such as
                        // core::OutOfMemory, pass through to whoever runs the task.
                        runtime->RejectPromise(PromiseOf(promise), thrown.GetValue());
                    }
                });
            }
            catch (const javascript::ThrownValue& thrown)
            {
                // Covers the preparation, including a context without a window; no task has been
                // queued in that case.
                runtime->RejectPromise(PromiseOf(promise), thrown.GetValue());
            }
        }

        // The receiver as a handle; of the kind unless kind is 255 (either).
        FileSystemHandleObject* HandleReceiver(const javascript::CallContext& context, uint8_t kind)
        {
            // The tag check comes before the kind is read, so an arbitrary object used as receiver
            // is refused and not cast. Called with FileKind, for example, a directory handle is
            // refused like any foreign object.
            FileSystemHandleObject* handle = ObjectWithTag<FileSystemHandleObject>(*context.thisValue, &HandleTag);
            if (handle == nullptr || (kind != 255 && handle->kind != kind))
                context.runtime->ThrowTypeError("Illegal invocation");
            return handle;
        }

        // Gives null for anything that is no handle and leaves the reaction to the caller: a
        // TypeError in "resolve", a name argument in "move", false in the clone functions.
        FileSystemHandleObject* HandleArgument(const javascript::Value& value)
        {
            return ObjectWithTag<FileSystemHandleObject>(value, &HandleTag);
        }

        // The options argument: undefined, null or an object.
        void CheckOptions(const javascript::CallContext& context, uint64_t index, const char* method,
                          const char* interfaceName, const char* dictionary)
        {
            // Runs before the members are read, so a primitive such as 5 gives a TypeError and its
            // properties are not looked at.
            const javascript::Value& options = *context.Argument(index);
            if (!options.IsNullish() && !options.IsObject())
                context.runtime->ThrowTypeError(core::FormatToString("Failed to execute '{0}' on '{1}': The provided "
                                                                     "value is not of type '{2}'.",
                                                                     method, interfaceName, dictionary)
                                                    .View());
        }

        // Paths can only be compared between handles for which this holds: equal paths under two
        // keys name different entries.
        bool SameFileSystem(const FileSystemHandleObject& a, const FileSystemHandleObject& b) noexcept
        {
            return a.store == b.store && a.key.origin == b.key.origin && a.key.site == b.key.site;
        }

        // Works on a copy, so the parent's path is unchanged. The name is taken as it is; callers
        // pass one that ValidateEntryName accepted or that the store listed.
        storage::FileSystemPath ChildPath(const storage::FileSystemPath& path, core::StringView name)
        {
            storage::FileSystemPath child = path;
            child.PushBack(core::String(name));
            return child;
        }

        // The view points into the path and dies with it or with its last element. A caller that
        // keeps the name past a change of the path must copy it, as HandleMove does.
        core::StringView LastName(const storage::FileSystemPath& path) noexcept
        {
            return path.IsEmpty() ? core::StringView() : path[path.Count() - 1].View();
        }

        // ---- FileSystemHandle

        void HandleKindGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, HandleReceiver(*context, 255)->kind == DirectoryKind ? "directory" : "file");
        }

        // Empty for the root, whose path has no names. As a getter it throws directly for a wrong
        // receiver and returns no promise.
        void HandleNameGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, LastName(HandleReceiver(*context, 255)->path));
        }

        void HandleIsSameEntry(javascript::Value* out, javascript::CallContext* context)
        {
            // The answer is fixed at call time and the task only delivers it, so a move that is
            // still queued does not influence the comparison.
            RunInTask(out, context, [](javascript::CallContext& call, ScriptWindow&) -> TaskWork {
                FileSystemHandleObject* self = HandleReceiver(call, 255);
                CheckArgumentCount(call, 1, "isSameEntry", "FileSystemHandle");
                FileSystemHandleObject* other = HandleArgument(call.arguments[0]);
                if (other == nullptr)
                    call.runtime->ThrowTypeError("Failed to execute 'isSameEntry' on 'FileSystemHandle': parameter 1 is "
                                                 "not of type 'FileSystemHandle'.");
                // The identities hold views and pointers into the two handles. That is enough
                // because both are in use by the running call and the comparison ends before the
                // preparation returns.
                const FileSystemEntryIdentity a{self->store, self->kind == DirectoryKind, self->key.origin.View(),
                                                self->key.site.View(), &self->path};
                const FileSystemEntryIdentity b{other->store, other->kind == DirectoryKind, other->key.origin.View(),
                                                other->key.site.View(), &other->path};
                const bool same = IsSameEntry(a, b);
                return [same](javascript::Runtime*, ScriptWindow&) { return javascript::Value::Boolean(same); };
            });
        }

        // Accepts move(directory), move(directory, name) and move(name). For a handle at a/b.txt,
        // move("c.txt") gives destination a and name c.txt, while move(d) gives destination d and
        // keeps the name b.txt.
        void HandleMove(javascript::Value* out, javascript::CallContext* context)
        {
            RunInTask(out, context, [](javascript::CallContext& call, ScriptWindow&) -> TaskWork {
                FileSystemHandleObject* self = HandleReceiver(call, 255);
                CheckArgumentCount(call, 1, "move", "FileSystemHandle");
                // Destination and new name are settled in the preparation, but the source path is
                // read in the task. If an earlier move of the same handle is still queued, this
                // one starts from where that one left the entry.
                storage::FileSystemPath destination;
                core::String newName;
                bool sameFileSystem = true;
                FileSystemHandleObject* target = HandleArgument(call.arguments[0]);
                if (target != nullptr && target->kind == DirectoryKind)
                {
                    destination = target->path;
                    // An explicit undefined counts as no name, so the entry keeps its own. The
                    // name is copied because the view would point into a path that may change
                    // before the task runs.
                    newName = call.count > 1 && !call.arguments[1].IsUndefined()
                                  ? ValidateEntryName(call, 1, "move", "FileSystemHandle")
                                  : core::String(LastName(self->path));
                }
                else
                {
                    destination = self->path;
                    // The parent is the path without its last name. The root has none, and the
                    // guard keeps Count() - 1 from wrapping round; the task then refuses the root.
                    if (!destination.IsEmpty())
                        destination.Resize(destination.Count() - 1);
                    newName = ValidateEntryName(call, 0, "move", "FileSystemHandle");
                }
                // Only a handle argument can bring in another file system; with a plain name the
                // entry stays in its own.
                if (target != nullptr)
                    sameFileSystem = SameFileSystem(*self, *target);
                // The task needs the handle itself, to read its current path and to store the new
                // one, so it is kept alive until then.
                const javascript::CellRef held(self);
                return [held, destination, newName, sameFileSystem](javascript::Runtime* runtime,
                                                                     ScriptWindow&) -> javascript::Value {
                    auto* handle = held.As<FileSystemHandleObject>();
                    // Moves between file systems and moves of the root are refused before the
                    // store is asked.
                    if (!sameFileSystem || handle->path.IsEmpty())
                        FailWith(runtime, storage::FileSystemResult::InvalidModification);
                    // Throws on failure, which leaves the handle's path pointing at the entry's
                    // old place.
                    Check(runtime, handle->store->Move(handle->key, handle->path, handle->kind, destination,
                                                       newName.View()));
                    // The handle follows its entry. Other handle objects for the same entry keep
                    // the old path and will not find it there.
                    handle->path = ChildPath(destination, newName.View());
                    return javascript::Value();
                };
            });
        }

        void HandleRemove(javascript::Value* out, javascript::CallContext* context)
        {
            RunInTask(out, context, [](javascript::CallContext& call, ScriptWindow&) -> TaskWork {
                FileSystemHandleObject* self = HandleReceiver(call, 255);
                CheckOptions(call, 0, "remove", "FileSystemHandle", "FileSystemRemoveOptions");
                // A file has no children, so for it the option has no meaning and is not even
                // read: a getter on "recursive" runs only for directories.
                const bool recursive = self->kind == FileKind || ReadBooleanMember(call, 0, "recursive");
                const javascript::CellRef held(self);
                return [held, recursive](javascript::Runtime* runtime, ScriptWindow&) -> javascript::Value {
                    auto* handle = held.As<FileSystemHandleObject>();
                    // The handle stays usable as a location after this. If an entry of the same
                    // kind is later created at the path, the handle refers to that one.
                    Check(runtime, handle->store->Remove(handle->key, handle->path, handle->kind, recursive));
                    return javascript::Value();
                };
            });
        }

        void HandleGetUniqueId(javascript::Value* out, javascript::CallContext* context)
        {
            RunInTask(out, context, [](javascript::CallContext& call, ScriptWindow&) -> TaskWork {
                const javascript::CellRef held(HandleReceiver(call, 255));
                return [held](javascript::Runtime* runtime, ScriptWindow&) -> javascript::Value {
                    auto* handle = held.As<FileSystemHandleObject>();
                    uint64_t token[2];
                    // Whatever the reason Resolve gives, script sees NotFound, as an entry that
                    // cannot be resolved has no id to report.
                    if (handle->store->Resolve(handle->key, handle->path, handle->kind, token) !=
                        storage::FileSystemResult::Ok)
                        FailWith(runtime, storage::FileSystemResult::NotFound);
                    // The entry's random token in the 8-4-4-4-12 form of an identifier.
                    char text[37];
                    // The 32 hex digits and 4 dashes fill 36 characters. The view below names its
                    // end explicitly, so no terminator is written.
                    static const char Hex[] = "0123456789abcdef";
                    int at = 0;
                    for (int i = 0; i < 32; ++i)
                    {
                        // Dashes go in front of digits 8, 12, 16 and 20, which leaves groups of 8,
                        // 4, 4, 4 and 12 digits.
                        if (i == 8 || i == 12 || i == 16 || i == 20)
                            text[at++] = '-';
                        const uint64_t word = token[i / 16];
                        // Digits are taken from the highest four bits down. For i = 0 the shift is
                        // 60 in token[0], for i = 15 it is 0, and i = 16 starts again at 60 in
                        // token[1].
                        text[at++] = Hex[(word >> (60 - 4 * (i % 16))) & 15];
                    }
                    return StringValue(runtime, core::StringView(text, text + 36));
                };
            });
        }

        // ---- FileSystemFileHandle

        void FileHandleGetFile(javascript::Value* out, javascript::CallContext* context)
        {
            RunInTask(out, context, [](javascript::CallContext& call, ScriptWindow&) -> TaskWork {
                // The handle is checked to be a file now, while its path is read in the task, so a
                // move queued earlier is taken into account.
                const javascript::CellRef held(HandleReceiver(call, FileKind));
                return [held](javascript::Runtime* runtime, ScriptWindow&) -> javascript::Value {
                    auto* handle = held.As<FileSystemHandleObject>();
                    BlobData data;
                    double lastModified = 0;
                    // Fills the data and the modification time together, so both describe the file
                    // as of the same store call.
                    Check(runtime, handle->store->GetFile(handle->key, handle->path, data, lastModified));
                    // A view into the handle's path. It holds until the end of the task because
                    // the handle is held and nothing here changes the path.
                    const core::StringView name = LastName(handle->path);
                    // The File's type is derived from the name alone; the content is not
                    // inspected.
                    const core::String type = MimeType::FromFileName(name);
                    return MakeFileFromData(runtime, EngineOfRuntime(runtime), static_cast<BlobData&&>(data),
                                            type.View(), name, lastModified);
                };
            });
        }

        void FileHandleCreateWritable(javascript::Value* out, javascript::CallContext* context)
        {
            RunInTask(out, context, [](javascript::CallContext& call, ScriptWindow& window) -> TaskWork {
                FileSystemHandleObject* self = HandleReceiver(call, FileKind);
                CheckOptions(call, 0, "createWritable", "FileSystemFileHandle", "FileSystemCreateWritableOptions");
                // When false, the store is told not to carry over the existing content, so a
                // stream that is closed at once leaves none of it.
                const bool keep = ReadBooleanMember(call, 0, "keepExistingData");
                // The mode is read only to reject values outside this list with a TypeError. The
                // result is dropped, so both modes open the file in the same way.
                static const char* const Modes[] = {"siloed", "exclusive"};
                (void)ReadEnumMember(call, "mode", Modes, 2, "createWritable", "FileSystemFileHandle",
                                     "FileSystemWritableFileStreamMode");
                // Taken at call time from the calling window's persistence grant, then used for
                // opening and for each later write through the file.
                const uint64_t quota = self->store->Quota(PersistenceGranted(window));
                const javascript::CellRef held(self);
                return [held, keep, quota](javascript::Runtime* runtime, ScriptWindow& target) -> javascript::Value {
                    auto* handle = held.As<FileSystemHandleObject>();
                    uint64_t access = 0;
                    // The third argument is false here and true for sync access handles, which is
                    // how the store tells the two kinds of access apart.
                    Check(runtime, handle->store->OpenAccess(handle->key, handle->path, false, keep, quota, access));
                    // From here on the object is responsible for the access: if it is dropped, its
                    // destructor closes the access without committing. It has no prototype,
                    // because only the engine's natives work with it.
                    auto* file = runtime->GetHeap().NewCell<OpenFileObject>(runtime, nullptr, &EngineFileTag,
                                                                            handle->store, access, quota, false);
                    // Keeps the file alive while the stream is built, which allocates; until then
                    // nothing else refers to it.
                    const javascript::CellRef fileHeld(file);
                    const javascript::Value stream =
                        MakeWritableFileStream(runtime, &target, javascript::Value::FromCell(file));
                    if (!stream.IsObject())
                    {
                        // Marked closed before the access is given back, so the destructor does
                        // not close the same id a second time. Nothing was written, so nothing is
                        // committed.
                        file->closed = true;
                        (void)handle->store->CloseAccess(access, false);
                        FailWith(runtime, storage::FileSystemResult::InvalidState);
                    }
                    return stream;
                };
            });
        }

        void FileHandleCreateSyncAccessHandle(javascript::Value* out, javascript::CallContext* context)
        {
            RunInTask(out, context, [](javascript::CallContext& call, ScriptWindow& window) -> TaskWork {
                FileSystemHandleObject* self = HandleReceiver(call, FileKind);
                CheckOptions(call, 0, "createSyncAccessHandle", "FileSystemFileHandle",
                             "FileSystemCreateSyncAccessHandleOptions");
                // Of the three modes only "read-only" makes a difference below. The other two open
                // a file that accepts writes.
                static const char* const Modes[] = {"readwrite", "read-only", "readwrite-unsafe"};
                const core::StringView mode = ReadEnumMember(call, "mode", Modes, 3, "createSyncAccessHandle",
                                                             "FileSystemFileHandle", "FileSystemSyncAccessHandleMode");
                // The mode ends here as a flag in the object, because OpenAccess has no parameter
                // for it.
                const bool readOnly = mode == core::StringView("read-only");
                const uint64_t quota = self->store->Quota(PersistenceGranted(window));
                const javascript::CellRef held(self);
                // Looked up now in the calling window and held, so the task needs no window to
                // create the object.
                const javascript::CellRef prototype(InterfacePrototype(window, SyncAccessHandleInterfaceId));
                return [held, prototype, readOnly, quota](javascript::Runtime* runtime, ScriptWindow&) -> javascript::Value {
                    auto* handle = held.As<FileSystemHandleObject>();
                    uint64_t access = 0;
                    // Existing data is not asked for with the "keep" argument, which stays false:
                    // that choice belongs to writable streams.
                    Check(runtime, handle->store->OpenAccess(handle->key, handle->path, true, false, quota, access));
                    // The new object takes over the access id. Its cursor starts at 0, so the
                    // first read or write without "at" begins at the start of the file.
                    return javascript::Value::FromCell(runtime->GetHeap().NewCell<OpenFileObject>(
                        runtime, prototype.As<javascript::Object>(), &SyncAccessHandleTag, handle->store, access, quota,
                        readOnly));
                };
            });
        }

        // ---- FileSystemDirectoryHandle

        template <uint8_t Kind>
        void DirectoryHandleGetChild(javascript::Value* out, javascript::CallContext* context)
        {
            RunInTask(out, context, [](javascript::CallContext& call, ScriptWindow&) -> TaskWork {
                // One body serves both methods; the template argument selects the name used in
                // messages, the dictionary and the kind asked of the store.
                const char* method = Kind == FileKind ? "getFileHandle" : "getDirectoryHandle";
                FileSystemHandleObject* self = HandleReceiver(call, DirectoryKind);
                CheckArgumentCount(call, 1, method, "FileSystemDirectoryHandle");
                // The order of these steps decides which error a call with several bad arguments
                // reports: receiver, count, name, options. Only then is "create" read, which may
                // run a getter.
                const core::String name = ValidateEntryName(call, 0, method, "FileSystemDirectoryHandle");
                CheckOptions(call, 1, method, "FileSystemDirectoryHandle",
                             Kind == FileKind ? "FileSystemGetFileOptions" : "FileSystemGetDirectoryOptions");
                const bool create = ReadBooleanMember(call, 1, "create");
                const javascript::CellRef held(self);
                return [held, name, create](javascript::Runtime* runtime, ScriptWindow& target) -> javascript::Value {
                    auto* handle = held.As<FileSystemHandleObject>();
                    // Finds the child or, with "create", makes it. A missing child, or one of the
                    // other kind, comes back as a result other than Ok and rejects the promise.
                    Check(runtime, handle->store->GetChild(handle->key, handle->path, name.View(), Kind, create));
                    // A new object for each call, so two handles for one entry are not equal under
                    // ===; "isSameEntry" is the way to compare them.
                    return MakeFileSystemHandle(runtime, target, handle->store, handle->key, Kind,
                                                ChildPath(handle->path, name.View()));
                };
            });
        }

        void DirectoryHandleRemoveEntry(javascript::Value* out, javascript::CallContext* context)
        {
            RunInTask(out, context, [](javascript::CallContext& call, ScriptWindow&) -> TaskWork {
                // Works through the parent and a name, so the child needs no handle and its kind
                // need not be known to the caller.
                FileSystemHandleObject* self = HandleReceiver(call, DirectoryKind);
                CheckArgumentCount(call, 1, "removeEntry", "FileSystemDirectoryHandle");
                const core::String name = ValidateEntryName(call, 0, "removeEntry", "FileSystemDirectoryHandle");
                CheckOptions(call, 1, "removeEntry", "FileSystemDirectoryHandle", "FileSystemRemoveOptions");
                // Unlike in HandleRemove, the option is read for every call, since whether the
                // child is a file is not known here.
                const bool recursive = ReadBooleanMember(call, 1, "recursive");
                const javascript::CellRef held(self);
                return [held, name, recursive](javascript::Runtime* runtime, ScriptWindow&) -> javascript::Value {
                    auto* handle = held.As<FileSystemHandleObject>();
                    // Removes under the directory's current path, read in the task and not at call
                    // time.
                    Check(runtime, handle->store->RemoveChild(handle->key, handle->path, name.View(), recursive));
                    return javascript::Value();
                };
            });
        }

        // Gives the names leading from this directory to the other entry, or null if it is not
        // below. For a and a/b/c the result is ["b", "c"], for the same directory it is an empty
        // array, for a and x it is null.
        void DirectoryHandleResolve(javascript::Value* out, javascript::CallContext* context)
        {
            RunInTask(out, context, [](javascript::CallContext& call, ScriptWindow&) -> TaskWork {
                FileSystemHandleObject* self = HandleReceiver(call, DirectoryKind);
                CheckArgumentCount(call, 1, "resolve", "FileSystemDirectoryHandle");
                FileSystemHandleObject* other = HandleArgument(call.arguments[0]);
                if (other == nullptr)
                    call.runtime->ThrowTypeError("Failed to execute 'resolve' on 'FileSystemDirectoryHandle': parameter 1 "
                                                 "is not of type 'FileSystemHandle'.");
                // The count is compared first because the loop indexes the other path by this
                // one's length; a shorter path can be no descendant.
                bool descendant = SameFileSystem(*self, *other) && other->path.Count() >= self->path.Count();
                // A prefix test on names. The store is not asked, so the answer says where the
                // entries would be and not whether they exist.
                for (uint64_t i = 0; descendant && i < self->path.Count(); ++i)
                    descendant = self->path[i].View() == other->path[i].View();
                storage::FileSystemPath rest;
                if (descendant)
                    for (uint64_t i = self->path.Count(); i < other->path.Count(); ++i)
                        rest.PushBack(other->path[i]);
                // Captures only the finished names and no handle, so later moves do not change the
                // result. The array is created in the task, just before it resolves the promise.
                return [descendant, rest](javascript::Runtime* runtime, ScriptWindow&) -> javascript::Value {
                    if (!descendant)
                        return javascript::Value::Null();
                    javascript::CellRef array = runtime->NewArray();
                    for (uint64_t i = 0; i < rest.Count(); ++i)
                        array.As<javascript::Object>()->DefineIndex(static_cast<uint32_t>(i),
                                                                    StringValue(runtime, rest[i].View()));
                    return javascript::Value::FromCell(array.Get());
                };
            });
        }

        // ---- directory iteration

        template <uint8_t IterationKind>
        void DirectoryHandleIterate(javascript::Value* out, javascript::CallContext* context)
        {
            // Not wrapped in RunInTask: an async iterator is returned at once and a wrong receiver
            // throws directly. The store is not asked either, so a missing directory shows up only
            // as a rejection of the first "next".
            FileSystemHandleObject* self = HandleReceiver(*context, DirectoryKind);
            ScriptWindow& window = CurrentWindowOrThrow(*context);
            javascript::Runtime* runtime = context->runtime;
            *out = javascript::Value::FromCell(runtime->GetHeap().NewCell<DirectoryIteratorObject>(
                runtime, InterfacePrototype(window, IteratorInterfaceId), *self, IterationKind));
        }

        // Lists the directory anew on each call and hands out the first name not given before.
        // With a and b listed and a already given, the result is b. Entries added meanwhile can
        // still appear, and removed ones are left out. Several calls without waiting each queue a
        // task, and each task marks its name, so they get different entries.
        void DirectoryIteratorNext(javascript::Value* out, javascript::CallContext* context)
        {
            RunInTask(out, context, [](javascript::CallContext& call, ScriptWindow&) -> TaskWork {
                auto* iterator = ReceiverWithTag<DirectoryIteratorObject>(call, &IteratorTag);
                const javascript::CellRef held(iterator);
                return [held](javascript::Runtime* runtime, ScriptWindow& target) -> javascript::Value {
                    auto* self = held.As<DirectoryIteratorObject>();
                    // After the end the store is left alone, so removing the directory then does
                    // not turn a finished iteration into a rejection.
                    if (self->done)
                        return javascript::Value::FromCell(
                            javascript::CreateIterResultObject(runtime, javascript::Value(), true).Get());
                    core::Array<storage::FileSystemChild> children;
                    // A failure rejects this call but leaves done false, so the next call tries
                    // the listing again.
                    Check(runtime, self->store->List(self->key, self->path, children));
                    // Points into children, which must therefore stay alive and unchanged until
                    // the result is built.
                    const storage::FileSystemChild* next = nullptr;
                    for (const storage::FileSystemChild& child : children)
                        if (!self->handedOut.Contains(child.name.View()))
                        {
                            next = &child;
                            break;
                        }
                    if (next == nullptr)
                    {
                        self->done = true;
                        return javascript::Value::FromCell(
                            javascript::CreateIterResultObject(runtime, javascript::Value(), true).Get());
                    }
                    // Recorded before the value is built. A name is given at most once, even if
                    // the entry is removed and created again during the iteration.
                    self->handedOut.Insert(next->name);
                    javascript::Value value = StringValue(runtime, next->name.View());
                    if (self->kind != 0)
                    {
                        // The kind comes from this listing, so the handle matches what the entry
                        // was when its name was found.
                        const javascript::Value handle = MakeFileSystemHandle(
                            runtime, target, self->store, self->key, next->kind, ChildPath(self->path, next->name.View()));
                        if (self->kind == 1)
                            value = handle;
                        else
                        {
                            // For "entries" the value is the two-element array of name and handle,
                            // the shape a destructuring for-await loop expects.
                            javascript::CellRef pair = runtime->NewArray();
                            pair.As<javascript::Object>()->DefineIndex(0, value);
                            pair.As<javascript::Object>()->DefineIndex(1, handle);
                            value = javascript::Value::FromCell(pair.Get());
                        }
                    }
                    return javascript::Value::FromCell(javascript::CreateIterResultObject(runtime, value, false).Get());
                };
            });
        }

        // ---- FileSystemSyncAccessHandle

        OpenFileObject* SyncHandleReceiver(const javascript::CallContext& context)
        {
            // Engine files are the same C++ class but carry another tag, so they are refused here.
            return ReceiverWithTag<OpenFileObject>(context, &SyncAccessHandleTag);
        }

        // Called after all argument conversions. Those may run script, and that script may close
        // the very handle the method is working on.
        void CheckAccessHandleOpen(javascript::Runtime* runtime, const OpenFileObject& file)
        {
            if (file.closed)
                ThrowDOMException(runtime, "InvalidStateError", "The access handle was already closed");
        }

        uint64_t ConvertUnsignedLongLong(javascript::Runtime* runtime, const javascript::Value& value,
                                         const core::String& prefix)
        {
            // May run script through valueOf, so state read before this call may be out of date
            // after it.
            const double number = javascript::ToNumber(runtime, value);
            // Tested before truncation and the cast, because converting NaN or infinity to an
            // integer is undefined in C++.
            if (std::isnan(number) || std::isinf(number))
                runtime->ThrowTypeError(core::FormatToString("{0} is not of type 'unsigned long long'.", prefix.View()).View());
            // Truncation comes before the range test: 3.9 becomes 3 and -0.5 becomes zero and is
            // accepted, while -1 is refused.
            const double whole = std::trunc(number);
            if (whole < 0 || whole > LargestSafeInteger)
                runtime->ThrowTypeError(
                    core::FormatToString("{0} is outside the 'unsigned long long' value range.", prefix.View()).View());
            return static_cast<uint64_t>(whole);
        }

        // The bytes of an ArrayBuffer or a view of one (shared memory allowed) in place; false for
        // any other value. A detached buffer has no bytes.
        bool BufferBytesInPlace(const javascript::Value& value, uint8_t*& data, uint64_t& length)
        {
            // Both results are set first, so a caller that gets false does not see values from an
            // earlier call.
            data = nullptr;
            length = 0;
            if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                return false;
            // Safe to cast only after the cell kind test above. The pointer given out is the
            // buffer's own memory: it must not be kept across anything that may run script, as
            // that can detach or resize the buffer.
            javascript::Object* object = static_cast<javascript::Object*>(value.AsCell());
            javascript::ArrayBufferObject* buffer = nullptr;
            uint64_t offset = 0;
            if (auto* whole = dynamic_cast<javascript::ArrayBufferObject*>(object))
            {
                buffer = whole;
                // A detached buffer is still an argument of the right type, so it counts as zero
                // bytes and the function returns true.
                length = whole->IsDetached() ? 0 : whole->ByteLength();
            }
            else if (auto* array = dynamic_cast<javascript::TypedArrayObject*>(object))
            {
                buffer = array->Buffer();
                // A view can fall outside a resizable buffer that has shrunk. It then keeps length
                // 0 and its offset is not used.
                if (!javascript::TypedArrayObject::IsOutOfBounds(array))
                {
                    offset = array->byteOffset;
                    // Elements turned into bytes: a Uint16Array of 3 elements at byte offset 2
                    // gives offset 2 and length 6.
                    length = javascript::TypedArrayObject::GetLength(array) * javascript::ElementSize(array->kind);
                }
            }
            else if (auto* view = dynamic_cast<javascript::DataViewObject*>(object))
            {
                buffer = view->Buffer();
                if (!javascript::DataViewObject::IsOutOfBounds(view))
                {
                    offset = view->byteOffset;
                    length = javascript::DataViewObject::GetByteLength(view);
                }
            }
            else
                return false;
            // An empty range always comes out as null and 0, so no pointer is formed from a buffer
            // without memory.
            if (buffer != nullptr && length != 0)
                data = buffer->DataPointer() + offset;
            else
                length = 0;
            return true;
        }

        // The arguments of one read or write after conversion. The data pointer is borrowed from
        // the script's buffer, so the struct is to be used at once, with no script run in between.
        struct ReadWriteCall
        {
            OpenFileObject* file;
            uint8_t* data;
            uint64_t length;
            uint64_t position;
        };

        // Shared by read and write. It does not test whether the handle is open; the callers do
        // that afterwards, because reading "at" can run script that closes it.
        ReadWriteCall ReadWriteArguments(const javascript::CallContext& context, const char* method)
        {
            javascript::Runtime* runtime = context.runtime;
            ReadWriteCall call{SyncHandleReceiver(context), nullptr, 0, 0};
            CheckArgumentCount(context, 1, method, "FileSystemSyncAccessHandle");
            // A first look only to reject a wrong type before the options are touched. The pointer
            // it yields is replaced by the second look below.
            if (!BufferBytesInPlace(context.arguments[0], call.data, call.length))
                runtime->ThrowTypeError(core::FormatToString("Failed to execute '{0}' on 'FileSystemSyncAccessHandle': "
                                                             "parameter 1 is not of type '(ArrayBuffer or "
                                                             "ArrayBufferView or SharedArrayBuffer)'.",
                                                             method)
                                            .View());
            // Default position, taken before the options are read. An "at" given as undefined or
            // left out keeps it.
            call.position = call.file->cursor;
            const javascript::Value& options = *context.Argument(1);
            if (options.IsObject())
            {
                // Reading the property and converting its value can both run script, the reason
                // why buffer and handle are looked at again afterwards.
                javascript::Value at;
                static_cast<javascript::Object*>(options.AsCell())->GetByName(at, "at");
                if (!at.IsUndefined())
                    call.position = ConvertUnsignedLongLong(
                        runtime, at,
                        core::FormatToString("Failed to execute '{0}' on 'FileSystemSyncAccessHandle': Failed to read "
                                             "the 'at' property from 'FileSystemReadWriteOptions': Value",
                                             method));
            }
            else if (!options.IsNullish())
                runtime->ThrowTypeError(core::FormatToString("Failed to execute '{0}' on 'FileSystemSyncAccessHandle': "
                                                             "The provided value is not of type "
                                                             "'FileSystemReadWriteOptions'.",
                                                             method)
                                            .View());
            // The buffer may have been detached or shrunk by the option's getter.
            if (!BufferBytesInPlace(context.arguments[0], call.data, call.length))
                call.length = 0;
            // The position may lie past the end of the file; it is passed on as it is and the
            // store decides.
            return call;
        }

        void SyncHandleRead(javascript::Value* out, javascript::CallContext* context)
        {
            // Arguments first, then the open test. The other way round, a getter on "at" could
            // close the handle after it had been found open.
            ReadWriteCall call = ReadWriteArguments(*context, "read");
            CheckAccessHandleOpen(context->runtime, *call.file);
            uint64_t read = 0;
            Check(context->runtime, call.file->store->ReadAccess(call.file->accessId, call.position, call.data,
                                                                 call.length, read));
            // The cursor moves by what was read and not by what was asked for. Reading 8 bytes at
            // 10 from a file of 14 bytes gives 4 and leaves the cursor at 14. An explicit "at"
            // moves the cursor too.
            call.file->cursor = call.position + read;
            *out = javascript::Value::Number(static_cast<double>(read));
        }

        void SyncHandleWrite(javascript::Value* out, javascript::CallContext* context)
        {
            ReadWriteCall call = ReadWriteArguments(*context, "write");
            CheckAccessHandleOpen(context->runtime, *call.file);
            // Refused with NoModificationAllowed before the store is reached, even for an empty
            // buffer.
            if (call.file->readOnly)
                FailWith(context->runtime, storage::FileSystemResult::NoModificationAllowed);
            // Throws when the store refuses, for example for the quota, and the cursor then keeps
            // its old value.
            Check(context->runtime, call.file->store->WriteAccess(call.file->accessId, call.position, call.data,
                                                                  call.length, call.file->quota));
            // The store call reports no partial count, so success means the whole buffer, and the
            // cursor goes to the byte after it.
            call.file->cursor = call.position + call.length;
            *out = javascript::Value::Number(static_cast<double>(call.length));
        }

        void SyncHandleTruncate(javascript::Value* out, javascript::CallContext* context)
        {
            OpenFileObject* file = SyncHandleReceiver(*context);
            CheckArgumentCount(*context, 1, "truncate", "FileSystemSyncAccessHandle");
            // Converted before the open test, since valueOf may run script that closes the handle.
            const uint64_t size = ConvertUnsignedLongLong(
                context->runtime, context->arguments[0],
                core::String("Failed to execute 'truncate' on 'FileSystemSyncAccessHandle': Value"));
            CheckAccessHandleOpen(context->runtime, *file);
            if (file->readOnly)
                FailWith(context->runtime, storage::FileSystemResult::NoModificationAllowed);
            Check(context->runtime, file->store->TruncateAccess(file->accessId, size, file->quota));
            // Keeps the cursor within the new size: a cursor at 100 goes to 40 when the file is
            // cut to 40. Growing the file leaves it where it was.
            if (file->cursor > size)
                file->cursor = size;
            *out = javascript::Value();
        }

        void SyncHandleGetSize(javascript::Value* out, javascript::CallContext* context)
        {
            OpenFileObject* file = SyncHandleReceiver(*context);
            // The size is asked of the open access, so it includes what this handle has written
            // and not yet committed by closing.
            CheckAccessHandleOpen(context->runtime, *file);
            uint64_t size = 0;
            Check(context->runtime, file->store->AccessSize(file->accessId, size));
            *out = javascript::Value::Number(static_cast<double>(size));
        }

        void SyncHandleFlush(javascript::Value* out, javascript::CallContext* context)
        {
            // This object buffers nothing, as each write goes to the store's access at once. What
            // remains is the error for a closed handle.
            CheckAccessHandleOpen(context->runtime, *SyncHandleReceiver(*context));
            *out = javascript::Value();
        }

        void SyncHandleClose(javascript::Value* out, javascript::CallContext* context)
        {
            OpenFileObject* file = SyncHandleReceiver(*context);
            // Closing twice is allowed and does nothing the second time, unlike the other methods,
            // which throw on a closed handle.
            if (!file->closed)
            {
                // Set before the store call so that the destructor does not close the access
                // again. The access is closed with commit true, whereas a handle that is merely
                // dropped closes with false.
                file->closed = true;
                (void)file->store->CloseAccess(file->accessId, true);
            }
            *out = javascript::Value();
        }

        // ---- engine files

        OpenFileObject* EngineFileArgument(const javascript::CallContext& context)
        {
            // The file comes as the first argument and not as the receiver, since these natives
            // are plain functions called with the object made in FileHandleCreateWritable.
            OpenFileObject* file = ObjectWithTag<OpenFileObject>(*context.Argument(0), &EngineFileTag);
            if (file == nullptr)
                context.runtime->ThrowTypeError("Not a file the engine opened.");
            return file;
        }

        uint64_t FilePositionArgument(const javascript::CallContext& context)
        {
            const double number = javascript::ToNumber(context.runtime, *context.Argument(1));
            // A position that cannot be used is reported as QuotaExceeded and not as a TypeError.
            // The sign is tested before truncation, so -0.5 is refused here although
            // ConvertUnsignedLongLong takes it as zero. Infinity fails the upper limit.
            if (std::isnan(number) || number < 0 || number > LargestSafeInteger)
                FailWith(context.runtime, storage::FileSystemResult::QuotaExceeded);
            return static_cast<uint64_t>(std::trunc(number));
        }
    }

    using namespace file_system_bindings_impl;

    // The one place where handle objects are created. It does not ask the store whether the entry
    // exists; callers either have checked that or accept that the first use will fail.
    javascript::Value MakeFileSystemHandle(javascript::Runtime* runtime, ScriptWindow& window,
                                           storage::FileSystemShed* store, const storage::StorageKey& key,
                                           uint8_t kind, storage::FileSystemPath&& path)
    {
        // The kind picks the prototype and is also stored in the object. Both must agree, because
        // the methods test the stored kind and not the prototype.
        javascript::Object* prototype =
            InterfacePrototype(window, kind == DirectoryKind ? DirectoryHandleInterfaceId : FileHandleInterfaceId);
        return javascript::Value::FromCell(runtime->GetHeap().NewCell<FileSystemHandleObject>(
            runtime, prototype, store, key, kind, static_cast<storage::FileSystemPath&&>(path)));
    }

    // Returns false for a value that is no handle, so the caller can try other types, and throws
    // DataCloneError for a handle that may not cross to the receiving global.
    bool CloneFileSystemHandle(javascript::Runtime* runtime, ScriptWindow* receiving, const javascript::Value& value,
                               javascript::Value& out)
    {
        FileSystemHandleObject* handle = HandleArgument(value);
        if (handle == nullptr)
            return false;
        // Without a receiving window the clone is made for the current one.
        if (receiving == nullptr)
            receiving = CurrentWindowOf(runtime);
        storage::FileSystemShed* store = nullptr;
        storage::StorageKey key;
        // Origin and site must both match, as a path means something only under its own key. A
        // receiver that has no file system at all fails in the same way.
        if (receiving == nullptr || !GetFileSystemKey(*receiving, store, key) || key.origin != handle->key.origin ||
            key.site != handle->key.site)
            ThrowDOMException(runtime, "DataCloneError",
                              core::FormatToString("An object of {0} could not be cloned.", handle->ClassName()).View());
        // Copied because MakeFileSystemHandle takes its path by move and the original handle must
        // keep its own. The new handle uses the receiver's store and key.
        storage::FileSystemPath path = handle->path;
        out = MakeFileSystemHandle(runtime, *receiving, store, key, handle->kind,
                                   static_cast<storage::FileSystemPath&&>(path));
        return true;
    }

    // Lends the kind and path without copying. The pointer refers to the handle's own member, so
    // it is valid only as long as the handle lives, and a later move changes what it shows. On
    // false the outputs are untouched.
    bool ViewFileSystemHandle(const javascript::Value& value, uint8_t& kind, const storage::FileSystemPath*& path)
    {
        FileSystemHandleObject* handle = HandleArgument(value);
        if (handle == nullptr)
            return false;
        kind = handle->kind;
        path = &handle->path;
        return true;
    }

    // Rebuilds a handle from a kind and path, the two things ViewFileSystemHandle gives. Store and
    // key come from the current window, so the path is taken as one in that window's file system.
    bool MakeStoredFileSystemHandle(javascript::Runtime* runtime, uint8_t kind, storage::FileSystemPath&& path,
                                    javascript::Value& out)
    {
        ScriptWindow* window = CurrentWindowOf(runtime);
        storage::FileSystemShed* store = nullptr;
        storage::StorageKey key;
        // Without a window or a file system key no handle can be made. That is reported as false
        // and not thrown, and the caller picks the error.
        if (window == nullptr || !GetFileSystemKey(*window, store, key))
            return false;
        out = MakeFileSystemHandle(runtime, *window, store, key, kind, static_cast<storage::FileSystemPath&&>(path));
        return true;
    }

    // Takes the file, a position and the data, and returns the number of bytes written. For a
    // string this is the UTF-8 length: "é" gives 2.
    void WriteEngineFileNative(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        OpenFileObject* file = EngineFileArgument(*context);
        const uint64_t position = FilePositionArgument(*context);
        // Tested after the position is converted, because that conversion may run script.
        if (file->closed)
            FailWith(runtime, storage::FileSystemResult::InvalidState);
        const javascript::Value& data = *context->Argument(2);
        if (IsBlobValue(data))
        {
            // A Blob goes through one reused buffer of at most BlobChunk bytes, never whole.
            const BlobView blob = ViewBlob(data);
            // A copy of the data's description, so that the loop does not depend on the view
            // staying valid.
            const BlobData parts = *blob.data;
            // The loop does not run for an empty Blob. The write of zero bytes lets the store
            // still check the access, as it does for an empty buffer or string.
            if (parts.size == 0)
                Check(runtime, file->store->WriteAccess(file->accessId, position, nullptr, 0, file->quota));
            core::Array<uint8_t> buffer;
            // A Blob of 10485760 bytes goes out in pieces of 4194304, 4194304 and 2097152 bytes,
            // at offsets 0, 4194304 and 8388608 from the position.
            for (uint64_t at = 0; at < parts.size; at += BlobChunk)
            {
                const uint64_t chunk = parts.size - at < BlobChunk ? parts.size - at : BlobChunk;
                buffer.Resize(chunk);
                // The bytes behind a Blob can fail to be read, which is reported as NotFound.
                // Pieces written before that stay in the open access; whether they reach the file
                // depends on how it is closed.
                if (!parts.ReadRange(at, buffer.Data(), chunk))
                    FailWith(runtime, storage::FileSystemResult::NotFound);
                Check(runtime, file->store->WriteAccess(file->accessId, position + at, buffer.Data(), chunk, file->quota));
            }
            *out = javascript::Value::Number(static_cast<double>(parts.size));
            return;
        }
        core::Array<uint8_t> bytes;
        // Buffers and views are taken as bytes; anything else is converted to a string, so the
        // number 12 is written as the two characters "12".
        if (!GetBufferSourceBytes(data, false, bytes))
        {
            const core::String text = javascript::ToString(runtime, data)->ToUtf8();
            bytes.InsertRange(bytes.end(), reinterpret_cast<const uint8_t*>(text.Data()),
                              reinterpret_cast<const uint8_t*>(text.Data()) + text.Length());
        }
        // One call for all the bytes, so unlike a Blob this data is either accepted or refused as
        // a whole by a single store call.
        Check(runtime, file->store->WriteAccess(file->accessId, position, bytes.Data(), bytes.Count(), file->quota));
        *out = javascript::Value::Number(static_cast<double>(bytes.Count()));
    }

    // Only changes the size. The engine file's cursor is not used, so whoever calls this keeps
    // track of the next write position.
    void TruncateEngineFileNative(javascript::Value* out, javascript::CallContext* context)
    {
        OpenFileObject* file = EngineFileArgument(*context);
        const uint64_t size = FilePositionArgument(*context);
        if (file->closed)
            FailWith(context->runtime, storage::FileSystemResult::InvalidState);
        Check(context->runtime, file->store->TruncateAccess(file->accessId, size, file->quota));
        *out = javascript::Value();
    }

    // The second argument decides whether the written data replaces the file or is thrown away.
    // The first close settles it: a later one does nothing, whatever it passes.
    void CloseEngineFileNative(javascript::Value* out, javascript::CallContext* context)
    {
        OpenFileObject* file = EngineFileArgument(*context);
        const bool commit = javascript::ToBoolean(*context->Argument(1));
        if (!file->closed)
        {
            // Set first for the same reason as in SyncHandleClose: one CloseAccess for each access
            // id.
            file->closed = true;
            (void)file->store->CloseAccess(file->accessId, commit);
        }
        *out = javascript::Value();
    }

    // Puts the members on the prototypes of one global. It expects the prototypes to exist already
    // and creates none.
    void DefineFileSystemAccess(javascript::Runtime* runtime, ScriptWindow& window, bool worker)
    {
        javascript::Object* handle = InterfacePrototype(window, HandleInterfaceId);
        javascript::Object* fileHandle = InterfacePrototype(window, FileHandleInterfaceId);
        javascript::Object* directoryHandle = InterfacePrototype(window, DirectoryHandleInterfaceId);
        javascript::Object* iterator = InterfacePrototype(window, IteratorInterfaceId);
        javascript::Object* syncHandle = InterfacePrototype(window, SyncAccessHandleInterfaceId);
        // If one of these four is missing, the global gets none of the members rather than a part
        // of them. The sync access handle is left out of the test because its prototype may be
        // absent on its own.
        if (handle == nullptr || fileHandle == nullptr || directoryHandle == nullptr || iterator == nullptr)
            return;
        runtime->DefineNativeAccessor(handle, "kind", &HandleKindGetter, nullptr, Getter, nullptr);
        runtime->DefineNativeAccessor(handle, "name", &HandleNameGetter, nullptr, Getter, nullptr);
        DefineMethod(runtime, handle, "isSameEntry", &HandleIsSameEntry, 1);
        DefineMethod(runtime, handle, "move", &HandleMove, 1);
        DefineMethod(runtime, handle, "remove", &HandleRemove, 0);
        DefineMethod(runtime, handle, "getUniqueId", &HandleGetUniqueId, 0);

        DefineMethod(runtime, fileHandle, "getFile", &FileHandleGetFile, 0);
        DefineMethod(runtime, fileHandle, "createWritable", &FileHandleCreateWritable, 0);
        // Sync access handles block their caller during each read and write, so only workers get
        // the method that opens them.
        if (worker)
            DefineMethod(runtime, fileHandle, "createSyncAccessHandle", &FileHandleCreateSyncAccessHandle, 0);

        DefineMethod(runtime, directoryHandle, "getFileHandle", &DirectoryHandleGetChild<FileKind>, 1);
        DefineMethod(runtime, directoryHandle, "getDirectoryHandle", &DirectoryHandleGetChild<DirectoryKind>, 1);
        DefineMethod(runtime, directoryHandle, "removeEntry", &DirectoryHandleRemoveEntry, 1);
        DefineMethod(runtime, directoryHandle, "resolve", &DirectoryHandleResolve, 1);
        // The template arguments are the iterator's kind numbers: 2 gives pairs, 0 names, 1
        // handles.
        DefineMethod(runtime, directoryHandle, "entries", &DirectoryHandleIterate<2>, 0);
        DefineMethod(runtime, directoryHandle, "keys", &DirectoryHandleIterate<0>, 0);
        DefineMethod(runtime, directoryHandle, "values", &DirectoryHandleIterate<1>, 0);
        javascript::Value entries;
        // Read back so that the async iterator symbol gets the very same function object as
        // "entries". A second DefineMethod call would make a different one.
        directoryHandle->GetByName(entries, "entries");
        // Writable and configurable but not enumerable, as is usual for symbol-named methods. With
        // it, "for await" over a directory handle gives the pairs of "entries".
        directoryHandle->DefineOwnProperty(
            runtime->WellKnownName(javascript::WellKnown::SymbolAsyncIterator),
            javascript::PropertyDescriptor::Data(entries, javascript::PropertyAttribute::Writable |
                                                              javascript::PropertyAttribute::Configurable));
        DefineMethod(runtime, iterator, "next", &DirectoryIteratorNext, 0);

        // Defined wherever the prototype exists, whatever the worker flag says.
        if (syncHandle != nullptr)
        {
            DefineMethod(runtime, syncHandle, "read", &SyncHandleRead, 1);
            DefineMethod(runtime, syncHandle, "write", &SyncHandleWrite, 1);
            DefineMethod(runtime, syncHandle, "truncate", &SyncHandleTruncate, 1);
            DefineMethod(runtime, syncHandle, "getSize", &SyncHandleGetSize, 0);
            DefineMethod(runtime, syncHandle, "flush", &SyncHandleFlush, 0);
            DefineMethod(runtime, syncHandle, "close", &SyncHandleClose, 0);
        }
    }
}
