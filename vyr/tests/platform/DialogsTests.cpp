// The dialogs are tested without ever being shown: the file dialog routines
// run against a recording stand-in for the shell's dialog (and, for creation
// and options, against the real one, which is released unshown); the task
// dialog's record is checked as it would be handed to the system.

#include "vyr/foundation/Dialogs.h"
#include "vyr/foundation/TaskDialogSetup.h"

#include "core/Exception.h"
#include "core/Pointer.h"
#include "core/WideString.h"
#include "core/tests/TestSupport.h"
#include "core/Windows.h"

#include <objbase.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace dialogs_tests
{
namespace
{
    using vyr::foundation::FileTypeFilter;
    namespace foundation = vyr::foundation;

    // A null pointer becomes the visible text "(null)", so a string that was left unset shows up
    // in a failed comparison; constructing std::wstring from null would be undefined.
    std::wstring Wide(const wchar_t* text) { return text != nullptr ? std::wstring(text) : std::wstring(L"(null)"); }

    // Extensions are given without a dot or wildcard and keep their order, which the expected
    // strings such as "*.html;*.htm" depend on.
    FileTypeFilter Filter(const char* name, std::vector<const char*> extensions)
    {
        FileTypeFilter filter;
        filter.name = name;
        for (const char* extension : extensions)
            filter.extensions.PushBack(core::String(extension));
        return filter;
    }

    // The shell item a dialog returns, with a fixed file-system path.
    class FakeItem : public IShellItem
    {
    public:
        // A failure code here makes GetDisplayName return it before any memory is allocated, with
        // the name left null.
        HRESULT displayNameResult = S_OK;
        // Starts at one for the dialog that holds the item. GetResult adds one for its caller, so
        // a test that finds one again knows the caller released what it was given.
        LONG references = 1;

        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
        {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
        // Only counts: the item is a member of FakeDialog, so reaching zero must not delete it.
        ULONG STDMETHODCALLTYPE Release() override { return --references; }
        HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetParent(IShellItem**) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN kind, LPWSTR* name) override
        {
            *name = nullptr;
            // Only the file-system path is handed out; a caller that asks for another form of the
            // name gets an error instead of a path that happens to look right.
            if (kind != SIGDN_FILESYSPATH)
                return E_INVALIDARG;
            if (FAILED(displayNameResult))
                return displayNameResult;
            // As an array, path has a sizeof in bytes that includes the terminator, so one size
            // serves for both the allocation and the copy. The memory comes from CoTaskMemAlloc
            // because the caller of GetDisplayName has to free it with CoTaskMemFree.
            const wchar_t path[] = L"C:\\Users\\Tester\\Page \u00E9t\u00E9.html";
            *name = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(path)));
            memcpy(*name, path, sizeof(path));
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF, int*) override { return E_NOTIMPL; }
    };

    // Records what the routines ask of a dialog; each call can be made to fail.
    class FakeDialog : public IFileDialog
    {
    public:
        // Two bits are set from the start, so a test can tell options that were added to the
        // dialog's own from options that replaced them.
        FILEOPENDIALOGOPTIONS options = FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST;
        // One result per method that the routines call. All succeed by default, and a test sets a
        // single one to a failure code to stop the sequence at that call.
        HRESULT getOptionsResult = S_OK, setOptionsResult = S_OK, setFileTypesResult = S_OK,
                setDefaultExtensionResult = S_OK, showResult = S_OK, getResultResult = S_OK;
        // Method names in the order of the calls. Tests compare the whole list, so a call that is
        // missing, extra or out of order fails them.
        std::vector<std::string> calls;
        std::vector<std::pair<std::wstring, std::wstring>> fileTypes;
        std::wstring defaultExtension;
        // Begins as a handle that no test passes as owner, so a Show with a null owner differs
        // from no Show at all.
        HWND shownOver = reinterpret_cast<HWND>(1);
        FakeItem item;

        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
        {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        // The counts are fixed numbers: the fake lives as long as the C++ object that holds it,
        // whatever the code under test adds or releases.
        ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
        ULONG STDMETHODCALLTYPE Release() override { return 1; }
        HRESULT STDMETHODCALLTYPE Show(HWND owner) override
        {
            // Recorded before the result is looked at, here and in the other recording methods, so
            // a call that fails still counts as made.
            calls.push_back("Show");
            shownOver = owner;
            return showResult;
        }
        HRESULT STDMETHODCALLTYPE SetFileTypes(UINT count, const COMDLG_FILTERSPEC* specs) override
        {
            calls.push_back("SetFileTypes");
            // The strings are copied, since the caller's array needs to stay valid only for the
            // duration of the call.
            for (UINT i = 0; i < count; ++i)
                fileTypes.emplace_back(Wide(specs[i].pszName), Wide(specs[i].pszSpec));
            return setFileTypesResult;
        }
        HRESULT STDMETHODCALLTYPE SetFileTypeIndex(UINT) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetFileTypeIndex(UINT*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Advise(IFileDialogEvents*, DWORD*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE SetOptions(FILEOPENDIALOGOPTIONS value) override
        {
            calls.push_back("SetOptions");
            // A refused call leaves the options as they were.
            if (SUCCEEDED(setOptionsResult))
                options = value;
            return setOptionsResult;
        }
        HRESULT STDMETHODCALLTYPE GetOptions(FILEOPENDIALOGOPTIONS* value) override
        {
            calls.push_back("GetOptions");
            *value = options;
            return getOptionsResult;
        }
        HRESULT STDMETHODCALLTYPE SetDefaultFolder(IShellItem*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE SetFolder(IShellItem*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetFolder(IShellItem**) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetCurrentSelection(IShellItem**) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE SetFileName(LPCWSTR) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetFileName(LPWSTR*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE SetOkButtonLabel(LPCWSTR) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE SetFileNameLabel(LPCWSTR) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetResult(IShellItem** result) override
        {
            calls.push_back("GetResult");
            // The failing path adds no reference, so the item's count stays at one and the caller
            // has nothing to release.
            if (FAILED(getResultResult))
            {
                *result = nullptr;
                return getResultResult;
            }
            // This reference belongs to the caller, following the COM rule for interface pointers
            // returned through an out parameter.
            item.AddRef();
            *result = &item;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE AddPlace(IShellItem*, FDAP) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE SetDefaultExtension(LPCWSTR extension) override
        {
            calls.push_back("SetDefaultExtension");
            defaultExtension = Wide(extension);
            return setDefaultExtensionResult;
        }
        HRESULT STDMETHODCALLTYPE Close(HRESULT) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE SetClientGuid(REFGUID) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE ClearClientData() override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE SetFilter(IShellItemFilter*) override { return E_NOTIMPL; }
    };

    // Gives each test its own recording dialog and its own captured log, so neither calls nor
    // lines carry over from one test to the next.
    class FileDialogTest : public ::testing::Test
    {
    protected:
        // Runs the call, which must raise the plain exception (kind
        // "Exception", no message), and returns what was logged.
        template <typename Call>
        std::vector<std::string> ExpectPlainFailure(Call call)
        {
            try
            {
                call();
                // Reached only when the call returned normally. ADD_FAILURE does not leave the
                // function, so the log lines are still returned to the caller.
                ADD_FAILURE() << "no exception";
            }
            catch (const core::Exception& exception)
            {
                EXPECT_STREQ("Exception", exception.Kind());
                EXPECT_FALSE(exception.HasMessage());
            }
            return log.Lines();
        }

        FakeDialog dialog;
        core::test::CaptureSink log;
        // Declared after log because it refers to it: members are destroyed in reverse order, so
        // the scope ends while the sink still exists.
        core::test::ScopedSink scope{log};
    };

    // The prefix goes before every extension, not just the first. With an empty prefix the same
    // function yields the form used for the default extension, and a filter without extensions
    // yields an empty string, not a lone prefix.
    TEST(FileTypeFilters, ExtensionsAreJoinedWithSemicolons)
    {
        const struct
        {
            FileTypeFilter filter;
            const char* prefix;
            const char* expected;
        } cases[] = {
            {Filter("Web page", {"html", "htm"}), "*.", "*.html;*.htm"},
            {Filter("Web page", {"html", "htm"}), "", "html;htm"},
            {Filter("Pictures", {"jpeg", "webp"}), "*.", "*.jpeg;*.webp"},
            {Filter("Text", {"txt"}), "*.", "*.txt"},
            {Filter("Nothing", {}), "*.", ""},
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.expected, core::test::Std(foundation::detail::JoinExtensions(c.filter, c.prefix)));
    }

    TEST_F(FileDialogTest, OffersTheFiltersAndAddsTheOptions)
    {
        // The last name is written as two literals because a hex escape takes in every hex digit
        // that follows: the "e" would otherwise become part of \x9F. The bytes are UTF-8 and must
        // arrive at the dialog as the UTF-16 text expected below.
        const FileTypeFilter filters[] = {Filter("Pictures", {"jpeg", "webp"}), Filter("Web page", {"html", "htm"}),
                                          Filter("Gr\xC3\xBC\xC3\x9F" "e", {"txt"})};
        foundation::ConfigureFileDialog(&dialog, filters, foundation::OpenFileDialogOptions);

        EXPECT_EQ(FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST | foundation::OpenFileDialogOptions, dialog.options);
        const std::vector<std::pair<std::wstring, std::wstring>> expected = {
            {L"Pictures", L"*.jpeg;*.webp"}, {L"Web page", L"*.html;*.htm"}, {L"Gr\u00FC\u00DFe", L"*.txt"}};
        EXPECT_EQ(expected, dialog.fileTypes);
        // The default extension comes from the first filter alone, and without the "*." that its
        // file type carries.
        EXPECT_EQ(L"jpeg;webp", dialog.defaultExtension);
        // GetOptions has to precede SetOptions, which replaces the whole value: without the bits
        // read first, the dialog's own options would be lost.
        EXPECT_EQ((std::vector<std::string>{"GetOptions", "SetOptions", "SetFileTypes", "SetDefaultExtension"}),
                  dialog.calls);
        EXPECT_TRUE(log.Lines().empty());
    }

    TEST_F(FileDialogTest, WithoutFiltersOnlyTheOptionsAreAdded)
    {
        // Other bits than the fake's initial ones, which shows that the kept options are read from
        // the dialog rather than assumed.
        dialog.options = FOS_PICKFOLDERS | FOS_OVERWRITEPROMPT;
        foundation::ConfigureFileDialog(&dialog, {}, foundation::OpenFileDialogOptions);
        EXPECT_EQ(FOS_PICKFOLDERS | FOS_OVERWRITEPROMPT | foundation::OpenFileDialogOptions, dialog.options);
        // An empty filter list skips both SetFileTypes and SetDefaultExtension; there is no first
        // filter to take an extension from.
        EXPECT_EQ((std::vector<std::string>{"GetOptions", "SetOptions"}), dialog.calls);
    }

    TEST_F(FileDialogTest, FailingCallsAreLoggedAndRaised)
    {
        const FileTypeFilter filters[] = {Filter("Web page", {"html"})};
        // Each row names the result to spoil, the line that must be logged and the number of calls
        // made up to and including the failing one. The counts run from 1 to 4 because configuring
        // stops at the first failure.
        const struct
        {
            HRESULT FakeDialog::*result;
            const char* line;
            size_t calls;
        } cases[] = {
            {&FakeDialog::getOptionsResult, "1 IFileDialog::GetOptions failed, code -2147467259 (E_FAIL)", 1},
            {&FakeDialog::setOptionsResult, "1 IFileDialog::SetOptions failed, code -2147467259 (E_FAIL)", 2},
            {&FakeDialog::setFileTypesResult, "1 IFileDialog::SetFileTypes failed, code -2147467259 (E_FAIL)", 3},
            {&FakeDialog::setDefaultExtensionResult,
             "1 IFileDialog::SetDefaultExtension failed, code -2147467259 (E_FAIL)", 4},
        };
        for (const auto& c : cases)
        {
            // A new fake per row keeps a single failure active and starts the call list empty. The
            // log belongs to the fixture, so it has to be cleared by hand.
            FakeDialog failing;
            failing.*c.result = E_FAIL;
            log.messages.clear();
            const std::vector<std::string> lines =
                ExpectPlainFailure([&] { foundation::ConfigureFileDialog(&failing, filters, 0x4C); });
            EXPECT_EQ(std::vector<std::string>{c.line}, lines);
            EXPECT_EQ(c.calls, failing.calls.size()) << c.line;
        }
    }

    TEST_F(FileDialogTest, CancellingGivesNoPathAndLogsNothing)
    {
        // Cancelling arrives as a failure code, so it must be told apart from real failures: it
        // gives an empty result, with no exception and no log line, and GetResult is not called.
        dialog.showResult = HRESULT_FROM_WIN32(ERROR_CANCELLED);
        // An arbitrary value that is only compared, never used as a window.
        const HWND owner = reinterpret_cast<HWND>(0x1234);
        EXPECT_FALSE(foundation::ShowFileDialog(&dialog, owner).HasValue());
        EXPECT_EQ(owner, dialog.shownOver);
        EXPECT_EQ(std::vector<std::string>{"Show"}, dialog.calls);
        EXPECT_TRUE(log.Lines().empty());
    }

    TEST_F(FileDialogTest, TheChosenFileComesBackAsAPath)
    {
        const core::Optional<core::PathName> path = foundation::ShowFileDialog(&dialog, nullptr);
        ASSERT_TRUE(path.HasValue());
        // The shell's UTF-16 path with backslashes comes back with forward slashes and, as a
        // string, in UTF-8: U+00E9 becomes the bytes C3 A9.
        EXPECT_EQ("C:/Users/Tester/Page \xC3\xA9t\xC3\xA9.html", core::test::Std(path.Value().ToString()));
        // One at the start, two after GetResult, and one again once ShowFileDialog has released
        // the item.
        EXPECT_EQ(1, dialog.item.references);
        EXPECT_TRUE(log.Lines().empty());
    }

    TEST_F(FileDialogTest, FailuresAfterShowingAreLoggedAndRaised)
    {
        {
            FakeDialog failing;
            failing.showResult = E_OUTOFMEMORY;
            EXPECT_EQ(std::vector<std::string>{"1 IFileSaveDialog::Show failed, code -2147024882 (E_OUTOFMEMORY)"},
                      ExpectPlainFailure([&] { foundation::ShowFileDialog(&failing, nullptr); }));
        }
        {
            log.messages.clear();
            FakeDialog failing;
            // Show succeeds here, so the failure comes from the next step; the block after this
            // one lets GetResult succeed as well and fails only at the path.
            failing.getResultResult = E_UNEXPECTED;
            EXPECT_EQ(std::vector<std::string>{"1 IFileSaveDialog::GetResult failed, code -2147418113 (E_UNEXPECTED)"},
                      ExpectPlainFailure([&] { foundation::ShowFileDialog(&failing, nullptr); }));
        }
        {
            log.messages.clear();
            FakeDialog failing;
            failing.item.displayNameResult = E_INVALIDARG;
            EXPECT_EQ(std::vector<std::string>{"1 IShellItem::GetDisplayName failed, code -2147024809 (E_INVALIDARG)"},
                      ExpectPlainFailure([&] { foundation::ShowFileDialog(&failing, nullptr); }));
            // The item was released on the way out.
            EXPECT_EQ(1, failing.item.references);
        }
    }

    // The shell's own dialogs are made and configured, and released unshown.
    TEST_F(FileDialogTest, RealDialogsAreCreatedAndConfigured)
    {
        // COM must be initialized on this thread before the shell's dialogs can be created.
        // SUCCEEDED also accepts S_FALSE, returned when the thread was already initialized; both
        // outcomes are balanced by CoUninitialize.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        {
            // Both smart pointers live in this inner block so that the dialogs are released before
            // CoUninitialize; a release after it would call into an object whose COM support is
            // gone.
            core::ComPtr<IFileOpenDialog> open(foundation::CreateFileOpenDialog());
            ASSERT_TRUE(open);
            FILEOPENDIALOGOPTIONS before = 0;
            // The system chooses a real dialog's initial options, so they are read first and the
            // expected value is built from them.
            ASSERT_TRUE(SUCCEEDED(open->GetOptions(&before)));
            const FileTypeFilter filters[] = {Filter("Web page", {"html", "htm"})};
            foundation::ConfigureFileDialog(open.Get(), filters, foundation::OpenFileDialogOptions);
            FILEOPENDIALOGOPTIONS after = 0;
            ASSERT_TRUE(SUCCEEDED(open->GetOptions(&after)));
            EXPECT_EQ(before | foundation::OpenFileDialogOptions, after);

            core::ComPtr<IFileSaveDialog> save(foundation::CreateFileSaveDialog());
            ASSERT_TRUE(save);
            // For the save dialog the check is that configuring raises nothing, here with no
            // filters and a single option.
            foundation::ConfigureFileDialog(save.Get(), {}, FOS_NOCHANGEDIR);
        }
        CoUninitialize();
        EXPECT_TRUE(log.Lines().empty());
    }

    TEST_F(FileDialogTest, CreatingWithoutComIsLoggedAndRaised)
    {
        // No COM on this thread: the shell's dialogs cannot be made.
        std::vector<std::string> lines;
        // COM is initialized per thread, so a new thread starts without it, whatever the test's
        // own thread has done. The join comes before lines is read, since the thread writes to it.
        std::thread([&] { lines = ExpectPlainFailure([] { foundation::CreateFileOpenDialog(); }); }).join();
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ("1 CoCreateInstance failed, code -2147221008 / 0x800401f0 (CO_E_NOTINITIALIZED)", lines[0]);
    }

    // The exception must come before anything is shown: a real task dialog would wait for a user
    // and hang the test run.
    TEST(TaskDialogs, NoButtonsIsRefusedBeforeShowing)
    {
        EXPECT_THROW(foundation::ShowTaskDialog(static_cast<HWND>(nullptr), "Title", "Content", "",
                                                foundation::ArrayView<core::String>()),
                     core::InvalidArgument);
    }

    TEST(TaskDialogs, TheRecordNumbersTheButtonsInOrder)
    {
        const core::String labels[] = {core::String("Allow"), core::String("Block \xE2\x9C\x8B")};
        const HWND owner = reinterpret_cast<HWND>(0x4242);
        foundation::detail::TaskDialogSetup setup;
        setup.Build(owner, "Permission", "May this page use the camera?", "", labels);
        // A reference into setup, not a copy, so setup has to stay alive for all the checks below.
        const TASKDIALOGCONFIG& config = setup.config;

        // The size of the byte-packed record in a 64-bit build. The system uses cbSize to
        // recognize the record, so a wrong value makes the call fail.
        EXPECT_EQ(160u, config.cbSize);
        EXPECT_EQ(owner, config.hwndParent);
        EXPECT_EQ(GetModuleHandleW(nullptr), config.hInstance);
        EXPECT_EQ(0x01001001, static_cast<int>(config.dwFlags));
        EXPECT_EQ(0, static_cast<int>(config.dwCommonButtons));
        EXPECT_EQ(L"Permission", Wide(config.pszWindowTitle));
        EXPECT_EQ(L"May this page use the camera?", Wide(config.pszContent));
        EXPECT_EQ(nullptr, config.pszMainInstruction);
        // No icon name: the information icon.
        EXPECT_EQ(TD_INFORMATION_ICON, config.pszMainIcon);
        ASSERT_EQ(2u, config.cButtons);
        // Button IDs count from zero in the order of the labels, so an ID is also the index of its
        // label: 0 for "Allow", 1 for the second.
        EXPECT_EQ(0, config.pButtons[0].nButtonID);
        EXPECT_EQ(L"Allow", Wide(config.pButtons[0].pszButtonText));
        EXPECT_EQ(1, config.pButtons[1].nButtonID);
        EXPECT_EQ(L"Block \u270B", Wide(config.pButtons[1].pszButtonText));
        EXPECT_EQ(0, config.nDefaultButton);
        EXPECT_EQ(nullptr, config.pfCallback);

        // The view from labels to labels + 1 covers the first label only, hence one button. With a
        // name given, pszMainIcon points to text that Wide can read; the predefined icon above is
        // an integer disguised as a pointer and can only be compared.
        foundation::detail::TaskDialogSetup named;
        named.Build(nullptr, "About", "Veskarind", "AppIcon", foundation::ArrayView<core::String>(labels, labels + 1));
        EXPECT_EQ(L"AppIcon", Wide(named.config.pszMainIcon));
        EXPECT_EQ(1u, named.config.cButtons);
    }
}
}
