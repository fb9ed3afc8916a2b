/*
 * Paints keyboard layouts as fixed-size widgets and swaps them in and out of one tab widget. The
 * window is built with no tabs; show_layouts then discards the old pages and builds a new one for
 * each layout, so it can be called again whenever the layouts change. Each picture keeps its own
 * copy of its layout, works out its size from that copy once and paints from it.
 */
#include "app/qt/qt_keyboard.hpp"

#include <QLabel>
#include <QPainter>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tovrel::qt {
namespace {

constexpr int KEY_UNIT = 64;  // a letter key's width and height, in pixels
constexpr int KEY_SPACE = 4;  // between keys

QString text(const std::string& value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

class KeyboardPicture : public QWidget {
  public:
    KeyboardPicture(keyboard_layout::Layout layout, QWidget* parent)
        : QWidget(parent), layout_(std::move(layout)) {
        // Measured from layout_, since the parameter has been moved from by now. The size is not
        // worked out again: another layout takes another widget.
        setFixedSize(picture_size());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), QColor(40, 40, 40));
        QFont legend = font();
        legend.setBold(true);
        legend.setPointSizeF(legend.pointSizeF() * 0.8);
        QFont host = font();
        host.setPointSizeF(host.pointSizeF() * 0.75);
        int y = KEY_SPACE;
        for (const auto& row : layout_.rows) {
            float x = 0;
            for (const auto& key : row) {
                // Gaps and widths count in key units: at x = 1.5 the box starts at 4 + 96 = 100
                // pixels. It is KEY_SPACE narrower than its slot, which leaves the space before
                // the next key.
                x += key.gap;
                const QRectF box(KEY_SPACE + x * KEY_UNIT, y, key.width * KEY_UNIT - KEY_SPACE,
                                 KEY_UNIT - KEY_SPACE);
                x += key.width;
                painter.setPen(QColor(110, 110, 110));
                painter.setBrush(QColor(70, 70, 70));
                painter.drawRoundedRect(box, 5, 5);
                const QRectF inside = box.adjusted(4, 3, -4, -3);
                painter.setFont(legend);
                painter.setPen(Qt::white);
                painter.drawText(inside, Qt::AlignTop | Qt::AlignHCenter | Qt::TextWordWrap,
                                 text(key.label));
                painter.setFont(host);
                painter.setPen(QColor(255, 210, 90));
                painter.drawText(inside, Qt::AlignBottom | Qt::AlignHCenter | Qt::TextWordWrap,
                                 text(key.host));
            }
            y += KEY_UNIT;
        }
    }

  private:
    QSize picture_size() const {
        float widest = 0;
        for (const auto& row : layout_.rows) {
            float width = 0;
            for (const auto& key : row) {
                width += key.gap + key.width;
            }
            widest = std::max(widest, width);
        }
        // Ten units by four rows give 640 + 8 by 256 + 4 pixels. Rounding up keeps a fractional
        // width from cutting into the last key.
        return {static_cast<int>(std::ceil(widest * KEY_UNIT)) + 2 * KEY_SPACE,
                static_cast<int>(layout_.rows.size()) * KEY_UNIT + KEY_SPACE};
    }
    keyboard_layout::Layout layout_;
};

}  // namespace

KeyboardWindow::KeyboardWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Keyboard"));
    tabs_ = new QTabWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
}

void KeyboardWindow::show_layouts(const std::vector<keyboard_layout::Layout>& layouts,
                                  std::size_t shown) {
    // removeTab leaves the page alive, so it is deleted here too, along with its picture and
    // label, once the event loop runs again.
    while (tabs_->count() > 0) {
        QWidget* page = tabs_->widget(0);
        tabs_->removeTab(0);
        page->deleteLater();
    }
    for (const auto& keyboard : layouts) {
        auto* page = new QWidget(tabs_);
        auto* column = new QVBoxLayout(page);
        column->addWidget(new KeyboardPicture(keyboard, page), 0, Qt::AlignHCenter);
        QStringList notes;
        for (const std::string& note : keyboard.notes) {
            notes << text(note);
        }
        auto* below = new QLabel(notes.join('\n'), page);
        below->setWordWrap(true);
        below->setTextFormat(Qt::PlainText);
        column->addWidget(below);
        column->addStretch();
        tabs_->addTab(page, text(keyboard.title));
    }
    // A `shown` past the end falls back to the last tab: 5 with two layouts selects tab 1.
    tabs_->setCurrentIndex(static_cast<int>(std::min<std::size_t>(shown, layouts.size() - 1)));
}

}  // namespace tovrel::qt
