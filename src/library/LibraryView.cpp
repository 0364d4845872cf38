#include "library/LibraryView.h"

#include "library/DoduzezButton.h"
#include "library/EmptyLibrary.h"
#include "library/Library.h"
#include "library/LibraryGrid.h"
#include "library/PlayerPage.h"
#include "platform/core/Error.h"
#include "platform/desktop/Alerts.h"
#include "settings/DiagLog.h"
#include "settings/Format.h"
#include "settings/RecorderLink.h"
#include "theme/ActionItem.h"
#include "theme/Aurora.h"
#include "theme/CreditLine.h"
#include "theme/Icons.h"
#include "theme/StyledButton.h"
#include "theme/Theme.h"
#include "theme/ThemedMenu.h"
#include "theme/Wordmark.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>

namespace zelvo {

namespace {

constexpr int kSide = 36;
constexpr int kSectionGap = 30;
constexpr int kPageFadeMs = 200;
// Room under the header for the glow of "Nueva grabación"; the next section starts that much closer.
constexpr int kHeaderGlow = 20;

QString trimBlanks(const QString& text) {
    auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start])) {
        ++start;
    }
    while (end > start && isBlank(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

QLabel* plainLabel(const QString& text, const QColor& color) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A section of the page: the page keeps the grid's shadow room at the sides, the other sections
// take it back so that everything lines up 36 points in.
QWidget* section(QWidget* content, int top) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(LibraryGrid::shadowRoom.left(), top, LibraryGrid::shadowRoom.right(), 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    return box;
}

// "Tus grabaciones" in one line, the second word in the accent colour.
class PageTitle : public QWidget {
public:
    PageTitle() : font_(Theme::headline(44)) {
        const QFontMetricsF metrics(font_);
        setFixedSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(first()) + metrics.horizontalAdvance(second()))) + 2,
                     static_cast<int>(std::ceil(metrics.height())));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font_);
        const QFontMetricsF metrics(font_);
        painter.setPen(Qt::white);
        painter.drawText(QPointF(0, metrics.ascent()), first());
        painter.setPen(Theme::sky());
        painter.drawText(QPointF(metrics.horizontalAdvance(first()), metrics.ascent()), second());
    }

private:
    static QString first() { return QStringLiteral("Tus "); }
    static QString second() { return QStringLiteral("grabaciones"); }
    QFont font_;
};

// The search field: the magnifying glass and a plain text field on an outlined capsule.
class SearchBox : public QWidget {
public:
    explicit SearchBox(QLineEdit* field) {
        setFixedWidth(280);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 9, 14, 9);
        layout->setSpacing(8);
        auto* glass = new QLabel;
        glass->setPixmap(Icons::pixmap(QStringLiteral("magnifyingglass"), Theme::muted(), QSize(14, 14),
                                       devicePixelRatioF()));
        layout->addWidget(glass);
        field->setFrame(false);
        field->setPlaceholderText(QStringLiteral("Buscar grabaciones…"));
        QPalette palette = field->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, Qt::white);
        palette.setColor(QPalette::PlaceholderText, Theme::muted());
        field->setPalette(palette);
        field->setAttribute(Qt::WA_MacShowFocusRect, false);
        layout->addWidget(field, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = area.height() / 2;
        painter.setPen(QPen(Theme::border(), 1));
        painter.setBrush(Theme::surface());
        painter.drawRoundedRect(area, radius, radius);
    }
};

} // namespace

std::vector<Recording> LibraryView::filter(const std::vector<Recording>& items, const QString& query) {
    const QString q = trimBlanks(query).toLower();
    if (q.isEmpty()) {
        return items;
    }
    std::vector<Recording> result;
    for (const Recording& item : items) {
        if (item.title().toLower().contains(q)) {
            result.push_back(item);
        }
    }
    return result;
}

QString LibraryView::summary(const std::vector<Recording>& items) {
    double seconds = 0;
    int64_t bytes = 0;
    for (const Recording& item : items) {
        seconds += item.duration;
        bytes += item.size;
    }
    const size_t n = items.size();
    return QString::number(n) + (n == 1 ? QStringLiteral(" grabación") : QStringLiteral(" grabaciones")) +
           QStringLiteral(" · ") + Format::duration(seconds) + QStringLiteral(" en total · ") + Format::bytes(bytes);
}

LibraryView::LibraryView(QWidget* parent) : LibraryView(Library::shared(), parent) {}

LibraryView::LibraryView(Library& library, QWidget* parent) : QWidget(parent), library_(library) {
    // The dark scheme throughout, on the theme's background.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::bg());
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Base, Theme::navyDeep());
    palette.setColor(QPalette::Button, Theme::navyDeep());
    palette.setColor(QPalette::PlaceholderText, Theme::muted());
    setPalette(palette);
    new Aurora(this);

    pages_ = new QWidget(this);
    pages_->setAutoFillBackground(false);
    auto* stack = new QStackedLayout(pages_);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(pages_);

    gridPage_ = new QScrollArea;
    gridPage_->setFrameShape(QFrame::NoFrame);
    gridPage_->setWidgetResizable(true);
    gridPage_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridPage_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    gridPage_->setWidget(buildGridPage());
    // Transparent down to the backdrop (setting the widget turns its background on).
    gridPage_->setAutoFillBackground(false);
    gridPage_->viewport()->setAutoFillBackground(false);
    gridPage_->widget()->setAutoFillBackground(false);
    stack->addWidget(gridPage_);

    grid_->setViewport(gridPage_->viewport());
    connect(gridPage_->verticalScrollBar(), &QScrollBar::valueChanged, grid_, &LibraryGrid::updateVisibleCards);
    connect(grid_, &LibraryGrid::activated, this, [this](const Recording& recording) { select(recording); });
    connect(grid_, &LibraryGrid::menuRequested, this, [this](const Recording& recording, const QPoint& pos) {
        QMenu* menu = makeMenu(recording, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The pointer may come back over another card than the one it left.
        connect(menu, &QMenu::aboutToHide, grid_,
                [grid = grid_] { QMetaObject::invokeMethod(grid, &LibraryGrid::followPointer, Qt::QueuedConnection); });
        menu->popup(pos);
    });
    connect(search_, &QLineEdit::textChanged, this, &LibraryView::refresh);

    library_.items.observe(this, [this](const std::vector<Recording>&) { refresh(); });
    library_.thumbnails.observe(this, [this](const auto&) { refresh(); });
    library_.focus.observe(this, [this](const auto&) { openFocus(); });
    refresh();
}

LibraryView::~LibraryView() = default;

QWidget* LibraryView::buildGridPage() {
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(kSide - LibraryGrid::shadowRoom.left(), 46, kSide - LibraryGrid::shadowRoom.right(), 28);
    layout->setSpacing(0);

    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setSpacing(14);
    headerLayout->addWidget(new Wordmark);
    headerLayout->addStretch(1);
    doduzez_ = new DoduzezButton;
    headerLayout->addWidget(doduzez_);
    folder_ = new StyledButton(QStringLiteral("Carpeta"), GhostButtonStyle{false});
    folder_->setIcon(Icons::icon(QStringLiteral("folder"), buttonLook(GhostButtonStyle{false}, false).text, QSize(15, 15)));
    folder_->setIconSize(QSize(15, 15));
    connect(folder_, &QAbstractButton::clicked, this, [this] { library_.openFolder(); });
    headerLayout->addWidget(folder_);
    newRecording_ = new StyledButton(QStringLiteral("Nueva grabación"), PrimaryButtonStyle{false});
    newRecording_->setIcon(Icons::whiteDot(9));
    newRecording_->setIconSize(QSize(9, 9));
    connect(newRecording_, &QAbstractButton::clicked, this, [] { RecorderLink::shared().openSetup(); });
    headerLayout->addWidget(newRecording_);
    // The header's own margins leave its buttons' glow room inside it.
    headerLayout->setContentsMargins(LibraryGrid::shadowRoom.left(), 0, LibraryGrid::shadowRoom.right(), kHeaderGlow);
    layout->addWidget(header);

    auto* titleRow = new QWidget;
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(new PageTitle);
    stats_ = plainLabel(QString(), Theme::muted());
    titles->addWidget(stats_);
    titleLayout->addLayout(titles);
    titleLayout->addStretch(1);
    search_ = new QLineEdit;
    titleLayout->addWidget(new SearchBox(search_), 0, Qt::AlignBottom);
    titleRow_ = section(titleRow, kSectionGap - kHeaderGlow);
    layout->addWidget(titleRow_);

    // The grid keeps its shadow room above its cells, so its section starts that much higher.
    grid_ = new LibraryGrid;
    gridBox_ = new QWidget;
    auto* gridLayout = new QVBoxLayout(gridBox_);
    gridLayout->setContentsMargins(0, kSectionGap - LibraryGrid::shadowRoom.top(), 0, 0);
    gridLayout->addWidget(grid_);
    layout->addWidget(gridBox_);

    emptyBox_ = new QWidget;
    auto* emptyLayout = new QVBoxLayout(emptyBox_);
    emptyLayout->setContentsMargins(LibraryGrid::shadowRoom.left(), kSectionGap - kHeaderGlow,
                                    LibraryGrid::shadowRoom.right(), 0);
    layout->addWidget(emptyBox_);

    noMatch_ = plainLabel(QStringLiteral("Sin resultados para tu búsqueda."), Theme::muted());
    layout->addWidget(section(noMatch_, kSectionGap));

    creditBox_ = section(new CreditLine, kSectionGap + 10);
    layout->addWidget(creditBox_);
    layout->addStretch(1);
    return content;
}

std::vector<Recording> LibraryView::filtered() const { return filter(library_.items, search_->text()); }

QString LibraryView::stats() const { return summary(library_.items); }

void LibraryView::refresh() {
    const std::vector<Recording>& items = library_.items;
    const bool hasItems = !items.empty();
    titleRow_->setVisible(hasItems);
    creditBox_->setVisible(hasItems);
    emptyBox_->setVisible(!hasItems);
    if (hasItems) {
        stats_->setText(stats());
        // A screen built anew plays its entrance again the next time the library empties.
        if (empty_) {
            delete empty_;
        }
        const std::vector<Recording> shown = filtered();
        noMatch_->parentWidget()->setVisible(shown.empty());
        gridBox_->setVisible(!shown.empty());
        grid_->setRows(shown, library_.thumbnails);
        // The grid's shadow room below its cells counts towards the gap above the credit line.
        const int creditGap = shown.empty() ? kSectionGap + 10
                                            : std::max(0, kSectionGap + 10 - LibraryGrid::shadowRoom.bottom());
        creditBox_->layout()->setContentsMargins(LibraryGrid::shadowRoom.left(), creditGap,
                                                 LibraryGrid::shadowRoom.right(), 0);
    } else {
        noMatch_->parentWidget()->setVisible(false);
        gridBox_->setVisible(false);
        grid_->setRows({}, {});
        if (!empty_) {
            empty_ = new EmptyLibrary(library_);
            emptyBox_->layout()->addWidget(empty_);
            empty_->show();
        }
    }
}

void LibraryView::select(std::optional<Recording> recording) {
    auto* stack = static_cast<QStackedLayout*>(pages_->layout());
    QWidget* old = player_;
    if (recording && selected_ && player_ && selected_->url == recording->url) {
        selected_ = std::move(recording);
        return;
    }
    selected_ = std::move(recording);
    if (selected_) {
        player_ = new PlayerPage(*selected_, [this] { select(std::nullopt); }, library_);
        stack->addWidget(player_);
        showPage(player_);
    } else {
        player_ = nullptr;
        showPage(gridPage_);
    }
    if (old) {
        stack->removeWidget(old);
        old->hide();
        // Its player takes a while to let its file go: not while the new page fades in, which after a
        // recording ends its stop.
        QTimer::singleShot(2 * kPageFadeMs, old, &QObject::deleteLater);
    }
}

void LibraryView::showPage(QWidget* page) {
    auto* stack = static_cast<QStackedLayout*>(pages_->layout());
    auto* fade = new QGraphicsOpacityEffect(page);
    fade->setOpacity(0);
    page->setGraphicsEffect(fade);
    stack->setCurrentWidget(page);
    auto* animation = new QPropertyAnimation(fade, "opacity", fade);
    animation->setDuration(kPageFadeMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Once in, the page draws without the effect again.
    connect(animation, &QPropertyAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
    animation->start();
}

void LibraryView::openFocus() {
    const auto& focus = library_.focus.get();
    if (!focus) {
        return;
    }
    for (const Recording& item : library_.items.get()) {
        if (item.url == *focus) {
            select(item);
            library_.focus = std::nullopt;
            return;
        }
    }
}

void LibraryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    library_.reload();
    openFocus();
}

QMenu* LibraryView::makeMenu(const Recording& recording, QWidget* parent) {
    auto* menu = new ThemedMenu(parent);
    menu->addAction(new ActionItem(QStringLiteral("Reproducir"), [this, recording] { select(recording); }, menu));
    menu->addAction(new ActionItem(QStringLiteral("Renombrar…"), [this, recording] { beginRename(recording); }, menu));
    menu->addAction(new ActionItem(QStringLiteral("Mostrar en la carpeta"),
                                   [this, url = recording.url] { library_.reveal(url); }, menu));
    menu->addAction(new ActionItem(QStringLiteral("Copiar video"),
                                   [this, url = recording.url] { library_.copyToPasteboard(url); }, menu));
    menu->addSeparator();
    auto* trash = new ActionItem(QStringLiteral("Mover a la papelera"), [this, recording] { beginTrash(recording); }, menu);
    ThemedMenu::markDestructive(trash);
    menu->addAction(trash);
    return menu;
}

void LibraryView::beginRename(const Recording& recording) {
    if (renameDialog_) {
        renameDialog_->disconnect(this);
        renameDialog_->deleteLater();
    }
    renaming_ = recording;
    auto* dialog = new QDialog(this);
    dialog->setWindowTitle(QStringLiteral("Renombrar grabación"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(QStringLiteral("Renombrar grabación"));
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    renameField_ = new QLineEdit(recording.title());
    renameField_->setPlaceholderText(QStringLiteral("Nombre"));
    renameField_->selectAll();
    layout->addWidget(renameField_);
    auto* buttons = new QDialogButtonBox;
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    QPushButton* save = buttons->addButton(QStringLiteral("Guardar"), QDialogButtonBox::AcceptRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    save->setObjectName(QStringLiteral("save"));
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Only a button inside the dialog can be its default; made earlier, the dialog would pick
    // "Cancelar" for Return.
    save->setDefault(true);
    ThemedDialog::apply(*dialog);
    connect(dialog, &QDialog::finished, this, [this](int result) { finishRename(result == QDialog::Accepted); });
    renameDialog_ = dialog;
    dialog->open();
}

void LibraryView::finishRename(bool save) {
    const std::optional<Recording> recording = std::move(renaming_);
    renaming_.reset();
    if (!save || !recording) {
        return;
    }
    // The grid says nothing of a failed rename: the card keeps its title.
    try {
        library_.rename(*recording, renameField_->text());
    } catch (const Error& error) {
        DiagLog::write(QStringLiteral("Renombrar: ") + QString::fromStdString(error.logText()));
    }
}

void LibraryView::beginTrash(const Recording& recording) {
    if (trashDialog_) {
        trashDialog_->disconnect(this);
        trashDialog_.release()->deleteLater();
    }
    trashing_ = recording;
    trashDialog_ = Alerts::makeQuestion(QStringLiteral("¿Mover a la papelera?"),
                                        QStringLiteral("Podrás recuperarla desde la Papelera."),
                                        QStringLiteral("Mover a la papelera"));
    QMessageBox* box = trashDialog_.get();
    ThemedDialog::apply(*box);
    connect(box, &QMessageBox::finished, this, [this, box] {
        QAbstractButton* clicked = box->clickedButton();
        finishTrash(clicked != nullptr && clicked->objectName() == Alerts::buttonName(0));
    });
    box->open();
}

void LibraryView::finishTrash(bool confirmed) {
    const std::optional<Recording> recording = std::move(trashing_);
    trashing_.reset();
    if (!confirmed || !recording) {
        return;
    }
    try {
        library_.trash(*recording);
    } catch (const Error& error) {
        DiagLog::write(QStringLiteral("Mover a la papelera: ") + QString::fromStdString(error.logText()));
    }
}

} // namespace zelvo
