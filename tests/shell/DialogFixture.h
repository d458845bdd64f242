#pragma once

// What the dialog's tests share: the dialog as the program shows it, with a
// loopback maker server and the simulated HackRF, and the ways a user acts
// on it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/testing.h>

#include "CVantrelDlg.h"
#include "LoopbackServers.h"
#include "TempDir.h"

namespace vantrel::test {

using Bytes = std::vector<std::uint8_t>;

inline const std::wstring kMakerSite = L"maker.loopback";
inline const std::wstring kReleaseSite = L"release.loopback";

Bytes RandomBytes(std::size_t size, std::uint32_t seed);
std::string AsText(const Bytes& bytes);
std::string Md5Hex(const Bytes& bytes);
Bytes ReadFile(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);

// Lets GTK map and draw what was shown; nothing is asserted about time.
void LetToolkitCatchUp();

// The window's client area as the display shows it now. Raised first,
// because other test processes may show their dialogs on the same display.
wxBitmap Screenshot(wxWindow& window);

// What the message box was asked to show.
struct SeenMessageBox {
    bool shown = false;
    wxString message;
    wxString caption;
    wxWindow* parent = nullptr;
    long style = 0;
    long icon = 0;
};

// Stands in for the user at a message box: notes what it showed and
// answers `answer`.
class ExpectMessageBox : public wxExpectModalBase<wxMessageDialog, ExpectMessageBox> {
public:
    explicit ExpectMessageBox(SeenMessageBox* seen, int answer = wxID_OK)
        : m_seen(seen), m_answer(answer) {}

protected:
    int OnInvoked(wxMessageDialog* box) const override {
        m_seen->shown = true;
        m_seen->message = box->GetMessage();
        m_seen->caption = box->GetCaption();
        m_seen->parent = box->GetParent();
        m_seen->style = box->GetMessageDialogStyle();
        m_seen->icon = box->GetEffectiveIcon();
        return m_answer;
    }

private:
    SeenMessageBox* m_seen;
    int m_answer;
};

// The user at the file chooser: picks `path` (wxID_OK), or cancels when it
// is empty. GTK's chooser selects a file only once it has read its folder,
// so the toolkit gets time for that before the answer.
int PickFile(wxFileDialog& chooser, const wxString& path);

class ExpectFileChooser : public wxExpectModalBase<wxFileDialog, ExpectFileChooser> {
public:
    explicit ExpectFileChooser(const std::string& path) : m_path(wxString::FromUTF8(path)) {}

protected:
    int OnInvoked(wxFileDialog* chooser) const override { return PickFile(*chooser, m_path); }

private:
    wxString m_path;
};

class DialogTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The dialog as the program shows it, with the test's servers.
    CVantrelDlg& Dialog();

    wxChoice& List();
    wxStaticText& Line(int id);
    std::wstring LineText(int id);
    std::vector<std::wstring> Lines();  // source, device, status

    // A user's choice of a row, or wxNOT_FOUND for none: the control
    // changes, then notifies.
    void Select(int row);
    // A click on START; returns when the run has ended.
    void ClickStart();
    // Serves catalogue row `row`'s digest and image on the maker server.
    void ServeMakerRow(int row, const Bytes& image);

    TempDir m_dir;
    HttpServer m_maker;
    RunOptions m_options;
    CVantrelDlg* m_dialog = nullptr;
    bool m_compiledServers = false;  // the dialog as the shipped program makes it
};

}  // namespace vantrel::test
