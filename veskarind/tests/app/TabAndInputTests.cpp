// The tab's title and the error panel's wording, and the tables through which
// the browser window speaks to pages about keys and cursors.

#include "core/tests/TestSupport.h"
#include "veskarind/ErrorPage.h"
#include "veskarind/InputTables.h"
#include "veskarind/Tab.h"

#include <gtest/gtest.h>

namespace veskarind::test
{
    namespace tab_and_input_tests
    {
    using core::test::Std;

    // A host is returned without user name, password or port, and with the letter case as typed.
    // An address that has no host gives the empty string, which callers can test for.
    TEST(TabTest, TheHostOfAnAddressIsWhatTheUserReads)
    {
        struct Case
        {
            const char* address;
            const char* host;
        };
        const Case cases[] = {
            {"https://user:pw@example.com:8080/a?b#c", "example.com"},
            {"  http://a@b@example.org/ \r\n", "example.org"},
            {"http://[::1]:80/x", "[::1]"},
            {"HTTP://Example.COM", "Example.COM"},
            {"file:///C:/page.html", ""},
            {"about:blank#top", ""},
            {"not an address", ""},
            {"1http://example.com", ""},
        };
        // Std makes a std::string of the view, so EXPECT_EQ compares the characters and not two
        // pointers.
        for (const Case& c : cases)
            EXPECT_EQ(c.host, Std(HostOfAddress(c.address).View())) << c.address;
    }

    TEST(TabTest, TheTitleFollowsAFailedLoadOrSaysNewTab)
    {
        // No page is ever loaded into this tab, so its title can come only from the load error or
        // the default.
        Tab tab;
        EXPECT_EQ("New Tab", Std(tab.title.View()));
        EXPECT_FALSE(tab.active);
        EXPECT_FLOAT_EQ(1.0f, tab.zoom);

        LoadError error;
        error.url = "https://user@example.com:8080/a#frag";
        tab.loadError = error;
        tab.UpdateTitle();
        EXPECT_EQ("example.com", Std(tab.title.View()));

        // Without a host the address up to its fragment.
        tab.loadError->url = "about:nothing#here";
        // The title is stored, not worked out when read, so UpdateTitle has to run after each
        // change to loadError.
        tab.UpdateTitle();
        EXPECT_EQ("about:nothing", Std(tab.title.View()));

        // Clearing the error must bring the default back; the title of the failed address may not
        // linger.
        tab.loadError.Reset();
        tab.UpdateTitle();
        EXPECT_EQ("New Tab", Std(tab.title.View()));

        // Tabs are numbered from one counter.
        Tab next;
        // Only the order is checked, because the counter's value depends on how many tabs were
        // made before.
        EXPECT_GT(next.number, tab.number);
    }

    TEST(ErrorPageTest, EachKindHasItsHeadingAndSentence)
    {
        struct Case
        {
            uint8_t kind;
            const char* heading;
            const char* explanation;
        };
        // Kinds 2 and 10 share a heading and differ only in the explanation. Kind 0 gets the same
        // general text as kind 6.
        const Case cases[] = {
            {1, "This site can't be found",
             "Veskarind could not find the server of example.com. Check the address for typing mistakes."},
            {2, "This site can't be reached",
             "example.com did not answer. It may be down for now, or the connection may have been lost."},
            {3, "This page isn't working", "example.com answered with an error, and nothing to show for it."},
            {4, "This address can't be opened", "It is not an address Veskarind can load."},
            {5, "This file can't be opened",
             "Veskarind could not open https://example.com:443/x. It may have been moved or deleted, or it cannot be "
             "read."},
            {6, "Something went wrong", "Veskarind could not load this page."},
            {10, "This site can't be reached",
             "example.com refused the connection: nothing is listening at that address, or a firewall turned the "
             "connection away."},
            {11, "This page came from a form",
             "It was the answer to a form you sent. Send the form again to see it: the site may repeat what the form "
             "did, such as an order or a payment."},
            {0, "Something went wrong", "Veskarind could not load this page."},
        };
        for (const Case& c : cases)
        {
            LoadError error;
            error.status = c.kind;
            error.url = "https://u:p@example.com:443/x#y";
            const ErrorPageText text = DescribeLoadError(error);
            // A uint8_t would be streamed as a character, so the cast makes a failure print the
            // kind as a number.
            EXPECT_EQ(c.heading, Std(text.heading.View())) << int(c.kind);
            EXPECT_EQ(c.explanation, Std(text.explanation.View())) << int(c.kind);
        }

        // A local file or folder is named by its path, as Windows writes it.
        const Case local[] = {
            {5, "This file can't be opened",
             "Veskarind could not open C:\\a b\\missing.html. It may have been moved or deleted, or it cannot be "
             "read."},
            {9, "This is a folder",
             "C:\\a b\\www\\ is a folder, and Veskarind shows only files. Open one of the files in it instead."},
        };
        for (const Case& c : local)
        {
            LoadError error;
            error.status = c.kind;
            error.url = c.kind == 5 ? "file:///C:/a%20b/missing.html#x" : "file:///C:/a%20b/www/";
            const ErrorPageText text = DescribeLoadError(error);
            EXPECT_EQ(c.heading, Std(text.heading.View())) << int(c.kind);
            EXPECT_EQ(c.explanation, Std(text.explanation.View())) << int(c.kind);
        }

        // An address without an authority is named up to its fragment.
        LoadError error;
        // This is the sentence of kind 2 above, with the address standing where the host would be.
        error.status = 2;
        error.url = "veskarind:nowhere#part";
        EXPECT_EQ("veskarind:nowhere did not answer. It may be down for now, or the connection may have been lost.",
                  Std(DescribeLoadError(error).explanation.View()));
    }

    TEST(InputTablesTest, KeyEventsCarryTheirKeyAndCodeValues)
    {
        struct Case
        {
            uint16_t code;
            bool shift;
            const char* key;
            const char* codeValue;
        };
        // Shift changes the key of a letter but not of a digit: 'Z' with Shift gives "Z", '7' with
        // Shift still gives "7". The code value names the key's place, so 16 has the key "Shift"
        // but the code "ShiftLeft". A code without an entry gives two empty strings, even one too
        // large for a byte such as 0x1000.
        const Case cases[] = {
            {'A', false, "a", "KeyA"},       {'Z', true, "Z", "KeyZ"},         {'0', false, "0", "Digit0"},
            {'7', true, "7", "Digit7"},      {8, false, "Backspace", "Backspace"}, {13, false, "Enter", "Enter"},
            {16, false, "Shift", "ShiftLeft"}, {165, false, "AltGraph", "AltRight"}, {32, false, " ", "Space"},
            {40, false, "ArrowDown", "ArrowDown"}, {46, false, "Delete", "Delete"}, {112, false, "F1", "F1"},
            {121, false, "F10", "F10"},      {123, false, "F12", "F12"},       {173, false, "", ""},
            {0x1000, false, "", ""},
        };
        for (const Case& c : cases)
        {
            const KeyEvent event = MakeKeyEvent(c.code, c.shift);
            EXPECT_EQ(c.key, Std(event.key.View())) << c.code;
            EXPECT_EQ(c.codeValue, Std(event.code.View())) << c.code;
            EXPECT_EQ(c.shift, event.shift);
            EXPECT_FALSE(event.meta);
        }
    }

    TEST(InputTablesTest, CursorKeywordsMapExactly)
    {
        struct Case
        {
            const char* keyword;
            uint8_t kind;
        };
        // Several keywords share one kind, and 0 stands for whatever has no entry. Matching
        // neither folds case nor trims, so "Pointer" and "text " fall to 0 just as "auto" and the
        // empty string do.
        const Case cases[] = {
            {"text", 1},      {"vertical-text", 1}, {"pointer", 2},   {"col-resize", 3}, {"w-resize", 3},
            {"row-resize", 4}, {"s-resize", 4},     {"all-scroll", 5}, {"move", 5},       {"Pointer", 0},
            {"auto", 0},      {"", 0},              {"text ", 0},
        };
        for (const Case& c : cases)
            EXPECT_EQ(c.kind, CursorKindOfKeyword(c.keyword)) << c.keyword;
    }
    }
}
