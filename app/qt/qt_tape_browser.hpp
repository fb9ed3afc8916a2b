// The tape browser's window: the inserted tape's blocks with the one being
// played marked, the deck's buttons, and the recording's blocks with its own.
// Every button goes to App::user_event; the App sends the view it shows.
#pragma once

#include <QDialog>

#include "app/window.hpp"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace tovrel::qt {

class TapeBrowser : public QDialog {
    Q_OBJECT
  public:
    TapeBrowser(App& app, QWidget* parent);
    void show_view(const tape_browser::View& view);

  private:
    void send(std::string_view id);
    App& app_;
    QLabel* state_ = nullptr;
    QTreeWidget* blocks_ = nullptr;
    QTreeWidget* recording_ = nullptr;
    QPushButton* go_to_ = nullptr;
};

}  // namespace tovrel::qt
