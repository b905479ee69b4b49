// The address field: the address it falls back to and the typed text it
// keeps, Enter, the refused control characters, select-all on the click that
// focuses it, copy and cut through the system clipboard, and the grey hint.

#include "veskarind/tests/support/WidgetTestSupport.h"

#include "core/Windows.h"
#include "core/tests/ClipboardHold.h"
#include "veskarind/AddressField.h"
#include "vyr/ui/TextField.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace core::literals;

namespace veskarind::test
{
    namespace address_field_tests
    {
    namespace
    {
        namespace Key = vyr::input::Key;
        using vyr::ui::test::S;

        // A 400 by 100 canvas with the address field at x 10 to 310, y 10 to 34, and a plain text
        // field below it at y 60 to 84. The member order matters: the canvas takes the theme's
        // address and the driver takes the canvas, so each must be built after what it refers to.
        // The two widget pointers only borrow; the widgets themselves were handed to the canvas.
        struct AddressFieldTest : ::testing::Test
        {
            std::vector<std::string> entered;
            vyr::ui::Theme theme = FullTheme();
            vyr::ui::Canvas canvas{&Device(), nullptr, &theme};
            Driver driver{canvas};
            AddressField* field = nullptr;
            // Another focusable widget to move the focus to.
            vyr::ui::TextField* other = nullptr;

            AddressFieldTest()
            {
                canvas.SetSize({400, 100});
                field = canvas.Add(core::MakePtr<AddressField>());
                field->SetPosition({10, 10});
                field->SetSize({300, 24});
                other = canvas.Add(core::MakePtr<vyr::ui::TextField>());
                other->SetPosition({10, 60});
                other->SetSize({300, 24});
            }

            std::string Text() const { return S(field->GetText().View()); }
            bool Focused() const { return canvas.GetFocus() == field; }
            // Presses a key while the modifiers count as held, and lets go of them afterwards so
            // that they do not colour the next key of the same test.
            void Hit(vyr::input::KeyCode key, std::initializer_list<vyr::input::KeyCode> modifiers = {})
            {
                for (vyr::input::KeyCode m : modifiers)
                    driver.source.held.insert(m);
                driver.Press(key);
                for (vyr::input::KeyCode m : modifiers)
                    driver.source.held.erase(m);
            }
            // Both points lie on a field's middle line: 10 + 24 / 2 = 22 here and 60 + 24 / 2 = 72
            // for the other one.
            void ClickField() { driver.Click(100, 22); }
            void ClickOther() { driver.Click(100, 72); }
        };

        // Holds the clipboard against the other clipboard tests of this build
        // (the system clipboard is shared by the whole session).
        struct ClipboardFieldTest : AddressFieldTest
        {
            // Taken when the fixture is built and let go when it is destroyed, so it spans SetUp
            // and the whole test body.
            core::test::ClipboardHold hold;

            void SetUp() override
            {
                ASSERT_TRUE(hold.Held());
                // Only a probe: where the session gives no access to the clipboard the test is
                // skipped, not failed.
                if (!OpenClipboard(nullptr))
                    GTEST_SKIP() << "the clipboard cannot be opened here";
                // Closed at once, because while one window has the clipboard open, others cannot
                // open it, and the field opens it for itself later.
                CloseClipboard();
            }
            std::string Clipboard() { return S(field->clipboard.ReadText().View()); }
        };

        // ---- Construction and theme ------------------------------------------------------------

        TEST(AddressFieldState, StartsEmptyUneditedAtSizeTen)
        {
            // Stands alone without a canvas, so these are the values of construction, before a
            // theme could touch them.
            AddressField field;
            EXPECT_EQ(field.fontSize, 10.0f);
            EXPECT_FALSE(field.edited);
            EXPECT_FALSE(field.IsFocusedByPress());
            EXPECT_TRUE(field.currentAddress.IsEmpty());
            EXPECT_FALSE(bool(field.onEnter));
            EXPECT_FALSE(field.EditedText().HasValue());
            EXPECT_TRUE(field.GetText().IsEmpty());
        }

        TEST(AddressFieldState, ThemeKeepsTheFieldsSizeAndDarkTextOnWhite)
        {
            vyr::ui::Theme theme = FullTheme();
            // Size and colour are both unlike the field's own, so taking either from the theme
            // would show in the checks below.
            theme.fontSize = 14;
            theme.textColour = vyr::ui::Colour{1, 0, 0, 1};
            vyr::ui::Canvas canvas(&Device(), nullptr, &theme);
            auto made = core::MakePtr<AddressField>();
            // Set before the field joins the canvas, so that joining a canvas with a theme of size
            // 14 is shown to leave it alone.
            made->fontSize = 10.5f;
            AddressField* field = canvas.Add(std::move(made));
            EXPECT_EQ(field->fontSize, 10.5f);
            EXPECT_NEAR(field->textColour.red, 0.12f, 1e-6);
            EXPECT_NEAR(field->textColour.green, 0.16f, 1e-6);
            EXPECT_NEAR(field->textColour.blue, 0.2f, 1e-6);
            EXPECT_EQ(field->textColour.alpha, 1.0f);
            EXPECT_EQ(field->backgroundColour.red, 1.0f);
            EXPECT_EQ(field->backgroundColour.green, 1.0f);
            EXPECT_EQ(field->backgroundColour.blue, 1.0f);
            EXPECT_EQ(field->backgroundColour.alpha, 1.0f);
            // A later theme does not undo a size set in between.
            field->fontSize = 12;
            field->ApplyTheme(&theme);
            EXPECT_EQ(field->fontSize, 12.0f);
        }

        // ---- Address, edits and focus -------------------------------------------------------------

        TEST_F(AddressFieldTest, SettingTheAddressShowsItOrTheKeptTypedText)
        {
            field->SetAddress("https://a.test/"_sv);
            EXPECT_EQ(Text(), "https://a.test/");
            EXPECT_EQ(S(field->currentAddress.View()), "https://a.test/");
            EXPECT_FALSE(field->edited);
            EXPECT_FALSE(field->EditedText().HasValue());
            // The caret stands behind the last of the 15 characters with nothing selected, since
            // the anchor is at the same place.
            EXPECT_EQ(field->GetCaret(), 15u);
            EXPECT_EQ(field->GetSelectionAnchor(), 15u);

            // Typing into it; the browser window keeps the text when the tab is left.
            ClickField();
            // The focusing click selected the whole address, so the typing replaces it: the result
            // is "news" and not the address with "news" added.
            driver.Type("news");
            EXPECT_EQ(Text(), "news");
            ASSERT_TRUE(field->edited);
            const core::Optional<core::String> kept = field->EditedText();
            ASSERT_TRUE(kept.HasValue());
            EXPECT_EQ(S(kept.Value().View()), "news");

            // Another tab without typed text, then back to the first.
            field->SetAddress("https://b.test/"_sv);
            EXPECT_EQ(Text(), "https://b.test/");
            EXPECT_FALSE(field->edited);
            // The address and the typed text go in together: the text is shown and counts as an
            // edit again, while currentAddress holds what the field would fall back to. The caret
            // goes behind the four letters of "news".
            field->SetAddress("https://a.test/"_sv, kept);
            EXPECT_EQ(Text(), "news");
            EXPECT_TRUE(field->edited);
            EXPECT_EQ(S(field->currentAddress.View()), "https://a.test/");
            EXPECT_EQ(field->GetCaret(), 4u);
            EXPECT_EQ(field->GetSelectionAnchor(), 4u);
        }

        TEST_F(AddressFieldTest, MovingTheFocusAwayThrowsTheTypedTextAway)
        {
            field->SetAddress("https://a.test/"_sv);
            ClickField();
            driver.Type("typed");
            ASSERT_EQ(Text(), "typed");
            // The loss of focus is what brings the address back; nothing here calls SetAddress
            // again.
            ClickOther();
            EXPECT_EQ(canvas.GetFocus(), other);
            EXPECT_EQ(Text(), "https://a.test/");
            EXPECT_FALSE(field->edited);

            // Without an edit the text is left as it is.
            field->SetAddress("https://b.test/"_sv, core::Optional<core::String>());
            field->SetText("shown"_sv);
            ClickField();
            ClickOther();
            EXPECT_EQ(Text(), "shown");
        }

        TEST_F(AddressFieldTest, ControlCharactersAreRefusedAndEverythingElseIsAnEdit)
        {
            ClickField();
            // Five of the twelve are control characters (9, 1, 31, 10 and 13) and must vanish. The
            // other seven stay, among them the space, which is the first code above the refused
            // range, and two characters that take two and three bytes in UTF-8.
            const uint32_t typed[] = {'a', '\t', 'b', 1, 31, 'c', 0xE9, 0x65E5, 10, 13, ' ', 'd'};
            for (uint32_t c : typed)
                canvas.OnCharacter(&driver.source, c);
            EXPECT_EQ(Text(), "abc\xC3\xA9\xE6\x97\xA5 d");
            EXPECT_TRUE(field->edited);

            // Backspace is not a character: it deletes.
            field->edited = false;
            canvas.OnCharacter(&driver.source, 8);
            EXPECT_EQ(Text(), "abc\xC3\xA9\xE6\x97\xA5 ");
            EXPECT_TRUE(field->edited);

            // Nor is the delete character Control+Backspace types: it deletes the word before the caret.
            field->edited = false;
            canvas.OnCharacter(&driver.source, vyr::ui::TextField::DeleteWordBackwardCharacter);
            // What was left is one word and a blank behind it; both go in one step, which empties
            // the field.
            EXPECT_EQ(Text(), "");
            EXPECT_TRUE(field->edited);
        }

        // ---- Enter ----------------------------------------------------------------------------------

        TEST_F(AddressFieldTest, EnterHandsOverTheUntrimmedTextAndLeavesTheField)
        {
            // Recorded inside the callback because the order matters: the receiver must already
            // find the focus gone and the edit closed. Looking only after Enter could not tell
            // whether that happened before or after the call.
            bool focusWasClear = false, editedWasClear = false;
            field->onEnter = [&](core::StringView text) {
                entered.push_back(S(text));
                focusWasClear = canvas.GetFocus() == nullptr;
                editedWasClear = !field->edited;
            };
            field->SetAddress("https://a.test/"_sv);
            ClickField();
            driver.Type("  two words  ");
            Hit(Key::Enter);
            // The blanks at both ends arrive as typed; trimming is left to the receiver.
            EXPECT_EQ(entered, std::vector<std::string>{"  two words  "});
            EXPECT_TRUE(focusWasClear);
            EXPECT_TRUE(editedWasClear);
            EXPECT_EQ(canvas.GetFocus(), nullptr);
            // The typed text stays shown while the page loads.
            EXPECT_EQ(Text(), "  two words  ");
            // Leaving the field with an edit open would have put the address back, as the test of
            // moving the focus away shows. That the typed text is still there depends on the edit
            // being closed first.
            EXPECT_FALSE(field->edited);
        }

        TEST_F(AddressFieldTest, EnterOnABlankTextDoesNothing)
        {
            field->onEnter = [&](core::StringView text) { entered.push_back(S(text)); };
            field->SetAddress("https://a.test/"_sv);
            // The last one mixes in tab, carriage return, line feed and vertical tab, so blank
            // means more than spaces.
            const char* const blanks[] = {"", "   ", " \t\r\n\v "};
            for (const char* blank : blanks)
            {
                SCOPED_TRACE(blank);
                // Handed in as kept text, because typing would refuse the control characters among
                // the blanks.
                field->SetAddress("https://a.test/"_sv, core::Optional<core::String>(core::String(blank)));
                ClickField();
                ASSERT_TRUE(Focused());
                Hit(Key::Enter);
                EXPECT_TRUE(entered.empty());
                EXPECT_TRUE(Focused());
                // Even the empty text counts as an edit here: what matters is that a kept text was
                // given, not that it has characters.
                EXPECT_TRUE(field->edited);
                EXPECT_EQ(Text(), blank);
                // Takes the focus away, so that each round starts with a click that focuses the
                // field.
                ClickOther();
            }
        }

        TEST_F(AddressFieldTest, EnterWithoutAReceiverStillLeavesTheField)
        {
            ClickField();
            driver.Type("x");
            // No onEnter was set, so Enter must pass over the empty callback and still close the
            // edit and drop the focus.
            Hit(Key::Enter);
            EXPECT_EQ(canvas.GetFocus(), nullptr);
            EXPECT_EQ(Text(), "x");
            EXPECT_FALSE(field->edited);
        }

        // ---- Pointer --------------------------------------------------------------------------------

        TEST_F(AddressFieldTest, TheFocusingClickSelectsAllAndTheNextPlacesTheCaret)
        {
            field->SetAddress("https://example.test/path"_sv);
            const uint64_t length = field->Length();

            // The press selects everything and holds the pointer; moving does not change that.
            driver.Down(60, 22);
            EXPECT_TRUE(Focused());
            EXPECT_TRUE(field->IsFocusedByPress());
            EXPECT_EQ(canvas.GetCaptureHandler(), static_cast<vyr::ui::IInputCaptureHandler*>(field));
            EXPECT_EQ(field->GetSelectionAnchor(), 0u);
            EXPECT_EQ(field->GetCaret(), length);
            // In an ordinary drag this would pull the caret along to x 20; during the focusing
            // press the selection of the whole text must hold.
            driver.Move(20, 22);
            EXPECT_EQ(field->GetSelectionAnchor(), 0u);
            EXPECT_EQ(field->GetCaret(), length);
            driver.Up(20, 22);
            // The mark lasts from the focusing press to its release, and the pointer is let go
            // with it.
            EXPECT_FALSE(field->IsFocusedByPress());
            EXPECT_EQ(canvas.GetCaptureHandler(), nullptr);
            EXPECT_EQ(field->GetSelectionAnchor(), 0u);
            EXPECT_EQ(field->GetCaret(), length);

            // The second click puts the caret where it was.
            const uint64_t at = field->IndexAtPoint({60, 22});
            ASSERT_GT(at, 0u);
            ASSERT_LT(at, length);
            driver.Click(60, 22);
            EXPECT_EQ(field->GetCaret(), at);
            EXPECT_EQ(field->GetSelectionAnchor(), at);

            // Once focused, a drag selects as in any text field.
            driver.Down(20, 22);
            // The press alone puts the caret down; this place becomes the fixed end of the
            // selection while the move carries the other end.
            const uint64_t from = field->GetCaret();
            // Still inside the field, which ends at 310, but past the end of the text, so the
            // caret stops at length.
            driver.Move(300, 22);
            EXPECT_EQ(field->GetSelectionAnchor(), from);
            EXPECT_EQ(field->GetCaret(), length);
            driver.Up(300, 22);
            EXPECT_EQ(field->GetSelectionAnchor(), from);
            EXPECT_EQ(field->GetCaret(), length);
            EXPECT_FALSE(field->IsDragging());
        }

        // A double click selects the word under the pointer, as the page's fields do, also as the
        // click that focuses the field; a third click selects the whole address. The second click
        // only placed the caret.
        TEST_F(AddressFieldTest, ADoubleClickSelectsAWordAndATripleClickTheAddress)
        {
            field->SetAddress("alpha beta gamma"_sv);
            // A point inside "beta" (code points 6 to 10).
            float x = 0;
            // Steps along the middle line pixel by pixel, since where a letter lies depends on the
            // font. Index 8 is the middle of "beta", with two letters on either side. If it is
            // never met, x ends at 400 and the assertion after the loop stops the test.
            while (x < 400 && field->IndexAtPoint({x, 22}) != 8)
                x += 1;
            ASSERT_LT(x, 400);
            const struct
            {
                const char* what;
                bool focusedFirst;
            } cases[] = {{"the unfocused field", false}, {"the focused field", true}};
            for (const auto& c : cases)
            {
                SCOPED_TRACE(c.what);
                // The first case starts with the focus in the other field, so its first click is
                // also the focusing one that selects everything; the second case starts with the
                // focus already here.
                canvas.MoveFocus(c.focusedFirst ? static_cast<vyr::ui::FocusableWidget*>(field) : other);
                if (c.focusedFirst)
                {
                    // A click elsewhere first, so that the next ones count on from each other.
                    driver.Click(x + 100, 22);
                    field->SetCaret(0, true);
                }
                driver.Click(x, 22);
                // The second click at the same point makes the double click. The word runs from 6
                // to 10, without the space that follows it.
                driver.Click(x, 22);
                EXPECT_EQ(field->GetSelectionAnchor(), 6u);
                EXPECT_EQ(field->GetCaret(), 10u);
                // The third click widens the selection to all 16 characters: 5 + 1 + 4 + 1 + 5.
                driver.Click(x, 22);
                EXPECT_EQ(field->GetSelectionAnchor(), 0u);
                EXPECT_EQ(field->GetCaret(), 16u);
            }
        }

        TEST_F(AddressFieldTest, AReleaseOnTheUnfocusedFieldFocusesItAndSelectsAll)
        {
            field->SetAddress("https://a.test/"_sv);
            // Called on the field itself, because a click by the driver would press first and
            // focus the field that way.
            EXPECT_TRUE(field->OnPointerUp({60, 22}));
            EXPECT_TRUE(Focused());
            EXPECT_EQ(field->GetSelectionAnchor(), 0u);
            EXPECT_EQ(field->GetCaret(), 15u);
        }

        TEST_F(AddressFieldTest, AFocusingPressWhileAnotherHoldsThePointerStillSelectsAll)
        {
            field->SetAddress("https://a.test/"_sv);
            // The other field holds the pointer before the press, so the field gets the focus but
            // cannot get the capture, as the check after the press shows.
            canvas.SetCapture(other, other);
            EXPECT_TRUE(field->OnPointerDown({60, 22}));
            EXPECT_EQ(canvas.GetCaptureHandler(), static_cast<vyr::ui::IInputCaptureHandler*>(other));
            // Its release comes without the capture: the selection stays.
            EXPECT_TRUE(field->OnPointerUp({60, 22}));
            EXPECT_FALSE(field->IsFocusedByPress());
            EXPECT_EQ(field->GetSelectionAnchor(), 0u);
            EXPECT_EQ(field->GetCaret(), 15u);
            // The test set this capture itself, so it also takes it away.
            canvas.ClearCapture();
        }

        TEST_F(AddressFieldTest, AFocusingPressWhoseReleaseWentElsewhereDoesNotSpoilTheNextDrag)
        {
            field->SetAddress("https://example.test/path"_sv);
            canvas.SetCapture(other, other);
            // Focuses the field by a press whose release never reaches it, so the mark of a
            // focusing press is still standing when the next press comes.
            field->OnPointerDown({60, 22});
            // The release went to the other holder of the pointer.
            canvas.ClearCapture();
            // The field has the focus by now, so this is an ordinary press and must start an
            // ordinary drag. Were the old mark still obeyed, the move would keep the full
            // selection and the anchor would be 0 instead of the pressed place.
            driver.Down(20, 22);
            const uint64_t from = field->GetCaret();
            driver.Move(300, 22);
            driver.Up(300, 22);
            EXPECT_EQ(field->GetSelectionAnchor(), from);
            EXPECT_EQ(field->GetCaret(), field->Length());
        }

        // ---- Clipboard -------------------------------------------------------------------------------

        TEST_F(ClipboardFieldTest, PastedLineBreaksAndTabsAreDropped)
        {
            field->SetAddress("https://a.test/"_sv);
            field->clipboard.WriteText("one\r\ntwo\nthree\tfour"_sv);
            ClickField();
            // The click selected the address, so the paste replaces it. The four control
            // characters in the text are dropped without a space in their place, which joins the
            // words.
            Hit('V', {Key::Ctrl});
            EXPECT_EQ(Text(), "onetwothreefour");
            EXPECT_TRUE(field->edited);
        }

        TEST_F(ClipboardFieldTest, CopyAndCutWriteTheSelectedCodePoints)
        {
            struct Case
            {
                const char* name;
                vyr::input::KeyCode key;
                std::initializer_list<vyr::input::KeyCode> modifiers;
                // Counted in code points, not bytes: in "h\xC3\xA9llo" the range 1 to 3 is the
                // accented letter and one l, three bytes in all. Cutting it leaves "hlo".
                uint64_t anchor, caret;
                const char* clipboard;
                const char* text;
                bool edited;
            };
            // "before" as the expected clipboard means that nothing was written. That holds with
            // an empty selection, and for Ctrl with Shift or Alt added, where the key is not taken
            // as copy or cut. The backwards row shows that the anchor may lie behind the caret.
            const Case cases[] = {
                {"copy", 'C', {Key::Ctrl}, 1, 3, "\xC3\xA9l", "h\xC3\xA9llo", false},
                {"copy backwards", 'C', {Key::Ctrl}, 3, 1, "\xC3\xA9l", "h\xC3\xA9llo", false},
                {"cut", 'X', {Key::Ctrl}, 1, 3, "\xC3\xA9l", "hlo", true},
                {"copy, no selection", 'C', {Key::Ctrl}, 2, 2, "before", "h\xC3\xA9llo", false},
                {"cut, no selection", 'X', {Key::Ctrl}, 2, 2, "before", "h\xC3\xA9llo", false},
                {"cut with Shift", 'X', {Key::Ctrl, Key::Shift}, 1, 3, "before", "h\xC3\xA9llo", false},
                {"copy with Alt", 'C', {Key::Ctrl, Key::Alt}, 1, 3, "before", "h\xC3\xA9llo", false},
            };
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.name);
                field->SetAddress("h\xC3\xA9llo"_sv);
                ClickField();
                // Has to come after the click, which selects everything when it focuses the field.
                field->SetSelection(c.anchor, c.caret);
                // A known text to start from, so that a copy that did nothing can be told from one
                // that wrote.
                field->clipboard.WriteText("before"_sv);
                Hit(c.key, c.modifiers);
                EXPECT_EQ(Clipboard(), c.clipboard);
                EXPECT_EQ(Text(), c.text);
                EXPECT_EQ(field->edited, c.edited);
                // Drops the focus and with it the edit a cut leaves open, so the next case again
                // begins with a focusing click.
                ClickOther();
            }
        }

        // ---- The hint ---------------------------------------------------------------------------------

        struct HintTest : AddressFieldTest
        {
            static constexpr float Black[4] = {0, 0, 0, 1};

            // The ink of the field's inside: columns and rows that differ from white.
            struct Ink
            {
                unsigned count = 0;
                // The least values start beyond the 400 by 100 picture and the greatest at 0, so
                // the first pixel with ink sets all four. Without any ink they stay crossed, left
                // 1000 and right 0, which is why the tests check count as well.
                unsigned left = 1000, right = 0, top = 1000, bottom = 0;
                int darkest = 255;
            };
            // Measures only what was drawn inside the field.
            Ink InkOf(const Pixels& pixels)
            {
                Ink ink;
                // Two pixels in from each edge of the field (10 to 310 and 10 to 34), so that
                // neither its border nor the black around it counts as ink.
                for (unsigned y = 12; y < 32; ++y)
                    for (unsigned x = 12; x < 308; ++x)
                    {
                        const std::vector<int> p = pixels.Rgba(x, y);
                        // A small tolerance, so that pixels barely off white are not taken for
                        // letters.
                        if (Near(p, {255, 255, 255}, 8))
                            continue;
                        ++ink.count;
                        ink.left = std::min(ink.left, x);
                        ink.right = std::max(ink.right, x);
                        ink.top = std::min(ink.top, y);
                        ink.bottom = std::max(ink.bottom, y);
                        // Red alone is enough: it is the lowest part of the field's text colour
                        // (0.12, against 0.16 and 0.2), so dark text shows up in it most clearly.
                        ink.darkest = std::min(ink.darkest, p[0]);
                    }
                return ink;
            }
        };

        TEST_F(HintTest, TheHintIsDrawnGreyAndCentredOnlyWhileTheTextIsEmpty)
        {
            // Empty and unfocused: the hint, lighter than the text colour, six pixels in.
            const Ink empty = InkOf(RenderCanvas(canvas, 400, 100, Black));
            ASSERT_GT(empty.count, 50u);
            // The field starts at 10 and the hint six pixels in, at 16; the three pixels above
            // that leave room for the blank a first letter may carry on its left.
            EXPECT_GE(empty.left, 16u);
            EXPECT_LE(empty.left, 19u);
            EXPECT_GT(empty.right, 80u);
            // The bound that tells hint from text: the hint's darkest pixel stays at 125 or above,
            // typed text has to go below 100.
            EXPECT_GE(empty.darkest, 125);
            EXPECT_NEAR((empty.top + empty.bottom) / 2.0, 22.0, 3.0);

            // Empty and focused: still there.
            ClickField();
            ASSERT_TRUE(Focused());
            const Ink focused = InkOf(RenderCanvas(canvas, 400, 100, Black));
            EXPECT_GT(focused.right, 80u);
            // At least as much ink rather than the same, as a focused field may draw more than the
            // hint.
            EXPECT_GE(focused.count, empty.count);

            // With text: only the text, drawn dark.
            driver.Type("x");
            const Ink typed = InkOf(RenderCanvas(canvas, 400, 100, Black));
            EXPECT_GT(typed.count, 0u);
            // One letter ends well before 30, while the hint reaches past 80, so this shows that
            // the hint is gone and not merely drawn over.
            EXPECT_LT(typed.right, 30u);
            EXPECT_LT(typed.darkest, 100);

            // Empty again (Backspace): the hint comes back.
            canvas.OnCharacter(&driver.source, 8);
            EXPECT_GT(InkOf(RenderCanvas(canvas, 400, 100, Black)).right, 80u);

            // An address is text like any other.
            ClickOther();
            // Set without typing and without the focus: the hint depends on the text being empty,
            // not on an edit.
            field->SetAddress("https://a.test/"_sv);
            const Ink address = InkOf(RenderCanvas(canvas, 400, 100, Black));
            EXPECT_LT(address.darkest, 100);
        }

        TEST_F(HintTest, TheHintScalesWithTheField)
        {
            field->SetScale({2, 2});
            // Half the size at twice the scale covers the same 300 by 24 pixels, so InkOf still
            // looks at the right part of the picture.
            field->SetSize({150, 12});
            const Pixels pixels = RenderCanvas(canvas, 400, 100, Black);
            // inset = max(1, 2) + 3 * 2 + 2 = 10; the hint is twice the size.
            const Ink ink = InkOf(pixels);
            ASSERT_GT(ink.count, 50u);
            // The field's left edge at 10 and the inset of 10 make 20. At scale 1 the same sum is
            // 1 + 3 + 2 = 6, the six pixels of the test before.
            EXPECT_GE(ink.left, 20u);
            EXPECT_LE(ink.left, 24u);
            EXPECT_GT(ink.right, 160u);
            EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 22.0, 3.0);
        }
    }
    }
}
