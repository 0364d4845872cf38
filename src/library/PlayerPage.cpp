#include "library/PlayerPage.h"

#include "library/ClassFolderSection.h"
#include "library/DriveLinkSection.h"
#include "library/Library.h"
#include "library/TrimBar.h"
#include "platform/core/Heap.h"
#include "platform/core/FilePool.h"
#include "platform/desktop/Alerts.h"
#include "platform/desktop/Workspace.h"
#include "platform/devices/GstCameraMonitor.h"
#include "platform/media/MediaInfo.h"
#include "settings/Format.h"
#include "theme/ActionItem.h"
#include "theme/Icons.h"
#include "theme/StyledButton.h"
#include "theme/Theme.h"
#include "theme/ThemedMenu.h"
#include "theme/TrackSlider.h"

#include <QAudioOutput>
#include <QCoroTask>
#include <QGridLayout>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMediaPlayer>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSlider>
#include <QStandardPaths>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace zelvo {

namespace {

constexpr int kIconSize = 14;
constexpr int kSidePanelWidth = 310;
constexpr int kSidePanelPadding = 22;
constexpr int kMarkerColumnMinWidth = 92;
constexpr int kGridSpacing = 8;
constexpr int kScrollBarGap = 6;
constexpr double kShortestTrimmable = 2.0;
// The video's shadow: how far down it falls and how far it spreads around the frame.
constexpr int kShadowDrop = 16;
constexpr int kShadowSpread = 30;
constexpr double kWholeVideoSlack = 0.05;
// Stills are decoded at most this large; the video area is smaller on any screen.
constexpr QSize kStillBox(1920, 1920);
// How long the player may go without a picture before a still stands in.
constexpr int kPictureLostMs = 250;
// How many 20 ms turns the video's first showing may take before the page plays all the same.
constexpr int kVideoWaitTicks = 100;

QColor ghostTint() {
    QColor tint = Qt::white;
    tint.setAlphaF(0.9);
    return tint;
}

using Theme::plainLabel;

QLabel* sectionHeading(const QString& text, QWidget* parent) {
    auto* heading = plainLabel(text, 11, Theme::muted(), parent);
    QFont font = Theme::systemFont(11, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    heading->setFont(font);
    return heading;
}

StyledButton* ghostButton(const QString& title, const QString& symbol, QWidget* parent, bool danger = false) {
    auto* button = new StyledButton(title, GhostButtonStyle{danger}, parent);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setIcon(Icons::icon(symbol, danger ? Theme::rec() : ghostTint(), QSize(kIconSize, kIconSize)));
    return button;
}

StyledButton* fullWidth(StyledButton* button) {
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

qint64 milliseconds(double seconds) {
    return static_cast<qint64>(std::llround(std::max(seconds, 0.0) * 1000.0));
}

// A rounded panel: fill and outline drawn behind its children.
class RoundedPanel : public QWidget {
public:
    RoundedPanel(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override { Theme::paintPanel(*this, radius_); }

private:
    double radius_;
};

// A decoded frame of the recording, fitted on black: what the page shows while the player has no
// picture of its own.
class VideoStill : public QWidget {
public:
    explicit VideoStill(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

    void setImage(QImage image) {
        image_ = std::move(image);
        update();
    }
    // Shown instead of a picture when the file cannot be played.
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

// The video at 16:9 inside the width it is given, on black, rounded, outlined and with a soft shadow.
// The still takes the video's place while the player has no picture to show.
class VideoFrame : public QWidget {
public:
    VideoFrame(QWidget* video, QWidget* still, QWidget* parent) : QWidget(parent), video_(video), still_(still) {
        video_->setParent(this);
        still_->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setMinimumSize(320, 180);
    }

    // Where the video's rounded frame lies, in this widget.
    QRect frameRect() const { return frame_; }
    // Called when the frame has moved or changed size (the page paints its shadow).
    void setOnFrameChanged(std::function<void()> changed) { changed_ = std::move(changed); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return static_cast<int>(std::lround(width * 9.0 / 16.0)); }
    QSize sizeHint() const override { return {640, 360}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        // The video keeps 16:9 when the layout gives more height than that.
        QRect area = rect();
        const int height = std::min(area.height(), heightForWidth(area.width()));
        const int width = std::min(area.width(), static_cast<int>(std::lround(height * 16.0 / 9.0)));
        frame_ = QRect(area.x() + (area.width() - width) / 2, area.y(), width, height);
        video_->setGeometry(frame_.adjusted(6, 6, -6, -6));
        still_->setGeometry(video_->geometry());
        frameChanged();
    }

    void moveEvent(QMoveEvent*) override { frameChanged(); }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(frame_).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        painter.fillPath(shape, Qt::black);
        painter.strokePath(shape, QPen(Theme::border(), 1));
    }

private:
    void frameChanged() {
        if (changed_) {
            changed_();
        }
    }

    QWidget* video_;
    QWidget* still_;
    QRect frame_;
    std::function<void()> changed_;
};

// The title: plain text that grows from one to three lines; Return commits it.
class TitleField : public QPlainTextEdit {
public:
    TitleField(std::function<void()> submit, QWidget* parent) : QPlainTextEdit(parent), submit_(std::move(submit)) {
        setPlaceholderText(QStringLiteral("Título"));
        setFrameShape(QFrame::NoFrame);
        setFont(Theme::systemFont(21, QFont::DemiBold));
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setTabChangesFocus(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, Qt::white);
        setPalette(palette);
        document()->setDocumentMargin(0);
        connect(this, &QPlainTextEdit::textChanged, this, [this] { fitLines(); });
        fitLines();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            submit_();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        fitLines();
    }

    // A name is one line: pasted line breaks become blanks.
    void insertFromMimeData(const QMimeData* source) override {
        QString text = source->text();
        text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QChar::ParagraphSeparator, QLatin1Char(' '));
        insertPlainText(text);
    }

private:
    void fitLines() {
        int lines = 0;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            lines += std::max(1, block.layout() != nullptr ? block.layout()->lineCount() : 1);
        }
        lines = std::clamp(lines, 1, 3);
        const int height = fontMetrics().lineSpacing() * lines + 4;
        if (height != this->height()) {
            setFixedHeight(height);
        }
    }

    std::function<void()> submit_;
};

QCoro::Task<MaybeError> trimCatching(Library& library, Recording recording, double start, double end) {
    try {
        co_await library.trim(std::move(recording), start, end);
    } catch (const Error& error) {
        co_return error;
    } catch (const std::exception& error) {
        co_return Error(Library::errorDomain, 0, error.what());
    }
    co_return std::nullopt;
}

// Qt Multimedia's first player starts a device monitor of its own, which takes the cameras' coming and
// going from the camera monitor, and drops one reference too many to the PipeWire stream that reads our
// camera when it goes: the camera monitor takes that news back.
void afterFirstPlayer() {
    static std::once_flag once;
    std::call_once(once, [] { GstCameraMonitor::takeBackDeviceNews(); });
}

} // namespace

QMediaPlayer* PlayerPage::loadMediaFramework(QObject* keeper) { return new QMediaPlayer(keeper); }

void PlayerPage::connectSound(QMediaPlayer* player) {
    if (player != nullptr && player->audioOutput() == nullptr) {
        player->setAudioOutput(new QAudioOutput(player));
    }
    afterFirstPlayer();
}

PlayerPage::PlayerPage(Recording recording, std::function<void()> onBack, QWidget* parent)
    : PlayerPage(std::move(recording), std::move(onBack), Library::shared(), parent) {}

PlayerPage::PlayerPage(Recording recording, std::function<void()> onBack, Library& library, QWidget* parent)
    : QWidget(parent), library_(library), onBack_(std::move(onBack)), recording_(std::move(recording)),
      presentError_([](const Error& error) {
          Alerts::run(QString::fromStdString(error.localizedDescription()), QString(), {Alerts::okTitle});
      }) {
    player_ = new QMediaPlayer(this);
    audio_ = new QAudioOutput(this);
    player_->setAudioOutput(audio_);
    afterFirstPlayer();

    timeObserver_ = new QTimer(this);
    timeObserver_->setInterval(100);
    connect(timeObserver_, &QTimer::timeout, this, [this] { observeTime(playerPosition() / 1000.0); });

    videoWait_ = new QTimer(this);
    videoWait_->setInterval(20);
    connect(videoWait_, &QTimer::timeout, this, [this] {
        if (video_->videoSink()->rhi() == nullptr && ++videoWaitTicks_ < kVideoWaitTicks) {
            return;
        }
        videoWait_->stop();
        video_->setGeometry(still_->geometry());
        showStill(awaitingFrame_);
        if (std::exchange(playWhenVideoReady_, false)) {
            playAtRate();
        }
    });
    build();
    // Loaded once its video output is there: the video sink then starts as the file loads, not later on,
    // when it would need an answer from a busy GUI thread.
    player_->setSource(QUrl::fromLocalFile(QString::fromStdString(recording_.url.string())));
    library_.items.observe(this, [this](const auto&) {
        // A file still being written when the page opened (the recording just made) can be taken for
        // unreadable; once the library reads it, the page plays it.
        if (const auto row = libraryRow(recording_.url); row && recording_.unreadable && !row->unreadable) {
            recording_ = *row;
            static_cast<VideoStill*>(still_)->setMessage(QString());
            reloadSource();
            refreshRecording(); // the Drive section with it
        } else {
            refreshDriveSection();
        }
    });
    pictureLost_ = new QTimer(this);
    pictureLost_->setSingleShot(true);
    pictureLost_->setInterval(kPictureLostMs);
    connect(pictureLost_, &QTimer::timeout, this, [this] {
        if (player_->source().isEmpty()) {
            return;
        }
        awaitingFrame_ = true;
        showStill(true);
        requestStill(playerPosition() / 1000.0);
    });
    // Queued: the widget shows itself again after it reports leaving full screen.
    connect(video_, &QVideoWidget::fullScreenChanged, this, [this](bool fullScreen) {
        if (!fullScreen) {
            showStill(awaitingFrame_);
        }
    }, Qt::QueuedConnection);
    connect(video_->videoSink(), &QVideoSink::videoFrameChanged, this,
            [this](const QVideoFrame& frame) { videoFrameArrived(frame.isValid()); });
    connect(player_, &QMediaPlayer::sourceChanged, this, [this](const QUrl& source) {
        soundStarted_ = false;
        pictureLost_->stop();
        ++stillGeneration_;
        awaitingFrame_ = true;
        showStill(true);
        if (!source.isEmpty()) {
            requestStill(playerPosition() / 1000.0);
        } else if (!resume_) {
            static_cast<VideoStill*>(still_)->setImage(QImage());
        }
    });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        // Opening the file, like decoding the still and the first picture, frees tens of MB of blocks under
        // the mapping limit, which stay resident.
        if (status == QMediaPlayer::LoadedMedia) {
            Heap::releaseFreedSoon();
        }
        if (status == QMediaPlayer::EndOfMedia) {
            soundStarted_ = false;
        } else if (resume_ && (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)) {
            const Resume resume = *std::exchange(resume_, std::nullopt);
            if (resume.at != player_->position()) {
                player_->setPosition(resume.at);
            }
            if (resume.play) {
                player_->setPlaybackRate(rate_);
                player_->play();
            }
            refreshControls();
        }
    });
    connect(player_, &QMediaPlayer::positionChanged, this, [this] { refreshControls(); });
    connect(player_, &QMediaPlayer::durationChanged, this, [this] { refreshControls(); });
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        soundStarted_ = soundStarted_ || state == QMediaPlayer::PlayingState;
        refreshControls();
    });
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
        if (error != QMediaPlayer::NoError) {
            resume_.reset();
            showUnplayable();
        }
    });
    // The player shows no frame of a paused source it has just loaded, so a still of the file stands in.
    showStill(true);
    if (recording_.unreadable) {
        showUnplayable();
    } else {
        requestStill(0);
    }
}

void PlayerPage::showUnplayable() {
    awaitingFrame_ = true;
    static_cast<VideoStill*>(still_)->setMessage(unplayableText());
    showStill(true);
}

QString PlayerPage::unplayableText() {
    return QStringLiteral("No se puede reproducir este video: el archivo está vacío, incompleto o no es un video.");
}

QString PlayerPage::stillMessage() const {
    return static_cast<VideoStill*>(still_)->message();
}

PlayerPage::~PlayerPage() {
    timeObserver_->stop();
    videoWait_->stop();
    // The player stops its video sink as it goes, and the sink then reports an empty frame: it must not
    // reach this page, whose own part is gone by the time its children are deleted.
    disconnect(video_->videoSink(), nullptr, this, nullptr);
    disconnect(player_, nullptr, this, nullptr);
    player_->stop();
    delete player_;
}

const std::vector<float>& PlayerPage::speeds() {
    static const std::vector<float> table = {1.0f, 1.25f, 1.5f, 2.0f};
    return table;
}

QString PlayerPage::speedLabel(float speed) {
    if (speed == 1.0f) {
        return QStringLiteral("1×");
    }
    const QString number = QString::asprintf(speed == 1.25f ? "%.2f" : "%.1f", double(speed));
    return number + QStringLiteral("×");
}

QString PlayerPage::markerLabel(const Recording& recording, int index) {
    const double time = recording.markers.at(static_cast<size_t>(index));
    const QString title = index < recording.markerTitles.size() ? recording.markerTitles.at(index)
                                                                : QString::number(index + 1);
    return QStringLiteral("◆ ") + Format::duration(time) + QStringLiteral(" · ") + title;
}

PlayerPage::MarkerGrid PlayerPage::markerGrid(const std::vector<int>& chipWidths, int available) {
    MarkerGrid grid;
    grid.columns = std::max(1, (available + kGridSpacing) / (kMarkerColumnMinWidth + kGridSpacing));
    grid.columnWidth = (available - (grid.columns - 1) * kGridSpacing) / grid.columns;
    int row = 0;
    int column = 0;
    for (const int width : chipWidths) {
        // A wide chip spans the columns it needs; when they do not fit in the row, it starts the next.
        const int span = std::clamp((width + kGridSpacing + grid.columnWidth + kGridSpacing - 1) /
                                        (grid.columnWidth + kGridSpacing),
                                    1, grid.columns);
        if (column + span > grid.columns) {
            ++row;
            column = 0;
        }
        grid.cells.push_back({row, column, span});
        column += span;
        if (column >= grid.columns) {
            ++row;
            column = 0;
        }
    }
    return grid;
}

QString PlayerPage::metaLine(const Recording& recording) {
    const QString date =
        QLocale(QStringLiteral("es")).toString(recording.created.toLocalTime(), QStringLiteral("d 'de' MMMM 'de' yyyy, H:mm"));
    return Format::duration(recording.duration) + QStringLiteral(" · ") + Format::bytes(recording.size) +
           QStringLiteral(" · ") + date;
}

QString PlayerPage::title() const {
    return titleField_->toPlainText();
}

void PlayerPage::setTitle(const QString& title) {
    titleField_->setPlainText(title);
}

void PlayerPage::build() {
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(36, 46, 36 - sideScrollRoom(), 30);
    root->setSpacing(24);
    root->addWidget(buildVideoColumn(), 1, Qt::AlignTop);
    root->addWidget(buildSidePanel());
    refreshRecording();
    refreshSpeedChips();
    refreshControls();
}

QWidget* PlayerPage::buildVideoColumn() {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto* back = ghostButton(QStringLiteral("Biblioteca"), QStringLiteral("chevron.left"), column);
    connect(back, &QPushButton::clicked, this, &PlayerPage::goBack);
    layout->addWidget(back, 0, Qt::AlignLeft);

    video_ = new QVideoWidget;
    video_->setAspectRatioMode(Qt::KeepAspectRatio);
    player_->setVideoOutput(video_);
    still_ = new VideoStill(column);
    auto* frame = new VideoFrame(video_, still_, column);
    videoFrame_ = frame;
    // The shadow reaches past the frame: where it lay before must be painted again, or a hard-edged
    // remnant stays behind a frame that shrank (entering trim mode) or moved.
    frame->setOnFrameChanged([this] {
        const QRect now = shadowRect();
        update(shadowRect_.united(now));
        shadowRect_ = now;
    });
    layout->addWidget(frame);
    layout->addWidget(buildControls());

    trimBar_ = new TrimBar(*this, column);
    trimBar_->hide();
    layout->addWidget(trimBar_);

    auto* speedRow = new QHBoxLayout;
    speedRow->setSpacing(6);
    auto* speedTitle = plainLabel(QStringLiteral("Velocidad"), 12, Theme::muted(), column);
    speedTitle->setContentsMargins(0, 0, 4, 0);
    speedRow->addWidget(speedTitle);
    for (const float speed : speeds()) {
        auto* chip = new StyledButton(speedLabel(speed), ChipStyle{false}, column);
        connect(chip, &QPushButton::clicked, this, [this, speed] { chooseSpeed(speed); });
        speedChips_.push_back(chip);
        speedRow->addWidget(chip);
    }
    speedRow->addStretch(1);
    layout->addLayout(speedRow);
    layout->addStretch(1);
    return column;
}

// The player's own controls under the video: play or pause, the position and the full screen.
QWidget* PlayerPage::buildControls() {
    auto* controls = new QWidget(this);
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    controlPlay_ = ghostButton(QString(), QStringLiteral("play.fill"), controls);
    controlPlay_->setToolTip(QStringLiteral("Reproducir"));
    connect(controlPlay_, &QPushButton::clicked, this, [this] {
        if (wantsToPlay()) {
            pause();
        } else {
            playAtRate();
        }
    });
    positionSlider_ = new TrackSlider(controls);
    positionSlider_->setRange(0, 0);
    connect(positionSlider_, &QSlider::sliderMoved, this, [this](int position) { seekPlayer(position); });
    positionLabel_ = plainLabel(QString(), 12, Theme::muted(), controls);
    auto* fullScreen = ghostButton(QString(), QStringLiteral("arrow.up.left.and.arrow.down.right"), controls);
    fullScreen->setToolTip(QStringLiteral("Pantalla completa"));
    connect(fullScreen, &QPushButton::clicked, this, [this] { video_->setFullScreen(!video_->isFullScreen()); });
    row->addWidget(controlPlay_);
    row->addWidget(positionSlider_, 1);
    row->addWidget(positionLabel_);
    row->addWidget(fullScreen);
    return controls;
}

QWidget* PlayerPage::buildSidePanel() {
    // A window too low for the whole panel scrolls it; the scroll bar sits in the page's right margin,
    // so the panel keeps its place whether the bar shows or not.
    sideScroll_ = new QScrollArea(this);
    sideScroll_->setFrameShape(QFrame::NoFrame);
    sideScroll_->setWidgetResizable(true);
    sideScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sideScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sideScroll_->setFixedWidth(kSidePanelWidth + sideScrollRoom());
    sideScroll_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);

    // As wide as the panel: the layouts ask the panel's wrapping lines for their height at the
    // holder's width, and a wider holder (no scroll bar) would give them too few lines.
    auto* holder = new QWidget;
    holder->setFixedWidth(kSidePanelWidth);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 50, 0, 0);

    auto* panel = new RoundedPanel(18, holder);
    sidePanel_ = panel;
    panel->setFixedWidth(kSidePanelWidth);
    holderLayout->addWidget(panel, 0, Qt::AlignLeft);
    holderLayout->addStretch(1);

    sideLayout_ = new QVBoxLayout(panel);
    sideLayout_->setContentsMargins(kSidePanelPadding, kSidePanelPadding, kSidePanelPadding, kSidePanelPadding);
    sideLayout_->setSpacing(18);

    auto* header = new QWidget(panel);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(6);
    titleField_ = new TitleField([this] { rename(); }, header);
    titleField_->setPlainText(recording_.title());
    headerLayout->addWidget(titleField_);
    metaLabel_ = plainLabel(QString(), 13, Theme::muted(), header);
    metaLabel_->setWordWrap(true);
    headerLayout->addWidget(metaLabel_);
    sideLayout_->addWidget(header);

    auto* markers = new QWidget(panel);
    auto* markersLayout = new QVBoxLayout(markers);
    markersLayout->setContentsMargins(0, 0, 0, 0);
    markersLayout->setSpacing(8);
    markersLayout->addWidget(sectionHeading(QStringLiteral("MARCADORES"), markers));
    markersGrid_ = new QGridLayout;
    markersGrid_->setHorizontalSpacing(kGridSpacing);
    markersGrid_->setVerticalSpacing(kGridSpacing);
    markersLayout->addLayout(markersGrid_);
    markersHint_ = plainLabel(
        QStringLiteral("Pulsa Ctrl+M o el botón de marcador mientras grabas para marcar momentos clave."), 12,
        Theme::muted(), markers);
    markersHint_->setWordWrap(true);
    markersLayout->addWidget(markersHint_);
    sideLayout_->addWidget(markers);

    auto* actions = new QWidget(panel);
    auto* actionsLayout = new QVBoxLayout(actions);
    actionsLayout->setContentsMargins(0, 6, 0, 0);
    actionsLayout->setSpacing(10);

    driveLinkSection_ = new DriveLinkSection(libraryRow(recording_.url).value_or(recording_), actions);
    // The panel's width is fixed, so the block's lines know their height before the first layout.
    driveLinkSection_->setFixedWidth(kSidePanelWidth - 2 * kSidePanelPadding);
    actionsLayout->addWidget(driveLinkSection_);

    auto* send = fullWidth(ghostButton(QStringLiteral("Enviar archivo"), QStringLiteral("square.and.arrow.up"), actions));
    connect(send, &QPushButton::clicked, this, [this, send] {
        ThemedMenu menu(send);
        for (QAction* item : sendItems(&menu)) {
            menu.addAction(item);
        }
        menu.exec(send->mapToGlobal(QPoint(0, send->height())));
    });
    actionsLayout->addWidget(send);

    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(10);
    copyButton_ = fullWidth(ghostButton(QStringLiteral("Copiar"), QStringLiteral("doc.on.doc"), actions));
    connect(copyButton_, &QPushButton::clicked, this, &PlayerPage::copyFile);
    auto* reveal = fullWidth(ghostButton(QStringLiteral("Archivos"), QStringLiteral("folder"), actions));
    reveal->setToolTip(QStringLiteral("Mostrar en la carpeta"));
    connect(reveal, &QPushButton::clicked, this, &PlayerPage::revealFile);
    fileRow->addWidget(copyButton_, 1);
    fileRow->addWidget(reveal, 1);
    actionsLayout->addLayout(fileRow);

    trimButton_ = fullWidth(ghostButton(QStringLiteral("Recortar inicio y final"), QStringLiteral("scissors"), actions));
    connect(trimButton_, &QPushButton::clicked, this, &PlayerPage::startTrim);
    actionsLayout->addWidget(trimButton_);

    auto* trash = fullWidth(ghostButton(QStringLiteral("Mover a la papelera"), QStringLiteral("trash"), actions, true));
    connect(trash, &QPushButton::clicked, this, &PlayerPage::confirmTrash);
    actionsLayout->addWidget(trash);

    sideLayout_->addWidget(actions);

    sideScroll_->setWidget(holder);
    // Transparent down to the page (setting the widget turns its background on).
    sideScroll_->setAutoFillBackground(false);
    sideScroll_->viewport()->setAutoFillBackground(false);
    holder->setAutoFillBackground(false);
    return sideScroll_;
}

std::vector<QAction*> PlayerPage::sendItems(QObject* parent) {
    const std::filesystem::path file = recording_.url;
    auto* mail = new ActionItem(QStringLiteral("Correo electrónico…"), [file] { Workspace::mailFile(file); }, parent);
    mail->setToolTip(QStringLiteral("Un mensaje nuevo con el video adjunto"));
    mail->setEnabled(!QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty());
    auto* other = new ActionItem(QStringLiteral("Abrir con otra aplicación…"), [file] { Workspace::openWith(file); },
                                 parent);
    auto* copy = new ActionItem(QStringLiteral("Copiar el archivo"), [this] { copyFile(); }, parent);
    return {mail, other, copy};
}

int PlayerPage::sideScrollRoom() const {
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) + kScrollBarGap;
}

std::optional<Recording> PlayerPage::libraryRow(const std::filesystem::path& url) const {
    const auto& rows = library_.items.get();
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const Recording& row) { return row.url == url; });
    if (it == rows.end()) {
        return std::nullopt;
    }
    return *it;
}

void PlayerPage::refreshRecording() {
    metaLabel_->setText(metaLine(recording_));
    refreshMarkers();
    refreshClassFolder();
    refreshDriveSection();
    refreshTrim();
}

void PlayerPage::refreshMarkers() {
    for (auto* chip : markerChips_) {
        markersGrid_->removeWidget(chip);
        chip->deleteLater();
    }
    markerChips_.clear();
    for (int column = 0; column < markersGrid_->columnCount(); ++column) {
        markersGrid_->setColumnMinimumWidth(column, 0);
        markersGrid_->setColumnStretch(column, 0);
    }

    // Chips keep their natural width; only a label wider than the whole row ends in "…", and the
    // whole label is every chip's help text.
    const int available = kSidePanelWidth - 2 * kSidePanelPadding;
    const ButtonLook look = buttonLook(ChipStyle{false}, false);
    const QFontMetrics metrics(look.font);
    for (int i = 0; i < static_cast<int>(recording_.markers.size()); ++i) {
        const QString label = markerLabel(recording_, i);
        auto* chip = new StyledButton(label, ChipStyle{false}, markersHint_->parentWidget());
        for (int textWidth = available - look.padding.left() - look.padding.right();
             chip->sizeHint().width() > available && textWidth > 0; textWidth -= 4) {
            chip->setText(metrics.elidedText(label, Qt::ElideRight, textWidth));
        }
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        chip->setToolTip(label);
        connect(chip, &QPushButton::clicked, this, [this, i] { jumpToMarker(i); });
        markerChips_.push_back(chip);
    }

    std::vector<int> widths;
    for (const auto* chip : markerChips_) {
        widths.push_back(chip->sizeHint().width());
    }
    const MarkerGrid grid = markerGrid(widths, available);
    for (int column = 0; column < grid.columns; ++column) {
        markersGrid_->setColumnMinimumWidth(column, grid.columnWidth);
        markersGrid_->setColumnStretch(column, 1);
    }
    for (size_t i = 0; i < markerChips_.size(); ++i) {
        const MarkerGrid::Cell& cell = grid.cells[i];
        markersGrid_->addWidget(markerChips_[i], cell.row, cell.column, 1, cell.span, Qt::AlignLeft);
    }
    markersHint_->setVisible(recording_.markers.empty());
}

void PlayerPage::refreshClassFolder() {
    const auto folder = recording_.classFolder();
    if (classFolderSection_ != nullptr && (!folder || classFolderSection_->folder() != *folder)) {
        sideLayout_->removeWidget(classFolderSection_);
        delete classFolderSection_;
        classFolderSection_ = nullptr;
    }
    if (folder && classFolderSection_ == nullptr) {
        classFolderSection_ = new ClassFolderSection(*folder, sideLayout_->parentWidget());
        // Between the markers and the actions.
        sideLayout_->insertWidget(sideLayout_->count() - 1, classFolderSection_);
    }
}

void PlayerPage::refreshDriveSection() {
    if (driveLinkSection_ != nullptr) {
        driveLinkSection_->setRecording(libraryRow(recording_.url).value_or(recording_));
    }
}

void PlayerPage::refreshSpeedChips() {
    for (size_t i = 0; i < speedChips_.size(); ++i) {
        speedChips_[i]->setButtonStyle(ChipStyle{speeds()[i] == rate_});
    }
}

void PlayerPage::refreshTrim() {
    trimButton_->setEnabled(canStartTrim());
    trimBar_->setVisible(trimming_);
    trimBar_->refresh();
}

void PlayerPage::refreshControls() {
    if (resume_) {
        return; // the reloading player has neither position nor duration yet
    }
    const bool playing = player_->playbackState() == QMediaPlayer::PlayingState;
    controlPlay_->setIcon(Icons::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), ghostTint(),
                                      QSize(kIconSize, kIconSize)));
    controlPlay_->setToolTip(playing ? QStringLiteral("Pausar") : QStringLiteral("Reproducir"));
    const qint64 duration = player_->duration();
    if (positionSlider_->maximum() != duration) {
        positionSlider_->setRange(0, static_cast<int>(std::min<qint64>(duration, INT_MAX)));
    }
    if (!positionSlider_->isSliderDown()) {
        positionSlider_->setValue(static_cast<int>(std::min<qint64>(player_->position(), INT_MAX)));
    }
    positionLabel_->setText(Format::duration(player_->position() / 1000.0) + QStringLiteral(" / ") +
                            Format::duration(duration / 1000.0));
}

void PlayerPage::rename() {
    try {
        const auto url = library_.rename(recording_, title());
        if (const auto row = libraryRow(url)) {
            recording_ = *row;
        }
        setTitle(recording_.title());
        refreshRecording();
    } catch (const Error& error) {
        setTitle(recording_.title());
        showError(error);
    }
}

void PlayerPage::chooseSpeed(float speed) {
    rate_ = speed;
    // Qt's rate applies now when playing and at the next start when paused.
    player_->setPlaybackRate(speed);
    refreshSpeedChips();
}

void PlayerPage::jumpToMarker(int index) {
    player_->setPosition(milliseconds(recording_.markers.at(static_cast<size_t>(index))));
    playAtRate();
}

void PlayerPage::copyFile() {
    library_.copyToPasteboard(recording_.url);
    copied_ = true;
    copyButton_->setText(QStringLiteral("¡Copiado!"));
    copyButton_->setIcon(Icons::icon(QStringLiteral("checkmark"), ghostTint(), QSize(kIconSize, kIconSize)));
}

void PlayerPage::revealFile() {
    library_.reveal(recording_.url);
}

std::unique_ptr<QMessageBox> PlayerPage::trashQuestion() {
    auto box = Alerts::makeQuestion(QStringLiteral("¿Mover a la papelera?"), QString(),
                                    QStringLiteral("Mover a la papelera"));
    ThemedDialog::apply(*box);
    return box;
}

void PlayerPage::confirmTrash() {
    if (Alerts::exec(*trashQuestion()) == 0) {
        moveToTrash();
    }
}

void PlayerPage::moveToTrash() {
    pause();
    try {
        library_.trash(recording_);
    } catch (const Error& error) {
        showError(error);
    }
    const auto back = onBack_;
    if (back) {
        back();
    }
}

void PlayerPage::goBack() {
    pause();
    // The host may delete the page from its back action: nothing of the page is touched after it.
    const auto back = onBack_;
    if (back) {
        back();
    }
}

QRect PlayerPage::shadowRect() const {
    const auto* frame = static_cast<const VideoFrame*>(videoFrame_);
    if (frame == nullptr) {
        return {};
    }
    const QRect box = frame->frameRect().translated(frame->mapTo(this, QPoint(0, 0))).translated(0, kShadowDrop);
    return box.adjusted(-kShadowSpread, -kShadowSpread, kShadowSpread, kShadowSpread);
}

void PlayerPage::paintEvent(QPaintEvent*) {
    // The video's shadow reaches beyond its column, so the page paints it: black at half opacity,
    // blurred over about 30 points, 16 points down.
    const auto* frame = static_cast<const VideoFrame*>(videoFrame_);
    if (frame == nullptr || !frame->isVisible()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(frame->frameRect().translated(frame->mapTo(this, QPoint(0, 0)))).translated(0, kShadowDrop);
    constexpr int layers = kShadowSpread / 2;
    for (int layer = layers; layer >= 1; --layer) {
        const double spread = 2.0 * layer;
        QPainterPath path;
        path.addRoundedRect(box.adjusted(-spread, -spread, spread, spread), 16 + spread, 16 + spread);
        painter.fillPath(path, QColor(0, 0, 0, 9));
    }
}

void PlayerPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) {
        return;
    }
    pause();
    if (trimming_) {
        stopTrim();
    }
}

bool PlayerPage::canStartTrim() const {
    return !trimming_ && recording_.duration >= kShortestTrimmable;
}

bool PlayerPage::canApplyTrim() const {
    const bool wholeVideo = trimStart_ < kWholeVideoSlack && trimEnd_ > recording_.duration - kWholeVideoSlack;
    return !trimBusy_ && !wholeVideo;
}

void PlayerPage::startTrim() {
    pause();
    trimStart_ = 0;
    trimEnd_ = recording_.duration;
    const double position = playerPosition() / 1000.0;
    now_ = std::isfinite(position) ? position : 0.0;
    timeObserver_->start();
    trimming_ = true;
    refreshTrim();
}

void PlayerPage::observeTime(double seconds) {
    now_ = seconds;
    playing_ = player_->playbackState() == QMediaPlayer::PlayingState;
    if (previewing_ && now_ >= trimEnd_) {
        pause();
        previewing_ = false;
    }
    trimBar_->refresh();
}

void PlayerPage::seek(double seconds) {
    previewing_ = false;
    now_ = seconds;
    seekPlayer(milliseconds(seconds));
    trimBar_->refresh();
}

void PlayerPage::stopTrim() {
    removeTimeObserver();
    previewing_ = false;
    trimming_ = false;
    refreshTrim();
}

void PlayerPage::markStart() {
    trimStart_ = std::min(now_, trimEnd_ - 1);
    trimBar_->refresh();
}

void PlayerPage::markEnd() {
    trimEnd_ = std::max(now_, trimStart_ + 1);
    trimBar_->refresh();
}

void PlayerPage::stepBack() {
    seek(std::max(now_ - 5, 0.0));
}

void PlayerPage::stepForward() {
    seek(std::min(now_ + 5, recording_.duration));
}

void PlayerPage::togglePlay() {
    if (wantsToPlay()) {
        pause();
    } else {
        previewing_ = false;
        playAtRate();
    }
}

void PlayerPage::preview() {
    seek(trimStart_);
    previewing_ = true;
    playAtRate();
}

QString PlayerPage::trimSummary() const {
    return QStringLiteral("Empieza ") + Format::duration(trimStart_) + QStringLiteral(" · termina ") +
           Format::duration(trimEnd_) + QStringLiteral(" · queda ") + Format::duration(trimEnd_ - trimStart_);
}

void PlayerPage::applyTrim() {
    if (trimBusy_) {
        return;
    }
    trimBusy_ = true;
    player_->pause();
    resume_.reset();
    removeTimeObserver();
    // The player lets go of the file while it is rewritten.
    player_->setSource(QUrl());
    trimBar_->refresh();
    const std::filesystem::path url = recording_.url;
    // A trim whose work was done before it was awaited ends without a pause; the page still reloads on a
    // later turn of the loop, so that this call always returns with the trim under way.
    QCoro::connect(trimCatching(library_, recording_, trimStart_, trimEnd_), this, [this, url](const MaybeError& error) {
        QTimer::singleShot(0, this, [this, url, error] { finishTrim(error, url); });
    });
}

void PlayerPage::finishTrim(const MaybeError& error, const std::filesystem::path& url) {
    if (error) {
        showError(*error);
    }
    if (const auto row = libraryRow(url)) {
        recording_ = *row;
    }
    player_->setSource(QUrl::fromLocalFile(QString::fromStdString(url.string())));
    trimBusy_ = false;
    stopTrim();
    setTitle(recording_.title());
    refreshRecording();
}

void PlayerPage::setErrorPresenter(std::function<void(const Error&)> present) {
    presentError_ = std::move(present);
}

void PlayerPage::removeTimeObserver() {
    timeObserver_->stop();
}

QRect PlayerPage::videoRect() const {
    return still_->isVisible() || video_->isVisible() ? QRect(still_->mapTo(this, QPoint(0, 0)), still_->size())
                                                      : QRect();
}

void PlayerPage::videoFrameArrived(bool valid) {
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

void PlayerPage::seekPlayer(qint64 milliseconds) {
    if (resume_) {
        resume_->at = milliseconds;
        return;
    }
    player_->setPosition(milliseconds);
    // Before the player has a picture, a seek while paused shows the frame there.
    if (awaitingFrame_ && player_->playbackState() != QMediaPlayer::PlayingState && !player_->source().isEmpty()) {
        requestStill(milliseconds / 1000.0);
    }
}

void PlayerPage::showStill(bool still) {
    // A full-screen video stays up; the still comes back when the video returns to the page.
    still_->setVisible(still);
    video_->setVisible(!still || video_->isFullScreen() || videoWait_->isActive());
}

void PlayerPage::requestStill(double seconds) {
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
    const std::filesystem::path url = recording_.url;
    // On the file pool, given up after 20 s: a mount that does not answer leaves the page without a still.
    FilePool::runFor(
        this, std::chrono::seconds(20),
        [url, seconds] {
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
                static_cast<VideoStill*>(still_)->setImage(image);
            }
            // Only the newest of the seeks made meanwhile is worth a picture.
            if (const auto next = std::exchange(pendingStill_, std::nullopt); next && awaitingFrame_) {
                requestStill(*next);
            }
            Heap::releaseFreedSoon();
        });
}

void PlayerPage::playAtRate() {
    if (resume_) {
        resume_->play = true;
        return;
    }
    // The video makes its drawing surface the first time it shows, and the player then rebuilds its video
    // branch, which halts the sound for half a second. So the video shows for a moment before the first
    // play, in one pixel at the still's corner, and the player rebuilds while still paused.
    if (!videoPrepared_ && video_->videoSink()->rhi() == nullptr && !video_->isVisible() && isVisible()) {
        videoPrepared_ = true;
        playWhenVideoReady_ = true;
        videoWaitTicks_ = 0;
        video_->setGeometry(QRect(still_->geometry().topLeft(), QSize(1, 1)));
        video_->show();
        videoWait_->start();
        return;
    }
    if (videoWait_->isActive()) {
        playWhenVideoReady_ = true;
        return;
    }
    // A sound stream that waited unstarted (since the file loaded, or since the end) starts as far behind
    // as it waited: the first seconds play silent, the whole file after a long wait. A fresh load starts
    // the sound at once.
    if (!soundStarted_ && !player_->source().isEmpty()) {
        // Playing from the end starts again from the beginning.
        const bool atEnd = player_->mediaStatus() == QMediaPlayer::EndOfMedia;
        resume_ = Resume{atEnd ? 0 : player_->position(), true};
        reloadSource();
        return;
    }
    player_->setPlaybackRate(rate_);
    player_->play();
}

void PlayerPage::reloadSource() {
    player_->setSource(QUrl());
    player_->setSource(QUrl::fromLocalFile(QString::fromStdString(recording_.url.string())));
}

void PlayerPage::pause() {
    playWhenVideoReady_ = false;
    if (resume_) {
        resume_->play = false;
    }
    player_->pause();
}

bool PlayerPage::wantsToPlay() const {
    return player_->playbackState() == QMediaPlayer::PlayingState || playWhenVideoReady_ || (resume_ && resume_->play);
}

qint64 PlayerPage::playerPosition() const {
    return resume_ ? resume_->at : player_->position();
}

void PlayerPage::showError(const Error& error) {
    if (presentError_) {
        presentError_(error);
    }
}

} // namespace zelvo
