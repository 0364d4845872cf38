#include "presenter/Teleprompter.h"

#include "platform/core/HostClock.h"
#include "settings/Prefs.h"
#include "theme/Icons.h"
#include "theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

constexpr double initialWidth = 640;
constexpr double initialHeight = 200;
constexpr double controlsHeight = 34;

// The panel's rounded, translucent body; lays its children out whenever it is resized. GUI thread.
class PrompterBody : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> onResize;

protected:
    void paintEvent(QPaintEvent*) override {
        Theme::paintPanel(*this, 16, QColor::fromRgbF(0.04f, 0.11f, 0.09f, 0.86f),
                          QColor::fromRgbF(0.50f, 0.90f, 0.72f, 0.25f));
    }
    void resizeEvent(QResizeEvent*) override {
        if (onResize) {
            onResize();
        }
    }
};

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedSize(1, 16);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    QColor colour = Theme::muted();
    colour.setAlphaF(0.4f);
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    return line;
}

QLabel* label(const QString& text, double size, QWidget* parent) {
    auto* made = new QLabel(parent);
    made->setTextFormat(Qt::PlainText);
    made->setText(text);
    made->setFont(Theme::systemFont(size, QFont::DemiBold));
    QPalette palette = made->palette();
    palette.setColor(QPalette::WindowText, Theme::muted());
    made->setPalette(palette);
    return made;
}

} // namespace

Teleprompter& Teleprompter::shared() {
    static auto* instance = new Teleprompter();
    return *instance;
}

Teleprompter::Teleprompter() : lastTick_(HostClock::now()) {}

bool Teleprompter::hasScript() const {
    const QString& text = Prefs::shared().scriptText;
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); });
}

double Teleprompter::panelHeight(double fontSize) { return std::round(fontSize * 1.35 * 4 + 54); }

bool Teleprompter::timerRunning() const { return timer_ != nullptr && timer_->isActive(); }

bool Teleprompter::make() {
    auto* panel = new FloatingPanel(FloatingPanel::statusLevel);
    panel->setObjectName(QStringLiteral("teleprompter"));
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setMovableByBackground(true);
    panel->resize(static_cast<int>(initialWidth), static_cast<int>(initialHeight));

    auto* body = new PrompterBody(panel);
    auto* scroll = new PrompterScrollView(body);
    scroll->onClick = [this] { togglePlay(); };

    auto* marker = new QLabel(body);
    marker->setPixmap(
        Icons::pixmap(QStringLiteral("arrowtriangle.right.fill"), Theme::skyBright(), QSize(11, 11), panel->devicePixelRatioF()));
    marker->setFixedSize(11, 11);
    marker->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* controls = new PrompterControls(*this, body);

    panel_ = panel;
    scroll_ = scroll;
    marker_ = marker;
    controls_ = controls;
    body->onResize = [this] { layoutPanel(); };

    // The body fills the panel.
    struct Fill : QObject {
        QWidget* body;
        explicit Fill(QWidget* b, QObject* parent) : QObject(parent), body(b) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize) {
                body->setGeometry(static_cast<QWidget*>(watched)->rect());
            }
            return false;
        }
    };
    panel->installEventFilter(new Fill(body, panel));
    body->setGeometry(panel->rect());
    return true;
}

void Teleprompter::layoutPanel() {
    if (!panel_ || !scroll_ || !controls_ || !marker_) {
        return;
    }
    const QWidget* body = scroll_->parentWidget();
    const int w = body->width();
    const int h = body->height();
    const double font = Prefs::shared().prompterFont;
    controls_->setGeometry(10, h - 6 - static_cast<int>(controlsHeight), w - 20, static_cast<int>(controlsHeight));
    const int scrollTop = 6;
    scroll_->setGeometry(14, scrollTop, w - 24, std::max(controls_->y() - 2 - scrollTop, 0));
    // The marker points at the first line of the text.
    const int markerCentre = scrollTop + static_cast<int>(std::round(2 * font));
    marker_->move(6, markerCentre - marker_->height() / 2);
    marker_->raise();
}

void Teleprompter::loadText() {
    if (!scroll_) {
        return;
    }
    const Prefs& prefs = Prefs::shared();
    const double font = prefs.prompterFont;
    scroll_->setScript(prefs.scriptText, Theme::systemFont(font, QFont::DemiBold), QColor::fromRgbF(0.97f, 0.96f, 0.92f),
                       font * 0.25, font * 1.4);
    layoutPanel();
}

double Teleprompter::scrollOffset() const { return scroll_ ? scroll_->offset() : 0; }

void Teleprompter::show(std::optional<Screen> screen) {
    if (!hasScript()) {
        return;
    }
    if (!panel_ && !make()) {
        return;
    }
    const double keptOffset = scrollOffset();
    loadText();

    if (!screen) {
        screen = Screens::main();
    }
    if (!screen) {
        const auto all = Screens::all();
        if (all.empty()) {
            return;
        }
        screen = all.front();
    }
    const Rect vf = screen->visibleFrame;
    const double w = std::min(0.5 * vf.width(), 680.0);
    const double h = panelHeight(Prefs::shared().prompterFont);
    const bool sameScreen = visible && screen->frame.intersects(panel_->frame());
    if (sameScreen) {
        // Same screen: new size, same place (its top left stays), same reading position.
        panel_->resize(static_cast<int>(std::round(w)), static_cast<int>(h));
        panel_->setFrame(Screens::fitted(panel_->frame(), {vf}));
    } else {
        panel_->setFrame(Rect(vf.midX() - w / 2, vf.maxY() - h - 6, w, h));
    }
    panel_->orderFront();
    visible = true;
    // Once shown: a hidden panel lays its children out at its new size only then.
    scroll_->scrollTo(sameScreen ? keptOffset : 0);

    if (!timer_) {
        auto* timer = new QTimer(panel_);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(16);
        QObject::connect(timer, &QTimer::timeout, this, [this] { tick(HostClock::now()); });
        timer_ = timer;
        timer->start();
    }
}

void Teleprompter::hide() {
    playing = false;
    if (timer_) {
        timer_->stop();
        timer_->deleteLater();
        timer_ = nullptr;
    }
    if (panel_) {
        panel_->orderOut();
    }
    visible = false;
}

void Teleprompter::toggle(std::optional<Screen> screen) {
    if (visible) {
        hide();
    } else {
        show(std::move(screen));
    }
}

void Teleprompter::togglePlay() {
    togglePlay(HostClock::now());
}

void Teleprompter::togglePlay(double now) {
    if (playing) {
        pause();
    } else {
        play(now);
    }
}

void Teleprompter::play() {
    play(HostClock::now());
}

void Teleprompter::play(double now) {
    lastTick_ = now;
    playing = true;
}

void Teleprompter::pause() { playing = false; }

void Teleprompter::faster() {
    Prefs& prefs = Prefs::shared();
    prefs.prompterSpeed = std::min(prefs.prompterSpeed + speedStep, maxSpeed);
}

void Teleprompter::slower() {
    Prefs& prefs = Prefs::shared();
    prefs.prompterSpeed = std::max(prefs.prompterSpeed - speedStep, minSpeed);
}

void Teleprompter::biggerText() { setTextSize(std::min(Prefs::shared().prompterFont + fontStep, maxFont)); }

void Teleprompter::smallerText() { setTextSize(std::max(Prefs::shared().prompterFont - fontStep, minFont)); }

void Teleprompter::setTextSize(double size) {
    Prefs::shared().prompterFont = size;
    const double kept = scrollOffset();
    loadText();
    if (panel_) {
        // Qt sizes from the top left, so the top edge, the x position and the width stay.
        panel_->resize(panel_->width(), static_cast<int>(panelHeight(size)));
        scroll_->scrollTo(kept);
    }
}

void Teleprompter::tick(double now) {
    const double dt = std::max(now - lastTick_, 0.0);
    lastTick_ = now;
    if (!playing || !scroll_) {
        return;
    }
    // From where the text is: the wheel may have moved it since the last step.
    if (scroll_->scrollTo(scroll_->offset() + dt * Prefs::shared().prompterSpeed)) {
        playing = false;
    }
}

PrompterScrollView::PrompterScrollView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    setCursor(Qt::ArrowCursor);
}

void PrompterScrollView::setScript(const QString& text, const QFont& font, const QColor& colour, double lineGap,
                                   double inset) {
    if (!layout_.matches(text, font, textWidth(), lineGap)) {
        layout_.reset(text, font, textWidth(), lineGap);
    }
    colour_ = colour;
    inset_ = inset;
    update();
}

bool PrompterScrollView::scrollTo(double y) {
    offset_ = std::max(y, 0.0);
    followWidth();
    // Lines are laid out a view ahead of what is shown, so the end is known before it comes into view.
    layout_.layOutTo(offset_ - inset_ + 2 * height());
    bool atEnd = false;
    if (layout_.complete()) {
        const double maxY = std::max(layout_.height() + 2 * inset_ - height(), 0.0);
        if (offset_ >= maxY) {
            offset_ = maxY;
            atEnd = true;
        }
    }
    update();
    return atEnd;
}

void PrompterScrollView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(colour_);
    const double top = offset_ - inset_;
    followWidth();
    layout_.layOutTo(top + height());
    layout_.draw(painter, sideInset, -top, top, top + height());
}

void PrompterScrollView::resizeEvent(QResizeEvent*) { followWidth(); }

void PrompterScrollView::followWidth() {
    // A hidden widget hears of its new size only when shown again; its width is already there.
    if (textWidth() != layout_.width()) {
        layout_.setWidth(textWidth());
    }
}

void PrompterScrollView::wheelEvent(QWheelEvent* event) {
    const double step = event->pixelDelta().isNull() ? event->angleDelta().y() / 120.0 * 3 * layout_.lineAdvance()
                                                     : event->pixelDelta().y();
    scrollTo(offset_ - step);
    event->accept();
}

void PrompterScrollView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton && onClick) {
        onClick();
    }
}

void PrompterScrollView::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void PrompterScrollView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void PrompterScrollView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

PrompterControls::PrompterControls(Teleprompter& prompter, QWidget* parent)
    : QWidget(parent), prompter_(prompter), play_(new QToolButton(this)) {
    const QFont font = Theme::systemFont(12, QFont::DemiBold);
    setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; padding: 2px; }")
                      .arg(Theme::sand().name()));

    auto iconButton = [this, &font](const QString& symbol, const QString& help, std::function<void()> action) {
        auto* button = new QToolButton(this);
        button->setFont(font);
        button->setIcon(Icons::icon(symbol, Theme::sand(), QSize(14, 14)));
        button->setIconSize(QSize(14, 14));
        button->setToolTip(help);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
        return button;
    };

    play_->setFont(font);
    play_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    play_->setIconSize(QSize(12, 12));
    play_->setToolTip(QStringLiteral("También con un clic sobre el texto o Ctrl+T"));
    play_->setFocusPolicy(Qt::NoFocus);
    play_->setCursor(Qt::PointingHandCursor);
    connect(play_, &QToolButton::clicked, this, [this] { prompter_.togglePlay(); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(play_);
    row->addWidget(divider(this));
    row->addWidget(label(QStringLiteral("Velocidad"), 12, this));
    row->addWidget(iconButton(QStringLiteral("tortoise.fill"), QStringLiteral("Más lento"), [this] { prompter_.slower(); }));
    row->addWidget(iconButton(QStringLiteral("hare.fill"), QStringLiteral("Más rápido"), [this] { prompter_.faster(); }));
    row->addWidget(divider(this));
    row->addWidget(iconButton(QStringLiteral("textformat.size.smaller"), QStringLiteral("Letra más pequeña"),
                              [this] { prompter_.smallerText(); }));
    row->addWidget(iconButton(QStringLiteral("textformat.size.larger"), QStringLiteral("Letra más grande"),
                              [this] { prompter_.biggerText(); }));
    row->addStretch(1);
    auto* note = label(QStringLiteral("No sale en el video"), 10, this);
    note->setFont(Theme::systemFont(10));
    row->addWidget(note);
    row->addWidget(iconButton(QStringLiteral("xmark"), QStringLiteral("Ocultar el guion"), [this] { prompter_.hide(); }));

    prompter_.playing.observe(this, [this](const bool&) { refresh(); });
    refresh();
}

void PrompterControls::refresh() {
    const bool playing = prompter_.playing;
    play_->setText(playing ? QStringLiteral("Pausar") : QStringLiteral("Empezar"));
    play_->setIcon(Icons::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), Theme::sand(),
                               QSize(12, 12)));
}

} // namespace zelvo
