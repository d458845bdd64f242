#include "ProgressBar.h"

#include <cstdio>
#include <string>

namespace vantrel::cli {

namespace {

constexpr int kBarWidth = 30;

// The erase phase counts milliseconds against the chip's worst case, not bytes.
bool CountsBytes(ProgressPhase phase) { return phase != ProgressPhase::Erase; }

std::string Amount(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof(text), "%llu B", static_cast<unsigned long long>(bytes));
    } else {
        std::snprintf(text, sizeof(text), "%llu KiB", static_cast<unsigned long long>(bytes / 1024));
    }
    return text;
}

}  // namespace

const char* PhaseName(ProgressPhase phase) {
    switch (phase) {
        case ProgressPhase::Download: return "Downloading";
        case ProgressPhase::Backup: return "Backing up";
        case ProgressPhase::Erase: return "Erasing";
        case ProgressPhase::Write: return "Writing";
        case ProgressPhase::Verify: return "Verifying";
        case ProgressPhase::Read: return "Reading";
        case ProgressPhase::DfuLoad: return "Loading";
    }
    return "Working";
}

void ProgressBar::OnProgress(ProgressPhase phase, std::uint64_t done, std::uint64_t total) {
    // A new phase, or a second transfer of the same kind starting over.
    if (!active_ || phase != phase_ || done < last_done_) {
        Finish();
        Begin(phase, total);
    }
    last_done_ = done;
    if (style_ == Style::Bar) {
        Draw(done, total);
    } else {
        Milestone(done, total);
    }
    if (total != 0 && done >= total) Finish();
}

void ProgressBar::Begin(ProgressPhase phase, std::uint64_t total) {
    active_ = true;
    phase_ = phase;
    last_done_ = 0;
    last_permille_ = -1;
    last_quarter_ = -1;
    announced_total_ = false;
    if (style_ == Style::Milestones) {
        out_ << PhaseName(phase);
        if (total != 0 && CountsBytes(phase)) {
            out_ << ' ' << total << " bytes";
            announced_total_ = true;
        }
        out_ << "...\n";
        out_.flush();
    }
}

void ProgressBar::Draw(std::uint64_t done, std::uint64_t total) {
    std::string name = PhaseName(phase_);
    name.resize(12, ' ');
    std::string line = "\r" + name;
    if (total == 0) {
        // Length not known yet: only the amount so far.
        const int position = static_cast<int>(done / 1024);
        if (position == last_permille_) return;
        last_permille_ = position;
        line += Amount(done);
    } else {
        const std::uint64_t clamped = done < total ? done : total;
        const int permille = static_cast<int>(clamped * 1000 / total);
        if (permille == last_permille_) return;
        last_permille_ = permille;
        const int filled = permille * kBarWidth / 1000;
        line += '[';
        line.append(static_cast<std::size_t>(filled), '#');
        line.append(static_cast<std::size_t>(kBarWidth - filled), ' ');
        line += "] ";
        char percent[16];
        std::snprintf(percent, sizeof(percent), "%3d%%", permille / 10);
        line += percent;
        if (CountsBytes(phase_)) line += "  " + Amount(clamped) + " / " + Amount(total);
    }
    line += "\x1b[K";  // clear what a longer earlier line left
    out_ << line;
    out_.flush();
}

void ProgressBar::Milestone(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return;
    if (!announced_total_ && CountsBytes(phase_)) {
        // The length became known after the start (a download's headers).
        out_ << PhaseName(phase_) << ": " << total << " bytes\n";
        announced_total_ = true;
    }
    const std::uint64_t clamped = done < total ? done : total;
    const int quarter = static_cast<int>(clamped * 4 / total);
    if (quarter == last_quarter_) return;
    last_quarter_ = quarter;
    if (quarter == 0) return;
    if (quarter >= 4) {
        out_ << PhaseName(phase_) << ": done\n";
    } else {
        out_ << PhaseName(phase_) << ": " << quarter * 25 << "%\n";
    }
    out_.flush();
}

void ProgressBar::Finish() {
    if (!active_) return;
    active_ = false;
    if (style_ == Style::Bar && last_permille_ >= 0) {
        out_ << '\n';
        out_.flush();
    }
}

}  // namespace vantrel::cli
