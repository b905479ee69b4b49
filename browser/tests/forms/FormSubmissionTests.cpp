/*
 * Follows a form submission from controls to bytes: BuildFormDataSet gathers the entries in tree
 * order, and one of three writers turns them into a body for the chosen encoding. Files stay
 * references in the entries until the multipart writer reads them, so a file that cannot be read
 * shows up only at that stage. The multipart parser is checked against literal bodies and against
 * the writer's own output. The helpers flatten entries and bodies into strings, so one comparison
 * covers content, order and duplicates.
 */
#include "FormTestDocument.h"

#include "browser/forms/ControlValue.h"
#include "browser/forms/FormState.h"
#include "browser/forms/FormSubmission.h"
#include "core/Exception.h"
#include "core/FileSystem.h"
#include "core/Optional.h"
#include "core/PathName.h"

namespace form_submission_tests
{
using browser::FormData;
using browser::dom::Element;
using formtest::Page;
using formtest::S;
namespace forms = browser::forms;

namespace
{
    // Entries are written as "name=value;", with "file:" and the file name in place of a file's
    // value, so a file cannot pass for a text entry.
    std::string FormEntries(const FormData& set)
    {
        std::string text;
        for (const browser::FormDataEntry& entry : set.entries)
            text += S(entry.name) + "=" + (entry.isFile ? "file:" + S(entry.fileName) : S(entry.value)) + ";";
        return text;
    }

    std::string BodyText(const core::Array<uint8_t>& body)
    {
        // The explicit length keeps NUL bytes, at which a plain C string would end.
        return std::string(reinterpret_cast<const char*>(body.Data()), body.Count());
    }

    // A file chosen as it is on disk now; a missing one as if it had held a few bytes when chosen.
    forms::PickedFile UploadFile(const char* path, const char* name)
    {
        const core::Optional<core::FileInfo> info = core::FileSystem::GetInfo(core::PathName(path));
        // The size and time found now go into the file source. For a missing path they are made
        // up, so that building the entries still works and the failure comes when the body is
        // written.
        return forms::PickedFile{.path = core::String(path),
                                 .name = core::String(name),
                                 .contentType = core::String("application/x-test"),
                                 .lastModified = 1000,
                                 .hasLastModified = true,
                                 .parts = browser::BlobData::FromSource(browser::MakeFileSource(
                                     core::PathName(path), info ? info->size : 11, info ? info->modified : 0))};
    }
}

TEST(FormSubmissionTest, EntryListSkipsWhatASubmissionLeavesOut)
{
    Page page("<form id=f><input name=t value='a b'><input name=cb type=checkbox checked><input name=off type=checkbox>"
              "<input name=dis disabled value=x><datalist><input name=inlist value=x></datalist>"
              "<input type=submit name=other value=o><button name=b id=b value=pressed></button>"
              "<input type=hidden name=_CharSet_ value=latin1><textarea name=area>a\nb</textarea>"
              "<select name=s multiple><option selected>1<option selected disabled>2<option value=three selected>x"
              "</select><input name='' value=nameless><input type=radio name=r value=rv checked>"
              "<input name=dn dirname=dn.dir value='&#x5d0;'></form>");
    FormData set = forms::BuildFormDataSet(page["f"], page["b"]);
    // Left out are the unchecked box, the disabled input and option, the input in the datalist,
    // the submit button that was not pressed and the nameless input. A checked box without a value
    // sends "on", and a hidden _charset_ field, in any letter case, sends the encoding instead of
    // its own value. The dirname entry says ltr despite the Hebrew letter, because the direction
    // comes from the element and not from its text.
    EXPECT_EQ(FormEntries(set), "t=a b;cb=on;b=pressed;_CharSet_=UTF-8;area=a\r\nb;s=1;s=three;r=rv;dn=\xd7\x90;dn.dir=ltr;");

    Page rtl("<form id=f dir=rtl><input name=d dirname=dd value=x><input name=a dir=auto dirname=ad value='&#x5d0;'>"
             "</form>");
    // The first input inherits rtl from the form. The second has dir=auto, which is the case where
    // the text itself decides.
    EXPECT_EQ(FormEntries(forms::BuildFormDataSet(rtl["f"], nullptr)), "d=x;dd=rtl;a=\xd7\x90;ad=rtl;");
}

TEST(FormSubmissionTest, ImageButtonGivesCoordinateEntries)
{
    Page page("<form id=f><input type=image id=plain><input type=image id=named name=pos></form>");
    // Nobody clicked at a position, so both coordinates are 0; without a name the entries are
    // plain "x" and "y" with no dot.
    EXPECT_EQ(FormEntries(forms::BuildFormDataSet(page["f"], page["plain"])), "x=0;y=0;");
    // The click position is kept in the element's rare data, and a negative coordinate is sent
    // unchanged.
    page["named"]->EnsureRareData().selectedX = 12;
    page["named"]->EnsureRareData().selectedY = -3;
    EXPECT_EQ(FormEntries(forms::BuildFormDataSet(page["f"], page["named"])), "pos.x=12;pos.y=-3;");
}

TEST(FormSubmissionTest, EncodingChoiceAndSubmitterTarget)
{
    // The keyword is matched after trimming and without regard to case, but a parameter such as ";
    // charset=x" makes it unknown and the default applies. An empty formenctype on the button
    // still overrides the form, giving the default and not the form's multipart.
    struct Case
    {
        const char* form;
        const char* button;
        forms::FormEncoding encoding;
    } cases[] = {
        {"enctype=' Multipart/Form-Data '", "", forms::FormEncoding::Multipart},
        {"enctype='text/plain; charset=x'", "", forms::FormEncoding::UrlEncoded},
        {"enctype=text/plain", "", forms::FormEncoding::TextPlain},
        {"enctype=multipart/form-data", "formenctype=''", forms::FormEncoding::UrlEncoded},
        {"", "formenctype=text/plain", forms::FormEncoding::TextPlain},
    };
    for (const Case& c : cases)
    {
        Page page(std::string("<form id=f ") + c.form + "><button id=b " + c.button + " formtarget=' _blank '></button></form>");
        EXPECT_EQ(forms::GetFormEncoding(page["f"], page["b"]), c.encoding) << c.form << " " << c.button;
        core::StringView target;
        ASSERT_TRUE(forms::GetSubmitterTarget(page["b"], target));
        EXPECT_EQ(S(target), "_blank");
    }
}

TEST(FormSubmissionTest, ThreeBodiesByteForByte)
{
    FormData set;
    // The lone LF and CR here, one in a value and one in a name, must each become CR LF in all
    // three bodies.
    set.Append("a b", "x&y=z\n");
    set.Append("line\rname\"", "\xc3\xa9");
    browser::FormDataEntry file;
    file.name = core::String("up");
    // No content type is set, so the multipart body has to supply application/octet-stream.
    file.isFile = true;
    file.fileName = core::String("say \"hi\".txt");
    file.value = core::String("raw\nbytes");
    set.Add(static_cast<browser::FormDataEntry&&>(file));

    // URL-encoded and plain text bodies carry only the name of a file, never its bytes.
    EXPECT_EQ(S(forms::WriteUrlEncodedBody(set)), "a+b=x%26y%3Dz%0D%0A&line%0D%0Aname%22=%C3%A9&up=say+%22hi%22.txt");
    // Plain text escapes nothing, so the line break ending the first value shows up as an empty
    // line.
    EXPECT_EQ(S(forms::WriteTextPlainBody(set)), "a b=x&y=z\r\n\r\nline\r\nname\"=\xc3\xa9\r\nup=say \"hi\".txt\r\n");
    // Within a header a quote or line break would end the quoted name early, so they become %22
    // and %0D%0A. Field values get CR LF line ends, while the file's lone LF is left alone because
    // file bytes must not change.
    EXPECT_EQ(BodyText(forms::WriteMultipartBody(set, "B")),
              "--B\r\nContent-Disposition: form-data; name=\"a b\"\r\n\r\nx&y=z\r\n\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"line%0D%0Aname%22\"\r\n\r\n\xc3\xa9\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"up\"; filename=\"say %22hi%22.txt\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\nraw\nbytes\r\n--B--\r\n");

    FormData empty;
    EXPECT_EQ(S(forms::WriteUrlEncodedBody(empty)), "");
    EXPECT_EQ(S(forms::WriteTextPlainBody(empty)), "");
    // Even without entries a multipart body needs its closing delimiter.
    EXPECT_EQ(BodyText(forms::WriteMultipartBody(empty, "B")), "--B--\r\n");
}

TEST(FormSubmissionTest, FileInputsReferToFilesUntilTheBodyIsWritten)
{
    // data/forms/upload.bin is a small fixture of this project: CR LF, a NUL and a 0xFF byte.
    Page page("<form id=f><input type=file name=none><input type=file name=up id=up multiple></form>");
    core::Array<forms::PickedFile> files;
    files.PushBack(UploadFile("data/forms/upload.bin", "upload.bin"));
    forms::SetSelectedFiles(page["up"], static_cast<core::Array<forms::PickedFile>&&>(files));
    FormData set = forms::BuildFormDataSet(page["f"], nullptr);
    // A file input with nothing chosen still gives one entry, with an empty file name, so both
    // inputs are counted.
    ASSERT_EQ(set.entries.Count(), 2u);
    EXPECT_EQ(S(set.entries[0].contentType), "application/octet-stream");
    EXPECT_EQ(set.entries[0].sourceElement, nullptr);
    EXPECT_TRUE(set.entries[1].value.IsEmpty()); // nothing read yet
    EXPECT_EQ(set.entries[1].sourceElement, page["up"]);
    EXPECT_TRUE(set.entries[1].hasLastModified);
    EXPECT_EQ(S(forms::WriteUrlEncodedBody(set)), "none=&up=upload.bin");
    // The NUL is appended as a separate std::string because inside the literal it would cut off
    // the rest of the expected text.
    EXPECT_EQ(BodyText(forms::WriteMultipartBody(set, "B")),
              "--B\r\nContent-Disposition: form-data; name=\"none\"; filename=\"\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\n\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"up\"; filename=\"upload.bin\"\r\n"
              "Content-Type: application/x-test\r\n\r\nfile\r\nbytes" + std::string(1, '\0') + "\xff\r\n--B--\r\n");

    core::Array<forms::PickedFile> gone;
    gone.PushBack(UploadFile("data/forms/no-such-file.bin", "gone.bin"));
    // Replaces the earlier selection, so the next entry list refers only to the missing file.
    forms::SetSelectedFiles(page["up"], static_cast<core::Array<forms::PickedFile>&&>(gone));
    FormData broken = forms::BuildFormDataSet(page["f"], nullptr);
    // The writer must throw instead of sending a body with an empty or shortened file, and the
    // message has to name both the file and the field.
    try
    {
        forms::WriteMultipartBody(broken, "B");
        FAIL() << "an unreadable file must stop the body";
    }
    catch (const core::IOException& error)
    {
        EXPECT_EQ(S(error.Message()),
                  "The file \"gone.bin\" chosen for the field \"up\" could not be read, so the form was not sent.");
    }
}

TEST(FormSubmissionTest, MultipartBoundariesAreFreshAndWellFormed)
{
    const core::String a = forms::MakeMultipartBoundary();
    const core::String b = forms::MakeMultipartBoundary();
    EXPECT_EQ(a.Length(), 38u);
    EXPECT_FALSE(a.Equals(b));
    // The first 22 characters are a fixed prefix, which leaves 38 - 22 = 16 that vary from call to
    // call.
    EXPECT_EQ(S(a).substr(0, 22), S(b).substr(0, 22));
    for (char c : S(a).substr(22))
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
}

TEST(FormSubmissionTest, ParseMultipartBody)
{
    // Text before the first delimiter and after the closing one is ignored, but a missing closing
    // delimiter or a part without a form-data disposition fails the parse. A semicolon inside
    // quotes belongs to the name, and a byte that is not valid UTF-8 becomes U+FFFD. In the
    // "broken" case the part read before the error stays in the set, so entries alone do not show
    // that parsing succeeded.
    struct Case
    {
        std::string body;
        bool ok;
        const char* entries;
    } cases[] = {
        {"--b\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--b--", true, "a=1;"},
        {"--b\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--b--\r\nafter", true, "a=1;"},
        {"--b\r\nContent-Disposition: form-data; name=a\r\n\r\n1", false, ""},
        {"--b\r\nContent-Type: text/plain\r\n\r\n1\r\n--b--", false, ""},
        {"--b\r\nContent-Disposition: attachment; name=a\r\n\r\n1\r\n--b--", false, ""},
        {"preamble\r\n--b\r\ncontent-disposition: FORM-DATA ; name=\"x;y\" ; filename=f.txt\r\n\r\nq\r\n--b--", true,
         "x;y=file:f.txt;"},
        {"--b\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--b\r\n"
         "Content-Disposition: form-data; name=c\r\n\r\n\xff\r\n--b--",
         true, "a=1;c=\xef\xbf\xbd;"},
        {"--b\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--b\r\nbroken", false, "a=1;"},
        {"no delimiter", false, ""},
    };
    for (const Case& c : cases)
    {
        FormData set;
        EXPECT_EQ(forms::ParseMultipartBody(reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size(), "b", set),
                  c.ok)
            << c.body;
        EXPECT_EQ(FormEntries(set), c.entries) << c.body;
    }
    FormData set;
    std::string body = "--b\r\nContent-Disposition: form-data; name=f; filename=x\r\n\r\nz\r\n--b--";
    ASSERT_TRUE(forms::ParseMultipartBody(reinterpret_cast<const uint8_t*>(body.data()), body.size(), "b", set));
    // A file part without a Content-Type header is read as text/plain, whereas the writer puts
    // application/octet-stream for a file without a type.
    EXPECT_EQ(S(set.entries[0].contentType), "text/plain");
    // An empty boundary is refused even though the body is well formed.
    EXPECT_FALSE(forms::ParseMultipartBody(reinterpret_cast<const uint8_t*>(body.data()), body.size(), "", set));

    // What the writer makes, the parser reads back.
    FormData written;
    // The value already uses CR LF; a lone LF would come back changed, since the writer normalises
    // it.
    written.Append("k", "v\r\nw");
    core::Array<uint8_t> bytes = forms::WriteMultipartBody(written, "XYZ");
    FormData read;
    ASSERT_TRUE(forms::ParseMultipartBody(bytes.Data(), bytes.Count(), "XYZ", read));
    EXPECT_EQ(FormEntries(read), "k=v\r\nw;");
}

TEST(FormSubmissionTest, LargeSelectsAndFormsGiveEveryEntryOnce)
{
    // Twenty thousand options and fields: selectedness and ownership come from single passes.
    std::string html = "<form id=f><select name=s id=s>";
    for (int i = 0; i < 20000; ++i)
        html += "<option>" + std::to_string(i) + "</option>";
    html += "</select>";
    for (int i = 0; i < 2000; ++i)
        html += "<input name=n" + std::to_string(i) + " form=f value=" + std::to_string(i) + ">";
    html += "</form>";
    Page page(html);
    Element* select = page["s"];
    // Picks the last option, the furthest from the default first one, so the whole list has to be
    // walked.
    forms::SetSelectedIndex(select, 19999);
    EXPECT_EQ(forms::SelectedIndex(select), 19999);
    FormData set = forms::BuildFormDataSet(page["f"], nullptr);
    // The single select gives one entry and the inputs 2000. The select comes first in the tree,
    // so the last input, n1999, is at index 2000.
    ASSERT_EQ(set.entries.Count(), 2001u);
    EXPECT_EQ(S(set.entries[0].value), "19999");
    EXPECT_EQ(S(set.entries[2000].name), "n1999");
}
}
