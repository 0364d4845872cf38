#include "presenter/Countdown.h"

#include "platform/core/MainQueue.h"
#include "platform/desktop/FloatingPanel.h"
#include "theme/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <QTimer>
#include <QVariantAnimation>

#include <memory>

namespace zelvo {

namespace {

// What the finishing action and the timer of one run share.
struct Run {
    bool finished = false;
    std::unique_ptr<Countdown::Model> model;
    QPointer<QTimer> timer;
    QPointer<FloatingPanel> panel;
    std::function<void()> done;
};

void finish(const std::shared_ptr<Run>& run) {
    if (run->finished) {
        return;
    }
    run->finished = true;
    if (run->timer) {
        run->timer->stop();
        run->timer->deleteLater();
    }
    if (run->panel) {
        run->panel->orderOut();
        run->panel->deleteLater();
    }
    auto done = std::move(run->done);
    if (done) {
        done();
    }
}

} // namespace

void Countdown::run(const Screen& screen, std::function<void()> done) {
    auto run = std::make_shared<Run>();
    run->model = std::make_unique<Model>();
    run->done = std::move(done);

    auto* panel = new FloatingPanel(FloatingPanel::screenSaverLevel);
    panel->setObjectName(QStringLiteral("countdown"));
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setUnmanaged(true);
    auto* view = new CountdownView(*run->model, panel);
    panel->setFrame(screen.frame);
    view->setGeometry(panel->rect());
    // The model outlives the panel's widgets: both go when the run is over.
    QObject::connect(panel, &QObject::destroyed, [run] { run->model.reset(); });
    run->panel = panel;
    panel->orderFront();

    const std::weak_ptr<Run> weak = run;
    run->model->skip = [weak] {
        if (auto held = weak.lock()) {
            finish(held);
        }
    };

    auto* timer = new QTimer();
    timer->setInterval(1000);
    run->timer = timer;
    // The timer holds the run until the run is over.
    QObject::connect(timer, &QTimer::timeout, timer, [run] {
        MainQueue::async([run] {
            if (run->finished) {
                return;
            }
            if (run->model->n > 1) {
                run->model->n = run->model->n - 1;
            } else {
                finish(run);
            }
        });
    });
    timer->start();
}

CountdownView::CountdownView(Countdown::Model& model, QWidget* parent)
    : QWidget(parent), model_(model), shown_(model.n), change_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    change_->setDuration(450);
    change_->setEasingCurve(QEasingCurve::OutCubic);
    change_->setStartValue(0.0);
    change_->setEndValue(1.0);
    connect(change_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toDouble();
        update();
    });
    connect(change_, &QVariantAnimation::finished, this, [this] {
        leaving_ = 0;
        update();
    });
    model_.n.observe(this, [this](const int& n) {
        if (n == shown_) {
            return;
        }
        leaving_ = shown_;
        shown_ = n;
        progress_ = 0;
        change_->stop();
        change_->start();
    });
}

void CountdownView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, qRound(0.42 * 255)));

    const QFont numberFont = Theme::systemFont(170, QFont::Bold);
    const QFont captionFont = Theme::systemFont(14);
    const double disc = 320;
    const double spacing = 18;
    const double captionHeight = QFontMetricsF(captionFont).height();
    const double stackTop = (height() - (disc + spacing + captionHeight)) / 2;
    const QPointF centre(width() / 2.0, stackTop + disc / 2);

    QRadialGradient glow(centre, 170);
    QColor brand = Theme::brand();
    brand.setAlphaF(0.6f);
    QColor sky = Theme::sky();
    sky.setAlphaF(0.15f);
    // The colours spread evenly from radius 10 to 170; the disc's edge lies inside the last stretch.
    glow.setColorAt(0, brand);
    glow.setColorAt(10.0 / 170, brand);
    glow.setColorAt(90.0 / 170, sky);
    glow.setColorAt(1, Qt::transparent);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, disc / 2, disc / 2);

    p.setFont(numberFont);
    p.setPen(Qt::white);
    const QRectF numberBox(centre.x() - disc / 2, centre.y() - disc / 2, disc, disc);
    auto drawNumber = [&](int n, double scale, double opacity) {
        p.save();
        p.setOpacity(opacity);
        p.translate(centre);
        p.scale(scale, scale);
        p.translate(-centre);
        p.drawText(numberBox, Qt::AlignCenter, QString::number(n));
        p.restore();
    };
    if (leaving_ != 0) {
        drawNumber(leaving_, 1, 1 - progress_);
    }
    drawNumber(shown_, 1.5 - 0.5 * progress_, progress_);

    p.setFont(captionFont);
    p.setPen(QColor(255, 255, 255, qRound(0.75 * 255)));
    p.drawText(QRectF(0, stackTop + disc + spacing, width(), captionHeight), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("Clic para empezar ya"));
}

void CountdownView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (model_.skip) {
        // A copy: the action may end the run that owns the model.
        auto skip = model_.skip;
        skip();
    }
}

} // namespace zelvo
