#pragma once

// Styled trees of two resolvers compared node by node and style by style, for the tests that
// check incremental restyles against full ones, and an element's record found in a tree.

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/style/StyledNode.h"
#include "core/Format.h"
#include "core/Random.h"

#include <cstdint>

#include <string>
#include <utility>
#include <vector>

namespace style_test
{
    // The element record of a DOM node in a styled tree, or null.
    inline const browser::style::StyledNode* RecordOf(const browser::style::StyledNode* root, const browser::dom::Node* node)
    {
        std::vector<const browser::style::StyledNode*> pending{root};
        while (!pending.empty())
        {
            const browser::style::StyledNode* record = pending.back();
            pending.pop_back();
            if (record->kind == 0 && record->node == node)
                return record;
            for (const core::Ptr<browser::style::StyledNode>& child : record->children)
                pending.push_back(child.Get());
        }
        return nullptr;
    }

    // Styles of two resolvers hold distinct custom-property nodes: those compare by meaning.
    inline bool SameComputedValues(const browser::style::ComputedStyle& a, const browser::style::ComputedStyle& b)
    {
        if (!a.customProperties.EquivalentTo(b.customProperties))
            return false;
        browser::style::ComputedStyle x(a);
        browser::style::ComputedStyle y(b);
        x.customProperties = browser::style::CustomProperties();
        y.customProperties = browser::style::CustomProperties();
        return x == y;
    }

    // Node by node and style by style, pseudo-element records included; the first difference as
    // text, or empty.
    inline std::string CompareTrees(const browser::style::StyledNode* a, const browser::style::StyledNode* b)
    {
        std::vector<std::pair<const browser::style::StyledNode*, const browser::style::StyledNode*>> pending{{a, b}};
        while (!pending.empty())
        {
            auto [x, y] = pending.back();
            pending.pop_back();
            if (x->node != y->node || x->kind != y->kind)
                return "different nodes";
            if (!SameComputedValues(x->style, y->style))
            {
                std::string name(x->node->NodeName().Begin(), x->node->NodeName().End());
                if (browser::dom::IsElement(x->node))
                {
                    const core::StringView id = static_cast<const browser::dom::Element*>(x->node)->Id();
                    name += "#" + std::string(id.Begin(), id.End());
                }
                return "different style of " + name;
            }
            if (x->children.Count() != y->children.Count())
                return std::string("different child counts under ") +
                       std::string(x->node->NodeName().Begin(), x->node->NodeName().End());
            for (uint64_t i = 0; i < x->children.Count(); ++i)
                pending.push_back({x->children[i].Get(), y->children[i].Get()});
            // The pseudo-element records and the first letter's split, held apart from the record.
            const browser::style::StyledNodeRare& p = x->Rare();
            const browser::style::StyledNodeRare& q = y->Rare();
            const std::string under = x->node != nullptr ? std::string(x->node->NodeName().Begin(), x->node->NodeName().End()) : "";
            if (x->firstLineDeclaresColour != y->firstLineDeclaresColour || x->selectionColour != y->selectionColour)
                return "different pseudo-element colour flags under " + under;
            const auto mySingles = p.Singles();
            const auto theirSingles = q.Singles();
            for (size_t k = 0; k < mySingles.size(); ++k)
            {
                const core::Ptr<browser::style::StyledNode>* mine = mySingles[k];
                const core::Ptr<browser::style::StyledNode>* theirs = theirSingles[k];
                if (static_cast<bool>(*mine) != static_cast<bool>(*theirs))
                    return "a pseudo-element record present on one side only under " + under;
                if (*mine)
                    pending.push_back({mine->Get(), theirs->Get()});
            }
            if (p.firstLetterRecords.Count() != q.firstLetterRecords.Count() ||
                p.firstLetterStart != q.firstLetterStart || p.firstLetterLength != q.firstLetterLength)
                return "a different first-letter split under " + under;
            for (uint64_t i = 0; i < p.firstLetterRecords.Count(); ++i)
                pending.push_back({p.firstLetterRecords[i].Get(), q.firstLetterRecords[i].Get()});
        }
        return "";
    }

    // The generated text and images of two trees of the same shape; the first difference, or empty.
    inline std::string CompareGeneratedContent(const browser::style::StyledNode* a, const browser::style::StyledNode* b)
    {
        const auto text = [](const core::String& value) { return std::string(value.View().Begin(), value.View().End()); };
        std::vector<std::pair<const browser::style::StyledNode*, const browser::style::StyledNode*>> pending{{a, b}};
        while (!pending.empty())
        {
            auto [x, y] = pending.back();
            pending.pop_back();
            if (!(x->Rare().generatedText == y->Rare().generatedText) || !(x->Rare().imageURL == y->Rare().imageURL))
                return "generated text \"" + text(x->Rare().generatedText) + "\" where a full restyle makes \"" +
                       text(y->Rare().generatedText) + "\"";
            for (uint64_t i = 0; i < x->children.Count() && i < y->children.Count(); ++i)
                pending.push_back({x->children[i].Get(), y->children[i].Get()});
        }
        return "";
    }

    // The seeded mutation tests' numbers: a fixed seed, so that a failure repeats.
    struct SeededSequence
    {
        explicit SeededSequence(uint64_t seed) noexcept : s0(seed) {}
        uint64_t s0;
        uint64_t s1 = 0x9e3779b97f4a7c15u;
        uint64_t Next() noexcept { return core::detail::Xoroshiro128PlusNext(s0, s1) >> 11; }
    };

    // For the seeded mutation tests: the element of id "d<k>" for a random k below count, or null
    // when there is none or it lies inside element (a node is never moved into itself).
    inline browser::dom::Element* RandomNewParent(browser::dom::Document& document, browser::dom::Element* element,
                                                  SeededSequence& random, uint32_t count)
    {
        core::String target;
        core::Format(target, "d{0}", static_cast<uint32_t>(random.Next() % count));
        browser::dom::Element* newParent = document.GetElementById(target.View());
        for (browser::dom::Node* node = newParent; node != nullptr; node = node->parent)
            if (node == element)
                return nullptr;
        return newParent;
    }
}
