#include "frontends/terminal/terminal_display.h"

#include "frontends/terminal/size_notice.h"

namespace zarb::terminal {

TerminalDisplay::TerminalDisplay(const TerminalDescription& description, TerminalSession& session, InputPump& input)
    : session_(session),
      input_(input),
      painter_(description.capabilities(), description.utf8(), session.size().rows, session.size().columns) {
    input_.onResize([this] { repaintAfterResize(); });
}

TerminalDisplay::~TerminalDisplay() { input_.onResize(nullptr); }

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
