#include "browser/scripting/cssom/CSSOMBindings.h"

#include "browser/Page.h"
#include "browser/page/PageRecords.h"
#include "browser/css/ContainerQuery.h"
#include "browser/css/CssText.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/net/URL.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/bindings/IndexedHostObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/style/SourceTracker.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/builtins/PropertyDescriptors.h"
#include "javascript/runtime/ProxyObject.h"
#include "browser/style/FeatureSupport.h"
#include "browser/style/StyleResolver.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    // ---- the engine's wrapper table

    javascript::Value ScriptEngine::FindCSSOMWrapper(const void* native, uint8_t kind) const
    {
        if (const javascript::Value* found = m_cssomWrappers.Find(CSSOMWrapperKey(native, kind)))
            return *found;
        return javascript::Value();
    }

    void ScriptEngine::AddCSSOMWrapper(const void* native, uint8_t kind, const javascript::Value& wrapper)
    {
        const uint64_t key = CSSOMWrapperKey(native, kind);
        if (m_cssomWrappers.Find(key) != nullptr)
            throw core::ElementAlreadyExists();
        m_cssomWrappers.Insert(key, wrapper);
    }

    void ScriptEngine::ForgetCSSOMWrapper(const void* native, uint8_t kind) noexcept
    {
        m_cssomWrappers.Remove(CSSOMWrapperKey(native, kind));
    }

    namespace cssom_impl
    {
        namespace
        {
            constexpr uint32_t DocumentInterface = 12;
            constexpr uint32_t StyleSheetListInterface = 29;
            constexpr uint32_t StyleSheetInterface = 30;
            constexpr uint32_t CSSStyleSheetInterface = 31;
            constexpr uint32_t MediaListInterface = 32;
            constexpr uint32_t CSSRuleListInterface = 33;
            constexpr uint32_t CSSRuleInterface = 34;
            constexpr uint32_t CSSStyleRuleInterface = 35;
            constexpr uint32_t CSSImportRuleInterface = 36;
            constexpr uint32_t CSSGroupingRuleInterface = 37;
            constexpr uint32_t CSSConditionRuleInterface = 38;
            constexpr uint32_t CSSMediaRuleInterface = 39;
            constexpr uint32_t CSSSupportsRuleInterface = 40;
            constexpr uint32_t HTMLStyleElementInterface = 60;
            constexpr uint32_t HTMLLinkElementInterface = 61;
            constexpr uint32_t CSSLayerBlockRuleInterface = 63;
            constexpr uint32_t CSSLayerStatementRuleInterface = 64;
            constexpr uint32_t ShadowRootInterface = 150;
            constexpr uint32_t CSSNestedDeclarationsInterface = 249;
            constexpr uint32_t CSSScopeRuleInterface = 250;
            constexpr uint32_t CSSContainerRuleInterface = 251;
            constexpr uint32_t CSSStyleDeclarationInterface = 16;

            constexpr uint8_t AccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

            const uint8_t SheetClassTag = 0;
            const uint8_t RuleClassTag = 0;
            const uint8_t ListClassTag = 0;

            using SheetRef = core::RCPtr<PageLoadedSheet>;

            ScriptEngine& EngineOf(javascript::Runtime* runtime) { return EngineOfRuntime(runtime); }

            bool IsObjectWithTag(const javascript::Value& value, const uint8_t* tag) noexcept
            {
                return ObjectWithTag(value, tag) != nullptr;
            }

            // ---- wrapper classes

            class SheetObject final : public HoldsOwner<javascript::Object>
            {
            public:
                SheetObject(javascript::Runtime* runtime, javascript::Object* prototype, SheetRef record,
                            const javascript::Value& ownerValue)
                    : HoldsOwner(runtime, prototype, ownerValue), sheet(static_cast<SheetRef&&>(record))
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&SheetClassTag));
                }

                core::StringView ClassName() override { return "CSSStyleSheet"; }

                SheetRef sheet;
            };

            class RuleObject final : public HoldsOwner<javascript::Object>
            {
            public:
                RuleObject(javascript::Runtime* runtime, javascript::Object* prototype, SheetRef record,
                           css::RuleRef shown, const javascript::Value& ownerValue)
                    : HoldsOwner(runtime, prototype, ownerValue), sheet(static_cast<SheetRef&&>(record)),
                      rule(static_cast<css::RuleRef&&>(shown))
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&RuleClassTag));
                }

                core::StringView ClassName() override { return "CSSRule"; }

                void Trace(javascript::Visitor& visitor) override
                {
                    HoldsOwner::Trace(visitor);
                    if (style.IsObject())
                        visitor.VisitCell(style.AsCell());
                }

                void Clear() noexcept override
                {
                    HoldsOwner::Clear();
                    style.Release();
                }

                SheetRef sheet;
                css::RuleRef rule;
                // The declaration block's wrapper once made: it stays this wrapper's after the engine's
                // table forgets a deleted rule.
                javascript::Value style;
            };

            enum class ListKind : uint8_t
            {
                Sheets = 0,
                Rules = 1,
                Media = 2,
            };

            // The base of the live lists: every length and item asks the native source again.
            class LiveList : public IndexedHostObject
            {
            public:
                LiveList(javascript::Runtime* runtime, javascript::Object* prototype, ListKind listKind)
                    : IndexedHostObject(runtime, prototype), kind(listKind)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&ListClassTag));
                    SetExoticIndexKeysOnly();
                }

                virtual javascript::Value Item(uint32_t index) = 0;
                javascript::Value IndexedValue(uint32_t index) override { return Item(index); }

                ListKind kind;
            };

            LiveList* ListOf(const javascript::Value& value, ListKind kind) noexcept
            {
                if (!IsObjectWithTag(value, &ListClassTag))
                    return nullptr;
                LiveList* list = static_cast<LiveList*>(value.AsCell());
                return list->kind == kind ? list : nullptr;
            }

            SheetObject* SheetOfValue(const javascript::Value& value) noexcept
            {
                return IsObjectWithTag(value, &SheetClassTag) ? static_cast<SheetObject*>(value.AsCell()) : nullptr;
            }

            RuleObject* RuleOfValue(const javascript::Value& value) noexcept
            {
                return IsObjectWithTag(value, &RuleClassTag) ? static_cast<RuleObject*>(value.AsCell()) : nullptr;
            }

            SheetObject* CheckSheet(const javascript::CallContext& context)
            {
                SheetObject* sheet = SheetOfValue(*context.thisValue);
                if (sheet == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return sheet;
            }

            RuleObject* CheckRule(const javascript::CallContext& context)
            {
                RuleObject* rule = RuleOfValue(*context.thisValue);
                if (rule == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return rule;
            }

            // ---- owners, pages and notifications

            dom::Document* DocumentOfOwner(const javascript::Value& owner) noexcept
            {
                dom::Node* node = NodeOfValue(owner);
                return node != nullptr && node->nodeType == dom::DocumentNodeType ? static_cast<dom::Document*>(node)
                                                                                  : nullptr;
            }

            Page* PageOfOwner(ScriptEngine& engine, const javascript::Value& owner) noexcept
            {
                dom::Document* document = DocumentOfOwner(owner);
                if (document == nullptr)
                    return nullptr;
                ScriptWindow* window = engine.WindowOfDocument(document);
                if (window == nullptr || window->page == nullptr || window->page->document.Get() != document)
                    return nullptr;
                return window->page;
            }

            javascript::Object* PrototypeForOwner(ScriptEngine& engine, javascript::Runtime* runtime,
                                                  const javascript::Value& owner, uint32_t id)
            {
                if (dom::Document* document = DocumentOfOwner(owner))
                    if (ScriptWindow* window = engine.WindowOfDocument(document))
                        return InterfacePrototype(*window, id);
                return CurrentInterfacePrototype(runtime, id);
            }

            const PageLoadedSheet* TopSheet(const PageLoadedSheet* sheet) noexcept
            {
                while (sheet->parent != nullptr)
                    sheet = sheet->parent;
                return sheet;
            }

            bool SheetAppliesToDocument(Page& page, const PageLoadedSheet& sheet)
            {
                const PageLoadedSheet* top = TopSheet(&sheet);
                if (top->scope != nullptr)
                    return false;
                if (!top->constructed)
                    return true;
                for (const PageSheetOwner& adopted : page.adoptedSheets)
                    if (adopted.sheet.Get() == top && adopted.scope == nullptr)
                        return true;
                return false;
            }

            // Rules about to leave a sheet or lose their selectors: the page finds the elements they
            // match while they still match.
            void NoteRulesLeaving(ScriptEngine& engine, const javascript::Value& owner, PageLoadedSheet& sheet,
                                  const core::Array<const css::Rule*>& rules)
            {
                Page* page = PageOfOwner(engine, owner);
                if (page == nullptr || rules.IsEmpty() || !SheetAppliesToDocument(*page, sheet))
                    return;
                page->restyleTracker.NoteRulesChanged(sheet.sheet, rules, true);
            }

            void NotifySheetChanged(ScriptEngine& engine, const javascript::Value& owner, PageLoadedSheet& sheet,
                                    const core::Array<const css::Rule*>& rules, uint64_t versionBefore)
            {
                dom::Document* document = DocumentOfOwner(owner);
                if (document == nullptr)
                    return;
                engine.MarkWindowDirty(document);
                if (Page* page = PageOfOwner(engine, owner))
                    page->StyleSheetChanged(sheet, rules, 1, versionBefore);
            }

            void NotifySheetListChanged(ScriptEngine& engine, const javascript::Value& owner)
            {
                dom::Document* document = DocumentOfOwner(owner);
                if (document == nullptr)
                    return;
                engine.MarkWindowDirty(document);
                if (Page* page = PageOfOwner(engine, owner))
                {
                    ++page->styleGeneration;
                    page->sourceTracker.pending = static_cast<uint8_t>(page->sourceTracker.pending | kSourceStyles);
                }
            }

            // A deleted rule without child rules can be reached again only through wrappers a script
            // still holds (its parent lists no longer show it, and its declaration block's wrapper is
            // kept by its own), so the engine's table lets its wrappers go: a script inserting and
            // deleting rules in a loop otherwise keeps every one of them for the runtime's life.
            void ForgetDeletedRuleWrappers(ScriptEngine& engine, const css::Rule* rule)
            {
                if (rule == nullptr || !rule->childRules.IsEmpty() ||
                    (rule->type != css::RuleType::StyleRule && rule->type != css::RuleType::NestedDeclarations))
                    return;
                engine.ForgetCSSOMWrapper(&rule->declarations, uint8_t(CSSOMWrapperKind::Declarations));
                engine.ForgetCSSOMWrapper(rule, uint8_t(CSSOMWrapperKind::Rule));
            }

            // ---- wrapper creation

            uint32_t RuleInterface(const css::Rule& rule) noexcept
            {
                switch (rule.type)
                {
                case css::RuleType::StyleRule:
                    return CSSStyleRuleInterface;
                case css::RuleType::Import:
                    return CSSImportRuleInterface;
                case css::RuleType::Media:
                    return CSSMediaRuleInterface;
                case css::RuleType::Supports:
                    return CSSSupportsRuleInterface;
                case css::RuleType::Layer:
                    return rule.hasBlock ? CSSLayerBlockRuleInterface : CSSLayerStatementRuleInterface;
                case css::RuleType::NestedDeclarations:
                    return CSSNestedDeclarationsInterface;
                case css::RuleType::Scope:
                    return CSSScopeRuleInterface;
                case css::RuleType::Container:
                    return CSSContainerRuleInterface;
                default:
                    return CSSRuleInterface;
                }
            }

            javascript::Value GetSheetWrapper(ScriptEngine& engine, javascript::Runtime* runtime,
                                              PageLoadedSheet* sheet, const javascript::Value& owner)
            {
                if (sheet == nullptr)
                    return javascript::Value::Null();
                javascript::Value found = engine.FindCSSOMWrapper(sheet, uint8_t(CSSOMWrapperKind::Sheet));
                if (!found.IsUndefined())
                    return found;
                SheetObject* made = runtime->GetHeap().NewCell<SheetObject>(
                    runtime, PrototypeForOwner(engine, runtime, owner, CSSStyleSheetInterface), SheetRef(sheet), owner);
                javascript::Value value = javascript::Value::FromCell(made);
                engine.AddCSSOMWrapper(sheet, uint8_t(CSSOMWrapperKind::Sheet), value);
                return value;
            }

            javascript::Value GetRuleWrapper(ScriptEngine& engine, javascript::Runtime* runtime,
                                             PageLoadedSheet* sheet, css::Rule* rule, const javascript::Value& owner)
            {
                if (rule == nullptr)
                    return javascript::Value::Null();
                javascript::Value found = engine.FindCSSOMWrapper(rule, uint8_t(CSSOMWrapperKind::Rule));
                if (!found.IsUndefined())
                    return found;
                RuleObject* made = runtime->GetHeap().NewCell<RuleObject>(
                    runtime, PrototypeForOwner(engine, runtime, owner, RuleInterface(*rule)), SheetRef(sheet),
                    css::RuleRef(rule), owner);
                javascript::Value value = javascript::Value::FromCell(made);
                engine.AddCSSOMWrapper(rule, uint8_t(CSSOMWrapperKind::Rule), value);
                return value;
            }

            class RuleListObject final : public HoldsOwner<LiveList>
            {
            public:
                RuleListObject(javascript::Runtime* runtime, javascript::Object* prototype, ScriptEngine& owningEngine,
                               SheetRef record, css::RuleRef group, const javascript::Value& ownerValue)
                    : HoldsOwner(runtime, prototype, ownerValue, ListKind::Rules), engine(owningEngine),
                      sheet(static_cast<SheetRef&&>(record)), rule(static_cast<css::RuleRef&&>(group))
                {
                }

                core::StringView ClassName() override { return "CSSRuleList"; }

                css::RuleRefList& Rules() noexcept { return rule ? rule->childRules : sheet->sheet.rules; }
                uint64_t Length() override { return Rules().Count(); }
                javascript::Value Item(uint32_t index) override
                {
                    css::RuleRefList& rules = Rules();
                    if (index >= rules.Count())
                        return javascript::Value::Null();
                    return GetRuleWrapper(engine, GetRuntime(), sheet.Get(), rules[index].Get(), owner);
                }

                ScriptEngine& engine;
                SheetRef sheet;
                css::RuleRef rule;
            };

            // The entries of a media text: split at commas outside parentheses, trimmed, empty ones
            // skipped; an entry with parentheses left open at the end is dropped.
            core::Array<core::String> SplitMediaText(core::StringView text)
            {
                core::Array<core::String> entries;
                uint64_t depth = 0;
                uint64_t start = 0;
                auto finish = [&](uint64_t end) {
                    uint64_t first = start;
                    uint64_t last = end;
                    auto blank = [](char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' '; };
                    while (first < last && blank(text[first]))
                        ++first;
                    while (last > first && blank(text[last - 1]))
                        --last;
                    if (last > first)
                        entries.PushBack(core::String(core::StringView(text.Begin() + first, text.Begin() + last)));
                };
                for (uint64_t i = 0; i < text.Length(); ++i)
                {
                    const char c = text[i];
                    if (c == '(')
                        ++depth;
                    else if (c == ')' && depth > 0)
                        --depth;
                    else if (c == ',' && depth == 0)
                    {
                        finish(i);
                        start = i + 1;
                    }
                }
                if (depth == 0)
                    finish(text.Length());
                return entries;
            }

            class MediaListObject final : public LiveList
            {
            public:
                MediaListObject(javascript::Runtime* runtime, javascript::Object* prototype, SheetRef record,
                                css::RuleRef holder)
                    : LiveList(runtime, prototype, ListKind::Media), sheet(static_cast<SheetRef&&>(record)),
                      rule(static_cast<css::RuleRef&&>(holder))
                {
                }

                core::StringView ClassName() override { return "MediaList"; }

                core::StringView Text() const noexcept
                {
                    if (!rule)
                        return sheet->media.View();
                    if (rule->type == css::RuleType::Import)
                        return rule->At().importPrelude.mediaText.View();
                    return rule->At().conditionText.View();
                }

                uint64_t Length() override { return SplitMediaText(Text()).Count(); }
                javascript::Value Item(uint32_t index) override
                {
                    core::Array<core::String> entries = SplitMediaText(Text());
                    if (index >= entries.Count())
                        return javascript::Value::Null();
                    return javascript::Value::FromStringRef(GetRuntime()->NewString(entries[index].View()));
                }

                SheetRef sheet;
                css::RuleRef rule;
            };

            javascript::Value GetRuleListWrapper(ScriptEngine& engine, javascript::Runtime* runtime,
                                                 PageLoadedSheet* sheet, css::Rule* rule, const javascript::Value& owner)
            {
                const void* key = rule != nullptr ? static_cast<const void*>(&rule->childRules)
                                                  : static_cast<const void*>(&sheet->sheet.rules);
                javascript::Value found = engine.FindCSSOMWrapper(key, uint8_t(CSSOMWrapperKind::RuleList));
                if (!found.IsUndefined())
                    return found;
                RuleListObject* made = runtime->GetHeap().NewCell<RuleListObject>(
                    runtime, PrototypeForOwner(engine, runtime, owner, CSSRuleListInterface), engine, SheetRef(sheet),
                    css::RuleRef(rule), owner);
                javascript::Value value = javascript::Value::FromCell(made);
                engine.AddCSSOMWrapper(key, uint8_t(CSSOMWrapperKind::RuleList), value);
                return value;
            }

            javascript::Value GetMediaListWrapper(ScriptEngine& engine, javascript::Runtime* runtime,
                                                  PageLoadedSheet* sheet, css::Rule* rule,
                                                  const javascript::Value& owner)
            {
                // The key is the text's own address, so the rule's at-rule record must be its own:
                // media and import rules always have one, so MutableAt makes nothing here.
                const void* key = rule == nullptr ? static_cast<const void*>(&sheet->media)
                                  : rule->type == css::RuleType::Import
                                      ? static_cast<const void*>(&rule->MutableAt().importPrelude.mediaText)
                                      : static_cast<const void*>(&rule->MutableAt().conditionText);
                javascript::Value found = engine.FindCSSOMWrapper(key, uint8_t(CSSOMWrapperKind::MediaList));
                if (!found.IsUndefined())
                    return found;
                MediaListObject* made = runtime->GetHeap().NewCell<MediaListObject>(
                    runtime, PrototypeForOwner(engine, runtime, owner, MediaListInterface), SheetRef(sheet),
                    css::RuleRef(rule));
                javascript::Value value = javascript::Value::FromCell(made);
                engine.AddCSSOMWrapper(key, uint8_t(CSSOMWrapperKind::MediaList), value);
                return value;
            }

            // ---- style sheet lists

            core::Array<PageLoadedSheet*> CollectSheets(ScriptEngine& engine, javascript::Runtime* runtime,
                                                        const javascript::Value& owner, javascript::Value& documentWrapper)
            {
                core::Array<PageLoadedSheet*> sheets;
                dom::Node* node = NodeOfValue(owner);
                if (node == nullptr)
                    return sheets;
                if (node->nodeType == dom::DocumentNodeType)
                {
                    documentWrapper = owner;
                    Page* page = PageOfOwner(engine, owner);
                    if (page == nullptr)
                        return sheets;
                    if (page->StyleIsStale())
                        page->RefreshStyleSheets();
                    for (PageLoadedSheetRef& sheet : page->documentSheets)
                        sheets.PushBack(sheet.Get());
                    return sheets;
                }
                if (node->nodeType != dom::FragmentNodeType || static_cast<dom::DocumentFragment*>(node)->host == nullptr)
                    return sheets;
                dom::Node* root = dom::ShadowIncludingRoot(node);
                if (root == nullptr || root->nodeType != dom::DocumentNodeType)
                    return sheets;
                documentWrapper = engine.GetWrapper(root);
                Page* page = PageOfOwner(engine, documentWrapper);
                if (page == nullptr)
                    return sheets;
                return page->StyleSheetsOf(node);
                (void)runtime;
            }

            class SheetListObject final : public HoldsOwner<LiveList>
            {
            public:
                SheetListObject(javascript::Runtime* runtime, javascript::Object* prototype, ScriptEngine& owningEngine,
                                const javascript::Value& ownerValue)
                    : HoldsOwner(runtime, prototype, ownerValue, ListKind::Sheets), engine(owningEngine)
                {
                }

                core::StringView ClassName() override { return "StyleSheetList"; }

                uint64_t Length() override
                {
                    javascript::Value documentWrapper;
                    return CollectSheets(engine, GetRuntime(), owner, documentWrapper).Count();
                }

                javascript::Value Item(uint32_t index) override
                {
                    javascript::Value documentWrapper;
                    core::Array<PageLoadedSheet*> sheets = CollectSheets(engine, GetRuntime(), owner, documentWrapper);
                    if (index >= sheets.Count())
                        return javascript::Value::Null();
                    return GetSheetWrapper(engine, GetRuntime(), sheets[index], documentWrapper);
                }

                ScriptEngine& engine;
            };

            NodeWrapper* UnwrapDocumentOrShadowRoot(const javascript::CallContext& context)
            {
                dom::Node* node = NodeOfValue(*context.thisValue);
                const bool fits = node != nullptr &&
                                  (node->nodeType == dom::DocumentNodeType ||
                                   (node->nodeType == dom::FragmentNodeType &&
                                    static_cast<dom::DocumentFragment*>(node)->host != nullptr));
                if (!fits)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<NodeWrapper*>(context.thisValue->AsCell());
            }

            void StyleSheetsGetter(javascript::Value* out, javascript::CallContext* context)
            {
                NodeWrapper* wrapper = UnwrapDocumentOrShadowRoot(*context);
                const javascript::Value& cached = wrapper->CachedSlot(CachedSlotKind::StyleSheets);
                if (cached.IsObject())
                {
                    *out = cached;
                    return;
                }
                ScriptEngine& engine = EngineOf(context->runtime);
                SheetListObject* made = context->runtime->GetHeap().NewCell<SheetListObject>(
                    context->runtime,
                    PrototypeForOwner(engine, context->runtime, *context->thisValue, StyleSheetListInterface), engine,
                    *context->thisValue);
                const javascript::Value value = javascript::Value::FromCell(made);
                wrapper->SetCachedSlot(CachedSlotKind::StyleSheets, value);
                *out = value;
            }

            // ---- list members

            LiveList* CheckList(const javascript::CallContext& context, ListKind kind)
            {
                LiveList* list = ListOf(*context.thisValue, kind);
                if (list == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return list;
            }

            void ListLengthGetter(javascript::Value* out, javascript::CallContext* context)
            {
                LiveList* list = CheckList(*context, static_cast<ListKind>(reinterpret_cast<uintptr_t>(context->data)));
                *out = javascript::Value::Number(static_cast<double>(list->Length()));
            }

            void ListItemMethod(javascript::Value* out, javascript::CallContext* context)
            {
                LiveList* list = CheckList(*context, static_cast<ListKind>(reinterpret_cast<uintptr_t>(context->data)));
                const double number = javascript::ToNumber(context->runtime, *context->Argument(0));
                *out = list->Item(static_cast<uint32_t>(javascript::ToUint32(number)));
            }

            void MediaTextGetter(javascript::Value* out, javascript::CallContext* context)
            {
                MediaListObject* list = static_cast<MediaListObject*>(CheckList(*context, ListKind::Media));
                *out = StringValue(context->runtime, list->Text());
            }

            // ---- rule list edits

            const char* const EditMessages[] = {
                nullptr,
                "Failed to execute '{0}': the rule cannot be parsed.",
                "Failed to execute '{0}': the index is past the end of the rules.",
                "Failed to execute '{0}': the rule cannot go there.",
                "Failed to execute '{0}': an @namespace cannot go in or out once there are other rules.",
            };
            const char* const EditErrorNames[] = {nullptr, "SyntaxError", "IndexSizeError", "HierarchyRequestError",
                                                  "InvalidStateError"};

            void ThrowEditFailure(javascript::Runtime* runtime, uint8_t result, core::StringView method)
            {
                if (result == 0 || result > 4)
                    return;
                const core::String message = core::FormatToString(EditMessages[result], method);
                ThrowDOMException(runtime, EditErrorNames[result], message.View());
            }

            uint32_t IndexArgument(const javascript::CallContext& context, uint64_t index)
            {
                if (index >= context.count)
                    return 0;
                const double number = javascript::ToNumber(context.runtime, *context.Argument(index));
                return static_cast<uint32_t>(javascript::ToUint32(number));
            }

            core::String TextArgument(const javascript::CallContext& context, uint64_t index)
            {
                javascript::StringRef text = javascript::ToString(context.runtime, *context.Argument(index));
                return text->ToUtf8();
            }

            void CheckSheetModifiable(javascript::Runtime* runtime, const PageLoadedSheet& sheet,
                                      core::StringView method)
            {
                if (!sheet.replaceInProgress)
                    return;
                const core::String message = core::FormatToString(
                    "Failed to execute '{0}' on 'CSSStyleSheet': The stylesheet cannot be modified while replace() "
                    "is under way.",
                    method);
                ThrowDOMException(runtime, "NotAllowedError", message.View());
            }

            // A sheet fetched from another origin is not origin-clean: script may not read or edit its
            // rules. Data URLs and sheets without an address of their own are clean.
            bool IsOriginClean(ScriptEngine& engine, const SheetObject* wrapper)
            {
                const PageLoadedSheet& sheet = *wrapper->sheet;
                if (sheet.constructed || sheet.href.IsEmpty())
                    return true;
                Page* page = PageOfOwner(engine, wrapper->owner);
                if (page == nullptr)
                    return true;
                const core::String address = page->ResolveURL(sheet.href.View());
                URL sheetURL;
                if (!URL::Parse(address.View(), nullptr, &sheetURL) || sheetURL.scheme.View() == core::StringView("data"))
                    return true;
                URL documentURL;
                const core::String documentAddress = page->DocumentURL();
                if (!URL::Parse(documentAddress.View(), nullptr, &documentURL))
                    return false;
                return sheetURL.SerializeOrigin().View() == documentURL.SerializeOrigin().View();
            }

            void CheckOriginClean(const javascript::CallContext& context, const SheetObject* wrapper,
                                  core::StringView member, bool attribute)
            {
                if (IsOriginClean(EngineOf(context.runtime), wrapper))
                    return;
                const core::String message = core::FormatToString(
                    attribute ? "Failed to read the '{0}' property from 'CSSStyleSheet': Cannot access rules"
                              : "Failed to execute '{0}' on 'CSSStyleSheet': Cannot access rules",
                    member);
                ThrowDOMException(context.runtime, "SecurityError", message.View());
            }

            javascript::Value InsertSheetRule(const javascript::CallContext& context, core::StringView text,
                                              uint32_t index, core::StringView method)
            {
                SheetObject* wrapper = CheckSheet(context);
                CheckOriginClean(context, wrapper, method, false);
                PageLoadedSheet& sheet = *wrapper->sheet;
                CheckSheetModifiable(context.runtime, sheet, method);
                const uint8_t result = css::InsertRuleText(sheet.sheet.rules, text, index, 0, sheet.sheet.MayHoldNamespaceRules());
                ThrowEditFailure(context.runtime, result, method);
                if (sheet.constructed && sheet.sheet.rules[index]->type == css::RuleType::Import)
                {
                    sheet.sheet.rules.RemoveAt(index);
                    const core::String message = core::FormatToString(
                        "Failed to execute '{0}' on 'CSSStyleSheet': Can't insert @import rules into a constructed "
                        "stylesheet.",
                        method);
                    ThrowDOMException(context.runtime, "SyntaxError", message.View());
                }
                const uint64_t before = sheet.sheet.version;
                // Only the new rule's entries are flattened and indexed; those behind it move up.
                sheet.sheet.IndexInsertedRule(index);
                core::Array<const css::Rule*> rules;
                rules.PushBack(sheet.sheet.rules[index].Get());
                NotifySheetChanged(EngineOf(context.runtime), wrapper->owner, sheet, rules, before);
                return javascript::Value::Number(index);
            }

            // ---- StyleSheet members

            void TypeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                CheckSheet(*context);
                *out = StringValue(context->runtime, "text/css");
            }

            void HrefGetter(javascript::Value* out, javascript::CallContext* context)
            {
                SheetObject* wrapper = CheckSheet(*context);
                const core::String& href = wrapper->sheet->href;
                if (href.IsEmpty())
                {
                    *out = javascript::Value::Null();
                    return;
                }
                if (Page* page = PageOfOwner(EngineOf(context->runtime), wrapper->owner))
                {
                    const core::String resolved = page->ResolveURL(href.View());
                    *out = StringValue(context->runtime, resolved.View());
                    return;
                }
                *out = StringValue(context->runtime, href.View());
            }

            void OwnerNodeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                SheetObject* wrapper = CheckSheet(*context);
                ScriptEngine& engine = EngineOf(context->runtime);
                Page* page = PageOfOwner(engine, wrapper->owner);
                if (page == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                if (page->StyleIsStale())
                    page->RefreshStyleSheets();
                dom::Node* owner = wrapper->sheet->owner;
                *out = owner != nullptr ? engine.GetWrapper(owner) : javascript::Value::Null();
            }

            void ParentStyleSheetGetter(javascript::Value* out, javascript::CallContext* context)
            {
                SheetObject* wrapper = CheckSheet(*context);
                *out = GetSheetWrapper(EngineOf(context->runtime), context->runtime, wrapper->sheet->parent,
                                       wrapper->owner);
            }

            void TitleGetter(javascript::Value* out, javascript::CallContext* context)
            {
                SheetObject* wrapper = CheckSheet(*context);
                const core::String& title = wrapper->sheet->title;
                *out = title.IsEmpty() ? javascript::Value::Null() : StringValue(context->runtime, title.View());
            }

            void SheetMediaGetter(javascript::Value* out, javascript::CallContext* context)
            {
                SheetObject* wrapper = CheckSheet(*context);
                *out = GetMediaListWrapper(EngineOf(context->runtime), context->runtime, wrapper->sheet.Get(), nullptr,
                                           wrapper->owner);
            }

            void DisabledGetter(javascript::Value* out, javascript::CallContext* context)
            {
                SheetObject* wrapper = CheckSheet(*context);
                *out = javascript::Value::Boolean(wrapper->sheet->disabled);
            }

            void DisabledSetter(javascript::Value* out, javascript::CallContext* context)
            {
                SheetObject* wrapper = CheckSheet(*context);
                const bool value = javascript::ToBoolean(*context->Argument(0));
                *out = javascript::Value();
                if (value == wrapper->sheet->disabled)
                    return;
                wrapper->sheet->disabled = value;
                NotifySheetListChanged(EngineOf(context->runtime), wrapper->owner);
            }

            // ---- CSSStyleSheet members

            void OwnerRuleGetter(javascript::Value* out, javascript::CallContext* context)
            {
                SheetObject* wrapper = CheckSheet(*context);
                PageLoadedSheet& sheet = *wrapper->sheet;
                if (sheet.parent == nullptr || !sheet.importRule)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                *out = GetRuleWrapper(EngineOf(context->runtime), context->runtime, sheet.parent, sheet.importRule.Get(),
                                      wrapper->owner);
            }

            void CssRulesGetter(javascript::Value* out, javascript::CallContext* context)
            {
                SheetObject* wrapper = CheckSheet(*context);
                CheckOriginClean(*context, wrapper, context->data != nullptr ? "rules" : "cssRules", true);
                *out = GetRuleListWrapper(EngineOf(context->runtime), context->runtime, wrapper->sheet.Get(), nullptr,
                                          wrapper->owner);
            }

            void SheetInsertRuleMethod(javascript::Value* out, javascript::CallContext* context)
            {
                CheckArgumentCount(*context, 1, "insertRule", "CSSStyleSheet");
                const uint32_t index = IndexArgument(*context, 1);
                const core::String text = TextArgument(*context, 0);
                *out = InsertSheetRule(*context, text.View(), index, "insertRule");
            }

            void SheetDeleteRuleMethod(javascript::Value* out, javascript::CallContext* context)
            {
                SheetObject* wrapper = CheckSheet(*context);
                CheckOriginClean(*context, wrapper, "deleteRule", false);
                PageLoadedSheet& sheet = *wrapper->sheet;
                CheckSheetModifiable(context->runtime, sheet, "deleteRule");
                const uint32_t index = IndexArgument(*context, 0);
                ScriptEngine& engine = EngineOf(context->runtime);
                css::RuleRef removed;
                if (index < sheet.sheet.rules.Count())
                {
                    removed = sheet.sheet.rules[index];
                    core::Array<const css::Rule*> leaving;
                    leaving.PushBack(removed.Get());
                    NoteRulesLeaving(engine, wrapper->owner, sheet, leaving);
                }
                ThrowEditFailure(context->runtime, css::DeleteRuleAt(sheet.sheet.rules, index), "deleteRule");
                const uint64_t before = sheet.sheet.version;
                sheet.sheet.IndexRemovedRule(index, removed.Get());
                NotifySheetChanged(engine, wrapper->owner, sheet, core::Array<const css::Rule*>(), before);
                ForgetDeletedRuleWrappers(engine, removed.Get());
                *out = javascript::Value();
            }

            void AddRuleMethod(javascript::Value* out, javascript::CallContext* context)
            {
                SheetObject* wrapper = CheckSheet(*context);
                const core::String selector =
                    context->count > 0 ? TextArgument(*context, 0) : core::String("undefined");
                const core::String style = context->count > 1 ? TextArgument(*context, 1) : core::String("undefined");
                // An index omitted or undefined appends.
                const uint32_t index = !IsArgumentMissing(*context, 2)
                                           ? IndexArgument(*context, 2)
                                           : static_cast<uint32_t>(wrapper->sheet->sheet.rules.Count());
                const core::String text = core::FormatToString("{0} {{ {1} }}", selector.View(), style.View());
                InsertSheetRule(*context, text.View(), index, "addRule");
                *out = javascript::Value::Number(-1);
            }

            // Replaces the sheet's rules by the parsed text, keeping its location; @import rules go.
            void ReplaceSheetRules(PageLoadedSheet& sheet, core::StringView text, uint64_t versionBefore)
            {
                css::StyleSheet parsed = css::StyleSheet::Parse(text);
                const core::String location = sheet.sheet.location;
                sheet.sheet = static_cast<css::StyleSheet&&>(parsed);
                sheet.sheet.location = location;
                sheet.sheet.version = versionBefore + 1;
                bool removed = false;
                for (uint64_t i = sheet.sheet.rules.Count(); i-- > 0;)
                    if (sheet.sheet.rules[i]->type == css::RuleType::Import)
                    {
                        sheet.sheet.rules.RemoveAt(i);
                        removed = true;
                    }
                if (removed)
                    sheet.sheet.Reindex();
            }

            void RunSheetReplace(ScriptEngine& engine, SheetObject* wrapper, core::StringView text)
            {
                PageLoadedSheet& sheet = *wrapper->sheet;
                core::Array<const css::Rule*> leaving;
                for (const css::RuleRef& rule : sheet.sheet.rules)
                    leaving.PushBack(rule.Get());
                // The old rules stay alive until the page has seen them go.
                css::RuleRefList kept(sheet.sheet.rules);
                NoteRulesLeaving(engine, wrapper->owner, sheet, leaving);
                const uint64_t before = sheet.sheet.version;
                ReplaceSheetRules(sheet, text, before);
                sheet.replaceInProgress = false;
                core::Array<const css::Rule*> added;
                for (const css::RuleRef& rule : sheet.sheet.rules)
                    added.PushBack(rule.Get());
                NotifySheetChanged(engine, wrapper->owner, sheet, added, before);
            }

            void ReplaceSyncMethod(javascript::Value* out, javascript::CallContext* context)
            {
                SheetObject* wrapper = CheckSheet(*context);
                CheckArgumentCount(*context, 1, "replaceSync", "CSSStyleSheet");
                const core::String text = TextArgument(*context, 0);
                if (!wrapper->sheet->constructed)
                    ThrowDOMException(context->runtime, "NotAllowedError",
                                      "Failed to execute 'replaceSync' on 'CSSStyleSheet': Can't call replaceSync on "
                                      "non-constructed CSSStyleSheets.");
                CheckSheetModifiable(context->runtime, *wrapper->sheet, "replaceSync");
                RunSheetReplace(EngineOf(context->runtime), wrapper, text.View());
                *out = javascript::Value();
            }

            void ReplaceMethod(javascript::Value* out, javascript::CallContext* context)
            {
                SheetObject* wrapper = CheckSheet(*context);
                CheckArgumentCount(*context, 1, "replace", "CSSStyleSheet");
                const core::String text = TextArgument(*context, 0);
                javascript::Runtime* runtime = context->runtime;
                javascript::CellRef promiseCell = runtime->NewPromise();
                javascript::PromiseObject* promise = promiseCell.As<javascript::PromiseObject>();
                const javascript::Value promiseValue = javascript::Value::FromCell(promise);
                if (!wrapper->sheet->constructed || wrapper->sheet->replaceInProgress)
                {
                    const core::StringView message =
                        !wrapper->sheet->constructed
                            ? core::StringView("Failed to execute 'replace' on 'CSSStyleSheet': Can't call replace on "
                                               "non-constructed CSSStyleSheets.")
                            : core::StringView(
                                  "Failed to execute 'replace' on 'CSSStyleSheet': replace() is under way already.");
                    runtime->RejectPromise(promise, NewDOMException(runtime, "NotAllowedError", message));
                    *out = promiseValue;
                    return;
                }
                ScriptWindow& window = CurrentWindowOrThrow(*context);
                wrapper->sheet->replaceInProgress = true;
                ScriptEngine& engine = EngineOf(runtime);
                const javascript::Value sheetValue = *context->thisValue;
                engine.QueueTask(&window, [&engine, runtime, promiseValue, sheetValue, text]() {
                    SheetObject* sheet = SheetOfValue(sheetValue);
                    RunSheetReplace(engine, sheet, text.View());
                    runtime->ResolvePromise(static_cast<javascript::PromiseObject*>(promiseValue.AsCell()), sheetValue);
                });
                *out = promiseValue;
            }

        }
    }

    void ConstructCSSStyleSheet(javascript::Value* out, javascript::CallContext* context)
            {
                using namespace cssom_impl;
                javascript::Runtime* runtime = context->runtime;
                if (context->newTarget == nullptr)
                    runtime->ThrowTypeError("Failed to construct 'CSSStyleSheet': Please use the 'new' operator, this "
                                            "DOM object constructor cannot be called as a function.");
                const javascript::Value& options = *context->Argument(0);
                if (!options.IsNullish() && !options.IsObject())
                    runtime->ThrowTypeError(
                        "Failed to construct 'CSSStyleSheet': The provided value is not of type 'CSSStyleSheetInit'.");
                ScriptWindow& window = CurrentWindowOrThrow(*context);
                if (window.page == nullptr || !window.page->document)
                    ThrowDOMException(runtime, "NotAllowedError", "Failed to construct 'CSSStyleSheet': The window has "
                                                                  "no document.");
                Page* page = window.page;
                core::String base = page->ResolveURL(core::StringView());
                core::String media;
                bool disabled = false;
                if (options.IsObject())
                {
                    javascript::Object* object = static_cast<javascript::Object*>(options.AsCell());
                    javascript::Value baseURL;
                    object->GetByName(baseURL, "baseURL");
                    if (!baseURL.IsUndefined())
                    {
                        const core::String text = javascript::ToString(runtime, baseURL)->ToUtf8();
                        URL start;
                        URL parsed;
                        if (!URL::Parse(base.View(), nullptr, &start) || !URL::Parse(text.View(), &start, &parsed))
                            ThrowDOMException(runtime, "NotAllowedError",
                                              "Failed to construct 'CSSStyleSheet': The base URL is not a valid URL.");
                        base = parsed.Serialize();
                    }
                    javascript::Value disabledValue;
                    object->GetByName(disabledValue, "disabled");
                    disabled = javascript::ToBoolean(disabledValue);
                    javascript::Value mediaValue;
                    object->GetByName(mediaValue, "media");
                    if (LiveList* list = ListOf(mediaValue, ListKind::Media))
                        media = core::String(static_cast<MediaListObject*>(list)->Text());
                    else if (!mediaValue.IsUndefined())
                        media = javascript::ToString(runtime, mediaValue)->ToUtf8();
                }
                PageLoadedSheetRef sheet = MakeLoadedSheet();
                sheet->constructed = true;
                sheet->sheet.location = static_cast<core::String&&>(base);
                sheet->media = static_cast<core::String&&>(media);
                sheet->disabled = disabled;
                sheet->encoding = core::String("utf-8");
                sheet->sheet.Reindex();
                javascript::CellRef prototypeCell =
                    runtime->GetPrototypeFromConstructor(*context, InterfacePrototype(window, CSSStyleSheetInterface));
                javascript::Object* prototype = prototypeCell.As<javascript::Object>();
                ScriptEngine& engine = EngineOf(runtime);
                const javascript::Value owner = engine.GetWrapper(page->document.Get());
                SheetObject* made = runtime->GetHeap().NewCell<SheetObject>(runtime, prototype, sheet, owner);
                const javascript::Value value = javascript::Value::FromCell(made);
                engine.AddCSSOMWrapper(sheet.Get(), uint8_t(CSSOMWrapperKind::Sheet), value);
                *out = value;
            }

    namespace cssom_impl
    {
        namespace
        {
            // ---- CSSRule members

            // The rule's parent grouping rule in the sheet (null at the top), and whether the rule is in
            // the sheet at all; an explicit stack keeps deep trees off the thread stack.
            bool FindRuleInSheet(const PageLoadedSheet& sheet, const css::Rule* wanted, css::Rule*& parent)
            {
                struct Step
                {
                    const css::RuleRefList* list;
                    css::Rule* owner;
                };
                core::Array<Step> stack;
                stack.PushBack(Step{&sheet.sheet.rules, nullptr});
                while (!stack.IsEmpty())
                {
                    const Step step = stack[stack.Count() - 1];
                    stack.RemoveAt(stack.Count() - 1);
                    for (const css::RuleRef& rule : *step.list)
                    {
                        if (rule.Get() == wanted)
                        {
                            parent = step.owner;
                            return true;
                        }
                        if (!rule->childRules.IsEmpty())
                            stack.PushBack(Step{&rule->childRules, rule.Get()});
                    }
                }
                parent = nullptr;
                return false;
            }

            uint16_t RuleTypeNumber(const css::Rule& rule) noexcept
            {
                switch (rule.type)
                {
                case css::RuleType::StyleRule:
                    return 1;
                case css::RuleType::Import:
                    return 3;
                case css::RuleType::Media:
                    return 4;
                case css::RuleType::Supports:
                    return 12;
                case css::RuleType::OtherAtRule:
                {
                    const core::StringView name = rule.At().atRuleName.View();
                    if (name == core::StringView("font-face"))
                        return 5;
                    if (name == core::StringView("page"))
                        return 6;
                    if (name == core::StringView("keyframes") || name == core::StringView("-webkit-keyframes"))
                        return 7;
                    if (name == core::StringView("namespace"))
                        return 10;
                    if (name == core::StringView("counter-style"))
                        return 11;
                    if (name == core::StringView("font-feature-values"))
                        return 14;
                    return 0;
                }
                default:
                    return 0;
                }
            }

            void RuleTypeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(RuleTypeNumber(*CheckRule(*context)->rule));
            }

            void RuleCssTextGetter(javascript::Value* out, javascript::CallContext* context)
            {
                RuleObject* wrapper = CheckRule(*context);
                const core::String text = css::SerializeRule(*wrapper->rule, &SerializeStyleDeclarations);
                *out = StringValue(context->runtime, text.View());
            }

            void RuleCssTextSetter(javascript::Value* out, javascript::CallContext* context)
            {
                CheckRule(*context);
                *out = javascript::Value();
            }

            void ParentRuleGetter(javascript::Value* out, javascript::CallContext* context)
            {
                RuleObject* wrapper = CheckRule(*context);
                css::Rule* parent = nullptr;
                if (!FindRuleInSheet(*wrapper->sheet, wrapper->rule.Get(), parent) || parent == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                *out = GetRuleWrapper(EngineOf(context->runtime), context->runtime, wrapper->sheet.Get(), parent,
                                      wrapper->owner);
            }

            void RuleParentStyleSheetGetter(javascript::Value* out, javascript::CallContext* context)
            {
                RuleObject* wrapper = CheckRule(*context);
                css::Rule* parent = nullptr;
                if (!FindRuleInSheet(*wrapper->sheet, wrapper->rule.Get(), parent))
                {
                    *out = javascript::Value::Null();
                    return;
                }
                *out = GetSheetWrapper(EngineOf(context->runtime), context->runtime, wrapper->sheet.Get(),
                                       wrapper->owner);
            }

            RuleObject* CheckRuleKind(const javascript::CallContext& context, bool (*accepts)(const css::Rule&))
            {
                RuleObject* wrapper = CheckRule(context);
                if (!accepts(*wrapper->rule))
                    context.runtime->ThrowTypeError("Illegal invocation");
                return wrapper;
            }

            bool IsStyleRule(const css::Rule& rule) { return rule.type == css::RuleType::StyleRule; }
            bool HasDeclarationBlock(const css::Rule& rule)
            {
                return rule.type == css::RuleType::StyleRule || rule.type == css::RuleType::NestedDeclarations;
            }
            bool IsImportRule(const css::Rule& rule) { return rule.type == css::RuleType::Import; }
            bool IsMediaRule(const css::Rule& rule) { return rule.type == css::RuleType::Media; }
            bool IsGroupingRule(const css::Rule& rule)
            {
                switch (rule.type)
                {
                case css::RuleType::StyleRule:
                case css::RuleType::Media:
                case css::RuleType::Supports:
                case css::RuleType::Scope:
                case css::RuleType::Container:
                    return true;
                case css::RuleType::Layer:
                    return rule.hasBlock != 0;
                default:
                    return false;
                }
            }
            bool IsConditionRule(const css::Rule& rule)
            {
                return rule.type == css::RuleType::Media || rule.type == css::RuleType::Supports ||
                       rule.type == css::RuleType::Container;
            }
            bool IsLayerBlock(const css::Rule& rule) { return rule.type == css::RuleType::Layer && rule.hasBlock; }
            bool IsLayerStatement(const css::Rule& rule)
            {
                return rule.type == css::RuleType::Layer && !rule.hasBlock;
            }
            bool IsScopeRule(const css::Rule& rule) { return rule.type == css::RuleType::Scope; }
            bool IsContainerRule(const css::Rule& rule) { return rule.type == css::RuleType::Container; }

            void SelectorTextGetter(javascript::Value* out, javascript::CallContext* context)
            {
                RuleObject* wrapper = CheckRuleKind(*context, &IsStyleRule);
                const core::String text = css::SerializeSelectorList(wrapper->rule->selectors.Get());
                *out = StringValue(context->runtime, text.View());
            }

            void SelectorTextSetter(javascript::Value* out, javascript::CallContext* context)
            {
                RuleObject* wrapper = CheckRuleKind(*context, &IsStyleRule);
                const core::String text = TextArgument(*context, 0);
                *out = javascript::Value();
                const css::TokenVector tokens = css::Tokenize(text.View());
                css::SelectorList list;
                css::Rule& rule = *wrapper->rule;
                const bool parsed =
                    rule.inScope   ? css::ParseScopedSelectorTokens(tokens, 0, tokens.Count(), list)
                    : rule.nested ? css::ParseNestedSelectorTokens(tokens, 0, tokens.Count(), list)
                                  : css::ParseSelectorTokens(tokens, 0, tokens.Count(), list, false);
                if (!parsed || list.IsEmpty())
                    return;
                ScriptEngine& engine = EngineOf(context->runtime);
                PageLoadedSheet& sheet = *wrapper->sheet;
                core::Array<const css::Rule*> changed;
                changed.PushBack(&rule);
                NoteRulesLeaving(engine, wrapper->owner, sheet, changed);
                rule.selectors.Assign(static_cast<css::SelectorList&&>(list));
                const uint64_t before = sheet.sheet.version;
                sheet.sheet.Reindex();
                NotifySheetChanged(engine, wrapper->owner, sheet, changed, before);
            }

            javascript::Value RuleStyle(const javascript::CallContext& context, RuleObject* wrapper)
            {
                ScriptEngine& engine = EngineOf(context.runtime);
                if (wrapper->style.IsObject())
                    return wrapper->style;
                const void* key = &wrapper->rule->declarations;
                javascript::Value found = engine.FindCSSOMWrapper(key, uint8_t(CSSOMWrapperKind::Declarations));
                if (!found.IsUndefined())
                {
                    wrapper->style = found;
                    return found;
                }
                javascript::Value made = NewRuleStyleDeclaration(
                    context.runtime,
                    PrototypeForOwner(engine, context.runtime, wrapper->owner, CSSStyleDeclarationInterface),
                    *context.thisValue);
                engine.AddCSSOMWrapper(key, uint8_t(CSSOMWrapperKind::Declarations), made);
                wrapper->style = made;
                return made;
            }

            void RuleStyleGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = RuleStyle(*context, CheckRuleKind(*context, &HasDeclarationBlock));
            }

            void RuleStyleSetter(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Value style = RuleStyle(*context, CheckRuleKind(*context, &HasDeclarationBlock));
                javascript::Object* object = static_cast<javascript::Object*>(style.AsCell());
                javascript::StringRef key = context->runtime->Intern("cssText");
                object->Set(key.Get(), *context->Argument(0), style);
                *out = javascript::Value();
            }

            void ImportHrefGetter(javascript::Value* out, javascript::CallContext* context)
            {
                RuleObject* wrapper = CheckRuleKind(*context, &IsImportRule);
                *out = StringValue(context->runtime, wrapper->rule->At().importPrelude.url.View());
            }

            void ImportMediaGetter(javascript::Value* out, javascript::CallContext* context)
            {
                RuleObject* wrapper = CheckRuleKind(*context, &IsImportRule);
                *out = GetMediaListWrapper(EngineOf(context->runtime), context->runtime, wrapper->sheet.Get(),
                                           wrapper->rule.Get(), wrapper->owner);
            }

            void ImportStyleSheetGetter(javascript::Value* out, javascript::CallContext* context)
            {
                RuleObject* wrapper = CheckRuleKind(*context, &IsImportRule);
                ScriptEngine& engine = EngineOf(context->runtime);
                if (Page* page = PageOfOwner(engine, wrapper->owner); page != nullptr && page->StyleIsStale())
                    page->RefreshStyleSheets();
                for (const PageLoadedSheetRef& child : wrapper->sheet->imports)
                    if (child->importRule.Get() == wrapper->rule.Get())
                    {
                        *out = GetSheetWrapper(engine, context->runtime, child.Get(), wrapper->owner);
                        return;
                    }
                *out = javascript::Value::Null();
            }

            void ImportLayerNameGetter(javascript::Value* out, javascript::CallContext* context)
            {
                RuleObject* wrapper = CheckRuleKind(*context, &IsImportRule);
                const css::ImportPrelude& prelude = wrapper->rule->At().importPrelude;
                *out = prelude.hasLayer ? StringValue(context->runtime, prelude.layerName.View())
                                        : javascript::Value::Null();
            }

            void GroupCssRulesGetter(javascript::Value* out, javascript::CallContext* context)
            {
                RuleObject* wrapper = CheckRuleKind(*context, &IsGroupingRule);
                *out = GetRuleListWrapper(EngineOf(context->runtime), context->runtime, wrapper->sheet.Get(),
                                          wrapper->rule.Get(), wrapper->owner);
            }

            uint8_t InsertionContext(const css::Rule& rule) noexcept
            {
                if (rule.type == css::RuleType::StyleRule)
                    return 2;
                if (rule.type == css::RuleType::Scope || rule.inScope)
                    return 3;
                return rule.nested ? 2 : 1;
            }

            void GroupInsertRuleMethod(javascript::Value* out, javascript::CallContext* context)
            {
                RuleObject* wrapper = CheckRuleKind(*context, &IsGroupingRule);
                CheckArgumentCount(*context, 1, "insertRule", "CSSGroupingRule");
                const uint32_t index = IndexArgument(*context, 1);
                const core::String text = TextArgument(*context, 0);
                css::Rule& group = *wrapper->rule;
                const uint8_t insertion = InsertionContext(group);
                uint8_t result = css::InsertRuleText(group.childRules, text.View(), index, insertion);
                if (result == 1 && insertion >= 2)
                {
                    // Declarations alone become a nested-declarations rule.
                    const style::StyleResolver resolver;
                    core::Array<css::Declaration> kept;
                    for (css::Declaration& declaration : css::ParseDeclarationBlock(text.View()))
                        if (style::SupportsDeclaration(resolver, declaration))
                            kept.PushBack(static_cast<css::Declaration&&>(declaration));
                    if (!kept.IsEmpty())
                    {
                        css::RuleRef made = core::MakeRCPtr<css::Rule>();
                        made->type = css::RuleType::NestedDeclarations;
                        made->nested = 1;
                        made->inScope = insertion == 3 ? 1 : 0;
                        made->declarations = static_cast<core::Array<css::Declaration>&&>(kept);
                        group.childRules.Insert(index, static_cast<css::RuleRef&&>(made));
                        result = 0;
                    }
                }
                ThrowEditFailure(context->runtime, result, "insertRule");
                PageLoadedSheet& sheet = *wrapper->sheet;
                const uint64_t before = sheet.sheet.version;
                sheet.sheet.Reindex();
                core::Array<const css::Rule*> rules;
                rules.PushBack(group.childRules[index].Get());
                NotifySheetChanged(EngineOf(context->runtime), wrapper->owner, sheet, rules, before);
                *out = javascript::Value::Number(index);
            }

            void GroupDeleteRuleMethod(javascript::Value* out, javascript::CallContext* context)
            {
                RuleObject* wrapper = CheckRuleKind(*context, &IsGroupingRule);
                const uint32_t index = IndexArgument(*context, 0);
                css::Rule& group = *wrapper->rule;
                PageLoadedSheet& sheet = *wrapper->sheet;
                ScriptEngine& engine = EngineOf(context->runtime);
                css::RuleRef removed;
                if (index < group.childRules.Count())
                {
                    removed = group.childRules[index];
                    core::Array<const css::Rule*> leaving;
                    leaving.PushBack(removed.Get());
                    NoteRulesLeaving(engine, wrapper->owner, sheet, leaving);
                }
                ThrowEditFailure(context->runtime, css::DeleteRuleAt(group.childRules, index), "deleteRule");
                const uint64_t before = sheet.sheet.version;
                sheet.sheet.Reindex();
                NotifySheetChanged(engine, wrapper->owner, sheet, core::Array<const css::Rule*>(), before);
                ForgetDeletedRuleWrappers(engine, removed.Get());
                *out = javascript::Value();
            }

            void ConditionTextGetter(javascript::Value* out, javascript::CallContext* context)
            {
                RuleObject* wrapper = CheckRuleKind(*context, &IsConditionRule);
                *out = StringValue(context->runtime, wrapper->rule->At().conditionText.View());
            }

            void MediaRuleMediaGetter(javascript::Value* out, javascript::CallContext* context)
            {
                RuleObject* wrapper = CheckRuleKind(*context, &IsMediaRule);
                *out = GetMediaListWrapper(EngineOf(context->runtime), context->runtime, wrapper->sheet.Get(),
                                           wrapper->rule.Get(), wrapper->owner);
            }

            void LayerNameGetter(javascript::Value* out, javascript::CallContext* context)
            {
                RuleObject* wrapper = CheckRuleKind(*context, &IsLayerBlock);
                const core::Array<core::String>& names = wrapper->rule->At().layerNames;
                *out = StringValue(context->runtime, names.IsEmpty() ? core::StringView() : names[0].View());
            }

            javascript::Value FrozenArray(javascript::Runtime* runtime, const core::Array<javascript::Value>& values)
            {
                javascript::CellRef array = runtime->NewArray();
                javascript::Object* object = array.As<javascript::Object>();
                for (uint64_t i = 0; i < values.Count(); ++i)
                    object->DefineOwnProperty(runtime->InternIndex(static_cast<uint32_t>(i)).Get(),
                                              javascript::PropertyDescriptor::Data(
                                                  values[i], javascript::PropertyAttribute::Enumerable));
                javascript::StringRef length = runtime->Intern("length");
                object->DefineOwnProperty(length.Get(), javascript::PropertyDescriptor::Data(
                                                            javascript::Value::Number(double(values.Count())), 0));
                object->PreventExtensions();
                return javascript::Value::FromCell(object);
            }

            void LayerNameListGetter(javascript::Value* out, javascript::CallContext* context)
            {
                RuleObject* wrapper = CheckRuleKind(*context, &IsLayerStatement);
                core::Array<javascript::Value> names;
                for (const core::String& name : wrapper->rule->At().layerNames)
                    names.PushBack(javascript::Value::FromStringRef(context->runtime->NewString(name.View())));
                *out = FrozenArray(context->runtime, names);
            }

            void ScopeStartGetter(javascript::Value* out, javascript::CallContext* context)
            {
                RuleObject* wrapper = CheckRuleKind(*context, &IsScopeRule);
                const css::Rule& rule = *wrapper->rule;
                const bool start = context->data != nullptr;
                if (start ? !rule.At().hasStart : !rule.At().hasLimit)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                const core::String text = css::SerializeSelectorList(start ? rule.At().startSelectors : rule.At().limitSelectors);
                *out = StringValue(context->runtime, text.View());
            }

            void ContainerNameGetter(javascript::Value* out, javascript::CallContext* context)
            {
                RuleObject* wrapper = CheckRuleKind(*context, &IsContainerRule);
                const core::Array<css::ContainerQuery>& conditions = wrapper->rule->At().containers;
                core::String text;
                if (conditions.Count() == 1 && !conditions[0].name.IsEmpty())
                    text = css::SerializeIdentifier(conditions[0].name.View());
                *out = StringValue(context->runtime, text.View());
            }

            void ContainerQueryGetter(javascript::Value* out, javascript::CallContext* context)
            {
                RuleObject* wrapper = CheckRuleKind(*context, &IsContainerRule);
                const core::Array<css::ContainerQuery>& conditions = wrapper->rule->At().containers;
                core::String text;
                if (conditions.Count() == 1 && conditions[0].hasCondition)
                    text = css::SerializeQueryNode(conditions[0].condition);
                *out = StringValue(context->runtime, text.View());
            }

            void ContainerConditionsGetter(javascript::Value* out, javascript::CallContext* context)
            {
                RuleObject* wrapper = CheckRuleKind(*context, &IsContainerRule);
                javascript::Runtime* runtime = context->runtime;
                javascript::Object* objectPrototype =
                    runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype);
                core::Array<javascript::Value> items;
                for (const css::ContainerQuery& condition : wrapper->rule->At().containers)
                {
                    javascript::Object* item = runtime->GetHeap().NewCell<javascript::Object>(runtime, objectPrototype);
                    const javascript::Value value = javascript::Value::FromCell(item);
                    const core::String name =
                        condition.name.IsEmpty() ? core::String() : css::SerializeIdentifier(condition.name.View());
                    const core::String query =
                        condition.hasCondition ? css::SerializeQueryNode(condition.condition) : core::String();
                    item->SetByName("name", StringValue(runtime, name.View()));
                    item->SetByName("query", StringValue(runtime, query.View()));
                    items.PushBack(value);
                }
                *out = FrozenArray(runtime, items);
            }


            // ---- adoptedStyleSheets

            const uint8_t AdoptedHandlerClassTag = 0;

            // The proxy handler of an adoptedStyleSheets array: it knows the document or shadow root.
            class AdoptedHandlerObject final : public HoldsOwner<javascript::Object>
            {
            public:
                AdoptedHandlerObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                     const javascript::Value& ownerValue)
                    : HoldsOwner(runtime, prototype, ownerValue)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&AdoptedHandlerClassTag));
                }
            };

            dom::Document* OwnerDocumentOfScope(ScriptEngine& engine, dom::Node* node)
            {
                if (node == nullptr)
                    return nullptr;
                if (node->nodeType == dom::DocumentNodeType)
                    return static_cast<dom::Document*>(node);
                return engine.DocumentOfNode(node, nullptr);
            }

            core::StringView ScopeInterfaceName(const javascript::Value& owner)
            {
                dom::Node* node = NodeOfValue(owner);
                return node != nullptr && node->nodeType == dom::DocumentNodeType ? core::StringView("Document")
                                                                                  : core::StringView("ShadowRoot");
            }

            [[noreturn]] void ThrowAdoptedError(javascript::Runtime* runtime, const javascript::Value& owner,
                                                const char* name, const char* detail)
            {
                const core::String message = core::FormatToString(
                    "Failed to set the 'adoptedStyleSheets' property on '{0}': {1}", ScopeInterfaceName(owner),
                    core::StringView(detail));
                if (name == nullptr)
                    runtime->ThrowTypeError(message.View());
                ThrowDOMException(runtime, name, message.View());
            }

            void ValidateAdoptedSheet(ScriptEngine& engine, javascript::Runtime* runtime,
                                      const javascript::Value& owner, const javascript::Value& value)
            {
                SheetObject* sheet = SheetOfValue(value);
                if (sheet == nullptr)
                    ThrowAdoptedError(runtime, owner, nullptr, "Failed to convert value to 'CSSStyleSheet'.");
                if (!sheet->sheet->constructed)
                    ThrowAdoptedError(runtime, owner, "NotAllowedError", "Can't adopt non-constructed stylesheets.");
                if (NodeOfValue(sheet->owner) != OwnerDocumentOfScope(engine, NodeOfValue(owner)))
                    ThrowAdoptedError(runtime, owner, "NotAllowedError",
                                      "Sharing constructed stylesheets in multiple documents is not allowed.");
            }

            uint64_t ArrayLength(javascript::Runtime* runtime, javascript::Object* array)
            {
                javascript::Value length;
                array->GetByName(length, "length");
                return static_cast<uint64_t>(javascript::ToNumber(runtime, length));
            }

            void NotifyAdoptedSheetsChanged(ScriptEngine& engine, javascript::Runtime* runtime,
                                            const javascript::Value& owner, javascript::Object* array)
            {
                dom::Node* node = NodeOfValue(owner);
                if (node == nullptr)
                    return;
                if (node->nodeType == dom::FragmentNodeType && static_cast<dom::DocumentFragment*>(node)->host)
                    static_cast<dom::ShadowRoot*>(node)->hasAdoptedStyleSheets = ArrayLength(runtime, array) != 0;
                dom::Document* document = OwnerDocumentOfScope(engine, node);
                if (document == nullptr)
                    return;
                NotifySheetListChanged(engine, engine.GetWrapper(document));
            }

            AdoptedHandlerObject* CheckHandler(const javascript::CallContext& context, bool withTarget)
            {
                if (!IsObjectWithTag(*context.thisValue, &AdoptedHandlerClassTag))
                    context.runtime->ThrowTypeError("Illegal invocation");
                if (withTarget && !context.Argument(0)->IsObject())
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<AdoptedHandlerObject*>(context.thisValue->AsCell());
            }

            bool SetAdoptedIndex(ScriptEngine& engine, javascript::Runtime* runtime, AdoptedHandlerObject* handler,
                                 javascript::Object* array, uint32_t index, const javascript::Value& value)
            {
                const uint64_t length = ArrayLength(runtime, array);
                if (index > length)
                    return false;
                ValidateAdoptedSheet(engine, runtime, handler->owner, value);
                array->DefineOwnProperty(runtime->InternIndex(index).Get(),
                                         javascript::PropertyDescriptor::Data(value, javascript::PropertyAttribute::Default));
                NotifyAdoptedSheetsChanged(engine, runtime, handler->owner, array);
                return true;
            }

            bool SetAdoptedLength(ScriptEngine& engine, javascript::Runtime* runtime, AdoptedHandlerObject* handler,
                                  javascript::Object* array, const javascript::Value& value)
            {
                const double number = javascript::ToNumber(runtime, value);
                const uint32_t n = static_cast<uint32_t>(javascript::ToUint32(number));
                if (static_cast<double>(n) != number)
                    runtime->ThrowRangeError("Invalid array length");
                const uint64_t length = ArrayLength(runtime, array);
                if (n > length)
                    return false;
                if (n < length)
                {
                    array->SetByName("length", javascript::Value::Number(n));
                    NotifyAdoptedSheetsChanged(engine, runtime, handler->owner, array);
                }
                return true;
            }

            void SetTrap(javascript::Value* out, javascript::CallContext* context)
            {
                AdoptedHandlerObject* handler = CheckHandler(*context, true);
                javascript::Runtime* runtime = context->runtime;
                javascript::Object* array = static_cast<javascript::Object*>(context->Argument(0)->AsCell());
                javascript::StringRef key = javascript::ToPropertyKey(runtime, *context->Argument(1));
                ScriptEngine& engine = EngineOf(runtime);
                const uint32_t index = key->IsSymbol() ? javascript::PrimitiveString::NotAnArrayIndex : key->ArrayIndex();
                bool result;
                if (index != javascript::PrimitiveString::NotAnArrayIndex)
                    result = SetAdoptedIndex(engine, runtime, handler, array, index, *context->Argument(2));
                else if (!key->IsSymbol() && key->ToUtf8().View() == core::StringView("length"))
                    result = SetAdoptedLength(engine, runtime, handler, array, *context->Argument(2));
                else
                    result = array->Set(key.Get(), *context->Argument(2), *context->Argument(3));
                *out = javascript::Value::Boolean(result);
            }

            void DefinePropertyTrap(javascript::Value* out, javascript::CallContext* context)
            {
                AdoptedHandlerObject* handler = CheckHandler(*context, true);
                javascript::Runtime* runtime = context->runtime;
                javascript::Object* array = static_cast<javascript::Object*>(context->Argument(0)->AsCell());
                javascript::StringRef key = javascript::ToPropertyKey(runtime, *context->Argument(1));
                const javascript::PropertyDescriptor descriptor =
                    javascript::ToPropertyDescriptor(runtime, *context->Argument(2));
                ScriptEngine& engine = EngineOf(runtime);
                const uint32_t index = key->IsSymbol() ? javascript::PrimitiveString::NotAnArrayIndex : key->ArrayIndex();
                const bool accessor = descriptor.hasGetter || descriptor.hasSetter;
                const bool configurable = descriptor.configurable;
                const bool enumerable = descriptor.enumerable;
                const bool writable = descriptor.writable;
                if (!key->IsSymbol() && key->ToUtf8().View() == core::StringView("length"))
                {
                    if (accessor || (descriptor.hasConfigurable && configurable) ||
                        (descriptor.hasEnumerable && enumerable) || (descriptor.hasWritable && !writable))
                        *out = javascript::Value::Boolean(false);
                    else
                        *out = javascript::Value::Boolean(
                            descriptor.hasValue ? SetAdoptedLength(engine, runtime, handler, array, descriptor.value)
                                                : true);
                    return;
                }
                if (index != javascript::PrimitiveString::NotAnArrayIndex)
                {
                    if (accessor || (descriptor.hasConfigurable && !configurable) ||
                        (descriptor.hasEnumerable && !enumerable) || (descriptor.hasWritable && !writable))
                        *out = javascript::Value::Boolean(false);
                    else
                        *out = javascript::Value::Boolean(
                            descriptor.hasValue
                                ? SetAdoptedIndex(engine, runtime, handler, array, index, descriptor.value)
                                : true);
                    return;
                }
                *out = javascript::Value::Boolean(array->DefineOwnProperty(key.Get(), descriptor));
            }

            void DeletePropertyTrap(javascript::Value* out, javascript::CallContext* context)
            {
                AdoptedHandlerObject* handler = CheckHandler(*context, true);
                javascript::Runtime* runtime = context->runtime;
                javascript::Object* array = static_cast<javascript::Object*>(context->Argument(0)->AsCell());
                javascript::StringRef key = javascript::ToPropertyKey(runtime, *context->Argument(1));
                if (!key->IsSymbol() && key->ToUtf8().View() == core::StringView("length"))
                {
                    *out = javascript::Value::Boolean(false);
                    return;
                }
                const uint32_t index = key->IsSymbol() ? javascript::PrimitiveString::NotAnArrayIndex : key->ArrayIndex();
                if (index == javascript::PrimitiveString::NotAnArrayIndex)
                {
                    *out = javascript::Value::Boolean(array->Delete(key.Get()));
                    return;
                }
                const uint64_t length = ArrayLength(runtime, array);
                if (length == 0 || index != length - 1)
                {
                    *out = javascript::Value::Boolean(false);
                    return;
                }
                array->SetByName("length", javascript::Value::Number(double(length - 1)));
                NotifyAdoptedSheetsChanged(EngineOf(runtime), runtime, handler->owner, array);
                *out = javascript::Value::Boolean(true);
            }

            void PreventExtensionsTrap(javascript::Value* out, javascript::CallContext* context)
            {
                CheckHandler(*context, false);
                *out = javascript::Value::Boolean(false);
            }

            javascript::ProxyObject* GetAdoptedSheetsArray(ScriptEngine& engine, javascript::Runtime* runtime,
                                                            NodeWrapper* wrapper)
            {
                const javascript::Value& cached = wrapper->CachedSlot(CachedSlotKind::AdoptedStyleSheets);
                if (cached.IsObject())
                    return static_cast<javascript::ProxyObject*>(cached.AsCell());
                javascript::Object* objectPrototype =
                    runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype);
                javascript::CellRef array = runtime->NewArray();
                AdoptedHandlerObject* handler = runtime->GetHeap().NewCell<AdoptedHandlerObject>(
                    runtime, objectPrototype, javascript::Value::FromCell(wrapper));
                const javascript::Value handlerValue = javascript::Value::FromCell(handler);
                DefineMethod(runtime, handler, "set", &SetTrap, 4);
                DefineMethod(runtime, handler, "defineProperty", &DefinePropertyTrap, 3);
                DefineMethod(runtime, handler, "deleteProperty", &DeletePropertyTrap, 2);
                DefineMethod(runtime, handler, "preventExtensions", &PreventExtensionsTrap, 1);
                javascript::ProxyObject* proxy =
                    runtime->GetHeap().NewCell<javascript::ProxyObject>(runtime, array.As<javascript::Object>(), handler);
                wrapper->SetCachedSlot(CachedSlotKind::AdoptedStyleSheets, javascript::Value::FromCell(proxy));
                (void)engine;
                return proxy;
            }

            void AdoptedGetter(javascript::Value* out, javascript::CallContext* context)
            {
                NodeWrapper* wrapper = UnwrapDocumentOrShadowRoot(*context);
                *out = javascript::Value::FromCell(GetAdoptedSheetsArray(EngineOf(context->runtime), context->runtime,
                                                                         wrapper));
            }

            void AdoptedSetter(javascript::Value* out, javascript::CallContext* context)
            {
                NodeWrapper* wrapper = UnwrapDocumentOrShadowRoot(*context);
                javascript::Runtime* runtime = context->runtime;
                const javascript::Value owner = *context->thisValue;
                const javascript::Value& value = *context->Argument(0);
                javascript::Value method;
                if (value.IsObject())
                    method = javascript::GetMethod(runtime, value,
                                                   runtime->WellKnownName(javascript::WellKnown::SymbolIterator));
                if (!value.IsObject() || method.IsUndefined())
                    ThrowAdoptedError(runtime, owner, nullptr, "The provided value cannot be converted to a sequence.");
                core::Array<javascript::Value> sheets;
                javascript::IteratorRecord record = javascript::GetIteratorFromMethod(runtime, value, method);
                javascript::Value item;
                while (javascript::IteratorStepValue(runtime, record, item))
                {
                    if (SheetOfValue(item) == nullptr)
                        ThrowAdoptedError(runtime, owner, nullptr, "Failed to convert value to 'CSSStyleSheet'.");
                    sheets.PushBack(item);
                }
                ScriptEngine& engine = EngineOf(runtime);
                javascript::ProxyObject* proxy = GetAdoptedSheetsArray(engine, runtime, wrapper);
                javascript::Object* array = proxy->Target();
                array->SetByName("length", javascript::Value::Number(0));
                NotifyAdoptedSheetsChanged(engine, runtime, owner, array);
                for (uint64_t i = 0; i < sheets.Count(); ++i)
                {
                    ValidateAdoptedSheet(engine, runtime, owner, sheets[i]);
                    array->DefineOwnProperty(runtime->InternIndex(static_cast<uint32_t>(i)).Get(),
                                             javascript::PropertyDescriptor::Data(
                                                 sheets[i], javascript::PropertyAttribute::Default));
                }
                NotifyAdoptedSheetsChanged(engine, runtime, owner, array);
                *out = javascript::Value();
            }

            // ---- element members

            // The sheet whose owner is the element, and the wrapper of its document.
            PageLoadedSheet* FindSheetOfElement(ScriptEngine& engine, dom::Element* element,
                                                javascript::Value& documentWrapper)
            {
                dom::Node* root = dom::ShadowIncludingRoot(element);
                if (root == nullptr || root->nodeType != dom::DocumentNodeType)
                    return nullptr;
                ScriptWindow* window = engine.WindowOfDocument(static_cast<dom::Document*>(root));
                if (window == nullptr || window->page == nullptr || window->page->document.Get() != root)
                    return nullptr;
                Page* page = window->page;
                documentWrapper = engine.GetWrapper(root);
                const dom::Node* treeRoot = dom::RootOf(element);
                if (treeRoot != root)
                {
                    for (PageLoadedSheet* sheet : page->StyleSheetsOf(treeRoot))
                        if (sheet->owner == element)
                            return sheet;
                    return nullptr;
                }
                if (page->StyleIsStale())
                    page->RefreshStyleSheets();
                for (PageLoadedSheetRef& sheet : page->documentSheets)
                    if (sheet->owner == element)
                        return sheet.Get();
                return nullptr;
            }

            dom::Element* UnwrapElementReceiver(const javascript::CallContext& context)
            {
                dom::Node* node = NodeOfValue(*context.thisValue);
                if (node == nullptr || !dom::IsElement(node))
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<dom::Element*>(node);
            }

            void ElementSheetGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElementReceiver(*context);
                ScriptEngine& engine = EngineOf(context->runtime);
                javascript::Value documentWrapper;
                PageLoadedSheet* sheet = FindSheetOfElement(engine, element, documentWrapper);
                *out = GetSheetWrapper(engine, context->runtime, sheet, documentWrapper);
            }

            void StyleDisabledGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElementReceiver(*context);
                javascript::Value documentWrapper;
                PageLoadedSheet* sheet = FindSheetOfElement(EngineOf(context->runtime), element, documentWrapper);
                *out = javascript::Value::Boolean(sheet != nullptr && sheet->disabled);
            }

            void StyleDisabledSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElementReceiver(*context);
                ScriptEngine& engine = EngineOf(context->runtime);
                javascript::Value documentWrapper;
                PageLoadedSheet* sheet = FindSheetOfElement(engine, element, documentWrapper);
                *out = javascript::Value();
                if (sheet == nullptr)
                    return;
                sheet->disabled = javascript::ToBoolean(*context->Argument(0));
                NotifySheetListChanged(engine, documentWrapper);
            }

            void ReflectedGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = GetReflectedAttribute(*context, static_cast<const char*>(context->data));
            }

            void ReflectedSetter(javascript::Value* out, javascript::CallContext* context)
            {
                SetReflectedAttribute(*context, static_cast<const char*>(context->data));
                *out = javascript::Value();
            }

            void LinkHrefGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = GetReflectedURLAttribute(*context, "href");
            }

            void DefineReflected(javascript::Runtime* runtime, javascript::Object* prototype, const char* name)
            {
                runtime->DefineNativeAccessor(prototype, name, &ReflectedGetter, &ReflectedSetter, AccessorAttributes,
                                              const_cast<char*>(name));
            }

            void DefineListMembers(javascript::Runtime* runtime, javascript::Object* prototype, ListKind kind,
                                   const javascript::Value& values)
            {
                if (prototype == nullptr)
                    return;
                void* data = reinterpret_cast<void*>(static_cast<uintptr_t>(kind));
                if (kind == ListKind::Media)
                    runtime->DefineNativeAccessor(prototype, "mediaText", &MediaTextGetter, nullptr, AccessorAttributes,
                                                  nullptr);
                runtime->DefineNativeAccessor(prototype, "length", &ListLengthGetter, nullptr, AccessorAttributes, data);
                javascript::CellRef function =
                    runtime->NewNativeFunction(runtime->Intern("item").Get(), &ListItemMethod, 1, data);
                prototype->DefineOwnProperty(runtime->Intern("item").Get(),
                                             javascript::PropertyDescriptor::Data(
                                                 javascript::Value::FromCell(function.Get()),
                                                 javascript::PropertyAttribute::Default));
                if (kind == ListKind::Media)
                    DefineMethod(runtime, prototype, "toString", &MediaTextGetter, 0);
                prototype->DefineOwnProperty(runtime->WellKnownName(javascript::WellKnown::SymbolIterator),
                                             javascript::PropertyDescriptor::Data(
                                                 values, javascript::PropertyAttribute::Writable |
                                                             javascript::PropertyAttribute::Configurable));
            }
        }
    }

    css::Rule* DeclarationRuleOf(const javascript::Value& ruleWrapper) noexcept
    {
        cssom_impl::RuleObject* rule = cssom_impl::RuleOfValue(ruleWrapper);
        if (rule == nullptr || !cssom_impl::HasDeclarationBlock(*rule->rule))
            return nullptr;
        return rule->rule.Get();
    }

    void RuleDeclarationsChanged(const javascript::Value& ruleWrapper, bool usedContainers)
    {
        cssom_impl::RuleObject* rule = cssom_impl::RuleOfValue(ruleWrapper);
        if (rule == nullptr)
            return;
        ScriptEngine& engine = EngineOfRuntime(rule->GetRuntime());
        PageLoadedSheet& sheet = *rule->sheet;
        const uint64_t before = sheet.sheet.version;
        // Selectors and children are as they were, so the flattened entries and their index stand.
        sheet.sheet.IndexChangedDeclarations(rule->rule.Get(), usedContainers);
        core::Array<const css::Rule*> rules;
        rules.PushBack(rule->rule.Get());
        cssom_impl::NotifySheetChanged(engine, rule->owner, sheet, rules, before);
    }

    void ScriptEngine::AdoptedStyleSheets(dom::Node* scope, core::Array<core::RCPtr<PageLoadedSheet>>& sheets)
    {
        using namespace cssom_impl;
        if (scope == nullptr || !m_runtime || !HasWrapperEntry(scope))
            return;
        // Style asks outside every script: a refused index key leaves the sheets found so far.
        RunWithinMemory([&] { AdoptedStyleSheetsWithin(scope, sheets); });
    }

    void ScriptEngine::AdoptedStyleSheetsWithin(dom::Node* scope, core::Array<core::RCPtr<PageLoadedSheet>>& sheets)
    {
        using namespace cssom_impl;
        dom::Node* root = dom::ShadowIncludingRoot(scope);
        if (root == nullptr || root->nodeType != dom::DocumentNodeType)
            return;
        const javascript::Value wrapperValue = GetWrapper(scope);
        if (!IsNodeWrapper(wrapperValue))
            return;
        const javascript::Value& cached =
            static_cast<NodeWrapper*>(wrapperValue.AsCell())->CachedSlot(CachedSlotKind::AdoptedStyleSheets);
        if (!cached.IsObject())
            return;
        javascript::Object* array = static_cast<javascript::ProxyObject*>(cached.AsCell())->Target();
        if (array == nullptr)
            return;
        javascript::Runtime* runtime = m_runtime.Get();
        const uint64_t length = ArrayLength(runtime, array);
        for (uint64_t i = 0; i < length; ++i)
        {
            javascript::PropertyDescriptor descriptor;
            if (!array->GetOwnProperty(runtime->InternIndex(static_cast<uint32_t>(i)).Get(), descriptor) ||
                !descriptor.hasValue)
                continue;
            SheetObject* sheet = SheetOfValue(descriptor.value);
            if (sheet != nullptr && NodeOfValue(sheet->owner) == root)
                sheets.PushBack(sheet->sheet);
        }
    }

    void PruneAdoptedSheets(ScriptEngine& engine, dom::Node* node, dom::Document* newDocument)
    {
        using namespace cssom_impl;
        if (node == nullptr || engine.GetRuntime() == nullptr)
            return;
        javascript::Runtime* runtime = engine.GetRuntime();
        // An explicit stack: a deep subtree costs no thread stack.
        core::Array<dom::Node*> stack;
        stack.PushBack(node);
        while (!stack.IsEmpty())
        {
            dom::Node* current = stack[stack.Count() - 1];
            stack.RemoveAt(stack.Count() - 1);
            for (uint64_t i = current->children.Count(); i-- > 0;)
                stack.PushBack(current->children[i].Get());
            if (!dom::IsElement(current))
                continue;
            dom::ShadowRoot* root = static_cast<dom::Element*>(current)->shadowRoot.Get();
            if (root == nullptr)
                continue;
            stack.PushBack(root);
            if (!engine.HasWrapperEntry(root))
                continue;
            const javascript::Value wrapperValue = engine.GetWrapper(root);
            if (!IsNodeWrapper(wrapperValue))
                continue;
            const javascript::Value& cached =
                static_cast<NodeWrapper*>(wrapperValue.AsCell())->CachedSlot(CachedSlotKind::AdoptedStyleSheets);
            if (!cached.IsObject())
                continue;
            javascript::Object* array = static_cast<javascript::ProxyObject*>(cached.AsCell())->Target();
            if (array == nullptr)
                continue;
            const uint64_t length = ArrayLength(runtime, array);
            core::Array<javascript::Value> kept;
            for (uint64_t i = 0; i < length; ++i)
            {
                javascript::PropertyDescriptor descriptor;
                if (!array->GetOwnProperty(runtime->InternIndex(static_cast<uint32_t>(i)).Get(), descriptor) ||
                    !descriptor.hasValue)
                    continue;
                SheetObject* sheet = SheetOfValue(descriptor.value);
                if (sheet != nullptr && NodeOfValue(sheet->owner) == newDocument)
                    kept.PushBack(descriptor.value);
            }
            if (kept.Count() == length)
                continue;
            array->SetByName("length", javascript::Value::Number(0));
            for (uint64_t i = 0; i < kept.Count(); ++i)
                array->DefineOwnProperty(runtime->InternIndex(static_cast<uint32_t>(i)).Get(),
                                         javascript::PropertyDescriptor::Data(kept[i],
                                                                              javascript::PropertyAttribute::Default));
            root->hasAdoptedStyleSheets = kept.IsEmpty() ? 0 : 1;
        }
    }

    void DefineCSSOMBindings(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace cssom_impl;
        javascript::Value values;
        {
            javascript::Object* arrayPrototype =
                runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ArrayPrototype);
            if (arrayPrototype != nullptr)
                arrayPrototype->GetByName(values, "values");
        }
        auto accessor = [&](uint32_t id, const char* name, javascript::NativeCallback getter,
                            javascript::NativeCallback setter, void* data = nullptr) {
            if (javascript::Object* prototype = InterfacePrototype(window, id))
                runtime->DefineNativeAccessor(prototype, name, getter, setter, AccessorAttributes, data);
        };
        auto method = [&](uint32_t id, const char* name, javascript::NativeCallback callback, int32_t length) {
            if (javascript::Object* prototype = InterfacePrototype(window, id))
                DefineMethod(runtime, prototype, name, callback, length);
        };

        // Style and link elements.
        if (javascript::Object* style = InterfacePrototype(window, HTMLStyleElementInterface))
        {
            runtime->DefineNativeAccessor(style, "sheet", &ElementSheetGetter, nullptr, AccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(style, "disabled", &StyleDisabledGetter, &StyleDisabledSetter,
                                          AccessorAttributes, nullptr);
            DefineReflected(runtime, style, "media");
            DefineReflected(runtime, style, "type");
        }
        if (javascript::Object* link = InterfacePrototype(window, HTMLLinkElementInterface))
        {
            runtime->DefineNativeAccessor(link, "sheet", &ElementSheetGetter, nullptr, AccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(link, "href", &LinkHrefGetter, &ReflectedSetter, AccessorAttributes,
                                          const_cast<char*>("href"));
            DefineReflected(runtime, link, "rel");
            DefineReflected(runtime, link, "media");
            DefineReflected(runtime, link, "type");
        }

        // Lists.
        DefineListMembers(runtime, InterfacePrototype(window, StyleSheetListInterface), ListKind::Sheets, values);
        DefineListMembers(runtime, InterfacePrototype(window, MediaListInterface), ListKind::Media, values);
        DefineListMembers(runtime, InterfacePrototype(window, CSSRuleListInterface), ListKind::Rules, values);

        // StyleSheet and CSSStyleSheet.
        accessor(StyleSheetInterface, "type", &TypeGetter, nullptr);
        accessor(StyleSheetInterface, "href", &HrefGetter, nullptr);
        accessor(StyleSheetInterface, "ownerNode", &OwnerNodeGetter, nullptr);
        accessor(StyleSheetInterface, "parentStyleSheet", &ParentStyleSheetGetter, nullptr);
        accessor(StyleSheetInterface, "title", &TitleGetter, nullptr);
        accessor(StyleSheetInterface, "media", &SheetMediaGetter, nullptr);
        accessor(StyleSheetInterface, "disabled", &DisabledGetter, &DisabledSetter);
        accessor(CSSStyleSheetInterface, "ownerRule", &OwnerRuleGetter, nullptr);
        accessor(CSSStyleSheetInterface, "cssRules", &CssRulesGetter, nullptr);
        accessor(CSSStyleSheetInterface, "rules", &CssRulesGetter, nullptr, const_cast<char*>("rules"));
        method(CSSStyleSheetInterface, "insertRule", &SheetInsertRuleMethod, 1);
        method(CSSStyleSheetInterface, "deleteRule", &SheetDeleteRuleMethod, 1);
        method(CSSStyleSheetInterface, "addRule", &AddRuleMethod, 0);
        method(CSSStyleSheetInterface, "removeRule", &SheetDeleteRuleMethod, 0);
        method(CSSStyleSheetInterface, "replace", &ReplaceMethod, 1);
        method(CSSStyleSheetInterface, "replaceSync", &ReplaceSyncMethod, 1);

        // CSSRule and its constants.
        {
            static const char* const ConstantNames[] = {
                "STYLE_RULE",     "CHARSET_RULE",   "IMPORT_RULE",        "MEDIA_RULE",         "FONT_FACE_RULE",
                "PAGE_RULE",      "KEYFRAMES_RULE", "KEYFRAME_RULE",      "MARGIN_RULE",        "NAMESPACE_RULE",
                "COUNTER_STYLE_RULE", "SUPPORTS_RULE", "FONT_FEATURE_VALUES_RULE"};
            static const uint8_t ConstantValues[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14};
            javascript::Object* prototype = InterfacePrototype(window, CSSRuleInterface);
            javascript::Object* constructor = nullptr;
            javascript::Value constructorValue;
            if (prototype != nullptr)
                prototype->GetByName(constructorValue, "constructor");
            if (constructorValue.IsObject())
                constructor = static_cast<javascript::Object*>(constructorValue.AsCell());
            for (uint32_t i = 0; i < 13; ++i)
            {
                const javascript::Value number = javascript::Value::Number(ConstantValues[i]);
                if (constructor != nullptr)
                    constructor->DefineDataProperty(ConstantNames[i], number, javascript::PropertyAttribute::Enumerable);
                if (prototype != nullptr)
                    prototype->DefineDataProperty(ConstantNames[i], number, javascript::PropertyAttribute::Enumerable);
            }
        }
        accessor(CSSRuleInterface, "type", &RuleTypeGetter, nullptr);
        accessor(CSSRuleInterface, "cssText", &RuleCssTextGetter, &RuleCssTextSetter);
        accessor(CSSRuleInterface, "parentRule", &ParentRuleGetter, nullptr);
        accessor(CSSRuleInterface, "parentStyleSheet", &RuleParentStyleSheetGetter, nullptr);
        accessor(CSSStyleRuleInterface, "selectorText", &SelectorTextGetter, &SelectorTextSetter);
        accessor(CSSStyleRuleInterface, "style", &RuleStyleGetter, &RuleStyleSetter);
        accessor(CSSNestedDeclarationsInterface, "style", &RuleStyleGetter, &RuleStyleSetter);
        accessor(CSSImportRuleInterface, "href", &ImportHrefGetter, nullptr);
        accessor(CSSImportRuleInterface, "media", &ImportMediaGetter, nullptr);
        accessor(CSSImportRuleInterface, "styleSheet", &ImportStyleSheetGetter, nullptr);
        accessor(CSSImportRuleInterface, "layerName", &ImportLayerNameGetter, nullptr);
        accessor(CSSLayerBlockRuleInterface, "name", &LayerNameGetter, nullptr);
        accessor(CSSLayerStatementRuleInterface, "nameList", &LayerNameListGetter, nullptr);
        accessor(CSSGroupingRuleInterface, "cssRules", &GroupCssRulesGetter, nullptr);
        method(CSSGroupingRuleInterface, "insertRule", &GroupInsertRuleMethod, 1);
        method(CSSGroupingRuleInterface, "deleteRule", &GroupDeleteRuleMethod, 1);
        accessor(CSSConditionRuleInterface, "conditionText", &ConditionTextGetter, nullptr);
        accessor(CSSMediaRuleInterface, "media", &MediaRuleMediaGetter, nullptr);
        accessor(CSSScopeRuleInterface, "start", &ScopeStartGetter, nullptr, const_cast<char*>("start"));
        accessor(CSSScopeRuleInterface, "end", &ScopeStartGetter, nullptr);
        accessor(CSSContainerRuleInterface, "containerName", &ContainerNameGetter, nullptr);
        accessor(CSSContainerRuleInterface, "containerQuery", &ContainerQueryGetter, nullptr);
        accessor(CSSContainerRuleInterface, "conditions", &ContainerConditionsGetter, nullptr);

        // styleSheets on documents and shadow roots.
        accessor(DocumentInterface, "styleSheets", &StyleSheetsGetter, nullptr);
        accessor(ShadowRootInterface, "styleSheets", &StyleSheetsGetter, nullptr);
        accessor(DocumentInterface, "adoptedStyleSheets", &AdoptedGetter, &AdoptedSetter);
        accessor(ShadowRootInterface, "adoptedStyleSheets", &AdoptedGetter, &AdoptedSetter);
    }
}
