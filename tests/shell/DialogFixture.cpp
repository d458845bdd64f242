/*
 * Drives the dialog with hand-made control events against a loopback maker server and the
 * simulated device. SetUp() resets the simulator and fills m_options; the first call of Dialog()
 * builds the window from them, so a test that changes the options must do it before then. The
 * helpers that find controls go through Dialog() too, and so create the window if need be.
 * TearDown() destroys it before looking for handles left open in the simulator.
 */
#include "DialogFixture.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <random>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/utils.h>

#include "FirmwareCatalogue.h"
#include "ShellTestSupport.h"
#include "hackrf_sim.h"
#include "resource.h"

namespace vantrel::test {

Bytes RandomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    // Keeps the low 8 bits of each 32-bit output; the same seed gives the same bytes on every run.
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string Md5Hex(const Bytes& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: 0x4F becomes "4f".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

Bytes ReadFile(const std::string& path) {
    // A file that cannot be opened reads as empty.
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void LetToolkitCatchUp() {
    // Twenty rounds with a 10 ms sleep each: at least 200 ms for events that arrive late.
    for (int round = 0; round < 20; ++round) {
        wxTheApp->ProcessPendingEvents();
        wxYield();
        wxMilliSleep(10);
    }
}

int PickFile(wxFileDialog& chooser, const wxString& path) {
    if (path.empty()) return wxID_CANCEL;
    chooser.SetPath(path);
    // SetPath() may take effect only later, so this polls for up to 50 rounds, about ten seconds.
    for (int round = 0; round < 50 && chooser.GetPath() != path; ++round) LetToolkitCatchUp();
    return wxID_OK;
}

wxBitmap Screenshot(wxWindow& window) {
    window.Raise();
    const wxSize size = window.GetClientSize();
    wxBitmap shot(size);
    wxClientDC screen(&window);
    wxMemoryDC memory(shot);
    memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
    // Releases the bitmap from the DC before it is handed out, since a selected bitmap is not free
    // for other use.
    memory.SelectObject(wxNullBitmap);
    return shot;
}

void DialogTest::SetUp() {
    // The skip returns from this function only; a derived SetUp() has to check IsSkipped() itself.
    if (!ToolkitStarted())
        GTEST_SKIP() << "no display: the dialog needs one (script/test runs the tests in xvfb-run)";
    hackrf_sim::Reset();
    m_dir.Enter();
    m_options.servers.maker_server_base = m_maker.BaseUrl();
    // Never contacted in these cases; a loopback port nothing listens on.
    m_options.servers.release_server_base = "https://127.0.0.1:9";
    m_options.servers.github_api_base = "http://127.0.0.1:9";
    m_options.servers.maker_site_name = std::string(kMakerSite.begin(), kMakerSite.end());
    m_options.servers.release_site_name = std::string(kReleaseSite.begin(), kReleaseSite.end());
    m_options.servers.release_image_md5.clear();
}

void DialogTest::TearDown() {
    if (m_dialog) {
        // wxWidgets defers the deletion of a top-level window, so the event loop must run before
        // the simulator's counts are read.
        m_dialog->Destroy();
        LetToolkitCatchUp();
    }
    // After a skip the simulator was never reset for this test, so its counts say nothing.
    if (!ToolkitStarted()) return;
    EXPECT_EQ(hackrf_sim::OpenHandles(), 0) << "a device handle stayed open";
    EXPECT_EQ(hackrf_sim::ClaimedInterfaces(), 0) << "an interface stayed claimed";
    EXPECT_EQ(hackrf_sim::LiveContexts(), 0) << "the library was not ended";
    EXPECT_EQ(hackrf_sim::InitCount(), hackrf_sim::ExitCount());
}

CVantrelDlg& DialogTest::Dialog() {
    if (!m_dialog) {
        // The default constructor takes nothing from m_options.
        m_dialog = m_compiledServers ? new CVantrelDlg : new CVantrelDlg(nullptr, m_options);
        m_dialog->Show();  // runs OnInitDialog, as ShowModal does
        LetToolkitCatchUp();
    }
    return *m_dialog;
}

wxChoice& DialogTest::List() {
    return *static_cast<wxChoice*>(Dialog().FindWindow(IDC_COMBO_FIRMWARE));
}

wxStaticText& DialogTest::Line(int id) { return *static_cast<wxStaticText*>(Dialog().FindWindow(id)); }

std::wstring DialogTest::LineText(int id) { return Line(id).GetLabelText().ToStdWstring(); }

std::vector<std::wstring> DialogTest::Lines() {
    return {LineText(IDC_STATIC_SOURCE), LineText(IDC_STATIC_DEVICE), LineText(IDC_STATIC_STATUS)};
}

void DialogTest::Select(int row) {
    wxChoice& list = List();
    list.SetSelection(row);
    // SetSelection() sends no event, so the notification a user's choice would cause is built
    // here.
    wxCommandEvent changed(wxEVT_CHOICE, IDC_COMBO_FIRMWARE);
    changed.SetEventObject(&list);
    changed.SetInt(row);
    // wxNOT_FOUND is -1, which the cast would turn into a huge index.
    if (row != wxNOT_FOUND) changed.SetString(list.GetString(static_cast<unsigned>(row)));
    list.GetEventHandler()->ProcessEvent(changed);
}

void DialogTest::ClickStart() {
    auto* start = static_cast<wxButton*>(Dialog().FindWindow(IDC_BUTTON_START));
    wxCommandEvent clicked(wxEVT_BUTTON, IDC_BUTTON_START);
    clicked.SetEventObject(start);
    start->GetEventHandler()->ProcessEvent(clicked);
}

void DialogTest::ServeMakerRow(int row, const Bytes& image) {
    const FirmwareEntry& entry = FirmwareCatalogue::Entry(row);
    // The digest is taken from the same bytes that are served as the image, so the two agree.
    m_maker.Serve(entry.digest_path, Md5Hex(image), 200, "text/plain");
    m_maker.Serve(entry.download_path, AsText(image));
}

}  // namespace vantrel::test
