// The Qt adapter: binds App to a QMainWindow with an OpenGL view, a QMenuBar
// and QFileDialog. App stays free of Qt; this file only translates.
//
//   QApplication application(argc, argv);
//   QtPlatform platform(app);  app.platform = &platform;  app.resumed();
//   application.exec();
//
// Pacing: the view is redrawn when the next display tick is due (a precise
// timer), so a display without vertical sync does not spin a core.
#pragma once

#include <QMainWindow>
#include <QOpenGLWidget>
#include <QRect>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>

#include "app/gpu.hpp"
#include "app/window.hpp"

class QAction;
class QFrame;
class QLabel;
class QMenu;

namespace tovrel::qt {

class KeyboardWindow;
class TapeBrowser;

class GlView : public QOpenGLWidget {
    Q_OBJECT
  public:
    explicit GlView(App& app);
    ~GlView() override;

    // The GPU session, created with the view's context; empty if that failed,
    // and then `refused` says why.
    std::optional<gpu::Present> present;
    std::optional<GpuError> refused;
    bool initialized = false;
    bool painting = false;  // inside paintGL

    // While on, the pointer hides after POINTER_IDLE_MS without movement.
    void hide_idle_pointer(bool on);
    static constexpr int POINTER_IDLE_MS = 2000;

    // The status mark in the picture's top right corner; empty hides it.
    void show_status(const std::string& text);

  protected:
    void initializeGL() override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintGL() override;
    void resizeGL(int width, int height) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void key(QKeyEvent* event, bool pressed);
    void place_overlays();
    App& app_;
    QTimer pointer_idle_;
    QLabel* status_ = nullptr;
};

// The window's inside: the picture, and below it the message bar (with a
// button that dismisses it) and the status line. The bars take their room
// from the picture only when the window cannot grow (QtPlatform::change_bars).
class PictureArea : public QWidget {
  public:
    explicit PictureArea(App& app);
    GlView* view = nullptr;

    // Empty hides each.
    void show_notice(const std::string& text);
    void show_status_line(const std::string& text);
    // The status line hides while the window fills the screen.
    void set_full_screen(bool on);
    // The rows the bars shown take below the picture.
    int bars_height() const;
    // The picture above the bars, in the area's size.
    void place();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    int notice_height() const;
    App& app_;
    QFrame* notice_ = nullptr;
    QLabel* notice_text_ = nullptr;
    QLabel* status_line_ = nullptr;
    bool full_screen_ = false;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(App& app);
    PictureArea* area = nullptr;
    GlView* view = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    // A dropped local file is opened as File → Open opens it.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    App& app_;
};

class QtPlatform : public Platform {
  public:
    explicit QtPlatform(App& app);
    ~QtPlatform() override;

    std::int64_t now() override;
    bool create_window(const std::string& title, std::uint32_t width,
                       std::uint32_t height) override;
    std::expected<std::unique_ptr<Surface>, GpuError> create_surface() override;
    std::pair<std::uint32_t, std::uint32_t> inner_size() override;
    void request_redraw(std::int64_t due) override;
    void set_title(const std::string& title) override;
    void request_inner_size(std::uint32_t width, std::uint32_t height) override;
    void exit() override;
    std::optional<std::string> show_dialog(open_file::Dialog& dialog) override;
    bool install_menu(const std::vector<open_file::Menu>& menus) override;
    void set_checked(std::string_view id, bool checked) override;
    bool is_checked(std::string_view id) override;
    void set_full_screen(bool on) override;
    void show_notice(const std::string& text) override;
    void show_status(const std::string& text) override;
    void show_status_line(const std::string& text) override;
    bool ask(const std::string& question) override;
    void show_tape_browser(const tape_browser::View& view, bool raise) override;
    scale::Size screen_room() override;
    void show_keyboard(const std::vector<keyboard_layout::Layout>& layouts,
                       std::size_t shown) override;
    void show_about(const std::string& text) override;

    // Releases GL objects while the context still exists.
    void shut_down();
    // The windows beside the main one whose keys run the shortcuts too: the
    // tape browser and the keyboard picture.
    bool runs_shortcuts(const QWidget& widget) const;

  private:
    void add_items(QMenu& menu, const std::vector<open_file::MenuItem>& items);
    // The keyboard to the picture again, after a menu, a dialog or the tape
    // browser had it.
    void give_keys_back();
    std::optional<std::string> pick_files_or_folder(open_file::Dialog& dialog);
    // However a dialog ends, the keys go back to the picture.
    struct KeysBack {
        QtPlatform& platform;
        ~KeysBack() { platform.give_keys_back(); }
    };
    // The bars below the picture as last asked for; in a window the window
    // grows or shrinks by them, so that the picture keeps its size.
    void change_bars();
    App& app_;
    std::unique_ptr<MainWindow> window_;
    QTimer redraw_timer_;
    std::map<std::string, QAction*, std::less<>> checks_;
    QRect windowed_;                       // the window's place before full screen
    bool full_screen_ = false;
    std::string notice_;
    std::string status_line_;
    bool bars_queued_ = false;
    TapeBrowser* tape_browser_ = nullptr;  // made when first opened, owned by the window
    KeyboardWindow* keyboard_ = nullptr;   // likewise
    std::unique_ptr<QObject> key_watch_;   // the application's key filter
};

}  // namespace tovrel::qt
