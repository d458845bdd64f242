#pragma once

// Wall-clock timing of whole programs, the way a user meets them: each run is
// a fresh process. The commands of one measurement take turns (A, B, A, B...)
// so that a drift of the machine's speed during a run weighs on each alike.

#include <string>
#include <vector>

namespace vantrel::bench {

using Command = std::vector<std::string>;

struct TimingPlan {
    int runs = 5;
    int warmups = 1;          // untimed turns first, so every command starts with warm caches
    long timer_slack_ns = 0;  // 0 keeps the inherited slack; else set for each child
    std::string before;       // a shell command run untimed before each run, e.g. to empty a folder
};

// Runs each command plan.runs times and returns each command's median time in
// seconds, or an empty vector (with a message on stderr) when a run failed.
std::vector<double> MedianRunTimes(const std::vector<Command>& commands, const TimingPlan& plan);

// As above, but each run ends when the program maps its first top-level
// window on the X display of $DISPLAY; the program is then terminated.
std::vector<double> MedianTimesToMappedWindow(const std::vector<Command>& commands, const TimingPlan& plan);

}  // namespace vantrel::bench
