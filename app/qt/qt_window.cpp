#include "app/qt/qt_window.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/qt/qt_keyboard.hpp"
#include "app/qt/qt_tape_browser.hpp"

namespace tovrel::qt {
namespace {

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// A menu label shows "&" as itself, not as the mark of a mnemonic (file names
// in Open Recent may hold one).
QString label(std::string_view value) {
    return text(value).replace('&', QStringLiteral("&&"));
}

// Paths go to the file system as the platform encodes them.
std::optional<std::string> chosen(const QString& path) {
    // A cancelled file dialog returns an empty path.
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return QFile::encodeName(path).toStdString();
}

// A filter "Tapes" with the extensions tap and tzx becomes "Tapes (*.tap *.tzx)"; one without
// extensions matches "*". The ";;" between entries is Qt's separator, and show_dialog() splits on
// it again to turn the chosen text into an index.
QString filter_text(const std::vector<open_file::Filter>& filters) {
    QStringList parts;
    for (const auto& filter : filters) {
        QStringList patterns;
        for (const auto& extension : filter.extensions) {
            patterns << "*." + text(extension);
        }
        if (filter.extensions.empty()) {
            patterns << "*";
        }
        parts << text(filter.name) + " (" + patterns.join(' ') + ")";
    }
    return parts.join(";;");
}

// Left Alt held: Qt tells the two Alt keys apart only by their scan codes,
// which the application's key filter (KeyWatch) reads before any widget.
bool left_alt_held = false;

// The shortcut modifier of the settings held, as App's Modifiers.
Modifiers modifiers_of(const QKeyEvent& event, ShortcutModifier modifier) {
    const Qt::KeyboardModifiers state = event.modifiers();
#ifdef __APPLE__
    // Qt's names there: Control is the Command key, Meta the Control key.
    const Qt::KeyboardModifier super = Qt::ControlModifier;
    const Qt::KeyboardModifier control = Qt::MetaModifier;
#else
    const Qt::KeyboardModifier super = Qt::MetaModifier;
    const Qt::KeyboardModifier control = Qt::ControlModifier;
#endif
    bool held = false;
    switch (modifier) {
    case ShortcutModifier::Alt: held = state.testFlag(Qt::AltModifier) && left_alt_held; break;
    case ShortcutModifier::Super: held = state.testFlag(super); break;
    case ShortcutModifier::Ctrl: held = state.testFlag(control); break;
    }
    return {held, state.testFlag(Qt::ShiftModifier)};
}

// A menu bar that Alt alone never opens (a press and release of Alt would
// otherwise give it the keyboard on some styles): Alt is a key of the machines
// and the shortcut modifier.
class NoAltNavigation : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_MenuBar_AltKeyNavigation) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// What a window frame and its title bar may take beyond the window's own
// size, before the window system has said.
constexpr int FRAME_ALLOWANCE_WIDTH = 16;
constexpr int FRAME_ALLOWANCE_HEIGHT = 40;
// The status line's look; its height counts in the room the screen gives.
constexpr const char* STATUS_LINE_STYLE = "padding: 3px 8px;";

// Draws through the view's own presenter and holds only a reference to the view, so it must be
// gone before the window is. QtPlatform::shut_down() sees to that by resetting app_.surface first.
class GlSurface : public Surface {
  public:
    explicit GlSurface(GlView& view) : view_(view) {}

    std::expected<void, std::string> acquire() override {
        // draw() and clear() use `present` without testing it, so a successful acquire() has to
        // come before them.
        if (!view_.present || view_.context() == nullptr || !view_.context()->isValid()) {
            return std::unexpected(std::string("surface lost"));
        }
        return {};
    }
    std::expected<void, GpuError> draw(const frame::Frame& frame, std::uint8_t look,
                                       const scale::Placement& placement) override {
        return view_.present->draw_to(target(), frame, look, placement);
    }
    std::expected<void, GpuError> clear() override { return view_.present->clear_surface(); }
    // The widget swaps buffers itself once painting returns.
    void present() override {}
    void release() override {}
    // The widget resizes its framebuffer with the window.
    void configure(std::uint32_t, std::uint32_t) override {}

  private:
    gpu::Target target() const {
        // Widget sizes are in logical pixels, the GPU target in physical ones: 641 by 480 at a
        // ratio of 1.5 gives 961.5 by 720, rounded to 962 by 720.
        const qreal ratio = view_.devicePixelRatioF();
        return {static_cast<std::uint32_t>(std::lround(view_.width() * ratio)),
                static_cast<std::uint32_t>(std::lround(view_.height() * ratio))};
    }
    GlView& view_;
};

}  // namespace

GlView::GlView(App& app) : app_(app) {
    setFocusPolicy(Qt::StrongFocus);
    setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);
    pointer_idle_.setSingleShot(true);
    pointer_idle_.setInterval(POINTER_IDLE_MS);
    connect(&pointer_idle_, &QTimer::timeout, this, [this] { setCursor(Qt::BlankCursor); });

    // Over the picture, light on dark, so it reads on any picture; it does not
    // take the keyboard from the view.
    status_ = new QLabel(this);
    status_->setStyleSheet(
        QStringLiteral("color: white; background: rgba(20, 20, 20, 220); padding: 2px 6px; "
                       "font-weight: bold;"));
    status_->hide();
}

void GlView::show_status(const std::string& value) {
    status_->setText(text(value));
    // The label is in no layout, so it has to be fitted to its text before place_overlays() uses
    // its width to align it on the right.
    status_->adjustSize();
    status_->setVisible(!value.empty());
    place_overlays();
}

void GlView::place_overlays() {
    status_->move(width() - status_->width() - 8, 8);
}

PictureArea::PictureArea(App& app) : app_(app) {
    view = new GlView(app);
    view->setParent(this);
    // Neither bar takes the keyboard from the picture.
    notice_ = new QFrame(this);
    notice_->setStyleSheet(QStringLiteral("color: white; background: rgb(20, 20, 20);"));
    auto* row = new QHBoxLayout(notice_);
    notice_text_ = new QLabel(notice_);
    notice_text_->setWordWrap(true);
    notice_text_->setTextFormat(Qt::PlainText);
    auto* dismiss = new QToolButton(notice_);
    dismiss->setText(QStringLiteral("\u2715"));
    dismiss->setToolTip(QStringLiteral("Dismiss"));
    dismiss->setFocusPolicy(Qt::NoFocus);
    dismiss->setAutoRaise(true);
    connect(dismiss, &QToolButton::clicked, this, [this] { app_.dismiss_notice(); });
    row->addWidget(notice_text_, 1);
    row->addWidget(dismiss, 0, Qt::AlignTop);
    notice_->hide();
    status_line_ = new QLabel(this);
    status_line_->setTextFormat(Qt::PlainText);
    status_line_->setStyleSheet(QString::fromLatin1(STATUS_LINE_STYLE));
    status_line_->hide();
}

void PictureArea::show_notice(const std::string& value) {
    notice_text_->setText(text(value));
    notice_->setHidden(value.empty());
}

void PictureArea::show_status_line(const std::string& value) {
    status_line_->setText(text(value));
    status_line_->setHidden(value.empty() || full_screen_);
}

void PictureArea::set_full_screen(bool on) {
    full_screen_ = on;
    status_line_->setHidden(status_line_->text().isEmpty() || on);
}

int PictureArea::notice_height() const {
    return notice_->isHidden() ? 0 : notice_->layout()->heightForWidth(width());
}

int PictureArea::bars_height() const {
    return notice_height() + (status_line_->isHidden() ? 0 : status_line_->sizeHint().height());
}

void PictureArea::place() {
    const int notice = notice_height();
    const int status = bars_height() - notice;
    const int picture = std::max(1, height() - notice - status);
    view->setGeometry(0, 0, width(), picture);
    notice_->setGeometry(0, picture, width(), notice);
    status_line_->setGeometry(0, picture + notice, width(), status);
}

void PictureArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void GlView::focusOutEvent(QFocusEvent* event) {
    // Once the focus is gone, releases of keys still held go elsewhere, so the App has to hear of
    // it here.
    app_.focus_lost();
    QOpenGLWidget::focusOutEvent(event);
}

void GlView::hide_idle_pointer(bool on) {
    // Tracking makes Qt report moves with no button held, and it is also the flag by which
    // mouseMoveEvent() knows that hiding is on.
    setMouseTracking(on);
    // The pointer is shown in both cases: switching on starts a full wait, and switching off must
    // not leave it blank.
    unsetCursor();
    if (on) {
        pointer_idle_.start();
    } else {
        pointer_idle_.stop();
    }
}

void GlView::mouseMoveEvent(QMouseEvent* event) {
    // Moves also arrive without tracking while a button is held; without this test such a drag
    // would start the timer and hide the pointer in a normal window.
    if (hasMouseTracking()) {
        unsetCursor();
        pointer_idle_.start();
    }
    QOpenGLWidget::mouseMoveEvent(event);
}

GlView::~GlView() {
    // `present` holds GL objects. Left to the member's own destructor it would be freed after this
    // body, with no context current. After shut_down() it is already empty and the reset does
    // nothing.
    makeCurrent();
    present.reset();
    doneCurrent();
}

void GlView::initializeGL() {
    // Set even when creation fails, so create_surface() can tell a refused presenter from a
    // context that was not set up yet.
    initialized = true;
    if (auto created = gpu::Present::create()) {
        present = std::move(*created);
    } else {
        refused = std::move(created.error());
    }
}

void GlView::paintGL() {
    painting = true;
    app_.redraw();
    app_.about_to_wait();
    painting = false;
}

void GlView::resizeGL(int width, int height) {
    place_overlays();
    // Qt passes logical pixels, the App gets physical ones. The rounding is the same as in
    // GlSurface::target() and QtPlatform::inner_size(), so all three name the same size.
    const qreal ratio = devicePixelRatioF();
    app_.resized(static_cast<std::uint32_t>(std::lround(width * ratio)),
                 static_cast<std::uint32_t>(std::lround(height * ratio)));
}

void GlView::key(QKeyEvent* event, bool pressed) {
    const Modifiers modifiers = modifiers_of(*event, app_.config.shortcut_modifier);
    if (modifiers != app_.modifiers) {
        app_.modifiers_changed(modifiers);
    }
    // The character the key typed, for Symbolic Typing; control characters are none.
    const QList<uint> typed = event->text().toUcs4();
    const char32_t character = typed.size() == 1 && typed[0] >= 0x20 && typed[0] != 0x7F
                                   ? static_cast<char32_t>(typed[0])
                                   : 0;
    app_.key_event(keys::from_scancode(event->nativeScanCode()), pressed, event->isAutoRepeat(),
                   character);
}

void GlView::keyPressEvent(QKeyEvent* event) {
    key(event, true);
}
void GlView::keyReleaseEvent(QKeyEvent* event) {
    key(event, false);
}

bool GlView::event(QEvent* event) {
    // Tab and Backtab are keys of the emulated machine, not focus moves.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key_event = static_cast<QKeyEvent*>(event);
        // Qt reports Shift+Tab as Key_Backtab. QWidget::event() would try a focus change with
        // either before keyPressEvent() is called.
        if (key_event->key() == Qt::Key_Tab || key_event->key() == Qt::Key_Backtab) {
            key(key_event, event->type() == QEvent::KeyPress);
            return true;
        }
    }
    return QOpenGLWidget::event(event);
}

MainWindow::MainWindow(App& app) : app_(app) {
    area = new PictureArea(app);
    view = area->view;
    setCentralWidget(area);
    setAcceptDrops(true);  // the view does not take drops, so they reach the window
}

namespace {

// The dropped URLs that name local files, in their order.
std::vector<std::string> local_files(const QMimeData& data) {
    std::vector<std::string> paths;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile()) {
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
        }
    }
    return paths;
}

// A file is taken as a copy: a source offering to move it must not delete it.
bool take_copy(QDropEvent& event) {
    // One local file is enough: a mix of files and web links is taken and the links are left out
    // later, while links alone are refused. A source that offers no copy is refused too.
    if (!event.mimeData()->hasUrls() || local_files(*event.mimeData()).empty() ||
        !event.possibleActions().testFlag(Qt::CopyAction)) {
        return false;
    }
    event.setDropAction(Qt::CopyAction);
    event.accept();
    return true;
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!take_copy(*event)) {
        event->ignore();
    }
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    // Tested again while the drag moves, with the same rule as on entry, so the answer does not
    // change on the way to the drop.
    if (!take_copy(*event)) {
        event->ignore();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    // The paths are taken out of the event now and carried by the queued call, because the mime
    // data need not outlive this handler.
    if (!take_copy(*event)) {
        event->ignore();
        return;
    }
    // Opened on the loop's next turn, like a menu command: the source is told at
    // once that the drop was taken, however long the file takes to load.
    QMetaObject::invokeMethod(
        this, [this, paths = local_files(*event->mimeData())] { app_.files_dropped(paths); },
        Qt::QueuedConnection);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();  // App decides: it ends the loop
    app_.close_requested();
}

namespace {

// Sees every key of the application before any widget: tells the two Alt keys
// apart, and runs the shortcuts pressed in the tape browser and the keyboard
// picture (on the loop's next turn, as a menu's command).
class KeyWatch : public QObject {
  public:
    KeyWatch(App& app, QtPlatform& platform) : app_(app), platform_(platform) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
            return false;
        }
        const auto& key = *static_cast<QKeyEvent*>(event);
        const keys::Code code = keys::from_scancode(key.nativeScanCode());
        if (code == keys::Code::AltLeft) {
            left_alt_held = event->type() == QEvent::KeyPress;
        }
        if (event->type() != QEvent::KeyPress || key.isAutoRepeat() || !watched->isWidgetType()) {
            return false;
        }
        // A key goes to the focus widget first, then to its parents: seen once.
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* first = QApplication::focusWidget();
        if (widget != (first != nullptr ? first : widget->window()) ||
            !platform_.runs_shortcuts(*widget)) {
            return false;
        }
        const Modifiers held = modifiers_of(key, app_.config.shortcut_modifier);
        if (!app_.shortcut_for(code, held)) {
            return false;
        }
        QMetaObject::invokeMethod(
            this, [this, code, held] { app_.run_shortcut(code, held); }, Qt::QueuedConnection);
        return true;
    }

  private:
    App& app_;
    QtPlatform& platform_;
};

}  // namespace

QtPlatform::QtPlatform(App& app) : app_(app), key_watch_(std::make_unique<KeyWatch>(app, *this)) {
    QApplication::instance()->installEventFilter(key_watch_.get());
    redraw_timer_.setSingleShot(true);
    redraw_timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&redraw_timer_, &QTimer::timeout, [this] {
        if (!window_) {
            return;
        }
        // The emulation runs on time; the picture is repainted only when it
        // would differ from what the window shows.
        app_.advance();
        if (app_.needs_draw()) {
            window_->view->update();
        } else {
            app_.about_to_wait();
        }
    });
}

QtPlatform::~QtPlatform() {
    // run_event_loop() has normally done this already; a second call finds no window and does
    // nothing more.
    shut_down();
}

void QtPlatform::shut_down() {
    // The order matters. The timer stops first so no turn runs on a dying window; the surface,
    // which refers to the view, goes before the presenter; both go while the context is current;
    // the window and its context go last.
    redraw_timer_.stop();
    if (window_) {
        window_->view->makeCurrent();
        app_.surface.reset();
        window_->view->present.reset();
        window_->view->doneCurrent();
        window_.reset();
    }
}

std::int64_t QtPlatform::now() {
    return window::monotonic_now();
}

bool QtPlatform::create_window(const std::string& title, std::uint32_t width,
                               std::uint32_t height) {
    window_ = std::make_unique<MainWindow>(app_);
    window_->setWindowTitle(text(title));
    window_->view->setMinimumSize(1, 1);
    window_->resize(static_cast<int>(width), static_cast<int>(height));
    window_->show();
    window_->view->setFocus();
    return true;
}

std::expected<std::unique_ptr<Surface>, GpuError> QtPlatform::create_surface() {
    // create_window() must have succeeded before this: window_ is used unchecked here and in
    // inner_size().
    GlView& view = *window_->view;
    if (!view.initialized) {
        // The view sets up its context when first shown; make sure that has happened.
        view.grabFramebuffer();
    }
    // Asked first because it carries the reason. With neither `refused` nor `present` set,
    // initializeGL() never ran, which means there was no context.
    if (view.refused) {
        return std::unexpected(*view.refused);
    }
    if (!view.present) {
        return std::unexpected(GpuError{"cannot create an OpenGL context"});
    }
    return std::make_unique<GlSurface>(view);
}

std::pair<std::uint32_t, std::uint32_t> QtPlatform::inner_size() {
    const GlView& view = *window_->view;
    const qreal ratio = view.devicePixelRatioF();
    return {static_cast<std::uint32_t>(std::lround(view.width() * ratio)),
            static_cast<std::uint32_t>(std::lround(view.height() * ratio))};
}

void QtPlatform::request_redraw(std::int64_t due) {
    const std::int64_t wait = due - now();
    // Nanoseconds to milliseconds, rounded up so the timer is not set for a moment before `due`:
    // 2,500,000 gives 3, and exactly 3,000,000 stays 3. A time already past gives 0, the loop's
    // next turn.
    const int milliseconds = wait <= 0 ? 0 : static_cast<int>((wait + 999'999) / 1'000'000);
    // Starting a running timer replaces its wait, so only the latest request counts.
    redraw_timer_.start(milliseconds);
}

void QtPlatform::set_title(const std::string& title) {
    if (window_) {
        window_->setWindowTitle(text(title));
    }
}

void QtPlatform::request_inner_size(std::uint32_t width, std::uint32_t height) {
    if (!window_) {
        return;
    }
    // The view is the inner area: grow the window by whatever the menu bar takes.
    const QSize extra = window_->size() - window_->view->size();
    window_->resize(static_cast<int>(width) + extra.width(),
                    static_cast<int>(height) + extra.height());
}

void QtPlatform::exit() {
    QApplication::quit();
}

void QtPlatform::give_keys_back() {
    if (window_) {
        window_->activateWindow();
        window_->view->setFocus();
    }
}

std::optional<std::string> QtPlatform::show_dialog(open_file::Dialog& dialog) {
    const KeysBack keys_back{*this};
    QWidget* parent = window_.get();
    const QString title = text(dialog.title);
    switch (dialog.kind) {
    case open_file::Dialog::Kind::PickFolder:
        return chosen(QFileDialog::getExistingDirectory(parent, title, text(dialog.folder)));
    case open_file::Dialog::Kind::SaveFile:
        return chosen(QFileDialog::getSaveFileName(parent, title, text(dialog.default_name),
                                                   filter_text(dialog.filters)));
    case open_file::Dialog::Kind::PickFilesOrFolder: return pick_files_or_folder(dialog);
    case open_file::Dialog::Kind::PickFile: break;
    }
    const QString filters = filter_text(dialog.filters);
    const QStringList names = filters.split(";;");
    QString selected = dialog.filter < static_cast<std::size_t>(names.size())
                           ? names[static_cast<qsizetype>(dialog.filter)]
                           : QString();
    const QString path =
        QFileDialog::getOpenFileName(parent, title, text(dialog.folder), filters, &selected);
    const qsizetype index = names.indexOf(selected);
    if (index >= 0) {
        dialog.filter = static_cast<std::size_t>(index);
    }
    return chosen(path);
}

// Qt's own dialog, as no native one takes a folder or files: files are chosen
// as usual, "Use This Folder" takes the folder shown.
std::optional<std::string> QtPlatform::pick_files_or_folder(open_file::Dialog& dialog) {
    QFileDialog picker(window_.get(), text(dialog.title), text(dialog.folder),
                       filter_text(dialog.filters));
    picker.setOption(QFileDialog::DontUseNativeDialog);
    picker.setFileMode(QFileDialog::ExistingFiles);
    QString folder;
    if (auto* grid = qobject_cast<QGridLayout*>(picker.layout())) {
        auto* use_folder = new QPushButton(QStringLiteral("Use This &Folder"), &picker);
        grid->addWidget(use_folder, grid->rowCount(), 0, 1, grid->columnCount());
        QObject::connect(use_folder, &QPushButton::clicked, &picker, [&picker, &folder] {
            folder = picker.directory().absolutePath();
            picker.QDialog::accept();  // Qt's own accept would enter the folder
        });
    }
    if (picker.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList files = folder.isEmpty() ? picker.selectedFiles() : QStringList{folder};
    dialog.paths.clear();
    for (const QString& file : files) {
        if (auto path = chosen(file)) {
            dialog.paths.push_back(std::move(*path));
        }
    }
    if (dialog.paths.empty()) {
        return std::nullopt;
    }
    return dialog.paths.front();
}

void QtPlatform::add_items(QMenu& menu, const std::vector<open_file::MenuItem>& items) {
    for (const auto& item : items) {
        using Kind = open_file::MenuItem::Kind;
        if (item.kind == Kind::Separator) {
            menu.addSeparator();
            continue;
        }
        // The keys are shown after a tab, as Qt shows a shortcut of its own; App
        // runs the shortcuts (App::run_shortcut), so that they follow the
        // modifier of the settings and work beside the menu bar too.
        const QString title =
            label(item.label) + (item.keys.empty() ? QString() : '\t' + text(item.keys));
        if (item.kind == Kind::Quit) {
            QAction* quit = menu.addAction(title);
            quit->setMenuRole(QAction::QuitRole);
            QObject::connect(quit, &QAction::triggered, window_.get(), &QWidget::close);
            continue;
        }
        if (item.kind == Kind::Submenu) {
            QMenu* submenu = menu.addMenu(label(item.label));
            submenu->setEnabled(item.enabled);
            add_items(*submenu, item.items);
            continue;
        }
        QAction* action = menu.addAction(title);
        action->setEnabled(item.enabled);
        if (item.kind == Kind::Check) {
            action->setCheckable(true);
            action->setChecked(item.checked);
            checks_.emplace(item.id, action);
        }
        // The command runs on the loop's next turn, never inside the menu's call.
        QObject::connect(action, &QAction::triggered, window_.get(), [this, id = item.id] {
            QMetaObject::invokeMethod(
                window_.get(), [this, id] { app_.user_event(id); }, Qt::QueuedConnection);
        });
    }
}

bool QtPlatform::install_menu(const std::vector<open_file::Menu>& menus) {
    if (!window_) {
        return false;
    }
    const QSize inner = window_->view->size();
    QMenuBar* bar = window_->menuBar();
    if (dynamic_cast<NoAltNavigation*>(bar->style()) == nullptr) {
        auto* style = new NoAltNavigation;
        style->setParent(bar);
        bar->setStyle(style);
    }
    // Installed again when the recent files change: the old menus go with their
    // actions (clearing the bar only takes them out of it).
    bar->clear();
    for (QMenu* old : bar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
        old->deleteLater();
    }
    checks_.clear();
    for (const auto& menu : menus) {
        QMenu* added = bar->addMenu(label(menu.title));
        add_items(*added, menu.items);
        // A menu closed, by a choice, Escape or a click elsewhere, gives the
        // keyboard back to the picture, once the bar has let go of it.
        QObject::connect(added, &QMenu::aboutToHide, window_.get(), [this] {
            QMetaObject::invokeMethod(
                window_.get(), [this] { give_keys_back(); }, Qt::QueuedConnection);
        });
    }
    // The bar takes its room from the window, not from the view: the view keeps its size.
    window_->resize(inner.width(), inner.height() + bar->heightForWidth(inner.width()) +
                                       window_->area->bars_height());
    return true;
}

void QtPlatform::set_full_screen(bool on) {
    if (!window_) {
        return;
    }
    full_screen_ = on;
    // Both bars go before the window changes its size, so that the picture
    // is laid out once, at the new size.
    window_->menuBar()->setVisible(!on);
    window_->area->set_full_screen(on);
    // Without a window manager to honour the full-screen state, the geometry
    // is set by hand, and the window's own restored on the way back.
    if (on) {
        windowed_ = window_->geometry();
        window_->showFullScreen();
        window_->setGeometry(window_->screen()->geometry());
    } else {
        window_->showNormal();
        if (windowed_.isValid()) {
            window_->setGeometry(windowed_);
        }
    }
    window_->view->hide_idle_pointer(on);
}

void QtPlatform::change_bars() {
    if (!window_) {
        return;
    }
    // Not while the picture paints: its size changing then would take its
    // framebuffer from under the draw. The bars follow on the loop's next turn.
    if (window_->view->painting) {
        if (!bars_queued_) {
            bars_queued_ = true;
            QMetaObject::invokeMethod(
                window_.get(),
                [this] {
                    bars_queued_ = false;
                    change_bars();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    PictureArea& area = *window_->area;
    const int before = area.bars_height();
    area.show_notice(notice_);
    area.show_status_line(status_line_);
    const int grown = area.bars_height() - before;
    // Full screen or maximised the window cannot grow: the picture gives way.
    if (grown != 0 && !full_screen_ && !window_->isMaximized()) {
        window_->resize(window_->width(), window_->height() + grown);
    }
    area.place();
}

void QtPlatform::show_notice(const std::string& text) {
    notice_ = text;
    change_bars();
}

void QtPlatform::show_status_line(const std::string& text) {
    status_line_ = text;
    change_bars();
}

void QtPlatform::show_status(const std::string& text) {
    if (window_) {
        window_->view->show_status(text);
    }
}

bool QtPlatform::ask(const std::string& question) {
    // Blocks until it is answered; anything but Yes counts as no.
    return QMessageBox::question(window_.get(), QStringLiteral("Tovrel"), text(question)) ==
           QMessageBox::Yes;
}

void QtPlatform::show_tape_browser(const tape_browser::View& view, bool raise) {
    if (!window_ || (tape_browser_ == nullptr && !raise)) {
        return;
    }
    if (tape_browser_ == nullptr) {
        tape_browser_ = new TapeBrowser(app_, window_.get());
        QObject::connect(tape_browser_, &QDialog::finished, window_.get(),
                         [this] { give_keys_back(); });
    }
    tape_browser_->show_view(view);
    if (raise) {
        tape_browser_->show();
        tape_browser_->raise();
        tape_browser_->activateWindow();
    }
}

bool QtPlatform::runs_shortcuts(const QWidget& widget) const {
    const QWidget* window = widget.window();
    return window != nullptr && ((tape_browser_ != nullptr && window == tape_browser_) ||
                                 (keyboard_ != nullptr && window == keyboard_));
}

scale::Size QtPlatform::screen_room() {
    const QScreen* screen = window_ ? window_->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return {0, 0};
    }
    // The menu bar's and the status line's heights as this style draws them,
    // from ones made for the asking.
    QMenuBar probe;
    probe.addMenu(QStringLiteral("Tovrel"));
    QLabel line(QStringLiteral("Spectrum 48K"));
    line.setStyleSheet(QString::fromLatin1(STATUS_LINE_STYLE));
    const QSize room =
        screen->availableGeometry().size() -
        QSize(FRAME_ALLOWANCE_WIDTH,
              FRAME_ALLOWANCE_HEIGHT + probe.sizeHint().height() + line.sizeHint().height());
    return {static_cast<std::uint32_t>(std::max(room.width(), 0)),
            static_cast<std::uint32_t>(std::max(room.height(), 0))};
}

void QtPlatform::show_keyboard(const std::vector<keyboard_layout::Layout>& layouts,
                               std::size_t shown) {
    if (!window_) {
        return;
    }
    if (keyboard_ == nullptr) {
        keyboard_ = new KeyboardWindow(window_.get());
        QObject::connect(keyboard_, &QDialog::finished, window_.get(),
                         [this] { give_keys_back(); });
    }
    keyboard_->show_layouts(layouts, shown);
    keyboard_->show();
    keyboard_->raise();
    keyboard_->activateWindow();
}

void QtPlatform::show_about(const std::string& about) {
    const KeysBack keys_back{*this};
    QMessageBox::about(window_.get(), QStringLiteral("About Tovrel"), text(about));
}

void QtPlatform::set_checked(std::string_view id, bool checked) {
    if (auto found = checks_.find(id); found != checks_.end()) {
        // setChecked() does not emit triggered(), so setting a mark from the App does not send the
        // item's command back to it. An unknown id is ignored.
        found->second->setChecked(checked);
    }
}

bool QtPlatform::is_checked(std::string_view id) {
    auto found = checks_.find(id);
    return found != checks_.end() && found->second->isChecked();
}

}  // namespace tovrel::qt

namespace tovrel::window {
namespace {

constexpr const char* NO_DISPLAY = "cannot open a window: no display";
std::unique_ptr<QApplication> application;
bool connecting = false;  // QApplication is being built: a fatal message means no window

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Standard error carries only our own lines. Qt gives up on a window system it
// cannot reach with a fatal message and an abort; say it in one line instead.
void quiet(QtMsgType type, const QMessageLogContext&, const QString&) {
    // This drops Qt's other messages unseen. A fatal one outside the start-up returns here too,
    // and Qt then aborts as usual.
    if (type != QtFatalMsg || !connecting) {
        return;
    }
    const std::string display =
        environment("DISPLAY").empty() ? environment("WAYLAND_DISPLAY") : environment("DISPLAY");
    report(display.empty() ? NO_DISPLAY
                           : "cannot open a window: cannot connect to display " + display);
    // Ends the process at once, without destructors or exit handlers, since the QApplication is
    // only half built; returning would let Qt abort.
    std::_Exit(1);
}

}  // namespace

std::expected<void, GpuError> open_display() {
    // Calling this again is harmless, so run_event_loop() can do so whether or not the display was
    // opened earlier.
    if (application) {
        return {};
    }
    qInstallMessageHandler(quiet);
    // Checked before Qt is started, so the usual case of no display comes back as an error the
    // caller can handle. A platform named in QT_QPA_PLATFORM, such as "offscreen", may need no
    // display and is let through.
    if (environment("QT_QPA_PLATFORM").empty() && environment("DISPLAY").empty() &&
        environment("WAYLAND_DISPLAY").empty()) {
        return std::unexpected(GpuError{NO_DISPLAY});
    }
    // Has to be set before the first view is created, which takes its context's format from this
    // default.
    QSurfaceFormat::setDefaultFormat(gpu::surface_format());
    // Static because QApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "tovrel";
    static char* argv[] = {name, nullptr};
    connecting = true;
    application = std::make_unique<QApplication>(argc, argv);
    connecting = false;
    return {};
}

std::expected<void, GpuError> run_event_loop(App& app) {
    if (auto display = open_display(); !display) {
        return display;
    }
    {
        // The inner block makes sure the platform, with its window and timer, is gone before the
        // QApplication is reset below.
        qt::QtPlatform platform(app);
        app.platform = &platform;
        // Queued, so the App starts up inside the running loop; exit() called before exec() would
        // have no effect.
        QMetaObject::invokeMethod(
            application.get(),
            [&app] {
                app.resumed();
                app.about_to_wait();
            },
            Qt::QueuedConnection);
        QApplication::exec();
        platform.shut_down();
        app.platform = nullptr;
    }
    application.reset();
    return {};
}

}  // namespace tovrel::window
