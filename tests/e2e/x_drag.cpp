// Drags a file onto another window as a file manager does, through Qt's own
// XDND source: a small window at 1100,100 that starts a drag of the file's URL
// (copy or move offered) when a mouse button goes down on it. The test drives
// the pointer with xdotool and lets go over the target window.
// Usage: x_drag <file>; prints "ready" once shown, then the action the target
// took ("copy", "move", "link" or "ignore"), and exits 10 s later.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <utility>

namespace {

class Source : public QWidget {
  public:
    explicit Source(QString path) : path_(std::move(path)) {}

  protected:
    void showEvent(QShowEvent*) override {
        std::printf("ready\n");
        std::fflush(stdout);
    }
    void mousePressEvent(QMouseEvent*) override {
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(path_)});
        // Qt owns the drag: it serves the data from it until the target has it.
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction taken = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        std::printf("%s\n", taken == Qt::CopyAction   ? "copy"
                            : taken == Qt::MoveAction ? "move"
                            : taken == Qt::LinkAction ? "link"
                                                      : "ignore");
        std::fflush(stdout);
        // The target asks for the data after the drop: stay to hand it over.
        QTimer::singleShot(10'000, [] { QApplication::quit(); });
    }

  private:
    QString path_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: x_drag <file>\n");
        return 2;
    }
    QApplication application(argc, argv);
    Source source(QString::fromLocal8Bit(argv[1]));
    source.setWindowTitle("x_drag");
    source.setGeometry(1100, 100, 120, 120);
    source.show();
    return QApplication::exec();
}
