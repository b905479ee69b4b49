#pragma once

// Form controls as the view sees them, without a page: a parsed document, a hand-made styled node
// and control box per element, a view over a standard theme, and a measurer with fixed metrics
// (0.5 em per code point, ascent 0.8 em, descent 0.2 em, normal line height 1.2 em) whose bold
// text is twice as wide, so that measuring in bold shows.

#include "browser/forms/ControlView.h"
#include "browser/forms/StandardTheme.h"
#include "browser/layout/FixedTextMeasurer.h"
#include "browser/layout/LayoutBox.h"
#include "browser/paint/DisplayList.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/StyledNode.h"
#include "FormTestDocument.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace formtest
{
    class BoldWideMeasurer final : public browser::layout::TextMeasurer
    {
    public:
        core::Ptr<TextMeasurer> FontHandle(const core::Array<browser::fonts::MeasurerFace>&) override { return nullptr; }
        void ReleaseFont(TextMeasurer*) override {}
        float TextWidth(core::StringView text, const browser::style::ComputedStyle& style) override
        {
            const float width = m_fixed.TextWidth(text, style);
            return style.fontWeight >= 700 ? 2 * width : width;
        }
        browser::layout::FontMetrics FontMetrics(const browser::style::ComputedStyle& style) override
        {
            return m_fixed.FontMetrics(style);
        }
        float IdeographAdvance(const browser::style::ComputedStyle& style) override
        {
            return m_fixed.IdeographAdvance(style);
        }
        bool RasteriseText(core::StringView text, const browser::style::ComputedStyle& style, float scale,
                           browser::layout::TextMask& mask) override
        {
            return m_fixed.RasteriseText(text, style, scale, mask);
        }

    private:
        browser::layout::FixedTextMeasurer m_fixed;
    };

    inline browser::forms::StandardTheme::Options ThemeOf(browser::forms::ThemeStyle look)
    {
        browser::forms::StandardTheme::Options options;
        options.style = look;
        return options;
    }

    // Styles start at font-size 10 (5 px per code point, ascent 8, descent 2, line height 12) with
    // appearance auto; setUp changes them before the box is made.
    struct ControlBoxes
    {
        Page page;
        BoldWideMeasurer measurer;
        std::unique_ptr<browser::forms::StandardTheme> theme;
        browser::forms::ControlView view;
        std::vector<core::Ptr<browser::style::StyledNode>> nodes;
        std::vector<core::Ptr<browser::layout::LayoutBox>> boxes;

        explicit ControlBoxes(const std::string& html,
                              browser::forms::ThemeStyle look = browser::forms::ThemeStyle::Plain)
            : page(html), theme(new browser::forms::StandardTheme(ThemeOf(look)))
        {
            view.theme = theme.get();
            view.fontCache = &measurer;
        }

        void UseTheme(browser::forms::StandardTheme::Options options)
        {
            theme.reset(new browser::forms::StandardTheme(static_cast<browser::forms::StandardTheme::Options&&>(options)));
            view.theme = theme.get();
        }

        browser::style::StyledNode& Node(const char* id,
                                         const std::function<void(browser::style::ComputedStyle&)>& setUp = {})
        {
            nodes.push_back(browser::style::StyledNode::Create(page[id]));
            browser::style::StyledNode& node = *nodes.back();
            node.style.Mutable().fontSize = 10;
            node.style.Mutable().appearance = 1;
            if (setUp)
                setUp(node.style.Mutable());
            return node;
        }

        // A control box with the content rectangle and equal padding and border on every side.
        browser::layout::LayoutBox& Box(const char* id, browser::layout::LayoutRect content, float padding = 0,
                                        float border = 0,
                                        const std::function<void(browser::style::ComputedStyle&)>& setUp = {})
        {
            browser::style::StyledNode& node = Node(id, setUp);
            boxes.push_back(core::MakePtr<browser::layout::LayoutBox>(browser::layout::BoxKind::AtomicInline,
                                                                      node.style.Get(), false));
            browser::layout::LayoutBox& box = *boxes.back();
            box.styledNode = &node;
            box.content = content;
            box.padding = {padding, padding, padding, padding};
            box.border = {border, border, border, border};
            box.isReplaced = 1;
            view.IntrinsicSize(node, box.replaced);
            return box;
        }

        browser::forms::ControlPaintTarget Target(browser::paint::DisplayList& list)
        {
            return browser::forms::ControlPaintTarget{list, measurer};
        }
    };

    inline std::string Text(core::StringView text) { return core::test::Std(text); }
}
