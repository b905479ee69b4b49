#pragma once

// Permission prompts: when the permission store has no answer for what a
// page asks, the page hands a browser::PermissionRequest to the
// application's browser::PermissionPrompter, which asks the user whenever
// it likes and answers later with PermissionRequest::Answer.
//
// The request knows its page only as an opaque pointer. What the page does
// with the answer (checking that it still shows the same document, queueing
// the asker's continuation as a page task) it puts into the request's
// callback; what it does when the request leaves it (taking it out of its
// list of pending requests) into the unlink callback. So the prompter
// answers without knowing anything of pages:
//
//   page side:     PermissionRequest(page, name, origin, documentCount, callback)
//                  SetUnlink(...)   while the page lists the request
//                  PageGone()       when the page drops its requests
//   prompter side: if (request->IsPending()) request->Answer(granted);

#include "core/Function.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    class Page;

    // One question to the user; counted, not atomically: it lives on the
    // thread of its page. It is answered at most once.
    class PermissionRequest final : public core::detail::RefCountBase<PermissionRequest>
    {
    public:
        // The asker's continuation: true means granted.
        using Callback = core::Function<void(bool granted)>;
        // Called once when the request leaves a page that is still set: when
        // it is answered (before the callback) or when its last reference
        // goes unanswered.
        using Unlink = core::Function<void(PermissionRequest&)>;

        // origin: the serialised origin the permission is asked for.
        PermissionRequest(Page* page, core::StringView name, core::StringView origin, uint32_t documentCount,
                          Callback callback);
        // Unlinks the request from its page when that is still set; the
        // callback is destroyed without being called.
        ~PermissionRequest() override;

        PermissionRequest(const PermissionRequest&) = delete;
        PermissionRequest& operator=(const PermissionRequest&) = delete;

        const core::String& Name() const noexcept { return m_name; }
        const core::String& Origin() const noexcept { return m_origin; }
        // The page (frame) that asked; null once answered or dropped.
        Page* RequestingPage() const noexcept { return m_page; }
        // The page's document count when it asked.
        uint32_t DocumentCount() const noexcept { return m_documentCount; }

        bool IsAnswered() const noexcept { return m_answered; }
        // Not answered yet and the page is still there: worth a prompt.
        bool IsPending() const noexcept { return !m_answered && m_page != nullptr; }

        // The application's answer. Ignored (false) when the request was
        // answered already or its page has gone. Otherwise marks it
        // answered, clears the page pointer, runs the unlink callback and
        // then the asker's callback with the answer, and answers true. What
        // the callbacks raise passes on.
        bool Answer(bool granted);

        void SetUnlink(Unlink unlink) { m_unlink = static_cast<Unlink&&>(unlink); }

        // The page drops the request (a new document, or the page's end):
        // the request forgets the page and its callbacks, which are never
        // called afterwards.
        void PageGone() noexcept;

    private:
        core::String m_name;
        core::String m_origin;
        Callback m_callback;
        Unlink m_unlink;
        Page* m_page = nullptr;
        uint32_t m_documentCount = 0;
        bool m_answered = false;
    };

    // What the application gives the pages so that they can ask the user
    // for permissions the store cannot answer.
    class PermissionPrompter
    {
    public:
        virtual ~PermissionPrompter() = default;

        // Takes the request and returns at once; the answer comes later
        // through PermissionRequest::Answer (or never, when the request is
        // dropped).
        virtual void Ask(core::RCPtr<PermissionRequest> request) = 0;

    protected:
        PermissionPrompter() = default;
        PermissionPrompter(const PermissionPrompter&) = default;
        PermissionPrompter& operator=(const PermissionPrompter&) = default;
    };
}
