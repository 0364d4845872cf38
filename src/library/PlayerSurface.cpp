#include "library/PlayerSurface.h"

#include "platform/core/FilePool.h"
#include "platform/core/Heap.h"
#include "platform/media/MediaInfo.h"
#include "theme/Theme.h"

#include <QMediaPlayer>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

// Stills are decoded at most this large; the video area is smaller on any screen.
constexpr QSize kStillBox(1920, 1920);
// How long the player may go without a picture before a still stands in.
constexpr int kPictureLostMs = 250;
// How many 20 ms turns the video's first showing may take before the page plays all the same.
constexpr int kVideoWaitTicks = 100;

} // namespace

// A decoded frame of the recording, fitted on black, or the message shown instead of a picture.
class VideoStill : public QWidget {
public:
    explicit VideoStill(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

    void setImage(QImage image) {
        image_ = std::move(image);
        update();
    }
    void setMessage(QString message) {
        message_ = std::move(message);
        update();
    }
    const QString& message() const { return message_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (!message_.isEmpty()) {
            painter.setPen(QColor::fromRgbF(1, 1, 1, 0.75f));
            painter.setFont(Theme::systemFont(15, QFont::Medium));
            painter.drawText(rect().adjusted(24, 0, -24, 0), Qt::AlignCenter | Qt::TextWordWrap, message_);
            return;
        }
        if (image_.isNull()) {
            return;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
        QRect target(QPoint(), fitted);
        target.moveCenter(rect().center());
        painter.drawImage(target, image_);
    }

private:
    QImage image_;
    QString message_;
};

PlayerSurface::PlayerSurface(QMediaPlayer& player, std::filesystem::path url, std::function<qint64()> position,
                             QWidget* parent)
    : QWidget(parent), player_(player), url_(std::move(url)), position_(std::move(position)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumSize(320, 180);

    video_ = new QVideoWidget(this);
    video_->setAspectRatioMode(Qt::KeepAspectRatio);
    player_.setVideoOutput(video_);
    still_ = new VideoStill(this);

    videoWait_ = new QTimer(this);
    videoWait_->setInterval(20);
    connect(videoWait_, &QTimer::timeout, this, [this] {
        if (video_->videoSink()->rhi() == nullptr && ++videoWaitTicks_ < kVideoWaitTicks) {
            return;
        }
        videoWait_->stop();
        video_->setGeometry(still_->geometry());
        showStill(awaitingFrame_);
        if (const auto ready = std::exchange(videoReady_, nullptr)) {
            ready();
        }
    });
    pictureLost_ = new QTimer(this);
    pictureLost_->setSingleShot(true);
    pictureLost_->setInterval(kPictureLostMs);
    connect(pictureLost_, &QTimer::timeout, this, [this] {
        if (player_.source().isEmpty()) {
            return;
        }
        awaitingFrame_ = true;
        showStill(true);
        requestStill(position_() / 1000.0);
    });
    // Queued: the widget shows itself again after it reports leaving full screen.
    connect(video_, &QVideoWidget::fullScreenChanged, this, [this](bool fullScreen) {
        if (!fullScreen) {
            showStill(awaitingFrame_);
        }
    }, Qt::QueuedConnection);
    connect(video_->videoSink(), &QVideoSink::videoFrameChanged, this,
            [this](const QVideoFrame& frame) { frameArrived(frame.isValid()); });
    connect(&player_, &QMediaPlayer::sourceChanged, this, &PlayerSurface::sourceChanged);
    // The player shows no frame of a paused source it has just loaded, so a still of the file stands in.
    showStill(true);
}

PlayerSurface::~PlayerSurface() {
    videoWait_->stop();
    // The player stops its video sink as it goes, and the sink then reports an empty frame: it must not
    // reach this surface, whose own part is gone by the time its children are deleted.
    disconnect(video_->videoSink(), nullptr, this, nullptr);
    disconnect(&player_, nullptr, this, nullptr);
}

int PlayerSurface::heightForWidth(int width) const {
    return static_cast<int>(std::lround(width * 9.0 / 16.0));
}

QRect PlayerSurface::pictureRect() const {
    return still_->isVisible() || video_->isVisible() ? still_->geometry() : QRect();
}

QString PlayerSurface::message() const {
    return still_->message();
}

QString PlayerSurface::unplayableText() {
    return QStringLiteral("No se puede reproducir este video: el archivo está vacío, incompleto o no es un video.");
}

void PlayerSurface::showUnplayable() {
    awaitingFrame_ = true;
    still_->setMessage(unplayableText());
    showStill(true);
}

void PlayerSurface::clearMessage() {
    still_->setMessage(QString());
}

void PlayerSurface::seekedWhilePaused(double seconds) {
    if (awaitingFrame_ && !player_.source().isEmpty()) {
        requestStill(seconds);
    }
}

void PlayerSurface::forgetStill() {
    still_->setImage(QImage());
}

bool PlayerSurface::showFirstTime(std::function<void()> ready) {
    if (videoWait_->isActive()) {
        videoReady_ = std::move(ready);
        return true;
    }
    if (videoPrepared_ || video_->videoSink()->rhi() != nullptr || video_->isVisible() || !isVisible()) {
        return false;
    }
    videoPrepared_ = true;
    videoReady_ = std::move(ready);
    videoWaitTicks_ = 0;
    video_->setGeometry(QRect(still_->geometry().topLeft(), QSize(1, 1)));
    video_->show();
    videoWait_->start();
    return true;
}

bool PlayerSurface::showingFirstTime() const {
    return videoWait_->isActive();
}

void PlayerSurface::resizeEvent(QResizeEvent*) {
    // The video keeps 16:9 when the layout gives more height than that.
    const QRect area = rect();
    const int height = std::min(area.height(), heightForWidth(area.width()));
    const int width = std::min(area.width(), static_cast<int>(std::lround(height * 16.0 / 9.0)));
    frame_ = QRect(area.x() + (area.width() - width) / 2, area.y(), width, height);
    video_->setGeometry(frame_.adjusted(6, 6, -6, -6));
    still_->setGeometry(video_->geometry());
    frameChanged();
}

void PlayerSurface::moveEvent(QMoveEvent*) {
    frameChanged();
}

void PlayerSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(frame_).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.fillPath(shape, Qt::black);
    painter.strokePath(shape, QPen(Theme::border(), 1));
}

void PlayerSurface::frameChanged() {
    if (changed_) {
        changed_();
    }
}

void PlayerSurface::sourceChanged(const QUrl& source) {
    pictureLost_->stop();
    ++stillGeneration_;
    awaitingFrame_ = true;
    showStill(true);
    if (!source.isEmpty()) {
        requestStill(position_() / 1000.0);
    }
}

void PlayerSurface::frameArrived(bool valid) {
    if (valid && awaitingFrame_) {
        awaitingFrame_ = false;
        stillAt_.reset();
        showStill(false);
        Heap::releaseFreedSoon();
    } else if (valid) {
        pictureLost_->stop();
    } else if (!awaitingFrame_) {
        // Starting or seeking drops the picture for a moment; a seek after the end drops it for good.
        pictureLost_->start();
    }
}

void PlayerSurface::showStill(bool still) {
    // A full-screen video stays up; the still comes back when the video returns to the page.
    still_->setVisible(still);
    video_->setVisible(!still || video_->isFullScreen() || videoWait_->isActive());
}

void PlayerSurface::requestStill(double seconds) {
    const std::pair key{stillGeneration_, seconds};
    if (stillLoading_) {
        pendingStill_ = key == stillAt_ ? std::nullopt : std::optional(seconds);
        return;
    }
    if (key == stillAt_) {
        return;
    }
    stillAt_ = key;
    stillLoading_ = true;
    const int generation = stillGeneration_;
    // On the file pool, given up after 20 s: a mount that does not answer leaves the page without a still.
    FilePool::runFor(
        this, std::chrono::seconds(20),
        [url = url_, seconds] {
            try {
                return MediaInfo::posterFrame(url, seconds, kStillBox);
            } catch (const std::exception&) {
                return QImage();
            }
        },
        [this, generation](const std::optional<QImage>& read) {
            const QImage image = read.value_or(QImage());
            stillLoading_ = false;
            if (generation == stillGeneration_ && awaitingFrame_ && !image.isNull()) {
                still_->setImage(image);
            }
            // Only the newest of the seeks made meanwhile is worth a picture.
            if (const auto next = std::exchange(pendingStill_, std::nullopt); next && awaitingFrame_) {
                requestStill(*next);
            }
            Heap::releaseFreedSoon();
        });
}

} // namespace zelvo
