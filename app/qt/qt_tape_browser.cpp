/*
 * Turns a tape_browser::View into two block lists, a title and a state line, and turns clicks into
 * ids for the App. Control goes out through send and comes back through show_view, which rebuilds
 * both lists from scratch; no button changes the lists itself. What ties the two directions
 * together is the block index that fill stores in each item's user data and that the go-to action
 * reads back.
 */
#include "app/qt/qt_tape_browser.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/commands.hpp"

namespace tovrel::qt {

namespace {

QTreeWidget* block_list(QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setColumnCount(4);
    list->setHeaderLabels(
        {QString(), QStringLiteral("Kind"), QStringLiteral("Name"), QStringLiteral("Length")});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    // Order matters: the call without a column sets every column to fit its contents, and the next
    // one then lets Name alone take the spare width.
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    return list;
}

// Fills the list with the rows, keeping the selection where it can. Each
// item keeps the row it goes to: its own, or for a select block's choice
// (shown beneath it) the row of the choice's block.
void fill(QTreeWidget& list, const std::vector<tape_browser::Row>& rows,
          std::optional<std::size_t> current) {
    // Read before clear() drops the items. Only a block's own row counts: with a choice selected,
    // or nothing, this is -1 and no selection is restored. The row is restored by position,
    // whatever block is there now.
    const int selected = list.currentIndex().isValid() && !list.currentIndex().parent().isValid()
                             ? list.currentIndex().row()
                             : -1;
    list.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        auto* item = new QTreeWidgetItem(&list);
        // An empty `current` equals no index, so the recording's list, filled with nullopt, gets
        // no mark.
        item->setText(0, current == i ? QStringLiteral("\u25B6") : QString());
        item->setText(1, QString::fromStdString(row.kind));
        item->setText(2, QString::fromStdString(row.name));
        item->setText(3, row.length == 0 ? QString() : QString::number(row.length));
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(i));
        for (const auto& choice : row.choices) {
            auto* option = new QTreeWidgetItem(item);
            option->setText(1, QStringLiteral("Choice"));
            // Blocks are shown counting from one but stored counting from zero: a choice leading
            // to index 4 reads "block 5" and keeps 4 as its data.
            option->setText(2, QString::fromStdString(choice.text) +
                                   QStringLiteral(" \u2192 block ") +
                                   QString::number(choice.block + 1));
            option->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(choice.block));
        }
    }
    // Top-level rows have no expand arrows, so the choices are opened here.
    list.expandAll();
    if (selected >= 0 && selected < list.topLevelItemCount()) {
        list.setCurrentItem(list.topLevelItem(selected));
    }
}

QPushButton* button(const char* label, QHBoxLayout& row, QWidget* parent) {
    auto* made = new QPushButton(QString::fromUtf8(label), parent);
    // Buttons in a QDialog are auto-default, so Enter in a list could press one of them as well as
    // activate the row.
    made->setAutoDefault(false);
    row.addWidget(made);
    return made;
}

}  // namespace

TapeBrowser::TapeBrowser(App& app, QWidget* parent) : QDialog(parent), app_(app) {
    setWindowTitle(QStringLiteral("Tape"));
    setModal(false);
    resize(520, 460);
    auto* layout = new QVBoxLayout(this);

    state_ = new QLabel(this);
    layout->addWidget(state_);
    blocks_ = block_list(this);
    layout->addWidget(blocks_, 3);
    auto* deck = new QHBoxLayout;
    connect(button("&Play", *deck, this), &QPushButton::clicked, this,
            [this] { send(tape_browser::PLAY); });
    connect(button("&Stop", *deck, this), &QPushButton::clicked, this,
            [this] { send(tape_browser::STOP); });
    connect(button("&Rewind", *deck, this), &QPushButton::clicked, this,
            [this] { send(tape_browser::REWIND); });
    go_to_ = button("&Go to Block", *deck, this);
    // Shared by the button and by activating a row. A block sends its own index and a choice the
    // index it leads to, each after BLOCK_PREFIX; with no current item nothing is sent.
    const auto go_to_selected = [this] {
        if (const QTreeWidgetItem* at = blocks_->currentItem(); at != nullptr) {
            send(std::string(tape_browser::BLOCK_PREFIX) +
                 std::to_string(at->data(0, Qt::UserRole).toULongLong()));
        }
    };
    connect(go_to_, &QPushButton::clicked, this, go_to_selected);
    connect(blocks_, &QTreeWidget::itemActivated, this, go_to_selected);
    connect(button("&Eject", *deck, this), &QPushButton::clicked, this,
            [this] { send(tape_browser::EJECT); });
    // Insert and the two Save buttons send ids from the commands table; the others send
    // tape_browser's own.
    connect(button("&Insert\u2026", *deck, this), &QPushButton::clicked, this,
            [this] { send(commands::row(commands::Command::InsertTape).id); });
    layout->addLayout(deck);

    layout->addWidget(new QLabel(QStringLiteral("Recording"), this));
    recording_ = block_list(this);
    layout->addWidget(recording_, 2);
    auto* recorder = new QHBoxLayout;
    connect(button("Save as &TAP\u2026", *recorder, this), &QPushButton::clicked, this,
            [this] { send(commands::row(commands::Command::SaveTap).id); });
    connect(button("Save as T&ZX\u2026", *recorder, this), &QPushButton::clicked, this,
            [this] { send(commands::row(commands::Command::SaveTzx).id); });
    connect(button("&Clear", *recorder, this), &QPushButton::clicked, this,
            [this] { send(tape_browser::CLEAR_RECORDING); });
    recorder->addStretch();
    layout->addLayout(recorder);

    // Closing only hides the dialog, and the App is told so; the same window can be shown again
    // later.
    connect(this, &QDialog::finished, this, [this] { app_.tape_browser_closed(); });
}

// Runs the App's handler directly, within the click. The id is only a view, so a string built by
// the caller has to last until this returns, as a temporary in the call does.
void TapeBrowser::send(std::string_view id) {
    app_.user_event(id);
}

void TapeBrowser::show_view(const tape_browser::View& view) {
    // view.current means something only when there are blocks; an empty tape passes nullopt
    // instead.
    fill(*blocks_, view.blocks, view.blocks.empty() ? std::nullopt : std::optional(view.current));
    fill(*recording_, view.recording, std::nullopt);
    std::string title = "Tape";
    if (!view.blocks.empty()) {
        // With current = 2 and twelve blocks the title reads "Tape — block 3 of 12", followed by
        // the state; without blocks that middle part is left out.
        title += " \u2014 block " + std::to_string(view.current + 1) + " of " +
                 std::to_string(view.blocks.size());
    }
    title += " \u2014 " + view.state;
    setWindowTitle(QString::fromStdString(title));
    state_->setText(QString::fromStdString(view.state));
    go_to_->setEnabled(!view.blocks.empty());
}

}  // namespace tovrel::qt
