#include "library/TrimBar.h"

#include "library/PlayerPage.h"
#include "library/TrimTimeline.h"
#include "settings/Format.h"
#include "theme/Icons.h"
#include "theme/StyledButton.h"
#include "theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zelvo {

namespace {

constexpr int kIconSize = 14;

QColor ghostTint() {
    QColor tint = Qt::white;
    tint.setAlphaF(0.9);
    return tint;
}

StyledButton* ghostButton(const QString& title, const QString& symbol, const QString& help, QWidget* parent) {
    auto* button = new StyledButton(title, GhostButtonStyle{}, parent);
    if (!symbol.isEmpty()) {
        button->setIconSize(QSize(kIconSize, kIconSize));
        button->setIcon(Icons::icon(symbol, ghostTint(), QSize(kIconSize, kIconSize)));
    }
    button->setToolTip(help);
    return button;
}

QLabel* textLabel(const QString& text, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::systemFont(12));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

TrimBar::TrimBar(PlayerPage& page, QWidget* parent) : QWidget(parent), page_(page) {
    setFont(Theme::systemFont(12));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);

    auto* instructions = textLabel(
        QStringLiteral("Reproduce el video y marca dónde empieza y dónde termina lo que quieres conservar."),
        Theme::muted(), this);
    instructions->setWordWrap(true);
    layout->addWidget(instructions);

    timeline_ = new TrimTimeline([this](double seconds) { page_.seek(seconds); }, this);
    layout->addWidget(timeline_);

    auto* transport = new QHBoxLayout;
    transport->setSpacing(8);
    auto* back = ghostButton(QString(), QStringLiteral("gobackward.5"), QStringLiteral("5 segundos atrás"), this);
    connect(back, &QPushButton::clicked, this, [this] { page_.stepBack(); });
    play_ = ghostButton(QString(), QStringLiteral("play.fill"), QStringLiteral("Reproducir"), this);
    play_->setIconSize(QSize(18, kIconSize));
    play_->setIcon(Icons::icon(QStringLiteral("play.fill"), ghostTint(), QSize(18, kIconSize)));
    connect(play_, &QPushButton::clicked, this, [this] { page_.togglePlay(); });
    auto* forward = ghostButton(QString(), QStringLiteral("goforward.5"), QStringLiteral("5 segundos adelante"), this);
    connect(forward, &QPushButton::clicked, this, [this] { page_.stepForward(); });
    time_ = textLabel(QString(), Theme::sand(), this);
    time_->setFixedWidth(46);
    auto* markStart = ghostButton(QStringLiteral("Marcar inicio"), QStringLiteral("arrow.right.to.line"),
                                  QStringLiteral("El video empezará aquí"), this);
    connect(markStart, &QPushButton::clicked, this, [this] { page_.markStart(); });
    auto* markEnd = ghostButton(QStringLiteral("Marcar final"), QStringLiteral("arrow.left.to.line"),
                                QStringLiteral("El video terminará aquí"), this);
    connect(markEnd, &QPushButton::clicked, this, [this] { page_.markEnd(); });
    transport->addWidget(back);
    transport->addWidget(play_);
    transport->addWidget(forward);
    transport->addWidget(time_);
    transport->addStretch(1);
    transport->addWidget(markStart);
    transport->addWidget(markEnd);
    layout->addLayout(transport);

    auto* summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(8);
    summary_ = textLabel(QString(), Theme::sky(), this);
    auto* preview = ghostButton(QStringLiteral("Ver cómo queda"), QString(), QString(), this);
    connect(preview, &QPushButton::clicked, this, [this] { page_.preview(); });
    auto* cancel = ghostButton(QStringLiteral("Cancelar"), QString(), QString(), this);
    connect(cancel, &QPushButton::clicked, this, [this] { page_.stopTrim(); });
    apply_ = new StyledButton(QStringLiteral("Recortar video"), PrimaryButtonStyle{}, this);
    connect(apply_, &QPushButton::clicked, this, [this] { page_.applyTrim(); });
    summaryRow->addWidget(summary_);
    summaryRow->addStretch(1);
    summaryRow->addWidget(preview);
    summaryRow->addWidget(cancel);
    summaryRow->addWidget(apply_);
    layout->addLayout(summaryRow);

    refresh();
}

void TrimBar::refresh() {
    timeline_->setValues(page_.recording().duration, page_.trimStart(), page_.trimEnd(), page_.now());
    const bool playing = page_.playing();
    if (playing != shownPlaying_ || play_->toolTip().isEmpty()) {
        shownPlaying_ = playing;
        play_->setIcon(Icons::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), ghostTint(),
                                   QSize(18, kIconSize)));
        play_->setToolTip(playing ? QStringLiteral("Pausar") : QStringLiteral("Reproducir"));
    }
    time_->setText(Format::duration(page_.now()));
    summary_->setText(page_.trimSummary());
    apply_->setText(page_.trimBusy() ? QStringLiteral("Recortando…") : QStringLiteral("Recortar video"));
    apply_->setEnabled(page_.canApplyTrim());
}

void TrimBar::paintEvent(QPaintEvent*) { Theme::paintPanel(*this, 14); }

} // namespace zelvo
