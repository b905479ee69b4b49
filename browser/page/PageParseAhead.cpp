// Parse-ahead: style sheets whose prefetch finished before the document needs them are decoded
// and parsed on the tab's parse pool, and the sheet walk takes the parsed sheet instead of
// parsing on the page's thread. Scripts found ahead are handed to the script runner, which parses
// them ahead itself.

#include "browser/Page.h"

#include "browser/page/ParseThreads.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/net/Encoding.h"
#include "browser/net/MimeType.h"
#include "browser/net/ResourceLoader.h"

#include <cstring>

namespace browser
{
    namespace
    {
        // Runs on a parse thread: only the entry's body, charset, encoding and parsed sheet are touched.
        void RunSheetParseAheadJob(PageSpeculativeLoad* entry)
        {
            encoding::DecodedText decoded = encoding::DecodeResourceText(entry->body.Data(), entry->body.Count(),
                                                                         core::StringView(), entry->charset.View());
            entry->encoding = static_cast<core::String&&>(decoded.encoding);
            entry->parsed = core::MakePtr<css::StyleSheet>(css::StyleSheet::Parse(decoded.text.View()));
        }

        bool SameParseAheadBytes(const core::Array<uint8_t>& a, const core::Array<uint8_t>& b) noexcept
        {
            return a.Count() == b.Count() && (a.Count() == 0 || std::memcmp(a.Data(), b.Data(), a.Count()) == 0);
        }
    }

    void Page::ParseAhead()
    {
        Page* top = TopPage();
        if (top->parsePool == nullptr || loader == nullptr)
            return;
        for (core::Ptr<SpeculativeLoad>& held : speculativeLoads)
        {
            SpeculativeLoad& entry = *held;
            // Scripts are parsed ahead by the script runner; a page that will not run them now
            // (none, or its load still pending) gives them up.
            if (entry.script != 0 && (loadEventPending || scriptRunner == nullptr))
                entry.taken = 1;
            if (entry.taken != 0)
                continue;
            core::Array<uint8_t> body;
            core::String type;
            if (!loader->TakePreload(entry.url.View(), &body, &type))
                continue;
            entry.taken = 1;
            if (entry.script != 0)
            {
                scriptRunner->PreloadScript(*this, entry.url.View(), body);
                continue;
            }
            const core::String essence = MimeType::ParseEssence(type.View());
            const bool quirks = document && document->mode == dom::Document::Quirks;
            if (!essence.View().IsEmpty() && !essence.View().Equals("text/css") && !quirks)
                continue;
            entry.body = static_cast<core::Array<uint8_t>&&>(body);
            entry.pool = top->parsePool;
            SpeculativeLoad* target = &entry;
            entry.job = entry.pool->Post([target]() { RunSheetParseAheadJob(target); });
        }
    }

    void Page::WaitForParseJobs()
    {
        for (core::Ptr<SpeculativeLoad>& held : speculativeLoads)
            if (held->job != 0)
            {
                held->pool->Cancel(held->job);
                held->job = 0;
            }
        speculativeLoads.Clear();
    }

    bool Page::TakeParsedAhead(core::StringView address, core::StringView charset, const core::Array<uint8_t>& body,
                               css::StyleSheet& sheet, core::String& encodingName)
    {
        for (uint64_t i = 0; i < speculativeLoads.Count(); ++i)
        {
            SpeculativeLoad& entry = *speculativeLoads[i];
            if (entry.script != 0 || !entry.url.View().Equals(address))
                continue;
            if (entry.job == 0)
            {
                // The walk parses this sheet itself now; a later parse ahead would be wasted.
                if (entry.taken == 0)
                {
                    speculativeLoads.RemoveAt(i);
                    --i;
                }
                continue;
            }
            bool took = false;
            if (entry.charset.View().Equals(charset))
            {
                entry.pool->WaitFor(entry.job);
                entry.job = 0;
                // A job that failed leaves no sheet: the walk then parses the text itself.
                if (entry.parsed && SameParseAheadBytes(entry.body, body))
                {
                    sheet = static_cast<css::StyleSheet&&>(*entry.parsed);
                    encodingName = static_cast<core::String&&>(entry.encoding);
                    took = true;
                }
            }
            else
            {
                entry.pool->Cancel(entry.job);
                entry.job = 0;
            }
            speculativeLoads.RemoveAt(i);
            return took;
        }
        return false;
    }
}
