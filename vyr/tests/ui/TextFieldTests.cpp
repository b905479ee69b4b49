// The text field: editing with the keyboard (caret, selection, Backspace and
// Delete, the filter, commits), the pointer (clicks, Shift-clicks, drags
// under capture), the system clipboard, the password mask, single-line
// scrolling and the multi-line layout with line moves, wrapping and line
// scrolling; and what it draws.

#include "vyr/tests/support/UiTestSupport.h"

#include "core/Windows.h"
#include "core/tests/ClipboardHold.h"
#include "vyr/graphics/Typeface.h"
#include "vyr/ui/TextField.h"

#include <cmath>

using namespace core::literals;

namespace vyr::ui::test
{
    namespace text_field_tests
    {
    namespace
    {
        namespace Key = input::Key;

        // Puts text on the system clipboard (a window must own it).
        void SetClipboardText(const std::wstring& text)
        {
            HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
            ASSERT_NE(owner, nullptr);
            ASSERT_TRUE(OpenClipboard(owner));
            EmptyClipboard();
            HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
            auto* data = static_cast<wchar_t*>(GlobalLock(memory));
            std::copy(text.c_str(), text.c_str() + text.size() + 1, data);
            GlobalUnlock(memory);
            EXPECT_NE(SetClipboardData(CF_UNICODETEXT, memory), nullptr);
            CloseClipboard();
            DestroyWindow(owner);
        }

        struct Field : ::testing::Test
        {
            // Before the canvas, which outlives the field's callbacks' use of them.
            std::vector<uint32_t> edits;
            std::vector<std::string> changes;
            Theme theme = [] {
                Theme t;
                t.typeface = &OpenSans();
                return t;
            }();
            Canvas canvas{nullptr, nullptr, &theme};
            Driver driver{canvas};
            TextField* field = nullptr;

            Field()
            {
                canvas.SetSize({400, 300});
                field = canvas.Add(core::MakePtr<TextField>());
                field->SetPosition({10, 10});
                field->SetSize({200, 24});
                field->onEdit = [this](uint32_t c) { edits.push_back(c); };
                field->onChange = [this](core::StringView text) { changes.push_back(S(text)); };
            }

            std::string Text() const { return S(field->GetText().View()); }
            void Focus() { driver.Click(15, 15); }
            void Hit(input::KeyCode key, std::initializer_list<input::KeyCode> modifiers = {})
            {
                for (input::KeyCode m : modifiers)
                    driver.source.held.insert(m);
                driver.Press(key);
                for (input::KeyCode m : modifiers)
                    driver.source.held.erase(m);
            }
            // The x of the boundary before the index, in canvas pixels.
            float XOf(uint64_t index)
            {
                const core::String display = field->DisplayText();
                return 10 + std::round(2 - field->GetScrollX()) + field->MeasurePrefix(display.View(), index);
            }
        };

        TEST_F(Field, TypingBackspaceAndDelete)
        {
            Focus();
            driver.Type("hello");
            EXPECT_EQ(Text(), "hello");
            EXPECT_EQ(field->GetCaret(), 5u);
            EXPECT_EQ(edits, (std::vector<uint32_t>{'h', 'e', 'l', 'l', 'o'}));
            edits.clear();

            Hit(Key::Home);
            canvas.OnCharacter(&driver.source, 8);
            EXPECT_EQ(Text(), "hello"); // nothing before the caret
            EXPECT_TRUE(edits.empty());
            Hit(Key::Delete);
            EXPECT_EQ(Text(), "ello");
            EXPECT_EQ(edits, (std::vector<uint32_t>{127}));
            Hit(Key::End);
            Hit(Key::Delete);
            EXPECT_EQ(Text(), "ello"); // nothing after the caret
            canvas.OnCharacter(&driver.source, 8);
            EXPECT_EQ(Text(), "ell");
            EXPECT_EQ(edits, (std::vector<uint32_t>{127, 8}));

            // Backspace with a selection deletes it and reports 8.
            edits.clear();
            Hit(Key::LeftArrow, {Key::Shift});
            Hit(Key::LeftArrow, {Key::Shift});
            EXPECT_EQ(field->GetSelectionAnchor(), 3u);
            EXPECT_EQ(field->GetCaret(), 1u);
            canvas.OnCharacter(&driver.source, 8);
            EXPECT_EQ(Text(), "e");
            EXPECT_EQ(edits, (std::vector<uint32_t>{8}));
            EXPECT_FALSE(field->HasSelection());
        }

        TEST_F(Field, CaretMovesAndSelections)
        {
            Focus();
            driver.Type("abcdef");
            const struct
            {
                input::KeyCode key;
                bool shift;
                bool ctrl;
                uint64_t anchor, caret;
            } steps[] = {
                {Key::LeftArrow, false, false, 5, 5},  {Key::LeftArrow, true, false, 5, 4},
                {Key::LeftArrow, true, false, 5, 3},   {Key::RightArrow, false, false, 5, 5}, // collapses to the end
                {Key::Home, true, false, 5, 0},        {Key::LeftArrow, false, false, 0, 0},   // to the start, no further
                {Key::LeftArrow, false, false, 0, 0},  {Key::End, false, false, 6, 6},
                {Key::RightArrow, false, false, 6, 6}, {Key::LeftArrow, false, true, 0, 0},   // Ctrl moves by word
                {'A', false, true, 0, 6},              {'A', true, true, 0, 6},               // Ctrl+Shift+A is nothing
            };
            for (const auto& step : steps)
            {
                std::initializer_list<input::KeyCode> none{}, shift{Key::Shift}, ctrl{Key::Ctrl};
                Hit(step.key, step.shift && step.ctrl ? std::initializer_list<input::KeyCode>{Key::Shift, Key::Ctrl}
                              : step.shift         ? shift
                              : step.ctrl          ? ctrl
                                                   : none);
                EXPECT_EQ(field->GetSelectionAnchor(), step.anchor) << "key " << step.key;
                EXPECT_EQ(field->GetCaret(), step.caret) << "key " << step.key;
            }
            // Typing replaces the selection.
            driver.Type("X");
            EXPECT_EQ(Text(), "X");
        }

        // Control with the arrows, Delete and Backspace (which types the delete character) moves
        // and deletes by word, as the page's fields do; a password's words are its ends. They moved
        // and deleted one code point, and Control+Backspace typed the delete character into the text.
        TEST_F(Field, ControlMovesAndDeletesByWord)
        {
            Focus();
            field->SetText(core::StringView("go to \xC3\xA9t\xC3\xA9.page  now"));
            // Code point indices: "go" 0-2, "to" 3-5, "été" 6-9, "." 9, "page" 10-14, "now" 16-19.
            const struct
            {
                const char* what;
                input::KeyCode key;
                bool shift;
                uint64_t anchor, caret;
            } moves[] = {
                {"back over a word", Key::LeftArrow, false, 16, 16},
                {"over spaces to the word before", Key::LeftArrow, false, 10, 10},
                {"over punctuation", Key::LeftArrow, false, 6, 6},
                {"a non-ASCII word is one word", Key::LeftArrow, false, 3, 3},
                {"to the start", Key::LeftArrow, false, 0, 0},
                {"no further", Key::LeftArrow, false, 0, 0},
                {"forward to the word's end", Key::RightArrow, false, 2, 2},
                {"with Shift the anchor stays", Key::RightArrow, true, 2, 5},
                {"again", Key::RightArrow, true, 2, 9},
                {"without Shift from the caret", Key::RightArrow, false, 14, 14},
                {"to the end", Key::RightArrow, false, 19, 19},
                {"no further at the end", Key::RightArrow, false, 19, 19},
            };
            Hit(Key::End);
            for (const auto& step : moves)
            {
                SCOPED_TRACE(step.what);
                Hit(step.key, step.shift ? std::initializer_list<input::KeyCode>{Key::Ctrl, Key::Shift}
                                         : std::initializer_list<input::KeyCode>{Key::Ctrl});
                EXPECT_EQ(step.anchor, field->GetSelectionAnchor());
                EXPECT_EQ(step.caret, field->GetCaret());
            }
            // Deleting: Control+Backspace takes the word before the caret, Control+Delete the one
            // after; each is one edit of its key's code.
            edits.clear();
            driver.source.held.insert(Key::Ctrl);
            canvas.OnCharacter(&driver.source, TextField::DeleteWordBackwardCharacter);
            driver.source.held.erase(Key::Ctrl);
            EXPECT_EQ("go to \xC3\xA9t\xC3\xA9.page  ", Text());
            EXPECT_EQ(16u, field->GetCaret());
            field->SetCaret(6, true);
            Hit(Key::Delete, {Key::Ctrl});
            EXPECT_EQ("go to .page  ", Text());
            EXPECT_EQ(6u, field->GetCaret());
            canvas.OnCharacter(&driver.source, TextField::DeleteWordBackwardCharacter);
            EXPECT_EQ("go .page  ", Text());
            EXPECT_EQ(3u, field->GetCaret());
            EXPECT_EQ(edits, (std::vector<uint32_t>{8, 127, 8}));
            // At the start nothing goes; a selection goes whole.
            field->SetCaret(0, true);
            canvas.OnCharacter(&driver.source, TextField::DeleteWordBackwardCharacter);
            EXPECT_EQ("go .page  ", Text());
            field->SetCaret(4, true);
            field->SetCaret(6, false);
            canvas.OnCharacter(&driver.source, TextField::DeleteWordBackwardCharacter);
            EXPECT_EQ("go .ge  ", Text());

            // A password field shows no words.
            field->password = true;
            Hit(Key::End);
            Hit(Key::LeftArrow, {Key::Ctrl});
            EXPECT_EQ(0u, field->GetCaret());
            Hit(Key::RightArrow, {Key::Ctrl});
            EXPECT_EQ(8u, field->GetCaret());
        }

        TEST_F(Field, FilterSeesTheTextWithoutTheSelection)
        {
            std::vector<std::string> seen;
            field->inputFilter = [&](core::StringView text, uint32_t c, uint64_t at) -> core::Optional<uint32_t> {
                seen.push_back(S(text) + "|" + std::to_string(c) + "@" + std::to_string(at));
                if (c == '!')
                    return {};
                if (c >= 'a' && c <= 'z')
                    return c - 32;
                return c;
            };
            Focus();
            driver.Type("ab!");
            EXPECT_EQ(Text(), "AB");
            field->SetSelection(0, 1);
            driver.Type("c");
            EXPECT_EQ(Text(), "CB");
            EXPECT_EQ(seen.back(), "B|99@0");
            // Backspace passes the filter by.
            canvas.OnCharacter(&driver.source, 8);
            EXPECT_EQ(seen.size(), 4u);
        }

        TEST_F(Field, LineBreaksAndCommits)
        {
            Focus();
            field->SetText("start"_sv);
            driver.Type("\r\n");
            EXPECT_EQ(Text(), "start"); // a carriage return inserts nothing, a line feed neither when single-line
            Hit(Key::Enter);
            EXPECT_TRUE(changes.empty()); // unchanged since SetText
            driver.Type("ed");
            Hit(Key::Enter);
            EXPECT_EQ(changes, (std::vector<std::string>{"started"}));
            Hit(Key::Enter);
            EXPECT_EQ(changes.size(), 1u);

            field->commitTransform = [](core::StringView text) {
                return core::String(text).ReplaceAll("e"_sv, "E"_sv);
            };
            driver.Type(" here");
            Hit(Key::Home);
            Hit(Key::Enter);
            EXPECT_EQ(Text(), "startEd hErE");
            EXPECT_EQ(field->GetCaret(), 12u); // the transform put the caret at the end
            EXPECT_EQ(changes.back(), "startEd hErE");

            // Losing the focus commits too.
            driver.Type("!");
            driver.Click(390, 290);
            EXPECT_EQ(canvas.GetFocus(), nullptr);
            EXPECT_EQ(changes.back(), "startEd hErE!");
        }

        TEST_F(Field, ClickShiftClickAndDragSelect)
        {
            field->SetText("The quick brown fox"_sv);
            Focus();
            const float y = 20;
            driver.Click(XOf(4) + 1, y);
            EXPECT_EQ(field->GetCaret(), 4u);
            EXPECT_FALSE(field->HasSelection());
            // Shift-click extends from the anchor.
            driver.source.held.insert(Key::Shift);
            driver.Click(XOf(9) + 1, y);
            driver.source.held.erase(Key::Shift);
            EXPECT_EQ(field->GetSelectionAnchor(), 4u);
            EXPECT_EQ(field->GetCaret(), 9u);

            // A drag holds the pointer: outside the field it keeps selecting.
            driver.Move(XOf(10) + 1, y);
            driver.Down(Key::LeftMouseButton);
            EXPECT_TRUE(field->IsDragging());
            EXPECT_EQ(canvas.GetCaptureHandler(), static_cast<IInputCaptureHandler*>(field));
            driver.Move(XOf(13) + 1, y);
            EXPECT_EQ(field->GetSelectionAnchor(), 10u);
            EXPECT_EQ(field->GetCaret(), 13u);
            driver.Move(XOf(1), 200);
            EXPECT_EQ(field->GetCaret(), 1u);
            driver.Move(390, 200);
            EXPECT_EQ(field->GetCaret(), 19u);
            driver.Up(Key::LeftMouseButton);
            EXPECT_FALSE(field->IsDragging());
            EXPECT_EQ(canvas.GetCaptureHandler(), nullptr);
            EXPECT_EQ(field->GetSelectionAnchor(), 10u);
            EXPECT_EQ(field->GetCaret(), 19u);
            EXPECT_EQ(canvas.GetFocus(), field);
        }

        TEST_F(Field, NearestBoundaryWinsTiesGoLeft)
        {
            field->SetText("WWWW"_sv);
            const core::StringView text = field->GetText().View();
            const float w1 = field->MeasurePrefix(text, 1);
            const float w2 = field->MeasurePrefix(text, 2);
            EXPECT_EQ(field->IndexAtX(text, -5), 0u);
            EXPECT_EQ(field->IndexAtX(text, w1 + (w2 - w1) * 0.4f), 1u);
            EXPECT_EQ(field->IndexAtX(text, w1 + (w2 - w1) * 0.6f), 2u);
            EXPECT_EQ(field->IndexAtX(text, w1 + (w2 - w1) * 0.5f), 1u);
            EXPECT_EQ(field->IndexAtX(text, 1000), 4u);
            EXPECT_EQ(field->IndexAtX(""_sv, 10), 0u);
        }

        TEST_F(Field, ClipboardPaste)
        {
            core::test::ClipboardHold hold;
            ASSERT_TRUE(hold.Held());
            SetClipboardText(L"h\u00E9llo\r\nworld");
            Focus();
            field->SetText("[]"_sv);
            field->SetCaret(1, true);
            Hit('V', {Key::Ctrl});
            EXPECT_EQ(Text(), "[h\xC3\xA9lloworld]");
            EXPECT_EQ(field->GetCaret(), 11u);
            EXPECT_EQ(edits, (std::vector<uint32_t>{'h', 0xE9, 'l', 'l', 'o', 'w', 'o', 'r', 'l', 'd'}));

            // Multi-line keeps the line feed; a paste replaces the selection.
            field->multiLine = true;
            field->SelectAll();
            Hit('V', {Key::Ctrl});
            EXPECT_EQ(Text(), "h\xC3\xA9llo\nworld");

            // Only Ctrl alone pastes.
            Hit('V', {Key::Ctrl, Key::Shift});
            EXPECT_EQ(Text(), "h\xC3\xA9llo\nworld");

            // Through a filter, every character is asked for.
            int asked = 0;
            field->inputFilter = [&](core::StringView, uint32_t c, uint64_t) -> core::Optional<uint32_t> {
                ++asked;
                return c == 'o' ? core::Optional<uint32_t>() : core::Optional<uint32_t>(c);
            };
            field->SetText(""_sv);
            Hit('V', {Key::Ctrl});
            EXPECT_EQ(Text(), "h\xC3\xA9ll\nwrld");
            EXPECT_EQ(asked, 12);

            SetClipboardText(L"");
            field->SelectAll();
            Hit('V', {Key::Ctrl});
            EXPECT_EQ(Text(), "h\xC3\xA9ll\nwrld"); // nothing pasted, the selection stays
            EXPECT_TRUE(field->HasSelection());
        }

        TEST_F(Field, PasswordMaskIsMeasuredAndHitTestedNotStored)
        {
            field->password = true;
            field->maskCharacter = 'W';
            field->SetText("iiii"_sv);
            EXPECT_EQ(S(field->DisplayText().View()), "WWWW");
            EXPECT_EQ(Text(), "iiii");
            Focus();
            // A click a little past the second mask letter is at index 2,
            // far past where the second 'i' would end.
            core::String mask("WWWW");
            const float x = 10 + 2 + field->MeasurePrefix(mask.View(), 2) + 1;
            driver.Click(x, 20);
            EXPECT_EQ(field->GetCaret(), 2u);
        }

        TEST_F(Field, LongTextScrollsToKeepTheCaretInside)
        {
            Focus();
            field->SetText("0123456789 0123456789 0123456789 0123456789 0123456789"_sv);
            // SetText puts the caret at the end: the text's end is at the right edge.
            const float visible = (200 - 4);
            const core::String display = field->DisplayText();
            const float whole = field->MeasurePrefix(display.View(), 54);
            ASSERT_GT(whole, visible);
            EXPECT_FLOAT_EQ(field->GetScrollX(), whole - visible);
            Hit(Key::Home);
            EXPECT_EQ(field->GetScrollX(), 0);
            // Moving right past the edge scrolls just enough.
            for (int i = 0; i < 40; ++i)
                Hit(Key::RightArrow);
            const float caretX = field->MeasurePrefix(display.View(), 40);
            EXPECT_FLOAT_EQ(field->GetScrollX(), std::max(0.0f, caretX - visible));
            // Never past the end, even for a field wider than the text again.
            field->SetSize({2000, 24});
            Hit(Key::End);
            EXPECT_EQ(field->GetScrollX(), 0);
            // Unfocused fields do not scroll.
            field->SetSize({200, 24});
            Hit(Key::End);
            driver.Click(390, 290);
            EXPECT_EQ(field->GetScrollX(), 0);
        }

        TEST_F(Field, RepeatedKeys)
        {
            for (input::KeyCode key : {Key::LeftArrow, Key::UpArrow, Key::RightArrow, Key::DownArrow, Key::Delete,
                                       input::KeyCode('V')})
                EXPECT_TRUE(field->WantsKeyRepeat(key)) << key;
            EXPECT_FALSE(field->WantsKeyRepeat(Key::Enter));
            EXPECT_FALSE(field->WantsKeyRepeat(Key::Home));
            field->multiLine = true;
            EXPECT_TRUE(field->WantsKeyRepeat(Key::Enter));
        }

        // ---- Multi-line ----------------------------------------------------------------

        struct MultiLine : Field
        {
            MultiLine()
            {
                field->multiLine = true;
                field->SetSize({200, 100});
            }
        };

        TEST_F(MultiLine, EnterBreaksLinesAndArrowsMoveBetweenThem)
        {
            Focus();
            driver.Type("first line");
            Hit(Key::Enter);
            driver.Type("second");
            Hit(Key::Enter);
            driver.Type("third line here");
            EXPECT_EQ(Text(), "first line\nsecond\nthird line here");
            const core::String display = field->DisplayText();
            const core::Array<TextField::Line> lines = field->LayOutLines(display.View());
            ASSERT_EQ(lines.Count(), 3u);
            EXPECT_EQ(lines[1].startIndex, 11u);
            EXPECT_EQ(lines[1].endIndex, 17u);
            EXPECT_EQ(S(lines[2].Text()), "third line here");

            // Up keeps the x: from the end of "third line here" to the end of "second".
            Hit(Key::UpArrow);
            EXPECT_EQ(field->GetCaret(), 17u);
            Hit(Key::Home);
            EXPECT_EQ(field->GetCaret(), 11u);
            Hit(Key::End, {Key::Shift});
            EXPECT_EQ(field->GetSelectionAnchor(), 11u);
            EXPECT_EQ(field->GetCaret(), 17u);
            Hit(Key::UpArrow, {Key::Shift});
            EXPECT_EQ(field->GetSelectionAnchor(), 11u);
            EXPECT_LE(field->GetCaret(), 10u);
            // Up from the first line goes to the start, down from the last to the end.
            Hit(Key::UpArrow);
            EXPECT_EQ(field->GetCaret(), 0u);
            Hit(Key::DownArrow);
            Hit(Key::DownArrow);
            Hit(Key::DownArrow);
            EXPECT_EQ(field->GetCaret(), Text().size());
            // Ctrl+Home and Ctrl+End go to the text's ends.
            Hit(Key::Home, {Key::Ctrl});
            EXPECT_EQ(field->GetCaret(), 0u);
            Hit(Key::End, {Key::Ctrl});
            EXPECT_EQ(field->GetCaret(), Text().size());
            // Enter repeats here.
            EXPECT_TRUE(field->WantsKeyRepeat(Key::Enter));
        }

        TEST_F(MultiLine, WrappedWordsMoveAsLines)
        {
            field->wrap = true;
            field->SetSize({80, 200});
            Focus();
            driver.Type("alpha beta gamma delta epsilon");
            const core::String display = field->DisplayText();
            const core::Array<TextField::Line> lines = field->LayOutLines(display.View());
            ASSERT_GE(lines.Count(), 3u);
            // Lines break between words; their indices count the spaces between them.
            for (uint64_t i = 1; i < lines.Count(); ++i)
            {
                EXPECT_GE(lines[i].startIndex, lines[i - 1].endIndex);
                EXPECT_NE(S(lines[i].Text()).substr(0, 1), " ");
            }
            Hit(Key::Home, {Key::Ctrl});
            Hit(Key::DownArrow);
            EXPECT_GE(field->GetCaret(), lines[1].startIndex);
            EXPECT_LE(field->GetCaret(), lines[1].endIndex);
            Hit(Key::End);
            EXPECT_EQ(field->GetCaret(), lines[1].endIndex);
            Hit(Key::Home);
            EXPECT_EQ(field->GetCaret(), lines[1].startIndex);
        }

        TEST_F(MultiLine, FirstLineFollowsTheCaretAndClicksFindLines)
        {
            Focus();
            const float lineHeight = field->LineHeight();
            ASSERT_GT(lineHeight, 0);
            const uint64_t visible = field->VisibleLineCount();
            EXPECT_EQ(visible, uint64_t(std::floor((100 - 4) / lineHeight)));
            for (int i = 0; i < 10; ++i)
            {
                driver.Type("line");
                if (i < 9)
                    Hit(Key::Enter);
            }
            // The caret is on the last line: the view ends there.
            EXPECT_EQ(field->GetFirstLine(), 10 - visible);
            Hit(Key::Home, {Key::Ctrl});
            EXPECT_EQ(field->GetFirstLine(), 0u);
            // A click on the second visible row finds that line.
            driver.Click(20, 10 + 2 + lineHeight * 1.5f);
            EXPECT_EQ(field->GetCaret() / 5, 1u);
            // Above the text area it is the line before the first shown.
            Hit(Key::End, {Key::Ctrl});
            const uint64_t first = field->GetFirstLine();
            ASSERT_GT(first, 0u);
            driver.Move(20, 15);
            driver.Down(Key::LeftMouseButton);
            driver.Move(20, 5);
            EXPECT_EQ(field->GetCaret() / 5, first - 1);
            driver.Up(Key::LeftMouseButton);
        }

        // ---- Drawing -----------------------------------------------------------------------

        TEST(FieldDrawing, FocusedFieldWithSelectionMatchesItsReference)
        {
            Theme theme = FullTheme();
            Canvas canvas(&Device(), nullptr, &theme);
            Driver driver(canvas);
            canvas.SetBackgroundColour(Colour{1, 1, 1, 1});
            TextField* field = canvas.Add(core::MakePtr<TextField>());
            field->SetPosition({4, 4});
            field->SetSize({150, 22});
            field->SetText("Selected text"_sv);
            driver.Click(10, 10);
            field->SetSelection(0, 8);
            // A caret phase where it is fully shown: the frame's step brings it to pi / 2.
            const Pixels pixels = RenderCanvas(canvas, 160, 30, 0);
            // The focused border.
            EXPECT_TRUE(Near(pixels.Rgba(4, 15), {128, 191, 255, 255}, 2));
            // The selection band is the theme's highlight colour where there is no ink.
            const float end = 4 + 2 + field->MeasurePrefix(field->GetText().View(), 8);
            bool foundBand = false;
            for (unsigned y = 8; y < 24 && !foundBand; ++y)
                foundBand = Near(pixels.Rgba(unsigned(end) - 2, y), {0, 135, 255}, 1);
            EXPECT_TRUE(foundBand);
            EXPECT_TRUE(MatchesReference(pixels, "text-field-selection.png", 24, 12));

            // Unfocused: the grey border and no selection band.
            driver.Click(158, 28);
            const Pixels unfocused = RenderCanvas(canvas, 160, 30, 0);
            EXPECT_TRUE(Near(unfocused.Rgba(4, 15), {191, 191, 191, 255}, 2));
            bool band = false;
            for (unsigned y = 0; y < 30; ++y)
                for (unsigned x = 0; x < 160; ++x)
                    band = band || Near(unfocused.Rgba(x, y), {0, 135, 255}, 1);
            EXPECT_FALSE(band);
        }

        TEST(FieldDrawing, MultiLineFieldMatchesItsReference)
        {
            Theme theme = FullTheme();
            Canvas canvas(&Device(), nullptr, &theme);
            Driver driver(canvas);
            canvas.SetBackgroundColour(Colour{1, 1, 1, 1});
            TextField* field = canvas.Add(core::MakePtr<TextField>());
            field->multiLine = true;
            field->backgroundColour = Colour{1, 1, 0.8f, 1};
            field->SetPosition({2, 2});
            field->SetSize({120, 60});
            driver.Click(10, 10);
            field->SetText("One\nTwo lines\nThree"_sv);
            driver.Click(10, 10);
            field->SetSelection(2, 8);
            const Pixels pixels = RenderCanvas(canvas, 124, 64, 0);
            EXPECT_TRUE(Near(pixels.Rgba(100, 55), {255, 255, 204}, 1));
            EXPECT_TRUE(MatchesReference(pixels, "text-field-multiline.png", 24, 12));
        }
    }
    }
}
