/*
 * Keeps event listener records in three maps that must agree: the owning arrays by target, the
 * target by listener id, and a count of records by type string. InsertListener fills all three;
 * DropListenerRecord undoes the last two while its caller takes the record out of the first.
 * Removal by callback finds the id and hands over to removal by id. Removed records are released
 * only after the maps are consistent again.
 */
#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace
    {
        // Compares with both the global object and the global this value, since a realm may have
        // the two as separate objects and a target can be either.
        bool IsGlobalOfPageWindow(const ScriptEngine& engine, javascript::Object* object) noexcept
        {
            for (const core::Ptr<ScriptWindow>& window : engine.PageWindows())
            {
                if (!window->realm)
                    continue;
                const javascript::Realm* realm = window->realm.As<javascript::Realm>();
                if (realm->GlobalObject() == object || (realm->GlobalThis() != nullptr && realm->GlobalThis() == object))
                    return true;
            }
            return false;
        }
    }

    // Appends a listener unless the target already has one with the same type, callback and
    // capture flag. once and passive take no part in that test: adding the same callback again
    // with another passive value changes nothing, and the first record's flags stay.
    void ScriptEngine::AddEventListener(javascript::Object* target, core::StringView type,
                                        const javascript::Value& callback, bool capture, bool once, bool passive)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        if (runtime == nullptr || target == nullptr)
            return;
        // The window's handlers from the body's attributes keep their place ahead of this listener.
        if (Window* window = PageWindowOfGlobal(target))
            EnsureBodyWrapper(*window);
        // Looked up only after the body's handlers are in place, as that step can change the map.
        // Records with a nonzero handlerMarker are passed over, so an equal callback there does
        // not count as a duplicate.
        if (const core::Array<core::Ptr<Listener>>* list = m_listenersByTarget.Find(target))
            for (const core::Ptr<Listener>& record : *list)
                if (record->handlerMarker == 0 && record->capture == capture &&
                    record->type.AsString()->EqualsUtf8(type) && javascript::SameValue(record->callback, callback))
                    return;
        core::Ptr<Listener> record(new Listener());
        record->id = m_nextListenerId++;
        record->target = javascript::CellRef(target);
        // Interning gives equal type texts one string, so that records of one type share one entry
        // in the count map, which is keyed by string pointer.
        record->type = javascript::Value::FromStringRef(runtime->Intern(type));
        record->callback = callback;
        // The incumbent realm is preferred; the current realm serves when there is no script
        // runner or it has no incumbent realm.
        javascript::Realm* realm = nullptr;
        if (javascript::ScriptRunner* runner = runtime->GetScriptRunner())
            realm = runner->GetIncumbentRealm();
        if (realm == nullptr)
            realm = runtime->CurrentRealm();
        record->realm = javascript::CellRef(realm);
        record->capture = capture;
        record->once = once;
        record->passive = passive;
        InsertListener(static_cast<core::Ptr<Listener>&&>(record));
    }

    // Takes ownership of the record and returns a borrowed pointer that holds while the record
    // stays stored. Appending keeps a target's listeners in the order they were added.
    ScriptEngine::Listener* ScriptEngine::InsertListener(core::Ptr<Listener> record)
    {
        javascript::Object* target = record->target.As<javascript::Object>();
        javascript::PrimitiveString* type = record->type.AsString();
        // Room first everywhere, so a failure leaves the maps as they were.
        core::Array<core::Ptr<Listener>>* list = m_listenersByTarget.Find(target);
        if (list == nullptr)
        {
            m_listenersByTarget.Insert(target, core::Array<core::Ptr<Listener>>());
            list = m_listenersByTarget.Find(target);
        }
        // Taken before the move below, which leaves the parameter empty.
        Listener* stored = record.Get();
        list->PushBack(static_cast<core::Ptr<Listener>&&>(record));
        m_listenerOwners.InsertOrAssign(stored->id, target);
        if (int32_t* count = m_listenerTypeCounts.Find(type))
            ++*count;
        else
            m_listenerTypeCounts.Insert(type, 1);
        return stored;
    }

    void ScriptEngine::RemoveEventListener(javascript::Object* target, core::StringView type,
                                           const javascript::Value& callback, bool capture)
    {
        const core::Array<core::Ptr<Listener>>* list = m_listenersByTarget.Find(target);
        if (list == nullptr)
            return;
        for (const core::Ptr<Listener>& record : *list)
            if (record->handlerMarker == 0 && record->capture == capture && record->type.AsString()->EqualsUtf8(type) &&
                javascript::SameValue(record->callback, callback))
            {
                // The removal edits the array this loop walks, so the method must return at once
                // and not touch the iterator or record again.
                RemoveListener(record->id);
                return;
            }
    }

    // Expects a record that is still alive but already out of its target's array, or about to
    // leave it; the array itself is the caller's task.
    void ScriptEngine::DropListenerRecord(Listener& record) noexcept
    {
        javascript::PrimitiveString* type = record.type.AsString();
        // An entry goes when its count reaches zero, so a key's presence alone means that a
        // listener exists: with two records the count falls to 1 and stays, then to 0 and is
        // removed.
        if (int32_t* count = m_listenerTypeCounts.Find(type))
            if (--*count <= 0)
                m_listenerTypeCounts.Remove(type);
        m_listenerOwners.Remove(record.id);
    }

    // An unknown or already removed id does nothing. An owner entry with no matching record behind
    // it is dropped as well.
    void ScriptEngine::RemoveListener(uint32_t id)
    {
        javascript::Object** owner = m_listenerOwners.Find(id);
        if (owner == nullptr)
            return;
        javascript::Object* target = *owner;
        core::Array<core::Ptr<Listener>>* list = m_listenersByTarget.Find(target);
        if (list == nullptr)
        {
            m_listenerOwners.Remove(id);
            return;
        }
        for (uint64_t i = 0; i < list->Count(); ++i)
        {
            if ((*list)[i]->id != id)
                continue;
            // The record outlives the map edits: releasing its values may run destructors.
            core::Ptr<Listener> doomed(static_cast<core::Ptr<Listener>&&>((*list)[i]));
            list->RemoveAt(i);
            DropListenerRecord(*doomed);
            // No empty array stays behind, because HasEventListeners tests only for the key. The
            // list pointer is dead after this.
            if (list->IsEmpty())
                m_listenersByTarget.Remove(target);
            return;
        }
        m_listenerOwners.Remove(id);
    }

    // Works in two passes, as removing entries while walking the map would disturb the iteration.
    void ScriptEngine::RemoveListenersWhere(const core::Function<bool(javascript::Object*)>& predicate)
    {
        core::Array<javascript::Object*> targets;
        for (auto& entry : m_listenersByTarget)
            if (predicate(entry.key))
                targets.PushBack(entry.key);
        RemoveListenersOf(targets);
    }

    // A target that has no listeners, or is named a second time, is skipped because its key is no
    // longer found.
    void ScriptEngine::RemoveListenersOf(const core::Array<javascript::Object*>& targets)
    {
        core::Array<core::Ptr<Listener>> doomed;
        for (javascript::Object* target : targets)
        {
            core::Array<core::Ptr<Listener>>* list = m_listenersByTarget.Find(target);
            if (list == nullptr)
                continue;
            // Room first: a failure leaves this target's records where they were.
            doomed.ReserveMore(list->Count());
            // The array is moved out before its key is removed, which would otherwise destroy the
            // records with it.
            core::Array<core::Ptr<Listener>> records(static_cast<core::Array<core::Ptr<Listener>>&&>(*list));
            m_listenersByTarget.Remove(target);
            for (core::Ptr<Listener>& record : records)
            {
                DropListenerRecord(*record);
                doomed.PushBack(static_cast<core::Ptr<Listener>&&>(record));
            }
        }
        // Released last, once the maps are consistent again.
        doomed.Clear();
    }

    // Returns a borrowed pointer, or null once the listener is removed, so an id can be kept where
    // a pointer could dangle.
    ScriptEngine::Listener* ScriptEngine::FindListener(uint32_t id) const noexcept
    {
        javascript::Object* const* owner = m_listenerOwners.Find(id);
        if (owner == nullptr)
            return nullptr;
        const core::Array<core::Ptr<Listener>>* list = m_listenersByTarget.Find(*owner);
        if (list == nullptr)
            return nullptr;
        for (const core::Ptr<Listener>& record : *list)
            if (record->id == id)
                return record.Get();
        return nullptr;
    }

    // Compares text across the distinct types, not across the records, so the cost does not grow
    // with listeners of one type.
    bool ScriptEngine::HasListenerForType(core::StringView type) const noexcept
    {
        for (const auto& entry : m_listenerTypeCounts)
            if (entry.key->EqualsUtf8(type))
                return true;
        return false;
    }

    bool ScriptEngine::HasEventListeners(javascript::Object* target) const noexcept
    {
        return m_listenersByTarget.Contains(target);
    }

    // Gives the passive default for the four touch and wheel types on a page window, its document,
    // the document element or the body. For example, "wheel" on the body gives true, on a div
    // inside it false, and "click" gives false everywhere.
    bool ScriptEngine::DefaultPassive(javascript::Object* target, core::StringView type)
    {
        if (type != core::StringView("touchstart") && type != core::StringView("touchmove") &&
            type != core::StringView("wheel") && type != core::StringView("mousewheel"))
            return false;
        if (IsGlobalOfPageWindow(*this, target))
            return true;
        if (!IsNodeWrapperObject(target))
            return false;
        dom::Node* node = static_cast<NodeWrapper*>(target)->node;
        if (node == nullptr)
            return false;
        // A node in a detached tree has a root that is no document and so gets false.
        dom::Node* root = dom::ShadowIncludingRoot(node);
        if (root->nodeType != dom::DocumentNodeType)
            return false;
        dom::Document* document = static_cast<dom::Document*>(root);
        return node == root || node == document->DocumentElement() || node == document->Body();
    }
}
