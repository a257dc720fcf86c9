/*
 * Keeps messages, trace lines, questions and a progress line from mixing on standard error. One
 * mutex guards the style and the text of the line now shown; anything written above that line
 * clears it, prints, and draws it again from the stored text. The mutex is not recursive, so code
 * that holds it must not call another public function here.
 */
#include "tools/vandaro/ErrorStream.h"

#include <cstdio>
#include <mutex>
#include <string_view>

#include "tools/vandaro/Terminal.h"
#include "tools/vandaro/VisibleText.h"

namespace vandaro::cli {

namespace {

std::mutex outputLock;
ProgressStyle style = ProgressStyle::kNone;
std::string shownLine;  // the progress line on the terminal, empty when none is shown

// Clears the progress line on the terminal (the lock is held).
void ClearLine() {
    // Goes back to the first column and erases to the end of the row.
    if (style == ProgressStyle::kTerminal && !shownLine.empty()) std::fputs("\r\033[K", stderr);
}

// Draws the progress line again after a message (the lock is held).
void Redraw() {
    if (style == ProgressStyle::kTerminal && !shownLine.empty())
        std::fputs(shownLine.c_str(), stderr);
    std::fflush(stderr);
}

// Cuts text to at most columns characters (UTF-8 lead bytes counted).
std::string FitTo(const std::string& text, int columns) {
    int seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes (10xxxxxx) are not counted, so the cut falls before a lead byte
        // and never splits a character. "aéb" cut to 2 keeps three bytes, "aé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++seen > columns)
            return text.substr(0, i);
    }
    return text;
}

}  // namespace

ProgressStyle ChooseProgressStyle(bool quiet) {
    if (quiet) return ProgressStyle::kNone;
    return IsTerminal(stderr) ? ProgressStyle::kTerminal : ProgressStyle::kLines;
}

void SetProgressStyle(ProgressStyle s) {
    std::lock_guard<std::mutex> hold(outputLock);
    style = s;
}

ProgressStyle CurrentProgressStyle() {
    std::lock_guard<std::mutex> hold(outputLock);
    return style;
}

void ShowProgress(const std::string& text) {
    std::lock_guard<std::mutex> hold(outputLock);
    if (style == ProgressStyle::kNone) return;
    if (style == ProgressStyle::kLines) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        return;
    }
    // One column stays free so that the line does not wrap; a carriage return could only reach the
    // start of its last row.
    std::string line = FitTo(text, TerminalWidth(stderr) - 1);
    // Compared after cutting, so a change beyond the edge causes no redraw.
    if (line == shownLine) return;
    ClearLine();
    shownLine = line;
    std::fputs(shownLine.c_str(), stderr);
    std::fflush(stderr);
}

void EndProgress() {
    std::lock_guard<std::mutex> hold(outputLock);
    if (style == ProgressStyle::kTerminal && !shownLine.empty()) {
        std::fputs("\n", stderr);
        std::fflush(stderr);
    }
    // Forgets the line; otherwise the next message would draw the finished progress again.
    shownLine.clear();
}

void Message(const std::string& text) {
    std::lock_guard<std::mutex> hold(outputLock);
    ClearLine();
    std::fprintf(stderr, "vandaro: %s\n", text.c_str());
    Redraw();
}

void TraceLine(const char* line) {
    std::string_view text = line ? line : "";
    bool feed = !text.empty() && text.back() == '\n';
    // Taken off before Visible, which would turn it into visible text. The output then ends in
    // exactly one line feed, whether or not the line came with one.
    if (feed) text.remove_suffix(1);
    std::lock_guard<std::mutex> hold(outputLock);
    ClearLine();
    std::fprintf(stderr, "%s\n", Visible(text).c_str());
    Redraw();
}

bool Ask(const std::string& question) {
    std::lock_guard<std::mutex> hold(outputLock);
    ClearLine();
    std::fflush(stderr);
    // The lock is held until the user has answered, so output from other threads waits and cannot
    // break into the question.
    bool yes = AskOnTerminal(question);
    Redraw();
    return yes;
}

}  // namespace vandaro::cli
