// Menus (native menus read back with the system's own calls; none is ever
// opened) and the display names of key codes.

#include "core/Exception.h"
#include "core/tests/TestSupport.h"
#include "vyr/foundation/Menu.h"
#include "vyr/input/KeyNames.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <string>

namespace menu_tests
{
namespace
{
    using vyr::foundation::Menu;
    namespace Key = vyr::input::Key;

    // Positions start at 0 and separators count. The buffer starts zeroed, so an item that cannot
    // be read gives an empty string, and a text over 127 characters is cut.
    std::wstring ItemText(const Menu& menu, UINT position)
    {
        wchar_t text[128] = {};
        GetMenuStringW(menu.Handle(), position, text, 128, MF_BYPOSITION);
        return text;
    }

    TEST(KeyNameTests, NamesOfKeyCodes)
    {
        struct Case
        {
            vyr::input::KeyCode code;
            const char* name;
        };
        // Several rows sit on the edges of a range: 0x7B is F12 but 0x7C has no name, and 0x1004
        // is the last mouse button before the unnamed 0x1005.
        const Case cases[] = {
            {0x41, "A"},          {0x5A, "Z"},          {0x30, "0"},          {0x39, "9"},
            {0x70, "F1"},         {0x7B, "F12"},        {0x7C, "???"},        {0xA5, "AltGr"},
            {0x2D, "???"},        {0x09, "Tab"},        {0x0D, "Enter"},      {0x10, "Shift"},
            {0x11, "Ctrl"},       {0x12, "Alt"},        {0x1B, "Esc"},        {0x20, "Space"},
            {0x21, "Page Up"},    {0x22, "Page Down"},  {0x23, "End"},        {0x24, "Home"},
            {0x25, "Left Arrow"}, {0x26, "Up Arrow"},   {0x27, "Right Arrow"}, {0x28, "Down Arrow"},
            {0x2C, "PrtScn"},     {0x2E, "Delete"},     {0xDC, "OEM 5"},      {0x60, "???"},
            {0xA2, "???"},        {0x08, "???"},        {0x01, "???"},        {0x00, "???"},
            {0x61, "???"},        {0x1000, "LMB"},      {0x1001, "RMB"},      {0x1002, "MMB"},
            {0x1003, "X1MB"},     {0x1004, "X2MB"},     {0x1005, "???"},      {0x1FFF, "???"},      {0x2000, "D-Pad Left"}, {0x2001, "D-Pad Right"},
            {0x2002, "D-Pad Up"}, {0x2003, "D-Pad Down"}, {0x2004, "Start"},  {0x2005, "Select"},
            {0x2006, "Left Stick"}, {0x2007, "Right Stick"}, {0x2008, "Left Shoulder"},
            {0x2009, "Right Shoulder"}, {0x200A, "Button 1"}, {0x200B, "Button 2"}, {0x200C, "Button 3"},
            {0x200D, "Button 4"}, {0x200E, "???"},      {0xFFFF, "???"},
        };
        // The code is printed in hexadecimal on failure, as it is written in the table.
        for (const Case& test : cases)
            EXPECT_EQ(core::test::Std(vyr::input::KeyName(test.code)), test.name) << std::hex << test.code;
    }

    TEST(MenuTests, ItemTextsWithAndWithoutShortcutKeys)
    {
        core::Ptr<Menu> menu = Menu::Create();
        // Letters serve as their own key codes, so 'T' is 0x54. The names are joined with "+" in
        // the order given and follow the label after a tab, where Windows aligns shortcuts.
        const vyr::input::KeyCode newTab[] = {Key::Ctrl, Key::Shift, 'T'};
        menu->AppendItem(1, "&Reopen Closed Tab", false, newTab);
        // Without shortcut keys the text is passed on as it is, so a tab already in the label
        // still separates a shortcut.
        menu->AppendItem(2, "&New Tab\tCtrl+T", false);
        menu->AppendSeparator();
        const vyr::input::KeyCode single[] = {Key::F1};
        // The label is UTF-8. The two bytes C3 BC must arrive in the native menu as the single
        // character U+00FC.
        menu->AppendItem(3, "Hilfe \xC3\xBC", true, single);
        ASSERT_EQ(GetMenuItemCount(menu->Handle()), 4);
        EXPECT_EQ(ItemText(*menu, 0), L"&Reopen Closed Tab\tCtrl+Shift+T");
        EXPECT_EQ(ItemText(*menu, 1), L"&New Tab\tCtrl+T");
        // The item with identifier 3 is also at position 3, because the separator takes position
        // 2.
        EXPECT_EQ(ItemText(*menu, 3), L"Hilfe \u00FC\tF1");
        EXPECT_EQ(GetMenuState(menu->Handle(), 2, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
        EXPECT_EQ(GetMenuItemID(menu->Handle(), 0), 1u);
        // From here items are looked up by identifier, where 3 is the checked item and 1 the plain
        // one.
        EXPECT_EQ(GetMenuState(menu->Handle(), 3, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
        EXPECT_EQ(GetMenuState(menu->Handle(), 1, MF_BYCOMMAND) & (MF_CHECKED | MF_GRAYED), 0u);
    }

    TEST(MenuTests, IdentifiersAreCutTo16Bits)
    {
        core::Ptr<Menu> menu = Menu::Create();
        // The low 16 bits of 0x10005 are 5, and so are those of 0x20005 below. Identifiers that
        // differ only above bit 15 therefore reach the same item.
        menu->AppendItem(0x10005, "Five", false);
        EXPECT_EQ(GetMenuItemID(menu->Handle(), 0), 5u);
        menu->SetItemEnabled(0x20005, false);
        EXPECT_EQ(GetMenuState(menu->Handle(), 5, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
    }

    TEST(MenuTests, EnablingAndCheckingByIdentifier)
    {
        core::Ptr<Menu> menu = Menu::Create();
        menu->AppendItem(10, "Ten", false);
        menu->AppendItem(11, "Eleven", true);
        menu->SetItemEnabled(10, false);
        EXPECT_EQ(GetMenuState(menu->Handle(), 10, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
        menu->SetItemEnabled(10, true);
        EXPECT_EQ(GetMenuState(menu->Handle(), 10, MF_BYCOMMAND) & MF_GRAYED, 0u);

        // The return value is the state before the call, not the new one. Item 11 was appended
        // checked, so clearing it returns MF_CHECKED, and setting it again returns MF_UNCHECKED.
        EXPECT_EQ(menu->SetItemChecked(11, false), static_cast<uint32_t>(MF_CHECKED));
        EXPECT_EQ(menu->SetItemChecked(11, true), static_cast<uint32_t>(MF_UNCHECKED));
        EXPECT_EQ(menu->SetItemChecked(10, true), static_cast<uint32_t>(MF_UNCHECKED));
        EXPECT_EQ(GetMenuState(menu->Handle(), 10, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    }

    TEST(MenuTests, UnknownIdentifiersThrowNamingTheIdentifier)
    {
        core::Ptr<Menu> menu = Menu::Create();
        menu->AppendItem(1, "One", false);
        // The sink is set up after the menu is filled, so the log holds only what the two failing
        // calls write.
        core::test::CaptureSink log;
        core::test::ScopedSink scoped(log);
        try
        {
            menu->SetItemEnabled(77, false);
            FAIL() << "no exception";
        }
        catch (const core::Exception& exception)
        {
            EXPECT_EQ(core::test::Std(exception.Message()), "SetItemEnabled called on non-existant menu item 77");
        }
        try
        {
            menu->SetItemChecked(78, true);
            FAIL() << "no exception";
        }
        catch (const core::Exception& exception)
        {
            // The message names CheckMenuItem and not SetItemChecked, the method called here. Both
            // messages are compared word for word, so a change to either text has to be made here
            // too.
            EXPECT_EQ(core::test::Std(exception.Message()), "CheckMenuItem called on non-existant menu item 78");
        }
        // Each failure is logged once in addition to being thrown.
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"1 SetItemEnabled called on non-existant menu item 77",
                                                         "1 CheckMenuItem called on non-existant menu item 78"}));
        // The menu is as it was.
        EXPECT_EQ(GetMenuItemCount(menu->Handle()), 1);
        EXPECT_EQ(GetMenuState(menu->Handle(), 1, MF_BYCOMMAND) & (MF_CHECKED | MF_GRAYED), 0u);
    }

    TEST(MenuTests, SubmenuGoesAfterTheLastItemAndStaysWithTheCaller)
    {
        core::Ptr<Menu> bar = Menu::Create();
        core::Ptr<Menu> file = Menu::Create();
        file->AppendItem(1, "&Open", false);
        bar->AppendItem(100, "A", false);
        bar->AppendSeparator();
        bar->AppendItem(101, "B", false);
        // Two items and a separator fill positions 0 to 2, so the submenu lands at 3.
        bar->AppendSubmenu(file, "&File");
        ASSERT_EQ(GetMenuItemCount(bar->Handle()), 4);
        EXPECT_EQ(GetSubMenu(bar->Handle(), 3), file->Handle());
        EXPECT_EQ(ItemText(*bar, 3), L"&File");
        // The caller's pointer is not emptied by the call, so the submenu can still be changed
        // through it.
        EXPECT_TRUE(file);
        // Items appended to the submenu later show in the bar's drop-down.
        file->AppendItem(2, "&Save", false);
        // The bar refers to the submenu's native handle and not to a copy of its items, so the
        // count rises from 1 to 2.
        EXPECT_EQ(GetMenuItemCount(GetSubMenu(bar->Handle(), 3)), 2);
    }

    TEST(MenuTests, DestroyingAMenuDestroysTheNativeMenu)
    {
        core::Ptr<Menu> menu = Menu::Create();
        // The handle is copied first because the pointer is empty after Reset. This is the only
        // reference to the menu, so Reset destroys it.
        const HMENU handle = menu->Handle();
        EXPECT_TRUE(IsMenu(handle));
        menu.Reset();
        EXPECT_FALSE(IsMenu(handle));
    }
}
}
