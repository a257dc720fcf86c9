/*
 * Shows how far the conversion of pictures and the upload have come. Callback turns the counts it
 * receives into a fraction of the whole list, and Show turns that into a picture number, a
 * percentage and a speed. Both Show methods remember what they last printed and drop reports that
 * would add nothing, more strictly for plain lines than on a terminal. Finish ends the display.
 */
#include "tools/vandaro/ProgressBars.h"

#include <cstdio>
#include <utility>

#include "tools/vandaro/ErrorStream.h"
#include "tools/vandaro/PictureList.h"
#include "tools/vandaro/Terminal.h"
#include "tools/vandaro/VisibleText.h"

namespace vandaro::cli {

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// format may hold only conversions for double. With a single conversion b is ignored, and text
// beyond 63 characters is cut off.
std::string Format(const char* format, double a, double b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

std::string Bar(int64_t done, int64_t total, int width) {
    // This also keeps the division below from dividing by zero.
    if (total <= 0 || width <= 0) return {};
    if (done < 0) done = 0;
    if (done > total) done = total;
    // With done 45, total 100 and width 20 this is 900 / 100 = 9, so 9 marks and 11 dots. The
    // clamping above keeps it between 0 and width, so neither length can be negative.
    const int full = static_cast<int>(done * width / total);
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "text" + std::string.
    std::string bar(1, '[');
    bar.append(static_cast<size_t>(full), '#');
    bar.append(static_cast<size_t>(width - full), '.');
    bar.push_back(']');
    return bar;
}

// Units are decimal: 1500 gives "1.5 kB". The unit is chosen before rounding, so 999999 gives
// "1000.0 kB".
std::string Bytes(uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + " B";
    if (bytes < 1000 * 1000) return Format("%.1f kB", bytes / 1e3);
    if (bytes < 1000ull * 1000 * 1000) return Format("%.1f MB", bytes / 1e6);
    return Format("%.2f GB", bytes / 1e9);
}

PictureProgress::PictureProgress(std::vector<std::string> names)
    : names_(std::move(names)), start_(std::chrono::steady_clock::now()) {}

int PictureProgress::Callback(void* data, int done, int total) {
    auto* self = static_cast<PictureProgress*>(data);
    if (self && total > 0 && !self->names_.empty()) {
        double fraction = static_cast<double>(done) / total;
        // The largest size_t means no batch is set and the counts cover the whole list. Otherwise
        // the fraction is moved into the batch's share: in a list of 10, with a batch of 2
        // starting at 4, 1 of 2 done gives (4 + 0.5 * 2) / 10 = 0.5.
        if (self->batchCount_ != static_cast<size_t>(-1))
            fraction = (self->batchFirst_ + fraction * self->batchCount_) / self->names_.size();
        self->Show(fraction);
    }
    // The answer is also the way a stop request gets back to the caller: 0 once the user asked to
    // stop.
    return StopRequested() ? 0 : 1;
}

void PictureProgress::Batch(size_t first, size_t count) {
    batchFirst_ = first;
    batchCount_ = count;
}

void PictureProgress::Show(double fraction) {
    const size_t count = names_.size();
    if (count == 0) return;
    if (fraction < 0) fraction = 0;
    if (fraction > 1) fraction = 1;
    size_t index = static_cast<size_t>(fraction * count);
    // A fraction of 1 gives index == count, one past the last name.
    if (index >= count) index = count - 1;
    const int percent = static_cast<int>(fraction * 100);
    const ProgressStyle style = CurrentProgressStyle();
    // Plain lines: one per picture begun; on a terminal every percent redraws the line.
    if (style == ProgressStyle::kLines ? index == shownIndex_
                                       : index == shownIndex_ && percent == shownPercent_)
        return;
    shownIndex_ = index;
    shownPercent_ = percent;
    const double seconds = SecondsSince(start_);
    const double finished = fraction * count;
    std::string line = "pictures " + std::to_string(index + 1) + "/" + std::to_string(count) + " ";
    if (style == ProgressStyle::kTerminal) line += Bar(percent, 100, 20) + " ";
    line += Visible(FileNameOf(names_[index]));
    // No speed in the first half second, when the short time would make it jump about.
    if (seconds > 0.5 && finished > 0) line += Format("  %.1f pictures/s", finished / seconds);
    ShowProgress(line);
}

void PictureProgress::Finish(size_t converted, size_t failed) {
    const size_t count = names_.size();
    if (count > 0) {
        const double seconds = SecondsSince(start_);
        const bool stopped = StopRequested();
        // After a stop the picture last shown is counted, if one was shown at all; otherwise the
        // caller's count is used.
        const size_t shown = stopped && shownIndex_ < count ? shownIndex_ + 1 : converted;
        std::string line = "pictures " + std::to_string(shown) + "/" + std::to_string(count) + " ";
        if (CurrentProgressStyle() == ProgressStyle::kTerminal) line += Bar(shown, count, 20) + " ";
        // A stop outranks failures, so their number is left out then.
        if (stopped)
            line += "stopped";
        else if (failed > 0)
            line += "done, " + std::to_string(failed) + Format(" failed, in %.1f s", seconds);
        else
            line += Format("done in %.1f s", seconds);
        ShowProgress(line);
    }
    // Called for an empty list too, where no line was printed.
    EndProgress();
}

UploadProgress::UploadProgress(uint64_t size, int64_t limit)
    : size_(size), limit_(limit), start_(std::chrono::steady_clock::now()) {}

void UploadProgress::Show(int percent, uint64_t sent) {
    if (percent == shown_) return;
    // Plain lines: one per tenth, so a log stays short.
    if (CurrentProgressStyle() == ProgressStyle::kLines && shown_ >= 0 &&
        percent / 10 == shown_ / 10 && percent != 100)
        return;
    shown_ = percent;
    // The sizes are unsigned, so without this limit size_ - sent could wrap to a huge number.
    if (sent > size_) sent = size_;
    const double seconds = SecondsSince(start_);
    std::string line = "upload: ";
    line += std::to_string(percent);
    line += '%';
    if (CurrentProgressStyle() == ProgressStyle::kTerminal) {
        line += ' ';
        line += Bar(percent, 100, 20);
    }
    line += ' ';
    line += Bytes(sent);
    line += " of ";
    line += Bytes(size_);
    // Both conditions keep the rate finite and above zero, as it is a divisor below. With 4 MB of
    // 10 MB sent in 2 s the rate is 2 MB/s and 3 s are left.
    if (seconds > 0.2 && sent > 0) {
        const double rate = sent / seconds;
        line += ", ";
        line += Bytes(static_cast<uint64_t>(rate));
        line += "/s";
        if (limit_ > 0) line += " (limit " + Bytes(static_cast<uint64_t>(limit_)) + "/s)";
        if (percent < 100) line += Format(", %.0f s left", (size_ - sent) / rate);
    }
    ShowProgress(line);
}

void UploadProgress::Finish() { EndProgress(); }

}  // namespace vandaro::cli
