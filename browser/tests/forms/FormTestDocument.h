/*
 * Parses an HTML string into a document that the page holds, and makes a lookup by id that finds
 * nothing fail the running test.
 */
#pragma once

// A parsed page for form tests, with its elements found by id.

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace formtest
{
    struct Page
    {
        core::Ptr<browser::dom::Document> document;

        explicit Page(const std::string& html)
            : document(browser::HtmlTreeBuilder::ParseDocument(core::test::View(html), false))
        {
        }

        browser::dom::Element* operator[](const char* id) const
        {
            browser::dom::Element* element = document->GetElementById(id);
            // This records a failure without stopping the test, so null is still returned.
            EXPECT_NE(element, nullptr) << id;
            return element;
        }
    };

    inline std::string S(core::StringView text) { return core::test::Std(text); }
}
