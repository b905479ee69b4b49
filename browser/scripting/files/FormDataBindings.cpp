/*
 * Gives scripts the FormData object: a list of named entries in native form, paired index by index
 * with the values that scripts see. Entries come in through append and set, or in bulk when the
 * constructor collects a form's controls, and MakeFormData turns such a finished list into an
 * object. Reading goes through ValueOfEntry, which makes a missing script value on demand and
 * keeps it, so repeated reads give the same File. Other native code gets the entry list back
 * through FormDataSetOf. DefineFormData puts the methods on a window's prototypes and must run
 * before scripts can use them.
 */
#include "browser/scripting/files/FormDataBindings.h"

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/forms/FormState.h"
#include "browser/forms/FormSubmission.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/files/FileBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/bindings/PairIterator.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Format.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace form_data_impl
    {
    namespace
    {
        constexpr uint32_t FormDataInterface = FormDataInterfaceId;
        // MakeIterator looks up the prototype under this id and DefineFormData puts next on the
        // prototype under the same id, so the two must stay in step.
        constexpr uint32_t FormDataIteratorInterface = 164;
        // The tags are told apart by address, not by value, so both can be zero. They must remain
        // two separate objects: merging them would let an iterator pass the receiver check of a
        // FormData method and be cast to the wrong class.
        const uint8_t FormDataClassTag = 0;
        const uint8_t FormDataIteratorClassTag = 0;

        // The native side of a FormData. The set holds what native code reads, while values holds
        // what scripts get. An undefined slot in values means that no script value has been made
        // yet, not that the entry is empty.
        class FormDataObject final : public javascript::Object
        {
        public:
            FormDataObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
            {
                SetKind(javascript::ObjectKind::Host);
                // The extension pointer is what UnwrapFormData, IsFormDataValue and FormDataSetOf
                // compare before casting. The cast only removes const to fit the parameter; the
                // tag is an identity.
                SetExtension(const_cast<uint8_t*>(&FormDataClassTag));
            }

            void Trace(javascript::Visitor& visitor) override
            {
                javascript::Object::Trace(visitor);
                for (const javascript::Value& value : values)
                    if (value.IsObject())
                        visitor.VisitCell(value.AsCell());
            }

            void Clear() noexcept override
            {
                javascript::Object::Clear();
                // The old array is moved into a local, so values is already empty when the old
                // storage is released at the closing brace.
                core::Array<javascript::Value> doomed(static_cast<core::Array<javascript::Value>&&>(values));
                values = core::Array<javascript::Value>();
            }

            core::StringView ClassName() override { return "FormData"; }

            // Entry i and values[i] go together: every change is made to both at the same index.
            FormData set;
            core::Array<javascript::Value> values;
        };

        // The methods use the result without a null test, so a wrong receiver has to end inside
        // ReceiverWithTag. They call this first, before any argument is converted.
        FormDataObject* UnwrapFormData(const javascript::CallContext& context)
        {
            return ReceiverWithTag<FormDataObject>(context, &FormDataClassTag);
        }

        javascript::Object* CurrentPrototype(javascript::Runtime* runtime, uint32_t id)
        {
            return CurrentInterfacePrototype(runtime, id);
        }

        // Converting an object to a string can run script, which may throw or change this very
        // FormData. Callers therefore fetch the name before they start walking the entries, so
        // that no index or count is held across the call.
        core::String NameArgument(const javascript::CallContext& context)
        {
            return javascript::ToString(context.runtime, *context.Argument(0))->ToUtf8();
        }

        void CheckArity(const javascript::CallContext& context, uint64_t required, core::StringView member)
        {
            CheckArgumentCount(context, required, member, "FormData");
        }

        // The script value of entry i, made on first read and kept.
        javascript::Value ValueOfEntry(javascript::Runtime* runtime, FormDataObject* formData, uint64_t i)
        {
            // A slot that is already filled is returned as it stands, which keeps identity: two
            // calls of get on one file entry give the same File object.
            if (!formData->values[i].IsUndefined())
                return formData->values[i];
            const FormDataEntry& entry = formData->set.entries[i];
            javascript::Value value;
            // A file entry reaches this point only when nobody supplied its File, for example when
            // GetInputFile had no item at the entry's index. The File is then built from the bytes
            // held in the entry.
            if (entry.isFile)
            {
                core::Array<uint8_t> bytes;
                bytes.InsertRange(bytes.end(), reinterpret_cast<const uint8_t*>(entry.value.Data()),
                                  reinterpret_cast<const uint8_t*>(entry.value.Data()) + entry.value.Length());
                // Without a recorded time the File gets the time of this first read. Since the
                // result is kept, later reads show the same time.
                value = MakeFileFromBytes(runtime, EngineOfRuntime(runtime), static_cast<core::Array<uint8_t>&&>(bytes),
                                          entry.contentType.View(), entry.fileName.View(),
                                          entry.hasLastModified ? entry.lastModified : NowInMilliseconds());
            }
            else
                value = StringValue(runtime, entry.value.View());
            formData->values[i] = value;
            return value;
        }

        // The common first steps of append and set: the entry and its script value (undefined for
        // a string, made when read).
        FormDataEntry MakeFormDataEntry(const javascript::CallContext& context, core::StringView member,
                                        javascript::Value& scriptValue)
        {
            javascript::Runtime* runtime = context.runtime;
            // The argument count is checked before anything is converted, so a call with too few
            // arguments has no side effects from a toString method.
            CheckArity(context, 2, member);
            FormDataEntry entry;
            entry.name = NameArgument(context);
            const javascript::Value& value = *context.Argument(1);
            if (IsBlobValue(value))
            {
                const BlobView blob = ViewBlob(value);
                // An explicit undefined as the third argument counts as no file name, so the
                // File's own name or "blob" stays in force.
                const bool named = context.count >= 3 && !context.Argument(2)->IsUndefined();
                entry.isFile = true;
                if (blob.data != nullptr)
                {
                    // The entry carries its own full copy of the bytes, so native readers of the
                    // set need no script object. The File made for scripts further down shares the
                    // Blob's sources instead.
                    core::Array<uint8_t> bytes;
                    (void)blob.data->ReadAll(bytes);
                    entry.value = core::String(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
                }
                // These defaults serve a plain Blob: the name "blob" and the present time. A File
                // overrides both with its own, and an explicit name then overrides the name alone.
                // A File "a.txt" appended with the name "b.txt" becomes "b.txt" and keeps its last
                // modified time.
                entry.fileName = core::String("blob");
                double lastModified = NowInMilliseconds();
                if (blob.isFile)
                {
                    entry.fileName = core::String(blob.name);
                    lastModified = blob.lastModified;
                }
                if (named)
                    entry.fileName = javascript::ToString(runtime, *context.Argument(2))->ToUtf8();
                entry.contentType = core::String(blob.type);
                entry.lastModified = lastModified;
                entry.hasLastModified = true;
                // A File passed without a new name is stored itself, so get returns the very
                // object that was appended. A plain Blob, or a File given another name, needs a
                // new File, because the caller's object must not change.
                if (blob.isFile && !named)
                    scriptValue = value;
                else
                    scriptValue = MakeFileFromData(runtime, EngineOfRuntime(runtime),
                                                   blob.data != nullptr ? BlobData(*blob.data) : BlobData(),
                                                   blob.type, entry.fileName.View(), lastModified);
                return entry;
            }
            // Only a Blob or File may be followed by a file name. The test goes by the argument
            // count and comes before the value is converted, so the value's toString does not run
            // when the call is refused.
            if (context.count > 2)
                runtime->ThrowTypeError(core::FormatToString(
                    "Failed to execute '{0}' on 'FormData': parameter 2 is not of type 'Blob'.", member));
            entry.value = javascript::ToString(runtime, value)->ToUtf8();
            scriptValue = javascript::Value();
            return entry;
        }

        // Appending does not look for an existing name, so duplicates pile up in call order. Both
        // lists grow only after MakeFormDataEntry has returned; an exception from a conversion
        // leaves the object unchanged.
        void AppendMethod(javascript::Value*, javascript::CallContext* context)
        {
            FormDataObject* formData = UnwrapFormData(*context);
            javascript::Value scriptValue;
            FormDataEntry entry = MakeFormDataEntry(*context, "append", scriptValue);
            formData->set.Add(static_cast<FormDataEntry&&>(entry));
            formData->values.PushBack(scriptValue);
        }

        // Leaves one entry of the given name, at the place of the first match or at the end if
        // there was none. With names a, b, a, c, setting a replaces index 0, keeps b at 1, skips
        // index 2 and moves c from 3 to 2; one leftover is then trimmed.
        void SetMethod(javascript::Value*, javascript::CallContext* context)
        {
            FormDataObject* formData = UnwrapFormData(*context);
            javascript::Value scriptValue;
            FormDataEntry entry = MakeFormDataEntry(*context, "set", scriptValue);
            core::Array<FormDataEntry>& entries = formData->set.entries;
            // One pass: the first match is replaced in place, later matches are dropped. The name is
            // kept apart, since the entry moves into the list at the first match.
            const core::String name = entry.name;
            // The number of entries kept so far, and so the index where the next survivor goes. It
            // never exceeds i, so a move lands only on a slot that has already been examined.
            uint64_t kept = 0;
            bool replaced = false;
            for (uint64_t i = 0; i < entries.Count(); ++i)
            {
                if (entries[i].name.View() == name.View())
                {
                    // Skipping without raising kept is what drops the entry: a later survivor
                    // overwrites it, or the trim at the end removes it.
                    if (replaced)
                        continue;
                    replaced = true;
                    // The entry is moved from here, so it can be used only once; the replaced flag
                    // guards that. At the first match nothing has been dropped yet, so kept equals
                    // i and the new entry is already in its final place.
                    entries[i] = static_cast<FormDataEntry&&>(entry);
                    formData->values[i] = scriptValue;
                }
                // The test avoids moving an entry onto itself while nothing has been dropped.
                if (kept != i)
                {
                    entries[kept] = static_cast<FormDataEntry&&>(entries[i]);
                    formData->values[kept] = formData->values[i];
                }
                ++kept;
            }
            if (!replaced)
            {
                formData->set.Add(static_cast<FormDataEntry&&>(entry));
                formData->values.PushBack(scriptValue);
                return;
            }
            // The tail holds moved-from or dropped entries. Both lists are cut from the end by the
            // same number, which keeps them equally long.
            while (entries.Count() > kept)
            {
                entries.RemoveAt(entries.Count() - 1);
                formData->values.RemoveAt(formData->values.Count() - 1);
            }
        }

        // Removes every entry of the name in one pass and keeps the order of the rest. With names
        // a, b, a, c, deleting a moves b to 0 and c to 1, and the trim cuts the list from four to
        // two. If no name matches, kept ends equal to the count and nothing changes.
        void DeleteMethod(javascript::Value*, javascript::CallContext* context)
        {
            FormDataObject* formData = UnwrapFormData(*context);
            CheckArity(*context, 1, "delete");
            const core::String name = NameArgument(*context);
            core::Array<FormDataEntry>& entries = formData->set.entries;
            uint64_t kept = 0;
            for (uint64_t i = 0; i < entries.Count(); ++i)
            {
                if (entries[i].name.View() == name.View())
                    continue;
                if (kept != i)
                {
                    entries[kept] = static_cast<FormDataEntry&&>(entries[i]);
                    formData->values[kept] = formData->values[i];
                }
                ++kept;
            }
            while (entries.Count() > kept)
            {
                entries.RemoveAt(entries.Count() - 1);
                formData->values.RemoveAt(formData->values.Count() - 1);
            }
        }

        // Returns the value of the first match, in list order, and null when there is none, so a
        // missing name differs from an entry holding an empty string.
        void GetMethod(javascript::Value* out, javascript::CallContext* context)
        {
            FormDataObject* formData = UnwrapFormData(*context);
            CheckArity(*context, 1, "get");
            const core::String name = NameArgument(*context);
            for (uint64_t i = 0; i < formData->set.entries.Count(); ++i)
            {
                if (formData->set.entries[i].name.View() == name.View())
                {
                    *out = ValueOfEntry(context->runtime, formData, i);
                    return;
                }
            }
            *out = javascript::Value::Null();
        }

        void GetAllMethod(javascript::Value* out, javascript::CallContext* context)
        {
            FormDataObject* formData = UnwrapFormData(*context);
            CheckArity(*context, 1, "getAll");
            const core::String name = NameArgument(*context);
            javascript::CellRef array = context->runtime->NewArray();
            javascript::Object* object = array.As<javascript::Object>();
            // Counts matches, not entries, so the result has no holes: matches at entries 1 and 4
            // land at 0 and 1. Without a match the array is empty.
            uint32_t index = 0;
            for (uint64_t i = 0; i < formData->set.entries.Count(); ++i)
                if (formData->set.entries[i].name.View() == name.View())
                    object->DefineIndex(index++, ValueOfEntry(context->runtime, formData, i));
            *out = javascript::Value::FromCell(object);
        }

        void HasMethod(javascript::Value* out, javascript::CallContext* context)
        {
            FormDataObject* formData = UnwrapFormData(*context);
            CheckArity(*context, 1, "has");
            const core::String name = NameArgument(*context);
            bool found = false;
            for (const FormDataEntry& entry : formData->set.entries)
                found = found || entry.name.View() == name.View();
            *out = javascript::Value::Boolean(found);
        }

        void ForEachMethod(javascript::Value*, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            FormDataObject* formData = UnwrapFormData(*context);
            CheckArity(*context, 1, "forEach");
            const javascript::Value callback = *context->Argument(0);
            // The callback is tested before the loop, so a value that cannot be called throws even
            // when there are no entries.
            if (!callback.IsObject() || !static_cast<javascript::Object*>(callback.AsCell())->IsCallable())
                runtime->ThrowTypeError(
                    "Failed to execute 'forEach' on 'FormData': parameter 1 is not of type 'Function'.");
            const javascript::Value thisArgument = *context->Argument(1);
            const javascript::Value self = *context->thisValue;
            // The count is read again on each round because the callback may change the list.
            // Entries it appends are visited too. If it deletes the entry being visited, the rest
            // move down by one and the next entry is passed over.
            for (uint64_t i = 0; i < formData->set.entries.Count(); ++i)
            {
                // The arguments are value, name, then the FormData itself. They are made before
                // the call, so the callback's changes to the list do not affect the ones it was
                // given.
                const javascript::Value arguments[3] = {
                    ValueOfEntry(runtime, formData, i),
                    StringValue(runtime, formData->set.entries[i].name.View()),
                    self,
                };
                javascript::Call(runtime, callback, thisArgument, arguments, 3);
            }
        }

        // The kind chooses what next yields: 0 the name, 1 the value, 2 a pair of both. The
        // iterator gets the FormData itself rather than a copy of its entries, so it sees later
        // changes.
        void MakeIterator(javascript::Value* out, javascript::CallContext* context, uint8_t kind)
        {
            FormDataObject* formData = UnwrapFormData(*context);
            javascript::Runtime* runtime = context->runtime;
            *out = javascript::Value::FromCell(runtime->GetHeap().NewCell<PairIteratorObject>(
                runtime, CurrentPrototype(runtime, FormDataIteratorInterface), &FormDataIteratorClassTag,
                "FormData Iterator", formData, kind));
        }

        void KeysMethod(javascript::Value* out, javascript::CallContext* context) { MakeIterator(out, context, 0); }
        void ValuesMethod(javascript::Value* out, javascript::CallContext* context) { MakeIterator(out, context, 1); }
        void EntriesMethod(javascript::Value* out, javascript::CallContext* context) { MakeIterator(out, context, 2); }

        void IteratorNextMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            PairIteratorObject* iterator = ReceiverWithTag<PairIteratorObject>(*context, &FormDataIteratorClassTag);
            FormDataObject* formData = iterator->target.As<FormDataObject>();
            // Never finished for good: entries appended later come out of later calls.
            if (formData == nullptr || iterator->position >= formData->set.entries.Count())
            {
                *out = javascript::Value::FromCell(javascript::CreateIterResultObject(runtime, javascript::Value(), true).Get());
                return;
            }
            // The position advances before the result is built, and i keeps the index for this
            // call. As it is a plain index, deleting an entry already passed moves the others down
            // and the iteration skips one.
            const uint64_t i = iterator->position++;
            const javascript::Value name = StringValue(runtime, formData->set.entries[i].name.View());
            javascript::Value result;
            if (iterator->kind == 0)
                result = name;
            else if (iterator->kind == 1)
                result = ValueOfEntry(runtime, formData, i);
            else
            {
                // A new array is made for each step, so a script may change one pair without
                // affecting the next. The value inside is still the kept one from ValueOfEntry.
                javascript::CellRef pair = runtime->NewArray();
                pair.As<javascript::Object>()->DefineIndex(0, name);
                pair.As<javascript::Object>()->DefineIndex(1, ValueOfEntry(runtime, formData, i));
                result = javascript::Value::FromCell(pair.Get());
            }
            *out = javascript::Value::FromCell(javascript::CreateIterResultObject(runtime, result, false).Get());
        }

        // The page whose script runner hears the form's "formdata": that of the document the form
        // is in, else that of the current window.
        Page* PageForForm(javascript::Runtime* runtime, dom::Element* form)
        {
            ScriptEngine& engine = EngineOfRuntime(runtime);
            // The search goes out through shadow roots, so a form inside a shadow tree still finds
            // its document. The root of a detached form is not a document, and the current window
            // decides instead.
            dom::Node* root = dom::ShadowIncludingRoot(form);
            if (root != nullptr && root->nodeType == dom::DocumentNodeType)
                if (ScriptWindow* window = engine.WindowOfDocument(static_cast<dom::Document*>(root)))
                    if (window->page != nullptr)
                        return window->page;
            ScriptWindow* current = CurrentWindowOf(runtime);
            // Null is a normal answer here, when there is no current window or it has no page.
            // ConstructFormData then builds the list without one.
            return current != nullptr ? current->page : nullptr;
        }
    }
    }

    bool IsFormDataValue(const javascript::Value& value) noexcept
    {
        return ObjectWithTag(value, &form_data_impl::FormDataClassTag) != nullptr;
    }

    // The pointer leads into the FormData object itself, not to a copy. It is usable only while
    // that object lives, and script calls to append, set or delete change what it shows. A value
    // of another kind gives null.
    const FormData* FormDataSetOf(const javascript::Value& value) noexcept
    {
        auto* formData = ObjectWithTag<form_data_impl::FormDataObject>(value, &form_data_impl::FormDataClassTag);
        return formData != nullptr ? &formData->set : nullptr;
    }

    // Copies the set, so the caller's list and the new object go separate ways afterwards. With
    // keepControls, file entries still point to the input they came from; without it, those
    // pointers are cleared once the File has been fetched.
    javascript::Value MakeFormData(javascript::Runtime* runtime, javascript::Object* prototype, const FormData& set,
                                   bool keepControls)
    {
        using namespace form_data_impl;
        javascript::CellRef made(runtime->GetHeap().NewCell<FormDataObject>(runtime, prototype));
        FormDataObject* formData = made.As<FormDataObject>();
        formData->set = set;
        // One undefined slot is added per entry first, so the lists are equally long before any
        // index is used. String values stay unmade until a script reads them.
        formData->values.Reserve(set.entries.Count());
        for (uint64_t i = 0; i < set.entries.Count(); ++i)
            formData->values.PushBack(javascript::Value());
        // Entries of a file input show that input's own File objects.
        for (uint64_t i = 0; i < formData->set.entries.Count(); ++i)
        {
            FormDataEntry& entry = formData->set.entries[i];
            if (entry.sourceElement == nullptr || !entry.isFile)
                continue;
            // This must come before the pointer is cleared, since the input and the file index
            // locate the File. If the input has no file at that index, the slot stays undefined
            // and ValueOfEntry builds a File from the entry on first read.
            formData->values[i] = GetInputFile(runtime, EngineOfRuntime(runtime), entry.sourceElement, entry.fileIndex);
            if (!keepControls)
                entry.sourceElement = nullptr;
        }
        return javascript::Value::FromCell(formData);
    }

    // Uses the script language's own number conversion, so the text is what a script would get
    // from String(number): 1 gives "1" rather than "1.0", and 1e21 gives "1e+21".
    core::String NumberToText(javascript::Runtime* runtime, double number)
    {
        return javascript::ToString(runtime, javascript::Value::Number(number))->ToUtf8();
    }

    void ConstructFormData(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace form_data_impl;
        javascript::Runtime* runtime = context->runtime;
        // A missing newTarget means FormData was called as a plain function.
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'FormData': Please use the 'new' operator.");
        FormData set;
        const javascript::Value& formValue = *context->Argument(0);
        // Only a missing or undefined form gives an empty FormData. Null goes on to the form
        // check, unlike the submitter below, where null also means none.
        if (!formValue.IsUndefined())
        {
            dom::Node* formNode = NodeOfValue(formValue);
            if (formNode == nullptr || formNode->nodeType != dom::ElementNodeType ||
                !static_cast<dom::Element*>(formNode)->IsHTML("form"))
                runtime->ThrowTypeError(
                    "Failed to construct 'FormData': parameter 1 is not of type 'HTMLFormElement'.");
            dom::Element* form = static_cast<dom::Element*>(formNode);
            dom::Element* submitter = nullptr;
            const javascript::Value& submitterValue = *context->Argument(1);
            if (!submitterValue.IsNullish())
            {
                dom::Node* node = NodeOfValue(submitterValue);
                if (node == nullptr || node->nodeType != dom::ElementNodeType ||
                    static_cast<dom::Element*>(node)->namespaceId != dom::HTMLNamespace)
                    runtime->ThrowTypeError(
                        "Failed to construct 'FormData': parameter 2 is not of type 'HTMLElement'.");
                submitter = static_cast<dom::Element*>(node);
                // The checks run from general to specific: an HTML element, then a submit button,
                // then one that belongs to this form. The first two fail with a TypeError, the
                // last with NotFoundError. A button placed elsewhere in the document passes if its
                // form owner is this form.
                if (!forms::IsSubmitButton(submitter))
                    runtime->ThrowTypeError(
                        "Failed to construct 'FormData': The specified element is not a submit button.");
                if (forms::FormOwner(submitter) != form)
                    ThrowDOMException(runtime, "NotFoundError",
                                      "Failed to construct 'FormData': The specified element is not owned by this "
                                      "form element.");
            }
            const char* const busy = "Failed to construct 'FormData': The form is constructing its entry list.";
            if (Page* page = PageForForm(runtime, form))
            {
                // False means that the form is already collecting its entries, and the set is not
                // used in that case.
                if (!page->ConstructEntryList(form, submitter, set))
                    ThrowDOMException(runtime, "InvalidStateError", busy);
            }
            else
            {
                // With no page to refuse a nested call, the form's own flag is tested here. The
                // rareData pointer is tested first because it may be null.
                if (form->rareData && form->rareData->constructingEntryList)
                    ThrowDOMException(runtime, "InvalidStateError", busy);
                set = forms::BuildFormDataSet(form, submitter);
            }
        }
        // The prototype follows newTarget, so an instance of a script subclass of FormData gets
        // the subclass's prototype. The current window's FormData prototype is the fallback.
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, CurrentPrototype(runtime, FormDataInterface));
        *out = MakeFormData(runtime, prototype.As<javascript::Object>(), set, false);
    }

    void DefineFormData(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace form_data_impl;
        javascript::Object* prototype = InterfacePrototype(window, FormDataInterface);
        // A window without this prototype is passed over. The iterator prototype is looked up and
        // tested separately below.
        if (prototype != nullptr)
        {
            DefineMethod(runtime, prototype, "append", &AppendMethod, 2);
            DefineMethod(runtime, prototype, "delete", &DeleteMethod, 1);
            DefineMethod(runtime, prototype, "get", &GetMethod, 1);
            DefineMethod(runtime, prototype, "getAll", &GetAllMethod, 1);
            DefineMethod(runtime, prototype, "has", &HasMethod, 1);
            DefineMethod(runtime, prototype, "set", &SetMethod, 2);
            DefineMethod(runtime, prototype, "entries", &EntriesMethod, 0);
            // The function just defined as entries is read back and stored under Symbol.iterator,
            // so both names hold the same function object and a for-of loop yields name and value
            // pairs. It must follow the definition of entries. The property is writable and
            // configurable but not enumerable.
            javascript::Value entries;
            prototype->GetByName(entries, "entries");
            prototype->DefineOwnProperty(
                runtime->WellKnownName(javascript::WellKnown::SymbolIterator),
                javascript::PropertyDescriptor::Data(entries, javascript::PropertyAttribute::Writable |
                                                                  javascript::PropertyAttribute::Configurable));
            DefineMethod(runtime, prototype, "keys", &KeysMethod, 0);
            DefineMethod(runtime, prototype, "values", &ValuesMethod, 0);
            DefineMethod(runtime, prototype, "forEach", &ForEachMethod, 1);
        }
        if (javascript::Object* iterator = InterfacePrototype(window, FormDataIteratorInterface))
            DefineMethod(runtime, iterator, "next", &IteratorNextMethod, 0);
    }
}
