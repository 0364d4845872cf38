#include "library/PlayerPage.h"

#include "library/Library.h"
#include "library/PlayerButtons.h"
#include "library/PlayerPlayback.h"
#include "library/PlayerSurface.h"
#include "library/RecordingFileActions.h"
#include "library/TrimBar.h"
#include "library/TrimMode.h"
#include "platform/desktop/Alerts.h"
#include "platform/devices/GstCameraMonitor.h"
#include "settings/Format.h"
#include "theme/Icons.h"
#include "theme/StyledButton.h"
#include "theme/Theme.h"
#include "theme/TrackSlider.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

namespace zelvo {

namespace {

// The video's shadow: how far down it falls and how far it spreads around the frame.
constexpr int kShadowDrop = 16;
constexpr int kShadowSpread = 30;

using PlayerButtons::ghost;
using PlayerButtons::ghostTint;
using PlayerButtons::iconSize;
using Theme::plainLabel;

qint64 milliseconds(double seconds) {
    return static_cast<qint64>(std::llround(std::max(seconds, 0.0) * 1000.0));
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

    files_ = new RecordingFileActions(library_, recording_, [this](const Error& error) { showError(error); }, this);
    side_ = new PlayerSidePanel(recording_, driveRow(),
                                {.rename = [this] { rename(); },
                                 .jumpToMarker = [this](int index) { jumpToMarker(index); },
                                 .sendItems = [this](QObject* parent) { return sendItems(parent); },
                                 .copy = [this] { copyFile(); },
                                 .reveal = [this] { revealFile(); },
                                 .trim = [this] { startTrim(); },
                                 .trash = [this] { confirmTrash(); }},
                                this);
    files_->setOnCopied([this] { side_->showCopied(); });

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(36, 46, 36 - side_->scrollRoom(), 30);
    root->setSpacing(24);
    root->addWidget(buildVideoColumn(), 1, Qt::AlignTop);
    root->addWidget(side_);
    refreshRecording();
    refreshSpeedChips();
    refreshControls();

    // Loaded once its video output is there: the video sink then starts as the file loads, not later on,
    // when it would need an answer from a busy GUI thread.
    playback_->load();
    library_.items.observe(this, [this](const auto&) {
        // A file still being written when the page opened (the recording just made) can be taken for
        // unreadable; once the library reads it, the page plays it.
        if (const auto row = libraryRow(recording_.url); row && recording_.unreadable && !row->unreadable) {
            recording_ = *row;
            surface_->clearMessage();
            playback_->reload();
            refreshRecording(); // the Drive section with it
        } else {
            side_->setDriveRow(driveRow());
        }
    });
    if (recording_.unreadable) {
        surface_->showUnplayable();
    }
}

PlayerPage::~PlayerPage() {
    // The parts let go of the player before it stops: its last reports must not reach them.
    delete trim_;
    delete playback_;
    delete surface_;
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

QWidget* PlayerPage::buildVideoColumn() {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto* back = ghost(QStringLiteral("Biblioteca"), QStringLiteral("chevron.left"), column);
    connect(back, &QPushButton::clicked, this, &PlayerPage::goBack);
    layout->addWidget(back, 0, Qt::AlignLeft);

    surface_ = new PlayerSurface(*player_, recording_.url, [this] { return playback_->position(); }, column);
    playback_ = new PlayerPlayback(*player_, *surface_, recording_.url, this);
    playback_->setOnChanged([this] { refreshControls(); });
    trim_ = new TrimMode(library_, *playback_, recording_, this);
    trim_->setOnChanged([this] { refreshTrim(); });
    trim_->setOnFinished([this](const MaybeError& error, const std::filesystem::path& url) { finishTrim(error, url); });
    // The shadow reaches past the frame: where it lay before must be painted again, or a hard-edged
    // remnant stays behind a frame that shrank (entering trim mode) or moved.
    surface_->setOnFrameChanged([this] {
        const QRect now = shadowRect();
        update(shadowRect_.united(now));
        shadowRect_ = now;
    });
    layout->addWidget(surface_);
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
    controlPlay_ = ghost(QString(), QStringLiteral("play.fill"), controls);
    controlPlay_->setToolTip(QStringLiteral("Reproducir"));
    connect(controlPlay_, &QPushButton::clicked, this, [this] {
        if (playback_->wantsToPlay()) {
            playback_->pause();
        } else {
            playback_->play();
        }
    });
    positionSlider_ = new TrackSlider(controls);
    positionSlider_->setRange(0, 0);
    connect(positionSlider_, &QSlider::sliderMoved, this, [this](int position) { playback_->seek(position); });
    positionLabel_ = plainLabel(QString(), 12, Theme::muted(), controls);
    auto* fullScreen = ghost(QString(), QStringLiteral("arrow.up.left.and.arrow.down.right"), controls);
    fullScreen->setToolTip(QStringLiteral("Pantalla completa"));
    connect(fullScreen, &QPushButton::clicked, this,
            [this] { surface_->video()->setFullScreen(!surface_->video()->isFullScreen()); });
    row->addWidget(controlPlay_);
    row->addWidget(positionSlider_, 1);
    row->addWidget(positionLabel_);
    row->addWidget(fullScreen);
    return controls;
}

QString PlayerPage::title() const {
    return side_->title();
}

void PlayerPage::setTitle(const QString& title) {
    side_->setTitle(title);
}

float PlayerPage::rate() const {
    return playback_->rate();
}

bool PlayerPage::copied() const {
    return files_->copied();
}

std::optional<Recording> PlayerPage::libraryRow(const std::filesystem::path& url) const {
    const auto& rows = library_.items.get();
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const Recording& row) { return row.url == url; });
    if (it == rows.end()) {
        return std::nullopt;
    }
    return *it;
}

Recording PlayerPage::driveRow() const {
    return libraryRow(recording_.url).value_or(recording_);
}

void PlayerPage::refreshRecording() {
    side_->setRecording(recording_, driveRow());
    refreshTrim();
}

void PlayerPage::refreshSpeedChips() {
    for (size_t i = 0; i < speedChips_.size(); ++i) {
        speedChips_[i]->setButtonStyle(ChipStyle{speeds()[i] == playback_->rate()});
    }
}

void PlayerPage::refreshTrim() {
    side_->setTrimEnabled(trim_->canStart());
    trimBar_->setVisible(trim_->trimming());
    trimBar_->refresh();
}

void PlayerPage::refreshControls() {
    if (playback_->reloading()) {
        return; // the reloading player has neither position nor duration yet
    }
    const bool playing = player_->playbackState() == QMediaPlayer::PlayingState;
    controlPlay_->setIcon(Icons::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), ghostTint(),
                                      QSize(iconSize, iconSize)));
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
    if (const auto url = files_->rename(title())) {
        if (const auto row = libraryRow(*url)) {
            recording_ = *row;
        }
        setTitle(recording_.title());
        refreshRecording();
    } else {
        setTitle(recording_.title());
    }
}

void PlayerPage::chooseSpeed(float speed) {
    playback_->setRate(speed);
    refreshSpeedChips();
}

void PlayerPage::jumpToMarker(int index) {
    playback_->playFrom(milliseconds(recording_.markers.at(static_cast<size_t>(index))));
}

void PlayerPage::copyFile() {
    files_->copyFile();
}

void PlayerPage::revealFile() {
    files_->revealFile();
}

std::vector<QAction*> PlayerPage::sendItems(QObject* parent) {
    return files_->sendItems(parent);
}

std::unique_ptr<QMessageBox> PlayerPage::trashQuestion() {
    return RecordingFileActions::trashQuestion();
}

void PlayerPage::confirmTrash() {
    if (Alerts::exec(*trashQuestion()) == 0) {
        moveToTrash();
    }
}

void PlayerPage::moveToTrash() {
    playback_->pause();
    files_->moveToTrash();
    const auto back = onBack_;
    if (back) {
        back();
    }
}

void PlayerPage::goBack() {
    playback_->pause();
    // The host may delete the page from its back action: nothing of the page is touched after it.
    const auto back = onBack_;
    if (back) {
        back();
    }
}

QRect PlayerPage::shadowRect() const {
    if (surface_ == nullptr) {
        return {};
    }
    const QRect box =
        surface_->frameRect().translated(surface_->mapTo(this, QPoint(0, 0))).translated(0, kShadowDrop);
    return box.adjusted(-kShadowSpread, -kShadowSpread, kShadowSpread, kShadowSpread);
}

void PlayerPage::paintEvent(QPaintEvent*) {
    // The video's shadow reaches beyond its column, so the page paints it: black at half opacity,
    // blurred over about 30 points, 16 points down.
    if (surface_ == nullptr || !surface_->isVisible()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box =
        QRectF(surface_->frameRect().translated(surface_->mapTo(this, QPoint(0, 0)))).translated(0, kShadowDrop);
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
    playback_->pause();
    if (trim_->trimming()) {
        trim_->stop();
    }
}

bool PlayerPage::trimming() const { return trim_->trimming(); }
double PlayerPage::trimStart() const { return trim_->start(); }
double PlayerPage::trimEnd() const { return trim_->end(); }
double PlayerPage::now() const { return trim_->now(); }
bool PlayerPage::playing() const { return trim_->playing(); }
bool PlayerPage::previewing() const { return trim_->previewing(); }
bool PlayerPage::trimBusy() const { return trim_->busy(); }
bool PlayerPage::canStartTrim() const { return trim_->canStart(); }
bool PlayerPage::canApplyTrim() const { return trim_->canApply(); }
void PlayerPage::startTrim() { trim_->begin(); }
void PlayerPage::stopTrim() { trim_->stop(); }
void PlayerPage::seek(double seconds) { trim_->seek(seconds); }
void PlayerPage::markStart() { trim_->markStart(); }
void PlayerPage::markEnd() { trim_->markEnd(); }
void PlayerPage::stepBack() { trim_->stepBack(); }
void PlayerPage::stepForward() { trim_->stepForward(); }
void PlayerPage::togglePlay() { trim_->togglePlay(); }
void PlayerPage::preview() { trim_->preview(); }
void PlayerPage::applyTrim() { trim_->apply(); }
QString PlayerPage::trimSummary() const { return trim_->summary(); }
void PlayerPage::observeTime(double seconds) { trim_->observeTime(seconds); }

void PlayerPage::finishTrim(const MaybeError& error, const std::filesystem::path& url) {
    if (error) {
        showError(*error);
    }
    if (const auto row = libraryRow(url)) {
        recording_ = *row;
    }
    playback_->load();
    setTitle(recording_.title());
    refreshRecording();
}

void PlayerPage::setErrorPresenter(std::function<void(const Error&)> present) {
    presentError_ = std::move(present);
}

void PlayerPage::showError(const Error& error) {
    if (presentError_) {
        presentError_(error);
    }
}

StyledButton* PlayerPage::trimButton() const { return side_->trimButton(); }
StyledButton* PlayerPage::copyButton() const { return side_->copyButton(); }
ClassFolderSection* PlayerPage::classFolderSection() const { return side_->classFolderSection(); }
DriveLinkSection* PlayerPage::driveLinkSection() const { return side_->driveLinkSection(); }
const std::vector<StyledButton*>& PlayerPage::markerChips() const { return side_->markerChips(); }
QLabel* PlayerPage::metaLabel() const { return side_->metaLabel(); }
QLabel* PlayerPage::markersHint() const { return side_->markersHint(); }
QPlainTextEdit* PlayerPage::titleField() const { return side_->titleField(); }
QVideoWidget* PlayerPage::videoWidget() const { return surface_->video(); }
QWidget* PlayerPage::sidePanel() const { return side_->card(); }
QScrollArea* PlayerPage::sideScroll() const { return side_; }

QRect PlayerPage::videoRect() const {
    const QRect picture = surface_->pictureRect();
    return picture.isEmpty() ? QRect() : picture.translated(surface_->mapTo(this, QPoint(0, 0)));
}

bool PlayerPage::showsStill() const {
    return surface_->showsStill();
}

QString PlayerPage::stillMessage() const {
    return surface_->message();
}

QString PlayerPage::unplayableText() {
    return PlayerSurface::unplayableText();
}

} // namespace zelvo
