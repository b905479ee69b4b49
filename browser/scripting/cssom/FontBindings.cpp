// FontFace, FontFaceSet and the set's loading status and events. The page keeps the @font-face
// faces (browser/page/PageWebFonts.cpp) and the loaded faces scripts added; this file keeps the script
// objects in step with them.

#include "browser/scripting/cssom/FontBindings.h"

#include "browser/Page.h"
#include "browser/css/StyleSheet.h"
#include "browser/css/Token.h"
#include "browser/dom/Document.h"
#include "browser/fonts/FontFaces.h"
#include "browser/fonts/WebFontLoading.h"
#include "browser/net/DataURL.h"
#include "browser/net/ResourceLoader.h"
#include "browser/net/URLResolution.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/fetch/EncodingBindings.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/window/NavigatorBindings.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/workers/WorkerBindings.h"
#include "browser/style/ApplyDeclaration.h"
#include "browser/style/ComputedStyle.h"
#include "core/Format.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace font_impl
    {
        namespace
        {
            // InterfacePrototype and CurrentInterfacePrototype take these two numbers to find the
            // prototypes of the set and the face, so they must agree with the interface table's
            // entries.
            constexpr uint32_t FontFaceSetInterface = 59;
            constexpr uint32_t FontFaceInterface = 226;
            // AsSet compares a target's targetKind with this number before it casts to
            // FontSetObject. Another event target class using the same number would be cast to the
            // wrong type.
            constexpr uint8_t FontSetTargetKind = 14;
            constexpr uint8_t FontLoadEventKind = 20;
            constexpr uint8_t Accessor = javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            constexpr uint8_t Plain = javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Enumerable |
                                      javascript::PropertyAttribute::Configurable;
            // The address of this byte, not its value, marks a FontFaceObject. The constructor
            // stores it as the object's extension and AsFace compares pointers, so the byte must
            // stay one single object with static lifetime. The const_cast further down only
            // satisfies the pointer type; nothing here writes through it.
            const uint8_t FontFaceClassTag = 0;

            // The order of the values matters. StatusGetter uses them as an index into its texts,
            // and CheckMethod treats anything up to Loading as not yet settled. They are separate
            // from the page's WebFace state numbers, which CollectMembers translates.
            enum FaceStatus : uint8_t
            {
                Unloaded = 0,
                Loading = 1,
                Loaded = 2,
                Failed = 3,
            };

            // The script object behind a FontFace. It stands either for a face the page made from
            // its style sheets (cssKey not 0), where the page loads and this object mirrors the
            // state, or for a face made by script (cssKey 0), which goes through its own sources
            // in TryNextSource. Both kinds report their progress through SetFaceStatus to the
            // loaded promise and to the owning set.
            class FontFaceObject final : public javascript::Object
            {
            public:
                FontFaceObject(javascript::Runtime* runtime, javascript::Object* prototype, javascript::Realm* made)
                    : javascript::Object(runtime, prototype), realm(made)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&FontFaceClassTag));
                }

                core::StringView ClassName() override { return "FontFace"; }

                // Reports each cell this object holds to the visitor. Face and set refer to each
                // other through owningSet and the set's lists, so a new Value or CellRef field has
                // to be added here and in Clear as well.
                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    for (const javascript::Value* value : {&loadedPromise, &loadedResolver, &loadedRejecter, &owningSet})
                        if (value->IsObject())
                            visitor.VisitCell(value->AsCell());
                    if (realm.Get() != nullptr)
                        visitor.VisitCell(realm.Get());
                }

                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    for (javascript::Value* value : {&loadedPromise, &loadedResolver, &loadedRejecter, &owningSet})
                    {
                        // The old value is moved to a local and the field emptied before the local
                        // dies. Releasing a cell can lead back to this object, which then finds an
                        // empty field instead of one half released.
                        javascript::Value doomed(static_cast<javascript::Value&&>(*value));
                        *value = javascript::Value();
                    }
                    javascript::CellRef doomedRealm(static_cast<javascript::CellRef&&>(realm));
                }

                // What the family attribute returns: the serialised name from the constructor, the
                // text as script wrote it after a set, or the page's family name for a style sheet
                // face.
                core::String familyText;
                // The plain family name, without the quoting that familyText may have. MatchFaces
                // compares it and PublishAddedFaces hands it to the page.
                core::String familyName;
                fonts::FaceDescriptors definition;
                // A copy of the font data passed to the constructor, kept because the data is
                // decoded in a later task, when script may already have changed its own buffer.
                core::Array<uint8_t> bytes;
                bool madeFromBytes = false;
                // The base for relative source URLs, taken when the face is made, so a later load
                // resolves them as they were meant then. If it is empty, TryNextSource uses the
                // location as written.
                core::String baseURL;
                // Index of the source to try next. TryNextSource raises it before the attempt, so
                // a failure reported later continues with the following source and does not repeat
                // the failed one.
                uint64_t nextSource = 0;
                uint8_t status = Unloaded;
                // Made once by MakeLoadedPromise and handed out by the loaded attribute, load and
                // the set's load. It is resolved with the face itself or rejected with a
                // DOMException.
                javascript::Value loadedPromise;
                javascript::Value loadedResolver;
                javascript::Value loadedRejecter;
                core::RCPtr<fonts::LoadedFont> font;
                // The page's WebFace id this face stands for; 0 for faces scripts made.
                uint64_t cssKey = 0;
                // The FontSetObject that is told about status changes; undefined while the face is
                // in no set. CollectMembers and AddMethod set it, and removal from the set clears
                // it so that a load still running no longer reaches that set.
                javascript::Value owningSet;
                javascript::CellRef realm;
                // While a fetch starts: how an answer inside the start came (1 failed, 2 loaded).
                bool fetchStarting = false;
                // 0 means no answer came while StartFetch was running, so the fetch is still going
                // on. TryNextSource resets it before each start and reads it right after.
                uint8_t fetchAnswer = 0;
            };

            // The script object behind document.fonts and a worker's fonts. Its members are the
            // page's style sheet faces followed by the faces script added. It also does the
            // bookkeeping of a batch of loads, from the first face that starts loading to the last
            // one that settles, which drives the status, the ready promise and the three events.
            class FontSetObject final : public EventTargetObject
            {
            public:
                // The set takes the realm that is current at this moment and later finds its
                // window, page and task queue through it. Whoever creates a set must therefore
                // have entered the right realm first, as DocumentFontsGetter does.
                FontSetObject(javascript::Runtime* runtime, javascript::Object* prototype)
                    : EventTargetObject(runtime, prototype, runtime->CurrentRealm(), FontSetTargetKind)
                {
                }

                core::StringView ClassName() override { return "FontFaceSet"; }

                void Trace(javascript::Visitor& visitor) override
                {
                    EventTargetObject::Trace(visitor);
                    for (const core::Array<javascript::Value>* list : Lists())
                        for (const javascript::Value& value : *list)
                            if (value.IsObject())
                                visitor.VisitCell(value.AsCell());
                    for (const javascript::Value* value : {&readyPromise, &readyResolver})
                        if (value->IsObject())
                            visitor.VisitCell(value->AsCell());
                }

                void Clear() noexcept override
                {
                    EventTargetObject::Clear();
                    for (core::Array<javascript::Value>* list : Lists())
                    {
                        core::Array<javascript::Value> doomed(static_cast<core::Array<javascript::Value>&&>(*list));
                        *list = core::Array<javascript::Value>();
                    }
                    for (javascript::Value* value : {&readyPromise, &readyResolver})
                    {
                        javascript::Value doomed(static_cast<javascript::Value&&>(*value));
                        *value = javascript::Value();
                    }
                }

                // One object for each of the page's faces, in the page's order. CollectMembers
                // rebuilds the list and carries over the existing objects, so script keeps seeing
                // the same FontFace for the same rule.
                core::Array<javascript::Value> cssFaces;
                // Faces from add, in the order they were added. They live apart from cssFaces
                // because delete and clear work on this list alone.
                core::Array<javascript::Value> addedFaces;
                // True from the first face of a batch starting until SwitchToLoaded. It can stay
                // true after loadingFaces has become empty, while the end of the batch waits for
                // the page to finish its update.
                bool loading = false;
                javascript::Value readyPromise;
                // Undefined when there is no pending ready promise: either none was made yet or
                // the last one has been resolved. SetFaceLoading tests this to decide whether a
                // new batch needs a new promise.
                javascript::Value readyResolver;
                // The faces still loading in the current batch. SetFaceSettled moves a face from
                // here to loadedFaces or failedFaces, and SwitchToLoaded empties those two into
                // the events.
                core::Array<javascript::Value> loadingFaces;
                core::Array<javascript::Value> loadedFaces;
                core::Array<javascript::Value> failedFaces;

            private:
                // The one list of face arrays that both Trace and Clear walk. A new array of
                // script values must be added here, or its cells are neither reported nor
                // released.
                core::Array<core::Array<javascript::Value>*> Lists()
                {
                    return {&cssFaces, &addedFaces, &loadingFaces, &loadedFaces, &failedFaces};
                }
            };

            FontFaceObject* AsFace(const javascript::Value& value) noexcept
            {
                return ObjectWithTag<FontFaceObject>(value, &FontFaceClassTag);
            }

            // Checks in two steps that the value is an object cell and an event target of the font
            // set's kind, and gives null for anything else, undefined included. Callers can
            // therefore pass a cleared owningSet directly.
            FontSetObject* AsSet(const javascript::Value& value) noexcept
            {
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                    return nullptr;
                EventTargetObject* target = AsEventTargetObject(static_cast<javascript::Object*>(value.AsCell()));
                return target != nullptr && target->targetKind == FontSetTargetKind ? static_cast<FontSetObject*>(target)
                                                                                    : nullptr;
            }

            ScriptWindow* WindowOf(const javascript::CellRef& realm) noexcept
            {
                javascript::Realm* r = realm.As<javascript::Realm>();
                return r != nullptr ? ScriptEngine::WindowOfRealm(r) : nullptr;
            }

            // Null for a worker as well as for no window. Code that takes its page from here skips
            // the page's faces, the publishing and the wait for a rendering update when it runs
            // for a worker.
            Page* PageOfWindow(ScriptWindow* window) noexcept
            {
                return window != nullptr && !window->IsWorker() ? window->page : nullptr;
            }

            // Lowers the ASCII letters of text only, so the prefix must be given in lower case.
            // "DATA:font" matches "data:", while a prefix written "Data:" would match nothing.
            bool StartsWithIgnoringCase(core::StringView text, core::StringView prefix) noexcept
            {
                if (text.Length() < prefix.Length())
                    return false;
                for (uint64_t i = 0; i < prefix.Length(); ++i)
                {
                    char a = text.Data()[i];
                    if (a >= 'A' && a <= 'Z')
                        a = static_cast<char>(a + 32);
                    if (a != prefix.Data()[i])
                        return false;
                }
                return true;
            }

            // Compares by identity: two values are equal when they are the same cell. The value
            // searched for must be an object, because its cell is read without a check.
            bool ContainsValue(const core::Array<javascript::Value>& list, const javascript::Value& value) noexcept
            {
                for (const javascript::Value& item : list)
                    if (item.IsObject() && item.AsCell() == value.AsCell())
                        return true;
                return false;
            }

            // Removes the first match and tells whether there was one. DeleteMethod and
            // SetFaceSettled use the answer to stop when the face was not in the list.
            bool RemoveValue(core::Array<javascript::Value>& list, const javascript::Value& value)
            {
                for (uint64_t i = 0; i < list.Count(); ++i)
                    if (list[i].IsObject() && list[i].AsCell() == value.AsCell())
                    {
                        list.RemoveAt(i);
                        return true;
                    }
                return false;
            }

            // Calls a promise's resolve or reject function with one argument and undefined as
            // this. A value that cannot be called gives a script TypeError, which includes the
            // undefined resolver of a face whose promise was not made yet.
            javascript::Value CallValue(javascript::Runtime* runtime, const javascript::Value& function,
                                        const javascript::Value& argument)
            {
                if (!function.IsObject() || !static_cast<javascript::Object*>(function.AsCell())->IsCallable())
                    runtime->ThrowTypeError(
                        core::FormatToString("{0} is not a function", javascript::DescribeValue(runtime, function)).View());
                return javascript::Call(runtime, function, javascript::Value(), &argument, 1);
            }

            void ReturnUndefined(javascript::Value* out, javascript::CallContext*) { *out = javascript::Value(); }

            // Attaches a rejection handler that does nothing. Script often never looks at the
            // loaded promise, and a failed font would otherwise count as an unhandled rejection.
            // Handlers that script attaches itself still run.
            void MarkPromiseHandled(javascript::Runtime* runtime, const javascript::Value& promise)
            {
                if (!promise.IsObject())
                    return;
                const javascript::CellRef handler = runtime->NewNativeFunction("", &ReturnUndefined, 1, nullptr);
                javascript::PerformPromiseThen(runtime, static_cast<javascript::PromiseObject*>(promise.AsCell()),
                                               javascript::Value(), javascript::Value::FromCell(handler.Get()), nullptr);
            }

            // Must run before the first SetFaceStatus with Loaded or Failed, because that calls
            // the resolver or rejecter stored here.
            void MakeLoadedPromise(javascript::Runtime* runtime, FontFaceObject* face)
            {
                javascript::PromiseCapability capability(runtime);
                face->loadedPromise = capability.promise;
                face->loadedResolver = capability.resolve;
                face->loadedRejecter = capability.reject;
                MarkPromiseHandled(runtime, face->loadedPromise);
            }

            void SetFaceLoading(ScriptEngine& engine, FontSetObject* set, FontFaceObject* face);
            void SetFaceSettled(ScriptEngine& engine, FontSetObject* set, FontFaceObject* face, bool ok);
            void PublishAddedFaces(ScriptEngine& engine, FontSetObject* set);
            void TryNextSource(ScriptEngine& engine, FontFaceObject* face);

            // Moves a face to a new status, settles its promise and informs its set, in that
            // order. Setting the status it already has does nothing, so the promise is settled
            // once and callers may repeat a report. The value is the rejection reason and is used
            // for Failed only.
            void SetFaceStatus(ScriptEngine& engine, FontFaceObject* face, uint8_t status, const javascript::Value& value)
            {
                if (face->status == status)
                    return;
                // Written before the promise is settled. Resolving a promise with an object reads
                // that object's "then" property, which can run page script, and that script must
                // already see the new status.
                face->status = status;
                javascript::Runtime* runtime = engine.GetRuntime();
                // Keeps the face alive while script may run below, since the caller's pointer
                // alone does not.
                const javascript::CellRef held(face);
                if (status == Loaded)
                    CallValue(runtime, face->loadedResolver, javascript::Value::FromCell(face));
                else if (status == Failed)
                    CallValue(runtime, face->loadedRejecter, value);
                // Read after the promise was settled, so a set that script left or joined during
                // that call is taken into account.
                FontSetObject* set = AsSet(face->owningSet);
                if (set == nullptr)
                    return;
                const javascript::CellRef heldSet(set);
                if (status == Loading)
                    SetFaceLoading(engine, set, face);
                else
                {
                    SetFaceSettled(engine, set, face, status == Loaded);
                    // A script-made face becomes usable for text only when the page gets it, so
                    // the set's list is published again. For a style sheet face the page already
                    // owns the entry.
                    if (face->cssKey == 0)
                        PublishAddedFaces(engine, set);
                }
            }

            // Builds the DOMException first and makes it the rejection reason of the loaded
            // promise. After a face has failed, further calls leave its promise and status alone.
            void FailFace(ScriptEngine& engine, FontFaceObject* face, core::StringView name, core::StringView message)
            {
                SetFaceStatus(engine, face, Failed, NewDOMException(engine.GetRuntime(), name, message));
            }

            // Decodes the bytes with the face's descriptors and, if that works, stores the font
            // and moves the face to Loaded. On failure it changes nothing and returns false,
            // because the caller decides between trying the next source and failing the face.
            bool LoadFaceFromBytes(ScriptEngine& engine, FontFaceObject* face, const uint8_t* bytes, uint64_t length)
            {
                core::RCPtr<fonts::LoadedFont> font = fonts::LoadWebFont(bytes, length, &face->definition);
                if (!font)
                    return false;
                // Stored before the status changes, since SetFaceStatus may publish the set's
                // faces and PublishAddedFaces leaves out a face without a font.
                face->font = static_cast<core::RCPtr<fonts::LoadedFont>&&>(font);
                SetFaceStatus(engine, face, Loaded, javascript::Value());
                return true;
            }

            // The completion of a source's fetch: {engine, face}.
            struct FaceFetch
            {
                // The engine is a plain pointer, while the face is held by reference so that it
                // lives as long as the request that carries this object.
                ScriptEngine* engine;
                javascript::CellRef face;

                void operator()(bool ok, ResourceResponse* response) const
                {
                    // The answer can come long after the start. It is dropped when the face is
                    // gone or no longer Loading, so a late answer cannot change a settled face.
                    FontFaceObject* target = face.As<FontFaceObject>();
                    if (target == nullptr || target->Extension() != &FontFaceClassTag || target->status != Loading)
                        return;
                    // An answer with an HTTP error counts as a failed source even though it has a
                    // body: 200 goes on to the decoder, 404 does not.
                    const bool good = ok && response != nullptr && response->status < 400;
                    if (target->fetchStarting)
                    {
                        // Answered inside StartFetch: the waiting loop goes on from there.
                        target->fetchAnswer =
                            good && LoadFaceFromBytes(*engine, target, response->body.Data(), response->body.Count()) ? 2 : 1;
                        return;
                    }
                    // Nobody is waiting in the loop any more, so the search is started again from
                    // here. nextSource already points behind the source that failed.
                    if (!good || !LoadFaceFromBytes(*engine, target, response->body.Data(), response->body.Count()))
                        TryNextSource(*engine, target);
                }
            };

            // Tries the sources in order until one loads, one is being fetched or none is left.
            // With a local() source, a data: URL that does not decode and an https URL, index 0 is
            // skipped, index 1 fails on the spot and index 2 starts a fetch; the function returns
            // with nextSource at 3. If that fetch fails, FaceFetch calls again, the loop finds
            // nothing and the face fails.
            void TryNextSource(ScriptEngine& engine, FontFaceObject* face)
            {
                const javascript::CellRef held(face);
                while (face->nextSource < face->definition.sources.Count() && face->status == Loading)
                {
                    // A copy, so the source stays the same during this round even if the face's
                    // source list changes.
                    const fonts::FontSource source = face->definition.sources[face->nextSource];
                    ++face->nextSource;
                    // Installed fonts are never looked up: local() would let a page probe the machine.
                    if (source.kind == 1 || !fonts::IsSupportedFontFormat(source.format.View()))
                        continue;
                    const core::String url = face->baseURL.IsEmpty()
                                                 ? core::String(source.location)
                                                 : ResolveURL(face->baseURL.View(), source.location.View());
                    if (StartsWithIgnoringCase(url.View(), "data:"))
                    {
                        core::Array<uint8_t> bytes;
                        // Decoded at once without the loader. When the URL cannot be parsed or its
                        // bytes are no font, the loop goes on with the next source.
                        if (ParseDataURL(url.View(), bytes, nullptr) && LoadFaceFromBytes(engine, face, bytes.Data(), bytes.Count()))
                            return;
                        continue;
                    }
                    if (StartsWithIgnoringCase(url.View(), "blob:"))
                    {
                        // A blob: URL is read from its Blob, never fetched.
                        if (const core::Optional<ScriptEngine::BlobURLEntry> entry =
                                engine.LookUpBlobURL(url.View(), WindowOf(face->realm)))
                        {
                            core::Array<uint8_t> bytes;
                            if (entry->parts.ReadAll(bytes) && LoadFaceFromBytes(engine, face, bytes.Data(), bytes.Count()))
                                return;
                        }
                        continue;
                    }
                    // Fetching needs a window and a loader. Without them this source is skipped
                    // instead of failing the face, because a data: source later in the list can
                    // still work.
                    ScriptWindow* window = WindowOf(face->realm);
                    if (window == nullptr || engine.resourceLoader == nullptr)
                        continue;
                    ResourceRequest request;
                    request.url = url;
                    // Tells FaceFetch that an answer arriving now comes from inside StartFetch. It
                    // then only records the result and this loop continues, so a row of sources
                    // that fail immediately does not nest one call in another.
                    face->fetchStarting = true;
                    face->fetchAnswer = 0;
                    try
                    {
                        engine.StartFetch(window, request, FaceFetch{&engine, javascript::CellRef(face)}, "css");
                    }
                    catch (...)
                    {
                        // The flag must be cleared on this path too. If it stayed set, a later
                        // answer would be stored in fetchAnswer with no loop left to read it.
                        face->fetchStarting = false;
                        throw;
                    }
                    face->fetchStarting = false;
                    // 0: still fetching; 2: loaded; 1: failed, go on with the next source.
                    if (face->fetchAnswer != 1)
                        return;
                }
                // Reached when the sources have run out, also when there were none to begin with.
                // The status is tested again because the loop also ends when the face has left
                // Loading.
                if (face->status == Loading)
                    FailFace(engine, face, "NetworkError", "A font could not be loaded from any of its sources.");
            }

            // Starts loading a face that has not been started; in any other status it does
            // nothing, so repeated calls do not load twice. A script-made face goes to Loading
            // here and tries its sources in a task. A style sheet face is left to the page, and
            // its status follows when CollectMembers next reads the page's state.
            void LoadFace(ScriptEngine& engine, FontFaceObject* face)
            {
                if (face->status != Unloaded)
                    return;
                ScriptWindow* window = WindowOf(face->realm);
                if (face->cssKey == 0)
                {
                    // Set before the task is queued, so script reads "loading" as soon as load
                    // returns and the set opens its batch at once.
                    SetFaceStatus(engine, face, Loading, javascript::Value());
                    // Without a window there is no task queue to use, so the sources are tried
                    // directly.
                    if (window == nullptr)
                    {
                        TryNextSource(engine, face);
                        return;
                    }
                    // The first source is tried in a later task, never inside load itself.
                    ScriptEngine* engineRef = &engine;
                    engine.QueueSettlingTask(window, [engineRef, held = javascript::CellRef(face)]() {
                        // Between queueing and running, the face may have been settled some other
                        // way, so the task checks kind and status again before it touches the
                        // sources.
                        FontFaceObject* target = held.As<FontFaceObject>();
                        if (target != nullptr && target->Extension() == &FontFaceClassTag && target->status == Loading)
                            TryNextSource(*engineRef, target);
                    });
                    return;
                }
                Page* page = PageOfWindow(window);
                if (page == nullptr)
                    return;
                // Looked up by id each time, because the page's list can be rebuilt between calls
                // and a stored pointer would not survive that. If the face is no longer listed
                // there is nothing to start.
                fonts::WebFace* webFace = nullptr;
                for (fonts::WebFace& entry : page->fontFaces)
                    if (entry.id == face->cssKey)
                        webFace = &entry;
                if (webFace == nullptr)
                    return;
                if (webFace->state == 0)
                {
                    // The start may finish at once and leave the state at 2, loaded. In that case
                    // the page's fonts are loaded right here.
                    page->StartFontFaceLoad(webFace);
                    if (webFace->state == 2)
                        page->LoadFontFaces();
                }
                // Lets the script side take over the new state of the page's faces, including when
                // the load was already under way before this call.
                if (page->scriptRunner != nullptr)
                    page->scriptRunner->FontsUpdated(*page);
            }

            FontFaceObject* ReceiverFace(const javascript::CallContext& context)
            {
                return ReceiverWithTag<FontFaceObject>(context, &FontFaceClassTag);
            }

            // ---- FontFace members

            struct DescriptorAttribute
            {
                const char* name;
                fonts::Descriptor descriptor;
            };

            // Order has no meaning in this table: DefineFontBindings makes one accessor for each
            // row, and all of them share one getter and one setter.
            const DescriptorAttribute DescriptorAttributes[] = {
                {"style", fonts::Descriptor::FontStyle},
                {"weight", fonts::Descriptor::FontWeight},
                {"stretch", fonts::Descriptor::FontStretch},
                {"width", fonts::Descriptor::FontStretch},
                {"unicodeRange", fonts::Descriptor::UnicodeRange},
                {"featureSettings", fonts::Descriptor::FontFeatureSettings},
                {"variationSettings", fonts::Descriptor::FontVariationSettings},
                {"display", fonts::Descriptor::FontDisplay},
                {"ascentOverride", fonts::Descriptor::AscentOverride},
                {"descentOverride", fonts::Descriptor::DescentOverride},
                {"lineGapOverride", fonts::Descriptor::LineGapOverride},
                {"sizeAdjust", fonts::Descriptor::SizeAdjust},
            };

            // The dictionary members in the order they are read (alphabetical; width after stretch).
            const DescriptorAttribute DictionaryMembers[] = {
                {"ascentOverride", fonts::Descriptor::AscentOverride},
                {"descentOverride", fonts::Descriptor::DescentOverride},
                {"display", fonts::Descriptor::FontDisplay},
                {"featureSettings", fonts::Descriptor::FontFeatureSettings},
                {"lineGapOverride", fonts::Descriptor::LineGapOverride},
                {"sizeAdjust", fonts::Descriptor::SizeAdjust},
                {"stretch", fonts::Descriptor::FontStretch},
                {"style", fonts::Descriptor::FontStyle},
                {"unicodeRange", fonts::Descriptor::UnicodeRange},
                {"variationSettings", fonts::Descriptor::FontVariationSettings},
                {"weight", fonts::Descriptor::FontWeight},
                {"width", fonts::Descriptor::FontStretch},
            };

            // Converting an object runs its toString or valueOf, which is page script and may
            // throw. The setters call this before they change the face, so an exception leaves the
            // face as it was.
            core::String ValueText(javascript::Runtime* runtime, const javascript::Value& value)
            {
                return javascript::ToString(runtime, value)->ToUtf8();
            }

            // One family name read from the whole text, as the family setter accepts it.
            bool ReadWholeFamilyName(core::StringView text, core::String& family)
            {
                // Whitespace tokens are dropped first so that spaces around or inside the name do
                // not matter. The position must end at the token count, which refuses text with
                // something left after one name.
                css::TokenVector tokens;
                for (css::Token& token : css::Tokenize(text))
                    if (token.kind != css::TokenKind::Whitespace)
                        tokens.PushBack(static_cast<css::Token&&>(token));
                uint64_t position = 0;
                return fonts::ParseFamilyName(tokens, position, family) && position == tokens.Count();
            }

            void FamilyGetter(javascript::Value* out, javascript::CallContext* context)
            {
                FontFaceObject* face = ReceiverFace(*context);
                *out = StringValue(context->runtime, face->familyText.View());
            }

            void FamilySetter(javascript::Value* out, javascript::CallContext* context)
            {
                FontFaceObject* face = ReceiverFace(*context);
                javascript::Runtime* runtime = context->runtime;
                const core::String text = ValueText(runtime, *context->Argument(0));
                core::String family;
                if (!ReadWholeFamilyName(text.View(), family))
                    ThrowDOMException(runtime, "SyntaxError",
                                      core::FormatToString("Failed to set the 'family' property on 'FontFace': '{0}' is "
                                                           "not a valid family name.",
                                                           text)
                                          .View());
                // Reached for a valid name only. The text is kept as written for the getter, and
                // the parsed name goes to the two places used for matching and publishing.
                face->familyText = text;
                face->familyName = family;
                face->definition.family = family;
                // The page holds copies of the added faces, so a new name takes effect only after
                // they are published again. Style sheet faces are not part of that list.
                if (FontSetObject* set = AsSet(face->owningSet); set != nullptr && face->cssKey == 0)
                    PublishAddedFaces(EngineOfRuntime(runtime), set);
                *out = javascript::Value();
            }

            void DescriptorGetter(javascript::Value* out, javascript::CallContext* context)
            {
                FontFaceObject* face = ReceiverFace(*context);
                // The data pointer carries the descriptor's number itself, put there by
                // DefineFontBindings. It points to nothing and must not be dereferenced.
                const auto descriptor = static_cast<fonts::Descriptor>(reinterpret_cast<uintptr_t>(context->data));
                *out = StringValue(context->runtime, face->definition.Text(descriptor).View());
            }

            void DescriptorSetter(javascript::Value* out, javascript::CallContext* context)
            {
                FontFaceObject* face = ReceiverFace(*context);
                javascript::Runtime* runtime = context->runtime;
                const auto descriptor = static_cast<fonts::Descriptor>(reinterpret_cast<uintptr_t>(context->data));
                const core::String text = ValueText(runtime, *context->Argument(0));
                // A value the descriptor does not accept becomes a SyntaxError before anything is
                // published to the page.
                if (!face->definition.SetDescriptor(descriptor, text.View()))
                    ThrowDOMException(
                        runtime, "SyntaxError",
                        core::FormatToString("Failed to set a property on 'FontFace': '{0}' is not a valid value.", text).View());
                if (FontSetObject* set = AsSet(face->owningSet); set != nullptr && face->cssKey == 0)
                    PublishAddedFaces(EngineOfRuntime(runtime), set);
                *out = javascript::Value();
            }

            void StatusGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Indexed by FaceStatus, so the order must match that enum. The mask with 3 keeps
                // the index within the four texts.
                static const char* const texts[] = {"unloaded", "loading", "loaded", "error"};
                FontFaceObject* face = ReceiverFace(*context);
                *out = StringValue(context->runtime, texts[face->status & 3]);
            }

            void LoadedGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = ReceiverFace(*context)->loadedPromise;
            }

            void LoadMethod(javascript::Value* out, javascript::CallContext* context)
            {
                FontFaceObject* face = ReceiverFace(*context);
                // Loading can settle promises and so run script; the reference keeps the face
                // alive until its promise has been read below.
                const javascript::CellRef held(face);
                LoadFace(EngineOfRuntime(context->runtime), face);
                *out = face->loadedPromise;
            }

            // Looks at typed arrays and DataViews and asks whether the buffer beneath them is
            // shared. All other values, plain buffers included, give false.
            bool IsSharedView(const javascript::Value& value) noexcept
            {
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                    return false;
                javascript::Object* object = static_cast<javascript::Object*>(value.AsCell());
                javascript::ArrayBufferObject* buffer = nullptr;
                if (object->Kind() == javascript::ObjectKind::TypedArray)
                    buffer = static_cast<javascript::TypedArrayObject*>(object)->Buffer();
                else if (object->Kind() == javascript::ObjectKind::DataView)
                    buffer = static_cast<javascript::DataViewObject*>(object)->Buffer();
                return buffer != nullptr && buffer->IsShared();
            }

            // ---- FontFaceSet: members and their loading status

            FontSetObject* ReceiverSet(const javascript::CallContext& context)
            {
                FontSetObject* set = AsSet(*context.thisValue);
                if (set == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return set;
            }

            // The member name serves only the error message. The result is never null, because a
            // wrong argument ends in a TypeError.
            FontFaceObject* FaceArgument(const javascript::CallContext& context, const char* member)
            {
                FontFaceObject* face = AsFace(*context.Argument(0));
                if (face == nullptr)
                    context.runtime->ThrowTypeError(
                        core::FormatToString("Failed to execute '{0}' on 'FontFaceSet': parameter 1 is not of type 'FontFace'.",
                                             member)
                            .View());
                return face;
            }

            // Gives a bare face in status Unloaded without a loaded promise. The caller fills in
            // the family and descriptors and must call MakeLoadedPromise before changing the
            // status to Loaded or Failed.
            javascript::Value NewFace(javascript::Runtime* runtime, javascript::Object* prototype, javascript::Realm* realm)
            {
                return javascript::Value::FromCell(runtime->GetHeap().NewCell<FontFaceObject>(runtime, prototype, realm));
            }

            // Brings the set in step with the page and returns its members: style sheet faces
            // first, then added ones. It does more than read, since it can refresh the style
            // sheets, create face objects, settle promises and open or close a batch of loads. The
            // members that report on the set call it first so that their answer reflects the
            // current style sheets.
            core::Array<javascript::Value> CollectMembers(ScriptEngine& engine, FontSetObject* set)
            {
                core::Array<javascript::Value> members;
                ScriptWindow* window = WindowOf(set->realm);
                Page* page = PageOfWindow(window);
                if (page != nullptr)
                {
                    javascript::Runtime* runtime = engine.GetRuntime();
                    // A style sheet changed by script just before this call must already count, so
                    // pending changes are applied before the page's face list is read.
                    if (page->StyleIsStale())
                        page->RefreshStyleSheets();
                    core::Array<javascript::Value> fresh;
                    for (const fonts::WebFace& webFace : page->fontFaces)
                    {
                        javascript::Value found;
                        // An existing object is reused when its id matches, which keeps identity
                        // and any promise script holds. A new object is made only for an id not
                        // seen before.
                        for (const javascript::Value& old : set->cssFaces)
                            if (FontFaceObject* face = AsFace(old); face != nullptr && face->cssKey == webFace.id)
                                found = old;
                        if (found.IsUndefined())
                        {
                            found = NewFace(runtime, InterfacePrototype(*window, FontFaceInterface),
                                            window->realm.As<javascript::Realm>());
                            FontFaceObject* face = AsFace(found);
                            face->familyText = webFace.descriptors.family;
                            face->familyName = webFace.descriptors.family;
                            face->definition = webFace.descriptors;
                            face->baseURL = webFace.baseURL;
                            face->cssKey = webFace.id;
                            // The promise is created in the window's realm, even when script of
                            // another window, such as a frame's parent, asked for the members.
                            javascript::RealmScope scope(runtime, window->realm.As<javascript::Realm>());
                            MakeLoadedPromise(runtime, face);
                            face->owningSet = javascript::Value::FromCell(set);
                        }
                        fresh.PushBack(found);
                    }
                    for (const javascript::Value& old : set->cssFaces)
                        if (!ContainsValue(fresh, old))
                            if (FontFaceObject* face = AsFace(old))
                            {
                                // The rule behind this face is gone. With key 0 and no owner the
                                // object is an ordinary script face from now on, and AddMethod
                                // accepts it instead of refusing it as connected to CSS.
                                face->cssKey = 0;
                                face->owningSet = javascript::Value();
                            }
                    set->cssFaces = fresh;
                    // Copies: a status change may run what changes the page's list.
                    core::Array<uint8_t> states;
                    core::Array<core::RCPtr<fonts::LoadedFont>> loadedFonts;
                    for (const fonts::WebFace& webFace : page->fontFaces)
                    {
                        states.PushBack(webFace.state);
                        loadedFonts.PushBack(webFace.font);
                    }
                    // Bounded by both counts, because fresh and states were filled in separate
                    // passes and the status changes below can run script.
                    for (uint64_t i = 0; i < fresh.Count() && i < states.Count(); ++i)
                    {
                        FontFaceObject* face = AsFace(fresh[i]);
                        if (face == nullptr)
                            continue;
                        // Set before the status, so the font is already there when script is told
                        // that the face has loaded.
                        if (states[i] == 2)
                            face->font = loadedFonts[i];
                        // A face first seen in a later state still passes through Loading.
                        // SetFaceSettled ignores faces that are not in loadingFaces, so a jump
                        // from Unloaded to Loaded would give no events. For state 2 the face goes
                        // Unloaded, Loading, Loaded within this one round.
                        if (face->status == Unloaded && states[i] != 0)
                            SetFaceStatus(engine, face, Loading, javascript::Value());
                        if (states[i] == 3)
                            FailFace(engine, face, "NetworkError", "A font could not be loaded from any of its sources.");
                        else if (states[i] == 2)
                            SetFaceStatus(engine, face, Loaded, javascript::Value());
                    }
                    members = fresh;
                }
                // Added faces come last. In a worker they are the only members, because there is
                // no page to supply others.
                for (const javascript::Value& face : set->addedFaces)
                    members.PushBack(face);
                return members;
            }

            // Replaces the page's list of script faces with the loaded ones of this set.
            // Rebuilding the whole list lets one function serve for adding, deleting, renaming and
            // a finished load. Of three added faces with statuses loaded, loading and error, one
            // is published.
            void PublishAddedFaces(ScriptEngine& engine, FontSetObject* set)
            {
                Page* page = PageOfWindow(WindowOf(set->realm));
                if (page == nullptr)
                    return;
                core::Array<fonts::WebFace> faces;
                for (const javascript::Value& value : set->addedFaces)
                {
                    FontFaceObject* face = AsFace(value);
                    if (face == nullptr || face->status != Loaded || !face->font)
                        continue;
                    fonts::WebFace entry;
                    entry.descriptors = face->definition;
                    // The family comes from familyName, the name that MatchFaces also compares, so
                    // script and layout agree on what the face is called.
                    entry.descriptors.family = face->familyName;
                    entry.state = 2;
                    entry.font = face->font;
                    faces.PushBack(static_cast<fonts::WebFace&&>(entry));
                }
                page->scriptFontFaces = static_cast<core::Array<fonts::WebFace>&&>(faces);
                // The page must take over the new list before the window is marked, so that the
                // update that follows lays out and draws with the new fonts.
                page->LoadFontFaces();
                if (page->document)
                    engine.MarkWindowDirty(page->document.Get());
            }

            // Builds and dispatches one event at the set. Without a window, or if no event object
            // could be made, nothing is dispatched.
            void FireFontLoadEvent(ScriptEngine& engine, FontSetObject* set, core::StringView type,
                                   const core::Array<javascript::Value>& faces)
            {
                ScriptWindow* window = WindowOf(set->realm);
                if (window == nullptr)
                    return;
                javascript::Value event = engine.MakeEventObject(*window, FontLoadEventKind, type, false, false);
                EventObject* object = AsEventObject(event);
                if (object == nullptr)
                    return;
                object->record.isTrusted = true;
                // The array of faces must belong to the window that receives the event, so its
                // realm is entered before the frozen array is made.
                javascript::RealmScope scope(engine.GetRuntime(), window->realm.As<javascript::Realm>());
                object->record.payload = MakeFrozenArray(engine.GetRuntime(), faces);
                engine.DispatchEvent(set, object);
            }

            // Runs the work in a later task of the set's window and keeps the set alive until
            // then. Without a window the work is dropped. The work gets the set as its argument,
            // so the function passed in need not hold a reference of its own.
            void QueueSetTask(ScriptEngine& engine, FontSetObject* set, core::Function<void(FontSetObject*)> work)
            {
                ScriptWindow* window = WindowOf(set->realm);
                if (window == nullptr)
                    return;
                engine.QueueSettlingTask(window, [held = javascript::CellRef(set), work = static_cast<core::Function<void(FontSetObject*)>&&>(work)]() {
                    if (FontSetObject* target = AsSet(javascript::Value::FromCell(held.Get())))
                        work(target);
                });
            }

            // Ends a batch: resolves the ready promise and queues the closing events. It also
            // serves a set that never loaded anything but was asked for ready, and then fires no
            // event.
            void SwitchToLoaded(ScriptEngine& engine, FontSetObject* set)
            {
                const bool had = set->loading;
                set->loading = false;
                // Both lists are taken out before the promise is resolved. Resolving can run
                // script that starts another load, and that load must begin with empty lists and
                // not mix with this batch.
                core::Array<javascript::Value> loaded = static_cast<core::Array<javascript::Value>&&>(set->loadedFaces);
                core::Array<javascript::Value> failed = static_cast<core::Array<javascript::Value>&&>(set->failedFaces);
                set->loadedFaces = core::Array<javascript::Value>();
                set->failedFaces = core::Array<javascript::Value>();
                if (!set->readyResolver.IsUndefined())
                {
                    const javascript::Value resolver = static_cast<javascript::Value&&>(set->readyResolver);
                    // Cleared before the call, so a load started from inside it finds no pending
                    // promise and makes a new one.
                    set->readyResolver = javascript::Value();
                    CallValue(engine.GetRuntime(), resolver, javascript::Value::FromCell(set));
                }
                if (!had)
                    return;
                ScriptEngine* engineRef = &engine;
                // One "loadingdone" event is fired for each batch, with an empty list if all faces
                // failed; "loadingerror" follows only when there are failures. For A loaded and B
                // failed, the first carries A and the second B.
                QueueSetTask(engine, set, [engineRef, loaded, failed](FontSetObject* target) {
                    FireFontLoadEvent(*engineRef, target, "loadingdone", loaded);
                    if (!failed.IsEmpty())
                        FireFontLoadEvent(*engineRef, target, "loadingerror", failed);
                });
            }

            bool PageWaitsForUpdate(ScriptEngine& engine, Page* page) noexcept
            {
                for (Page* listed : engine.PagesToUpdate())
                    if (listed == page)
                        return true;
                return false;
            }

            // Adds a face to the current batch; the first one opens it. If A and then B start, A
            // sets loading and queues the "loading" event, while B only joins the list. A face
            // already in the list is not added twice.
            void SetFaceLoading(ScriptEngine& engine, FontSetObject* set, FontFaceObject* face)
            {
                const javascript::Value value = javascript::Value::FromCell(face);
                if (ContainsValue(set->loadingFaces, value))
                    return;
                const bool opens = set->loadingFaces.IsEmpty();
                set->loadingFaces.PushBack(value);
                if (!opens)
                    return;
                set->loading = true;
                // A ready promise that is still pending is kept, so script waiting on it also
                // waits for this batch. After it was resolved a new one is needed, and ready
                // returns a different promise from then on.
                if (set->readyResolver.IsUndefined())
                {
                    javascript::Runtime* runtime = engine.GetRuntime();
                    ScriptWindow* window = WindowOf(set->realm);
                    javascript::Realm* realm = window != nullptr ? window->realm.As<javascript::Realm>() : runtime->CurrentRealm();
                    javascript::RealmScope scope(runtime, realm);
                    javascript::PromiseCapability capability(runtime);
                    set->readyPromise = capability.promise;
                    set->readyResolver = capability.resolve;
                }
                ScriptEngine* engineRef = &engine;
                QueueSetTask(engine, set, [engineRef](FontSetObject* target) {
                    FireFontLoadEvent(*engineRef, target, "loading", core::Array<javascript::Value>());
                });
            }

            // Takes a face out of the batch and closes the batch after the last one. With A and B
            // loading, A settling only moves it to its result list; when B settles too,
            // loadingFaces is empty and the end is due. A face that was not loading is ignored, so
            // callers need not check that first.
            void SetFaceSettled(ScriptEngine& engine, FontSetObject* set, FontFaceObject* face, bool ok)
            {
                const javascript::Value value = javascript::Value::FromCell(face);
                if (!RemoveValue(set->loadingFaces, value))
                    return;
                (ok ? set->loadedFaces : set->failedFaces).PushBack(value);
                if (!set->loadingFaces.IsEmpty())
                    return;
                ScriptWindow* window = WindowOf(set->realm);
                Page* page = PageOfWindow(window);
                // The batch ends right away in a worker, or when the page is past readiness 0 and
                // has no update pending. Otherwise a new layout may still ask for more fonts, so
                // the flag leaves the end to SettleFontSet.
                if (page == nullptr || (window->readiness != 0 && !PageWaitsForUpdate(engine, page)))
                    SwitchToLoaded(engine, set);
                else
                    window->fontsLoading = true;
            }

            void SizeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                FontSetObject* set = ReceiverSet(*context);
                *out = javascript::Value::Number(
                    static_cast<double>(CollectMembers(EngineOfRuntime(context->runtime), set).Count()));
            }

            void HasMethod(javascript::Value* out, javascript::CallContext* context)
            {
                FontSetObject* set = ReceiverSet(*context);
                CheckArgumentCount(*context, 1, "has", "FontFaceSet");
                FontFaceObject* face = FaceArgument(*context, "has");
                *out = javascript::Value::Boolean(
                    ContainsValue(CollectMembers(EngineOfRuntime(context->runtime), set), javascript::Value::FromCell(face)));
            }

            void AddMethod(javascript::Value* out, javascript::CallContext* context)
            {
                FontSetObject* set = ReceiverSet(*context);
                CheckArgumentCount(*context, 1, "add", "FontFaceSet");
                FontFaceObject* face = FaceArgument(*context, "add");
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                const javascript::Value faceValue = javascript::Value::FromCell(face);
                *out = *context->thisValue;
                // The test for membership comes before the one for CSS faces. Adding a style sheet
                // face to the set it already belongs to is therefore a silent no-op, while one
                // from elsewhere throws.
                if (ContainsValue(CollectMembers(engine, set), faceValue))
                    return;
                if (face->cssKey != 0)
                    ThrowDOMException(context->runtime, "InvalidModificationError",
                                      "Failed to execute 'add' on 'FontFaceSet': A CSS-connected FontFace cannot be added "
                                      "to a FontFaceSet.");
                set->addedFaces.PushBack(faceValue);
                face->owningSet = *context->thisValue;
                // A face whose load began earlier joins the batch now, because SetFaceStatus had
                // no set to tell at the time.
                if (face->status == Loading)
                    SetFaceLoading(engine, set, face);
                // True when there is at least one source and each is of kind 1, which
                // TryNextSource skips. Such a face is started at once and fails in the queued task
                // without a fetch. With one kind 1 source and one URL the result is false and the
                // face waits for load.
                bool allLocal = !face->madeFromBytes && !face->definition.sources.IsEmpty();
                for (const fonts::FontSource& source : face->definition.sources)
                    allLocal = allLocal && source.kind == 1;
                if (allLocal)
                    LoadFace(engine, face);
                PublishAddedFaces(engine, set);
            }

            void DeleteMethod(javascript::Value* out, javascript::CallContext* context)
            {
                FontSetObject* set = ReceiverSet(*context);
                CheckArgumentCount(*context, 1, "delete", "FontFaceSet");
                FontFaceObject* face = FaceArgument(*context, "delete");
                const javascript::Value faceValue = javascript::Value::FromCell(face);
                // Only faces from add can be taken out. A style sheet face is not in this list, so
                // the answer is false and the set stays unchanged.
                if (!RemoveValue(set->addedFaces, faceValue))
                {
                    *out = javascript::Value::Boolean(false);
                    return;
                }
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                // The link is cut first, so a load that finishes later settles the face's own
                // promise without reporting here.
                face->owningSet = javascript::Value();
                SetFaceSettled(engine, set, face, face->status == Loaded);
                PublishAddedFaces(engine, set);
                *out = javascript::Value::Boolean(true);
            }

            void ClearMethod(javascript::Value* out, javascript::CallContext* context)
            {
                FontSetObject* set = ReceiverSet(*context);
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                // The list is moved out and left empty before the faces are handled, since ending
                // a batch can run script that adds faces again. Those go into the new list and are
                // not lost.
                core::Array<javascript::Value> taken = static_cast<core::Array<javascript::Value>&&>(set->addedFaces);
                set->addedFaces = core::Array<javascript::Value>();
                for (const javascript::Value& value : taken)
                    if (FontFaceObject* face = AsFace(value))
                    {
                        face->owningSet = javascript::Value();
                        SetFaceSettled(engine, set, face, face->status == Loaded);
                    }
                PublishAddedFaces(engine, set);
                *out = javascript::Value();
            }

            void ForEachMethod(javascript::Value* out, javascript::CallContext* context)
            {
                FontSetObject* set = ReceiverSet(*context);
                javascript::Runtime* runtime = context->runtime;
                const javascript::Value callback = *context->Argument(0);
                if (!callback.IsObject() || !static_cast<javascript::Object*>(callback.AsCell())->IsCallable())
                    runtime->ThrowTypeError(
                        "Failed to execute 'forEach' on 'FontFaceSet': The callback provided as parameter 1 is not a function.");
                const javascript::Value thisArgument = *context->Argument(1);
                // A snapshot: faces the callback adds or deletes do not change which members are
                // visited. As for a Set, the callback gets the face twice, as value and key, and
                // then the set.
                const core::Array<javascript::Value> members = CollectMembers(EngineOfRuntime(runtime), set);
                for (const javascript::Value& face : members)
                {
                    const javascript::Value arguments[3] = {face, face, *context->thisValue};
                    javascript::Call(runtime, callback, thisArgument, arguments, 3);
                }
                *out = javascript::Value();
            }

            // Copies the members into a new array and returns that array's own iterator, so the
            // set needs no iterator class. Changes to the set during the iteration are not seen.
            // With pairs, each element is an array holding the face twice, as the entries of a Set
            // are.
            void IterateMembers(javascript::Value* out, javascript::CallContext* context, bool pairs)
            {
                FontSetObject* set = ReceiverSet(*context);
                javascript::Runtime* runtime = context->runtime;
                const core::Array<javascript::Value> members = CollectMembers(EngineOfRuntime(runtime), set);
                const javascript::CellRef array = runtime->NewArray();
                javascript::Object* object = array.As<javascript::Object>();
                for (uint64_t i = 0; i < members.Count(); ++i)
                {
                    if (!pairs)
                    {
                        object->DefineIndex(static_cast<uint32_t>(i), members[i]);
                        continue;
                    }
                    const javascript::CellRef pair = runtime->NewArray();
                    pair.As<javascript::Object>()->DefineIndex(0, members[i]);
                    pair.As<javascript::Object>()->DefineIndex(1, members[i]);
                    object->DefineIndex(static_cast<uint32_t>(i), javascript::Value::FromCell(pair.Get()));
                }
                javascript::Value values;
                // Fetched by name at each call, so script may have replaced it. That is why the
                // result is tested before it is called.
                runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ArrayPrototype)->GetByName(values, "values");
                if (!values.IsObject() || !static_cast<javascript::Object*>(values.AsCell())->IsCallable())
                    runtime->ThrowTypeError(
                        core::FormatToString("{0} is not a function", javascript::DescribeValue(runtime, values)).View());
                *out = javascript::Call(runtime, values, javascript::Value::FromCell(object), nullptr, 0);
            }

            void ValuesMethod(javascript::Value* out, javascript::CallContext* context) { IterateMembers(out, context, false); }
            void EntriesMethod(javascript::Value* out, javascript::CallContext* context) { IterateMembers(out, context, true); }

            // Folds ASCII letters on both sides and compares other bytes exactly, so "ARIAL"
            // equals "arial" but accented letters keep their case.
            bool EqualsIgnoringCase(core::StringView a, core::StringView b) noexcept
            {
                if (a.Length() != b.Length())
                    return false;
                for (uint64_t i = 0; i < a.Length(); ++i)
                {
                    char x = a.Data()[i], y = b.Data()[i];
                    if (x >= 'A' && x <= 'Z')
                        x = static_cast<char>(x + 32);
                    if (y >= 'A' && y <= 'Z')
                        y = static_cast<char>(y + 32);
                    if (x != y)
                        return false;
                }
                return true;
            }

            // The family list of a CSS font shorthand; false when the text is no such value.
            bool ParseFontShorthand(core::StringView text, core::Array<core::String>& families)
            {
                // The text is wrapped as a declaration so that the ordinary CSS parser reads it.
                // Asking for exactly one declaration named font then refuses text that brings its
                // own: "12px a; color: red" would give two.
                const core::String block = core::FormatToString("font: {0}", text);
                const core::Array<css::Declaration> declarations = css::ParseDeclarationBlock(block.View());
                if (declarations.Count() != 1 || declarations[0].name.View() != core::StringView("font") ||
                    declarations[0].important != 0)
                    return false;
                // Keywords that stand for a value from elsewhere, and var() below, need an element
                // or a cascade to mean anything. There is none here, so a text containing one is
                // refused wherever it stands.
                static const char* const wide[] = {"inherit", "initial", "unset", "revert", "revert-layer", "default"};
                for (const css::Token& token : declarations[0].value)
                {
                    if (token.kind == css::TokenKind::Function && EqualsIgnoringCase(token.value.View(), "var"))
                        return false;
                    if (token.kind == css::TokenKind::Ident)
                        for (const char* keyword : wide)
                            if (EqualsIgnoringCase(token.value.View(), keyword))
                                return false;
                }
                // No family list can read as this text: it tells a shorthand without a family.
                const core::StringView noFamily = "\x01";
                style::ComputedStyle computed;
                // A negative size marks "not set", just as the odd family text does. "bold 16px
                // 'Open Sans', serif" replaces both and gives the families Open Sans and serif,
                // while "bold" alone leaves the size at -1 and is refused.
                computed.fontSize = -1;
                computed.fontFamily = core::String(noFamily);
                style::ApplyDeclaration(computed, nullptr, declarations[0], style::LengthContext(), core::StringView());
                // A size is required, and a family: a shorthand without one names no face to match.
                if (computed.fontSize < 0 || computed.fontFamily.View() == noFamily)
                    return false;
                families = fonts::SplitFamilyList(computed.fontFamily.View());
                for (core::String& family : families)
                {
                    // Quoted names compare by their content.
                    const core::StringView view = family.View();
                    // At least two characters are required so that a lone quote is not taken as
                    // both the opening and the closing one. The quotes must also be of the same
                    // kind.
                    if (view.Length() >= 2 && (view.Data()[0] == '"' || view.Data()[0] == '\'') &&
                        view.Data()[view.Length() - 1] == view.Data()[0])
                        family = core::String(core::StringView(view.Data() + 1, view.Data() + view.Length() - 1));
                }
                return true;
            }

            // Finds the faces for a text by family and unicode range. Families are tried in order,
            // and the first one with a matching face ends the search: for "A, B" where only B has
            // faces, B's faces are returned. An empty result means no member applies.
            core::Array<javascript::Value> MatchFaces(const core::Array<javascript::Value>& members,
                                                      const core::Array<core::String>& families, core::StringView sample)
            {
                // The UTF-8 sample is decoded once up front, because unicode ranges are given in
                // code points and not bytes.
                core::Array<uint32_t> codePoints;
                const char* cursor = sample.Data();
                while (cursor < sample.Data() + sample.Length())
                    codePoints.PushBack(core::Utf8::NextBounded(cursor, sample.Data() + sample.Length()));
                core::Array<javascript::Value> result;
                for (const core::String& family : families)
                {
                    for (const javascript::Value& value : members)
                    {
                        FontFaceObject* face = AsFace(value);
                        if (face == nullptr || !EqualsIgnoringCase(face->familyName.View(), family.View()))
                            continue;
                        // One character inside one range is enough. For the code points 0x61 and
                        // 0x416, a face with the range 0x400 to 0x4FF matches through the second.
                        // Both ends of a range belong to it. A face without ranges, or an empty
                        // sample, matches at once.
                        bool covers = sample.IsEmpty() || face->definition.unicodeRanges.IsEmpty();
                        for (uint64_t i = 0; !covers && i < codePoints.Count(); ++i)
                            for (const fonts::UnicodeRangePair& range : face->definition.unicodeRanges)
                                covers = covers || (codePoints[i] >= range.first && codePoints[i] <= range.last);
                        if (covers)
                            result.PushBack(value);
                    }
                    if (!result.IsEmpty())
                        break;
                }
                return result;
            }

            core::String SampleText(javascript::Runtime* runtime, const javascript::CallContext& context)
            {
                const javascript::Value& value = *context.Argument(1);
                // Without a second argument the sample is one space, so a face whose ranges leave
                // out 0x20 is not matched by default. An empty string passed by script stays empty
                // and switches the range test off.
                return value.IsUndefined() ? core::String(" ") : ValueText(runtime, value);
            }

            void CheckMethod(javascript::Value* out, javascript::CallContext* context)
            {
                FontSetObject* set = ReceiverSet(*context);
                CheckArgumentCount(*context, 1, "check", "FontFaceSet");
                javascript::Runtime* runtime = context->runtime;
                const core::String text = ValueText(runtime, *context->Argument(0));
                core::Array<core::String> families;
                if (!ParseFontShorthand(text.View(), families))
                    ThrowDOMException(
                        runtime, "SyntaxError",
                        core::FormatToString("Failed to execute 'check' on 'FontFaceSet': Could not resolve '{0}' as a font.",
                                             text)
                            .View());
                const core::String sample = SampleText(runtime, *context);
                const core::Array<javascript::Value> matches =
                    MatchFaces(CollectMembers(EngineOfRuntime(runtime), set), families, sample.View());
                // Starts as true, so a font that matches no member counts as ready: there is
                // nothing to wait for. A failed face does not turn it to false either, since its
                // status lies above Loading.
                bool ready = true;
                for (const javascript::Value& value : matches)
                    if (FontFaceObject* face = AsFace(value); face != nullptr && face->status <= Loading)
                        ready = false;
                *out = javascript::Value::Boolean(ready);
            }

            void LoadSetMethod(javascript::Value* out, javascript::CallContext* context)
            {
                FontSetObject* set = ReceiverSet(*context);
                javascript::Runtime* runtime = context->runtime;
                const core::String text = ValueText(runtime, *context->Argument(0));
                core::Array<core::String> families;
                if (!ParseFontShorthand(text.View(), families))
                {
                    // Text that is no font value gives a rejected promise instead of an exception,
                    // as the method returns a promise. The check method throws for the same text.
                    javascript::PromiseCapability capability(runtime);
                    CallValue(runtime, capability.reject,
                              NewDOMException(runtime, "SyntaxError",
                                              core::FormatToString("Failed to execute 'load' on 'FontFaceSet': Could not "
                                                                   "resolve '{0}' as a font.",
                                                                   text)
                                                  .View()));
                    *out = capability.promise;
                    return;
                }
                ScriptEngine& engine = EngineOfRuntime(runtime);
                const core::String sample = SampleText(runtime, *context);
                const core::Array<javascript::Value> matches = MatchFaces(CollectMembers(engine, set), families, sample.View());
                const javascript::CellRef array = runtime->NewArray();
                uint32_t index = 0;
                for (const javascript::Value& value : matches)
                    if (FontFaceObject* face = AsFace(value))
                    {
                        // Faces already loading or settled are left as they are, and their
                        // existing promise is collected all the same.
                        LoadFace(engine, face);
                        array.As<javascript::Object>()->DefineIndex(index++, face->loadedPromise);
                    }
                javascript::Object* promise = runtime->CurrentRealm()->Intrinsic(javascript::IntrinsicSlot::Promise);
                javascript::Value all;
                // Promise.all combines the promises. It gives the faces in match order once all
                // have loaded and rejects with the first failure; no matches give an empty array.
                promise->GetByName(all, "all");
                const javascript::Value argument = javascript::Value::FromCell(array.Get());
                if (!all.IsObject() || !static_cast<javascript::Object*>(all.AsCell())->IsCallable())
                    runtime->ThrowTypeError(
                        core::FormatToString("{0} is not a function", javascript::DescribeValue(runtime, all)).View());
                *out = javascript::Call(runtime, all, javascript::Value::FromCell(promise), &argument, 1);
            }

            void ReadyGetter(javascript::Value* out, javascript::CallContext* context)
            {
                FontSetObject* set = ReceiverSet(*context);
                javascript::Runtime* runtime = context->runtime;
                ScriptEngine& engine = EngineOfRuntime(runtime);
                // May already create the ready promise, when it finds a face that is loading, so
                // it must run before the test below.
                CollectMembers(engine, set);
                if (!set->readyPromise.IsObject())
                {
                    javascript::PromiseCapability capability(runtime);
                    set->readyPromise = capability.promise;
                    set->readyResolver = capability.resolve;
                    if (ScriptWindow* window = WindowOf(set->realm))
                    {
                        // In a page the new promise is not resolved here, even if nothing is
                        // loading. The flag leaves it to SettleFontSet, which waits for the page's
                        // update, because that may still start font loads. A worker has no such
                        // update and resolves at once.
                        if (!window->IsWorker())
                            window->fontsLoading = true;
                        else if (set->loadingFaces.IsEmpty())
                            SwitchToLoaded(engine, set);
                    }
                }
                *out = set->readyPromise;
            }

            void SetStatusGetter(javascript::Value* out, javascript::CallContext* context)
            {
                FontSetObject* set = ReceiverSet(*context);
                // Called for its effect on the loading flag; the members themselves are not
                // needed.
                CollectMembers(EngineOfRuntime(context->runtime), set);
                *out = StringValue(context->runtime, set->loading ? "loading" : "loaded");
            }

            // The set's three event handler attributes, kept as listeners like every other handler.
            void SetHandlerGetter(javascript::Value* out, javascript::CallContext* context)
            {
                FontSetObject* set = ReceiverSet(*context);
                *out = EngineOfRuntime(context->runtime).GetEventHandler(set, static_cast<const char*>(context->data));
            }

            void SetHandlerSetter(javascript::Value* out, javascript::CallContext* context)
            {
                FontSetObject* set = ReceiverSet(*context);
                EngineOfRuntime(context->runtime)
                    .SetEventHandler(set, static_cast<const char*>(context->data), *context->Argument(0));
                *out = javascript::Value();
            }

            // ---- the fonts attributes

            javascript::Value NewSet(javascript::Runtime* runtime, ScriptWindow& window)
            {
                return javascript::Value::FromCell(runtime->GetHeap().NewCell<FontSetObject>(
                    runtime, InterfacePrototype(window, FontFaceSetInterface)));
            }

            void DocumentFontsGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Document* document = UnwrapDocument(*context);
                // The cast relies on UnwrapDocument having run on the same receiver just before,
                // so the two lines must keep their order.
                NodeWrapper* wrapper = static_cast<NodeWrapper*>(context->thisValue->AsCell());
                // The set is kept on the document's wrapper, so document.fonts gives the same
                // object each time. RefreshDocumentFontSet and SettleFontSet look for it in the
                // same slot.
                const javascript::Value& cached = wrapper->CachedSlot(CachedSlotKind::Fonts);
                if (cached.IsObject())
                {
                    *out = cached;
                    return;
                }
                // The set belongs to the document's own window, whichever realm asks first: a frame's
                // parent reading it must not give the frame's set the parent's prototypes and tasks.
                ScriptWindow* owner = nullptr;
                if (ScriptEngine* engine = ScriptEngineOf(*context))
                    for (const core::Ptr<ScriptWindow>& window : engine->PageWindows())
                        if (window->page != nullptr && window->realm && window->page->document.Get() == document)
                            owner = window.Get();
                ScriptWindow& window = owner != nullptr ? *owner : CurrentWindowOrThrow(*context);
                // The set's constructor records the current realm as its own, so the owner's realm
                // has to be entered before NewSet.
                javascript::RealmScope scope(context->runtime, window.realm.As<javascript::Realm>());
                const javascript::Value made = NewSet(context->runtime, window);
                wrapper->SetCachedSlot(CachedSlotKind::Fonts, made);
                *out = made;
            }

            void WorkerFontsGetter(javascript::Value* out, javascript::CallContext* context)
            {
                ScriptWindow& worker = WorkerOfReceiver(*context);
                WorkerState& state = *worker.workerState;
                if (state.fontSet.Get() == nullptr)
                {
                    // Kept in the worker's state, which plays the part of the document's cached
                    // slot: the first read makes the set and later reads return it.
                    const javascript::Value made = NewSet(context->runtime, worker);
                    state.fontSet = javascript::CellRef(made.AsCell());
                }
                *out = javascript::Value::FromCell(state.fontSet.Get());
            }

            ScriptWindow* WindowOfSet(FontSetObject* set) noexcept { return WindowOf(set->realm); }
        }
    }

    bool IsFontFaceObject(const javascript::Value& value) noexcept
    {
        using namespace font_impl;
        return AsFace(value) != nullptr;
    }

    // The FontFace constructor. Wrong argument types throw, but a descriptor or source that cannot
    // be parsed does not: the face is still returned, with status "error" and a rejected promise.
    // A face made from bytes starts loading immediately, one made from a source list stays
    // unloaded until load is called.
    void ConstructFontFace(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace font_impl;
        javascript::Runtime* runtime = context->runtime;
        // No newTarget means a plain call without new.
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'FontFace': Please use the 'new' operator.");
        if (context->count < 2)
            runtime->ThrowTypeError(core::FormatToString("Failed to execute '{0}' on '{1}': {2} {3} required, but only {4} "
                                                         "present.",
                                                         "FontFace", "FontFace", 2, "arguments", context->count)
                                        .View());
        const core::String family = ValueText(runtime, *context->Argument(0));
        const javascript::Value& source = *context->Argument(1);
        if (IsSharedView(source))
            runtime->ThrowTypeError("Failed to construct 'FontFace': The provided ArrayBufferView value must not be shared.");
        const javascript::Value descriptors = *context->Argument(2);
        if (!descriptors.IsNullish() && !descriptors.IsObject())
            runtime->ThrowTypeError("Failed to construct 'FontFace': The provided value is not of type 'FontFaceDescriptors'.");
        // Taken from the constructor that new was applied to, so an instance of a script subclass
        // gets the subclass's prototype. The interface's own prototype is the fallback.
        const javascript::CellRef prototype = runtime->GetPrototypeFromConstructor(
            *context, CurrentInterfacePrototype(runtime, FontFaceInterface));
        const javascript::Value made = NewFace(runtime, prototype.As<javascript::Object>(), runtime->CurrentRealm());
        FontFaceObject* face = AsFace(made);
        // Unlike the family setter, the constructor takes any text as the name. It is stored as it
        // is for matching and serialised for the getter.
        face->familyText = fonts::SerializeFamilyName(family.View());
        face->familyName = family;
        face->definition.family = family;
        // Workers resolve relative URLs against their script's URL and pages against the page's
        // own base.
        ScriptWindow& window = CurrentWindowOrThrow(*context);
        if (window.IsWorker())
            face->baseURL = window.workerState->scriptURL;
        else if (window.page != nullptr)
            face->baseURL = window.page->ResolveURL("");
        bool failed = false;
        if (descriptors.IsObject())
            for (const DescriptorAttribute& member : DictionaryMembers)
            {
                // Reading a member can run a getter of the page, so the table's order is visible
                // to script. "width" comes after "stretch" and sets the same descriptor, so it
                // wins when both are given.
                const javascript::Value value =
                    javascript::GetV(runtime, descriptors, runtime->Intern(core::StringView(member.name)).Get());
                if (value.IsUndefined())
                    continue;
                const core::String text = ValueText(runtime, value);
                if (!face->definition.SetDescriptor(member.descriptor, text.View()))
                {
                    // The text of the refused descriptor is emptied and the loop goes on, so the
                    // remaining members are still read and converted.
                    face->definition.texts[uint32_t(member.descriptor)] = core::String();
                    failed = true;
                }
            }
        core::Array<uint8_t> bytes;
        // Anything that is not a buffer or a view on one is converted to a string and parsed as a
        // source list, other objects included.
        if (!source.IsObject() || !GetBufferSourceBytes(source, false, bytes))
        {
            const core::String text = ValueText(runtime, source);
            if (!fonts::ParseSourceList(text.View(), face->definition.sources))
                failed = true;
        }
        else
        {
            face->bytes = static_cast<core::Array<uint8_t>&&>(bytes);
            face->madeFromBytes = true;
        }
        // Has to come before FailFace below, which calls the rejecter made here.
        MakeLoadedPromise(runtime, face);
        ScriptEngine& engine = EngineOfRuntime(runtime);
        if (failed)
            FailFace(engine, face, "SyntaxError", "Failed to construct 'FontFace': A descriptor or the source could not be parsed.");
        else if (face->madeFromBytes)
        {
            // Written directly instead of through SetFaceStatus, because a new face belongs to no
            // set that would have to be told. If script adds it before the task runs, AddMethod
            // sees Loading and enters it into the batch.
            face->status = Loading;
            ScriptEngine* engineRef = &engine;
            // Decoding waits for a task, so script gets the face back in status "loading" first
            // and can attach handlers or add it to a set.
            engine.QueueSettlingTask(&window, [engineRef, held = javascript::CellRef(face)]() {
                FontFaceObject* target = held.As<FontFaceObject>();
                if (target == nullptr || target->Extension() != &FontFaceClassTag || target->status != Loading)
                    return;
                if (!LoadFaceFromBytes(*engineRef, target, target->bytes.Data(), target->bytes.Count()))
                    FailFace(*engineRef, target, "SyntaxError", "The font data could not be read as a font.");
            });
        }
        *out = made;
    }

    // Puts the members on the two prototypes of one window or worker and adds the fonts attribute.
    // If either prototype does not exist in this global, nothing is defined, the fonts attribute
    // included.
    void DefineFontBindings(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace font_impl;
        javascript::Object* face = InterfacePrototype(window, FontFaceInterface);
        javascript::Object* set = InterfacePrototype(window, FontFaceSetInterface);
        if (face == nullptr || set == nullptr)
            return;
        runtime->DefineNativeAccessor(face, "family", &FamilyGetter, &FamilySetter, Accessor, nullptr);
        // The descriptor's number travels in the data pointer, which lets one getter and one
        // setter serve all rows of the table.
        for (const DescriptorAttribute& attribute : DescriptorAttributes)
            runtime->DefineNativeAccessor(face, attribute.name, &DescriptorGetter, &DescriptorSetter, Accessor,
                                          reinterpret_cast<void*>(static_cast<uintptr_t>(attribute.descriptor)));
        runtime->DefineNativeAccessor(face, "status", &StatusGetter, nullptr, Accessor, nullptr);
        runtime->DefineNativeAccessor(face, "loaded", &LoadedGetter, nullptr, Accessor, nullptr);
        DefineMethod(runtime, face, "load", &LoadMethod, 0);

        runtime->DefineNativeAccessor(set, "ready", &ReadyGetter, nullptr, Accessor, nullptr);
        runtime->DefineNativeAccessor(set, "status", &SetStatusGetter, nullptr, Accessor, nullptr);
        runtime->DefineNativeAccessor(set, "size", &SizeGetter, nullptr, Accessor, nullptr);
        // The names are string literals and live as long as the program, so their addresses can be
        // kept as the accessors' data.
        for (const char* name : {"onloading", "onloadingdone", "onloadingerror"})
            runtime->DefineNativeAccessor(set, name, &SetHandlerGetter, &SetHandlerSetter, Accessor,
                                          const_cast<char*>(name));
        DefineMethod(runtime, set, "check", &CheckMethod, 1);
        DefineMethod(runtime, set, "load", &LoadSetMethod, 1);
        DefineMethod(runtime, set, "has", &HasMethod, 1);
        DefineMethod(runtime, set, "add", &AddMethod, 1);
        DefineMethod(runtime, set, "delete", &DeleteMethod, 1);
        DefineMethod(runtime, set, "clear", &ClearMethod, 0);
        DefineMethod(runtime, set, "forEach", &ForEachMethod, 1);
        DefineMethod(runtime, set, "entries", &EntriesMethod, 0);
        // One function object serves as values, keys and the iterator, as keys and values are the
        // same in a set. The iterator property alone is left out of enumeration.
        const javascript::CellRef values =
            runtime->DefineNativeMethodByKey(set, runtime->Intern("values").Get(), &ValuesMethod, 0, Plain);
        set->DefineDataProperty("keys", javascript::Value::FromCell(values.Get()), Plain);
        set->DefineOwnProperty(runtime->WellKnownName(javascript::WellKnown::SymbolIterator),
                               javascript::PropertyDescriptor::Data(
                                   javascript::Value::FromCell(values.Get()),
                                   javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Configurable));

        // A worker has no document, so its fonts attribute sits on the global object; in a window
        // it is on the Document prototype.
        if (window.IsWorker())
        {
            if (javascript::Object* global = window.GlobalObject())
                runtime->DefineNativeAccessor(global, "fonts", &WorkerFontsGetter, nullptr, Accessor, nullptr);
        }
        else if (javascript::Object* document = InterfacePrototype(window, InterfaceId::Document))
            runtime->DefineNativeAccessor(document, "fonts", &DocumentFontsGetter, nullptr, Accessor, nullptr);
    }

    // Takes the page's current face states over into the document's font set, which settles
    // promises and queues events as needed. A set is not created here: if script never read
    // document.fonts, there is nobody to tell.
    void RefreshDocumentFontSet(ScriptEngine& engine, ScriptWindow& window)
    {
        using namespace font_impl;
        Page* page = PageOfWindow(&window);
        if (page == nullptr || !page->document)
            return;
        const javascript::Value wrapper = engine.GetWrapper(page->document.Get());
        if (!wrapper.IsObject())
            return;
        FontSetObject* set = AsSet(static_cast<NodeWrapper*>(wrapper.AsCell())->CachedSlot(CachedSlotKind::Fonts));
        if (set == nullptr)
            return;
        // CollectMembers can run script, so the set is held until it returns.
        const javascript::CellRef held(set);
        CollectMembers(engine, set);
    }

    // Ends a font batch, or resolves a first ready promise, after the page has finished its
    // update. It works for windows whose fontsLoading flag was set by SetFaceSettled or
    // ReadyGetter, and leaves the flag standing while it is still too early.
    void SettleFontSet(ScriptEngine& engine, ScriptWindow& window)
    {
        using namespace font_impl;
        Page* page = PageOfWindow(&window);
        if (page == nullptr)
        {
            window.fontsLoading = false;
            return;
        }
        // Not time yet: the flag stays set, so a later call can try again.
        if (window.readiness == 0 || PageWaitsForUpdate(engine, page))
            return;
        window.fontsLoading = false;
        if (!page->document)
            return;
        const javascript::Value wrapper = engine.GetWrapper(page->document.Get());
        if (!wrapper.IsObject())
            return;
        FontSetObject* set = AsSet(static_cast<NodeWrapper*>(wrapper.AsCell())->CachedSlot(CachedSlotKind::Fonts));
        // Nothing is left to do while a face is still loading, since its settling brings the set
        // back here or ends the batch. The same holds when no ready promise is pending and no
        // batch is open.
        if (set == nullptr || !set->loadingFaces.IsEmpty() || (set->readyResolver.IsUndefined() && !set->loading))
            return;
        ScriptEngine* engineRef = &engine;
        QueueSetTask(engine, set, [engineRef](FontSetObject* target) {
            // The conditions are tested once more inside the task, because script that ran in
            // between may have started a load or made the page stale. In the second case the flag
            // is raised again and the end is put off to another round.
            ScriptWindow* owner = WindowOfSet(target);
            if (owner == nullptr || !target->loadingFaces.IsEmpty())
                return;
            Page* ownerPage = PageOfWindow(owner);
            if (ownerPage != nullptr && (owner->readiness == 0 || PageWaitsForUpdate(*engineRef, ownerPage)))
            {
                owner->fontsLoading = true;
                return;
            }
            SwitchToLoaded(*engineRef, target);
        });
    }
}
