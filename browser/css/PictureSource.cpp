#include "browser/css/ImageSource.h"

#include "browser/dom/Element.h"

namespace browser
{
    namespace
    {
        // The "type" trim of source elements: vertical tab, not form feed.
        bool IsSourceTypeTrimmable(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
        }

        bool SourceTypeAccepted(core::StringView type)
        {
            const char* begin = type.Begin();
            const char* end = type.End();
            while (begin < end && IsSourceTypeTrimmable(*begin))
                ++begin;
            while (end > begin && IsSourceTypeTrimmable(end[-1]))
                --end;
            return begin == end || IsSupportedImageType(core::StringView(begin, end));
        }

        // An absent attribute reads as the empty text.
        core::StringView SourceAttribute(const dom::Element* element, core::StringView name) noexcept
        {
            const core::StringView value = element->GetAttribute(name);
            return value.Begin() == nullptr ? core::StringView() : value;
        }
    }

    SourceSet SelectSourceSet(const dom::Element* image, const css::MediaEnvironment& environment)
    {
        const dom::Node* parent = image->parent;
        if (parent != nullptr && dom::IsElement(parent) && static_cast<const dom::Element*>(parent)->IsHTML("picture"))
        {
            for (const dom::Node* child = parent->FirstChild(); child != nullptr && child != image; child = child->nextSibling)
            {
                if (!dom::IsElement(child))
                    continue;
                const dom::Element* source = static_cast<const dom::Element*>(child);
                if (!source->IsHTML("source"))
                    continue;
                const core::StringView srcset = source->GetAttribute("srcset");
                if (srcset.Begin() == nullptr)
                    continue;
                SourceSet set;
                set.candidates = ParseSrcset(srcset);
                if (set.candidates.IsEmpty())
                    continue;
                const core::StringView media = source->GetAttribute("media");
                if (media.Begin() != nullptr && !css::MediaQueryList::Parse(media).Matches(&environment))
                    continue;
                set.sourceSize = ParseSizes(SourceAttribute(source, "sizes"), environment);
                const core::StringView type = source->GetAttribute("type");
                if (type.Begin() != nullptr && !SourceTypeAccepted(type))
                    continue;
                FillMissingDensities(set);
                return set;
            }
        }
        return BuildSourceSet(SourceAttribute(image, "src"), SourceAttribute(image, "srcset"), SourceAttribute(image, "sizes"),
                              environment);
    }

    bool SelectImageSource(const dom::Element* image, const css::MediaEnvironment& environment, ImageChoice& out)
    {
        return ChooseImageCandidate(SelectSourceSet(image, environment), environment, out);
    }
}
