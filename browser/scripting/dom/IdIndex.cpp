/*
 * Answers id lookups from a hash map instead of a tree walk once a document has been asked twice
 * without changing in between. Both entry points get the index through CurrentIndex, which
 * compares the stored mutation count with the document's and empties a stale index, so no code has
 * to report changes here. They share one lookup counter, so a selector query followed by a
 * getElementById already reaches the threshold.
 */
#include "browser/scripting/dom/IdIndex.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "core/HashMap.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Runtime.h"

#include <cstdint>

namespace browser::scripting
{
    namespace id_index_impl
    {
        namespace
        {
            // The index lives in a host object so that the document's wrapper keeps it.
            class IdIndexObject final : public javascript::Object
            {
            public:
                explicit IdIndexObject(javascript::Runtime* runtime) : javascript::Object(runtime, nullptr)
                {
                    SetKind(javascript::ObjectKind::Host);
                }

                core::StringView ClassName() override { return "Object"; }

                // The document's mutation count the entries stand for, and the lookups made at it.
                uint64_t count = UINT64_MAX;
                uint32_t lookups = 0;
                bool built = false;
                // Raw, non-owning pointers: read them only after CurrentIndex has matched the
                // count, since a changed tree may have let an element go.
                core::HashMap<core::String, dom::Element*> elements;
                // The ids that more than one element carries.
                core::HashMap<core::String, bool> repeated;
            };

            // Fills both maps in tree order. For the ids a, b, a the elements map keeps the first
            // a and b, and the second a lands in repeated.
            void Build(IdIndexObject& index, dom::Document* document)
            {
                for (dom::Node* node = document->NextInTree(document); node != nullptr; node = node->NextInTree(document))
                {
                    if (node->nodeType != dom::ElementNodeType)
                        continue;
                    dom::Element* element = static_cast<dom::Element*>(node);
                    const dom::Attribute* id = element->FindAttribute("id", dom::NoNamespace);
                    // An end() from TryInsert is taken to mean that the id was there already; the
                    // earlier element stays.
                    if (id != nullptr && !id->value.IsEmpty() && index.elements.TryInsert(id->value, element) == index.elements.end())
                        index.repeated.TryInsert(id->value, true);
                }
                // Set last: a walk cut short by an exception leaves the index unbuilt. The next
                // walk over the half-filled maps still keeps first elements, and ids it wrongly
                // counts as repeated merely send selector queries back to the tree.
                index.built = true;
            }
        }
    }

    namespace id_index_impl
    {
        namespace
        {
            // The document's index, made empty on first need and emptied when the document changed.
            IdIndexObject* CurrentIndex(NodeWrapper& documentWrapper, dom::Document* document)
            {
                const javascript::Value& kept = documentWrapper.CachedSlot(CachedSlotKind::IdIndex);
                IdIndexObject* index = kept.IsObject() ? static_cast<IdIndexObject*>(kept.AsCell()) : nullptr;
                if (index == nullptr)
                {
                    javascript::Runtime* runtime = documentWrapper.GetRuntime();
                    index = runtime->GetHeap().NewCell<IdIndexObject>(runtime);
                    documentWrapper.SetCachedSlot(CachedSlotKind::IdIndex, javascript::Value::FromCell(index));
                }
                // A new index starts at UINT64_MAX, so it normally takes this branch too and
                // adopts the document's count.
                if (index->count != document->mutationCount)
                {
                    index->count = document->mutationCount;
                    index->lookups = 0;
                    index->built = false;
                    index->elements.Clear();
                    index->repeated.Clear();
                }
                return index;
            }
        }
    }

    bool IndexedUniqueElementById(NodeWrapper& documentWrapper, dom::Document* document, core::StringView id,
                                  dom::Element*& found, bool mayBuild)
    {
        using id_index_impl::IdIndexObject;
        found = nullptr;
        if (id.IsEmpty())
            return false;
        IdIndexObject* index = id_index_impl::CurrentIndex(documentWrapper, document);
        // The first counted call makes lookups 1 and returns false; the second makes it 2 and
        // builds. Without mayBuild the increment is skipped, yet an index already built still
        // answers.
        if (!index->built && (!mayBuild || ++index->lookups < 2))
            return false;
        if (!index->built)
            id_index_impl::Build(*index, document);
        // Must come before the elements lookup, which would present the first of several as the
        // only one.
        if (index->repeated.Find(id) != nullptr)
            return false;
        dom::Element* const* entry = index->elements.Find(id);
        found = entry != nullptr ? *entry : nullptr;
        return true;
    }

    dom::Element* IndexedElementById(NodeWrapper& documentWrapper, dom::Document* document, core::StringView id)
    {
        using id_index_impl::IdIndexObject;
        // Build leaves empty ids out, so the document itself answers for them.
        if (id.IsEmpty())
            return document->GetElementById(id);
        IdIndexObject* index = id_index_impl::CurrentIndex(documentWrapper, document);
        if (!index->built && ++index->lookups < 2)
            return document->GetElementById(id);
        if (!index->built)
            id_index_impl::Build(*index, document);
        // Repeated ids need no check here: the first element in tree order is the wanted answer.
        dom::Element* const* found = index->elements.Find(id);
        return found != nullptr ? *found : nullptr;
    }
}
