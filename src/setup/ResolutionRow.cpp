#include "setup/ResolutionRow.h"

#include "settings/Prefs.h"
#include "setup/SetupBindings.h"
#include "theme/SetupRow.h"
#include "theme/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace zelvo {

namespace {

constexpr int kCaptionInset = 114;
constexpr double kFourKWidth = 3840;

QString description(VideoQuality quality, const std::optional<Screen>& screen) {
    switch (quality) {
    case VideoQuality::fullHD:
        return QStringLiteral("fluida y con archivos livianos");
    case VideoQuality::retina:
        return QStringLiteral("como se ve tu pantalla; nítida incluso con zoom");
    case VideoQuality::uhd4k:
        if (!screen || screen->frame.size.width * screen->scale >= kFourKWidth) {
            return QStringLiteral("máxima calidad (archivos grandes)");
        }
        return QStringLiteral("ampliado a 4K: más calidad en YouTube, archivos grandes");
    }
    return {};
}

} // namespace

ResolutionRow::ResolutionRow(Prefs& prefs, QWidget* parent) : QWidget(parent), prefs_(prefs) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    picker_ = boundSegments(prefs_.videoQuality,
                            std::vector<VideoQuality>{VideoQuality::fullHD, VideoQuality::retina, VideoQuality::uhd4k},
                            {{QStringLiteral("Normal"), {}, {}},
                             {QStringLiteral("Nítida"), {}, {}},
                             {QStringLiteral("Máxima"), {}, {}}});
    stack->addWidget(new SetupRow(QStringLiteral("Calidad"), std::nullopt, picker_));

    caption_ = new QLabel();
    caption_->setTextFormat(Qt::PlainText);
    caption_->setWordWrap(true);
    caption_->setFont(Theme::systemFont(11));
    QPalette palette = caption_->palette();
    palette.setColor(QPalette::WindowText, Theme::muted());
    caption_->setPalette(palette);
    caption_->setContentsMargins(kCaptionInset, 0, 0, 0);
    stack->addWidget(caption_);

    prefs_.videoQuality.observe(this, [this](const VideoQuality&) { refresh(); });
    prefs_.displayID.observe(this, [this](const int64_t&) { refresh(); });
    connect(&ScreenWatcher::instance(), &ScreenWatcher::screensChanged, this, &ResolutionRow::refresh);
    refresh();
}

std::optional<Screen> ResolutionRow::screen() const {
    const int64_t id = prefs_.displayID.get();
    if (id > 0 && id <= UINT32_MAX) {
        if (auto found = Screens::withDisplayID(static_cast<uint32_t>(id))) {
            return found;
        }
    }
    return Screens::main();
}

QString ResolutionRow::caption(VideoQuality quality, const std::optional<Screen>& screen) {
    QString sizePart;
    if (screen) {
        const Size pixels = zelvo::size(quality, screen->frame.size, screen->scale);
        sizePart = QStringLiteral("%1 × %2 px")
                       .arg(static_cast<qint64>(pixels.width))
                       .arg(static_cast<qint64>(pixels.height));
    }
    return sizePart + QStringLiteral(" · ") + description(quality, screen);
}

void ResolutionRow::refresh() {
    caption_->setText(caption(prefs_.videoQuality.get(), screen()));
}

} // namespace zelvo
