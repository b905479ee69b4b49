// Object elements: what each HTML "object" of the document shows (a picture, a document for a
// child frame, or nothing, leaving its fallback content), kept across refreshes while the element
// and its "data", "type" and nesting stay the same, and the "load" and "error" events they owe.

#include "browser/Page.h"

#include "browser/page/PageQueries.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/graphics/PictureDecoding.h"
#include "browser/net/FetchText.h"
#include "browser/net/MimeType.h"
#include "browser/net/URLResolution.h"
#include "vyr/graphics/Image.h"

namespace browser
{
    namespace
    {
        bool IsObjectSpace(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
        }

        core::String TrimmedObjectAttribute(const dom::Element* element, core::StringView name)
        {
            const core::StringView value = element->GetAttribute(name);
            const char* begin = value.Begin();
            const char* end = value.End();
            while (begin != end && IsObjectSpace(*begin))
                ++begin;
            while (end != begin && IsObjectSpace(end[-1]))
                --end;
            return core::String(core::StringView(begin, end));
        }

        bool ObjectEndsWith(core::StringView text, core::StringView suffix) noexcept
        {
            return text.Length() >= suffix.Length() &&
                   core::StringView(text.End() - suffix.Length(), text.End()).Equals(suffix);
        }

        // The types an object shows as a document: HTML, XML and text shown as plain text.
        bool IsObjectDocumentType(core::StringView essence) noexcept
        {
            return essence.Equals("text/html") || essence.Equals("text/xml") || essence.Equals("application/xml") ||
                   ObjectEndsWith(essence, "+xml") || MimeType::IsTextual(essence);
        }
    }

    void Page::RefreshObjects()
    {
        if (TracksDocument())
            sourceTracker.pending = static_cast<uint8_t>(sourceTracker.pending & ~kSourceObjects);
        core::Array<dom::Element*> elements;
        if (document)
            CollectObjectElements(document.Get(), elements);

        // Prefetch pass: every new address starts downloading before any is waited for.
        for (dom::Element* element : elements)
        {
            const core::String data = TrimmedObjectAttribute(element, "data");
            bool known = false;
            for (const EmbeddedObject& record : embeddedObjects)
                known = known || (record.element == element && record.data.View().Equals(data.View()));
            if (!known && !data.IsEmpty() && ChildMayLoad(browser::ResolveURL(BaseURL(), data.View()).View()))
                Prefetch(data.View());
        }

        core::Array<EmbeddedObject> fresh;
        uint64_t kept = 0;
        for (dom::Element* element : elements)
        {
            bool nested = false;
            for (const dom::Node* walk = element->parent; walk != nullptr && !nested; walk = walk->parent)
                for (const EmbeddedObject& earlier : fresh)
                    if (earlier.element == walk && earlier.state != 0)
                    {
                        nested = true;
                        break;
                    }
            EmbeddedObject record;
            record.element = element;
            record.data = TrimmedObjectAttribute(element, "data");
            record.type = TrimmedObjectAttribute(element, "type");
            record.nested = nested;
            EmbeddedObject* same = nullptr;
            for (EmbeddedObject& current : embeddedObjects)
                if (current.element == element && current.data.View().Equals(record.data.View()) &&
                    current.type.View().Equals(record.type.View()) && current.nested == nested && !current.waiting)
                {
                    same = &current;
                    break;
                }
            if (same != nullptr)
            {
                fresh.PushBack(static_cast<EmbeddedObject&&>(*same));
                ++kept;
                continue;
            }
            if (!nested)
                LoadObject(record);
            fresh.PushBack(static_cast<EmbeddedObject&&>(record));
        }

        if (kept != fresh.Count() || kept != embeddedObjects.Count())
        {
            sourceTracker.pending = static_cast<uint8_t>(sourceTracker.pending | kSourceFrames | kSourcePictures);
            ++objectChanges;
        }
        // Kept records were moved out and lost their element; what remains is dropped.
        bool droppedContent = false;
        for (const EmbeddedObject& dropped : embeddedObjects)
            droppedContent = droppedContent || (dropped.element != nullptr && dropped.content);
        Page* top = TopPage();
        if (droppedContent && top->pageObserver != nullptr)
            top->pageObserver->PageTreeChanged(*top);
        embeddedObjects = static_cast<core::Array<EmbeddedObject>&&>(fresh);
    }

    void Page::LoadObject(EmbeddedObject& record)
    {
        if (record.data.IsEmpty())
            return;
        const core::String resolved = browser::ResolveURL(BaseURL(), record.data.View());
        // Too deep, or its own page or a page above it: no fetch, an error event.
        if (!ChildMayLoad(resolved.View()))
        {
            queuedObjectEvents.PushBack(PageQueuedLoadEvent{record.element, false});
            return;
        }

        core::Array<uint8_t> body;
        core::String contentType;
        core::String answered;
        switch (FetchSubresource(record.data.View(), body, contentType, "object", &answered))
        {
        case 2:
            // The fetch's completion marks the objects as changed, so a later refresh tries again.
            record.waiting = true;
            return;
        case 1:
            queuedObjectEvents.PushBack(PageQueuedLoadEvent{record.element, false});
            return;
        default:
            break;
        }
        // A redirect's end is judged as the object's own address would be: one that ends at its
        // own page or a page above it shows nothing either.
        const core::String address = AnsweredDocumentURL(resolved.View(), answered.View());
        if (!ChildMayLoad(address.View()))
        {
            queuedObjectEvents.PushBack(PageQueuedLoadEvent{record.element, false});
            return;
        }

        core::String mime = MimeType::ParseEssence(contentType.View());
        if (mime.IsEmpty())
            mime = MimeType::ParseEssence(record.type.View());
        if (mime.IsEmpty())
            mime = MimeType::FromURLPath(resolved.View());
        const bool picture =
            mime.IsEmpty() ? graphics::SniffPictureType(body.Data(), body.Count()) != graphics::PictureType::Unknown
                           : fetchtext::StartsWithIgnoringAsciiCase(mime.View(), "image/") &&
                                 !ObjectEndsWith(mime.View(), "+xml");
        if (picture)
        {
            core::Ptr<vyr::graphics::Image> image = core::MakePtr<vyr::graphics::Image>();
            const bool decoded = graphics::DecodePicture(body.Data(), body.Count(), *image);
            if (decoded)
            {
                record.state = 1;
                record.content = static_cast<core::Ptr<vyr::graphics::Image>&&>(image);
            }
            queuedObjectEvents.PushBack(PageQueuedLoadEvent{record.element, decoded});
            return;
        }
        // Other types show nothing and owe no event.
        if (!mime.IsEmpty() && !IsObjectDocumentType(mime.View()))
            return;
        record.state = 2;
        record.address = address;
        record.body = static_cast<core::Array<uint8_t>&&>(body);
        record.mime = contentType.IsEmpty() ? static_cast<core::String&&>(mime) : contentType;
    }

    void Page::FireObjectEvents()
    {
        FireQueuedEvents(queuedObjectEvents, CollectObjectElements);
    }
}
