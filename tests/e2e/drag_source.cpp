// drag_source FILE...: a small window that drags the given files (absolute paths), as file URLs,
// from the moment a mouse button is pressed on it, the way a file manager does: a "text/uri-list"
// of the names' bytes percent-escaped, whatever their encoding. The end-to-end tests press the
// button with xdotool, move the pointer onto another program's window and release it there, so
// the drop travels through the X server's drag and drop protocol between two processes.
//
// The window sits at the bottom right of the screen, away from windows placed at the top left,
// and is titled "drag source". It prints "drag start" when a drag begins and, when it ends, the
// action the target took: "drop copy" (or move, link) or "drop ignore", each on its own line.

#include <QApplication>
#include <QByteArray>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>

#include <cstdio>

namespace {

class DragSource : public QLabel {
public:
    explicit DragSource(QByteArray uriList) : m_uriList(std::move(uriList)) {
        setWindowTitle(QStringLiteral("drag source"));
        setText(QStringLiteral("drag me"));
        setAlignment(Qt::AlignCenter);
        setFixedSize(200, 120);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        auto* mime = new QMimeData;
        mime->setData(QStringLiteral("text/uri-list"), m_uriList);
        // Owned by this window: a QDrag on the stack would be gone before the target asks for
        // the data, and the drop would arrive empty.
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        // Tells the test that the pointer may move now: the drag owns it from here on.
        std::printf("drag start\n");
        std::fflush(stdout);
        const Qt::DropAction action =
            drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        std::printf("drop %s\n", actionName(action));
        std::fflush(stdout);
    }

private:
    static const char* actionName(Qt::DropAction action) {
        switch (action) {
        case Qt::CopyAction:
            return "copy";
        case Qt::MoveAction:
            return "move";
        case Qt::LinkAction:
            return "link";
        default:
            return "ignore";
        }
    }

    QByteArray m_uriList;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // From argv's bytes: QApplication::arguments() would decode a name in code page 932 lossily.
    QByteArray uriList;
    for (int i = 1; i < argc; ++i)
        uriList += "file://" + QByteArray(argv[i]).toPercentEncoding("/") + "\r\n";
    if (uriList.isEmpty() || argv[1][0] != '/') {
        std::fprintf(stderr, "usage: drag_source FILE... (absolute paths)\n");
        return 2;
    }
    DragSource source(uriList);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    source.move(screen.right() - 40 - source.width(), screen.bottom() - 80 - source.height());
    source.show();
    return QApplication::exec();
}
