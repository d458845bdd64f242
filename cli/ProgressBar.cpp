/*
 * Renders progress callbacks as one line redrawn in place or as separate milestone lines,
 * depending on the style. Begin opens a phase, either for OnTransferBegin, which gives it a file
 * name, or for OnProgress when the figures no longer fit the open phase. OnProgress then stores
 * the figures for Draw or Milestone. Unnamed phases end on reaching their total, named downloads
 * in OnTransferEnd. Finish closes a phase that is still open as failed or stopped.
 */
#include "ProgressBar.h"

#include <curl/curl.h>

#include <cstdio>
#include <string>

#include "FirmwareCatalogue.h"
#include "WorkingDirectory.h"

namespace vantrel::cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Before this much time has passed a rate says little.
constexpr auto kRateWarmUp = std::chrono::milliseconds(500);
constexpr std::size_t kLabelWidth = 12;
constexpr std::size_t kMinBarWidth = 10;
// "  1023 KiB / 1023 KiB", "  1023 KiB/s", "  59:59 left"
constexpr std::size_t kAmountsWidth = 21;
constexpr std::size_t kRateWidth = 12;
constexpr std::size_t kLeftWidth = 13;

// Pads but never cuts: a longer figure comes back whole, and Draw, which measures the finished
// tail, makes the bar shorter instead.
std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

// The erase phase counts milliseconds against the chip's worst case, not bytes.
bool CountsBytes(ProgressPhase phase) { return phase != ProgressPhase::Erase; }

std::string Amount(double bytes) {
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof(text), "%.0f B", bytes);
    } else if (bytes < 1024 * 1024) {
        std::snprintf(text, sizeof(text), "%.0f KiB", bytes / 1024);
    } else {
        std::snprintf(text, sizeof(text), "%.1f MiB", bytes / (1024 * 1024));
    }
    return text;
}

// Rounds to the nearest second: 59.6 gives "1:00", 3725.4 gives "1:02:05". The argument must not
// be negative, as it is converted to an unsigned number.
std::string Duration(double seconds) {
    const auto whole = static_cast<unsigned long long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof(text), "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof(text), "%llu:%02llu", whole / 60, whole % 60);
    }
    return text;
}

// The URL's last path segment, which is the file's name on the server.
std::string FileName(const std::string& url) {
    // The query goes first, since it may hold slashes of its own.
    return BaseName(url.substr(0, url.find_first_of("?#")));
}

bool EndsWith(const std::string& text, const char* suffix) {
    // A null or empty suffix matches nothing; otherwise a row without a digest path would claim
    // every URL.
    const std::string tail = suffix != nullptr ? suffix : "";
    return !tail.empty() && text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// What a URL fetches, as the catalogue's paths tell.
std::string KindOf(const std::string& url) {
    const std::string path = url.substr(0, url.find_first_of("?#"));
    // Only the end of the path is compared, so a mirror on another host is recognised too. The
    // first matching row decides; without one the kind stays empty and Begin prints no
    // parentheses.
    for (int index = 0; index < FirmwareCatalogue::kRowCount; ++index) {
        const FirmwareEntry& entry = FirmwareCatalogue::Entry(index);
        if (EndsWith(path, entry.digest_path)) return "digest";
        if (EndsWith(path, entry.download_path)) {
            return entry.source == FirmwareSource::ReleaseArchive ? "archive" : "image";
        }
    }
    return {};
}

}  // namespace

const char* PhaseName(ProgressPhase phase) {
    // There is no default case, so compilers that warn about unhandled enumerators can point out a
    // phase added later.
    switch (phase) {
        case ProgressPhase::Download: return "Downloading";
        case ProgressPhase::Backup: return "Backing up";
        case ProgressPhase::Compare: return "Comparing";
        case ProgressPhase::Erase: return "Erasing";
        case ProgressPhase::Write: return "Writing";
        case ProgressPhase::Verify: return "Verifying";
        case ProgressPhase::Read: return "Reading";
        case ProgressPhase::DfuLoad: return "Loading";
        case ProgressPhase::CardCompare: return "Comparing";
        case ProgressPhase::CardWrite: return "Copying";
    }
    return "Working";
}

// The stream is held by reference and has to outlive the bar.
ProgressBar::ProgressBar(std::ostream& out, Style style, Settings settings)
    : out_(out), style_(style), settings_(std::move(settings)) {}

// A clock from the settings replaces the real one for both the redraw interval and the rate.
ProgressBar::Clock::time_point ProgressBar::Now() const {
    return settings_.clock ? settings_.clock() : Clock::now();
}

void ProgressBar::OnTransferBegin(const std::string& url) {
    Finish();
    Begin(ProgressPhase::Download, 0, url);
}

void ProgressBar::OnProgress(ProgressPhase phase, std::uint64_t done, std::uint64_t total) {
    // A new phase, or a second transfer of the same kind starting over.
    const bool named_transfer = active_ && !file_.empty() && phase == ProgressPhase::Download;
    // A count that drops, say from 4096 to 0, starts a new phase when the old one has no name. A
    // named download carries on, as OnTransferBegin and OnTransferEnd mark its limits.
    if (!active_ || phase != phase_ || (done < done_ && !named_transfer)) {
        Finish();
        Begin(phase, total, {});
    }
    done_ = done;
    total_ = total;
    // A total of 0 means the length is unknown, so such a phase is not ended from here.
    const bool complete = total != 0 && done >= total;
    if (style_ == Style::Bar) {
        Draw(complete);
    } else {
        Milestone();
    }
    // A named download ends when its transfer does, which tells how.
    if (complete && file_.empty()) End("done");
}

void ProgressBar::OnTransferEnd(int curl_code, long http_status) {
    if (!active_ || phase_ != ProgressPhase::Download) return;
    std::string outcome;
    const std::string bytes = std::to_string(done_) + " bytes";
    // A transfer that curl calls good can still carry an HTTP error: 404 ends as failed, 304 as
    // done. An abort by the callback counts as stopped only if the stop flag is set.
    if (curl_code == CURLE_OK && http_status < 400) {
        outcome = "done, " + bytes;
    } else if (curl_code == CURLE_OK) {
        outcome = "failed: the server answered HTTP " + std::to_string(http_status);
    } else if (curl_code == CURLE_ABORTED_BY_CALLBACK && settings_.stop != nullptr &&
               settings_.stop->load()) {
        outcome = "stopped after " + bytes;
    } else {
        outcome = "failed after " + bytes + ": " +
                  curl_easy_strerror(static_cast<CURLcode>(curl_code));
    }
    End(outcome);
}

void ProgressBar::Begin(ProgressPhase phase, std::uint64_t total, const std::string& url) {
    active_ = true;
    phase_ = phase;
    file_ = url.empty() ? std::string() : FileName(url);
    kind_ = url.empty() ? std::string() : KindOf(url);
    done_ = 0;
    total_ = total;
    started_ = Now();
    drawn_ = false;
    pending_ = false;
    drawn_width_ = 0;
    last_quarter_ = -1;
    if (style_ == Style::Milestones) {
        out_ << Label();
        if (!kind_.empty()) out_ << " (" << kind_ << ")";
        // A download's length is only announced by its server; it is told
        // once it has arrived.
        if (total != 0 && CountsBytes(phase) && phase != ProgressPhase::Download) {
            out_ << ' ' << total << " bytes";
        }
        out_ << "...\n";
        out_.flush();
    }
}

std::string ProgressBar::Label() const {
    std::string label = PhaseName(phase_);
    if (!file_.empty()) label += " " + file_;
    return label;
}

// The average since the phase began, not the current speed; 0 means not known yet and leaves the
// figure blank. 1048576 bytes after 2 seconds give 524288, shown as "512 KiB/s".
double ProgressBar::Rate() const {
    const auto elapsed = Now() - started_;
    if (elapsed < kRateWarmUp || done_ == 0) return 0;
    return static_cast<double>(done_) / std::chrono::duration<double>(elapsed).count();
}

void ProgressBar::Draw(bool force) {
    const auto now = Now();
    if (!force && drawn_ && now - drawn_at_ < kRedrawInterval) {
        // Remembers that newer figures were skipped, so that End draws them before it leaves the
        // line.
        pending_ = true;
        return;
    }
    // One column short of the width: a line that fills it wraps on some terminals.
    const std::size_t width = static_cast<std::size_t>(settings_.columns > 11 ? settings_.columns - 1 : 10);
    // Downloads show their file; the flash phases their word.
    std::string label = file_.empty() ? PhaseName(phase_) : file_;
    // Adds at least one space, even after a long file name, to keep it off the bar.
    label.resize(std::max(kLabelWidth, label.size() + 1), ' ');
    // The figures have fixed widths, so that the bar keeps its length.
    const bool bytes = CountsBytes(phase_);
    const double speed = Rate();
    // `done_` may run past the total. Unclamped, `filled` could exceed `bar`, and the unsigned
    // subtraction below would wrap round to a huge string length.
    const std::uint64_t clamped = total_ == 0 || done_ < total_ ? done_ : total_;
    const std::string amounts =
        !bytes ? std::string()
               : Padded("  " + Amount(static_cast<double>(clamped)) +
                            (total_ != 0 ? " / " + Amount(static_cast<double>(total_)) : ""),
                        kAmountsWidth);
    const std::string rate =
        !bytes ? std::string() : Padded(speed > 0 ? "  " + Amount(speed) + "/s" : "", kRateWidth);
    const std::string left =
        !bytes || total_ == 0
            ? std::string()
            : Padded(speed > 0 && total_ > done_
                         ? "  " + Duration(static_cast<double>(total_ - done_) / speed) + " left"
                         : "",
                     kLeftWidth);
    std::string line;
    if (total_ == 0) {
        // Length not known yet: the amount so far.
        line = label + amounts + rate;
    } else {
        // Rounds down, so 100% appears only once the total is reached: 1048575 of 1048576 is still
        // 99%.
        const int percent = static_cast<int>(clamped * 100 / total_);
        char number[16];
        std::snprintf(number, sizeof(number), " %3d%%", percent);
        // What fits beside a bar of useful width: the least important goes first.
        const std::string tails[] = {amounts + rate + left, amounts + left, amounts, ""};
        std::string tail;
        // At 80 columns the width is 79. "Writing" has a 12-wide label, so all figures (46) fit:
        // 12 + 2 + 10 + 5 + 46 = 75, and the bar gets 14. A 20-character file name needs 84, so
        // the rate goes; with 34 left for figures the bar gets 17.
        for (const std::string& candidate : tails) {
            tail = candidate;
            if (label.size() + 2 + kMinBarWidth + 5 + tail.size() <= width) break;
        }
        if (label.size() + 2 + kMinBarWidth + 5 + tail.size() <= width) {
            const std::size_t bar = width - label.size() - 2 - 5 - tail.size();
            const std::size_t filled = static_cast<std::size_t>(clamped * bar / total_);
            line = label + "[" + std::string(filled, '#') + std::string(bar - filled, ' ') + "]" +
                   number + tail;
        } else {
            // Too narrow for a bar: the name and the percentage.
            line = (file_.empty() ? PhaseName(phase_) : file_) + std::string(number);
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.size() > width) line.erase(0, line.size() - width);  // keep the figures
    out_ << '\r' << line;
    if (settings_.escapes) {
        out_ << "\x1b[K";  // clear what a longer earlier line left
    } else if (drawn_width_ > line.size()) {
        // Without escapes, spaces cover the rest of the longest line drawn in this phase: 60
        // before and 52 now take 8.
        out_ << std::string(drawn_width_ - line.size(), ' ');
    }
    out_.flush();
    drawn_width_ = std::max(drawn_width_, line.size());
    drawn_ = true;
    pending_ = false;
    drawn_at_ = now;
}

// Tells 25, 50 and 75%, each once while the count rises. 300000 of 1048576 is quarter 1; a jump
// from 10% to 80% prints only 75%.
void ProgressBar::Milestone() {
    if (total_ == 0) return;
    const std::uint64_t clamped = done_ < total_ ? done_ : total_;
    const int quarter = static_cast<int>(clamped * 4 / total_);
    if (quarter == last_quarter_) return;
    last_quarter_ = quarter;
    if (quarter == 0 || quarter >= 4) return;  // the end has a line of its own
    out_ << Label() << ": " << quarter * 25 << "%\n";
    out_.flush();
}

// The outcome is printed in the milestone style only; a bar just gets its last figures and a line
// break.
void ProgressBar::End(const std::string& outcome) {
    if (!active_) return;
    active_ = false;
    if (style_ == Style::Bar) {
        if (pending_ || !drawn_) Draw(true);
        out_ << '\n';
    } else {
        out_ << Label() << ": " << outcome << "\n";
    }
    out_.flush();
}

// Does nothing when no phase is open, so it can be called freely. A broken-off write reads "failed
// after 4096 of 1048576 bytes"; an erase gets no figures, since it counts time.
void ProgressBar::Finish() {
    if (!active_) return;
    const bool stopped = settings_.stop != nullptr && settings_.stop->load();
    std::string outcome = stopped ? "stopped" : "failed";
    if (CountsBytes(phase_)) {
        outcome += " after " + std::to_string(done_);
        if (total_ != 0) outcome += " of " + std::to_string(total_);
        outcome += " bytes";
    }
    if (style_ == Style::Bar && !drawn_) {
        // Nothing of it is on the screen: leave the line alone.
        active_ = false;
        return;
    }
    End(outcome);
}

}  // namespace vantrel::cli
