// Another program's window for the favorites' x11 tests: a drag source and a drop target in one.
// Arguments: x y [path]. With a path, a press and a move of a few pixels drags that file (copy or move
// offered) and prints "dragged <action>" when the drag ends. Every drop it takes prints
// "actions <possible actions>", "uri-list <data>" with line ends escaped, and "end". Prints "ready" once
// shown.
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class DragPeer : public QWidget {
  public:
    explicit DragPeer(QString path) : path_(std::move(path)) {
        setAcceptDrops(true);
        setWindowTitle(QStringLiteral("drag peer"));
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override { pressed_ = event->position(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (path_.isEmpty() || pressed_.isNull() || (event->position() - pressed_).manhattanLength() < 6) {
            return;
        }
        pressed_ = {};
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(path_)});
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        std::printf("dragged %d\n", static_cast<int>(action));
        std::fflush(stdout);
    }
    void dragEnterEvent(QDragEnterEvent* event) override { take(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { take(event); }
    void dropEvent(QDropEvent* event) override {
        std::printf("actions %d\n", static_cast<int>(event->possibleActions()));
        std::printf("uri-list %s\n", event->mimeData()
                                         ->data(QStringLiteral("text/uri-list"))
                                         .replace('\r', "\\r")
                                         .replace('\n', "\\n")
                                         .constData());
        std::printf("end\n");
        std::fflush(stdout);
        take(event);
    }
    void showEvent(QShowEvent*) override {
        QTimer::singleShot(200, this, [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
    }

  private:
    // Takes what is offered, a copy when it may.
    static void take(QDropEvent* event) {
        event->setDropAction(event->possibleActions().testFlag(Qt::CopyAction) ? Qt::CopyAction
                                                                               : event->proposedAction());
        event->accept();
    }

    QString path_;
    QPointF pressed_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    DragPeer peer(argc >= 4 ? QString::fromLocal8Bit(argv[3]) : QString());
    peer.resize(300, 300);
    if (argc >= 3) {
        peer.move(QString::fromLocal8Bit(argv[1]).toInt(), QString::fromLocal8Bit(argv[2]).toInt());
    }
    peer.show();
    return app.exec();
}
