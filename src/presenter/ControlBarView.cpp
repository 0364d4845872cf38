#include "presenter/ControlBarView.h"

#include "classkit/ClassKit.h"
#include "classkit/KitPanel.h"
#include "presenter/BarDevices.h"
#include "presenter/BarSeparator.h"
#include "presenter/ControlBarWidgets.h"
#include "presenter/SceneMenu.h"
#include "presenter/Teleprompter.h"
#include "presenter/ZoomControls.h"
#include "settings/Format.h"
#include "settings/Prefs.h"
#include "settings/RecorderLink.h"
#include "settings/SettingEnums.h"
#include "theme/ActionItem.h"
#include "theme/BarButton.h"
#include "theme/Island.h"
#include "theme/LevelMeter.h"
#include "theme/Theme.h"
#include "whiteboard/DoduzezLauncher.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QElapsedTimer>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

RecorderLink& rec() { return RecorderLink::shared(); }

// The recorder's notice on a gradient capsule; plain text, never interpreted. It comes in from below,
// fading in, and leaves the same way before it hides.
class Toast : public QLabel {
public:
    explicit Toast(QWidget* parent) : QLabel(parent), motion_(new QVariantAnimation(this)) {
        setTextFormat(Qt::PlainText);
        setFont(Theme::systemFont(12, QFont::DemiBold));
        setContentsMargins(12, 6, 12, 6);
        setAlignment(Qt::AlignCenter);
        motion_->setDuration(300);
        connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            progress_ = value.toDouble();
            update();
        });
        connect(motion_, &QVariantAnimation::finished, this, [this] {
            if (!showing_) {
                hide();
            }
        });
    }

    // Whether the toast is on its way in or shown, rather than leaving or gone.
    bool showing() const { return showing_; }

    void enter() {
        showing_ = true;
        show();
        moveTo(1.0, QEasingCurve::OutBack);
    }

    void leave() {
        showing_ = false;
        moveTo(0.0, QEasingCurve::InCubic);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(std::clamp(progress_, 0.0, 1.0));
        painter.translate(0, (1 - progress_) * height());
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.fillPath(capsule, Theme::gradient(QRectF(rect())));
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(contentsRect(), Qt::AlignCenter, text());
    }

private:
    void moveTo(double target, QEasingCurve::Type curve) {
        motion_->stop();
        motion_->setStartValue(progress_);
        motion_->setEndValue(target);
        motion_->setEasingCurve(curve);
        motion_->start();
    }

    QVariantAnimation* motion_;
    double progress_ = 0.0;
    bool showing_ = false;
};

// The running time with its recording dot, which breathes while recording and stands still, amber,
// while paused.
class TimePill : public QWidget {
public:
    explicit TimePill(QWidget* parent) : QWidget(parent) {
        setFont(Theme::systemFont(14, QFont::DemiBold));
        // A slow breath needs few frames: each one wakes the program and sends the bar's pixels to the X server.
        pulse_.setInterval(1000 / breathFramesPerSecond);
        pulse_.setTimerType(Qt::CoarseTimer);
        connect(&pulse_, &QTimer::timeout, this, [this] {
            if (recording_ && !paused_) {
                update(glowRect().toAlignedRect());
            }
        });
        breath_.start();
    }

    void set(const QString& text, bool recording, bool paused) {
        if (text != text_) {
            text_ = text;
            updateGeometry();
            update();
        }
        if (recording != recording_ || paused != paused_) {
            recording_ = recording;
            paused_ = paused;
            update();
        }
    }

    const QString& text() const { return text_; }
    bool paused() const { return paused_; }

    QSize sizeHint() const override {
        const int textWidth = std::max(46, QFontMetrics(font()).horizontalAdvance(text_));
        return {leading + dot + spacing + textWidth, std::max(20, QFontMetrics(font()).height())};
    }

protected:
    void showEvent(QShowEvent*) override { pulse_.start(); }

    // Nobody sees the breath of a hidden bar: no frames for it between recordings.
    void hideEvent(QHideEvent*) override { pulse_.stop(); }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a breath each way: 0.8 s in, 0.8 s out, eased at both ends.
        const double phase = static_cast<double>(breath_.elapsed() % breathMs) / (breathMs / 2.0);
        const double t = (1 - std::cos(M_PI * (phase <= 1 ? phase : 2 - phase))) / 2; // ease-in-out 0…1
        const bool breathing = recording_ && !paused_;
        const QPointF centre = dotCentre();
        if (breathing && t > 0) {
            QRadialGradient glow(centre, dot / 2.0 + 6);
            QColor colour = Theme::rec();
            colour.setAlphaF(static_cast<float>(0.9 * t));
            glow.setColorAt(0.4, colour);
            colour.setAlphaF(0);
            glow.setColorAt(1, colour);
            painter.setPen(Qt::NoPen);
            painter.setBrush(glow);
            painter.drawEllipse(centre, dot / 2.0 + 6, dot / 2.0 + 6);
        }
        painter.setOpacity(breathing ? 1 - 0.45 * t : 1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(paused_ ? Theme::amber() : Theme::rec());
        painter.drawEllipse(centre, dot / 2.0, dot / 2.0);
        painter.setOpacity(1);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRectF(leading + dot + spacing, 0, width() - leading - dot - spacing, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    QPointF dotCentre() const { return {leading + dot / 2.0, height() / 2.0}; }
    // The dot with its glow at the fullest.
    QRectF glowRect() const {
        const double reach = dot / 2.0 + 7;
        return {dotCentre() - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach)};
    }

    static constexpr int leading = 12;
    static constexpr int dot = 9;
    static constexpr int spacing = 9;
    static constexpr int breathMs = 1600;
    static constexpr int breathFramesPerSecond = 25;
    QTimer pulse_;
    QElapsedTimer breath_;
    QString text_;
    bool recording_ = false;
    bool paused_ = false;
};

// The rounded dark island behind the row.
class BarRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QColor fill = Island::bg();
        fill.setAlphaF(0.97f);
        Theme::paintPanel(*this, 12, fill, QColor(255, 255, 255, 18)); // outline: white at 0.07
    }
};

// The zone button remembers the modifiers of the press: Alt-click chooses another zone.
class ZoneButton : public BarButton {
public:
    explicit ZoneButton(QWidget* parent)
        : BarButton(QStringLiteral("crop"), QString(), false, nullptr, parent) {
        setAction([this] {
            if ((modifiers_ & Qt::AltModifier) != 0) {
                rec().chooseRegion();
            } else {
                rec().toggleRegion();
            }
        });
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        modifiers_ = event->modifiers();
        BarButton::mousePressEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        modifiers_ = Qt::NoModifier;
        BarButton::keyPressEvent(event);
    }

private:
    Qt::KeyboardModifiers modifiers_;
};

// "Terminar": the red button that ends and saves the recording.
class EndButton : public QAbstractButton {
public:
    explicit EndButton(QWidget* parent) : QAbstractButton(parent) {
        setText(QStringLiteral("Terminar"));
        setToolTip(QStringLiteral("Terminar y guardar (Ctrl+G)"));
        setFocusPolicy(Qt::NoFocus);
        setFont(Theme::systemFont(13, QFont::DemiBold));
        setFixedSize(sizeHint());
        connect(this, &QAbstractButton::clicked, this, [] { rec().stop(); });
    }

    QSize sizeHint() const override {
        return {14 + glyph + 7 + QFontMetrics(font()).horizontalAdvance(text()) + 14, 36};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(background, Theme::rec());
        QPainterPath stop;
        stop.addRoundedRect(QRectF(14, (height() - glyph) / 2.0, glyph, glyph), 2.5, 2.5);
        painter.fillPath(stop, Qt::white);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(14 + glyph + 7, 0, width() - 28 - glyph - 7, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
    }

private:
    static constexpr int glyph = 10;
};

// Collects the names of the shown items under a layout, in order.
void collect(const QLayout* layout, QStringList& names) {
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* widget = layout->itemAt(i)->widget();
        if (widget == nullptr || widget->isHidden()) {
            continue;
        }
        if (!widget->objectName().isEmpty()) {
            names << widget->objectName();
        } else if (widget->layout() != nullptr) {
            collect(widget->layout(), names);
        }
    }
}

} // namespace

ControlBarView::ControlBarView(QWidget* parent) : QWidget(parent) {
    setFixedHeight(height);
    QPalette dark = palette();
    dark.setColor(QPalette::WindowText, Island::text());
    setPalette(dark);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(8);
    stack->addStretch(1);
    toast_ = new Toast(this);
    toast_->hide();
    stack->addWidget(toast_, 0, Qt::AlignHCenter);

    row_ = new BarRow(this);
    row_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    stack->addWidget(row_, 0, Qt::AlignHCenter);

    auto* items = new QHBoxLayout(row_);
    items->setContentsMargins(5, 5, 5, 5);
    items->setSpacing(6);

    timePill_ = new TimePill(row_);
    timePill_->setObjectName(QStringLiteral("time"));

    meterBox_ = new QWidget(row_);
    meterBox_->setObjectName(QStringLiteral("level"));
    auto* meterLayout = new QHBoxLayout(meterBox_);
    meterLayout->setContentsMargins(0, 0, 6, 0);
    meter_ = new LevelMeter(0, meterBox_);
    meter_->setFixedWidth(34);
    meterLayout->addWidget(meter_, 0, Qt::AlignVCenter);

    auto named = [](QWidget* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    auto separator = [&] { return named(new BarSeparator(row_), "separator"); };

    pause_ = new BarButton(QStringLiteral("pause.fill"), QString(), false, [] { rec().togglePause(); }, row_);
    named(pause_, "pause");
    auto* marker = new BarButton(QStringLiteral("bookmark.fill"), QStringLiteral("Marcador (Ctrl+M)"), false,
                                 [] { rec().addMarker(); }, row_);
    named(marker, "marker");
    auto* draw = new BarButton(QStringLiteral("pencil.tip.crop.circle"), QStringLiteral("Dibujar sobre la pantalla (Ctrl+D)"),
                               false, [] { rec().toggleDrawing(); }, row_);
    named(draw, "draw");
    zoom_ = new ZoomControls(row_);
    zone_ = new ZoneButton(row_);
    named(zone_, "zone");
    zone_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(zone_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = makeZoneMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(zone_->mapToGlobal(at));
    });
    screenTools_[0] = draw;
    screenTools_[1] = zoom_;
    screenTools_[2] = zone_;

    scene_ = new SceneMenu(row_);
    named(scene_, "scene");
    camera_ = new BarButton(QStringLiteral("person.crop.circle"), QStringLiteral("Mostrar u ocultar la cámara"), false,
                            [] {
                                if (BarDevices::shared().toggleCamera) {
                                    BarDevices::shared().toggleCamera();
                                }
                            },
                            row_);
    named(camera_, "camera");
    second_ = new BarButton(QStringLiteral("video.badge.plus"), QStringLiteral("Mostrar u ocultar la segunda cámara"), false,
                            [] {
                                if (BarDevices::shared().toggleSecondCamera) {
                                    BarDevices::shared().toggleSecondCamera();
                                }
                            },
                            row_);
    named(second_, "secondCamera");

    auto* restart = new BarButton(QStringLiteral("arrow.counterclockwise"), QStringLiteral("Empezar de nuevo"), false,
                                  [] { rec().restart(); }, row_);
    named(restart, "restart");
    auto* discard = new BarButton(QStringLiteral("trash"), QStringLiteral("Descartar"), false, [] { rec().cancel(); }, row_);
    named(discard, "discard");
    board_ = new BarButton(QStringLiteral("pencil.and.scribble"),
                           QStringLiteral("Doduzez: mostrar u ocultar al instante (Ctrl+B)"), false, [] { rec().toggleBoard(); },
                           row_);
    named(board_, "whiteboard");
    phone_ = new PhoneBarButton(row_);
    named(phone_, "phone");
    script_ = new PrompterBarButton(row_);
    named(script_, "script");
    material_ = new BarButton(QStringLiteral("books.vertical.fill"), QStringLiteral("Material de la clase (Ctrl+K)"), false,
                              [] { rec().toggleKit(); }, row_);
    named(material_, "material");
    end_ = new EndButton(row_);
    named(end_, "end");

    for (QWidget* item : std::initializer_list<QWidget*>{
             timePill_, meterBox_, pause_, marker, separator(), draw, zoom_, zone_, scene_, camera_, second_, separator(),
             restart, discard, board_, phone_, script_, material_, end_}) {
        items->addWidget(item, 0, Qt::AlignVCenter);
    }

    follow(Prefs::shared());
    follow(BarDevices::shared());
    follow(ClassKit::shared());
    follow(KitPanel::shared());
    follow(Teleprompter::shared());
    watchRecorder();
    refresh();
}

void ControlBarView::follow(ObservableObject& object) {
    connect(&object, &ObservableObject::objectWillChange, this, &ControlBarView::scheduleRefresh);
}

void ControlBarView::watchRecorder() {
    ObservableObject* current = &rec().observable();
    if (current == recorder_) {
        return;
    }
    disconnect(recorderConnection_);
    recorder_ = current;
    recorderConnection_ = connect(current, &ObservableObject::objectWillChange, this, &ControlBarView::scheduleRefresh);
    scheduleRefresh();
}

// Announcements come before the values change: read them once the change is done.
void ControlBarView::scheduleRefresh() {
    if (refreshPending_) {
        return;
    }
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        if (refreshPending_) {
            refresh();
        }
    }, Qt::QueuedConnection);
}

void ControlBarView::refresh() {
    refreshPending_ = false;
    RecorderLink& link = rec();
    const RecorderLink::State state = link.currentState();
    const bool paused = state == RecorderLink::State::paused;
    BarDevices& devices = BarDevices::shared();

    const std::optional<QString> flash = link.currentFlash();
    if (flash) {
        toast_->setText(*flash);
    }
    auto* toast = static_cast<Toast*>(toast_);
    if (flash.has_value() != toast->showing()) {
        if (flash) {
            toast->enter();
        } else {
            toast->leave();
        }
    }

    static_cast<TimePill*>(timePill_)->set(Format::duration(link.elapsedSeconds()), state == RecorderLink::State::recording,
                                           paused);
    meter_->setLevel(devices.microphoneLevel);

    pause_->setSymbol(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"));
    pause_->setHelp(paused ? QStringLiteral("Reanudar (Ctrl+P)") : QStringLiteral("Pausar (Ctrl+P)"));

    const RecordMode mode = Prefs::shared().mode;
    const bool screen = usesScreen(mode);
    for (QWidget* tool : screenTools_) {
        tool->setVisible(screen);
    }
    zoom_->refresh();
    const bool regionOn = link.isRegionOn();
    zone_->setSymbol(regionOn ? QStringLiteral("crop.rotate") : QStringLiteral("crop"));
    zone_->setHelp(regionOn ? QStringLiteral("Volver a toda la pantalla (Ctrl+R)")
                            : QStringLiteral("Grabar solo una zona (Ctrl+R) · Alt+clic o clic derecho: elegir otra zona"));
    zone_->setOn(regionOn);

    const bool cameras = mode == RecordMode::screenCam && devices.cameraHasVideo;
    scene_->setVisible(cameras);
    scene_->refresh();
    camera_->setVisible(cameras);
    second_->setVisible(cameras && (devices.secondVisible || devices.secondUserHidden));
    second_->setOn(devices.secondVisible);

    board_->setVisible(DoduzezLauncher::shared().isAvailable());
    phone_->refresh();
    script_->refresh();
    material_->setVisible(!ClassKit::shared().items->empty());
    material_->setOn(KitPanel::shared().visible);
}

QStringList ControlBarView::shownItems() const {
    QStringList names;
    collect(row_->layout(), names);
    return names;
}

BarButton* ControlBarView::button(const QString& name) const { return findChild<BarButton*>(name); }

QAbstractButton* ControlBarView::endButton() const { return end_; }

QString ControlBarView::timeText() const { return static_cast<TimePill*>(timePill_)->text(); }

bool ControlBarView::dotPaused() const { return static_cast<TimePill*>(timePill_)->paused(); }

void ControlBarView::paintEvent(QPaintEvent*) {
    // The row's shadow, painted from a picture blurred once per row size: the row's own repaints (the
    // clock, the level meter) then never blur again.
    if (!row_->isHidden()) {
        QPainter painter(this);
        rowShadow_.paint(painter, row_->pos(), row_->size());
    }
}

QWidget* ControlBarView::toast() const { return toast_; }

std::optional<QString> ControlBarView::toastText() const {
    if (!static_cast<Toast*>(toast_)->showing()) {
        return std::nullopt;
    }
    return toast_->text();
}

QMenu* ControlBarView::makeZoneMenu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    menu->addAction(new ActionItem(QStringLiteral("Elegir otra zona…"), [] { rec().chooseRegion(); }, menu));
    menu->addAction(new ActionItem(rec().isRegionOn() ? QStringLiteral("Volver a toda la pantalla")
                                                      : QStringLiteral("Usar la zona"),
                                   [] { rec().toggleRegion(); }, menu));
    return menu;
}

} // namespace zelvo
