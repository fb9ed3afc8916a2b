// The keyboard window of Help → Keyboard: a tab for each machine with its
// keyboard drawn key by key, the machine's legend on each key and the host
// keys that press it below, and the notes under the picture.
#pragma once

#include <QDialog>
#include <vector>

#include "app/keyboard_layout.hpp"

class QTabWidget;

namespace tovrel::qt {

class KeyboardWindow : public QDialog {
    Q_OBJECT
  public:
    explicit KeyboardWindow(QWidget* parent);
    // The layouts, each on its tab, `shown` in front.
    void show_layouts(const std::vector<keyboard_layout::Layout>& layouts, std::size_t shown);

  private:
    QTabWidget* tabs_ = nullptr;
};

}  // namespace tovrel::qt
