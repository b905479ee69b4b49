// The page's web fonts: which declared faces the styled document uses, loading a face from its
// sources through the page's loader, and the text measurer rebuilt from every loaded face.

#include "browser/Page.h"

#include "browser/page/PageQueries.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/dom/Node.h"
#include "browser/net/DataURL.h"
#include "browser/net/FetchText.h"
#include "browser/net/ResourceLoader.h"
#include "browser/net/URLResolution.h"
#include "browser/style/ElementStyle.h"
#include "browser/style/StyledNode.h"

#include "core/Format.h"

namespace browser
{
    namespace
    {
        // One bit per code point U+0000 to U+10FFFF.
        constexpr uint64_t kWebFontCodePointWords = 0x4400;

        // A family name as the font cache compares it. Computed family lists hold names unquoted,
        // as the face's family is, so only the case is folded on either side.
        core::String WebFontFamilyKey(core::StringView item)
        {
            return core::String(item).ToLowerAscii();
        }

        // What the styled document uses: the family lists of the styles that carry text and, when
        // asked for, every code point of that text.
        struct WebFontUse
        {
            core::HashSet<core::String> familyLists;
            core::Array<uint64_t> codePoints; // empty unless code points are wanted
            core::Array<uint32_t> ranks;

            void Mark(core::StringView text) noexcept
            {
                if (codePoints.IsEmpty())
                    return;
                const char* cursor = text.Begin();
                while (cursor < text.End())
                {
                    const uint32_t codePoint = core::Utf8::NextBounded(cursor, text.End());
                    if (codePoint <= core::Utf8::MaxCodePoint)
                        codePoints[codePoint >> 6] |= uint64_t(1) << (codePoint & 63);
                }
            }

            // Counts the marked code points below each word, so that a range is answered at once
            // however wide it is. Call after the last Mark.
            void Index()
            {
                ranks.Resize(codePoints.Count() + 1);
                uint32_t total = 0;
                for (uint64_t word = 0; word < codePoints.Count(); ++word)
                {
                    ranks[word] = total;
                    total += uint32_t(__builtin_popcountll(codePoints[word]));
                }
                ranks[codePoints.Count()] = total;
            }

            // The marked code points below codePoint (at most 0x110000).
            uint32_t Rank(uint32_t codePoint) const noexcept
            {
                const uint32_t word = codePoint >> 6;
                const uint32_t bit = codePoint & 63;
                if (bit == 0)
                    return ranks[word];
                return ranks[word] + uint32_t(__builtin_popcountll(codePoints[word] & ((uint64_t(1) << bit) - 1)));
            }

            bool AnyMarkedIn(uint32_t first, uint32_t last) const noexcept
            {
                if (last > core::Utf8::MaxCodePoint)
                    last = core::Utf8::MaxCodePoint;
                return first <= last && Rank(last + 1) > Rank(first);
            }
        };

        // Walks the styled tree without recursion (pseudo-element, placeholder and first-letter
        // records included: they carry text too).
        void CollectWebFontUse(const style::StyledNode& root, WebFontUse& use)
        {
            core::Array<const style::StyledNode*> stack;
            stack.PushBack(&root);
            auto text = [&](const style::StyledNode& styled, core::StringView content) {
                use.familyLists.TryInsert(styled.style->fontFamily);
                use.Mark(content);
            };
            while (!stack.IsEmpty())
            {
                const style::StyledNode* node = stack[stack.Count() - 1];
                stack.RemoveAt(stack.Count() - 1);
                if (node->kind == 0 && node->node != nullptr && node->node->nodeType == dom::TextNodeType)
                    text(*node, static_cast<const dom::Text*>(node->node)->data.View());
                else if (node->kind == 2)
                    text(*node, node->Rare().generatedText.View());
                const style::StyledNodeRare& rare = node->Rare();
                if (rare.firstLine)
                    use.familyLists.TryInsert(rare.firstLine->style->fontFamily);
                for (const core::Ptr<style::StyledNode>& record : rare.firstLetterRecords)
                    stack.PushBack(record.Get());
                if (rare.placeholder)
                    stack.PushBack(rare.placeholder.Get());
                for (uint64_t i = node->children.Count(); i-- > 0;)
                    stack.PushBack(node->children[i].Get());
            }
        }

        // Equal exactly when FaceDescriptors::SharesSlotWith says two faces share a slot; each text
        // is preceded by its length so that no two field lists make the same key.
        core::String WebFontSlotKey(const fonts::FaceDescriptors& face)
        {
            const core::String family = face.family.ToLowerAscii();
            const core::String& style = face.Text(fonts::Descriptor::FontStyle);
            const core::String& stretch = face.Text(fonts::Descriptor::FontStretch);
            core::String key = core::FormatToString("{0}:{1}|{2}:{3}|{4}:{5}|{6} {7}|", family.Length(), family,
                                                    style.Length(), style, stretch.Length(), stretch, face.weightMin,
                                                    face.weightMax);
            for (const fonts::UnicodeRangePair& range : face.unicodeRanges)
                key.Append(core::FormatToString("{0}-{1},", range.first, range.last));
            return key;
        }

        // The completion of an asynchronous font fetch: {page handle, face id}; copying takes
        // another handle reference.
        struct PageFontFetch
        {
            core::RCPtr<PageHandle> handle;
            uint64_t faceId = 0;

            void operator()(bool ok, ResourceResponse* response) const
            {
                Page::FontFetchFinished(*handle, faceId, ok, response);
            }
        };
    }

    bool Page::StartUsedFontFaces()
    {
        bool anyUnloaded = false;
        bool rangesWanted = false;
        for (const FontFaceEntry& face : fontFaces)
            if (face.state == 0)
            {
                anyUnloaded = true;
                rangesWanted |= !face.descriptors.unicodeRanges.IsEmpty();
            }
        if (!anyUnloaded || !styledTree)
            return false;
        WebFontUse use;
        if (rangesWanted)
            use.codePoints.Resize(kWebFontCodePointWords);
        CollectWebFontUse(*styledTree, use);
        if (rangesWanted)
            use.Index();
        core::HashSet<core::String> usedNames;
        for (const auto& list : use.familyLists)
            for (const core::String& item : fonts::SplitFamilyList(list.key.View()))
                usedNames.TryInsert(WebFontFamilyKey(item.View()));
        bool started = false;
        bool usable = false;
        // The slots of the faces after the one visited that have not failed: a later face of the
        // same slot wins the match, so the earlier one would never be drawn. A set rather than a
        // scan of the later faces keeps a sheet of many faces linear.
        core::HashSet<core::String> laterSlots;
        auto passed = [&](const FontFaceEntry& face) {
            if (face.state != 3)
                laterSlots.TryInsert(WebFontSlotKey(face.descriptors));
        };
        for (uint64_t i = fontFaces.Count(); i-- > 0;)
        {
            FontFaceEntry& face = fontFaces[i];
            if (face.state != 0 || !usedNames.Contains(WebFontFamilyKey(face.descriptors.family.View()).View()) ||
                laterSlots.Contains(WebFontSlotKey(face.descriptors).View()))
            {
                passed(face);
                continue;
            }
            if (!face.descriptors.unicodeRanges.IsEmpty())
            {
                bool needed = false;
                for (const fonts::UnicodeRangePair& range : face.descriptors.unicodeRanges)
                    needed |= use.AnyMarkedIn(range.first, range.last);
                if (!needed)
                {
                    passed(face);
                    continue;
                }
            }
            // StartFontFaceLoad may fetch; the list does not change meanwhile (the page's thread
            // is busy here), so the reference stays valid.
            StartFontFaceLoad(&face);
            started = true;
            usable |= face.state == 2;
            passed(face);
        }
        if (started && scriptRunner != nullptr)
            scriptRunner->FontsUpdated(*this);
        return usable;
    }

    void Page::StartFontFaceLoad(FontFaceEntry* face)
    {
        face->state = 1;
        while (true)
        {
            if (face->nextSource >= face->descriptors.sources.Count())
            {
                face->state = 3;
                return;
            }
            const fonts::FontSource& source = face->descriptors.sources[face->nextSource];
            ++face->nextSource;
            // Installed fonts are never looked up: local() would let a page probe the machine.
            if (source.kind == 1 || !fonts::IsSupportedFontFormat(source.format.View()))
                continue;
            // Inline sheets have no address of their own: their URLs resolve against the document.
            const core::String base = face->baseURL.View().IsEmpty() ? core::String() : ResolveURL(face->baseURL.View());
            const core::String resolved = base.View().IsEmpty() ? ResolveURL(source.location.View())
                                                                : browser::ResolveURL(base.View(), source.location.View());
            if (fetchtext::StartsWithIgnoringAsciiCase(resolved.View(), "data:"))
            {
                core::Array<uint8_t> bytes;
                if (ParseDataURL(resolved.View(), bytes, nullptr) && InstallFace(*face, bytes.Data(), bytes.Count()))
                    return;
                continue;
            }
            if (loader == nullptr)
                continue;
            // Timing entries are made only for faces of this page's origin.
            const bool timed = face->baseURL.View().IsEmpty() || IsSameOriginWithPage(this, base.View());
            const core::StringView initiatorType = timed ? core::StringView("css") : core::StringView();
            // A loader that can queue the fetch before it is ready (the load job's) takes this road
            // too: the page is shown, and its tasks run, while the face arrives.
            const bool queued = !loader->IsReady() && loader->CanDeferFetch(resolved.View());
            if (scriptRunner != nullptr && (loader->IsReady() || queued))
            {
                ResourceRequest request;
                request.url = resolved;
                request.deferrable = queued;
                // A loader may answer before StartFetch returns: that answer is taken here, not by
                // a nested StartFontFaceLoad, so that a long source list cannot deepen the stack.
                const uint64_t outerFace = fontFetchStarting;
                const uint8_t outerAnswer = fontFetchAnswer;
                fontFetchStarting = face->id;
                fontFetchAnswer = 0;
                uint8_t answer = 0;
                try
                {
                    loader->StartFetch(request, TimedFetch(resolved.View(), initiatorType,
                                                           PageFontFetch{selfHandle, face->id}));
                    answer = fontFetchAnswer;
                }
                catch (...)
                {
                    fontFetchStarting = outerFace;
                    fontFetchAnswer = outerAnswer;
                    throw;
                }
                fontFetchStarting = outerFace;
                fontFetchAnswer = outerAnswer;
                // 0: still fetching, 2: installed; 1: failed, go on with the next source.
                if (answer != 1)
                    return;
                continue;
            }
            core::Array<uint8_t> body;
            if (FetchNow(loader, resolved.View(), initiatorType, &body, nullptr) &&
                InstallFace(*face, body.Data(), body.Count()))
                return;
        }
    }

    bool Page::HasPendingFontFace() const noexcept
    {
        constexpr uint8_t FaceLoading = 1;
        for (const FontFaceEntry& face : fontFaces)
            if (face.state == FaceLoading)
                return true;
        return false;
    }

    void Page::FontFetchFinished(PageHandle& handle, uint64_t faceId, bool ok, ResourceResponse* response)
    {
        Page* page = handle.page;
        if (page == nullptr)
            return;
        FontFaceEntry* face = nullptr;
        for (FontFaceEntry& entry : page->fontFaces)
            if (entry.id == faceId)
                face = &entry;
        if (face == nullptr || face->state != 1)
            return;
        if (page->fontFetchStarting == faceId)
        {
            // Answered inside StartFetch: the waiting StartFontFaceLoad goes on from here.
            page->fontFetchAnswer =
                ok && response != nullptr && response->status < 400 &&
                        page->InstallFace(*face, response->body.Data(), response->body.Count())
                    ? 2
                    : 1;
            return;
        }
        if (!ok || response == nullptr || response->status >= 400 ||
            !page->InstallFace(*face, response->body.Data(), response->body.Count()))
        {
            page->StartFontFaceLoad(face);
            if (face->state == 1)
                return;
        }
        if (face->state == 2)
            page->LoadFontFaces();
        // For a loaded and a failed face alike.
        if (page->scriptRunner != nullptr)
            page->scriptRunner->FontsUpdated(*page);
        // The last face the load event waited for.
        if (handle.page != nullptr)
            handle.page->TryFireLoad();
    }

    bool Page::InstallFace(FontFaceEntry& face, const uint8_t* bytes, uint64_t length)
    {
        core::RCPtr<fonts::LoadedFont> font = fonts::LoadWebFont(bytes, length, &face.descriptors);
        if (!font)
            return false;
        face.font = static_cast<core::RCPtr<fonts::LoadedFont>&&>(font);
        face.state = 2;
        return true;
    }

    void Page::LoadFontFaces()
    {
        core::Array<fonts::MeasurerFace> entries = fonts::MakeFaceEntries(fontFaces);
        for (fonts::MeasurerFace& entry : fonts::MakeFaceEntries(scriptFontFaces))
            entries.PushBack(static_cast<fonts::MeasurerFace&&>(entry));
        core::Ptr<layout::TextMeasurer> made;
        if (!entries.IsEmpty())
        {
            made = baseMeasurer->FontHandle(entries);
            if (made)
                made->ReleaseFont(webFontMeasurer.Get());
        }
        // The last box tree may still measure with the current one: it goes after the next layout.
        if (!retiredMeasurer)
            retiredMeasurer = static_cast<core::Ptr<layout::TextMeasurer>&&>(webFontMeasurer);
        webFontMeasurer = static_cast<core::Ptr<layout::TextMeasurer>&&>(made);
        const layout::TextMeasurer* previous = activeMeasurer;
        activeMeasurer = webFontMeasurer ? webFontMeasurer.Get() : baseMeasurer;
        DropStyleResolvers();
        if (activeMeasurer != previous)
            restyleTracker.RestyleDependents(styledTree.Get(), style::kUsesFontMetrics);
    }
}
