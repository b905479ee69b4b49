/*
 * Gives scripts Blob, File, FileList and FileReader objects, blob URLs, and the files property of
 * input elements. Constructors convert their script arguments first and only then gather bytes
 * into BlobData, which slices, clones, readers and URLs take over from there. Reads go through
 * PackageData, except text(), which decodes UTF-8 itself. A FileReader advances through queued
 * tasks that carry its generation number, so steps left over from an aborted read do nothing. An
 * input's FileList is cached on its wrapper against a version number. DefineFileInterfaces needs
 * the window's prototypes, with their constructors, in place before it runs.
 */
#include "browser/scripting/files/FileBindings.h"
#include "browser/scripting/streams/StreamsBindings.h"

#include "browser/Page.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/net/Encoding.h"
#include "browser/net/URL.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/fetch/EncodingBindings.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/fetch/URLBindings.h"
#include "core/Base64.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/Random.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/builtins/DateBuiltins.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace file_impl
    {
        namespace
        {
            // These ids pick prototypes through InterfacePrototype and CurrentInterfacePrototype,
            // so each has to agree with the number its interface has there. A wrong id would
            // install members on another interface.
            constexpr uint32_t BlobInterface = 173;
            constexpr uint32_t FileInterface = 174;
            constexpr uint32_t FileListInterface = 175;
            constexpr uint32_t FileReaderInterface = 176;
            constexpr uint32_t URLInterface = 75;
            constexpr uint32_t HTMLInputElementInterface = 41;
            // Target kinds are compared with targetKind before an EventTargetObject is cast or
            // accepted: FileReader methods demand the first, createObjectURL looks for the second.
            constexpr uint8_t FileReaderTargetKind = 3;
            constexpr uint8_t MediaSourceTargetKind = 8;
            constexpr uint8_t ProgressEventKind = 13;
            constexpr uint8_t AccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // Only the addresses of these two tags matter, not their values. Each object stores
            // its tag's address as its extension, and AsBlob and AsFileList compare that pointer.
            // They must stay two separate objects, or a Blob would pass for a FileList.
            const uint8_t BlobClassTag = 0;
            const uint8_t FileListClassTag = 0;
            constexpr const char* NotReadableMessage =
                "The requested file could not be read, typically due to permission problems that have occurred "
                "after a reference to a file was acquired.";
            constexpr const char* ArgumentCountMessage =
                "Failed to execute '{0}' on '{1}': {2} {3} required, but only {4} present.";

            // What PackageData turns the bytes into. The promise methods of Blob ask for
            // ArrayBuffer, Bytes and Text; FileReader asks for all but Bytes.
            enum class ReadFormat : uint8_t
            {
                ArrayBuffer = 0,
                Bytes = 1,
                Text = 2,
                BinaryString = 3,
                DataURL = 4,
            };

            // Serves both Blob and File: a File is the same class with isFile set, so every Blob
            // method accepts a File without a second cast. Nothing here changes the data or the
            // type once the object has been handed out, which is why copies and slices can be
            // taken at any time.
            class BlobObject final : public javascript::Object
            {
            public:
                BlobObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    // The const_cast only satisfies the parameter type; the tag is compared by
                    // address and not written through here.
                    SetExtension(const_cast<uint8_t*>(&BlobClassTag));
                }

                core::StringView ClassName() override { return isFile ? "File" : "Blob"; }

                BlobData data;
                // Already normalised by whoever creates the object: lower-case printable ASCII, or
                // empty. NewBlobObject stores it unchecked, so a new creation path has to call
                // NormaliseBlobType first.
                core::String type;
                bool isFile = false;
                // The name, the time in milliseconds and the path are filled in for Files; a plain
                // Blob keeps the defaults.
                core::String name;
                double lastModified = 0;
                core::String relativePath;
            };

            // An array-like host object whose index keys come straight from items and are
            // read-only to scripts. The property overrides must agree with one another: whatever
            // GetOwnProperty reports for an index, DefineOwnProperty, Delete and OwnPropertyKeys
            // have to respect.
            class FileListObject final : public javascript::Object
            {
            public:
                FileListObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&FileListClassTag));
                    // Matches the overrides below, which treat index keys specially and hand every
                    // other key to Object.
                    SetExoticIndexKeysOnly();
                }

                // The values in items are outside the ordinary property storage, so the base class
                // can't report them. An item left out here would be a reference the collector
                // doesn't know about.
                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    for (const javascript::Value& item : items)
                        if (item.IsObject())
                            visitor.VisitCell(item.AsCell());
                }

                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    // One by one: each release may free cells.
                    while (!items.IsEmpty())
                    {
                        // The value is moved to a local and its slot removed before the local is
                        // destroyed. If that release frees further cells, whatever runs then finds
                        // the array already consistent and without the dying entry.
                        javascript::Value doomed(static_cast<javascript::Value&&>(items[items.Count() - 1]));
                        items.RemoveAt(items.Count() - 1);
                    }
                }

                core::StringView ClassName() override { return "FileList"; }
                bool MayHaveIndexedProperties() override { return true; }

                // An index key is answered from items alone. With two items, "1" gives an
                // enumerable, configurable, non-writable property, and "2" returns false without
                // asking the base class. Symbols are tested first because only string keys are
                // asked for an array index.
                bool GetOwnProperty(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out) override
                {
                    if (!key->IsSymbol())
                        if (const uint32_t index = key->ArrayIndex(); index != javascript::PrimitiveString::NotAnArrayIndex)
                        {
                            if (index >= items.Count())
                                return false;
                            out = javascript::PropertyDescriptor::Data(
                                items[index], javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable);
                            return true;
                        }
                    return javascript::Object::GetOwnProperty(key, out);
                }

                // Refuses every index, even one past the end. GetOwnProperty never looks in the
                // base storage for an index, so a property stored there would exist but be
                // invisible.
                bool DefineOwnProperty(javascript::PrimitiveString* key, const javascript::PropertyDescriptor& descriptor) override
                {
                    if (!key->IsSymbol() && key->ArrayIndex() != javascript::PrimitiveString::NotAnArrayIndex)
                        return false;
                    return javascript::Object::DefineOwnProperty(key, descriptor);
                }

                // Follows the usual result of delete: true when the index isn't there, false when
                // it is and therefore stays. With two items, deleting "5" succeeds and deleting
                // "0" fails.
                bool Delete(javascript::PrimitiveString* key) override
                {
                    if (!key->IsSymbol())
                        if (const uint32_t index = key->ArrayIndex(); index != javascript::PrimitiveString::NotAnArrayIndex)
                            return index >= items.Count();
                    return javascript::Object::Delete(key);
                }

                // Index keys come first in ascending order and the ordinary keys after them, the
                // order ECMAScript gives for own property keys.
                void OwnPropertyKeys(javascript::StringArray& out) override
                {
                    javascript::Runtime* runtime = GetRuntime();
                    for (uint64_t i = 0; i < items.Count(); ++i)
                        out.PushBack(runtime->InternIndex(static_cast<uint32_t>(i)));
                    javascript::Object::OwnPropertyKeys(out);
                }

                // Normally File values, but MakeFileList doesn't check them and CloneFileObject
                // may store undefined. Code that wants a file from here has to test it with
                // AsBlob, as InputSetFiles does.
                core::Array<javascript::Value> items;
            };

            // A reader moves from state 0 to 1 in StartRead and from 1 to 2 in the Finish step or
            // in abort; a later read takes it from 2 back to 1. All fields from generation down
            // describe the current read and are overwritten by the next one.
            class FileReaderObject final : public EventTargetObject
            {
            public:
                // The kind given to the base class is what UnwrapFileReader tests before its
                // static_cast, so no other class may use the same number.
                FileReaderObject(javascript::Runtime* runtime, javascript::Object* prototype, javascript::Realm* realm)
                    : EventTargetObject(runtime, prototype, realm, FileReaderTargetKind)
                {
                }

                void Trace(javascript::Visitor& visitor) override
                {
                    EventTargetObject::Trace(visitor);
                    if (result.IsObject())
                        visitor.VisitCell(result.AsCell());
                    if (error.IsObject())
                        visitor.VisitCell(error.AsCell());
                    for (const javascript::Value& handler : handlers)
                        if (handler.IsObject())
                            visitor.VisitCell(handler.AsCell());
                }

                // A handler is often a closure that refers back to the reader. Dropping result,
                // error and handlers breaks such cycles.
                void Clear() noexcept override
                {
                    EventTargetObject::Clear();
                    result = javascript::Value();
                    error = javascript::Value();
                    for (javascript::Value& handler : handlers)
                        handler = javascript::Value();
                }

                core::StringView ClassName() override { return "FileReader"; }

                // 0, 1 and 2 are the values scripts see as EMPTY, LOADING and DONE. Elsewhere the
                // code compares only with 1, because "is a read running" is the question that
                // decides each step.
                uint8_t readyState = 0;
                javascript::Value result = javascript::Value::Null();
                javascript::Value error = javascript::Value::Null();
                // Slots run parallel to HandlerNames: slot 2 belongs to "onload". Each accessor
                // carries its slot number, so the two arrays must keep the same order and length.
                javascript::Value handlers[6] = {javascript::Value::Null(), javascript::Value::Null(),
                                                 javascript::Value::Null(), javascript::Value::Null(),
                                                 javascript::Value::Null(), javascript::Value::Null()};
                // Raised by every StartRead and by every abort of a running read. A queued step
                // remembers the value it was queued under and gives up when it no longer matches.
                int32_t generation = 0;
                ReadFormat format = ReadFormat::Text;
                // The reader's own copy of the blob's data for the read in progress. It is emptied
                // at the end of a read or on abort, so an idle reader doesn't hold on to file
                // contents.
                BlobData data;
                core::String type;
                // The encoding label given to readAsText; empty when it was omitted and for the
                // other formats.
                core::String label;
            };

            // The order fixes the handler slot numbers; see the loop in DefineFileInterfaces that
            // passes the index to the accessors.
            const char* const HandlerNames[6] = {"onloadstart", "onprogress", "onload", "onabort", "onerror", "onloadend"};

            // Two tests come before the cast: the cell has to be an Object at all, and its
            // extension has to be the tag's address. The tag is private to this translation unit
            // and set in BlobObject's constructor, so a match proves the class. Gives null for
            // every other value, primitives included.
            BlobObject* AsBlob(const javascript::Value& value) noexcept
            {
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                    return nullptr;
                auto* object = static_cast<javascript::Object*>(value.AsCell());
                return object->Extension() == &BlobClassTag ? static_cast<BlobObject*>(object) : nullptr;
            }

            FileListObject* AsFileList(const javascript::Value& value) noexcept
            {
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                    return nullptr;
                auto* object = static_cast<javascript::Object*>(value.AsCell());
                return object->Extension() == &FileListClassTag ? static_cast<FileListObject*>(object) : nullptr;
            }

            // Accepts Files too, since they share the class. ThrowTypeError leaves by a C++
            // exception, so callers can use the result without a null test.
            BlobObject* UnwrapBlob(const javascript::CallContext& context)
            {
                BlobObject* blob = AsBlob(*context.thisValue);
                if (blob == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return blob;
            }

            // Stricter than UnwrapBlob: reading File's name getter with a plain Blob as receiver
            // has to fail, although the field exists in the object.
            BlobObject* UnwrapFile(const javascript::CallContext& context)
            {
                BlobObject* blob = AsBlob(*context.thisValue);
                if (blob == nullptr || !blob->isFile)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return blob;
            }

            FileListObject* UnwrapFileList(const javascript::CallContext& context)
            {
                FileListObject* list = AsFileList(*context.thisValue);
                if (list == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return list;
            }

            // The kind is checked as well as the class, because every event target in the engine
            // passes AsEventTargetObject. Without that check, a method borrowed from
            // FileReader.prototype could cast some other target to FileReaderObject.
            FileReaderObject* UnwrapFileReader(const javascript::CallContext& context)
            {
                const javascript::Value& value = *context.thisValue;
                EventTargetObject* target = value.IsObject() && value.AsCell()->GetCellKind() == javascript::CellKind::Object
                                                ? AsEventTargetObject(static_cast<javascript::Object*>(value.AsCell()))
                                                : nullptr;
                if (target == nullptr || target->targetKind != FileReaderTargetKind)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<FileReaderObject*>(target);
            }

            javascript::Object* WindowPrototype(javascript::Runtime* runtime, uint32_t id) noexcept
            {
                return CurrentInterfacePrototype(runtime, id);
            }

            // For item() without arguments the text is "Failed to execute 'item' on 'FileList': 1
            // argument required, but only 0 present." A required count of 2 picks "arguments".
            void ThrowArgumentCount(javascript::Runtime* runtime, core::StringView operation, core::StringView interfaceName,
                                    uint64_t required, uint64_t present)
            {
                runtime->ThrowTypeError(core::FormatToString(ArgumentCountMessage, operation, interfaceName, required,
                                                             required == 1 ? "argument" : "arguments", present)
                                            .View());
            }

            // Creates the error without throwing it, for the promise methods, which pass it to the
            // reject function.
            javascript::Value NewTypeError(javascript::Runtime* runtime, core::StringView message)
            {
                return javascript::Value::FromCell(
                    runtime->NewError(static_cast<uint8_t>(javascript::ErrorKind::TypeError), message).Get());
            }

            // The UTF-8 of a script string, lone surrogates as U+FFFD.
            core::String ToUtf8Text(javascript::Runtime* runtime, const javascript::Value& value)
            {
                // Converting an object calls its own toString or valueOf, so script may run here
                // and may throw. Callers therefore put this call where the order of conversions
                // calls for it, and re-read any state that script could have changed.
                return ToUSVString(runtime, value);
            }

            // Takes over the data and stores the type exactly as given. The new cell comes back as
            // a raw pointer, so a caller with more to do wraps it in a Value first.
            BlobObject* NewBlobObject(javascript::Runtime* runtime, javascript::Object* prototype, BlobData&& data,
                                      core::StringView type)
            {
                BlobObject* blob = runtime->GetHeap().NewCell<BlobObject>(runtime, prototype);
                blob->data = static_cast<BlobData&&>(data);
                blob->type = core::String(type);
                return blob;
            }

            javascript::Value MakeBlobObject(javascript::Runtime* runtime, BlobData&& data, core::StringView type)
            {
                return javascript::Value::FromCell(
                    NewBlobObject(runtime, WindowPrototype(runtime, BlobInterface), static_cast<BlobData&&>(data), type));
            }

            javascript::Value MakeFileObject(javascript::Runtime* runtime, BlobData&& data, core::StringView type,
                                             core::StringView name, double lastModified)
            {
                BlobObject* file =
                    NewBlobObject(runtime, WindowPrototype(runtime, FileInterface), static_cast<BlobData&&>(data), type);
                // Wrapped before the strings are copied, so the cell already has an owner if one
                // of those allocations throws.
                javascript::Value held = javascript::Value::FromCell(file);
                file->isFile = true;
                file->name = core::String(name);
                file->lastModified = lastModified;
                return held;
            }

            // ---- conversions

            struct PropertyBag
            {
                // The defaults are what a missing or null options argument means: line endings
                // left alone, no type, no time.
                bool nativeEndings = false;
                core::String type;
                // Tells an explicit lastModified of 0 from a missing one. ConstructFile uses the
                // current time only when the member is missing.
                bool lastModifiedPresent = false;
                double lastModified = 0;
            };

            // The blob parts as values: Blobs and unshared buffer sources kept, anything else its string.
            core::Array<javascript::Value> ConvertBlobParts(javascript::Runtime* runtime, const javascript::Value& value,
                                                            core::StringView interfaceName)
            {
                const core::String notSequence = core::FormatToString(
                    "Failed to construct '{0}': The provided value cannot be converted to a sequence.", interfaceName);
                // Primitives are refused before the iterator is looked up. A string has an
                // iterator too, but passing "abc" as the parts has to fail rather than yield three
                // one-letter parts.
                if (!value.IsObject())
                    runtime->ThrowTypeError(notSequence.View());
                const javascript::Value method = javascript::GetMethod(
                    runtime, value, runtime->GetWellKnownNames()[javascript::WellKnown::SymbolIterator]);
                if (method.IsUndefined())
                    runtime->ThrowTypeError(notSequence.View());
                javascript::IteratorRecord iterator = javascript::GetIteratorFromMethod(runtime, value, method);
                core::Array<javascript::Value> parts;
                javascript::Value item;
                core::Array<uint8_t> scratch;
                // Each step can run script, through the iterator or through ToString below.
                // Buffers are kept as values here and their bytes are copied later in
                // ProcessBlobParts, so script run during this loop can still change what an
                // earlier buffer contributes.
                while (javascript::IteratorStepValue(runtime, iterator, item))
                {
                    if (AsBlob(item) != nullptr || GetBufferSourceBytes(item, false, scratch))
                    {
                        parts.PushBack(item);
                        continue;
                    }
                    // Reached when the item isn't an unshared buffer source. If it does count as
                    // one with sharing allowed, its memory is shared, and then a view is an error.
                    // A bare shared buffer is an ArrayBufferObject and not a view, so it falls
                    // through and is converted to a string like any other object.
                    if (GetBufferSourceBytes(item, true, scratch) && item.IsObject() &&
                        dynamic_cast<javascript::ArrayBufferObject*>(static_cast<javascript::Object*>(item.AsCell())) == nullptr)
                        runtime->ThrowTypeError(
                            core::FormatToString(
                                "Failed to construct '{0}': The provided ArrayBufferView value must not be shared.",
                                interfaceName)
                                .View());
                    // Everything else becomes text: the number 12 gives "12", null gives "null". A
                    // symbol makes ToString throw, which ends the whole construction.
                    parts.PushBack(javascript::Value(javascript::ToString(runtime, item)));
                }
                return parts;
            }

            // lastModified as a 64-bit integer: truncated, wrapped modulo 2^64 into the signed range.
            double ConvertLastModified(double number) noexcept
            {
                // NaN and both infinities become 0; fmod below would turn an infinity into NaN.
                if (!std::isfinite(number))
                    return 0;
                double truncated = std::trunc(number);
                const double two64 = 18446744073709551616.0;
                const double two63 = 9223372036854775808.0;
                // Most values are in range and skip this. 2^63 stays 2^63 after fmod and then
                // becomes -2^63. Going the other way, -2^63 - 2048 is negative after fmod, gains
                // 2^64 and ends as 2^63 - 2048.
                if (truncated < -two63 || truncated >= two63)
                {
                    truncated = std::fmod(truncated, two64);
                    if (truncated < 0)
                        truncated += two64;
                    if (truncated >= two63)
                        truncated -= two64;
                }
                // Turns negative zero into plain zero: -0.5 truncates to -0, which scripts could
                // otherwise tell apart with Object.is.
                return truncated == 0 ? 0.0 : truncated;
            }

            // Reads the members in a fixed order, endings, type, then lastModified. Script getters
            // can observe that order, and the first one that throws decides which error is seen.
            // An undefined or null argument gives the defaults; any other primitive is a
            // TypeError.
            PropertyBag ConvertBlobPropertyBag(javascript::Runtime* runtime, const javascript::Value& value, bool isFile,
                                               core::StringView interfaceName)
            {
                PropertyBag bag;
                if (value.IsNullish())
                    return bag;
                if (!value.IsObject())
                    runtime->ThrowTypeError(core::FormatToString("Failed to construct '{0}': The provided value is not of type '{1}'.",
                                                                 interfaceName, isFile ? "FilePropertyBag" : "BlobPropertyBag")
                                                .View());
                javascript::Value member = javascript::GetV(runtime, value, runtime->Intern("endings").Get());
                if (!member.IsUndefined())
                {
                    // The comparison is exact, so "Native" is an error, not a synonym.
                    // "transparent" and a missing member both leave nativeEndings false.
                    const core::String endings = ToUtf8Text(runtime, member);
                    if (endings.View() == core::StringView("native"))
                        bag.nativeEndings = true;
                    else if (endings.View() != core::StringView("transparent"))
                        runtime->ThrowTypeError(
                            core::FormatToString("Failed to construct '{0}': Failed to read the 'endings' property from "
                                                 "'BlobPropertyBag': The provided value '{1}' is not a valid enum value of "
                                                 "type EndingType.",
                                                 interfaceName, endings)
                                .View());
                }
                // Kept as written for now. The constructors normalise it after all the conversions
                // are done.
                member = javascript::GetV(runtime, value, runtime->Intern("type").Get());
                if (!member.IsUndefined())
                    bag.type = ToUtf8Text(runtime, member);
                // For a Blob the property isn't even read, so a getter for it on the options
                // object doesn't run.
                if (isFile)
                {
                    member = javascript::GetV(runtime, value, runtime->Intern("lastModified").Get());
                    if (!member.IsUndefined())
                    {
                        bag.lastModifiedPresent = true;
                        bag.lastModified = ConvertLastModified(javascript::ToNumber(runtime, member));
                    }
                }
                return bag;
            }

            // Turns every line break, whether CR, LF or CR LF, into CR LF. The five characters a,
            // LF, b, CR, LF become the six bytes a, CR, LF, b, CR, LF. Working on bytes is fine
            // because neither value occurs inside a multi-byte UTF-8 sequence. Each string part is
            // converted by itself, so a CR ending one part and an LF starting the next count as
            // two breaks.
            void AppendNativeLineEndings(core::Array<uint8_t>& out, core::StringView text)
            {
                const uint64_t n = text.Length();
                const char* p = text.Begin();
                for (uint64_t i = 0; i < n; ++i)
                {
                    const char c = p[i];
                    if (c == '\r' || c == '\n')
                    {
                        // Skips the LF of a pair so that the pair gives one break; testing i + 1
                        // keeps a final CR from reading past the end.
                        if (c == '\r' && i + 1 < n && p[i + 1] == '\n')
                            ++i;
                        out.PushBack('\r');
                        out.PushBack('\n');
                    }
                    else
                        out.PushBack(static_cast<uint8_t>(c));
                }
            }

            // Consecutive strings and buffers gather into one in-memory part; Blobs share their parts.
            BlobData ProcessBlobParts(javascript::Runtime* runtime, const core::Array<javascript::Value>& parts,
                                          bool nativeEndings)
            {
                BlobData data;
                // Bytes gathered since the last Blob. Parts such as "a", a buffer, a Blob and "b"
                // produce three pieces: the first two joined, the Blob's own data, then "b".
                core::Array<uint8_t> pending;
                core::Array<uint8_t> scratch;
                for (const javascript::Value& part : parts)
                {
                    if (BlobObject* blob = AsBlob(part))
                    {
                        // What has been gathered must go in ahead of the Blob, or the bytes would
                        // end up out of order.
                        if (!pending.IsEmpty())
                            data.Append(BlobData::FromBytes(static_cast<core::Array<uint8_t>&&>(pending)));
                        // Starts over with a known empty array instead of relying on what the move
                        // left behind.
                        pending = core::Array<uint8_t>();
                        data.Append(blob->data);
                    }
                    else if (part.IsString())
                    {
                        // ConvertBlobParts already made this a string, so no script runs here; the
                        // call only encodes it as UTF-8.
                        const core::String text = ToUtf8Text(runtime, part);
                        if (nativeEndings)
                            AppendNativeLineEndings(pending, text.View());
                        else
                            pending.InsertRange(pending.end(), reinterpret_cast<const uint8_t*>(text.Data()),
                                                reinterpret_cast<const uint8_t*>(text.Data()) + text.Length());
                    }
                    else if (GetBufferSourceBytes(part, false, scratch))
                        pending.InsertRange(pending.end(), scratch.Data(), scratch.Data() + scratch.Count());
                }
                // Adds what follows the last Blob. With no parts, or only empty strings, nothing
                // is added and the result has no bytes.
                if (!pending.IsEmpty())
                    data.Append(BlobData::FromBytes(static_cast<core::Array<uint8_t>&&>(pending)));
                return data;
            }

            // ---- reading

            bool ReadAllBytes(const BlobData& data, core::Array<uint8_t>& out)
            {
                // A false result means the bytes couldn't be read, and each caller reports it in
                // its own way: a rejection, an exception or the reader's error event. The contents
                // of out should not be used then.
                return data.ReadAll(out);
            }

            // Takes over the bytes rather than copying them, and uses the ArrayBuffer prototype of
            // the realm that is current at the call. In a queued task that is worth remembering,
            // as no script call has set the realm.
            javascript::Value NewArrayBuffer(javascript::Runtime* runtime, core::Array<uint8_t>&& bytes)
            {
                javascript::Object* prototype = runtime->CurrentRealm()->Intrinsic(javascript::BinarySlot::ArrayBufferPrototype);
                return javascript::Value::FromCell(runtime->GetHeap().NewCell<javascript::ArrayBufferObject>(
                    runtime, prototype, static_cast<core::Array<uint8_t>&&>(bytes), false, 0));
            }

            // A byte order mark at the start overrides the name passed in and is itself left out
            // of the text. The bytes FF FE 41 00 give "A" whatever the name says: utf-16le is
            // chosen and decoding starts at byte 2. The length tests keep one- or two-byte input
            // from being read past its end.
            javascript::Value DecodeWithBOM(javascript::Runtime* runtime, const core::Array<uint8_t>& bytes,
                                            core::StringView name)
            {
                uint64_t start = 0;
                core::StringView chosen = name;
                const uint64_t n = bytes.Count();
                if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
                {
                    chosen = "utf-8";
                    start = 3;
                }
                else if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
                {
                    chosen = "utf-16be";
                    start = 2;
                }
                else if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
                {
                    chosen = "utf-16le";
                    start = 2;
                }
                // If DecodeLabelled declines the encoding, control falls through to the UTF-8
                // decoder, so some string is still returned.
                if (chosen != core::StringView("utf-8"))
                {
                    core::String text;
                    if (encoding::DecodeLabelled(bytes.Data() + start, n - start, chosen, text))
                        return StringValue(runtime, text.View());
                }
                return DecodeUtf8ToString(runtime, bytes.Data() + start, n - start);
            }

            // The charset parameter of a MIME type, or empty.
            core::String CharsetOf(core::StringView type)
            {
                // Skips the type and subtype, then walks the parameters. From text/plain;
                // Charset="utf-8" it returns utf-8, because parameter names are lower-cased before
                // the comparison and quotes aren't part of the value.
                const char* p = type.Begin();
                const char* end = type.End();
                while (p < end && *p != ';')
                    ++p;
                // At the top of each round p stands on a ';', which the first step passes. Every
                // path through the body has to leave p on the next ';' or at the end for this to
                // hold.
                while (p < end)
                {
                    ++p; // past ';'
                    while (p < end && (*p == ' ' || *p == '\t'))
                        ++p;
                    const char* nameStart = p;
                    while (p < end && *p != '=' && *p != ';')
                        ++p;
                    core::String name(core::StringView(nameStart, p));
                    name = name.ToLowerAscii();
                    // A parameter without '=' has no value and is passed over. p is already on the
                    // next ';' or at the end, so the loop can simply go round again.
                    if (p >= end || *p == ';')
                        continue;
                    ++p; // past '='
                    const char* valueStart = p;
                    // A quoted value runs to its closing quote and may contain ';', an unquoted
                    // one stops at the first ';'. If the closing quote is missing, the value runs
                    // to the end of the text.
                    bool quoted = p < end && *p == '"';
                    if (quoted)
                    {
                        ++valueStart;
                        ++p;
                        while (p < end && *p != '"')
                            ++p;
                    }
                    else
                        while (p < end && *p != ';')
                            ++p;
                    core::StringView value(valueStart, p);
                    if (quoted && p < end)
                        ++p;
                    // Drops anything between a closing quote and the next ';' to restore the
                    // position the loop expects.
                    while (p < end && *p != ';')
                        ++p;
                    if (name.View() == core::StringView("charset"))
                    {
                        // Blanks before the next ';' would make the label unrecognisable, so they
                        // are trimmed. The first charset parameter wins, and later ones aren't
                        // looked at.
                        while (!value.IsEmpty() && (value.End()[-1] == ' ' || value.End()[-1] == '\t'))
                            value = core::StringView(value.Begin(), value.End() - 1);
                        return core::String(value);
                    }
                }
                return core::String();
            }

            // Turns the bytes of a finished read into the script value. ArrayBuffer and Bytes take
            // the array over; the other formats only read it. The type matters for Text and
            // DataURL, the label only for Text. It may throw, for example when a string would be
            // too long.
            javascript::Value PackageData(javascript::Runtime* runtime, core::Array<uint8_t>&& bytes, ReadFormat format,
                                          core::StringView type, core::StringView label)
            {
                switch (format)
                {
                case ReadFormat::ArrayBuffer:
                    return NewArrayBuffer(runtime, static_cast<core::Array<uint8_t>&&>(bytes));
                case ReadFormat::Bytes:
                    return NewUint8ArrayFromBytes(runtime, static_cast<core::Array<uint8_t>&&>(bytes));
                case ReadFormat::Text:
                {
                    // The order of preference is byte order mark, label, charset of the type, then
                    // UTF-8. An unknown label doesn't fail: with the label "bogus" and the type
                    // "text/plain;charset=utf-16le", the second lookup decides. The byte order
                    // mark is applied last, in DecodeWithBOM, and overrides the name chosen here.
                    encoding::Encoding found;
                    core::StringView name("utf-8");
                    if (!label.IsEmpty() && encoding::EncodingFromLabel(label, found))
                        name = encoding::EncodingName(found);
                    else
                    {
                        const core::String charset = CharsetOf(type);
                        if (!charset.IsEmpty() && encoding::EncodingFromLabel(charset.View(), found))
                            name = encoding::EncodingName(found);
                    }
                    return DecodeWithBOM(runtime, bytes, name);
                }
                case ReadFormat::BinaryString:
                {
                    // The string gets one unit per byte, so the byte count is its length. Checking
                    // first avoids allocating a huge array that couldn't become a string anyway.
                    if (bytes.Count() > javascript::MaxStringLength)
                        runtime->ThrowRangeError("Invalid string length");
                    core::Array<char16_t> units;
                    units.Resize(bytes.Count());
                    // Each byte becomes the code unit of the same value, without decoding: 0xE9
                    // gives U+00E9.
                    for (uint64_t i = 0; i < bytes.Count(); ++i)
                        units[i] = static_cast<char16_t>(bytes[i]);
                    return javascript::Value(javascript::PrimitiveString::New(units.Data(), units.Count()));
                }
                case ReadFormat::DataURL:
                {
                    // The bytes of "hi" with an empty type give
                    // "data:application/octet-stream;base64,aGk=". A type that is present goes in
                    // unchanged, parameters included.
                    const core::String encoded = core::Base64::Encode(bytes.Data(), bytes.Count());
                    const core::String url = core::FormatToString(
                        "data:{0};base64,{1}", type.IsEmpty() ? core::StringView("application/octet-stream") : type, encoded);
                    return StringValue(runtime, url.View());
                }
                }
                return javascript::Value();
            }

            // ---- Blob and File members

            void BlobGetSize(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(static_cast<double>(UnwrapBlob(*context)->data.size));
            }

            void BlobGetType(javascript::Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, UnwrapBlob(*context)->type.View());
            }

            void FileGetName(javascript::Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, UnwrapFile(*context)->name.View());
            }

            void FileGetLastModified(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(UnwrapFile(*context)->lastModified);
            }

            void FileGetWebkitRelativePath(javascript::Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, UnwrapFile(*context)->relativePath.View());
            }

            // NaN to 0, clamped to +-(2^53 - 1), rounded half to even.
            double ClampToLongLong(double x) noexcept
            {
                // NaN has to go first, since every comparison in the clamp below is false for it.
                if (std::isnan(x))
                    return 0;
                const double limit = 9007199254740991.0;
                // This also makes the infinities finite: slice(0, Infinity) gets 2^53 - 1 here and
                // is then cut to the blob's size.
                x = x < -limit ? -limit : (x > limit ? limit : x);
                // Uses the default rounding mode, so 2.5 gives 2 and 3.5 gives 4. The last line
                // turns a negative zero, such as the one from -0.2, into plain zero.
                const double rounded = std::nearbyint(x);
                return rounded == 0 ? 0.0 : rounded;
            }

            // Creates a plain Blob even when called on a File. For a size of 10, slice(-3) covers
            // bytes 7 to 10, slice(-20, 4) covers 0 to 4, and slice(5, 2) is empty. The arguments
            // are converted from left to right, and each conversion may run script.
            void BlobSlice(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                BlobObject* blob = UnwrapBlob(*context);
                const double size = static_cast<double>(blob->data.size);
                // An omitted start or end leaves the whole blob selected on that side; undefined
                // counts as omitted, while null converts to 0.
                double start = 0, end = size;
                if (!context->Argument(0)->IsUndefined())
                    start = ClampToLongLong(javascript::ToNumber(runtime, *context->Argument(0)));
                if (!context->Argument(1)->IsUndefined())
                    end = ClampToLongLong(javascript::ToNumber(runtime, *context->Argument(1)));
                core::String type;
                // Without a third argument the slice has an empty type; it doesn't take over the
                // type of its source.
                if (!context->Argument(2)->IsUndefined())
                    type = NormaliseBlobType(ToUtf8Text(runtime, *context->Argument(2)).View());
                // Negative positions count from the end and stop at 0, positive ones stop at the
                // size. Both results are thus in 0 to size, which makes the casts to uint64_t
                // below valid.
                const double relativeStart = start < 0 ? std::fmax(size + start, 0.0) : std::fmin(start, size);
                const double relativeEnd = end < 0 ? std::fmax(size + end, 0.0) : std::fmin(end, size);
                // An end before the start would give a negative length, and casting that to an
                // unsigned type is undefined, so it becomes 0 first.
                const double span = std::fmax(relativeEnd - relativeStart, 0.0);
                BlobData data = blob->data.Slice(static_cast<uint64_t>(relativeStart),
                                                 static_cast<uint64_t>(relativeStart) + static_cast<uint64_t>(span));
                *out = MakeBlobObject(runtime, static_cast<BlobData&&>(data), type.View());
            }

            // Failure leaves as a script exception, which BlobReadMethod turns into a rejection.
            // It is used for the two binary formats, so the empty type and label passed on have no
            // effect.
            javascript::Value ReadBlobAs(javascript::Runtime* runtime, BlobObject* blob, ReadFormat format)
            {
                core::Array<uint8_t> bytes;
                if (!ReadAllBytes(blob->data, bytes))
                    ThrowDOMException(runtime, "NotReadableError", NotReadableMessage);
                return PackageData(runtime, static_cast<core::Array<uint8_t>&&>(bytes), format, core::StringView(),
                                   core::StringView());
            }

            // text(), arrayBuffer() and bytes(): every failure becomes the rejection.
            template <ReadFormat Format>
            void BlobReadMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                // Created before the receiver is checked, because a wrong receiver too has to
                // reject the promise instead of throwing at the caller.
                javascript::PromiseCapability capability(runtime);
                *out = capability.promise;
                javascript::Value result;
                try
                {
                    BlobObject* blob = AsBlob(*context->thisValue);
                    if (blob == nullptr)
                    {
                        const javascript::Value error = NewTypeError(runtime, "Illegal invocation");
                        javascript::Call(runtime, capability.reject, javascript::Value(), &error, 1);
                        return;
                    }
                    // text() always decodes as UTF-8 and ignores the type's charset, unlike
                    // FileReader's readAsText. That is why it doesn't go through PackageData,
                    // where a UTF-16 byte order mark would change the encoding.
                    if (Format == ReadFormat::Text)
                    {
                        core::Array<uint8_t> bytes;
                        if (!ReadAllBytes(blob->data, bytes))
                        {
                            const javascript::Value error = NewDOMException(runtime, "NotReadableError", NotReadableMessage);
                            javascript::Call(runtime, capability.reject, javascript::Value(), &error, 1);
                            return;
                        }
                        // Leaves out a UTF-8 byte order mark: EF BB BF 41 reads as "A". The count
                        // is tested first, so shorter blobs are decoded whole.
                        const uint64_t skip =
                            bytes.Count() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
                        result = DecodeUtf8ToString(runtime, bytes.Data() + skip, bytes.Count() - skip);
                    }
                    else
                        result = ReadBlobAs(runtime, blob, Format);
                }
                catch (const javascript::ThrownValue& thrown)
                {
                    // Passes on the very value that was thrown, so the script sees the same error
                    // object in its rejection handler.
                    const javascript::Value reason = thrown.GetValue();
                    javascript::Call(runtime, capability.reject, javascript::Value(), &reason, 1);
                    return;
                }
                // Stands outside the try block on purpose: were resolve to throw, the handler
                // above would otherwise call reject on a promise whose resolve function had
                // already been used.
                javascript::Call(runtime, capability.resolve, javascript::Value(), &result, 1);
            }

            // stream() and textStream(): a ReadableStream of the window's streams module holding
            // a copy of the bytes as one chunk (the copy read here becomes the chunk).
            javascript::Value BlobStreamValue(javascript::CallContext* context)
            {
                // Unlike the promise methods, this one throws directly, both for a wrong receiver
                // and for unreadable data. All bytes are read at the call, so a failure shows
                // before a stream exists.
                javascript::Runtime* runtime = context->runtime;
                BlobObject* blob = AsBlob(*context->thisValue);
                if (blob == nullptr)
                    runtime->ThrowTypeError("Illegal invocation");
                core::Array<uint8_t> bytes;
                if (!ReadAllBytes(blob->data, bytes))
                    ThrowDOMException(runtime, "NotReadableError", NotReadableMessage);
                return MakeBodyStreamOfBytes(runtime, &CurrentWindowOrThrow(*context), static_cast<core::Array<uint8_t>&&>(bytes));
            }
            void BlobStream(javascript::Value* out, javascript::CallContext* context) { *out = BlobStreamValue(context); }
            void BlobTextStream(javascript::Value* out, javascript::CallContext* context)
            {
                // The byte stream is made first and then passed to the streams module's own
                // "textStream" function, which returns the value the script gets. Holding it in a
                // local keeps it alive during that call.
                const javascript::Value stream = BlobStreamValue(context);
                *out = CallStreamsFunction(context->runtime, &CurrentWindowOrThrow(*context), "textStream", &stream, 1);
            }

            // ---- FileList members

            void FileListGetLength(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(static_cast<double>(UnwrapFileList(*context)->items.Count()));
            }

            // Returns null past the end, where indexing the list gives undefined.
            void FileListItem(javascript::Value* out, javascript::CallContext* context)
            {
                FileListObject* list = UnwrapFileList(*context);
                if (context->count == 0)
                    ThrowArgumentCount(context->runtime, "item", "FileList", 1, 0);
                // The index wraps to 32 bits: -1 becomes 4294967295 and is out of range, while NaN
                // and 4294967296 both become 0 and give the first file. The conversion may run
                // script, so the count is read after it.
                const uint32_t index = static_cast<uint32_t>(
                    javascript::ToUint32(javascript::ToNumber(context->runtime, *context->Argument(0))));
                *out = index < list->items.Count() ? list->items[index] : javascript::Value::Null();
            }

            // ---- FileReader

            void FireProgressEvent(ScriptEngine& engine, FileReaderObject* reader, core::StringView type, double loaded,
                                   double total)
            {
                // Without a realm or a window there is nowhere to dispatch, and the event is
                // dropped silently. Callers don't learn of this, so they must not depend on a
                // handler having run.
                if (!reader->realm)
                    return;
                ScriptWindow* window = static_cast<ScriptWindow*>(reader->realm.As<javascript::Realm>()->HostData());
                if (window == nullptr)
                    return;
                const javascript::Value event = engine.MakeEventObject(*window, ProgressEventKind, type, false, false);
                EventObject* record = AsEventObject(event);
                if (record == nullptr)
                    return;
                // Fields are set before dispatch because handlers read them during the call. The
                // total is always known from the blob's size, which is why lengthComputable is
                // always true.
                record->record.isTrusted = true;
                record->record.lengthComputable = true;
                record->record.loaded = loaded;
                record->record.total = total;
                // Handlers run inside this call. They may abort the reader or start another read,
                // so after each event the caller checks readyState, and between steps the
                // generation too, before going on.
                engine.DispatchEvent(reader, record);
            }

            // A read is split into these steps, each run as its own task, so that script gets a
            // turn between the events. An empty blob goes from Start straight to Finish.
            enum class ReadStep : uint8_t
            {
                Start = 0,
                Progress = 1,
                Finish = 2,
            };

            // Declared ahead because the two functions call each other: running a step queues the
            // next one.
            void QueueReadStep(ScriptEngine& engine, FileReaderObject* reader, ReadStep step);

            void RunReadStep(ScriptEngine& engine, FileReaderObject* reader, int32_t generation, ReadStep step)
            {
                // Drops steps of a read that is over. If a read starts as generation 1, is aborted
                // (2) and another starts (3), the step queued under 1 returns here, although
                // readyState is 1 again. Testing the state alone would let it drive the new read
                // as well.
                if (reader->generation != generation || reader->readyState != 1)
                    return;
                const double size = static_cast<double>(reader->data.size);
                switch (step)
                {
                case ReadStep::Start:
                    FireProgressEvent(engine, reader, "loadstart", 0, size);
                    // The loadstart handler may have aborted or replaced this read. In the second
                    // case StartRead has queued a Start step of its own, and queueing here too
                    // would run the new read twice.
                    if (reader->generation == generation && reader->readyState == 1)
                        QueueReadStep(engine, reader, size == 0 ? ReadStep::Finish : ReadStep::Progress);
                    return;
                case ReadStep::Progress:
                    // There is a single progress event, and it reports the full size; the bytes
                    // themselves are read in the Finish step.
                    FireProgressEvent(engine, reader, "progress", size, size);
                    if (reader->generation == generation && reader->readyState == 1)
                        QueueReadStep(engine, reader, ReadStep::Finish);
                    return;
                case ReadStep::Finish:
                {
                    javascript::Runtime* runtime = reader->GetRuntime();
                    core::Array<uint8_t> bytes;
                    // The whole blob is read in one go, here and not in StartRead, so a file that
                    // can't be read shows up as an error event rather than as an exception from
                    // the readAs call.
                    const bool read = ReadAllBytes(reader->data, bytes);
                    // Set before the events, so that handlers see the reader as done and may start
                    // the next read from within "load" or "error".
                    reader->readyState = 2;
                    if (read)
                        reader->result = PackageData(runtime, static_cast<core::Array<uint8_t>&&>(bytes), reader->format,
                                                     reader->type.View(), reader->label.View());
                    else
                        reader->error = NewDOMException(runtime, "NotReadableError", NotReadableMessage);
                    // A failed read reports 0 of size loaded. Both numbers are locals, so a
                    // handler that starts a new read doesn't change what loadend reports.
                    const double loaded = read ? size : 0;
                    FireProgressEvent(engine, reader, read ? "load" : "error", loaded, size);
                    // If the load or error handler started another read, readyState is 1 again and
                    // the loadend of the old read is left out; the new read will send its own.
                    if (reader->readyState != 1)
                        FireProgressEvent(engine, reader, "loadend", loaded, size);
                    // The data is released only if no new read has begun. Otherwise the field
                    // already holds the new read's bytes, and clearing it would make that read
                    // come out empty.
                    if (reader->readyState != 1)
                        reader->data = BlobData();
                    return;
                }
                }
            }

            // Queues one step for the reader's window. The generation is captured now and compared
            // when the task runs.
            void QueueReadStep(ScriptEngine& engine, FileReaderObject* reader, ReadStep step)
            {
                if (!reader->realm)
                    return;
                ScriptWindow* window = static_cast<ScriptWindow*>(reader->realm.As<javascript::Realm>()->HostData());
                if (window == nullptr)
                    return;
                // The task captures this Value, which keeps the reader alive until the step has
                // run, even if the script kept no reference to it, as with a reader that exists
                // only for its onload handler.
                javascript::Value held = javascript::Value::FromCell(reader);
                const int32_t generation = reader->generation;
                ScriptEngine* enginePointer = &engine;
                engine.QueueSettlingTask(window, [enginePointer, held, generation, step]() {
                    RunReadStep(*enginePointer, static_cast<FileReaderObject*>(held.AsCell()), generation, step);
                });
            }

            // Common start of the four readAs methods. All checks and conversions come before the
            // first change to the reader, so a call that throws leaves a running or finished read
            // as it was.
            void StartRead(javascript::CallContext* context, ReadFormat format, core::StringView operation)
            {
                javascript::Runtime* runtime = context->runtime;
                FileReaderObject* reader = UnwrapFileReader(*context);
                if (context->count == 0)
                    ThrowArgumentCount(runtime, operation, "FileReader", 1, 0);
                BlobObject* blob = AsBlob(*context->Argument(0));
                if (blob == nullptr)
                    runtime->ThrowTypeError(
                        core::FormatToString("Failed to execute '{0}' on 'FileReader': parameter 1 is not of type 'Blob'.",
                                             operation)
                            .View());
                // Converted before the busy test, because the label's toString is script and could
                // start a read on this same reader. The test below then catches it. For the other
                // formats a second argument is ignored and not converted.
                core::String label;
                if (format == ReadFormat::Text && !context->Argument(1)->IsUndefined())
                    label = ToUtf8Text(runtime, *context->Argument(1));
                if (reader->readyState == 1)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString(
                                          "Failed to execute '{0}' on 'FileReader': The object is already busy reading Blobs.",
                                          operation)
                                          .View());
                reader->readyState = 1;
                // Clears what the previous read left, so during a read both result and error are
                // null.
                reader->result = javascript::Value::Null();
                reader->error = javascript::Value::Null();
                // Makes any step still queued from before invalid; it has to happen before
                // QueueReadStep captures the number.
                reader->generation += 1;
                reader->format = format;
                // The reader takes its own copy of the data and type, so it needs nothing from the
                // Blob object after this call.
                reader->data = BlobData(blob->data);
                reader->type = blob->type;
                reader->label = static_cast<core::String&&>(label);
                // Even loadstart is fired from a task. Handlers that a script sets right after
                // calling a readAs method therefore still receive it.
                QueueReadStep(EngineOfRuntime(runtime), reader, ReadStep::Start);
            }

            void FileReaderReadAsArrayBuffer(javascript::Value*, javascript::CallContext* context)
            {
                StartRead(context, ReadFormat::ArrayBuffer, "readAsArrayBuffer");
            }

            void FileReaderReadAsBinaryString(javascript::Value*, javascript::CallContext* context)
            {
                StartRead(context, ReadFormat::BinaryString, "readAsBinaryString");
            }

            void FileReaderReadAsText(javascript::Value*, javascript::CallContext* context)
            {
                StartRead(context, ReadFormat::Text, "readAsText");
            }

            void FileReaderReadAsDataURL(javascript::Value*, javascript::CallContext* context)
            {
                StartRead(context, ReadFormat::DataURL, "readAsDataURL");
            }

            // Ends a running read and fires abort and loadend synchronously, before the call
            // returns, unlike the events of a normal read, which come from tasks.
            void FileReaderAbort(javascript::Value*, javascript::CallContext* context)
            {
                FileReaderObject* reader = UnwrapFileReader(*context);
                // With no read running, only the result is dropped: no events, no change of state,
                // and error keeps its value.
                if (reader->readyState != 1)
                {
                    reader->result = javascript::Value::Null();
                    return;
                }
                // Taken now because the data is emptied below, while both events still report the
                // size as their total.
                const double size = static_cast<double>(reader->data.size);
                reader->readyState = 2;
                reader->result = javascript::Value::Null();
                // The step already waiting in the queue belongs to the old number and will do
                // nothing.
                reader->generation += 1;
                reader->data = BlobData();
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                FireProgressEvent(engine, reader, "abort", 0, size);
                // An abort handler that starts a new read puts readyState back to 1, and then
                // loadend is left out, as in the Finish step.
                if (reader->readyState != 1)
                    FireProgressEvent(engine, reader, "loadend", 0, size);
            }

            void FileReaderGetReadyState(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(UnwrapFileReader(*context)->readyState);
            }

            void FileReaderGetResult(javascript::Value* out, javascript::CallContext* context)
            {
                *out = UnwrapFileReader(*context)->result;
            }

            void FileReaderGetError(javascript::Value* out, javascript::CallContext* context)
            {
                *out = UnwrapFileReader(*context)->error;
            }

            // The accessor's data pointer isn't an address: it carries the slot number, 0 to 5,
            // that DefineFileInterfaces stored in it.
            uint32_t HandlerIndex(const javascript::CallContext& context) noexcept
            {
                return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context.data));
            }

            void FileReaderGetHandler(javascript::Value* out, javascript::CallContext* context)
            {
                *out = UnwrapFileReader(*context)->handlers[HandlerIndex(*context)];
            }

            // Objects are stored whether or not they can be called; anything else becomes null.
            // After reader.onload = 5 the property reads null.
            void FileReaderSetHandler(javascript::Value*, javascript::CallContext* context)
            {
                FileReaderObject* reader = UnwrapFileReader(*context);
                const javascript::Value& value = *context->Argument(0);
                reader->handlers[HandlerIndex(*context)] = value.IsObject() ? value : javascript::Value::Null();
            }

            // ---- blob URLs

            core::String CurrentOriginText(const javascript::CallContext& context)
            {
                // A worker has no page and keeps its origin in workerState. When no origin is
                // available, both branches fall back to the text "null", the serialised form of an
                // opaque origin.
                ScriptWindow& window = CurrentWindowOrThrow(context);
                if (window.IsWorker())
                    return window.workerState != nullptr && !window.workerState->origin.IsEmpty()
                               ? core::String(window.workerState->origin)
                               : core::String("null");
                return window.page != nullptr ? window.page->SerializedOrigin() : core::String("null");
            }

            // Accepts a Blob, a File or a media source. Each call makes a new URL, even for the
            // same object, and the entry it registers is the one revokeObjectURL later looks up by
            // its full text.
            void URLCreateObjectURL(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                if (context->count == 0)
                    ThrowArgumentCount(runtime, "createObjectURL", "URL", 1, 0);
                const javascript::Value& object = *context->Argument(0);
                BlobObject* blob = AsBlob(object);
                bool mediaSource = false;
                // Tried only for objects that aren't Blobs. The cell kind is checked before the
                // cast, as in AsBlob.
                if (blob == nullptr && object.IsObject() && object.AsCell()->GetCellKind() == javascript::CellKind::Object)
                    if (EventTargetObject* target = AsEventTargetObject(static_cast<javascript::Object*>(object.AsCell())))
                        mediaSource = target->targetKind == MediaSourceTargetKind;
                if (blob == nullptr && !mediaSource)
                    runtime->ThrowTypeError("Failed to execute 'createObjectURL' on 'URL': Overload resolution failed.");
                const core::String id = MakeRandomUUID();
                const core::String origin = CurrentOriginText(*context);
                // The form is "blob:", the origin, "/" and the UUID, so a URL made under an opaque
                // origin starts with "blob:null/".
                const core::String url = core::FormatToString("blob:{0}/{1}", origin, id);
                ScriptWindow* window = CurrentWindowOf(runtime);
                if (window == nullptr)
                    runtime->ThrowTypeError("The document of the window is gone");
                ScriptEngine& engine = EngineOfRuntime(runtime);
                // For a Blob, its data and type are registered beside the object. A media source
                // has neither and is registered with empty ones, leaving the object itself as the
                // only useful part of the entry.
                engine.RegisterBlobURL(url.View(), object, window, blob != nullptr ? blob->data : BlobData(),
                                       blob != nullptr ? blob->type.View() : core::StringView());
                *out = StringValue(runtime, url.View());
            }

            // Apart from a missing argument or a failed string conversion, nothing here is an
            // error: a URL that can't be revoked is ignored, and the result is undefined either
            // way.
            void URLRevokeObjectURL(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                *out = javascript::Value();
                if (context->count == 0)
                    ThrowArgumentCount(runtime, "revokeObjectURL", "URL", 1, 0);
                const core::String text = ToUtf8Text(runtime, *context->Argument(0));
                URL parsed;
                // Parsed without a base URL, so relative text fails. Comparing the parsed scheme
                // rather than the raw text lets "BLOB:..." through, since URL parsing lower-cases
                // the scheme.
                if (!URL::Parse(text.View(), nullptr, &parsed) || parsed.scheme.View() != core::StringView("blob"))
                    return;
                // The fragment stays part of the key here: revoking "blob:...#x" leaves "blob:..." alone.
                const core::String key = parsed.Serialize();
                // The key contains '#' only if the URL had a fragment, and such a key isn't one
                // that createObjectURL made.
                for (const char c : key.View())
                    if (c == '#')
                        return;
                // Only the origin that made the URL revokes it (an opaque one only itself, though
                // every opaque origin's URLs begin "blob:null/").
                ScriptEngine* engine = ScriptEngineOf(*context);
                // The lookup is made for the current window and has to succeed before anything is
                // removed. Calling RevokeBlobURL with the key alone would skip that question of
                // who is asking.
                if (engine != nullptr && engine->LookUpBlobURL(key.View(), CurrentWindowOf(runtime)))
                    engine->RevokeBlobURL(key.View());
            }

            // ---- the input element's files

            NodeWrapper* AsNodeWrapper(const javascript::Value& value) noexcept
            {
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                    return nullptr;
                auto* object = static_cast<javascript::Object*>(value.AsCell());
                return IsNodeWrapperObject(object) ? static_cast<NodeWrapper*>(object) : nullptr;
            }

            // The node has to be an element before the cast, and then an HTML input; other nodes
            // get the same "Illegal invocation" as a wrong receiver.
            dom::Element* UnwrapInput(const javascript::CallContext& context)
            {
                dom::Node* node = UnwrapNode(context);
                if (!dom::IsElement(node) || !static_cast<dom::Element*>(node)->IsHTML("input"))
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<dom::Element*>(node);
            }

            // Version of the element's file selection, 0 while it has no rare data. The cache in
            // GetInputFiles relies on this number changing whenever the selection does.
            uint64_t FilesVersion(const dom::Element* element) noexcept
            {
                return element->rareData ? element->rareData->filesVersion : 0;
            }

            // The property exists on every input but is null unless the type is currently "file",
            // so changing the type changes the answer without touching the selection.
            void InputGetFiles(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapInput(*context);
                if (element->InputType() != core::StringView("file"))
                {
                    *out = javascript::Value::Null();
                    return;
                }
                *out = GetInputFiles(context->runtime, EngineOfRuntime(context->runtime), element);
            }

            // Null and undefined are ignored without an error, any other value that isn't a
            // FileList throws, and only then is the input's type looked at. A bad value therefore
            // throws even on a text input, while a valid list assigned to one does nothing.
            void InputSetFiles(javascript::Value*, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapInput(*context);
                const javascript::Value& value = *context->Argument(0);
                if (value.IsNullish())
                    return;
                FileListObject* list = AsFileList(value);
                if (list == nullptr)
                    context->runtime->ThrowTypeError(
                        "Failed to set the 'files' property on 'HTMLInputElement': Failed to convert value to 'FileList'.");
                if (element->InputType() != core::StringView("file"))
                    return;
                // The selection is stored as PickedFile records rather than as script objects, so
                // every entry is translated here. Entries that aren't Blobs are left out.
                core::Array<forms::PickedFile> picks;
                for (const javascript::Value& item : list->items)
                    if (BlobObject* blob = AsBlob(item))
                    {
                        forms::PickedFile pick;
                        pick.name = blob->name;
                        pick.contentType = blob->type;
                        pick.lastModified = blob->lastModified;
                        // Only a File has a real time; a plain Blob's lastModified is just the
                        // default 0 and is marked as absent.
                        pick.hasLastModified = blob->isFile;
                        pick.parts = BlobData(blob->data);
                        pick.relativePath = blob->relativePath;
                        picks.PushBack(static_cast<forms::PickedFile&&>(pick));
                    }
                forms::SetSelectedFiles(element, static_cast<core::Array<forms::PickedFile>&&>(picks));
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                const javascript::Value wrapperValue = engine.GetWrapper(element);
                if (NodeWrapper* wrapper = AsNodeWrapper(wrapperValue))
                {
                    // Caches the assigned list itself, so reading files back gives the same object
                    // instead of a rebuilt copy. This has to follow SetSelectedFiles: the version
                    // stored with it must be the one after the change, or the next read would take
                    // the cache for stale. The FileCount slot holds that version, not a number of
                    // files.
                    wrapper->SetCachedSlot(CachedSlotKind::Files, value);
                    wrapper->SetCachedSlot(CachedSlotKind::FileCount,
                                           javascript::Value::Number(static_cast<double>(FilesVersion(element))));
                }
                engine.MarkWindowDirty(element);
            }

            // The null setter makes the property read-only for scripts.
            void DefineGetter(javascript::Runtime* runtime, javascript::Object* prototype, const char* name,
                              javascript::NativeCallback getter)
            {
                runtime->DefineNativeAccessor(prototype, name, getter, nullptr, AccessorAttributes, nullptr);
            }

            // Enumerable, but neither writable nor configurable, so scripts can't change or delete
            // the constant.
            void DefineConstant(javascript::Object* target, const char* name, double value)
            {
                target->DefineDataProperty(name, javascript::Value::Number(value), javascript::PropertyAttribute::Enumerable);
            }
        }
    }


    // One character outside printable ASCII empties the whole type instead of being dropped:
    // "Text/Plain" gives "text/plain", while the same text with a line feed at the end gives "".
    // Nothing else is checked, so "abc" passes although it isn't a MIME type. Running it twice
    // changes nothing.
    core::String NormaliseBlobType(core::StringView type)
    {
        using namespace file_impl;
        for (const char c : type)
        {
            const uint8_t b = static_cast<uint8_t>(c);
            if (b < 0x20 || b > 0x7E)
                return core::String();
        }
        return core::String(type).ToLowerAscii();
    }

    // Rounded down to whole milliseconds, 1234.9 to 1234, because a File's lastModified is an
    // integer.
    double NowInMilliseconds()
    {
        using namespace file_impl;
        return std::floor(javascript::CurrentTime());
    }

    // Makes a random UUID of version 4 as 36 lower-case characters.
    core::String MakeRandomUUID()
    {
        using namespace file_impl;
        uint8_t bytes[16];
        core::RandomBytes(bytes, sizeof bytes);
        // Six bits are fixed and the other 122 stay random. The high half of byte 6 becomes 4, so
        // 0xAB turns into 0x4B. The top two bits of byte 8 become 10, so 0xFF turns into 0xBF and
        // that digit is 8, 9, a or b.
        bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
        bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
        static const char digits[] = "0123456789abcdef";
        char text[36];
        int at = 0;
        for (int i = 0; i < 16; ++i)
        {
            // Hyphens before bytes 4, 6, 8 and 10 give the groups 8-4-4-4-12. With 32 digits, the
            // four of them fill the 36 characters of text exactly, with no terminator.
            if (i == 4 || i == 6 || i == 8 || i == 10)
                text[at++] = '-';
            text[at++] = digits[bytes[i] >> 4];
            text[at++] = digits[bytes[i] & 15];
        }
        return core::String(core::StringView(text, text + 36));
    }

    bool IsBlobValue(const javascript::Value& value) noexcept
    {
        using namespace file_impl;
        return AsBlob(value) != nullptr;
    }

    // Lets other engine code look at a Blob without copying it. The view holds a pointer and
    // string views into the object, so it may be used only while the caller keeps the value alive.
    // For anything but a Blob or File the view comes back as default-constructed.
    BlobView ViewBlob(const javascript::Value& value) noexcept
    {
        using namespace file_impl;
        BlobView view;
        if (BlobObject* blob = AsBlob(value))
        {
            view.data = &blob->data;
            view.type = blob->type.View();
            view.isFile = blob->isFile;
            view.name = blob->name.View();
            view.lastModified = blob->lastModified;
        }
        return view;
    }

    bool IsFileListValue(const javascript::Value& value) noexcept
    {
        using namespace file_impl;
        return AsFileList(value) != nullptr;
    }

    // The four Make functions from here on are the way in for engine code. They normalise the type
    // themselves, so callers may pass it as received, and they take the bytes or data over from
    // the caller. The object gets the prototype of the current window.
    javascript::Value MakeBlobFromBytes(javascript::Runtime* runtime, ScriptEngine&, core::Array<uint8_t>&& bytes,
                                        core::StringView type)
    {
        using namespace file_impl;
        const core::String normalised = NormaliseBlobType(type);
        return MakeBlobObject(runtime, BlobData::FromBytes(static_cast<core::Array<uint8_t>&&>(bytes)), normalised.View());
    }

    javascript::Value MakeBlobFromData(javascript::Runtime* runtime, ScriptEngine&, BlobData&& data, core::StringView type)
    {
        using namespace file_impl;
        const core::String normalised = NormaliseBlobType(type);
        return MakeBlobObject(runtime, static_cast<BlobData&&>(data), normalised.View());
    }

    javascript::Value MakeFileFromBytes(javascript::Runtime* runtime, ScriptEngine&, core::Array<uint8_t>&& bytes,
                                        core::StringView type, core::StringView name, double lastModified)
    {
        using namespace file_impl;
        const core::String normalised = NormaliseBlobType(type);
        return MakeFileObject(runtime, BlobData::FromBytes(static_cast<core::Array<uint8_t>&&>(bytes)), normalised.View(),
                              name, lastModified);
    }

    javascript::Value MakeFileFromData(javascript::Runtime* runtime, ScriptEngine&, BlobData&& data,
                                       core::StringView type, core::StringView name, double lastModified)
    {
        using namespace file_impl;
        const core::String normalised = NormaliseBlobType(type);
        return MakeFileObject(runtime, static_cast<BlobData&&>(data), normalised.View(), name, lastModified);
    }

    // The items are taken over as they are, without a check that they are Files.
    javascript::Value MakeFileList(javascript::Runtime* runtime, ScriptEngine&, core::Array<javascript::Value>&& items)
    {
        using namespace file_impl;
        FileListObject* list =
            runtime->GetHeap().NewCell<FileListObject>(runtime, WindowPrototype(runtime, FileListInterface));
        // Gives the new list an owner before its items are moved in.
        javascript::Value held = javascript::Value::FromCell(list);
        list->items = static_cast<core::Array<javascript::Value>&&>(items);
        return held;
    }

    // Makes a new object with the same contents for a Blob, File or FileList. For any other value
    // it returns false and leaves out alone, so the caller can try something else.
    bool CloneFileObject(javascript::Runtime* runtime, ScriptEngine& engine, const javascript::Value& object,
                         javascript::Value& out)
    {
        using namespace file_impl;
        if (BlobObject* blob = AsBlob(object))
        {
            out = blob->isFile ? MakeFileObject(runtime, BlobData(blob->data), blob->type.View(), blob->name.View(),
                                                blob->lastModified)
                               : MakeBlobObject(runtime, BlobData(blob->data), blob->type.View());
            return true;
        }
        if (FileListObject* list = AsFileList(object))
        {
            core::Array<javascript::Value> copies;
            for (const javascript::Value& item : list->items)
            {
                javascript::Value copy;
                // An entry that can't be cloned becomes undefined instead of being left out, so
                // the copy has the same length and every file keeps its index.
                if (!CloneFileObject(runtime, engine, item, copy))
                    copy = javascript::Value();
                copies.PushBack(copy);
            }
            out = MakeFileList(runtime, engine, static_cast<core::Array<javascript::Value>&&>(copies));
            return true;
        }
        return false;
    }

    // Returns the same FileList for as long as the selection is unchanged, so that input.files ===
    // input.files holds. The list and the version it was built from are cached on the element's
    // wrapper. Without a wrapper, a new list is built on each call.
    javascript::Value GetInputFiles(javascript::Runtime* runtime, ScriptEngine& engine, dom::Element* element)
    {
        using namespace file_impl;
        const javascript::Value wrapperValue = engine.GetWrapper(element);
        NodeWrapper* wrapper = AsNodeWrapper(wrapperValue);
        const double version = static_cast<double>(FilesVersion(element));
        if (wrapper != nullptr)
        {
            const javascript::Value& cached = wrapper->CachedSlot(CachedSlotKind::Files);
            const javascript::Value& cachedVersion = wrapper->CachedSlot(CachedSlotKind::FileCount);
            // The tests for an object and a number cover slots that have not been filled yet.
            // Versions are compared only for equality, so any change of the number causes a
            // rebuild.
            if (cached.IsObject() && cachedVersion.IsNumber() && cachedVersion.AsNumber() == version)
                return cached;
        }
        core::Array<javascript::Value> files;
        for (const forms::PickedFile& pick : forms::SelectedFiles(element))
        {
            // The content type comes from the forms code, so it is normalised here before it
            // becomes a File's type.
            const core::String type = NormaliseBlobType(pick.contentType.View());
            javascript::Value file =
                MakeFileObject(runtime, BlobData(pick.parts), type.View(), pick.name.View(), pick.lastModified);
            // A file of a folder pick keeps its path below the folder.
            if (BlobObject* made = AsBlob(file))
                made->relativePath = pick.relativePath;
            files.PushBack(file);
        }
        const javascript::Value list = MakeFileList(runtime, engine, static_cast<core::Array<javascript::Value>&&>(files));
        if (wrapper != nullptr)
        {
            // Both slots are written together and only after the list is complete. A failure on
            // the way leaves the old pair, whose version no longer matches, and the next call
            // tries again.
            wrapper->SetCachedSlot(CachedSlotKind::Files, list);
            wrapper->SetCachedSlot(CachedSlotKind::FileCount, javascript::Value::Number(version));
        }
        return list;
    }

    javascript::Value GetInputFile(javascript::Runtime* runtime, ScriptEngine& engine, dom::Element* element,
                                   uint64_t index)
    {
        using namespace file_impl;
        FileListObject* list = AsFileList(GetInputFiles(runtime, engine, element));
        // An index past the end gives undefined.
        return list != nullptr && index < list->items.Count() ? list->items[index] : javascript::Value();
    }

    // The parts are converted first, the options second, and only then are bytes copied, so an
    // error in the options costs no copying. Script run while the options are read can still
    // change the buffers among the parts.
    void ConstructBlob(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace file_impl;
        javascript::Runtime* runtime = context->runtime;
        // newTarget is null when Blob is called as a plain function.
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'Blob': Please use the 'new' operator.");
        core::Array<javascript::Value> parts;
        // A missing or undefined first argument gives an empty Blob, but null goes to
        // ConvertBlobParts and throws.
        if (!context->Argument(0)->IsUndefined())
            parts = ConvertBlobParts(runtime, *context->Argument(0), "Blob");
        const PropertyBag bag = ConvertBlobPropertyBag(runtime, *context->Argument(1), false, "Blob");
        BlobData data = ProcessBlobParts(runtime, parts, bag.nativeEndings);
        // Takes the prototype from the constructor that new was applied to, so instances of a
        // script class that extends Blob get that class's methods. The window's own Blob prototype
        // is the fallback.
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, WindowPrototype(runtime, BlobInterface));
        const core::String type = NormaliseBlobType(bag.type.View());
        *out = javascript::Value::FromCell(
            NewBlobObject(runtime, prototype.As<javascript::Object>(), static_cast<BlobData&&>(data), type.View()));
    }

    // Works like ConstructBlob, with the name converted between the parts and the options. Both
    // leading arguments are required, and an explicit undefined for the parts still fails, since
    // it isn't iterable.
    void ConstructFile(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace file_impl;
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'File': Please use the 'new' operator.");
        if (context->count < 2)
            ThrowArgumentCount(runtime, "File", "File", 2, context->count);
        const core::Array<javascript::Value> parts = ConvertBlobParts(runtime, *context->Argument(0), "File");
        const core::String name = ToUtf8Text(runtime, *context->Argument(1));
        const PropertyBag bag = ConvertBlobPropertyBag(runtime, *context->Argument(2), true, "File");
        BlobData data = ProcessBlobParts(runtime, parts, bag.nativeEndings);
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, WindowPrototype(runtime, FileInterface));
        const core::String type = NormaliseBlobType(bag.type.View());
        BlobObject* file =
            NewBlobObject(runtime, prototype.As<javascript::Object>(), static_cast<BlobData&&>(data), type.View());
        *out = javascript::Value::FromCell(file);
        file->isFile = true;
        file->name = name;
        // An explicit lastModified is kept even if it is 0. The clock is read only when the option
        // is missing.
        file->lastModified = bag.lastModifiedPresent ? bag.lastModified : NowInMilliseconds();
    }

    // The reader remembers the current realm, and later finds through it the window its tasks are
    // queued for and its events are made in.
    void ConstructFileReader(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace file_impl;
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'FileReader': Please use the 'new' operator.");
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, WindowPrototype(runtime, FileReaderInterface));
        *out = javascript::Value::FromCell(runtime->GetHeap().NewCell<FileReaderObject>(
            runtime, prototype.As<javascript::Object>(), runtime->CurrentRealm()));
    }

    // Installs all members on prototypes that the window already has. An interface for which
    // InterfacePrototype returns null is skipped, and the others are still set up.
    void DefineFileInterfaces(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace file_impl;
        if (javascript::Object* blob = InterfacePrototype(window, BlobInterface))
        {
            DefineGetter(runtime, blob, "size", &BlobGetSize);
            DefineGetter(runtime, blob, "type", &BlobGetType);
            DefineMethod(runtime, blob, "slice", &BlobSlice, 0);
            DefineMethod(runtime, blob, "text", &BlobReadMethod<ReadFormat::Text>, 0);
            DefineMethod(runtime, blob, "arrayBuffer", &BlobReadMethod<ReadFormat::ArrayBuffer>, 0);
            DefineMethod(runtime, blob, "bytes", &BlobReadMethod<ReadFormat::Bytes>, 0);
            DefineMethod(runtime, blob, "stream", &BlobStream, 0);
            DefineMethod(runtime, blob, "textStream", &BlobTextStream, 0);
        }
        if (javascript::Object* file = InterfacePrototype(window, FileInterface))
        {
            DefineGetter(runtime, file, "name", &FileGetName);
            DefineGetter(runtime, file, "lastModified", &FileGetLastModified);
            DefineGetter(runtime, file, "webkitRelativePath", &FileGetWebkitRelativePath);
        }
        if (javascript::Object* list = InterfacePrototype(window, FileListInterface))
        {
            DefineGetter(runtime, list, "length", &FileListGetLength);
            DefineMethod(runtime, list, "item", &FileListItem, 1);
            // The iterator is the realm's own Array.prototype.values function, which works on
            // anything with a length and indices. It is writable and configurable but not
            // enumerable, like the built-in one on arrays.
            javascript::PropertyDescriptor values = javascript::PropertyDescriptor::Data(
                javascript::Value::FromCell(runtime->CurrentRealm()->Intrinsic(javascript::IntrinsicSlot::ArrayPrototypeValues)),
                javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Configurable);
            list->DefineOwnProperty(runtime->GetWellKnownNames()[javascript::WellKnown::SymbolIterator], values);
        }
        if (javascript::Object* reader = InterfacePrototype(window, FileReaderInterface))
        {
            DefineMethod(runtime, reader, "readAsArrayBuffer", &FileReaderReadAsArrayBuffer, 1);
            DefineMethod(runtime, reader, "readAsBinaryString", &FileReaderReadAsBinaryString, 1);
            DefineMethod(runtime, reader, "readAsText", &FileReaderReadAsText, 1);
            DefineMethod(runtime, reader, "readAsDataURL", &FileReaderReadAsDataURL, 1);
            DefineMethod(runtime, reader, "abort", &FileReaderAbort, 0);
            DefineGetter(runtime, reader, "readyState", &FileReaderGetReadyState);
            DefineGetter(runtime, reader, "result", &FileReaderGetResult);
            DefineGetter(runtime, reader, "error", &FileReaderGetError);
            // One getter and one setter serve all six handler properties; the loop index travels
            // in the data pointer and HandlerIndex turns it back into a slot.
            for (uintptr_t i = 0; i < 6; ++i)
                runtime->DefineNativeAccessor(reader, HandlerNames[i], &FileReaderGetHandler, &FileReaderSetHandler,
                                              AccessorAttributes, reinterpret_cast<void*>(i));
            // The position in this array is the constant's value, 0, 1 and 2, and has to match the
            // numbers the code stores in readyState.
            const char* const names[3] = {"EMPTY", "LOADING", "DONE"};
            for (int i = 0; i < 3; ++i)
                DefineConstant(reader, names[i], i);
            // The constants go on the constructor too, so both FileReader.DONE and reader.DONE
            // work. It is found through the prototype's "constructor" property, which therefore
            // has to be defined before this runs.
            javascript::Value constructor;
            reader->GetByName(constructor, "constructor");
            if (constructor.IsObject())
                for (int i = 0; i < 3; ++i)
                    DefineConstant(static_cast<javascript::Object*>(constructor.AsCell()), names[i], i);
        }
        // These two are static, so they go on the URL constructor and not on its prototype; URL
        // instances don't have them.
        if (javascript::Object* url = InterfacePrototype(window, URLInterface))
        {
            javascript::Value constructor;
            url->GetByName(constructor, "constructor");
            if (constructor.IsObject())
            {
                auto* target = static_cast<javascript::Object*>(constructor.AsCell());
                DefineMethod(runtime, target, "createObjectURL", &URLCreateObjectURL, 1);
                DefineMethod(runtime, target, "revokeObjectURL", &URLRevokeObjectURL, 1);
            }
        }
        // Defined here rather than with the other input members because its getter and setter work
        // on the FileList class of this code.
        if (javascript::Object* input = InterfacePrototype(window, HTMLInputElementInterface))
            runtime->DefineNativeAccessor(input, "files", &InputGetFiles, &InputSetFiles, AccessorAttributes, nullptr);
    }
}
