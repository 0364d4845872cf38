#include "classkit/KitSetupSection.h"

#include "classkit/ClassKit.h"
#include "theme/Icons.h"
#include "theme/SetupToggle.h"
#include "theme/Theme.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelvo {

namespace {

bool isReturn(const QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<const QKeyEvent*>(event);
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void colour(QWidget* widget, QPalette::ColorRole role, const QColor& value) {
    QPalette palette = widget->palette();
    palette.setColor(role, value);
    widget->setPalette(palette);
}

QLabel* plainLabel(const QString& text, double size, const QColor& tint, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::systemFont(size));
    colour(label, QPalette::WindowText, tint);
    return label;
}

// The file paths among dropped URLs.
std::vector<std::filesystem::path> droppedFiles(const QMimeData* data) {
    std::vector<std::filesystem::path> files;
    if (data == nullptr || !data->hasUrls()) {
        return files;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            files.emplace_back(QFile::encodeName(url.toLocalFile()).toStdString());
        }
    }
    return files;
}

} // namespace

KitSetupSection::KitSetupSection(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    hint_ = plainLabel(QStringLiteral("Agrega tu presentación, PDF, documentos, links o videos de YouTube. Mientras grabas "
                                      "los abres con un clic (Ctrl+K) y quedan guardados con la clase."),
                       11, Theme::muted(), this);
    hint_->setWordWrap(true);
    hint_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    stack->addWidget(hint_);

    rows_ = new QVBoxLayout;
    rows_->setSpacing(8);
    stack->addLayout(rows_);

    auto* linkRow = new QHBoxLayout;
    linkRow->setSpacing(6);
    link_ = new QLineEdit(this);
    link_->setPlaceholderText(QStringLiteral("Pega un link o un video de YouTube"));
    link_->setFont(Theme::systemFont(12));
    addLink_ = new QPushButton(QStringLiteral("Agregar"), this);
    addLink_->setEnabled(false);
    linkRow->addWidget(link_, 1);
    linkRow->addWidget(addLink_);
    stack->addLayout(linkRow);
    // Return in the field adds the link; the panel's Return shortcut that starts a recording must not see it.
    link_->installEventFilter(this);
    connect(addLink_, &QPushButton::clicked, this, &KitSetupSection::addLink);
    connect(link_, &QLineEdit::textChanged, this, [this](const QString& text) {
        setBadLink(false);
        addLink_->setEnabled(!text.isEmpty());
    });

    error_ = plainLabel(QStringLiteral("Ese link no parece válido."), 11, Theme::rec(), this);
    error_->hide();
    stack->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    addFiles_ = new QPushButton(Icons::icon(QStringLiteral("plus"), Theme::sand(), {12, 12}), QStringLiteral("Agregar archivos…"),
                                this);
    addFiles_->setFont(Theme::systemFont(12));
    connect(addFiles_, &QPushButton::clicked, this, [] { ClassKit::shared().addFiles(); });
    empty_ = new QPushButton(QStringLiteral("Vaciar"), this);
    empty_->setFont(Theme::systemFont(12));
    colour(empty_, QPalette::ButtonText, Theme::muted());
    // No confirmation: the list is quick to fill again.
    connect(empty_, &QPushButton::clicked, this, [] { ClassKit::shared().items = std::vector<KitItem>{}; });
    buttons->addWidget(addFiles_);
    buttons->addStretch(1);
    buttons->addWidget(empty_);
    stack->addLayout(buttons);

    copy_ = new SetupToggle(QStringLiteral("Guardar una copia de los archivos con la clase"), ClassKit::shared().copyFiles,
                            std::nullopt, this);
    stack->addWidget(copy_);

    connect(&ClassKit::shared(), &ObservableObject::objectWillChange, this, &KitSetupSection::scheduleSync);
    sync();
}

KitSetupSection::TextBinding KitSetupSection::binding(const KitItem& item) {
    const QUuid id = item.id;
    return {
        [id] {
            for (const KitItem& current : ClassKit::shared().items.get()) {
                if (current.id == id) {
                    return current.title;
                }
            }
            return QString();
        },
        [id](const QString& title) {
            std::vector<KitItem> items = ClassKit::shared().items;
            const auto found = std::find_if(items.begin(), items.end(), [&](const KitItem& i) { return i.id == id; });
            if (found == items.end()) {
                return;
            }
            found->title = title;
            ClassKit::shared().items = std::move(items);
        },
    };
}

bool KitSetupSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == link_ && isReturn(event)) {
        // Claiming the override keeps window shortcuts away; the key press itself is used up here.
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            addLink();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void KitSetupSection::addLink() {
    if (ClassKit::shared().add(link_->text())) {
        link_->clear();
    } else {
        setBadLink(true);
    }
}

void KitSetupSection::setBadLink(bool bad) { error_->setVisible(bad); }

// Announced before the kit changes: look once it has.
void KitSetupSection::scheduleSync() {
    if (!syncPending_) {
        syncPending_ = true;
        QMetaObject::invokeMethod(this, [this] { sync(); }, Qt::QueuedConnection);
    }
}

void KitSetupSection::sync() {
    syncPending_ = false;
    const std::vector<KitItem>& items = ClassKit::shared().items;
    hint_->setVisible(items.empty());
    empty_->setVisible(!items.empty());

    std::vector<QUuid> ids;
    for (const KitItem& item : items) {
        ids.push_back(item.id);
    }
    if (ids == shownIds_) {
        // Same rows: only names changed elsewhere. The field being typed in already holds its text.
        const QList<QLineEdit*> fields = nameFields();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (fields[static_cast<qsizetype>(i)]->text() != items[i].title) {
                fields[static_cast<qsizetype>(i)]->setText(items[i].title);
            }
        }
        return;
    }
    shownIds_ = ids;
    while (QLayoutItem* old = rows_->takeAt(0)) {
        if (QWidget* row = old->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete old;
    }
    for (const KitItem& item : items) {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* symbol = new QLabel(row);
        symbol->setFixedWidth(16);
        symbol->setPixmap(Icons::pixmap(item.symbol(), Theme::sky(), {14, 14}, devicePixelRatioF()));
        auto* name = new QLineEdit(item.title, row);
        name->setObjectName(QStringLiteral("name"));
        name->setFrame(false);
        name->setPlaceholderText(QStringLiteral("Nombre"));
        name->setFont(Theme::systemFont(12));
        colour(name, QPalette::Base, Qt::transparent); // plain: no field drawn around the name
        // Every keystroke is saved, blank names too.
        connect(name, &QLineEdit::textEdited, this, [set = binding(item).set](const QString& text) { set(text); });
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("remove"));
        remove->setAutoRaise(true);
        remove->setIcon(Icons::icon(QStringLiteral("minus.circle.fill"), Theme::muted(), {14, 14}));
        remove->setToolTip(QStringLiteral("Quitar de la lista"));
        connect(remove, &QToolButton::clicked, this, [item] { ClassKit::shared().remove(item); });
        line->addWidget(symbol);
        line->addWidget(name, 1);
        line->addWidget(remove);
        rows_->addWidget(row);
    }
}

QList<QLineEdit*> KitSetupSection::nameFields() const {
    QList<QLineEdit*> fields;
    for (int i = 0; i < rows_->count(); ++i) {
        if (QWidget* row = rows_->itemAt(i)->widget()) {
            fields << row->findChild<QLineEdit*>(QStringLiteral("name"));
        }
    }
    return fields;
}

QWidget* KitSetupSection::removeButton(int row) const {
    QLayoutItem* item = rows_->itemAt(row);
    return item != nullptr && item->widget() != nullptr ? item->widget()->findChild<QToolButton*>(QStringLiteral("remove"))
                                                        : nullptr;
}

void KitSetupSection::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFiles(event->mimeData()).empty()) {
        event->acceptProposedAction();
    }
}

void KitSetupSection::dropEvent(QDropEvent* event) {
    // Each file by itself, on the next turn of the event loop, in the order given.
    for (const std::filesystem::path& file : droppedFiles(event->mimeData())) {
        QMetaObject::invokeMethod(this, [file] { ClassKit::shared().add(std::vector<std::filesystem::path>{file}); },
                                  Qt::QueuedConnection);
    }
    event->acceptProposedAction();
}

} // namespace zelvo
