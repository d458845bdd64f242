#include "RunProgress.h"

namespace {

std::wstring Percent(std::uint64_t done, std::uint64_t total) {
    const std::uint64_t clamped = done < total ? done : total;
    // In two steps, so that sizes near the top of the range cannot overflow.
    const std::uint64_t percent =
        total >= UINT64_MAX / 100 ? clamped / (total / 100) : clamped * 100 / total;
    return std::to_wstring(percent) + L" %";
}

}  // namespace

std::optional<std::wstring> ProgressText(vantrel::ProgressPhase phase, std::uint64_t done,
                                         std::uint64_t total) {
    using vantrel::ProgressPhase;
    switch (phase) {
        case ProgressPhase::Download:
            if (total == 0) return L"Downloading\u2026 " + std::to_wstring(done) + L" bytes";
            return L"Downloading\u2026 " + Percent(done, total);
        case ProgressPhase::Erase:
            return L"Erasing\u2026";
        case ProgressPhase::Write:
            if (total == 0) return std::nullopt;
            return L"Writing\u2026 " + Percent(done, total);
        case ProgressPhase::Verify:
            if (total == 0) return std::nullopt;
            return L"Verifying\u2026 " + Percent(done, total);
        case ProgressPhase::Compare:
            if (total == 0) return std::nullopt;
            return L"Comparing\u2026 " + Percent(done, total);
        case ProgressPhase::Backup:
        case ProgressPhase::Read:
        case ProgressPhase::DfuLoad:
        case ProgressPhase::CardCompare:
        case ProgressPhase::CardWrite:
            // Only the command line asks for these.
            break;
    }
    return std::nullopt;
}

RunProgress::RunProgress(Screen screen, vantrel::ProgressObserver* watcher)
    : m_screen(std::move(screen)), m_watcher(watcher) {}

void RunProgress::OnProgress(vantrel::ProgressPhase phase, std::uint64_t done, std::uint64_t total) {
    const Clock::time_point now = m_screen.now();
    const bool newPhase = m_phase != phase;
    m_phase = phase;
    bool shown = false;
    if (const auto text = ProgressText(phase, done, total);
        text && *text != m_shown && (newPhase || now - m_shownAt >= kTextInterval)) {
        m_screen.show(*text);
        m_shown = *text;
        m_shownAt = now;
        shown = true;
    }
    // A new text is painted at once; otherwise the window catches up now and then.
    Repaint(now, shown);
    if (m_watcher != nullptr) m_watcher->OnProgress(phase, done, total);
}

bool RunProgress::StopRequested() {
    Repaint(m_screen.now(), false);
    return m_watcher != nullptr && m_watcher->StopRequested();
}

void RunProgress::Repaint(Clock::time_point now, bool force) {
    if (!force && now - m_repaintedAt < kRepaintInterval) return;
    m_repaintedAt = now;
    m_screen.repaint();
}
