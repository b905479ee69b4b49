/*
 * Runs one browser tab: it turns typed text, links, forms and history moves into loads, and
 * replaces the shown page when a load ends. Load records the load in the tab's fields and starts a
 * job; Update runs the page's work each frame, then polls that job and turns its result into a
 * download, a new page, a retry or an error. Navigations the page asks for are caught first and
 * acted on later by FollowCaughtNavigation. The fields loadingURL, navigationKind, historyIndex
 * and request are read again when the job ends, so they must keep describing that load until then.
 */
#include "veskarind/Tab.h"

#include "browser/dom/Element.h"
#include "browser/downloads/Download.h"
#include "browser/net/FetchText.h"
#include "browser/graphics/FontCache.h"
#include "browser/net/ResourceLoader.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "veskarind/DownloadsManager.h"
#include "veskarind/DownloadsPage.h"
#include "veskarind/FetchResult.h"
#include "veskarind/Loader.h"
#include "veskarind/Options.h"
#include "veskarind/PageResources.h"
#include "veskarind/PageHost.h"
#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "veskarind/URLText.h"

#include <algorithm>

namespace veskarind
{
    using namespace core::literals;

    namespace
    {
        constexpr uint64_t TabMessageSeconds = 4;

        // The deadline is in clock ticks, not seconds: at 10,000,000 ticks a second it lies
        // 40,000,000 ticks ahead of now.
        int64_t TabMessageDeadline() noexcept
        {
            return static_cast<int64_t>(core::Clock::Now() + core::Clock::Frequency * TabMessageSeconds);
        }

        // The page navigation type of a history kind: 1 reload, 2 back or forward, else 0.
        uint8_t TabNavigationType(NavigationKind kind) noexcept
        {
            return kind == NavigationKind::Reload ? 1 : kind == NavigationKind::HistoryMove ? 2 : 0;
        }

        // "javascript:" dropped, then each "%" and two hexadecimal digits become that byte.
        core::String TabScriptOfAddress(core::StringView address)
        {
            // The scheme and its colon are 11 characters. They are skipped without a check, so
            // callers test for the scheme first; the minimum keeps the pointer inside a shorter
            // address.
            const char* p = address.Begin() + std::min<uint64_t>(11, address.Length());
            const auto hex = [](char c) -> int {
                return c >= '0' && c <= '9' ? c - '0'
                       : c >= 'a' && c <= 'f' ? c - 'a' + 10
                       : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
            };
            core::String out;
            while (p != address.End())
            {
                // The length is tested before p[1] and p[2] are read. A "%" without two digits
                // after it is copied as it stands: "a%20b" becomes "a b", while "100%" stays the
                // same.
                if (*p == '%' && address.End() - p >= 3 && hex(p[1]) >= 0 && hex(p[2]) >= 0)
                {
                    // For "%41" this is 4 * 16 + 1 = 65, the letter "A". A UTF-8 character written
                    // as several escapes comes together again byte by byte.
                    const char byte = static_cast<char>(hex(p[1]) * 16 + hex(p[2]));
                    out.AppendView(core::StringView(&byte, &byte + 1));
                    p += 3;
                    continue;
                }
                out.AppendView(core::StringView(p, p + 1));
                ++p;
            }
            return out;
        }

        // The text after the first "#"; empty without one.
        core::StringView TabFragmentOf(core::StringView address) noexcept
        {
            // Equal lengths mean there was no "#". Otherwise the shortened view ends at the "#",
            // and the fragment starts one character later: "a#b" gives "b".
            const core::StringView before = AddressWithoutFragment(address);
            return before.Length() == address.Length() ? core::StringView()
                                                       : core::StringView(before.End() + 1, address.End());
        }
    }

    // A child frame whose element's "name" is the given one, searched depth first.
    bool PageHasFrameNamed(const browser::Page& page, core::StringView name)
    {
        // Frame nesting is bounded by the page's frame depth limit.
        for (const auto& child : page.childFrames)
        {
            if (child.element != nullptr)
            {
                const core::StringView value = child.element->GetAttribute("name"_sv);
                // A value whose begin is null never matches, not even when the name asked for is
                // empty.
                if (value.Begin() != nullptr && value == name)
                    return true;
            }
            // A child's own frames are searched before its next sibling, and the first match ends
            // the search.
            if (child.page != nullptr && PageHasFrameNamed(*child.page, name))
                return true;
        }
        return false;
    }

    // Tabs and load jobs draw their numbers from one counter.
    Tab::Tab() : number(NextOwnerId()), title("New Tab")
    {
        // The deadline starts out as already reached, since there is no message yet.
        messageUntil = static_cast<int64_t>(core::Clock::Now());
        sessionStorage = core::MakePtr<browser::storage::StorageShed>( // ---- web storage
            browser::storage::StorageShed::MemoryOnlyTotalQuota);
        loader = core::MakePtr<Loader>();
        loader->tabId = number;
        // The loader gets a plain pointer; the storage stays owned by the tab.
        loader->sessionStorage = sessionStorage.Get(); // ---- web storage
    }

    // The job is stopped before the page goes, and DropPage then fixes the order in which the
    // page's parts are destroyed.
    Tab::~Tab()
    {
        if (loader)
            loader->StopJob();
        DropPage();
    }

    // During a load this is the address being loaded, although the old page is still on show.
    // Otherwise the current history entry counts, and the last shown address only when the history
    // is empty.
    core::String Tab::Address() const
    {
        if (IsLoading())
            return loadingURL;
        if (!history.IsEmpty())
            return history.Current().address;
        return shownURL;
    }

    bool Tab::ShowsDownloadsPage() const
    {
        const core::String address = Address();
        const core::StringView page(DownloadsPageAddress);
        const core::StringView view = address.View();
        if (view == page)
            return true;
        // Besides the exact address, only the address with a bare "?" at its end counts; a longer
        // query or a fragment does not. The length is tested first so that the index stays in
        // range.
        return view.Length() == page.Length() + 1 && view[page.Length()] == '?' &&
               core::StringView(view.Begin(), view.Begin() + page.Length()) == page;
    }

    // A finished job still counts as loading until Update takes it.
    bool Tab::IsLoading() const noexcept
    {
        return loader && loader->CurrentJob() != nullptr;
    }

    // Jobs that were stopped but not yet reaped count too, so this can be true while IsLoading is
    // false.
    bool Tab::HasJobs() const noexcept
    {
        return loader && (loader->CurrentJob() != nullptr || loader->StoppedJobCount() != 0);
    }

    // Returns true only for a "javascript:" address, whether or not there was a page to run it in.
    // Everything else returns false and shows its outcome as a load or a message.
    bool Tab::Navigate(core::StringView text, core::StringView searchURL)
    {
        const core::StringView trimmed = browser::fetchtext::TrimHTTPWhitespace(text);
        if (URLHasScheme(trimmed, "javascript"_sv))
        {
            // Scripts typed into the address field run in the page shown.
            core::String answer("There is no page to run the script in");
            // Without a page the text above stays as the answer; with one, RunScript is handed it
            // to fill in.
            if (host)
                host->RunScript(TabScriptOfAddress(trimmed).View(), answer);
            UpdateTitle();
            message = static_cast<core::String&&>(answer);
            messageUntil = TabMessageDeadline();
            return true;
        }
        // A path is taken from the current folder, and stays on this machine whatever it names.
        const core::String absolute = IsTypedLocalPath(trimmed) ? LocalFileToAddress(trimmed) : core::String(trimmed);
        const TypedAddress typed = ParseTypedAddress(absolute.View(), searchURL);
        if (!typed.address.IsEmpty())
        {
            // The fallback is remembered with the load, and Update tries it if the first address
            // gets no response or is refused.
            Load(typed.address, NavigationKind::NewEntry, 0, nullptr, {}, typed.fallback, 6);
            return false;
        }
        if (typed.relativePath)
        {
            message = core::FormatToString("{0} is not a path to a file on this machine's drives", trimmed);
            messageUntil = TabMessageDeadline();
            return false;
        }
        if (typed.search)
        {
            message = core::String("Searching is not set up: Veskarind's configuration has no SearchURL");
            messageUntil = TabMessageDeadline();
        }
        return false;
    }

    // Starts a load and records what is needed when it ends. Neither the history nor the shown
    // page changes here; both wait for Update, so a load that is stopped leaves them as they were.
    void Tab::Load(core::StringView url, NavigationKind kind, uint64_t index, const browser::ResourceRequest* given,
                   core::StringView from, core::StringView fallback, uint8_t policy)
    {
        // An empty from passes, since typed addresses and history moves give none. A refused load
        // returns before the fields are touched, so a load already under way goes on and only the
        // message changes.
        if (URLHasScheme(url, "veskarind"_sv) && !from.IsEmpty() && !URLHasScheme(from, "veskarind"_sv))
        {
            message = core::String("Pages cannot open Veskarind's own pages");
            messageUntil = TabMessageDeadline();
            core::Log(core::LogLevelWarning, __FILE__, __LINE__,
                      core::FormatToString("{0} was not opened for {1}: pages cannot open Veskarind's own pages",
                                           URLForDisplay(url), URLForDisplay(from)));
            return;
        }
        // Copies first: the arguments may be this tab's own fields.
        core::String address(url);
        core::String fallbackAddress(fallback);
        core::String referrerAddress(from);
        core::Ptr<browser::ResourceRequest> copied;
        if (given != nullptr)
            copied = core::MakePtr<browser::ResourceRequest>(*given);
        loadingURL = static_cast<core::String&&>(address);
        fallbackURL = static_cast<core::String&&>(fallbackAddress);
        request = static_cast<core::Ptr<browser::ResourceRequest>&&>(copied);
        referrer = static_cast<core::String&&>(referrerAddress);
        referrerPolicy = policy;
        navigationKind = kind;
        historyIndex = index;
        status.Clear();
        // A caller that wants to show a message has to set it after Load, or it is cleared here.
        message.Clear();

        const float ratio = PixelRatio();
        // The page area is in device pixels and the loader takes CSS pixels: 1500 pixels at a
        // ratio of 1.5 are 1000.
        const float width = pageArea[2] / ratio;
        const float height = pageArea[3] / ratio;
        loader->fontCache = fonts;
        // The page being left hands its window name on to a new page of its origin.
        loader->windowName.Reset();
        // Cleared even when no page is shown, so that a name from an earlier load is not handed
        // on.
        loader->windowNameAddress.Clear();
        if (host)
        {
            browser::Page& shown = host->GetPage();
            loader->windowName = shown.windowName;
            loader->windowNameAddress = shown.DocumentURL();
        }
        // A page area that is empty, as before the first layout, is passed as 1 by 1. The request
        // is the tab's own copy, or null for a plain address.
        loader->Start(loadingURL, width > 1 ? width : 1, height > 1 ? height : 1, TabNavigationType(kind),
                      request.Get(), referrer, referrerPolicy);
        UpdateTitle();
    }

    // The shown page stays. loadingURL keeps its value, but Address no longer reports it once
    // there is no current job.
    void Tab::StopLoading()
    {
        if (loader)
            loader->StopJob();
        status.Clear();
        UpdateTitle();
    }

    // The host goes first, because its page may still use the resources and the measurer while it
    // is being destroyed.
    void Tab::DropPage()
    {
        host.Reset();
        pageResources.Reset();
        pageMeasurer.Reset();
    }

    // The order matters: the shown page gets its deliveries and its turns first, then the load job
    // is looked at, and the page's navigation requests are followed last. The deadline is passed
    // on to the page's event loop.
    void Tab::Update(DownloadsManager* downloads, uint64_t deadline)
    {
        // Kept for Download and FollowCaughtNavigation, which have no such parameter and test it
        // for null.
        downloadsManager = downloads;
        // The shown page's queued fetches, streams and sockets are delivered here, once per frame.
        if (pageResources)
        {
            pageResources->Pump();
            // Its first update has claimed the prefetches its document wanted; the others go.
            if (host && host->PageUpdated())
                pageResources->DropUnclaimedPrefetches();
        }
        // The frame's turns of the page's event loop, when its scripts have work; a turn may
        // give the page a new document ("javascript:" results) and so a new title.
        if (host && host->RunPageWork(deadline))
            UpdateTitle();
        if (host)
            host->RunAnimations();
        // The page's media: players move on, audio contexts render, new video frames show.
        if (host)
            host->TickMedia();
        loader->ReapJobs();
        // What the shown page asked for outside input (a form submitted by its own update) comes
        // to the catcher here, to be followed below.
        if (host)
            host->GetPage().HandOverNavigations();
        Loader::Job* job = loader->CurrentJob();
        if (job == nullptr)
        {
            FollowCaughtNavigation(false, true);
            return;
        }
        if (!job->IsFinished())
        {
            core::String text = job->StatusText();
            // An empty text leaves the last status standing.
            if (!text.IsEmpty())
                status = static_cast<core::String&&>(text);
            FollowCaughtNavigation(false, true);
            return;
        }
        // From here on IsLoading is false, so Address reports the history again. The result is
        // moved out before the job is destroyed.
        core::Ptr<Loader::Job> finished = loader->TakeCurrentJob();
        Loader::Job::Result result = finished->TakeResult();
        finished.Reset();

        if (result.download)
        {
            if (downloads != nullptr)
                downloads->Add(static_cast<core::RCPtr<browser::downloads::Download>&&>(result.download));
            // A load that turned into a download is no navigation: the page, the history and the
            // scroll stay as they were.
            status.Clear();
            becameDownload = true;
            UpdateTitle();
            return;
        }
        if (result.failureText.IsEmpty() && result.failureKind == 0)
        {
            // The document arrived: the entry being left keeps its scroll, the
            // history takes the final address, and the page replaces the one shown.
            SaveScrollIntoCurrentEntry();
            // Read before loadError is reset further down. A reload that replaces an error sets no
            // position to restore, so the page goes to its fragment instead.
            const bool wasError = loadError.HasValue();
            core::Optional<float> restore;
            if (navigationKind == NavigationKind::NewEntry)
                history.Push(result.address.View());
            else if (navigationKind == NavigationKind::HistoryMove)
            {
                // The index was chosen when the load began. If the list has since become too
                // short, the page is still shown but the history does not move.
                if (historyIndex < history.Count())
                {
                    history.current = historyIndex;
                    // The final address may differ from the entry's after a redirect.
                    history.Current().address = result.address;
                    restore = history.Current().scrollY;
                }
            }
            else if (navigationKind == NavigationKind::Reload)
            {
                if (!history.IsEmpty())
                {
                    history.Current().address = result.address;
                    if (!wasError)
                        restore = history.Current().scrollY;
                }
            }
            else if (history.IsEmpty())
                history.Push(result.address.View());
            else
                history.Current().address = result.address;
            // Stores the POST that was answered at this address, or null. Reload and
            // GoToHistoryEntry look at it before they load the entry again.
            if (!history.IsEmpty())
                history.Current().form = FormAnsweredAt(result.address.View());
            // The old host must be gone before the resources and the measurer are overwritten
            // below, since its page was made with them.
            DropPage();
            if (result.page && paintWorker != nullptr)
            {
                // The resources and the measurer move into the tab because the page needs them for
                // as long as it lives, while the result ends with this call.
                pageResources = static_cast<core::Ptr<PageResources>&&>(result.pageResources);
                pageMeasurer = static_cast<core::Ptr<browser::graphics::FontCache>&&>(result.textMeasurer);
                // The job's copy of the fonts still measures as they do unless they changed since.
                const bool measuresAsFonts =
                    fonts != nullptr && pageMeasurer && fonts->Generation() == result.measurerBaseGeneration;
                // The page calls back into this tab from now on, so the tab must outlive it; the
                // destructor sees to that by dropping the page.
                result.page->navigationHandler = this;
                result.page->clipboard = clipboard;
                result.page->filePicker = filePicker;
                result.page->permissionPrompter = permissionPrompter;
                result.page->GetInputController().pointerLocker = pointerLocker;
                // The page moves into the host here, and result.page must not be used after this
                // line.
                host = core::MakePtr<PageHost>(static_cast<core::Ptr<browser::Page>&&>(result.page), *paintWorker,
                                               fonts, glyphs, measuresAsFonts);
                host->TakeScriptEngine(
                    static_cast<core::Ptr<browser::scripting::ScriptEngine>&&>(result.scriptEngine));
                // The job gave the page the screen it started with; the tab's may have changed since.
                if (loader->screen)
                    host->SetScreen(*loader->screen);
                host->SetUiScale(screen.dpiScale);
                host->SetPixelRatio(PixelRatio());
                host->SetAudioOutput(audioOutput);
                host->SetVideoCompositor(videoCompositor);
                // A page loaded in a background tab or a minimised window is hidden.
                host->GetPage().SetVisible(loader->Visible());
            }
            loadError.Reset();
            status.Clear();
            hoveredLink.Clear();
            shownURL = static_cast<core::String&&>(result.address);
            if (!result.problems.IsEmpty())
                core::Log(core::LogLevelWarning, __FILE__, __LINE__,
                          core::FormatToString("{0}: {1}", URLForDisplay(shownURL), result.problems));
            downloadsVersion = 0;
            // A stored scroll wins over the fragment: going back to "page#part" returns to where
            // the reader was, not to the part.
            if (restore)
                ScrollPageTo(*restore);
            else if (host)
                host->ScrollToFragment(TabFragmentOf(shownURL.View()));
            UpdateTitle();
            // The tasks its scripts queued while it loaded run now, not a frame later.
            if (host && host->RunPageWork(deadline))
                UpdateTitle();
            // What the page asked for while it loaded is followed now.
            if (result.pendingNavigation)
            {
                // Handed over only after the new host is in place, so that the request is resolved
                // against the page that made it and not the one it replaced.
                catcher.pending = static_cast<PendingNavigation&&>(*result.pendingNavigation);
                catcher.hasPending = true;
            }
            if (downloadsManager != nullptr)
                for (CaughtDownload& caught : result.caughtDownloads)
                    downloadsManager->Start(caught.url.View(), caught.fileName.View(), caught.pageAddress.View(),
                                            caught.hasData ? &caught.data : nullptr, caught.dataType.View());
            FollowCaughtNavigation(false, true);
            return;
        }
        if ((result.failureKind == FetchErrorKind::NoResponse ||
             result.failureKind == FetchErrorKind::ConnectionRefused) &&
            !fallbackURL.IsEmpty())
        {
            // The fallback is used up before the retry, and Load is given none, so a second
            // failure reaches ShowLoadError instead of starting again. Kind and index stay the
            // same, so the history treats the retry as the first attempt.
            const core::String retry = static_cast<core::String&&>(fallbackURL);
            fallbackURL.Clear();
            Load(retry, navigationKind, historyIndex, nullptr, {}, {}, 6);
            return;
        }
        ShowLoadError(result.failureKind, static_cast<core::String&&>(result.failureText));
        FollowCaughtNavigation(false, true);
    }

    core::Ptr<browser::ResourceRequest> Tab::FormAnsweredAt(core::StringView address) const
    {
        // A POST that was answered at its own address; one redirected elsewhere (a 303 to a GET of
        // the result) left no form behind the address that shows.
        if (!request || !request->method.EqualsCString("POST") ||
            AddressWithoutFragment(address) != AddressWithoutFragment(request->url.View()))
            return {};
        // A copy, so the entry keeps its form when the next load replaces the tab's request.
        return core::MakePtr<browser::ResourceRequest>(*request);
    }

    // Works from the fields of the failed load, which must be set before the call;
    // GoToHistoryEntry fills them by hand. A reload has no branch below because its entry is
    // already the current one. The scroll is saved first, while there is still a host to ask.
    void Tab::ShowLoadError(uint8_t failureKind, core::String failureText)
    {
        // The failed address gets its history entry too, so back leaves it.
        SaveScrollIntoCurrentEntry();
        if (navigationKind == NavigationKind::NewEntry)
        {
            history.Push(loadingURL.View());
            history.Current().form = FormAnsweredAt(loadingURL.View());
        }
        else if (navigationKind == NavigationKind::HistoryMove)
        {
            // The entry's form is left in place, since Reload needs it to send the form again.
            if (historyIndex < history.Count())
                history.current = historyIndex;
        }
        else if (navigationKind == NavigationKind::Replace)
        {
            if (history.IsEmpty())
                history.Push(loadingURL.View());
            else
                history.Current().address = loadingURL;
            history.Current().form = FormAnsweredAt(loadingURL.View());
        }
        // Logged before the text is moved into the error. An empty text, as for a form that was
        // not sent again, writes nothing.
        if (!failureText.IsEmpty())
            core::Log(core::LogLevelWarning, __FILE__, __LINE__, failureText);
        // A failed load shows its error instead of the page it replaced.
        DropPage();
        status.Clear();
        hoveredLink.Clear();
        LoadError error;
        error.status = failureKind;
        error.url = loadingURL;
        error.message = static_cast<core::String&&>(failureText);
        loadError = static_cast<LoadError&&>(error);
        UpdateTitle();
    }

    void Tab::SaveScrollIntoCurrentEntry()
    {
        // While an error is shown there is no host, so the scroll saved earlier is not
        // overwritten.
        if (host && !history.IsEmpty())
            history.Current().scrollY = host->ScrollY();
    }

    void Tab::ScrollPageTo(float y)
    {
        if (!host)
            return;
        // A page just taken over has no content size until it is laid out.
        if (y > 0)
            host->GetPage().Update();
        // ScrollBy takes a distance, not a position: going from 300 to 120 is a move of -180.
        host->ScrollBy(y - host->ScrollY());
    }

    uint64_t Tab::HistoryPosition() const noexcept
    {
        // A history move under way counts as already made. Back pressed twice from entry 5 asks
        // for 4 and then 3, instead of asking for 4 twice.
        return IsLoading() && navigationKind == NavigationKind::HistoryMove ? historyIndex : history.current;
    }

    bool Tab::DocumentHasEntry(int64_t delta) const
    {
        // During a load the document's own entries are passed over, so back and forward act on the
        // tab's history.
        if (IsLoading() || !host)
            return false;
        browser::Page& page = host->GetPage();
        return page.scriptRunner != nullptr && page.scriptRunner->HasSameDocumentEntry(page, delta);
    }

    // The test for a position above 0 is repeated in GoBack, where it keeps the unsigned
    // subtraction from wrapping round.
    bool Tab::CanGoBack() const { return DocumentHasEntry(-1) || (!history.IsEmpty() && HistoryPosition() > 0); }

    bool Tab::CanGoForward() const { return DocumentHasEntry(1) || HistoryPosition() + 1 < history.Count(); }

    // Entries inside the shown document come before the tab's own, in the same order as CanGoBack
    // tests them; the two methods have to change together.
    void Tab::GoBack()
    {
        if (DocumentHasEntry(-1))
            host->GetPage().scriptRunner->GoToSameDocumentEntry(host->GetPage(), -1);
        else if (!history.IsEmpty() && HistoryPosition() > 0)
            GoToHistoryEntry(HistoryPosition() - 1);
    }

    void Tab::GoForward()
    {
        if (DocumentHasEntry(1))
            host->GetPage().scriptRunner->GoToSameDocumentEntry(host->GetPage(), 1);
        else if (HistoryPosition() + 1 < history.Count())
            GoToHistoryEntry(HistoryPosition() + 1);
    }

    // There are three outcomes: a scroll within the same document, an error page for an entry that
    // came from a form, or an ordinary load. An index beyond the list does nothing.
    void Tab::GoToHistoryEntry(uint64_t index)
    {
        if (index >= history.Count())
            return;
        // The range check above also shows that the list is not empty, so Current can be called.
        // Going from "a.html#top" to "a.html#end" loads nothing.
        if (!IsLoading() && host &&
            AddressWithoutFragment(history.entries.At(index).address.View()) ==
                AddressWithoutFragment(history.Current().address.View()))
        {
            // The same document: only the scroll moves.
            SaveScrollIntoCurrentEntry();
            // Changed only after the scroll was saved, or the position would be written into the
            // entry being entered.
            history.current = index;
            ScrollPageTo(history.Current().scrollY);
            UpdateTitle();
            return;
        }
        const core::String address = history.entries.At(index).address;
        if (history.entries.At(index).form)
        {
            // Never a GET of a form's address: the tab says where the page came from instead.
            StopLoading();
            // ShowLoadError reads these fields, so they are filled as Load would have done, but no
            // job is started.
            loadingURL = address;
            navigationKind = NavigationKind::HistoryMove;
            historyIndex = index;
            ShowLoadError(FetchErrorKind::FormNotResent, {});
            return;
        }
        Load(address, NavigationKind::HistoryMove, index, nullptr, {}, {}, 6);
    }

    float Tab::PixelRatio() const noexcept
    {
        // A scale of 1.5 at a zoom of 2 gives 3. A product of zero or less, or one that is not a
        // number, gives 1, so callers can divide by the result.
        const float product = screen.dpiScale * zoom;
        return product > 0 ? product : 1.0f;
    }

    void Tab::ApplyScreen()
    {
        // The screen in CSS pixels. A ratio that is not above 0 counts as 1, so
        // that no rectangle becomes infinite.
        const float ratio = PixelRatio();
        // Positions are divided as well as sizes: at a ratio of 1.5 a monitor of 1920 by 1080
        // becomes 1280 by 720.
        const auto inCSSPixels = [ratio](const float (&rectangle)[4]) {
            return core::Rect<float>{rectangle[0] / ratio, rectangle[1] / ratio, rectangle[2] / ratio,
                                     rectangle[3] / ratio};
        };
        browser::PageScreen record;
        record.screen = inCSSPixels(screen.monitor);
        record.available = inCSSPixels(screen.workArea);
        record.colourDepth = screen.colourDepth;
        record.devicePixelRatio = ratio;
        record.window = inCSSPixels(screen.window);
        record.view = {screen.view[0] / ratio, screen.view[1] / ratio};

        if (host)
        {
            host->SetUiScale(screen.dpiScale);
            host->SetScreen(record);
            host->SetPixelRatio(ratio);
        }
        // Pages still to come get it from their load job.
        loader->SetScreen(record);
    }

    bool Tab::IsOnDownloadsPage() const
    {
        core::String address;
        if (IsLoading())
            address = loadingURL;
        else if (!history.IsEmpty())
            address = history.Current().address;
        else
            return false;
        if (!IsDownloadsPageAddress(address.View()))
            return false;
        // The fragment is cut off first, and then only an empty query is accepted: the plain
        // address, the address with "?" and the address with "?#x" count, while "?x" does not. An
        // address that is neither loading nor in the history never counts here, unlike in
        // ShowsDownloadsPage.
        const core::StringView before = AddressWithoutFragment(address.View());
        for (const char* p = before.Begin(); p != before.End(); ++p)
            if (*p == '?')
                return p + 1 == before.End();
        return true;
    }

    browser::Page* Tab::OpenWindow(browser::Page& page, const browser::WindowRequest& request)
    {
        // The base follows the request as a link exactly when it was activated and names a document.
        const bool followed = request.userActivated && request.url.View() != core::StringView("about:blank");
        browser::Page* made = NavigationHandler::OpenWindow(page, request);
        // FollowLink has no parameter for sandbox flags, so they are added to the navigation just
        // caught. FollowCaughtNavigation passes them on if the link opens a new tab.
        if (followed && catcher.hasPending)
            catcher.pending.sandboxFlags = request.sandboxFlags;
        return made;
    }

    void Tab::FollowLink(browser::Page& page, core::StringView address, core::StringView target)
    {
        // Only records the request, as do the form, navigation and reload handlers below; nothing
        // is loaded while the page is still inside this call.
        catcher.FollowLink(page, address, target);
    }

    bool Tab::Download(browser::Page& page, const browser::DownloadRequest& asked)
    {
        if (downloadsManager == nullptr)
            return false;
        // Unlike a navigation, a download starts at once. The request is const, so Start gets a
        // pointer to a copy that lives until it returns.
        core::Array<uint8_t> content = asked.data;
        downloadsManager->Start(asked.url.View(), asked.fileName.View(), page.DocumentURL().View(),
                                asked.hasData ? &content : nullptr, asked.dataType.View());
        return true;
    }

    void Tab::SubmitForm(browser::Page& page, const browser::ResourceRequest& asked, core::StringView target)
    {
        catcher.SubmitForm(page, asked, target);
    }

    void Tab::NavigatePage(browser::Page& page, core::StringView address, bool replace)
    {
        catcher.NavigatePage(page, address, replace);
    }

    void Tab::ReloadPage(browser::Page& page) { catcher.ReloadPage(page); }

    void Tab::AddressChanged(browser::Page& page, core::StringView address)
    {
        // A frame's address is its own: the tab shows the top document's.
        if (page.parent != nullptr)
            return;
        // The current entry is overwritten and none is added: steps within one document are kept
        // by the page's script runner, where DocumentHasEntry looks for them.
        if (!history.IsEmpty())
            history.Current().address = core::String(address);
        UpdateTitle();
    }

    // The cases are tested in a fixed order: reload, commands of the downloads page, refused data:
    // addresses, new tab, frame, form, script, fragment and last an ordinary load. Each case
    // relies on the earlier ones having been ruled out.
    void Tab::FollowCaughtNavigation(bool openInNewTab, bool activate)
    {
        if (!catcher.hasPending)
            return;
        // Moved out and cleared before anything is done, so the request is followed once, and one
        // made by a script run below is kept for the next call.
        PendingNavigation asked = static_cast<PendingNavigation&&>(catcher.pending);
        catcher.ClearPending();
        if (!host)
            return;
        if (asked.reload && !asked.inFrame)
        {
            Reload();
            return;
        }
        // Relative addresses are resolved against the tab's current entry, or against the document
        // when there is no history.
        core::String base = history.IsEmpty() ? host->GetPage().DocumentURL() : history.Current().address;
        const core::String resolved = ResolveURLText(base.View(), asked.url.View());

        // The downloads page's own links carry commands in their query.
        if (IsDownloadsPageAddress(resolved.View()))
        {
            const core::StringView before = AddressWithoutFragment(resolved.View());
            const char* query = before.Begin();
            while (query != before.End() && *query != '?')
                ++query;
            // A command needs at least one character after the "?" and a referrer with the
            // application's own scheme. Otherwise the address goes on through the ordinary cases.
            if (query != before.End() && query + 1 != before.End() && URLHasScheme(asked.referrer, "veskarind"_sv))
            {
                if (downloadsManager != nullptr)
                    downloadsManager->HandleAction(core::StringView(query + 1, before.End()));
                return;
            }
        }

        bool forFrame = asked.inFrame;
        bool forNewTab = false;
        if (!forFrame)
        {
            const core::StringView target = asked.target.View();
            // A frame of that name comes before a new tab: the target "menu" means the frame
            // called "menu" if the page has one, and a new tab if not.
            if (!IsSameTabTarget(target) && PageHasFrameNamed(host->GetPage(), target))
                forFrame = true;
            else if (!asked.reload && !IsSameTabTarget(target))
            {
                forNewTab = true;
                // A tab opened by its target comes to the front, whatever the caller passed.
                activate = true;
            }
        }
        const bool isScript = URLHasScheme(resolved, "javascript"_sv);
        // A script has to run in the page that holds it, and a reload belongs to its own tab, so
        // neither opens a new one even with a modifier key held.
        const bool newTab = (forNewTab || openInNewTab) && !asked.reload && !isScript;
        // A form is never treated as a fragment move, even when it goes to the page's own address,
        // because it has to be sent.
        const bool sameDocument =
            !newTab && !asked.request && host->GetPage().IsFragmentOfDocument(resolved.View());
        // A data: document at the top level shows whatever its maker wrote under no origin the
        // user could see: pages may put one only in their frames.
        if (!forFrame && !sameDocument && URLHasScheme(resolved, "data"_sv))
        {
            // The message names the address up to its data, which may be long.
            constexpr uint64_t kShownPrefix = 64;
            const core::StringView whole = resolved.View();
            const char* comma = whole.Begin();
            // Stops at the comma or after 64 characters, so "data:text/html,<p>" is named as
            // "data:text/html".
            while (comma != whole.End() && *comma != ',' && uint64_t(comma - whole.Begin()) < kShownPrefix)
                ++comma;
            const core::String text = core::FormatToString(
                "The page may not open the data: URL {0}... in a tab or window: a page shows data: URLs only in "
                "its frames.",
                core::StringView(whole.Begin(), comma));
            if (browser::ScriptRunner* runner = host->GetPage().scriptRunner)
                runner->LogWarning(host->GetPage(), text.View());
            message = text;
            messageUntil = TabMessageDeadline();
            return;
        }
        if (newTab)
        {
            // Made in place in the list: the request record is large.
            newTabRequests.Resize(newTabRequests.Count() + 1);
            // This reference holds only until the list is resized again. The tab just queues the
            // request here and does not open anything itself.
            NewTabRequest& opened = newTabRequests[newTabRequests.Count() - 1];
            opened.url = resolved;
            opened.referrer = static_cast<core::String&&>(asked.referrer);
            opened.referrerPolicy = asked.referrerPolicy;
            opened.request = static_cast<core::Optional<browser::ResourceRequest>&&>(asked.request);
            opened.activate = activate;
            opened.sandboxFlags = asked.sandboxFlags;
            return;
        }
        // Tested after the new tab case, so a link in a frame that is opened with Control or Shift
        // still gets its tab.
        if (forFrame)
        {
            message = core::String("Following a link inside a frame is not supported yet");
            messageUntil = TabMessageDeadline();
            return;
        }
        const NavigationKind kind = asked.replace ? NavigationKind::Replace : NavigationKind::NewEntry;
        if (asked.request)
        {
            // The pointer leads into a local record, which is enough because Load makes its own
            // copy.
            Load(resolved, kind, 0, &*asked.request, asked.referrer, {}, asked.referrerPolicy);
            return;
        }
        if (isScript)
        {
            // The answer is not shown: only typed scripts report theirs.
            core::String ignored;
            host->RunScript(TabScriptOfAddress(resolved.View()).View(), ignored);
            UpdateTitle();
            return;
        }
        if (sameDocument)
        {
            // The document's own fragment navigation, as its scripts make one: its address, its
            // entry and its hashchange. The tab's entry takes the address from it (AddressChanged).
            host->GetPage().NavigateToFragmentEntry(resolved.View(), asked.replace);
            UpdateTitle();
            return;
        }
        Load(resolved, kind, 0, nullptr, asked.referrer, {}, asked.referrerPolicy);
    }

    bool Tab::UpdateHover(core::String& cursor)
    {
        // Without a waiting move the cursor is left as it was, and false tells the caller so.
        if (!host || !host->movePending)
            return false;
        core::Vector2<float> position{0, 0};
        browser::InputEventRecord result;
        host->FlushPointerMove(&result, &position);
        // The move may have changed the page; what it asked for may drop the host.
        hoveredLink = host ? host->LinkAt(position) : core::String();
        FollowCaughtNavigation(false, true);
        cursor = static_cast<core::String&&>(result.cursor);
        return true;
    }

    browser::InputEventRecord Tab::Wheel(core::Vector2<float> position, const uint8_t modifiers[4], float deltaY)
    {
        if (!host)
            return {};
        // A move still waiting is delivered first, so that the page sees the events in the order
        // they happened.
        host->FlushPointerMove();
        browser::InputEventRecord result = host->Wheel(position, deltaY, modifiers);
        FollowCaughtNavigation(false, true);
        return result;
    }

    void Tab::InsertText(core::StringView text)
    {
        if (!host)
            return;
        host->FlushPointerMove();
        host->InsertText(text);
        UpdateTitle();
        // Typed text never asks for a new tab itself; only a target can still open one.
        FollowCaughtNavigation(false, false);
    }

    void Tab::FinishInput(const browser::InputEventRecord& result, const uint8_t modifiers[4])
    {
        UpdateTitle();
        const bool activated = result.activation.activated;
        const bool control = modifiers[0] != 0, shift = modifiers[1] != 0;
        // Control alone opens the link in a tab behind this one; Shift, with or without Control,
        // opens it in front. The keys count only when the input activated something.
        FollowCaughtNavigation(activated && (control || shift), shift);
    }

    void Tab::OpenLinkInNewTab(core::Vector2<float> position)
    {
        if (!host)
            return;
        core::String address = host->LinkAt(position);
        // A script address needs the page it stands in, so it is not opened in a tab of its own.
        if (address.IsEmpty() || URLHasScheme(address.View(), "javascript"_sv))
            return;
        newTabRequests.Resize(newTabRequests.Count() + 1);
        NewTabRequest& opened = newTabRequests[newTabRequests.Count() - 1];
        opened.url = static_cast<core::String&&>(address);
        opened.referrer = host->GetPage().DocumentURL();
        opened.referrerPolicy = host->GetPage().ReferrerPolicy();
        opened.activate = false;
    }

    // The first source that has something to show wins: the page's title, the host of a failed
    // load, the tab's address, the deferred address, and last "New Tab".
    void Tab::UpdateTitle()
    {
        if (host)
        {
            core::String pageTitle = host->GetPage().Title();
            // A title made only of white space counts as none. One visible character is enough,
            // and the title is then taken whole, with its spaces.
            for (const char* c = pageTitle.View().Begin(); c != pageTitle.View().End(); ++c)
                if (*c != '\t' && *c != '\n' && *c != '\v' && *c != '\r' && *c != ' ')
                {
                    title = static_cast<core::String&&>(pageTitle);
                    return;
                }
        }
        if (loadError)
        {
            core::String hostName = HostOfAddress(loadError->url.View());
            title = hostName.IsEmpty() ? core::String(AddressWithoutFragment(loadError->url.View()))
                                       : std::move(hostName);
            return;
        }
        const core::String address = Address();
        const core::StringView shown = !address.IsEmpty() ? address.View() : deferredAddress.View();
        if (!shown.IsEmpty())
        {
            title = core::String(AddressWithoutFragment(shown));
            return;
        }
        title = "New Tab";
    }

    void Tab::SetPageVisible(bool visible)
    {
        // The loader remembers the state for a page still loading; Update gives it to that page
        // when it takes over.
        loader->SetVisible(visible);
        if (host)
            host->GetPage().SetVisible(visible);
    }

    bool Tab::PageVisible() const noexcept
    {
        // Read from the loader, so the answer holds even when no page is shown.
        return loader->Visible();
    }

    // The tab object remains, only inactive, and stopped jobs may still be waiting to be reaped.
    // Requests not yet followed, for this tab or for new ones, are discarded.
    void Tab::Close()
    {
        if (loader)
            loader->StopJob();
        catcher.ClearPending();
        newTabRequests.Clear();
        DropPage();
        active = false;
    }

    void Tab::Reload()
    {
        if (IsLoading())
        {
            // Starts the load under way again with its kind and index unchanged, so an address
            // that was to become a new entry still becomes one.
            const core::String address = loadingURL;
            const core::String from = referrer;
            const core::String fallback = fallbackURL;
            const core::Ptr<browser::ResourceRequest> form =
                request ? core::MakePtr<browser::ResourceRequest>(*request) : core::Ptr<browser::ResourceRequest>();
            Load(address, navigationKind, historyIndex, form.Get(), from, fallback, referrerPolicy);
            return;
        }
        if (!history.IsEmpty())
        {
            const core::String address = history.Current().address;
            if (history.Current().form)
            {
                // The page's own "Send the form again" is the user's answer already.
                const bool asked = loadError && loadError->status == FetchErrorKind::FormNotResent;
                // A missing confirmResend counts as a refusal, and then nothing is loaded. The
                // question is skipped when the tab already shows the error for a form that was not
                // sent again.
                if (!asked && !(confirmResend && confirmResend(address.View())))
                    return;
                const browser::ResourceRequest form = *history.Current().form;
                Load(address, NavigationKind::Reload, history.current, &form, {}, {}, 6);
                return;
            }
            Load(address, NavigationKind::Reload, history.current, nullptr, {}, {}, 6);
            return;
        }
        // Without a history list the last address shown, or the one that failed, is loaded again.
        const core::String address = loadError ? loadingURL : shownURL;
        if (!address.IsEmpty())
            Load(address, NavigationKind::Reload, historyIndex, nullptr, {}, {}, 6);
    }

    // The result is a view into the caller's text and is valid only as long as that text. Without
    // a "#" the whole address comes back.
    core::StringView AddressWithoutFragment(core::StringView address) noexcept
    {
        for (const char* p = address.Begin(); p != address.End(); ++p)
            if (*p == '#')
                return core::StringView(address.Begin(), p);
        return address;
    }

    core::String HostOfAddress(core::StringView address)
    {
        const core::StringView trimmed = browser::fetchtext::TrimHTTPWhitespace(address);
        const char* begin = trimmed.Begin();
        const char* end = trimmed.End();

        // "scheme://": the scheme is a letter followed by letters, digits, "+", "-" or ".".
        const char* p = begin;
        while (p < end && *p != ':')
        {
            const char c = *p;
            // Setting bit 0x20 turns "A" to "Z" into "a" to "z", so one range test covers both
            // cases, and no other character lands in that range.
            const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
            if (!(letter || (p > begin && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))))
                return {};
            ++p;
        }
        // The length test comes before p[1] and p[2] are read, and also catches text that ended
        // without a colon.
        if (p == begin || end - p < 3 || p[1] != '/' || p[2] != '/')
            return {};
        const char* authority = p + 3;
        const char* authorityEnd = authority;
        // A backslash ends the host as a slash does, as browsers read web addresses.
        while (authorityEnd < end && *authorityEnd != '/' && *authorityEnd != '?' && *authorityEnd != '#' &&
               *authorityEnd != '\\')
            ++authorityEnd;
        // Searched from the end, so that the last "@" counts: "a@b@host" gives "host".
        for (const char* q = authorityEnd; q > authority; --q)
            if (q[-1] == '@')
            {
                authority = q;
                break;
            }
        const char* hostEnd = authority;
        // An IPv6 address has colons of its own, so it is read up to its bracket: "[::1]:8080"
        // gives "[::1]". Without a closing bracket everything up to the end of the authority is
        // taken.
        if (hostEnd < authorityEnd && *hostEnd == '[')
        {
            while (hostEnd < authorityEnd && *hostEnd != ']')
                ++hostEnd;
            if (hostEnd < authorityEnd)
                ++hostEnd;
        }
        else
        {
            while (hostEnd < authorityEnd && *hostEnd != ':')
                ++hostEnd;
        }
        return core::String(core::StringView(authority, hostEnd));
    }
}
