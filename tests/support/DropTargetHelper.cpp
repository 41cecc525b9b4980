// A window of another program that takes drops and prints what it received: the x11 tests drag rows
// of the items table onto it. Arguments: x y (where to put the window). Prints "ready" once shown,
// then per drop one "format <name>" line per format, "uri-list <data>" and "item-ids <data>" with
// line ends escaped, and "end".
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

QByteArray escaped(QByteArray data) {
    return data.replace('\r', "\\r").replace('\n', "\\n");
}

class DropTarget : public QWidget {
  public:
    DropTarget() {
        setAcceptDrops(true);
        setWindowTitle(QStringLiteral("drop target"));
    }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void dropEvent(QDropEvent* event) override {
        const QMimeData* data = event->mimeData();
        for (const QString& format : data->formats()) {
            std::printf("format %s\n", format.toUtf8().constData());
        }
        std::printf("uri-list %s\n", escaped(data->data(QStringLiteral("text/uri-list"))).constData());
        std::printf("item-ids %s\n",
                    escaped(data->data(QStringLiteral("com.zellmoor.quenbrook.itemid"))).constData());
        std::printf("end\n");
        std::fflush(stdout);
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void showEvent(QShowEvent*) override {
        QTimer::singleShot(200, this, [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    DropTarget target;
    target.resize(300, 300);
    if (argc >= 3) {
        target.move(QString::fromLocal8Bit(argv[1]).toInt(), QString::fromLocal8Bit(argv[2]).toInt());
    }
    target.show();
    return app.exec();
}
