/*
 * Implements the script-visible DataTransfer, DataTransferItemList and DataTransferItem objects
 * over one shared item array. The array lives in the DataTransfer object; the list object holds no
 * items and reaches them through its owner, so changes made through either object show up in the
 * other. String items are looked up by lowercased type, while file items are recognised by their
 * stored file value. The arrays returned by "types" and "files" are built on first read and
 * cached, so code that changes the items must also reset the affected cache. Removal marks an item
 * as detached, because script may still hold it afterwards. DefineDataTransfer installs the
 * members on a window's prototypes, and ConstructDataTransfer creates an empty object that
 * inherits from them.
 */
#include "browser/scripting/files/DataTransferBindings.h"

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/files/FileBindings.h"
#include "browser/scripting/bindings/IndexedHostObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/window/NavigatorBindings.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/dom/Node.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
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
    namespace data_transfer
    {
    namespace
    {
        // These ids select the prototype both when members are installed and when an object is
        // created. The two uses must agree, or a new object would inherit from a prototype without
        // its members.
        constexpr uint32_t DataTransferInterface = 294;
        constexpr uint32_t DataTransferItemListInterface = 295;
        constexpr uint32_t DataTransferItemInterface = 296;
        constexpr uint8_t AccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
        // The address of each tag identifies a class, not its value, which is 0 in all three. They
        // must therefore stay separate variables; sharing one would let an item pass the receiver
        // check of a list.
        const uint8_t DataTransferClassTag = 0;
        const uint8_t ItemListClassTag = 0;
        const uint8_t ItemClassTag = 0;

        // One entry of a transfer, either text or a file. It keeps no pointer back to the transfer
        // and knows only through the attached flag whether it is still in the list.
        class DataTransferItemObject final : public javascript::Object
        {
        public:
            DataTransferItemObject(javascript::Runtime* runtime, javascript::Object* prototype)
                : javascript::Object(runtime, prototype)
            {
                SetKind(javascript::ObjectKind::Host);
                // The tag lets ReceiverWithTag recognise this class before the pointer is cast.
                // The const_cast only fits the parameter type; the tag is compared by address.
                SetExtension(const_cast<uint8_t*>(&ItemClassTag));
            }

            void Trace(javascript::Visitor& visitor) override
            {
                // The base class visits its own cells first. The file value is visited only when
                // it is an object, since string items leave it undefined and there is no cell to
                // report.
                javascript::Object::Trace(visitor);
                if (file.IsObject())
                    visitor.VisitCell(file.AsCell());
            }

            void Clear() noexcept override
            {
                javascript::Object::Clear();
                file = javascript::Value();
            }

            core::StringView ClassName() override { return "DataTransferItem"; }
            // The file value doubles as the kind flag: undefined means a string item. An item
            // created with empty text is still a string item.
            bool IsFile() const noexcept { return !file.IsUndefined(); }

            core::String type;
            // Text of a string item. File items leave it empty and carry their content in the file
            // value.
            core::String data;
            javascript::Value file;
            // Starts true and becomes false in RemoveDataTransferItem; nothing here sets it back.
            // The item getters and methods test it, so a removed item answers as empty even though
            // its type, data and file are still stored.
            bool attached = true;
        };

        // Owns the item array and the cached objects derived from it. The list object points back
        // here as its owner, so the two refer to each other, and both references must be visible
        // to the collector through Trace.
        class DataTransferObject final : public javascript::Object
        {
        public:
            DataTransferObject(javascript::Runtime* runtime, javascript::Object* prototype)
                : javascript::Object(runtime, prototype)
            {
                SetKind(javascript::ObjectKind::Host);
                SetExtension(const_cast<uint8_t*>(&DataTransferClassTag));
            }

            void Trace(javascript::Visitor& visitor) override
            {
                javascript::Object::Trace(visitor);
                // These three stay undefined until their getter is first used or after a reset, so
                // each is tested before its cell is visited.
                for (const javascript::Value* value : {&itemList, &types, &files})
                    if (value->IsObject())
                        visitor.VisitCell(value->AsCell());
                for (const javascript::CellRef& item : items)
                    visitor.VisitCell(item.Get());
            }

            void Clear() noexcept override
            {
                javascript::Object::Clear();
                itemList = javascript::Value();
                types = javascript::Value();
                files = javascript::Value();
                // The references are moved into a local first, so the member is already empty when
                // they are released at the end of the function. Code that runs during that release
                // cannot find half-destroyed entries in items.
                core::Array<javascript::CellRef> doomed(static_cast<core::Array<javascript::CellRef>&&>(items));
                items = core::Array<javascript::CellRef>();
            }

            core::StringView ClassName() override { return "DataTransfer"; }
            // Unchecked access: the index must be below items.Count(). The cast relies on only
            // DataTransferItemObject cells being pushed into the array.
            DataTransferItemObject* Item(uint64_t i) const noexcept { return items[i].As<DataTransferItemObject>(); }

            core::String dropEffect = core::String("none");
            core::String effectAllowed = core::String("none");
            // Holds the list object after the first read of "items", so that later reads return
            // the same object. Item changes do not reset it, because the list reads the array
            // live.
            javascript::Value itemList;
            // Cached result for "types". Undefined means it must be rebuilt; adding or removing an
            // item of either kind resets it.
            javascript::Value types;
            // Cached result for "files". Only changes that involve a file item reset it, so
            // setting text keeps the same list object.
            javascript::Value files;
            // Insertion order matters: script indexes, the order of "types" and the first match in
            // FindStringItem all follow it.
            core::Array<javascript::CellRef> items;
        };

        // A live view that stores only its owner. Each access goes back to the transfer, so a list
        // obtained earlier reflects items added later.
        class DataTransferItemListObject final : public HoldsOwner<IndexedHostObject>
        {
        public:
            DataTransferItemListObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                       const javascript::Value& transfer)
                : HoldsOwner(runtime, prototype, transfer)
            {
                MarkExotic();
                SetKind(javascript::ObjectKind::Host);
                SetExtension(const_cast<uint8_t*>(&ItemListClassTag));
            }

            core::StringView ClassName() override { return "DataTransferItemList"; }
            // Limits the special property handling to index keys; names such as "length" or "add"
            // are found as ordinary prototype properties.
            bool IsExoticKey(javascript::PrimitiveString* key) override { return IsIndexKey(key); }

            DataTransferObject* Transfer() const noexcept
            {
                // Gives null when the owner value does not carry the DataTransfer tag. Length,
                // add, remove and clear each handle that case, treating the list as empty or doing
                // nothing.
                return ObjectWithTag<DataTransferObject>(owner, &DataTransferClassTag);
            }
            uint64_t Length() override
            {
                DataTransferObject* transfer = Transfer();
                return transfer != nullptr ? transfer->items.Count() : 0;
            }
            javascript::Value IndexedValue(uint32_t index) override
            {
                // Requires an index below Length(). That also guarantees a transfer, because
                // Length() reports 0 when there is none.
                return javascript::Value::FromCell(Transfer()->items[index].Get());
            }
        };

        DataTransferObject* UnwrapDataTransfer(const javascript::CallContext& context)
        {
            // Callers dereference the result without testing it, so they depend on a wrong
            // receiver never coming back from this call as null.
            return ReceiverWithTag<DataTransferObject>(context, &DataTransferClassTag);
        }

        DataTransferItemListObject* UnwrapDataTransferItemList(const javascript::CallContext& context)
        {
            return ReceiverWithTag<DataTransferItemListObject>(context, &ItemListClassTag);
        }

        DataTransferItemObject* UnwrapDataTransferItem(const javascript::CallContext& context)
        {
            return ReceiverWithTag<DataTransferItemObject>(context, &ItemClassTag);
        }

        javascript::Object* CurrentPrototype(javascript::Runtime* runtime, uint32_t id)
        {
            return CurrentInterfacePrototype(runtime, id);
        }

        // Converting an argument can run script, for example an object's own toString, and that
        // script can change the same transfer. The methods below therefore convert their arguments
        // before they search for an item index.
        core::String TextArgument(const javascript::CallContext& context, uint64_t index)
        {
            return javascript::ToString(context.runtime, *context.Argument(index))->ToUtf8();
        }

        core::String AsciiLowered(core::StringView text)
        {
            core::String lowered(text);
            // Only A to Z are changed, independent of locale. Bytes of multi-byte UTF-8 characters
            // lie outside that range and pass through untouched.
            for (uint64_t i = 0; i < lowered.Length(); ++i)
                if (lowered[i] >= 'A' && lowered[i] <= 'Z')
                    lowered.Data()[i] = static_cast<char>(lowered[i] + ('a' - 'A'));
            return lowered;
        }

        // A format name as stored on items, plus a flag saying that the reader asked for a single
        // URL instead of the whole list.
        struct NormalisedFormat
        {
            core::String format;
            bool convertToURL = false;
        };

        // Maps the two short names to stored types after lowercasing: "Text" becomes "text/plain",
        // and "URL" becomes "text/uri-list" with convertToURL set. Other names are only
        // lowercased, so "text/plain;charset=utf-8" keeps its parameter and does not match
        // "text/plain". DataTransferItemList.add does not use this mapping, so a type of "text"
        // added there stays "text".
        NormalisedFormat NormaliseDataTransferFormat(core::StringView text)
        {
            NormalisedFormat result;
            result.format = AsciiLowered(text);
            if (result.format.View() == core::StringView("text"))
                result.format = core::String("text/plain");
            else if (result.format.View() == core::StringView("url"))
            {
                result.format = core::String("text/uri-list");
                result.convertToURL = true;
            }
            return result;
        }

        bool IsTrimmed(char c) noexcept { return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' '; }

        // Returns the first line that is neither blank nor a comment starting with '#', trimmed at
        // both ends. For "# a\r\n b \r\n" the first line is skipped and the result is "b". The
        // view points into the given text, so it is valid only while that text lives; if no line
        // qualifies, it is empty.
        core::StringView FirstURLOfUriList(core::StringView text)
        {
            const char* begin = text.Begin();
            while (begin <= text.End())
            {
                const char* end = begin;
                // Lines are split at '\n' alone. The '\r' of a CRLF ending stays on the line and
                // is removed by the trimming below.
                while (end < text.End() && *end != '\n')
                    ++end;
                const char* first = begin;
                const char* last = end;
                while (first < last && IsTrimmed(*first))
                    ++first;
                while (last > first && IsTrimmed(last[-1]))
                    --last;
                if (first < last && *first != '#')
                    return core::StringView(first, last);
                // Must be tested before advancing: end + 1 is a valid position only when end
                // stands on a newline. Text that ends in a newline gives one last empty line and
                // then stops here.
                if (end == text.End())
                    break;
                begin = end + 1;
            }
            return core::StringView();
        }

        // The common removal path, which keeps caches and the attached flag in step with the
        // array. The index must be valid.
        void RemoveDataTransferItem(DataTransferObject* transfer, uint64_t index)
        {
            DataTransferItemObject* item = transfer->Item(index);
            transfer->types = javascript::Value();
            if (item->IsFile())
                transfer->files = javascript::Value();
            // Done before RemoveAt, which drops the array's reference and may leave the item
            // pointer dangling.
            item->attached = false;
            transfer->items.RemoveAt(index);
        }

        // Creates an item without putting it in a transfer; the caller pushes it and resets the
        // caches. Pass an undefined file for a string item. The returned reference keeps the new
        // cell held until then.
        javascript::CellRef MakeDataTransferItem(javascript::Runtime* runtime, core::StringView type,
                                                 core::StringView data, const javascript::Value& file)
        {
            javascript::CellRef made(runtime->GetHeap().NewCell<DataTransferItemObject>(
                runtime, CurrentPrototype(runtime, DataTransferItemInterface)));
            DataTransferItemObject* item = made.As<DataTransferItemObject>();
            item->type = core::String(type);
            item->data = core::String(data);
            item->file = file;
            return made;
        }

        // The first string item of the type, or the item count.
        uint64_t FindStringItem(DataTransferObject* transfer, core::StringView type) noexcept
        {
            // File items are skipped even when their type matches, so a "text/plain" file never
            // hides or blocks a "text/plain" string.
            for (uint64_t i = 0; i < transfer->items.Count(); ++i)
                if (!transfer->Item(i)->IsFile() && transfer->Item(i)->type.View() == type)
                    return i;
            return transfer->items.Count();
        }

        // ---- DataTransfer

        bool IsOneOf(core::StringView text, std::initializer_list<const char*> values) noexcept
        {
            for (const char* value : values)
                if (text == core::StringView(value))
                    return true;
            return false;
        }

        void DropEffectGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, UnwrapDataTransfer(*context)->dropEffect.View());
        }

        void DropEffectSetter(javascript::Value*, javascript::CallContext* context)
        {
            DataTransferObject* transfer = UnwrapDataTransfer(*context);
            core::String value = TextArgument(*context, 0);
            // The comparison is case-sensitive and an unknown value is ignored without an error:
            // after "copy", assigning "Copy" leaves "copy" in place.
            if (IsOneOf(value.View(), {"none", "copy", "link", "move"}))
                transfer->dropEffect = static_cast<core::String&&>(value);
        }

        void EffectAllowedGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, UnwrapDataTransfer(*context)->effectAllowed.View());
        }

        void EffectAllowedSetter(javascript::Value*, javascript::CallContext* context)
        {
            DataTransferObject* transfer = UnwrapDataTransfer(*context);
            core::String value = TextArgument(*context, 0);
            // Same rule as for dropEffect, with a wider set of accepted words; other values leave
            // the current one unchanged.
            if (IsOneOf(value.View(), {"none", "copy", "copyLink", "copyMove", "link", "linkMove", "move", "all",
                                       "uninitialized"}))
                transfer->effectAllowed = static_cast<core::String&&>(value);
        }

        void ItemsGetter(javascript::Value* out, javascript::CallContext* context)
        {
            DataTransferObject* transfer = UnwrapDataTransfer(*context);
            // Created on first use and then kept, so that script comparing two reads of "items"
            // sees the same object. The receiver itself is passed as the owner.
            if (!transfer->itemList.IsObject())
            {
                javascript::Runtime* runtime = context->runtime;
                transfer->itemList = javascript::Value::FromCell(runtime->GetHeap().NewCell<DataTransferItemListObject>(
                    runtime, CurrentPrototype(runtime, DataTransferItemListInterface), *context->thisValue));
            }
            *out = transfer->itemList;
        }

        void SetDragImageMethod(javascript::Value*, javascript::CallContext* context)
        {
            UnwrapDataTransfer(*context);
            CheckArgumentCount(*context, 3, "setDragImage", "DataTransfer");
            dom::Node* node = NodeOfValue(*context->Argument(0));
            // Nodes that are not elements, such as text nodes, are rejected as well as values that
            // are no node. The null test has to come first because nodeType is read through the
            // pointer.
            if (node == nullptr || node->nodeType != dom::ElementNodeType)
                context->runtime->ThrowTypeError(
                    "Failed to execute 'setDragImage' on 'DataTransfer': parameter 1 is not of type 'Element'.");
        }

        void TypesGetter(javascript::Value* out, javascript::CallContext* context)
        {
            DataTransferObject* transfer = UnwrapDataTransfer(*context);
            if (!transfer->types.IsObject())
            {
                // String types come in item order, and "Files" is added once at the end however
                // many files there are. Items text/plain, a file, text/html and another file give
                // text/plain, text/html, Files.
                core::Array<core::String> types;
                bool anyFile = false;
                for (uint64_t i = 0; i < transfer->items.Count(); ++i)
                {
                    if (transfer->Item(i)->IsFile())
                        anyFile = true;
                    else
                        types.PushBack(transfer->Item(i)->type);
                }
                if (anyFile)
                    types.PushBack(core::String("Files"));
                // The array is frozen because the same object is handed out on each read until the
                // items change.
                transfer->types = MakeFrozenStringArray(context->runtime, types);
            }
            *out = transfer->types;
        }

        void GetDataMethod(javascript::Value* out, javascript::CallContext* context)
        {
            DataTransferObject* transfer = UnwrapDataTransfer(*context);
            CheckArgumentCount(*context, 1, "getData", "DataTransfer");
            const NormalisedFormat format = NormaliseDataTransferFormat(TextArgument(*context, 0).View());
            const uint64_t index = FindStringItem(transfer, format.format.View());
            // An index equal to the count means not found. Script receives an empty string, the
            // same answer as for an item whose text is empty.
            if (index == transfer->items.Count())
            {
                *out = StringValue(context->runtime, core::StringView());
                return;
            }
            // For "url" only the first usable line is returned, while asking for "text/uri-list"
            // gives the stored text in full.
            const core::StringView data = transfer->Item(index)->data.View();
            *out = StringValue(context->runtime, format.convertToURL ? FirstURLOfUriList(data) : data);
        }

        void SetDataMethod(javascript::Value*, javascript::CallContext* context)
        {
            DataTransferObject* transfer = UnwrapDataTransfer(*context);
            CheckArgumentCount(*context, 2, "setData", "DataTransfer");
            const NormalisedFormat format = NormaliseDataTransferFormat(TextArgument(*context, 0).View());
            const core::String data = TextArgument(*context, 1);
            // Searched only after both arguments are converted, since either conversion may run
            // script that shifts the indexes.
            const uint64_t index = FindStringItem(transfer, format.format.View());
            // An existing string item of the format is replaced, not edited, so the new one goes
            // to the end. With text/plain and text/html stored, setting "text" leaves the order
            // text/html, text/plain. Script still holding the old item sees it as detached.
            if (index != transfer->items.Count())
                RemoveDataTransferItem(transfer, index);
            transfer->items.PushBack(MakeDataTransferItem(context->runtime, format.format.View(), data.View(),
                                                          javascript::Value()));
            // Needed even though removal resets the cache too, because removal runs only when the
            // format was already present.
            transfer->types = javascript::Value();
        }

        void ClearDataMethod(javascript::Value*, javascript::CallContext* context)
        {
            DataTransferObject* transfer = UnwrapDataTransfer(*context);
            // An explicit undefined counts as no argument. With a format, at most one string item
            // is removed, and a format that is not found is ignored.
            if (!context->Argument(0)->IsUndefined())
            {
                const NormalisedFormat format = NormaliseDataTransferFormat(TextArgument(*context, 0).View());
                const uint64_t index = FindStringItem(transfer, format.format.View());
                if (index != transfer->items.Count())
                    RemoveDataTransferItem(transfer, index);
                return;
            }
            // Runs from the back because removal shifts later items down; with three items it
            // visits 2, 1, 0. The test before the decrement ends the loop without the unsigned
            // index being used below zero. File items stay.
            for (uint64_t i = transfer->items.Count(); i-- > 0;)
                if (!transfer->Item(i)->IsFile())
                    RemoveDataTransferItem(transfer, i);
        }

        void FilesGetter(javascript::Value* out, javascript::CallContext* context)
        {
            DataTransferObject* transfer = UnwrapDataTransfer(*context);
            if (!transfer->files.IsObject())
            {
                // Collects the stored file values in item order, so script gets the same file
                // objects that were added. The cached list is reused until a file item is added or
                // removed.
                core::Array<javascript::Value> files;
                for (uint64_t i = 0; i < transfer->items.Count(); ++i)
                    if (transfer->Item(i)->IsFile())
                        files.PushBack(transfer->Item(i)->file);
                transfer->files = MakeFileList(context->runtime, EngineOfRuntime(context->runtime),
                                               static_cast<core::Array<javascript::Value>&&>(files));
            }
            *out = transfer->files;
        }

        // ---- DataTransferItemList

        void LengthGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Number(static_cast<double>(UnwrapDataTransferItemList(*context)->Length()));
        }

        void AddMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            DataTransferItemListObject* list = UnwrapDataTransferItemList(*context);
            CheckArgumentCount(*context, 1, "add", "DataTransferItemList");
            DataTransferObject* transfer = list->Transfer();
            // Tested before the arguments are examined, so without a transfer the result is null
            // even when the argument has the wrong type.
            if (transfer == nullptr)
            {
                *out = javascript::Value::Null();
                return;
            }
            javascript::CellRef item;
            // The argument count selects the form: one argument must be a file, more than one
            // means text followed by its type. A single string is therefore a TypeError, not text
            // without a type.
            if (context->count == 1)
            {
                const javascript::Value& file = *context->Argument(0);
                const BlobView blob = ViewBlob(file);
                // A plain Blob is refused as well; the value must be a blob that is marked as a
                // file. Several files of the same type may be added, as no duplicate check is made
                // here.
                if (!IsBlobValue(file) || !blob.isFile)
                    runtime->ThrowTypeError(
                        "Failed to execute 'add' on 'DataTransferItemList': parameter 1 is not of type 'File'.");
                item = MakeDataTransferItem(runtime, AsciiLowered(blob.type).View(), core::StringView(), file);
                transfer->files = javascript::Value();
            }
            else
            {
                const core::String data = TextArgument(*context, 0);
                const core::String type = AsciiLowered(TextArgument(*context, 1).View());
                // Unlike setData, which replaces, add refuses a second string item of the same
                // type. The check comes after both conversions so that it sees changes made by
                // script they ran.
                if (FindStringItem(transfer, type.View()) != transfer->items.Count())
                    ThrowDOMException(runtime, "NotSupportedError",
                                      core::FormatToString("Failed to execute 'add' on 'DataTransferItemList': An item "
                                                           "already exists for type '{0}'.",
                                                           type.View()));
                item = MakeDataTransferItem(runtime, type.View(), data.View(), javascript::Value());
            }
            // Both forms can alter "types": a string adds its type, and a first file adds the
            // "Files" entry.
            transfer->types = javascript::Value();
            *out = javascript::Value::FromCell(item.Get());
            // Comes after the result is stored, because the move hands over the reference that
            // item.Get() reads.
            transfer->items.PushBack(static_cast<javascript::CellRef&&>(item));
        }

        void RemoveMethod(javascript::Value*, javascript::CallContext* context)
        {
            DataTransferItemListObject* list = UnwrapDataTransferItemList(*context);
            CheckArgumentCount(*context, 1, "remove", "DataTransferItemList");
            // Converted before the count is read, because the conversion can run script that
            // removes items.
            const double index = javascript::ToNumber(context->runtime, *context->Argument(0));
            DataTransferObject* transfer = list->Transfer();
            // Written as negated comparisons so that NaN, which fails both, is ignored like a
            // negative or too large index. With two items, 1.9 passes and is truncated to 1, while
            // 2 and -0.5 do nothing.
            if (transfer == nullptr || !(index >= 0) || !(index < static_cast<double>(transfer->items.Count())))
                return;
            RemoveDataTransferItem(transfer, static_cast<uint64_t>(std::trunc(index)));
        }

        void ClearMethod(javascript::Value*, javascript::CallContext* context)
        {
            DataTransferObject* transfer = UnwrapDataTransferItemList(*context)->Transfer();
            if (transfer == nullptr)
                return;
            // Removes files as well as strings, unlike clearData, going backwards so the remaining
            // indexes stay valid. Each item is detached individually.
            for (uint64_t i = transfer->items.Count(); i-- > 0;)
                RemoveDataTransferItem(transfer, i);
        }

        // ---- DataTransferItem

        void KindGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // A detached item reports an empty kind, so script can tell that an item it kept is no
            // longer in the list.
            DataTransferItemObject* item = UnwrapDataTransferItem(*context);
            *out = StringValue(context->runtime, !item->attached ? "" : item->IsFile() ? "file" : "string");
        }

        void TypeGetter(javascript::Value* out, javascript::CallContext* context)
        {
            DataTransferItemObject* item = UnwrapDataTransferItem(*context);
            *out = StringValue(context->runtime, item->attached ? item->type.View() : core::StringView());
        }

        void GetAsFileMethod(javascript::Value* out, javascript::CallContext* context)
        {
            // Null covers both a string item and a detached file item, although the latter still
            // stores its file.
            DataTransferItemObject* item = UnwrapDataTransferItem(*context);
            *out = item->attached && item->IsFile() ? item->file : javascript::Value::Null();
        }

        void GetAsStringMethod(javascript::Value*, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            DataTransferItemObject* item = UnwrapDataTransferItem(*context);
            CheckArgumentCount(*context, 1, "getAsString", "DataTransferItem");
            const javascript::Value callback = *context->Argument(0);
            // Null is accepted and does nothing, whereas undefined is not an object and reaches
            // the TypeError below. The callback is checked before the item's state, so a bad
            // callback throws even for a detached or file item.
            if (callback.IsNull())
                return;
            if (!callback.IsObject() || !static_cast<javascript::Object*>(callback.AsCell())->IsCallable())
                runtime->ThrowTypeError("Failed to execute 'getAsString' on 'DataTransferItem': The callback provided "
                                        "as parameter 1 is not a function.");
            if (!item->attached || item->IsFile())
                return;
            // Copied now because the callback runs later as a task. Removing the item or replacing
            // the format in the meantime does not change the text delivered.
            core::String data = item->data;
            javascript::Realm* incumbent = nullptr;
            // The incumbent realm has to be taken while the calling script is still running; by
            // the time the task runs, that script has finished. The current realm stands in when
            // there is no runner or it reports none.
            if (javascript::ScriptRunner* runner = runtime->GetScriptRunner())
                incumbent = runner->GetIncumbentRealm();
            if (incumbent == nullptr)
                incumbent = runtime->CurrentRealm();
            // Captured by the task so that the realm is still referenced when the callback is
            // finally called.
            const javascript::CellRef incumbentHeld(incumbent);
            ScriptWindow& window = CurrentWindowOrThrow(*context);
            EngineOfRuntime(runtime).QueueTask(&window, [runtime, callback, data, incumbentHeld]() {
                const javascript::Value text = StringValue(runtime, data.View());
                // The callback runs in the realm it belongs to, which may differ from that of the
                // caller of getAsString. The text string is passed as the single argument, with
                // this undefined.
                javascript::RealmScope realmScope(runtime, runtime->GetFunctionRealm(callback));
                javascript::IncumbentRealmScope incumbentScope(runtime, incumbentHeld.As<javascript::Realm>());
                javascript::Call(runtime, callback, javascript::Value(), &text, 1);
            });
        }
    }
    }

    // Accepts any value: a match depends on the class tag, not on the prototype, which script can
    // change.
    bool IsDataTransferValue(const javascript::Value& value) noexcept
    {
        return ObjectWithTag(value, &data_transfer::DataTransferClassTag) != nullptr;
    }

    // A call without new has no newTarget and is rejected.
    void ConstructDataTransfer(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace data_transfer;
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'DataTransfer': Please use the 'new' operator, this DOM "
                                    "object constructor cannot be called as a function.");
        // Taken from newTarget so that a script subclass gets its own prototype, with the built-in
        // one as the default. The reference holds the prototype while the new object is allocated.
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, CurrentPrototype(runtime, DataTransferInterface));
        *out = javascript::Value::FromCell(
            runtime->GetHeap().NewCell<DataTransferObject>(runtime, prototype.As<javascript::Object>()));
    }

    // Must be run for a window before its objects are useful, because the instances define none of
    // these members themselves. Accessors given a null setter are read-only to script.
    void DefineDataTransfer(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace data_transfer;
        javascript::Object* transfer = InterfacePrototype(window, DataTransferInterface);
        runtime->DefineNativeAccessor(transfer, "dropEffect", &DropEffectGetter, &DropEffectSetter, AccessorAttributes,
                                      nullptr);
        runtime->DefineNativeAccessor(transfer, "effectAllowed", &EffectAllowedGetter, &EffectAllowedSetter,
                                      AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(transfer, "items", &ItemsGetter, nullptr, AccessorAttributes, nullptr);
        DefineMethod(runtime, transfer, "setDragImage", &SetDragImageMethod, 3);
        runtime->DefineNativeAccessor(transfer, "types", &TypesGetter, nullptr, AccessorAttributes, nullptr);
        DefineMethod(runtime, transfer, "getData", &GetDataMethod, 1);
        DefineMethod(runtime, transfer, "setData", &SetDataMethod, 2);
        DefineMethod(runtime, transfer, "clearData", &ClearDataMethod, 0);
        runtime->DefineNativeAccessor(transfer, "files", &FilesGetter, nullptr, AccessorAttributes, nullptr);

        javascript::Object* list = InterfacePrototype(window, DataTransferItemListInterface);
        runtime->DefineNativeAccessor(list, "length", &LengthGetter, nullptr, AccessorAttributes, nullptr);
        // The declared length is 1, the smallest accepted count, although AddMethod also takes a
        // second argument and chooses its form by the actual count.
        DefineMethod(runtime, list, "add", &AddMethod, 1);
        DefineMethod(runtime, list, "remove", &RemoveMethod, 1);
        DefineMethod(runtime, list, "clear", &ClearMethod, 0);
        // Makes the list iterable by index, relying on its live length and indexed values.
        DefineArrayValuesIterator(runtime, list);

        javascript::Object* item = InterfacePrototype(window, DataTransferItemInterface);
        runtime->DefineNativeAccessor(item, "kind", &KindGetter, nullptr, AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(item, "type", &TypeGetter, nullptr, AccessorAttributes, nullptr);
        DefineMethod(runtime, item, "getAsString", &GetAsStringMethod, 1);
        DefineMethod(runtime, item, "getAsFile", &GetAsFileMethod, 0);
    }
}
