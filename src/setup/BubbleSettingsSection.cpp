#include "setup/BubbleSettingsSection.h"

#include "settings/Prefs.h"
#include "setup/SegmentedPicker.h"
#include "setup/SetupBindings.h"
#include "theme/Icons.h"
#include "theme/SetupToggle.h"
#include "theme/Theme.h"
#include "theme/ThemedMenu.h"
#include "theme/TrackSlider.h"

#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

constexpr int kIconFrame = 16;
constexpr int kIconSize = 13;
constexpr double kSmallText = 11;

QLabel* icon(const QString& symbol, const QString& tooltip = {}) {
    auto* label = new QLabel();
    label->setFixedWidth(kIconFrame);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(Icons::pixmap(symbol, Theme::muted(), QSize(kIconSize, kIconSize), label->devicePixelRatioF()));
    if (!tooltip.isEmpty()) {
        label->setToolTip(tooltip);
    }
    return label;
}

QHBoxLayout* hstack(int spacing) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

QVBoxLayout* vstack(QWidget* owner, int spacing) {
    auto* stack = new QVBoxLayout(owner);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}

template <class E>
std::vector<E> cases() {
    const auto all = allCases<E>();
    return std::vector<E>(all.begin(), all.end());
}

} // namespace

BubbleShapeRows::BubbleShapeRows(Prefs& prefs, QWidget* parent) : QWidget(parent), prefs_(prefs) {
    auto* stack = vstack(this, 10);

    std::vector<SegmentedPicker::Segment> sizes;
    for (BubbleSize size : allCases<BubbleSize>()) {
        sizes.push_back({rawValue(size).toUpper(), {}, {}});
    }
    size_ = boundSegments(prefs_.bubbleSize, cases<BubbleSize>(), sizes);
    shape_ = boundSegments(prefs_.bubbleShape, cases<BubbleShape>(),
                           {{{}, QStringLiteral("circle.fill"), title(BubbleShape::circle)},
                            {{}, QStringLiteral("rectangle.fill"), title(BubbleShape::rounded)},
                            {{}, QStringLiteral("rectangle.portrait.fill"), title(BubbleShape::vertical)}});
    shape_->setFixedWidth(120);
    auto* pickers = hstack(10);
    pickers->addWidget(size_, 1);
    pickers->addWidget(shape_);
    stack->addLayout(pickers);

    cornerRow_ = new QWidget();
    auto* corner = hstack(8);
    cornerRow_->setLayout(corner);
    corner->addWidget(icon(QStringLiteral("square.dashed"), QStringLiteral("Esquinas")));
    corner->addWidget(Theme::plainLabel(QStringLiteral("Esquinas"), kSmallText, Theme::muted()));
    corner_ = new TrackSlider();
    corner_->setRange(0, sliderScale / 2);
    corner_->setToolTip(QStringLiteral("De esquinas rectas a muy redondeadas"));
    corner->addWidget(corner_, 1);
    stack->addWidget(cornerRow_);
    connect(corner_, &QSlider::valueChanged, this,
            [this](int value) { prefs_.cornerFraction = static_cast<double>(value) / sliderScale; });

    prefs_.bubbleShape.observe(this, [this](const BubbleShape&) { refresh(); });
    prefs_.cornerFraction.observe(this, [this](const double&) { refresh(); });
    refresh();
}

void BubbleShapeRows::refresh() {
    cornerRow_->setVisible(prefs_.bubbleShape.get() != BubbleShape::circle);
    const double fraction = prefs_.cornerFraction.get();
    const int position = std::isfinite(fraction) ? static_cast<int>(std::lround(fraction * sliderScale)) : 0;
    if (position != corner_->value()) {
        const QSignalBlocker blocker(corner_);
        corner_->setValue(position);
    }
}

BubbleBorderRows::BubbleBorderRows(Prefs& prefs, QWidget* parent) : QWidget(parent), prefs_(prefs) {
    auto* stack = vstack(this, 10);

    auto* first = hstack(8);
    first->addWidget(icon(QStringLiteral("circle.dashed")));
    style_ = new QComboBox();
    style_->setToolTip(QStringLiteral("Estilo del borde de la burbuja"));
    std::vector<Choice> styles;
    for (RingStyle style : allCases<RingStyle>()) {
        styles.push_back({title(style), rawValue(style)});
    }
    fillPicker(style_, styles, rawValue(prefs_.ringStyle.get()));
    first->addWidget(style_, 1);
    shadow_ = new SetupToggle(QStringLiteral("Sombra suave"), prefs_.softShadow);
    shadow_->titleLabel()->setFont(Theme::systemFont(kSmallText));
    shadow_->titleLabel()->setWordWrap(false);
    first->addWidget(shadow_);
    stack->addLayout(first);
    connect(style_, &QComboBox::activated, this, [this](int index) {
        if (const auto style = fromRaw<RingStyle>(style_->itemData(index).toString())) {
            prefs_.ringStyle = *style;
        }
    });

    auto* second = hstack(8);
    second->addWidget(icon(QStringLiteral("lineweight")));
    std::vector<SegmentedPicker::Segment> weights;
    for (RingWeight weight : allCases<RingWeight>()) {
        weights.push_back({title(weight), {}, {}});
    }
    weight_ = boundSegments(prefs_.ringWeight, cases<RingWeight>(), weights);
    weight_->setToolTip(QStringLiteral("Grosor del borde"));
    second->addWidget(weight_, 1);
    stack->addLayout(second);

    prefs_.ringStyle.observe(this, [this](const RingStyle&) { refresh(); });
    refresh();
}

void BubbleBorderRows::refresh() {
    selectTag(style_, rawValue(prefs_.ringStyle.get()));
    weight_->setEnabled(prefs_.ringStyle.get() != RingStyle::none);
}

ChoiceTile::ChoiceTile(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void ChoiceTile::setSelected(bool selected) {
    if (selected != selected_) {
        selected_ = selected;
        update();
    }
}

PaletteTile::PaletteTile(ChameleonPalette palette, QWidget* parent) : ChoiceTile(parent), palette_(palette) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(QStringLiteral("Colores del camaleón: ") + title(palette));
    setAccessibleName(title(palette));
    setFixedHeight(sizeHint().height());
}

QSize PaletteTile::sizeHint() const {
    const QFontMetrics metrics(Theme::systemFont(10, QFont::DemiBold));
    return QSize(BubbleColorRows::minimumTileWidth, 2 + 12 + 3 + metrics.height());
}

void PaletteTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // 2 points above and beside the capsule leave room for the selection outline.
    const QRectF capsule(2, 2, width() - 4, 12);
    const auto colours = hexes(palette_);
    QLinearGradient gradient(capsule.topLeft(), capsule.topRight());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const double at = colours.size() > 1 ? static_cast<double>(i) / static_cast<double>(colours.size() - 1) : 0;
        gradient.setColorAt(at, Theme::nsColor(colours[i]));
    }
    QPainterPath path;
    path.addRoundedRect(capsule, 6, 6);
    painter.fillPath(path, gradient);
    if (isSelected()) {
        const QRectF ring = capsule.adjusted(-2, -2, 2, 2);
        QPainterPath outline;
        outline.addRoundedRect(ring, ring.height() / 2, ring.height() / 2);
        painter.setPen(QPen(Qt::white, 2));
        painter.drawPath(outline);
    }
    painter.setFont(Theme::systemFont(10, isSelected() ? QFont::DemiBold : QFont::Normal));
    painter.setPen(isSelected() ? QColor(Qt::white) : Theme::muted());
    painter.drawText(QRectF(0, capsule.bottom() + 3, width(), height() - capsule.bottom() - 3),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, title(palette_));
}

Swatch::Swatch(int index, QWidget* parent) : ChoiceTile(parent), index_(index) { setFixedSize(sizeHint()); }

QSize Swatch::sizeHint() const {
    return QSize(24, 24);
}

void Swatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::ringColors()[static_cast<std::size_t>(index_)]);
    painter.drawEllipse(QRectF(3, 3, 18, 18));
    if (isSelected()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 2));
        painter.drawEllipse(QRectF(0, 0, 24, 24).adjusted(1, 1, -1, -1));
    }
}

namespace {

// The free colour's well: a dot of the colour the picker shows.
class ColorWell : public QAbstractButton {
public:
    explicit ColorWell(QWidget* parent = nullptr) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(34, 22);
        setToolTip(QStringLiteral("Otro color"));
        setAccessibleName(QStringLiteral("Otro color"));
    }

    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(frame, 6, 6);
        painter.fillPath(path, Theme::surface2());
        painter.setPen(QPen(Theme::border(), 1));
        painter.drawPath(path);
        QPainterPath inner;
        inner.addRoundedRect(frame.adjusted(4, 4, -4, -4), 4, 4);
        painter.fillPath(inner, color);
    }
};

} // namespace

BubbleColorRows::BubbleColorRows(Prefs& prefs, QWidget* parent) : QWidget(parent), prefs_(prefs) {
    auto* stack = vstack(this, 0);

    grid_ = new QWidget();
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    gridLayout_->setHorizontalSpacing(gridSpacing);
    gridLayout_->setVerticalSpacing(gridSpacing);
    for (ChameleonPalette palette : allCases<ChameleonPalette>()) {
        auto* made = new PaletteTile(palette, grid_);
        tiles_.push_back(made);
        connect(made, &QAbstractButton::clicked, this, [this, palette] { prefs_.chameleonPalette = palette; });
    }
    layOutGrid(350);
    stack->addWidget(grid_);

    swatchRow_ = new QWidget();
    // Each swatch is as wide as its selection ring (24 points), so the 18-point dots stand 6 points apart
    // without spacing between the swatches.
    auto* swatches = hstack(0);
    swatchRow_->setLayout(swatches);
    for (int i = 0; i < static_cast<int>(Theme::ringColors().size()); ++i) {
        auto* made = new Swatch(i);
        swatches_.push_back(made);
        swatches->addWidget(made);
        connect(made, &QAbstractButton::clicked, this, [this, i] {
            prefs_.ringIndex = i;
            prefs_.ringCustomHex = QString();
        });
    }
    well_ = new ColorWell();
    swatches->addSpacing(3);
    swatches->addWidget(well_);
    swatches->addStretch(1);
    connect(well_, &QAbstractButton::clicked, this, &BubbleColorRows::openColorDialog);
    stack->addWidget(swatchRow_);

    prefs_.ringStyle.observe(this, [this](const RingStyle&) { refresh(); });
    prefs_.chameleonPalette.observe(this, [this](const ChameleonPalette&) { refresh(); });
    prefs_.ringIndex.observe(this, [this](const int64_t&) { refresh(); });
    prefs_.ringCustomHex.observe(this, [this](const QString&) { refresh(); });
    refresh();
}

PaletteTile* BubbleColorRows::tile(ChameleonPalette palette) const {
    return tiles_.at(static_cast<std::size_t>(palette));
}

Swatch* BubbleColorRows::swatch(int index) const {
    return swatches_.at(static_cast<std::size_t>(index));
}

QColor BubbleColorRows::wellColor() const {
    if (const auto custom = Theme::color(prefs_.ringCustomHex.get())) {
        return *custom;
    }
    return Theme::ring(prefs_.ringIndex.get());
}

void BubbleColorRows::pickColor(const QColor& color) {
    prefs_.ringCustomHex = Theme::hexString(color);
}

void BubbleColorRows::openColorDialog() {
    if (dialog_ == nullptr) {
        dialog_ = new QColorDialog(this);
        dialog_->setWindowTitle(QStringLiteral("Otro color"));
        dialog_->setOption(QColorDialog::ShowAlphaChannel, false);
        dialog_->setOption(QColorDialog::NoButtons, true);
        connect(dialog_, &QColorDialog::currentColorChanged, this, &BubbleColorRows::pickColor);
        ThemedDialog::apply(*dialog_);
    }
    {
        const QSignalBlocker blocker(dialog_);
        dialog_->setCurrentColor(wellColor());
    }
    dialog_->show();
    dialog_->raise();
}

void BubbleColorRows::refresh() {
    const RingStyle style = prefs_.ringStyle.get();
    grid_->setVisible(style == RingStyle::chameleon);
    swatchRow_->setVisible(style == RingStyle::fine || style == RingStyle::aurora || style == RingStyle::classic);
    for (PaletteTile* made : tiles_) {
        made->setSelected(made->palette() == prefs_.chameleonPalette.get());
    }
    const bool custom = !prefs_.ringCustomHex->isEmpty();
    for (Swatch* made : swatches_) {
        made->setSelected(!custom && prefs_.ringIndex.get() == made->index());
    }
    auto* well = static_cast<ColorWell*>(well_);
    well->color = wellColor();
    well->update();
}

void BubbleColorRows::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutGrid(event->size().width());
}

void BubbleColorRows::layOutGrid(int width) {
    const int columns = std::max(1, (width + gridSpacing) / (minimumTileWidth + gridSpacing));
    if (columns == columns_) {
        return;
    }
    columns_ = columns;
    for (PaletteTile* made : tiles_) {
        gridLayout_->removeWidget(made);
    }
    for (int c = 0; c < gridLayout_->columnCount(); ++c) {
        gridLayout_->setColumnStretch(c, 0);
    }
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        const int index = static_cast<int>(i);
        gridLayout_->addWidget(tiles_[i], index / columns, index % columns);
    }
    for (int c = 0; c < columns; ++c) {
        gridLayout_->setColumnStretch(c, 1);
    }
}

BubbleSettingsSection::BubbleSettingsSection(Prefs& prefs, QWidget* parent)
    : QWidget(parent),
      shape_(new BubbleShapeRows(prefs)),
      border_(new BubbleBorderRows(prefs)),
      color_(new BubbleColorRows(prefs)) {
    auto* stack = vstack(this, 10);
    stack->addWidget(shape_);
    stack->addWidget(border_);
    stack->addWidget(color_);
    auto* hint = Theme::plainLabel(QStringLiteral("Doble clic en la burbuja: tamaño · clic derecho: borde y colores"), kSmallText,
                         Theme::muted());
    hint->setWordWrap(true);
    stack->addWidget(hint);
}

} // namespace zelvo
