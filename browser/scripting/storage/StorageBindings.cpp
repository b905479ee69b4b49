/*
 * Gives windows their localStorage and sessionStorage objects and implements StorageEvent. A
 * getter on the global finds or makes one StorageObject per window and kind, bound to a shed and a
 * storage key; methods and plain property access both work on that shed, so the object itself
 * holds no items. A change the shed reports goes through Notify to QueueStorageEvents, which
 * queues a task for the page's other windows with the same shed and key, and that task fires the
 * event there. Code here that walks an area's slots takes the shed's lock itself, while GetItem,
 * SetItem, RemoveItem and Clear are called without it.
 */
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/storage/StorageBindings.h"

#include "browser/Page.h"
#include "browser/page/Sandboxing.h"
#include "browser/net/PublicSuffix.h"
#include "browser/net/URL.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/window/WindowProxy.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace storage_impl
    {
        namespace
        {
            constexpr uint32_t StorageInterface = 205;
            constexpr uint32_t StorageEventInterface = 206;
            constexpr uint8_t StorageEventKind = 18;
            constexpr uint8_t AccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // Only the address matters: an object whose Extension is this address is a
            // StorageObject and may be cast to one. The value is not read.
            const uint8_t StorageClassTag = 0;

            storage::StorageText TextOf(const javascript::PrimitiveString& string)
            {
                // Copies the code units, so the text stays valid after the string cell is gone and
                // can be used while no cell is held.
                storage::StorageText out;
                out.InsertRange(out.end(), string.Data(), string.Data() + string.Length());
                return out;
            }

            javascript::Value StringOf(const storage::StorageText& text)
            {
                return javascript::Value(javascript::PrimitiveString::New(text.Data(), text.Count()));
            }

            // Serves the quota message; keys and values themselves stay in their 16-bit form on
            // the way to and from the shed.
            core::String UTF8Of(const storage::StorageText& text)
            {
                return core::Utf16ToUtf8(text.Data(), text.Data() + text.Count());
            }

            // Declared ahead because StorageObject::Notify calls it, while its body needs the
            // complete StorageObject.
            void QueueStorageEvents(ScriptEngine& engine, storage::StorageShed* shed, bool session, ScriptWindow* source,
                                    const storage::StorageChange& change);

            // An exotic object whose stored items look like own data properties but are looked up
            // in the shed at each access, so a change made through another window shows at once.
            // Symbols go to the ordinary object code, and names on the prototype chain hide stored
            // keys from property lookup but not from getItem. The constructor leaves the fields
            // unset; GetStorageObject fills them before script can see the object.
            class StorageObject final : public javascript::Object
            {
            public:
                StorageObject(javascript::Runtime* runtime, javascript::Object* prototype)
                    : javascript::Object(runtime, prototype)
                {
                    MarkExotic();
                    SetKind(javascript::ObjectKind::Host);
                    // The tag is what ReceiverStorage, GetStorageObject and StorageOrNull test
                    // before they cast. The const_cast only satisfies the parameter type.
                    SetExtension(const_cast<uint8_t*>(&StorageClassTag));
                }

                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    // global is the one cell this class adds to what the base traces. It is empty
                    // until GetStorageObject sets it.
                    if (global.Get() != nullptr)
                        visitor.VisitCell(global.Get());
                }

                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    // The reference moves into a local and is released when the scope ends, after
                    // the base has cleared its own properties.
                    javascript::CellRef doomed(static_cast<javascript::CellRef&&>(global));
                }

                core::StringView ClassName() override { return "Storage"; }
                bool MayHaveIndexedProperties() override { return true; }
                // Every name has to take the overrides below: a stored key can be any string, and
                // keys come and go through other windows without this object being told.
                bool IsExoticKey(javascript::PrimitiveString*) override { return true; }

                // A stored key that no own property and nothing on the prototype chain hides.
                bool IsVisible(javascript::PrimitiveString* name, storage::StorageText* value)
                {
                    // A symbol cannot be a stored key, and a real own property wins over a stored
                    // item. FindProperty gives a negative index when there is none.
                    if (name->IsSymbol() || FindProperty(name) >= 0)
                        return false;
                    storage::StorageText found;
                    if (!shed->GetItem(key, name->Data(), name->Length(), found))
                        return false;
                    // After setItem("key", "x"), storage.key must still be the method, so the
                    // stored item is reported as not visible; getItem("key") asks the shed
                    // directly and returns "x". The prototype walk comes last, so it runs only for
                    // keys that are really stored.
                    if (javascript::Object* prototype = Prototype(); prototype != nullptr && prototype->HasProperty(name))
                        return false;
                    // Delete passes null, since it needs only the answer and not the text.
                    if (value != nullptr)
                        *value = static_cast<storage::StorageText&&>(found);
                    return true;
                }

                bool GetOwnProperty(javascript::PrimitiveString* name, javascript::PropertyDescriptor& out) override
                {
                    storage::StorageText value;
                    // A hidden or missing key falls back to the ordinary lookup. A visible one
                    // gets a descriptor built from the text just read; nothing is cached on the
                    // object.
                    if (!IsVisible(name, &value))
                        return javascript::Object::GetOwnProperty(name, out);
                    out = javascript::PropertyDescriptor::Data(StringOf(value), javascript::PropertyAttribute::Default);
                    return true;
                }

                bool DefineOwnProperty(javascript::PrimitiveString* name,
                                       const javascript::PropertyDescriptor& descriptor) override
                {
                    if (name->IsSymbol() || FindProperty(name) >= 0)
                        return javascript::Object::DefineOwnProperty(name, descriptor);
                    // The store can hold only text, so an accessor descriptor is refused with
                    // false, and the caller decides whether that becomes an error.
                    if (!descriptor.IsData())
                        return false;
                    // The conversion can run script and throw, so it comes before the store is
                    // touched. A value of undefined is stored as the text "undefined".
                    const javascript::StringRef text = javascript::ToString(GetRuntime(), descriptor.value);
                    SetNamedItem(TextOf(*name), TextOf(*text.Get()));
                    return true;
                }

                bool Set(javascript::PrimitiveString* name, const javascript::Value& value,
                         const javascript::Value& receiver) override
                {
                    // Only an assignment to this very object writes to the store. For an object
                    // that merely inherits from it, as Object.create(localStorage) does, the
                    // receiver differs and the base handles the write.
                    if (name->IsSymbol() || !receiver.IsObject() || receiver.AsCell() != this)
                        return javascript::Object::Set(name, value, receiver);
                    const javascript::StringRef text = javascript::ToString(GetRuntime(), value);
                    // Prototype names are not checked here, unlike in a read: storage.length = 5
                    // stores "5" under "length", yet reading storage.length still runs the getter.
                    SetNamedItem(TextOf(*name), TextOf(*text.Get()));
                    return true;
                }

                bool Delete(javascript::PrimitiveString* name) override
                {
                    // A stored item hidden by the prototype is not removed by the delete operator;
                    // removeItem reaches it because it skips this test.
                    if (!IsVisible(name, nullptr))
                        return javascript::Object::Delete(name);
                    RemoveNamedItem(TextOf(*name));
                    return true;
                }

                void OwnPropertyKeys(javascript::StringArray& out) override
                {
                    core::Array<storage::StorageText> names;
                    {
                        // The lock covers only the copying of the names. Interning and the
                        // prototype lookups come after it is released, so no engine code runs with
                        // the shed locked.
                        core::SRWLockGuard guard(&shed->lock);
                        if (storage::StorageArea* area = shed->FindArea(key))
                            for (uint64_t i = 0; i < area->UsedSlots(); ++i)
                                if (area->IsLive(i))
                                    names.PushBack(area->KeyAt(static_cast<int64_t>(i)));
                    }
                    javascript::Runtime* runtime = GetRuntime();
                    javascript::Object* prototype = Prototype();
                    for (const storage::StorageText& name : names)
                    {
                        javascript::StringRef atom = runtime->Intern(name.Data(), name.Count());
                        // The same hiding rule as IsVisible, so that enumeration and lookup agree:
                        // a stored "length" is not listed.
                        if (FindProperty(atom.Get()) >= 0 || (prototype != nullptr && prototype->HasProperty(atom.Get())))
                            continue;
                        out.PushBack(static_cast<javascript::StringRef&&>(atom));
                    }
                    // Stored names come first, then the ordinary own properties, symbols included.
                    javascript::Object::OwnPropertyKeys(out);
                }

                // The common end of setItem, assignment and property definition, which is why the
                // quota message names setItem in all three cases. When the quota is exceeded it
                // throws and no event is queued.
                void SetNamedItem(const storage::StorageText& name, const storage::StorageText& value)
                {
                    storage::StorageChange change;
                    const uint8_t result = shed->SetItem(key, name, value, change);
                    if (result == storage::StorageShed::OverQuota)
                        ThrowDOMException(GetRuntime(), "QuotaExceededError",
                                          core::FormatToString("Failed to execute 'setItem' on 'Storage': Setting the "
                                                               "value of '{0}' exceeded the quota.",
                                                               UTF8Of(name))
                                              .View());
                    // Any other result returns quietly: the caller sees success and no window is
                    // notified.
                    if (result == storage::StorageShed::Stored)
                        Notify(change);
                }

                void RemoveNamedItem(const storage::StorageText& name)
                {
                    storage::StorageChange change;
                    // Removing a key that changes nothing makes RemoveItem return false, and then
                    // no event is queued.
                    if (shed->RemoveItem(key, name, change))
                        Notify(change);
                }

                void Notify(storage::StorageChange& change)
                {
                    // The source is the window this object belongs to, not the one whose script is
                    // running: when a parent writes to frame.localStorage, the frame counts as the
                    // source and the parent can get the event. If the global no longer maps to a
                    // window with a page, the change stands but nobody is notified.
                    javascript::Object* object = global.As<javascript::Object>();
                    ScriptWindow* window = object != nullptr ? engine->PageWindowOfGlobal(object) : nullptr;
                    if (window == nullptr || window->page == nullptr)
                        return;
                    // The shed does not know about documents, so the address that the event's url
                    // will show is added here, before the change is copied into tasks.
                    change.url = window->page->DocumentURL();
                    QueueStorageEvents(*engine, shed, isSession != 0, window, change);
                }

                // GetStorageObject sets these fields right after allocation. engine and shed are
                // borrowed pointers, which this object does not free.
                ScriptEngine* engine = nullptr;
                javascript::CellRef global;
                storage::StorageShed* shed = nullptr;
                storage::StorageKey key;
                // Kept so that Notify can ask for the same kind of store in the other windows.
                uint8_t isSession = 0;
            };

            StorageObject* ReceiverStorage(const javascript::CallContext& context)
            {
                const javascript::Value& receiver = *context.thisValue;
                // The cell kind has to be tested before the cast to Object, and the tag before the
                // cast to StorageObject. An object that only inherits from a Storage object lacks
                // the tag and is refused.
                if (!receiver.IsObject() || receiver.AsCell()->GetCellKind() != javascript::CellKind::Object ||
                    static_cast<javascript::Object*>(receiver.AsCell())->Extension() != &StorageClassTag)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<StorageObject*>(receiver.AsCell());
            }

            storage::StorageText ArgumentText(const javascript::CallContext& context, uint64_t i)
            {
                // Reads the argument without a bounds check, so callers run CheckArgumentCount
                // first. The conversion can run script and throw.
                const javascript::StringRef text = javascript::ToString(context.runtime, context.arguments[i]);
                return TextOf(*text.Get());
            }

            // Returns the same object on each call for a window and kind, so localStorage ===
            // localStorage holds. The shed and key are resolved only when the object is made. Null
            // means the window may not use storage: StorageGetter turns that into SecurityError,
            // the event task just stops.
            StorageObject* GetStorageObject(ScriptEngine& engine, ScriptWindow& window, bool session)
            {
                javascript::CellRef& cache = session ? window.sessionStorageObject : window.localStorageObject;
                if (javascript::Object* cached = cache.As<javascript::Object>();
                    cached != nullptr && cached->Extension() == &StorageClassTag)
                    return static_cast<StorageObject*>(cached);
                storage::StorageShed* shed = nullptr;
                storage::StorageKey key;
                if (!WindowStorageKey(window, session, shed, key))
                    return nullptr;
                javascript::Runtime* runtime = engine.GetRuntime();
                // The caller may be running in another window's realm or in a queued task, so the
                // object is made inside the realm of the window it belongs to.
                javascript::RealmScope scope(runtime, window.realm.As<javascript::Realm>());
                javascript::CellRef made(runtime->GetHeap().NewCell<StorageObject>(
                    runtime, InterfacePrototype(window, StorageInterface)));
                StorageObject* object = made.As<StorageObject>();
                object->engine = &engine;
                object->global = javascript::CellRef(window.GlobalObject());
                object->shed = shed;
                object->key = static_cast<storage::StorageKey&&>(key);
                object->isSession = session ? 1 : 0;
                // Stored only once the fields are complete, so a later call cannot pick up a
                // half-filled object. Until then the local reference holds the new cell.
                cache = made;
                return object;
            }

            void FireStorageEvent(ScriptEngine& engine, ScriptWindow& window, StorageObject* storage,
                                  const storage::StorageChange& change)
            {
                javascript::Runtime* runtime = engine.GetRuntime();
                // The event is made in the receiving window's realm, so its listeners see an event
                // of their own global.
                javascript::RealmScope scope(runtime, window.realm.As<javascript::Realm>());
                javascript::Value event = engine.MakeEventObject(window, StorageEventKind, "storage", false, false);
                EventObject* object = AsEventObject(event);
                if (object == nullptr)
                    return;
                EventRecord& record = object->record;
                record.isTrusted = true;
                // Clearing touches no single key, so the key is null. For the two values the flags
                // keep an absent value, reported as null, apart from an empty text, reported as
                // "".
                record.key = change.cleared != 0 ? javascript::Value::Null() : StringOf(change.key);
                record.oldValue = change.hasOldValue != 0 ? StringOf(change.oldValue) : javascript::Value::Null();
                record.newValue = change.hasNewValue != 0 ? StringOf(change.newValue) : javascript::Value::Null();
                record.url = StringValue(runtime, change.url.View());
                // The storageArea getter reads the payload. It is the receiving window's own
                // Storage object, not the one the change was made through.
                record.payload = javascript::Value::FromCell(storage);
                engine.DispatchEvent(window.GlobalObject(), object);
            }

            void QueueStorageEvents(ScriptEngine& engine, storage::StorageShed* shed, bool session, ScriptWindow* source,
                                    const storage::StorageChange& change)
            {
                for (const core::Ptr<ScriptWindow>& record : engine.PageWindows())
                {
                    ScriptWindow* window = record.Get();
                    // The window that made the change gets no event for it. Closed and forgotten
                    // windows and those without a page are passed over too.
                    if (window == source || window->page == nullptr || window->closed || window->forgotten)
                        continue;
                    storage::StorageShed* theirs = nullptr;
                    storage::StorageKey key;
                    // The same shed is not enough, since one shed serves many keys. Two frames of
                    // one origin under different top-level sites have different site texts and do
                    // not hear of each other's changes.
                    if (!WindowStorageKey(*window, session, theirs, key) || theirs != shed || key.site != change.site ||
                        key.origin != change.origin)
                        continue;
                    ScriptEngine* target = &engine;
                    const uint64_t id = window->id;
                    // The task runs after this call has returned, when the caller's change is
                    // gone, so each task carries its own copy.
                    storage::StorageChange copy = change;
                    engine.QueueTask(window, [target, window, id, session, copy]() {
                        // A reused window took a new id: the change was meant for its old document.
                        if (window->id != id)
                            return;
                        // Makes the Storage object if the window has not used it yet, so a page
                        // that only listens still gets a storageArea. Null here means the window
                        // has no access to storage by the time the task runs.
                        if (StorageObject* storage = GetStorageObject(*target, *window, session))
                            FireStorageEvent(*target, *window, storage, copy);
                    });
                }
            }

            // ---- Storage members

            void LengthGetter(javascript::Value* out, javascript::CallContext* context)
            {
                StorageObject* storage = ReceiverStorage(*context);
                // The area belongs to the shed, so the lock is held for as long as the pointer is
                // used. A key without an area has length 0.
                core::SRWLockGuard guard(&storage->shed->lock);
                storage::StorageArea* area = storage->shed->FindArea(storage->key);
                *out = javascript::Value::Number(static_cast<double>(area != nullptr ? area->Count() : 0));
            }

            void KeyMethod(javascript::Value* out, javascript::CallContext* context)
            {
                StorageObject* storage = ReceiverStorage(*context);
                CheckArgumentCount(*context, 1, "key", "Storage");
                // An unsigned long: the index wraps modulo 2^32.
                const uint64_t index =
                    static_cast<uint32_t>(javascript::ToUint32(javascript::ToNumber(context->runtime, context->arguments[0])));
                // The name is copied out under the lock and the script string is made after it is
                // released. With the wrap, key(4294967296) asks for index 0, and key(-1) for index
                // 4294967295, which gives null unless that many keys exist.
                storage::StorageText name;
                bool found = false;
                {
                    core::SRWLockGuard guard(&storage->shed->lock);
                    if (storage::StorageArea* area = storage->shed->FindArea(storage->key))
                    {
                        const int64_t slot = area->NthSlot(index);
                        if (slot >= 0)
                        {
                            name = area->KeyAt(slot);
                            found = true;
                        }
                    }
                }
                *out = found ? StringOf(name) : javascript::Value::Null();
            }

            void GetItemMethod(javascript::Value* out, javascript::CallContext* context)
            {
                StorageObject* storage = ReceiverStorage(*context);
                CheckArgumentCount(*context, 1, "getItem", "Storage");
                // The argument is converted before the store is asked, since the conversion can
                // run script that changes the store.
                const storage::StorageText name = ArgumentText(*context, 0);
                storage::StorageText value;
                *out = storage->shed->GetItem(storage->key, name.Data(), name.Count(), value) ? StringOf(value)
                                                                                            : javascript::Value::Null();
            }

            void SetItemMethod(javascript::Value* out, javascript::CallContext* context)
            {
                StorageObject* storage = ReceiverStorage(*context);
                CheckArgumentCount(*context, 2, "setItem", "Storage");
                const storage::StorageText name = ArgumentText(*context, 0);
                // Both conversions are done before the write, in argument order, so an error from
                // the second leaves the store as it was.
                const storage::StorageText value = ArgumentText(*context, 1);
                storage->SetNamedItem(name, value);
                *out = javascript::Value();
            }

            void RemoveItemMethod(javascript::Value* out, javascript::CallContext* context)
            {
                StorageObject* storage = ReceiverStorage(*context);
                CheckArgumentCount(*context, 1, "removeItem", "Storage");
                storage->RemoveNamedItem(ArgumentText(*context, 0));
                *out = javascript::Value();
            }

            void ClearMethod(javascript::Value* out, javascript::CallContext* context)
            {
                StorageObject* storage = ReceiverStorage(*context);
                storage::StorageChange change;
                // An event follows only when Clear reports a change.
                if (storage->shed->Clear(storage->key, change))
                    storage->Notify(change);
                *out = javascript::Value();
            }

            // ---- the window's getters

            void StorageGetter(javascript::Value* out, javascript::CallContext* context, bool session)
            {
                CheckGlobalReceiver(*context);
                ScriptEngine* engine = ScriptEngineOf(*context);
                const javascript::Value& receiver = *context->thisValue;
                ScriptWindow* window = nullptr;
                if (engine != nullptr)
                {
                    // A bare localStorage can arrive without a receiver and then means the current
                    // window. With a receiver it is that object's window, so frame.localStorage
                    // reads the frame's store. A worker counts as no window.
                    if (receiver.IsNullish())
                        window = engine->CurrentWindow();
                    else if ((window = WindowOfMemberReceiver(*context)) != nullptr && window->IsWorker())
                        window = nullptr;
                }
                // No window gives null and no exception, unlike the denied case below, where a
                // window exists but has no storage key.
                if (window == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                StorageObject* storage = GetStorageObject(*engine, *window, session);
                if (storage == nullptr)
                    ThrowDOMException(context->runtime, "SecurityError",
                                      core::FormatToString("Failed to read the '{0}' property from 'Window': Access is "
                                                           "denied for this document.",
                                                           core::StringView(session ? "sessionStorage" : "localStorage"))
                                          .View());
                *out = javascript::Value::FromCell(storage);
            }

            void LocalStorageGetter(javascript::Value* out, javascript::CallContext* context)
            {
                StorageGetter(out, context, false);
            }

            void SessionStorageGetter(javascript::Value* out, javascript::CallContext* context)
            {
                StorageGetter(out, context, true);
            }

            // ---- StorageEvent

            EventRecord& StorageEventRecord(const javascript::CallContext& context)
            {
                EventObject* event = AsEventObject(*context.thisValue);
                // Event objects of other kinds use the same record type, so the kind has to be
                // checked before fields such as payload are read as storage data.
                if (event == nullptr || event->record.kind != StorageEventKind)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return event->record;
            }

            javascript::Value NullWhenUnset(const javascript::Value& value)
            {
                // A field still undefined was not filled in by a constructor, an init call or a
                // fired change, and script has to see null for it.
                return value.IsUndefined() ? javascript::Value::Null() : value;
            }

            void EventKeyGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = NullWhenUnset(StorageEventRecord(*context).key);
            }

            void EventOldValueGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = NullWhenUnset(StorageEventRecord(*context).oldValue);
            }

            void EventNewValueGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = NullWhenUnset(StorageEventRecord(*context).newValue);
            }

            void EventURLGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Unlike the other members, url is not nullable, so an unset one reads as the
                // empty string.
                const javascript::Value& url = StorageEventRecord(*context).url;
                *out = url.IsUndefined() ? StringValue(context->runtime, core::StringView()) : url;
            }

            void EventStorageAreaGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = NullWhenUnset(StorageEventRecord(*context).payload);
            }

            // A "DOMString?" member: null for undefined and null, else its string.
            javascript::Value NullableText(javascript::Runtime* runtime, const javascript::Value& value)
            {
                if (value.IsNullish())
                    return javascript::Value::Null();
                // Only null and undefined become null: "" stays an empty string and 0 becomes "0".
                return javascript::Value(javascript::ToString(runtime, value));
            }

            // A "Storage?" member: null for undefined and null, a Storage object as it is, else
            // TypeError with the message.
            javascript::Value StorageOrNull(javascript::Runtime* runtime, const javascript::Value& value,
                                            core::StringView message)
            {
                if (value.IsNullish())
                    return javascript::Value::Null();
                // The same order of tests as in ReceiverStorage: cell kind before the cast, then
                // the tag. The message is passed in because the constructor and initStorageEvent
                // word it differently.
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object ||
                    static_cast<javascript::Object*>(value.AsCell())->Extension() != &StorageClassTag)
                    runtime->ThrowTypeError(message);
                return value;
            }

            javascript::Value Member(const javascript::Value& dictionary, const char* name)
            {
                javascript::Value value;
                // When the dictionary was left out or is null, each member comes back undefined
                // and so takes its default.
                if (dictionary.IsObject())
                    static_cast<javascript::Object*>(dictionary.AsCell())->GetByName(value, name);
                return value;
            }

            void InitStorageEventMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                EventRecord& record = StorageEventRecord(*context);
                CheckArgumentCount(*context, 1, "initStorageEvent", "StorageEvent");
                *out = javascript::Value();
                // All arguments are converted into locals before the record is written. A
                // conversion can run script and throw, and the event then keeps its old state.
                javascript::Value type(javascript::ToString(runtime, *context->Argument(0)));
                const bool bubbles = javascript::ToBoolean(*context->Argument(1));
                const bool cancelable = javascript::ToBoolean(*context->Argument(2));
                const javascript::Value key = NullableText(runtime, *context->Argument(3));
                const javascript::Value oldValue = NullableText(runtime, *context->Argument(4));
                const javascript::Value newValue = NullableText(runtime, *context->Argument(5));
                const javascript::Value& urlArgument = *context->Argument(6);
                // Only undefined gives the empty default; an explicit null becomes the text
                // "null".
                const javascript::Value url = urlArgument.IsUndefined() ? StringValue(runtime, core::StringView())
                                                                        : javascript::Value(javascript::ToString(runtime, urlArgument));
                const javascript::Value area = StorageOrNull(
                    runtime, *context->Argument(7),
                    "Failed to execute 'initStorageEvent' on 'StorageEvent': parameter 8 is not of type 'Storage'.");
                // Tested after the conversions, so bad arguments still throw during a dispatch,
                // and a dispatch in progress is seen as it stands once the conversions' script has
                // run. The call then changes nothing.
                if (record.dispatching)
                    return;
                // The event starts afresh: flags left by an earlier dispatch are cleared, so it
                // can be dispatched again. isTrusted is dropped because script now determines the
                // contents, even if the engine had created the event.
                record.initialized = true;
                record.propagationStopped = false;
                record.immediatePropagationStopped = false;
                record.canceled = false;
                record.isTrusted = false;
                record.target = javascript::Value::Null();
                record.type = type;
                record.bubbles = bubbles;
                record.cancelable = cancelable;
                record.key = key;
                record.oldValue = oldValue;
                record.newValue = newValue;
                record.url = url;
                record.payload = area;
            }
        }
    }

    // Resolves the shed and key for a window, or returns false when it may not use storage. It
    // decides both whether the getters throw and which windows receive an event. The output
    // parameters are written only after all checks have passed.
    bool WindowStorageKey(ScriptWindow& window, bool session, storage::StorageShed*& shed, storage::StorageKey& key)
    {
        Page* page = window.page;
        if (page == nullptr)
            return false;
        Page* originPage = page->OriginPage();
        URL url;
        // Both the sandbox flag and the address come from the page that supplies the origin, which
        // can differ from the window's own page.
        if (originPage == nullptr || originPage->IsSandboxed(SandboxOrigin) ||
            !URL::Parse(originPage->OriginAddress().View(), nullptr, &url))
            return false;
        // A file: URL has no usable serialized origin, so it gets a fixed text, and file documents
        // therefore share one origin in the key.
        core::String origin = url.scheme == core::StringView("file") ? core::String("file://") : url.SerializeOrigin();
        // An opaque origin serializes as "null". Accepting it would put unrelated documents under
        // one key.
        if (origin.IsEmpty() || origin == core::StringView("null"))
            return false;
        shed = session ? &page->SessionStorage() : &page->LocalStorage();
        // The site comes from the top page, so the same origin embedded under two top-level sites
        // gets two separate stores.
        key.site = SiteOfURLString(page->TopPage()->DocumentURL().View());
        key.origin = static_cast<core::String&&>(origin);
        return true;
    }

    void ConstructStorageEvent(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace storage_impl;
        javascript::Runtime* runtime = context->runtime;
        // A missing newTarget means a plain call without new.
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'StorageEvent': Please use the 'new' operator.");
        if (context->count < 1)
            runtime->ThrowTypeError("Failed to construct 'StorageEvent': 1 argument required, but only 0 present.");
        const core::String type = javascript::ToString(runtime, *context->Argument(0))->ToUtf8();
        const javascript::Value dictionary = *context->Argument(1);
        // null and undefined stand for an empty dictionary, while a primitive such as 5 is
        // refused.
        if (!dictionary.IsNullish() && !dictionary.IsObject())
            runtime->ThrowTypeError(
                "Failed to construct 'StorageEvent': The provided value is not of type 'StorageEventInit'.");
        // Members in the dictionary's order: the inherited ones, then the own ones by name.
        const bool bubbles = javascript::ToBoolean(Member(dictionary, "bubbles"));
        // Each member is converted before the next is read. Script can observe this through
        // getters, so the order of these lines is part of the behaviour.
        const bool cancelable = javascript::ToBoolean(Member(dictionary, "cancelable"));
        const bool composed = javascript::ToBoolean(Member(dictionary, "composed"));
        const javascript::Value key = NullableText(runtime, Member(dictionary, "key"));
        const javascript::Value newValue = NullableText(runtime, Member(dictionary, "newValue"));
        const javascript::Value oldValue = NullableText(runtime, Member(dictionary, "oldValue"));
        const javascript::Value area = StorageOrNull(runtime, Member(dictionary, "storageArea"),
                                                     "Failed to construct 'StorageEvent': Failed to read the "
                                                     "'storageArea' property from 'StorageEventInit': Failed to "
                                                     "convert value to 'Storage'.");
        const javascript::Value urlMember = Member(dictionary, "url");
        const javascript::Value url = urlMember.IsUndefined() ? StringValue(runtime, core::StringView())
                                                              : javascript::Value(javascript::ToString(runtime, urlMember));
        // Fetched only after the script-running reads above, so the event is made for the window
        // that is current at this point.
        ScriptWindow& window = CurrentWindowOrThrow(*context);
        ScriptEngine& engine = EngineOfRuntime(runtime);
        *out = engine.MakeEventObject(window, StorageEventKind, type.View(), bubbles, cancelable);
        EventObject* event = AsEventObject(*out);
        // For a class that extends StorageEvent the prototype comes from new.target, with the
        // plain StorageEvent prototype as the fallback. It is replaced only when the two differ.
        const javascript::CellRef prototype = runtime->GetPrototypeFromConstructor(*context, event->Prototype());
        if (prototype.Get() != event->Prototype())
            event->SetPrototypeOf(prototype.As<javascript::Object>());
        // Filled in directly, since MakeEventObject takes only the type and two flags. isTrusted
        // is not set here, unlike in FireStorageEvent.
        EventRecord& record = event->record;
        record.composed = composed;
        record.key = key;
        record.oldValue = oldValue;
        record.newValue = newValue;
        record.url = url;
        record.payload = area;
    }

    void InstallStorageBindings(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window)
    {
        (void)engine;
        using namespace storage_impl;
        // Each part is installed only if the window has the prototype, so a global without the
        // interface is left alone.
        if (javascript::Object* prototype = InterfacePrototype(window, StorageInterface))
        {
            runtime->DefineNativeAccessor(prototype, "length", &storage_impl::LengthGetter, nullptr, AccessorAttributes, nullptr);
            DefineMethod(runtime, prototype, "key", &storage_impl::KeyMethod, 1);
            DefineMethod(runtime, prototype, "getItem", &storage_impl::GetItemMethod, 1);
            DefineMethod(runtime, prototype, "setItem", &storage_impl::SetItemMethod, 2);
            DefineMethod(runtime, prototype, "removeItem", &storage_impl::RemoveItemMethod, 1);
            DefineMethod(runtime, prototype, "clear", &storage_impl::ClearMethod, 0);
        }
        // An own "key" shows that the StorageEvent members are already there, so a second call
        // does not define them again.
        if (javascript::Object* prototype = InterfacePrototype(window, StorageEventInterface);
            prototype != nullptr && !prototype->HasOwnProperty(runtime->Intern("key").Get()))
        {
            runtime->DefineNativeAccessor(prototype, "key", &storage_impl::EventKeyGetter, nullptr, AccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(prototype, "oldValue", &storage_impl::EventOldValueGetter, nullptr, AccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(prototype, "newValue", &storage_impl::EventNewValueGetter, nullptr, AccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(prototype, "url", &storage_impl::EventURLGetter, nullptr, AccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(prototype, "storageArea", &storage_impl::EventStorageAreaGetter, nullptr, AccessorAttributes,
                                          nullptr);
            DefineMethod(runtime, prototype, "initStorageEvent", &storage_impl::InitStorageEventMethod, 1);
        }
        // A worker can have the prototype members but gets no storage getters on its global.
        if (window.IsWorker())
            return;
        javascript::Object* global = window.GlobalObject();
        // No setter is given, so assigning to localStorage does not replace the object. The object
        // itself is made at the first read.
        runtime->DefineNativeAccessor(global, "localStorage", &storage_impl::LocalStorageGetter, nullptr, AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(global, "sessionStorage", &storage_impl::SessionStorageGetter, nullptr, AccessorAttributes,
                                      nullptr);
    }

    void DeliverOtherEngineChanges(ScriptEngine& engine) noexcept
    {
        (void)engine;
    }

    void RemoveCacheStorageMembers(javascript::Runtime* runtime, javascript::Object* global)
    {
        // The results are ignored: a name the global does not have needs no removal.
        for (const char* name : {"caches", "CacheStorage", "Cache"})
            (void)global->Delete(runtime->Intern(core::StringView(name)).Get());
    }
}
