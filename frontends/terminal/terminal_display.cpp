#include "frontends/terminal/terminal_display.h"

#include "frontends/terminal/size_notice.h"

namespace zarb::terminal {

TerminalDisplay::TerminalDisplay(const TerminalDescription& description, TerminalSession& session, InputPump& input)
    : capabilities_(description.capabilities()),
      session_(session),
      input_(input),
      painter_(description.capabilities(), description.utf8(), session.size().rows, session.size().columns) {
    input_.onResize([this] { repaintAfterResize(); });
}

TerminalDisplay::~TerminalDisplay() {
    input_.onResize(nullptr);
    // The terminal's own title back, as it was found.
    if (titleSaved_) {
        std::string restore = "\x1b[23;2t";
        session_.send(restore);
    }
}

void TerminalDisplay::setStatus(const std::string& line) {
    // Only plain printable characters reach the terminal: the line may carry what a server said.
    std::string clean;
    for (char c : line) clean.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    if (clean == status_) return;
    status_ = std::move(clean);
    showStatus();
}

void TerminalDisplay::showStatus() {
    const TerminalSize size = session_.size();
    if (size.rows > kRows && !tooSmall(mode_, size)) {
        painter_.writeLineBelow(kRows + 1, status_, cursorColumn_, cursorRow_);
        session_.send(painter_.bytes());
        return;
    }
    // A title is set only once there is something to say, and given back when it has gone.
    if (status_.empty() && !titleSet_) return;
    const Capabilities& c = capabilities_;
    std::string bytes;
    if (!c.tsl.empty()) {
        bytes = status_.empty() && !c.dsl.empty() ? c.dsl : c.tsl + status_ + c.fsl;
    } else if (c.xtermTitle) {
        if (!titleSaved_) {
            bytes += "\x1b[22;2t";
            titleSaved_ = true;
        }
        // Cleared: the saved title back, and saved again for the next line.
        bytes += status_.empty() ? std::string("\x1b[23;2t\x1b[22;2t") : "\x1b]2;" + status_ + "\a";
    }
    titleSet_ = !status_.empty();
    if (!bytes.empty()) session_.send(bytes);
}

void TerminalDisplay::showSizeNotice() {
    paintSizeNotice(session_.size(), painter_);
    session_.send(painter_.bytes());
    noticeShown_ = true;
}

void TerminalDisplay::repaintAfterResize() {
    const TerminalSize size = session_.takeNewSize();
    painter_.resize(size.rows, size.columns);
    if (tooSmall(mode_, size)) {
        if (presented_ || noticeShown_) showSizeNotice();  // with the new size in it
        return;
    }
    if (!presented_) return;
    painter_.repaint(cursorColumn_, cursorRow_);
    noticeShown_ = false;
    session_.send(painter_.bytes());
    if (!status_.empty()) showStatus();
}

void TerminalDisplay::present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) {
    input_.serviceSignals();
    mode_ = mode;
    cursorColumn_ = cursorColumn;
    cursorRow_ = cursorRow;
    while (tooSmall(mode, session_.size())) {
        // Ctrl+Break ends the program even now; the Console's next check ends it.
        if (input_.breakNoted()) return;
        if (!noticeShown_) showSizeNotice();
        input_.waitForAnything();
    }
    presented_ = true;
    painter_.paint(grid, cursorColumn, cursorRow);
    noticeShown_ = false;  // a paint after the notice sends the whole screen
    session_.send(painter_.bytes());
}

}  // namespace zarb::terminal
